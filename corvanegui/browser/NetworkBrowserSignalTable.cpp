// The signal table (format 2): one sortable row per published signal, its
// label cell a check box for the set's selection, the row selection its
// highlight; and the source list (format 4), one entry per signal source.
#include "NetworkBrowser.h"

#include "VexaCache.h"
#include "VexaSignalAttributeDescriptor.h"
#include "VexaSignalMetadata.h"
#include "ui_NetworkBrowser.h"

#include <QAction>
#include <QDebug>
#include <QHeaderView>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kRowHeight = 16;

// True when the signal's "Stream Flags" attribute shares at least one bit with the mask. A missing
// attribute reads as 0 and so excludes nothing.
bool Excluded(const VexaSignalMetadata* md, quint16 mask)
{
    return md->mAttributes.value(QStringLiteral("Stream Flags")).toUInt() & mask;
}

} // namespace

// Rebuilds the whole table from the signal set: headers first, then one row for each published
// signal that the mask lets through, then column visibility, widths and sorting. The items are
// made anew each time, so mSigTableItems is emptied at the start and refilled along with the rows.
void NetworkBrowser::GenerateSignalTable()
{
    if (!Offers(SignalTableView))
        return;
    QTableWidget* table = mUi->table_Signals;
    mSigTableItems.clear();
    // Rows would move under the filling while sorting is on; the order the
    // user chose (or the first one, by label) comes back after it.
    table->setSortingEnabled(false);
    QHeaderView* header = table->horizontalHeader();
    // Read before the columns are rebuilt, so that the sort column and direction can be applied
    // again at the end.
    const int sortColumn = header->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    table->clear();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setContextMenuPolicy(Qt::CustomContextMenu);

    const QList<VexaSignalAttributeDescriptor*> attributes = mSignalSet->SignalAttributes();
    table->setColumnCount(1 + attributes.size());
    auto* labelHeader = new QTableWidgetItem(QStringLiteral("Label"));
    labelHeader->setToolTip(QStringLiteral("The label for this signal"));
    labelHeader->setFont(mLabelFont);
    table->setHorizontalHeaderItem(0, labelHeader);
    for (int i = 0; i < attributes.size(); ++i) {
        auto* header = new QTableWidgetItem(attributes[i]->name);
        header->setToolTip(attributes[i]->description);
        header->setFont(mLabelFont);
        table->setHorizontalHeaderItem(1 + i, header);
    }
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(true);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->hide();

    const QList<quint32> guids = mSignalSet->GUIDs();
    table->setRowCount(guids.size());
    // Counts the rows really filled, apart from the position in guids. A skipped signal leaves no
    // gap: with 10 GUIDs and 3 skipped, rows 0 to 6 are filled and the row count is cut from 10 to
    // 7 after the loop.
    int row = 0;
    for (quint32 guid : guids) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(guid);
        if (!md) {
            qDebug() << "ERROR: " << "void NetworkBrowser::GenerateSignalTable()"
                     << " - VexaSignalMetadata * for signal [" << guid << "] was NULL!";
            continue;
        }
        if (Excluded(md, mStreamExclusionFlags) || !md->mPublished)
            continue;
        // Filled before it joins the table, so no change reaches the handler.
        auto* label = new QTableWidgetItem(md->mStreamLabel);
        label->setFont(mLabelFont);
        label->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter));
        label->setFlags(label->flags() | Qt::ItemIsUserCheckable);
        label->setCheckState(md->mSelected ? Qt::Checked : Qt::Unchecked);
        // The GUID goes into the label cell alone. The attribute cells carry none, and the
        // selection methods below rely on that to count each selected row once.
        label->setData(Qt::UserRole, uint(guid));
        table->setItem(row, 0, label);
        for (int i = 0; i < attributes.size(); ++i) {
            auto* cell = new QTableWidgetItem(md->mAttributes.value(attributes[i]->name).toString());
            cell->setFont(mCellFont);
            cell->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter));
            table->setItem(row, 1 + i, cell);
        }
        // The item pointer is stored rather than the row number, because sorting moves rows while
        // the item stays the same.
        mSigTableItems.insert(guid, label);
        table->setRowHeight(row, kRowHeight);
        ++row;
    }
    table->setRowCount(row);

    for (int i = 0; i < attributes.size(); ++i)
        table->setColumnHidden(1 + i, !attributes[i]->visible);
    table->resizeColumnsToContents();
    // The old column is taken only if it still exists. With 4 attributes there are 5 columns, so 0
    // to 4 pass, while 5 falls back to the label column in ascending order.
    if (sortColumn >= 0 && sortColumn < table->columnCount())
        header->setSortIndicator(sortColumn, sortOrder);
    else
        header->setSortIndicator(0, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the current indicator, so the indicator has to be set
    // before this line.
    table->setSortingEnabled(true);
}

// Compares the rows with the set and rebuilds the table when the shown signals are no longer the
// right ones; otherwise it just selects the rows of highlighted signals. Returns true only after a
// rebuild. The argument is ignored, so a caller cannot force one.
bool NetworkBrowser::UpdateSignalTable(bool)
{
    if (!Offers(SignalTableView))
        return false;
    QTableWidget* table = mUi->table_Signals;
    table->clearSelection();
    bool rebuild = false;
    int rowsSeen = 0;
    const QList<quint32> guids = mSignalSet->GUIDs();
    for (quint32 guid : guids) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(guid);
        if (!md)
            continue;
        const bool excluded = mSignalSet->SignalAttribute(guid, QStringLiteral("Stream Flags")).toUInt() &
                              mStreamExclusionFlags;
        // An entry in mSigTableItems means that the signal has a row. A rebuild is due when a
        // row's signal may no longer be shown, or when a signal that should be shown has no row;
        // the first such case ends the loop, as the rebuild covers the rest.
        QTableWidgetItem* label = mSigTableItems.value(guid);
        if (label) {
            ++rowsSeen;
            if (excluded || !md->mPublished) {
                rebuild = true;
                break;
            }
            if (md->mHighlighted) {
                // Asked of the item each time, since the user's sorting decides where the row is
                // now.
                const int row = label->row();
                const QModelIndex left = table->model()->index(row, 0);
                const QModelIndex right = table->model()->index(row, table->columnCount() - 1);
                // Select adds to what is already selected, so the highlighted rows pile up one
                // after another on the selection cleared above.
                table->selectionModel()->select(QItemSelection(left, right), QItemSelectionModel::Select);
            }
        } else if (md->mPublished && !excluded) {
            rebuild = true;
            break;
        }
    }
    // A row whose signal has left the set (its module went) goes as well.
    if (!rebuild && rowsSeen < mSigTableItems.size())
        rebuild = true;
    if (!rebuild)
        return false;
    // A set that belongs to someone else is used as it stands; only an owned one is refreshed
    // before the rows are read from it again.
    if (mOwnsSignalSet)
        mSignalSet->Update(false);
    GenerateSignalTable();
    return true;
}

// Carries a changed check box over to the signal set. A cell without a GUID reads as 0, and a
// number for which the set has no metadata ends here.
void NetworkBrowser::OnSignalTableViewItemChanged(QTableWidgetItem* cell)
{
    if (!cell)
        return;
    const quint32 guid = cell->data(Qt::UserRole).toUInt();
    if (!mSignalSet->Signals().value(guid))
        return;
    const bool checked = cell->checkState() == Qt::Checked;
    // Item changes also arrive for reasons other than the check box, such as a new font or text.
    // Without a difference in the selection there is nothing to pass on.
    if (mSignalSet->IsSelected(guid) == checked)
        return;
    mSignalSet->SetSelected(guid, checked, true);
}

// Whole rows are selected, so the list holds every cell of a row. Only the label cell has a GUID:
// two selected rows of 5 cells give 10 items but 2 GUIDs.
QList<quint32> NetworkBrowser::SignalGUIDsOfSelectedTableItems() const
{
    QList<quint32> guids;
    const QList<QTableWidgetItem*> selected = mUi->table_Signals->selectedItems();
    for (const QTableWidgetItem* cell : selected) {
        const quint32 guid = cell->data(Qt::UserRole).toUInt();
        if (guid != 0)
            guids.append(guid);
    }
    return guids;
}

void NetworkBrowser::OnSigTableSelectionChng()
{
    mSignalSet->SetHighlighted(SignalGUIDsOfSelectedTableItems(), true);
}

void NetworkBrowser::OnSignalTableViewCustomContextMenuRequested(const QPoint& pos)
{
    ShowCustomContextMenu(mUi->table_Signals, SignalGUIDsOfSelectedTableItems(), pos);
}

// Applies the chosen menu entry to the selected rows by setting their check boxes, not by writing
// to the set directly.
void NetworkBrowser::OnSignalTableViewCustomContextActionTriggered(QAction* action)
{
    if (!action)
        return;
    // The number comes from ShowCustomContextMenu: 0 is the "Add" entry, 1 the "Remove" entry.
    const Qt::CheckState state = action->data().toInt() == 0 ? Qt::Checked : Qt::Unchecked;
    const QList<QTableWidgetItem*> selected = mUi->table_Signals->selectedItems();
    for (QTableWidgetItem* cell : selected) {
        // Each change reaches the set through OnSignalTableViewItemChanged.
        if (cell->data(Qt::UserRole).toUInt() != 0 && cell->checkState() != state)
            cell->setCheckState(state);
    }
}

// ---------------------------------------------------------------------------
// Source list

void NetworkBrowser::GenerateSourceComboBox()
{
    if (!Offers(SourcesComboBoxView))
        return;
    QComboBox* combo = mUi->combo_Sources;
    // Clearing and filling move the current index. With the slot still connected, each move would
    // emit SourceSelectionChanged for a source that nobody chose.
    disconnect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &NetworkBrowser::OnSourceComboBoxViewCurrentIndexChanged);
    // The choice is remembered by GUID, as its index can shift when sources come or go. 0 stands
    // for no choice.
    const quint32 current = combo->currentIndex() < 0 ? 0 : combo->currentData(Qt::UserRole).toUInt();
    combo->clear();
    // In channel order: the set's own order is a hash's.
    QList<quint32> sources = mSignalSet->SourcePropGUIDs();
    std::sort(sources.begin(), sources.end());
    for (quint32 guid : qAsConst(sources)) {
        // A source without a header in the cache, or with a flag in the exclusion mask, gets no
        // entry.
        const auto* header = mCache->PropSHMEM(guid);
        if (!header || (header->flags & mStreamExclusionFlags))
            continue;
        combo->addItem(mSignalSet->SourceLabel(guid), uint(guid));
        if (guid == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NetworkBrowser::OnSourceComboBoxViewCurrentIndexChanged);
}

// With index -1, as in an empty list, itemData holds nothing and the signal goes out with GUID 0.
void NetworkBrowser::OnSourceComboBoxViewCurrentIndexChanged(int index)
{
    QComboBox* combo = mUi->combo_Sources;
    const quint32 guid = combo->itemData(index, Qt::UserRole).toUInt();
    combo->setToolTip(combo->currentText());
    emit SourceSelectionChanged(guid);
}
