// Sparse grid of signal views keyed by row and column numbers: each cell
// names a signal by its GUID and may hold the view that shows it. The
// spike-waveform grid builds one from an electrode map or from signal
// positions; the multi-view panel takes it over, makes a view for each cell
// that names a known signal and has none, and lays the views out. The grid
// owns its rows, never the views; it neither draws nor knows about GL.
#pragma once

#include <QList>
#include <QMap>
#include <QPoint>

class SignalView;

struct LayoutCell
{
    unsigned int guid = 0;       // signal shown in the cell; 0 for none
    SignalView* view = nullptr;  // not owned
};

class CorvaneGLWidgetGridLayout
{
public:
    CorvaneGLWidgetGridLayout();
    virtual ~CorvaneGLWidgetGridLayout();
    CorvaneGLWidgetGridLayout(const CorvaneGLWidgetGridLayout&) = delete;
    CorvaneGLWidgetGridLayout& operator=(const CorvaneGLWidgetGridLayout&) = delete;

    // Stores {guid, view} in a new cell (true); an existing cell is
    // overwritten only when `replace` is set (true), else kept (false).
    bool AddCell(int row, int col, unsigned int guid, SignalView* view, bool replace);
    // Replaces the view of an existing cell, keeping its GUID; false (and
    // nothing created) when the cell does not exist.
    bool SetView(int row, int col, SignalView* view);
    unsigned int GUID(int row, int col) const;
    SignalView* View(int row, int col) const;
    // Removes the cell; its row stays, even when empty.
    bool Remove(int row, int col);
    // Highest row number plus one; 0 without rows.
    int RowCount() const;
    // Highest column number of any non-empty row plus one, at least 1.
    int ColCount() const;
    // Cells of rows 0 .. (number of rows - 1), row by row.
    int Count() const;
    // Views of the same rows as Count(), by ascending column, cells
    // without a view skipped.
    QList<SignalView*> Views() const;
    // (column, row) of the first position, row by row, whose View() is
    // `view`; (-1, -1) when none. Positions are rows 0 .. RowCount() - 1 by
    // columns 0 .. ColCount() - 1; only the cells that exist are visited.
    QPoint Position(SignalView* view) const;
    // (column, row) of every cell with row and column numbers from 0, row
    // by row and by ascending column; however far apart, only the cells
    // that exist are visited.
    QList<QPoint> CellPositions() const;
    // Deletes every row; the views are untouched.
    void Clear();

private:
    QMap<int, QMap<int, LayoutCell>*> mRows;
};
