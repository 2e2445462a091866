// The custom filter editor's fixture: processor 1 with a processing module
// (module 2) made by hand, holding filter descriptions as the tests give
// them, combo items that point at them and filter selectors over the items,
// in the catalogs of this process; the panel under test on that cache, with
// its prompt scripted and its requests caught on a socket of the test.
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "CustomFiltBoxes.h"
#include "CustomFiltControl.h"
#include "LookupTestSupport.h"
#include "VexaCatalogFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace FiltTest {

constexpr int kStagesAt = AT(VexaSosFilterDesc, stages);
constexpr int kCountAt = AT(VexaSosFilterDesc, stageCount);
constexpr int kMaxAt = AT(VexaSosFilterDesc, maxStages);
constexpr int kLabelAt = AT(VexaSosFilterDesc, label);

struct Filter
{
    QString label;
    quint8 maxStages = 4;
    quint8 stageCount = 0;
    // Values of the stages in effect, four per stage; slots beyond are
    // filled with 9s so that a write shows what it left alone.
    QVector<float> stages;
    // The packet's size; 0: every stage slot.
    int bytes = 0;
    float center = 0;
    float low = 0;
    float high = 0;
};

inline QByteArray FilterPkt(const Filter& f)
{
    QByteArray pkt = TP::Make(Vexa::TypeSosFilterDesc, f.bytes ? f.bytes : kStagesAt + 16 * f.maxStages);
    TP::PutText(pkt, kLabelAt, f.label, kVexaLabelLen);
    TP::PutFloat(pkt, AT(VexaSosFilterDesc, centerFrequency), f.center);
    TP::PutFloat(pkt, AT(VexaSosFilterDesc, lowCutoff), f.low);
    TP::PutFloat(pkt, AT(VexaSosFilterDesc, highCutoff), f.high);
    TP::Put8(pkt, kMaxAt, f.maxStages);
    TP::Put8(pkt, kCountAt, f.stageCount);
    for (int at = kStagesAt, i = 0; at + 4 <= pkt.size(); at += 4, ++i)
        TP::PutFloat(pkt, at, i < f.stages.size() ? f.stages[i] : 9.0f);
    return pkt;
}

inline QByteArray Selector(quint16 firstItem, quint16 count, const QString& label, quint16 current = 0)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBox, AT(VexaComboBox, label) + kVexaLabelLen);
    TP::Put16(pkt, AT(VexaComboBox, currentItem), current);
    TP::Put16(pkt, AT(VexaComboBox, firstItemPropId), firstItem);
    TP::Put16(pkt, AT(VexaComboBox, itemCount), count);
    TP::PutText(pkt, AT(VexaComboBox, label), label, kVexaLabelLen);
    return pkt;
}

inline QByteArray Item(quint16 reference, const QString& label)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBoxItem, AT(VexaComboBoxItem, label) + kVexaLabelLen);
    TP::Put8(pkt, AT(VexaComboBoxItem, enabled), 1);
    TP::Put16(pkt, AT(VexaComboBoxItem, refPropId), reference);
    TP::PutText(pkt, AT(VexaComboBoxItem, label), label, kVexaLabelLen);
    return pkt;
}

// One selector: its label and its items, each a label and the index of the
// filter it refers to (-1: the selector itself, which is no filter).
struct SelectorDef
{
    QString label;
    QList<QPair<QString, int>> items;
};

inline QVector<float> Stages(int n, float base = 0.5f)
{
    QVector<float> v;
    for (int i = 0; i < 4 * n; ++i)
        v << base + 0.125f * float(i);
    return v;
}

class Fixture : public ::testing::Test
{
protected:
    static constexpr quint8 kModule = 2;

    // The module with these filters and selectors; the panel unbound.
    void Build(const std::vector<Filter>& filters, const std::vector<SelectorDef>& selectors = {})
    {
        mPanel.reset();
        ModuleMaker m(QStringLiteral("processing module"), QString(), 2, 2);
        std::vector<QByteArray> fpkts;
        for (const Filter& f : filters)
            fpkts.push_back(FilterPkt(f));
        const int firstFilter = m.Block(Vexa::TypeSosFilterDesc, QStringLiteral("Filter Descriptor Block"), fpkts);
        std::vector<QByteArray> items;
        QList<int> firstItems;
        // Selectors follow the items: their ids are known once the items are.
        const int firstItem = firstFilter + int(filters.size());
        int selectorId = firstItem;
        for (const SelectorDef& s : selectors)
            selectorId += s.items.size();
        for (const SelectorDef& s : selectors) {
            firstItems << firstItem + int(items.size());
            for (const auto& item : s.items)
                items.push_back(Item(quint16(item.second < 0 ? selectorId : firstFilter + item.second), item.first));
        }
        m.Block(Vexa::TypeComboBoxItem, QStringLiteral("Filter Item Block"), items);
        mSelectors.clear();
        for (int i = 0; i < int(selectors.size()); ++i) {
            const int id = m.Single(Selector(quint16(firstItems[i]), quint16(selectors[size_t(i)].items.size()),
                                             selectors[size_t(i)].label));
            mSelectors << Guid(id);
        }
        mFilters.clear();
        for (int i = 0; i < int(filters.size()); ++i)
            mFilters << Guid(firstFilter + i);
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->AddModule(1, 0, Module0(QStringLiteral("K70110-0001"), 1), &error))
            << error.toStdString();
        ASSERT_TRUE(mCache->AddModule(1, kModule, m.Build(kModule), &error)) << error.toStdString();
        mPanel = std::make_unique<CustomFiltControl>(mCache.get(), QList<quint32>(), nullptr,
                                                     QMap<QString, QVariant>());
    }

    static quint32 Guid(int id) { return 1u << 24 | quint32(kModule) << 16 | quint32(id); }

    template <typename T> T* W(const char* name) const
    {
        T* w = mPanel->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Shown as the user would see it, were the panel on screen.
    bool Shown(const char* name) const { return W<QWidget>(name)->isVisibleTo(mPanel.get()); }
    QString Text(const char* name) const { return W<QLabel>(name)->text(); }
    QString Cell(int row, int col) const
    {
        const QTableWidgetItem* item = mPanel->Table()->item(row, col);
        return item ? item->text() : QString();
    }
    // Which of the button bar's buttons are shown, in bar order.
    QString Buttons() const
    {
        QStringList shown;
        for (const char* name : {"widget_Edit", "widget_Cancel", "widget_Clear", "widget_Load", "widget_Apply"}) {
            if (Shown(name))
                shown << QString::fromLatin1(name + 7);
        }
        return shown.join(QLatin1Char(','));
    }

    // Opens the editor, types the text and loads it.
    void Enter(const QString& text)
    {
        mPanel->OnEdit();
        ASSERT_NE(mPanel->CoeffEditor(), nullptr);
        mPanel->CoeffEditor()->setPlainText(text);
        mPanel->OnLoad();
    }

    std::unique_ptr<VexaCatalogFixture> mCache;
    std::unique_ptr<CustomFiltControl> mPanel;
    QList<quint32> mFilters;
    QList<quint32> mSelectors;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    ForwardPortCatcher mRequests;
};

} // namespace FiltTest
