/*
 * Keeps a map of rows, each a heap-allocated map of columns to cells, so lookups cost nothing for
 * empty places. AddCell() is the one method that creates rows; the others look a row up and treat
 * a missing one as empty. Points are returned as (column, row), while the cell methods take row
 * first.
 */
#include "CorvaneGLWidgetGridLayout.h"

#include <algorithm>

CorvaneGLWidgetGridLayout::CorvaneGLWidgetGridLayout() = default;

CorvaneGLWidgetGridLayout::~CorvaneGLWidgetGridLayout()
{
    Clear();
}

bool CorvaneGLWidgetGridLayout::AddCell(int row, int col, unsigned int guid, SignalView* view, bool replace)
{
    // A reference to the map's own pointer: operator[] inserts null for a new row, and the
    // assignment below then fills that entry in place.
    QMap<int, LayoutCell>*& cells = mRows[row];
    if (!cells)
        cells = new QMap<int, LayoutCell>;
    auto it = cells->find(col);
    if (it != cells->end() && !replace)
        return false;
    LayoutCell cell;
    cell.guid = guid;
    cell.view = view;
    cells->insert(col, cell);
    return true;
}

bool CorvaneGLWidgetGridLayout::SetView(int row, int col, SignalView* view)
{
    QMap<int, LayoutCell>* cells = mRows.value(row, nullptr);
    if (!cells)
        return false;
    auto it = cells->find(col);
    if (it == cells->end())
        return false;
    it->view = view;
    return true;
}

unsigned int CorvaneGLWidgetGridLayout::GUID(int row, int col) const
{
    const QMap<int, LayoutCell>* cells = mRows.value(row, nullptr);
    // value() on a column without a cell yields a default LayoutCell, so a missing row, a missing
    // cell and a cell without a signal give the same 0.
    return cells ? cells->value(col).guid : 0u;
}

SignalView* CorvaneGLWidgetGridLayout::View(int row, int col) const
{
    const QMap<int, LayoutCell>* cells = mRows.value(row, nullptr);
    return cells ? cells->value(col).view : nullptr;
}

bool CorvaneGLWidgetGridLayout::Remove(int row, int col)
{
    QMap<int, LayoutCell>* cells = mRows.value(row, nullptr);
    return cells && cells->remove(col) > 0;
}

int CorvaneGLWidgetGridLayout::RowCount() const
{
    // The last key is the highest row number, so rows 0 and 5 give 6. Remove() leaves an emptied
    // row in the map, and such a row still counts here.
    return mRows.isEmpty() ? 0 : mRows.lastKey() + 1;
}

int CorvaneGLWidgetGridLayout::ColCount() const
{
    int highest = 0;
    for (const QMap<int, LayoutCell>* cells : mRows)
        if (!cells->isEmpty())
            highest = std::max(highest, cells->lastKey());
    return highest + 1;
}

int CorvaneGLWidgetGridLayout::Count() const
{
    // Rows are visited by number 0 .. n - 1 for n existing rows: a grid
    // numbered from 0 without gaps is counted whole.
    int count = 0;
    for (int row = 0; row < mRows.size(); ++row)
        if (const QMap<int, LayoutCell>* cells = mRows.value(row, nullptr))
            count += cells->size();
    return count;
}

QList<SignalView*> CorvaneGLWidgetGridLayout::Views() const
{
    QList<SignalView*> views;
    for (int row = 0; row < mRows.size(); ++row)
        if (const QMap<int, LayoutCell>* cells = mRows.value(row, nullptr))
            for (const LayoutCell& cell : *cells)
                if (cell.view)
                    views.append(cell.view);
    return views;
}

QPoint CorvaneGLWidgetGridLayout::Position(SignalView* view) const
{
    if (view) {
        for (const QPoint& at : CellPositions())
            if (View(at.y(), at.x()) == view)
                return at;
        return QPoint(-1, -1);
    }
    // A null view matches the first position without a view: a missing
    // row, a gap between columns, a cell without a view or the columns
    // after a row's last cell.
    const int rows = RowCount();
    const int cols = ColCount();
    for (int row = 0; row < rows; ++row) {
        const QMap<int, LayoutCell>* cells = mRows.value(row, nullptr);
        if (!cells)
            return QPoint(0, row);
        int expected = 0;
        // expected is the next column that should hold a view. With views in columns 0, 1 and 3 it
        // reaches 2, meets key 3 and returns (2, row). Negative columns are skipped by starting at
        // 0.
        for (auto it = cells->lowerBound(0); it != cells->end() && it.key() < cols; ++it) {
            if (it.key() != expected || !it->view)
                return QPoint(expected, row);
            expected = it.key() + 1;
        }
        if (expected < cols)
            return QPoint(expected, row);
    }
    return QPoint(-1, -1);
}

QList<QPoint> CorvaneGLWidgetGridLayout::CellPositions() const
{
    QList<QPoint> positions;
    for (auto row = mRows.lowerBound(0); row != mRows.end(); ++row)
        for (auto cell = row.value()->lowerBound(0); cell != row.value()->end(); ++cell)
            positions.append(QPoint(cell.key(), row.key()));
    return positions;
}

void CorvaneGLWidgetGridLayout::Clear()
{
    // The map holds plain pointers, so the rows must be deleted before the map forgets them.
    qDeleteAll(mRows);
    mRows.clear();
}
