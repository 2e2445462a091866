/*
 * Shows the annotated records as table rows and keeps the selected row and the viewer's frame in
 * step. A row picked by the user leaves as FrameChanged, and a frame change from outside comes in
 * through OnFrameChange, which selects the matching row. Code that selects rows itself cuts the
 * selection connection meanwhile, so its own selection is not reported as a pick.
 */
#include "VideoAnnotationList.h"

#include "VideoFrameMetadata.h"
#include "ui_VideoAnnotationList.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include <utility>

namespace {

// The same order as the texts in UpdateUI, which index by these values.
enum Column { ColFrame, ColClock, ColNote, ColScore1, ColScore2, ColumnCount };

const QColor kOddRowColor(230, 230, 230);

// The record number a row shows, kept in its frame cell: the metadata's
// annotated frames may already have changed when the table is rebuilt.
constexpr int kRecordRole = Qt::UserRole;


} // namespace

VideoAnnotationList::VideoAnnotationList(QWidget* parent) : QWidget(parent), mUi(new Ui_VideoAnnotationList)
{
    mUi->setupUi(this);
    QTableWidget* table = mUi->table_Notes;
    table->setRowCount(0);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(ColNote, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    SetConnected(true);
}

VideoAnnotationList::~VideoAnnotationList()
{
    SetConnected(false);
    delete mUi;
}

void VideoAnnotationList::SetConnected(bool connected)
{
    // The stored handle tells whether the connection exists, so repeated calls connect once.
    // Exchanging it for an empty one lets a later call connect again.
    if (connected && !mNotesConnection)
        mNotesConnection = connect(&mMetadata, &VideoMetadata::NotesChanged, this, &VideoAnnotationList::OnNotesChanged);
    else if (!connected && mNotesConnection)
        disconnect(std::exchange(mNotesConnection, {}));
    ConnectSelection(connected);
}

void VideoAnnotationList::ConnectSelection(bool connected)
{
    if (connected && !mSelectionConnection)
        mSelectionConnection = connect(mUi->table_Notes->selectionModel(), &QItemSelectionModel::selectionChanged,
                                       this, &VideoAnnotationList::OnSelectionChanged);
    else if (!connected && mSelectionConnection)
        disconnect(std::exchange(mSelectionConnection, {}));
}

void VideoAnnotationList::SetEnabled(bool isPlaying)
{
    setEnabled(!isPlaying);
}

void VideoAnnotationList::OnFileLoaded(QString filePath)
{
    // A failed load leaves the metadata empty, and the update then empties the table too.
    mMetadata.SetFile(filePath);
    UpdateUI();
}

void VideoAnnotationList::OnNotesChanged()
{
    UpdateUI();
}

void VideoAnnotationList::UpdateUI()
{
    QTableWidget* table = mUi->table_Notes;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    // Read before the rows go, since removing them deletes the items that hold the record numbers.
    const int selectedRecordNo = selected.isEmpty() ? -1 : RecordOfRow(selected.first()->row());

    // Rebuilding is no choice of the user's: it asks for no frame. Emptying
    // would send the viewer to its start, and restoring the selection while
    // a frame change is under way (the editor saving the frame it leaves)
    // would send it back to the frame it left.
    const bool wasConnected = bool(mSelectionConnection);
    ConnectSelection(false);
    table->clearSelection();
    table->setRowCount(0);
    const QList<int> frameNos = mMetadata.AnnotatedFrameNos();
    table->setRowCount(frameNos.size());

    int selectRow = -1;
    for (int row = 0; row < frameNos.size(); ++row) {
        const int frameNo = frameNos[row];
        const VideoFrameMetadata* record = mMetadata.Annotation(frameNo);
        if (!record)
            continue;
        // Record 4 is shown as frame 5.
        const QString texts[ColumnCount] = {QString::number(frameNo + 1), QString::number(record->ProcClock()),
                                            record->Note(), record->Val(QStringLiteral("key1")),
                                            record->Val(QStringLiteral("key2"))};
        for (int col = 0; col < ColumnCount; ++col) {
            auto* item = new QTableWidgetItem(texts[col]);
            if (col != ColNote)
                item->setTextAlignment(Qt::AlignCenter);
            if (row % 2 == 1)
                item->setBackground(kOddRowColor);
            if (col == ColFrame)
                item->setData(kRecordRole, frameNo);
            // The table takes ownership of the item.
            table->setItem(row, col, item);
        }
        if (frameNo == selectedRecordNo)
            selectRow = row;
    }
    table->hide();
    for (int col : {ColFrame, ColScore1, ColScore2})
        table->resizeColumnToContents(col);
    table->show();

    if (selectRow >= 0)
        table->selectRow(selectRow);
    // Reconnects only what was connected on entry, so a caller that had cut the connection finds
    // it still cut.
    ConnectSelection(wasConnected);
}

void VideoAnnotationList::OnSelectionChanged(QItemSelection cur, QItemSelection)
{
    // The first argument holds only what was newly selected, so it is empty when a selection is
    // merely cleared.
    if (cur.indexes().isEmpty()) {
        emit FrameChanged(-1);
        return;
    }
    const int recordNo = RecordOfRow(cur.indexes().first().row());
    emit FrameChanged(recordNo < 0 ? -1 : recordNo + 1);
}

int VideoAnnotationList::RecordOfRow(int row) const
{
    // A row that UpdateUI skipped for want of a record has no items and gives -1.
    const QTableWidgetItem* item = mUi->table_Notes->item(row, ColFrame);
    return item ? item->data(kRecordRole).toInt() : -1;
}

void VideoAnnotationList::OnFrameChange(int frameNo)
{
    const bool wasConnected = bool(mSelectionConnection);
    // Both connections are cut while the row is selected; otherwise the selection would emit
    // FrameChanged back to whoever reported the frame.
    SetConnected(false);
    QTableWidget* table = mUi->table_Notes;
    // AnnotationIndex counts in ascending frame numbers, the order in which UpdateUI fills the
    // rows, so it serves as the row number. With records 3, 7 and 20 annotated, viewer frame 8 is
    // record 7 and selects row 1; frame 9 gives -1 and clears the selection. The check against the
    // row count covers a table not yet rebuilt.
    const int row = frameNo >= 1 ? mMetadata.AnnotationIndex(frameNo - 1) : -1;
    if (row >= 0 && row < table->rowCount())
        table->selectRow(row);
    else
        table->clearSelection();
    SetConnected(wasConnected);
}
