// The filter panel's fixture: processors made by hand in the catalogs of
// this process, each front end a front-end module (its physical channels
// name its port and slot) followed by its processing module, which holds
// filter descriptions, selector items that refer to them, filter selectors
// and the module-scope descriptors that name the selectors. The panel under
// test runs on that cache; its requests are caught on a socket of the test,
// and the instrument's answers are written into the catalogs.
#pragma once

#include "CustomFiltTestSupport.h"
#include "VexaFilterControl.h"

#include <QComboBox>
#include <QMap>
#include <QPair>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace PanelTest {

using FiltTest::Filter;

struct SelectorSpec
{
    QString label;
    // Per item: the index of the module's filter it refers to; -1 an item
    // that refers to no filter (the module descriptor).
    QList<int> items;
    quint16 current = 0;
    quint16 flags = 0;
    int count = -1;  // the Item Count claimed; -1: the items given
    // The items' labels; empty: their filters' labels.
    QStringList itemLabels;
};

inline SelectorSpec Sel(const QString& label, QList<int> items, quint16 current = 0, quint16 flags = 0)
{
    SelectorSpec s;
    s.label = label;
    s.items = items;
    s.current = current;
    s.flags = flags;
    return s;
}

struct FrontEnd
{
    quint8 module = 1;  // the front-end module; module + 1 processes it
    quint8 port = 0;
    quint8 slot = 0;
    QString type = QStringLiteral("garrit2+stim");
    std::vector<Filter> filters;
    std::vector<SelectorSpec> selectors;
};

struct Processor
{
    quint8 id = 1;
    std::vector<FrontEnd> frontEnds;
    QString serial = QStringLiteral("K70110-0001");  // ports A, B, "Digital", "Analog"
};

// The filters and selectors of the editing tests: "LFP Filter" (cut-offs
// 0, 0.3 and 1 Hz, two custom filters), "Spike Filter" (0, 250, 750 Hz, one
// custom) and "LFP Notch Filter", on the given current items.
enum StdFilter
{
    LfpNone, Lfp250, Lfp03to250, Lfp1to250, Lfp1to150, LfpCustom, LfpCustom2,
    SpkNone, Spk250Hp, Spk250to5k, Spk750to5k, SpkCustom,
    NotchNone, Notch50, Notch60, NotchCustom
};
enum StdSelector { LfpSel, SpkSel, NotchSel };

inline FrontEnd Standard(quint8 module, quint8 port, quint8 slot, quint16 lfp = 2, quint16 spk = 2, quint16 notch = 0,
                         quint8 customStages = 4)
{
    FrontEnd fe;
    fe.module = module;
    fe.port = port;
    fe.slot = slot;
    auto f = [](const char* label, float low, float high, quint8 stages = 3) {
        Filter filter;
        filter.label = QLatin1String(label);
        filter.low = low;
        filter.high = high;
        filter.maxStages = stages;
        return filter;
    };
    fe.filters = {f("None", 0, 0),
                  f("250 Hz Lowpass", 0, 250),
                  f("0.3 Hz - 250 Hz", 0.3f, 250),
                  f("1 Hz - 250 Hz", 1, 250),
                  f("1 Hz - 150 Hz", 1, 150),
                  f("Custom", 0, 0, customStages),
                  f("Custom 2", 0, 0, customStages),
                  f("None", 0, 0),
                  f("250 Hz Highpass", 250, 0),
                  f("250 Hz - 5 kHz", 250, 5000),
                  f("750 Hz - 5 kHz", 750, 5000),
                  f("Custom", 0, 0, customStages),
                  f("None", 0, 0),
                  f("50 Hz Notch", 0, 0),
                  f("60 Hz Notch", 0, 0),
                  f("Custom", 0, 0, customStages)};
    fe.selectors = {Sel(QStringLiteral("LFP Filter"), {0, 1, 2, 3, 4, 5, 6}, lfp),
                    Sel(QStringLiteral("Spike Filter"), {7, 8, 9, 10, 11}, spk),
                    Sel(QStringLiteral("LFP Notch Filter"), {12, 13, 14, 15}, notch)};
    return fe;
}

class Fixture : public ::testing::Test
{
protected:
    void Build(const std::vector<Processor>& processors)
    {
        mPanel.reset();
        mCache = std::make_unique<VexaCatalogFixture>();
        mIds.clear();
        for (const Processor& p : processors) {
            QString error;
            ASSERT_TRUE(mCache->AddModule(p.id, 0, Module0(p.serial, quint16(2 * p.frontEnds.size())), &error))
                << error.toStdString();
            for (const FrontEnd& fe : p.frontEnds) {
                ASSERT_TRUE(mCache->AddModule(p.id, fe.module, FrontEndModule(fe), &error)) << error.toStdString();
                ASSERT_TRUE(mCache->AddModule(p.id, quint8(fe.module + 1), ProcessingModule(p.id, fe), &error))
                    << error.toStdString();
            }
        }
    }
    void Make(const QList<quint8>& processors)
    {
        mPanel = std::make_unique<VexaFilterControl>(mCache.get(), processors, nullptr, QMap<QString, QVariant>());
    }

    // GUIDs by processor, front-end module and index.
    quint32 SelectorGuid(quint8 p, quint8 feModule, int i) const { return Id(p, feModule, i, &Ids::selector); }
    quint32 FilterGuid(quint8 p, quint8 feModule, int i) const { return Id(p, feModule, i, &Ids::filter); }

    // The instrument's answer: the selector on that item, stamped anew.
    void Answer(quint32 selector, quint16 current)
    {
        QByteArray pkt = Stored(*mCache, selector);
        ASSERT_FALSE(pkt.isEmpty());
        TP::Put16(pkt, AT(VexaComboBox, currentItem), current);
        TP::Put32(pkt, 4, ++mClock);
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }

    // The property a request is for.
    static quint32 Target(const QByteArray& d)
    {
        return quint32(quint8(d[8])) << 24 | quint32(quint8(d[9])) << 16 | TP::Get16(d, 10);
    }
    // The selector requests caught: (property GUID, current item), in
    // arrival order.
    QList<QPair<quint32, int>> Requests(int n, int ms = 2000)
    {
        QList<QPair<quint32, int>> got;
        for (const QByteArray& d : mRequests.Take(n, ms))
            got << qMakePair(Target(d), int(TP::Get16(d, AT(VexaComboBox, currentItem))));
        return got;
    }

    QTableWidget* Table() const { return mPanel->MainTable(); }
    QString Cell(int row, int col) const
    {
        const QTableWidgetItem* item = Table()->item(row, col);
        return item ? item->text() : QString();
    }
    static QStringList Entries(const QComboBox* combo)
    {
        QStringList list;
        for (int i = 0; combo && i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    }
    // What the row shows: high-pass, low-pass and notch entries current.
    QString Shown(int row) const
    {
        const QComboBox* notch = mPanel->Combo(row, VexaFilterControl::ColNotch);
        return QStringLiteral("%1|%2|%3")
            .arg(mPanel->Combo(row, VexaFilterControl::ColHighPass)->currentText(),
                 mPanel->Combo(row, VexaFilterControl::ColLowPass)->currentText(),
                 notch ? notch->currentText() : QStringLiteral("-"));
    }
    // The user picks an entry of a combo.
    static void Choose(QComboBox* combo, int index)
    {
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    std::unique_ptr<VexaCatalogFixture> mCache;
    std::unique_ptr<VexaFilterControl> mPanel;
    ForwardPortCatcher mRequests;

private:
    struct Ids
    {
        int filter = 0;
        int selector = 0;
    };

    quint32 Id(quint8 p, quint8 feModule, int i, int Ids::*first) const
    {
        const quint8 m = quint8(feModule + 1);
        return quint32(p) << 24 | quint32(m) << 16 | quint32(mIds.value(quint32(p) << 8 | m).*first + i);
    }

    static std::vector<QByteArray> FrontEndModule(const FrontEnd& fe)
    {
        ModuleMaker m(fe.type + QStringLiteral(" front end"), QStringLiteral("K70122-0001"), 1);
        m.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Channel Block"),
                {PhysChan(QStringLiteral("ch-1"), fe.port, fe.slot, 1), PhysChan(QStringLiteral("ch-2"), fe.port, fe.slot, 2)});
        return m.Build(fe.module);
    }

    std::vector<QByteArray> ProcessingModule(quint8 p, const FrontEnd& fe)
    {
        ModuleMaker m(QStringLiteral("processing module"), QString(), 3, 2);
        std::vector<QByteArray> filters;
        for (const Filter& f : fe.filters)
            filters.push_back(FiltTest::FilterPkt(f));
        const int firstFilter = m.Block(Vexa::TypeSosFilterDesc, QStringLiteral("Filter Descriptor Block"), filters);
        // Items carry their filter's label, as the instruments name them.
        std::vector<QByteArray> items;
        QList<int> firstItems;
        for (const SelectorSpec& s : fe.selectors) {
            firstItems << firstFilter + int(filters.size()) + int(items.size());
            for (int i = 0; i < s.items.size(); ++i) {
                const int f = s.items[i];
                const QString label = i < s.itemLabels.size() ? s.itemLabels[i]
                                      : f < 0                 ? QStringLiteral("Automatic")
                                                              : fe.filters[size_t(f)].label;
                items.push_back(FiltTest::Item(quint16(f < 0 ? 0 : firstFilter + f), label));
            }
        }
        m.Block(Vexa::TypeComboBoxItem, QStringLiteral("Filter Item Block"), items);
        const int firstSelector = m.Next() + int(fe.selectors.size());
        std::vector<QByteArray> scopes;
        for (size_t i = 0; i < fe.selectors.size(); ++i)
            scopes.push_back(Scope(Vexa::TypeComboBox, quint16(firstSelector + int(i)), fe.selectors[i].label));
        const int firstScope = m.Block(Vexa::TypeModuleScopePropertyDesc, QStringLiteral("Module Properties Descriptor Block"),
                                       scopes);
        EXPECT_EQ(firstScope + int(scopes.size()), firstSelector);
        for (size_t i = 0; i < fe.selectors.size(); ++i) {
            const SelectorSpec& s = fe.selectors[i];
            QByteArray pkt = FiltTest::Selector(quint16(firstItems[int(i)]),
                                                quint16(s.count < 0 ? s.items.size() : s.count), s.label, s.current);
            TP::Put16(pkt, 14, s.flags);
            m.Single(pkt);
        }
        mIds.insert(quint32(p) << 8 | quint8(fe.module + 1), Ids{firstFilter, firstSelector});
        return m.Build(quint8(fe.module + 1));
    }

    QMap<quint32, Ids> mIds;
    quint32 mClock = 1000;
};

} // namespace PanelTest
