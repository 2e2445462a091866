// VexaFilterControl: the texts the table shows, the lookups between cells,
// combos, selector items and filters, the panel's wiring, the "same type"
// switch and the column layout.
#include "VexaFilterControl.h"

#include "CustomFiltControl.h"
#include "FilterPackets.h"
#include "VexaCache.h"
#include "ui_VexaFilterControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

namespace {

const char kCustom[] = "Custom";

} // namespace

QTableWidget* VexaFilterControl::MainTable() const
{
    return mUi->table_Main;
}

QTableWidget* VexaFilterControl::SelectionTable() const
{
    return mUi->table_Select;
}

QMap<QString, QVariant> VexaFilterControl::Settings() const
{
    // The panel has no settings of its own to save: this map is empty, and LoadSettings ignores
    // whatever it is handed.
    return QMap<QString, QVariant>();
}

void VexaFilterControl::LoadSettings(QMap<QString, QVariant>) {}

// Returns the state from before the call, so a caller can put it back afterwards. setCheckState
// emits stateChanged only on a real change, and then OnSameTypeChanged, once connected, passes it
// on as SameTypeChanged.
bool VexaFilterControl::SetSameTypeSelected(bool on)
{
    const bool was = mSameType;
    // Set before the box, so a slot that runs during setCheckState already reads the new value.
    mSameType = on;
    mUi->checkBox_SelectSameType->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return was;
}

void VexaFilterControl::OnSameTypeChanged(int state)
{
    mSameType = state == Qt::Checked;
    emit SameTypeChanged(state);
}

// ---------------------------------------------------------------------------
// Cells

quint32 VexaFilterControl::Prop(int row, int col) const
{
    // 0 stands for "no filter here", the same value FindMatchingSosGuid returns when it finds
    // nothing.
    return mCellGuids.value(CellKey(row, col), 0);
}

QComboBox* VexaFilterControl::Combo(int row, int col) const
{
    // The two pass columns are answered from the row's record, every other column from the
    // per-cell map. An invalid row gives null for them even if SetCombo has put a combo in the
    // map.
    if (col == ColHighPass || col == ColLowPass) {
        if (!ValidRow(row))
            return nullptr;
        return col == ColHighPass ? mRows[row].highPassCombo : mRows[row].lowPassCombo;
    }
    return mCellCombos.value(CellKey(row, col), nullptr);
}

// The combo must not be null. Registering a cell again replaces its guid and combo, and the unique
// connection keeps one choice from calling the slot twice.
void VexaFilterControl::SetCombo(int row, int col, quint32 guid, QComboBox* combo)
{
    if (ValidRow(row)) {
        if (col == ColLowPass)
            mRows[row].lowPassCombo = combo;
        else if (col == ColHighPass)
            mRows[row].highPassCombo = combo;
    }
    combo->setFocusPolicy(Qt::StrongFocus);
    // activated is emitted for a user's choice only, so setting an index from code does not come
    // back as a filter change.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &VexaFilterControl::OnFltComboIdxChng,
            Qt::UniqueConnection);
    mCellGuids.insert(CellKey(row, col), guid);
    mCellCombos.insert(CellKey(row, col), combo);
}

void VexaFilterControl::SetCellText(int row, int col, const QString& text)
{
    QTableWidgetItem* item = mUi->table_Main->item(row, col);
    // Cells that have no item are left alone; none is created here.
    if (item && item->text() != text)
        item->setText(text);
}

// May be called repeatedly with the same value. Switching off drops the selection and header
// connections only; the check box and the custom filter stay connected, and the unique connections
// stop the next switch-on from doubling them.
void VexaFilterControl::SetConnected(bool on)
{
    QTableWidget* table = mUi->table_Main;
    if (on) {
        connect(table, &QTableWidget::itemSelectionChanged, this, &VexaFilterControl::OnItmSelectionChng,
                Qt::UniqueConnection);
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this,
                &VexaFilterControl::OnMainHeaderResized, Qt::UniqueConnection);
        connect(mUi->checkBox_SelectSameType, &QCheckBox::stateChanged, this, &VexaFilterControl::OnSameTypeChanged,
                Qt::UniqueConnection);
        connect(mCustomFilt, &CustomFiltControl::CustomFilterWritten, this, &VexaFilterControl::OnCustomFilterWritten,
                Qt::UniqueConnection);
    } else {
        disconnect(table, &QTableWidget::itemSelectionChanged, this, &VexaFilterControl::OnItmSelectionChng);
        disconnect(table->horizontalHeader(), &QHeaderView::sectionResized, this,
                   &VexaFilterControl::OnMainHeaderResized);
    }
}

// ---------------------------------------------------------------------------
// Texts

QString VexaFilterControl::GetHzString(float hz)
{
    // The order of tests decides the text: zero and below read "Off", LOW_PASS_CUSTOM and above
    // read "Custom", and only what lies between is a frequency.
    if (hz <= 0)
        return QStringLiteral("Off");
    if (hz >= LOW_PASS_CUSTOM)
        return QLatin1String(kCustom);
    // Six significant digits hide the float's rounding: 0.1f is 0.100000001 as a double but reads
    // "0.1 Hz".
    return QStringLiteral("%1 Hz").arg(double(hz), 0, 'g', 6);
}

QString VexaFilterControl::StripLowPassString(QString lowPassFull) const
{
    // A label holding "[Custom]" in any case is kept whole. It has to be tested first, since the
    // next test would shorten it to the bare word.
    if (lowPassFull.contains(QLatin1String("[Custom]"), Qt::CaseInsensitive))
        return lowPassFull;
    if (lowPassFull.contains(QLatin1String(kCustom)))
        return QLatin1String(kCustom);
    // Cuts after the first dash only: "0.1-300 Hz" becomes "300 Hz", and a label without a dash is
    // returned unchanged.
    const int dash = lowPassFull.indexOf(QLatin1Char('-'));
    return dash < 0 ? lowPassFull : lowPassFull.mid(dash + 1);
}

qint32 VexaFilterControl::GetSamplingRate(QString streamName) const
{
    return CustomFiltControl::ReadSamplingRate(streamName);
}

QString VexaFilterControl::FilterLabel(quint32 guid, const QString& fallback) const
{
    const QByteArray desc = FilterPackets::Copy(mCache, guid, Vexa::TypeSosFilterDesc);
    // The packet is decoded only when the cache returned some bytes; otherwise the caller's
    // fallback is the label.
    return desc.isEmpty() ? fallback : FilterPackets::FilterLabel(FilterPackets::Packet(desc));
}

QString VexaFilterControl::CustomFltLabel(quint32 guid) const
{
    const QString label = FilterLabel(guid, QLatin1String(kCustom));
    // A label that already says "Custom", the fallback included, becomes just that word, so the
    // suffix is never added twice.
    return label.contains(QLatin1String(kCustom)) ? QLatin1String(kCustom) : QStringLiteral("%1 (Custom)").arg(label);
}

QString VexaFilterControl::GetCustomFilterName(int nRow) const
{
    if (!ValidRow(nRow))
        return QLatin1String(kCustom);
    // Custom filters are grouped under the LOW_PASS_CUSTOM key, and the group's first guid gives
    // the row its name. An invalid row, a missing or empty group and an uncached description all
    // end in plain "Custom".
    const auto group = mRows[nRow].groups.find(LOW_PASS_CUSTOM);
    if (group == mRows[nRow].groups.end() || group->second.guids.isEmpty())
        return QLatin1String(kCustom);
    const QByteArray desc = FilterPackets::Copy(mCache, group->second.guids.first(), Vexa::TypeSosFilterDesc);
    return desc.isEmpty() ? QLatin1String(kCustom)
                          : StripLowPassString(FilterPackets::FilterLabel(FilterPackets::Packet(desc)));
}

// ---------------------------------------------------------------------------
// Lookups

int VexaFilterControl::FindHighPassIndex(int row, float val) const
{
    // The match is exact: val must be the very float stored in the list. With 0, 0.1 and 1 in it,
    // 0.1f gives 1 while 0.1001f gives -1.
    return ValidRow(row) ? mRows[row].highPassFreqs.indexOf(val) : -1;
}

// Goes through the row's high-pass groups in list order and takes the first that holds the
// selector item. The three out pointers may be null, and they are left untouched when the result
// is 0.
quint32 VexaFilterControl::FindMatchingSosGuid(quint32 item, int row, float* key, quint32* pos,
                                               quint32* keyIdx) const
{
    if (!ValidRow(row))
        return 0;
    const FilterControlRow& r = mRows[row];
    for (int k = 0; k < r.highPassFreqs.size(); ++k) {
        const auto group = r.groups.find(r.highPassFreqs[k]);
        if (group == r.groups.end())
            continue;
        const int p = group->second.items.indexOf(item);
        if (p < 0)
            continue;
        if (key)
            *key = r.highPassFreqs[k];
        if (pos)
            *pos = quint32(p);
        if (keyIdx)
            *keyIdx = quint32(k);
        // items and guids run in parallel: the item's position in one is its filter's position in
        // the other, so both must be changed together.
        return group->second.guids[p];
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Layout, style and keys

void VexaFilterControl::ResizeCols()
{
    QTableWidget* table = mUi->table_Main;
    const int cols = table->columnCount();
    // Also keeps the division below from dividing by zero.
    if (cols == 0)
        return;
    // An equal share of the panel's width, but no column narrower than its
    // title and its cells need ("ront End Typ" in a narrow panel): the
    // table scrolls sideways instead.
    const int w = width() / cols;
    // The last column is left out and keeps the width it has. For a panel 1000 wide with 8 columns
    // the share is 125; a column that needs 160 gets 160.
    for (int c = 0; c < cols - 1; ++c) {
        // QTableView makes sizeHintForColumn protected, while it is public in the base class,
        // hence the cast.
        const int need = qMax(table->horizontalHeader()->sectionSizeHint(c),
                              static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c));
        table->setColumnWidth(c, qMax(w, need));
        if (c < mUi->table_Select->columnCount() - 1)
            mUi->table_Select->setColumnWidth(c, table->columnWidth(c));
    }
}

// Keeps the selector table's columns under the main table's when the user drags a header edge.
void VexaFilterControl::OnMainHeaderResized(int, int, int)
{
    QTableWidget* table = mUi->table_Main;
    for (int c = 0; c < table->columnCount() - 1 && c < mUi->table_Select->columnCount(); ++c)
        mUi->table_Select->setColumnWidth(c, table->columnWidth(c));
}

void VexaFilterControl::showEvent(QShowEvent* event)
{
    ResizeCols();
    // Resize events that arrive before the first show are skipped by resizeEvent, and the widths
    // are worked out here instead. Nothing in these two handlers resets the flag.
    mShown = true;
    CorvaneWidget::showEvent(event);
}

void VexaFilterControl::resizeEvent(QResizeEvent* event)
{
    if (mShown)
        ResizeCols();
    CorvaneWidget::resizeEvent(event);
}

void VexaFilterControl::UpdateTableStyle()
{
    QTableWidget* table = mUi->table_Main;
    // Read through the property system, so the combos get the font the table currently has.
    const QFont font = table->property("font").value<QFont>();
    for (int c = ColHighPass; c < table->columnCount(); ++c) {
        for (int r = 0; r < table->rowCount(); ++r) {
            auto* combo = qobject_cast<QComboBox*>(table->cellWidget(r, c));
            if (!combo)
                continue;
            combo->setFont(font);
            // The entries of the drop-down list carry their own font role, so each one is set
            // besides the combo itself.
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemData(i, font, Qt::FontRole);
        }
    }
}

bool VexaFilterControl::eventFilter(QObject* obj, QEvent* event)
{
    QTableWidget* table = mUi->table_Main;
    // Only Return and Enter on the main table matter here; everything else passes through.
    if (obj != table || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    // The size test comes first, because first() must not be called on an empty list.
    if (selected.size() == 1 && table->cellWidget(selected.first()->row(), selected.first()->column())) {
        table->setFocus(Qt::OtherFocusReason);
        table->setCurrentItem(selected.first(), QItemSelectionModel::Select);
    }
    // Never consumes the key: the table still handles it, now with the focus and the selected cell
    // as its current one.
    return false;
}
