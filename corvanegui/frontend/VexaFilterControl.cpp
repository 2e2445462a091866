// VexaFilterControl: construction and the table build from the cache.
#include "VexaFilterControl.h"

#include "CorvaneComboPopup.h"
#include "CorvaneVexaPropertyControl.h"
#include "CustomFiltControl.h"
#include "FilterPackets.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_VexaFilterControl.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QSet>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Position of the label counted from the start of the packet, not of the descriptor, because
// PktText is given the whole packet.
constexpr int kScopeLabelAt = kVexaPropertyOffset + int(offsetof(VexaModuleScopePropertyDesc, label));

// Entry c heads column c, so the order must follow the Col constants used to fill the cells.
const char* const kHeaders[VexaFilterControl::ColumnCount] = {
    "Front End ID", "Front End Type", "Stream", "Sampling Rate", "High-Pass Filter", "Low-Pass Filter", "Notch Filter"};

// One front end during a build.
struct FrontEndFiltsDesc
{
    QString feType;
    QString feId;
    // Filter property label -> selector GUID; a map, so that one front end's
    // rows come in label order.
    QMap<QString, quint32> props;
};

quint32 Guid(quint8 p, quint8 m, quint16 id)
{
    // Guid(1, 2, 0x0034) gives 0x01020034. The casts come before the shifts, so that a processor
    // number of 128 or more does not shift into the sign bit of an int.
    return quint32(p) << 24 | quint32(m) << 16 | id;
}

QTableWidgetItem* CentredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Enabled alone means that the cell can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QComboBox* NewCellCombo(int row, int col)
{
    // Made without a parent; the table takes ownership when the caller passes the combo to
    // setCellWidget.
    auto* combo = new QComboBox;
    // The combo carries its cell position with it. The values are set once, so they hold only
    // while rows keep their place.
    combo->setProperty("row", row);
    combo->setProperty("col", col);
    // The table gives the cell's geometry as it places the combo; a widget
    // never sized is first sized to its contents when shown, measuring the
    // text of every entry for nothing.
    combo->resize(0, 0);
    CorvaneComboPopup::FitToItems(combo);
    return combo;
}

// "Filter" ends the label's last word-part; "Notch" anywhere marks a notch
// selector.
bool IsSelectorLabel(const QString& label)
{
    // Only the last word counts: "Raw Notch Filter" is a selector label, "Filter Count" is not. A
    // trailing space makes the last part empty, and the label then fails.
    return label.split(QLatin1Char(' ')).last().contains(QLatin1String("Filter"), Qt::CaseInsensitive);
}

bool IsNotchLabel(const QString& label)
{
    return label.contains(QLatin1String("Notch"), Qt::CaseInsensitive);
}

// The headers and the selection row: the same for any front ends, so made
// at the first build only, not at every rebuild of the rows.
void BuildHeaders(QTableWidget* table, QTableWidget* select)
{
    table->setColumnCount(VexaFilterControl::ColumnCount);
    select->setRowCount(1);
    select->setColumnCount(VexaFilterControl::ColumnCount);
    for (int c = 0; c < VexaFilterControl::ColumnCount; ++c) {
        auto* cell = new QTableWidgetItem;
        cell->setFlags(Qt::NoItemFlags);
        select->setItem(0, c, cell);
        const QString text = QLatin1String(kHeaders[c]);
        QTableWidgetItem* header = CentredItem(text);
        if (IsNotchLabel(text)) {
            // "Notch Filter" becomes "Filter", so the tooltip reads that the Notch Filter is
            // applied in addition to the Filter.
            const QString plain = QString(text).remove(QLatin1String("Notch")).simplified();
            header->setToolTip(QStringLiteral("The %1 is applied in addition to the %2").arg(text, plain));
        }
        table->setHorizontalHeaderItem(c, header);
    }
}

// The front ends of processor p that have active filter selectors.
QList<FrontEndFiltsDesc> FrontEndsOf(const VexaCache* cache, quint8 p, QSet<QString>* labels)
{
    QList<FrontEndFiltsDesc> list;
    const QStringList ports = cache->PortLabels(p);
    const QMultiMap<quint8, quint8> byKey = cache->ModulesByFrontEnd(p);
    const QList<quint8> keys = byKey.uniqueKeys();
    for (const quint8 key : keys) {
        QList<quint8> modules = byKey.values(key);
        // std::unique drops only neighbouring duplicates, so the list must be sorted first.
        // Sorting also makes first() the lowest module id, whose label supplies the front end
        // type.
        std::sort(modules.begin(), modules.end());
        modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
        if (modules.isEmpty())
            continue;
        const int port = VexaCache::Port(key);
        const int slot = VexaCache::Slot(key);
        FrontEndFiltsDesc fe;
        fe.feType = cache->ModuleLabel(p, modules.first()).remove(QLatin1String("front end")).trimmed();
        // Processor 1 with port label "A" and slot 0 reads "PROC[1] FE-A:1"; slots are shown
        // counted from one. A port beyond the label list gets an error text instead of an index
        // past its end.
        fe.feId = QStringLiteral("PROC[%1] %2")
                      .arg(p)
                      .arg(port < ports.size() ? QStringLiteral("FE-%1:%2").arg(ports[port]).arg(slot + 1)
                                               : QStringLiteral("-ERROR-"));
        for (const quint8 m : qAsConst(modules)) {
            const QList<const VexaModuleScopePropertyDesc*> descs =
                cache->ModuleScopedPropDescsBySubLabel(p, m, QStringLiteral("Filt"));
            for (const VexaModuleScopePropertyDesc* desc : descs) {
                // The descriptor lies inside its packet, so stepping back by the property offset
                // reaches the packet's start. This holds only for descriptors that point into the
                // cache, not for copies of them.
                const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(reinterpret_cast<const char*>(desc) -
                                                                             kVexaPropertyOffset);
                const QString label = VexaCache::PktText(pkt, kScopeLabelAt, kVexaLabelLen);
                if (label.contains(QLatin1String("Hardware")))
                    continue;
                const quint32 guid = Guid(p, m, desc->firstItem);
                if (cache->PropFlags(guid) & CorvaneVexaPropertyControl::InactiveFlag)
                    continue;
                // Insert replaces an equal label. When two modules of one front end use the same
                // label, the higher module id wins, as modules are walked in ascending order.
                fe.props.insert(label, guid);
                labels->insert(label);
            }
        }
        if (!fe.props.isEmpty())
            list << fe;
    }
    return list;
}

} // namespace

VexaFilterControl::VexaFilterControl(VexaCache* cache, QList<quint8> processors, QWidget* parent,
                                     QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mUi(new Ui_VexaFilterControl)
{
    // Qt needs the type registered by name before a queued signal can carry it.
    qRegisterMetaType<QList<float>>("QList<float>");
    mUi->setupUi(this);
    // Has to precede SetProcessors, which calls mCustomFilt, and to follow setupUi, which creates
    // the layout used here.
    InitCtrls();
    LoadSettings(settings);
    SetProcessors(processors);
    // SetProcessors returns early when the list matches the processors already held, as an empty
    // one does at the start, so the connections and the view are also seen to here.
    SetConnected(true);
    mUi->table_Main->installEventFilter(this);
    mUi->widget_Panel->hide();
    mUi->table_Main->setSelectionMode(QAbstractItemView::SingleSelection);
    UpdateCustom();
    UpdateView();
}

VexaFilterControl::~VexaFilterControl()
{
    // The child widgets outlive this body and are destroyed by the base class, so their signals
    // are cut before mUi is freed.
    DisconnectChildren();
    delete mUi;
}

void VexaFilterControl::InitCtrls()
{
    mCustomFilt = new CustomFiltControl(mCache, QList<quint32>(), nullptr, QMap<QString, QVariant>());
    QLayout* layout = mUi->widget_CustFilt->layout();
    // A layout item does not own its widget, so both are deleted. takeAt(0) returns null once the
    // layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(mCustomFilt);
}

void VexaFilterControl::SetProcessors(QList<quint8> processors)
{
    // Compared as sets, so order and repeats do not matter: 1, 2, 2 equals 2, 1. mProcessors holds
    // only processors that exist, so a list naming a missing one never matches and is built anew
    // at each call.
    const QSet<quint8> wanted(processors.begin(), processors.end());
    if (wanted == QSet<quint8>(mProcessors.begin(), mProcessors.end()))
        return;

    QTableWidget* table = mUi->table_Main;
    // Cut before the rows are removed, so that neither handler runs while the table and mRows
    // disagree.
    disconnect(table, &QTableWidget::itemSelectionChanged, this, &VexaFilterControl::OnItmSelectionChng);
    disconnect(table->horizontalHeader(), &QHeaderView::sectionResized, this, &VexaFilterControl::OnMainHeaderResized);
    // Rows go too: a combo left in a cell of an old row would outlive its
    // record.
    table->clearContents();
    table->setRowCount(0);
    mCustomFilt->SetFiltProps(QList<quint32>());
    mProcessors.clear();
    mFilterLabels.clear();
    mCellGuids.clear();
    // clearContents has already deleted the cell combos, so these pointers must not be kept.
    mCellCombos.clear();
    mRows.clear();

    // Front ends. A processor named twice is built once.
    QList<FrontEndFiltsDesc> frontEnds;
    QSet<QString> labels;
    for (const quint8 p : qAsConst(processors)) {
        if (!mCache->EntityExists(p) || mProcessors.contains(p))
            continue;
        mProcessors << p;
        frontEnds << FrontEndsOf(mCache, p, &labels);
    }
    mFilterLabels = QStringList(labels.begin(), labels.end());
    std::sort(mFilterLabels.begin(), mFilterLabels.end());
    // Ordered as text, so "PROC[10]" comes before "PROC[2]". The sort has to be done before the
    // rows are made, because feIndex records positions in this list.
    std::stable_sort(frontEnds.begin(), frontEnds.end(),
                     [](const FrontEndFiltsDesc& a, const FrontEndFiltsDesc& b) { return a.feId < b.feId; });

    // Rows from the filter selectors, then the notch selectors attached to
    // the first row of their front end and stream.
    for (int i = 0; i < frontEnds.size(); ++i) {
        const FrontEndFiltsDesc& fe = frontEnds[i];
        for (auto it = fe.props.cbegin(); it != fe.props.cend(); ++it) {
            if (!IsSelectorLabel(it.key()) || IsNotchLabel(it.key()))
                continue;
            FilterControlRow row;
            row.filterLabel = it.key();
            row.feIndex = i;
            row.feId = fe.feId;
            row.feType = fe.feType;
            // The first word names the stream: "Raw Filter" and "Raw Notch Filter" both give
            // "Raw", which is how the notch selector finds its row below.
            row.stream = it.key().split(QLatin1Char(' ')).first();
            row.filterGuid = it.value();
            mRows << row;
        }
    }
    for (int i = 0; i < frontEnds.size(); ++i) {
        const FrontEndFiltsDesc& fe = frontEnds[i];
        for (auto it = fe.props.cbegin(); it != fe.props.cend(); ++it) {
            if (!IsSelectorLabel(it.key()) || !IsNotchLabel(it.key()))
                continue;
            const QString stream = it.key().split(QLatin1Char(' ')).first();
            for (FilterControlRow& row : mRows) {
                // The break leaves further rows of the same stream without a notch. A notch
                // selector whose stream has no row is dropped, and a second one for the same
                // stream replaces the first.
                if (row.feIndex == i && row.stream == stream) {
                    row.notchGuid = it.value();
                    row.notchLabel = it.key();
                    break;
                }
            }
        }
    }
    // Done before any cell is made, because the high-pass and notch combos are filled from what
    // this reads.
    for (int r = 0; r < mRows.size(); ++r)
        ReadSelectorItems(r);

    // A header item in column 0 shows that an earlier build has already made the headers;
    // clearContents leaves them in place.
    if (!table->horizontalHeaderItem(0))
        BuildHeaders(table, mUi->table_Select);
    table->setRowCount(mRows.size());

    // Cells.
    const QString where = QStringLiteral("void VexaFilterControl::SetProcessors(QList<quint8>)");
    for (int r = 0; r < mRows.size(); ++r) {
        FilterControlRow& row = mRows[r];
        // Progress for whoever debugs the panel: nothing is wrong.
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG,
                        QStringLiteral("DRW - Filter Settings add rows [%1/%2] tooltip[%2]").arg(r).arg(mRows.size()),
                        where, false);
        table->setItem(r, ColFrontEndId, CentredItem(row.feId));
        table->setItem(r, ColFrontEndType, CentredItem(row.feType));
        table->setItem(r, ColStream, CentredItem(row.stream));
        table->setItem(r, ColSamplingRate, CentredItem(GetHzString(float(GetSamplingRate(row.stream)))));

        QComboBox* highPass = NewCellCombo(r, ColHighPass);
        row.highPassFreqs.clear();
        for (const auto& group : row.groups) {
            // Grows in step with the combo, so entry i of the combo, highPassFreqs[i] and the i-th
            // key of groups belong together.
            row.highPassFreqs << group.first;
            const QString text = GetHzString(group.first);
            highPass->addItem(text.contains(QLatin1String("Custom")) ? GetCustomFilterName(r) : text);
        }
        table->setCellWidget(r, ColHighPass, highPass);
        SetCombo(r, ColHighPass, HIGH_PASS_SELECTOR_ID, highPass);

        QComboBox* lowPass = NewCellCombo(r, ColLowPass);
        table->setCellWidget(r, ColLowPass, lowPass);
        SetCombo(r, ColLowPass, LOW_PASS_SELECTOR_ID, lowPass);
        ShowSelectorItem(r, true);

        // A negative notchGuid means that the row has no notch selector, so the cast to quint32 is
        // made only behind this test.
        if (row.notchGuid >= 0) {
            QComboBox* notch = NewCellCombo(r, ColNotch);
            // Entry i stands for notch item i: the labels read with the
            // items keep the two in step.
            for (int i = 0; i < row.notchItems.guids.size(); ++i)
                notch->addItem(FilterLabel(row.notchItems.guids[i], row.notchItems.labels[i]));
            table->setCellWidget(r, ColNotch, notch);
            notch->setFocusPolicy(Qt::StrongFocus);
            // Qt emits activated only when the user picks an entry, so setting the index from code
            // does not come back as a choice.
            connect(notch, QOverload<int>::of(&QComboBox::activated), this, &VexaFilterControl::OnFltComboIdxChng,
                    Qt::UniqueConnection);
            mCellGuids.insert(CellKey(r, ColNotch), quint32(row.notchGuid));
            mCellCombos.insert(CellKey(r, ColNotch), notch);
        }
        table->horizontalHeader()->setHighlightSections(false);
    }
    for (int r = 0; r < mRows.size(); ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            // Looks at items only, not at cell widgets. A notch cell without a combo therefore
            // shows "NA".
            if (!table->item(r, c))
                table->setItem(r, c, CentredItem(QStringLiteral("NA")));
        }
    }
    ResizeCols();
    UpdateView();
    SetConnected(true);
}

void VexaFilterControl::ReadSelectorItems(int r)
{
    // Only lookups is emptied here. groups and notchItems are added to, so the row must come with
    // both empty, as the new rows of SetProcessors do.
    FilterControlRow& row = mRows[r];
    row.lookups.clear();
    const auto pass = [this, &row](quint32 selector, bool notch) {
        // combo below points into this copy, so the copy has to live until the walk over the items
        // ends.
        const QByteArray copy = FilterPackets::Copy(mCache, selector, Vexa::TypeComboBox);
        if (copy.isEmpty())
            return;
        const auto* combo = reinterpret_cast<const VexaComboBox*>(&FilterPackets::Packet(copy)->property);
        const quint8 p = quint8(selector >> 24);
        // The narrowing drops the processor bits: selector 0x01020034 gives p = 1 and m = 2.
        const quint8 m = quint8(selector >> 16);
        // Only ids the module has: a count of 65,535 walks no further.
        const int end = qMin(int(combo->firstItemPropId) + int(combo->itemCount), int(mCache->PropCount(p, m)));
        // With first id 10, an item count of 4 and 12 properties in the module, end is 12 and only
        // ids 10 and 11 are visited.
        for (int id = combo->firstItemPropId; id < end; ++id) {
            const VexaConfigPacket* item = FilterPackets::InPlace(mCache, Guid(p, m, quint16(id)), Vexa::TypeComboBoxItem);
            if (!item)
                continue;
            // An item names its filter by property id alone, so the filter is looked up in the
            // selector's own processor and module.
            const quint32 ref = Guid(p, m, reinterpret_cast<const VexaComboBoxItem*>(&item->property)->refPropId);
            const QByteArray desc = FilterPackets::Copy(mCache, ref, Vexa::TypeSosFilterDesc);
            if (desc.isEmpty())
                continue;
            const auto* filter = reinterpret_cast<const VexaSosFilterDesc*>(&FilterPackets::Packet(desc)->property);
            const QString name = FilterPackets::FilterLabel(FilterPackets::Packet(desc));
            // The position within the selector, with skipped items counted: if id 10 cannot be
            // read, id 11 still gets j = 1 although it comes first in its list.
            const quint32 j = quint32(id - combo->firstItemPropId);
            // Notch items stay in one flat list in selector order. The three lists grow together,
            // so index i means the same filter in each.
            if (notch) {
                row.notchItems.labels << name;
                row.notchItems.items << j;
                row.notchItems.guids << ref;
                continue;
            }
            // Custom is decided by the name and before the cut-off is looked at, so a custom
            // filter is kept even when its cut-off is not a number.
            const bool custom = name.contains(QLatin1String("Custom"));
            // A cut-off that is no number cannot be ordered among the keys.
            if (!custom && std::isnan(filter->lowCutoff))
                continue;
            // Filters with the same low cut-off share a group, which becomes one high-pass entry.
            // Ranges 250 to 5000 and 250 to 7500 give the single key 250 with two members.
            const float key = custom ? LOW_PASS_CUSTOM : filter->lowCutoff;
            FilterControlGuids& group = row.groups[key];
            group.labels << name;
            group.items << j;
            group.guids << ref;
            FilterVexaLookup lookup;
            lookup.label = name;
            lookup.lowCutoff = filter->lowCutoff;
            lookup.highCutoff = filter->highCutoff;
            // Taken after the append, so it is this filter's own index in the group: 0 for the
            // first member, 1 for the second.
            lookup.groupPos = group.items.size() - 1;
            lookup.guid = ref;
            row.lookups << lookup;
        }
    };
    pass(row.filterGuid, false);
    if (row.notchGuid >= 0)
        pass(quint32(row.notchGuid), true);
}
