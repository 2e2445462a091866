// The sparse grid of signal views and the dense arrangement: cells added,
// kept or replaced, the counts over row numbers, positions and locations,
// and the sizes the arrangement owns.
#include "CorvaneGLWidgetArrangement.h"
#include "CorvaneGLWidgetGridLayout.h"

#include <gtest/gtest.h>

namespace {

// Views are only compared by address here; the grid never touches them.
SignalView* FakeView(int n)
{
    // Gives a distinct address for each number, 0x2000 for 2 for instance, and null for 0. The
    // result must not be dereferenced.
    return reinterpret_cast<SignalView*>(quintptr(0x1000) * quintptr(n));
}

} // namespace

TEST(GridLayout, CellsAreAddedKeptOrReplaced)
{
    CorvaneGLWidgetGridLayout grid;
    SignalView* v = FakeView(1);
    EXPECT_TRUE(grid.AddCell(0, 0, 7, nullptr, false));
    // Without the replace flag an occupied cell wins, even one whose view is null: neither the
    // GUID nor the view changes.
    EXPECT_FALSE(grid.AddCell(0, 0, 9, v, false));
    EXPECT_EQ(grid.GUID(0, 0), 7u);
    EXPECT_EQ(grid.View(0, 0), nullptr);
    EXPECT_TRUE(grid.AddCell(0, 0, 9, v, true));
    EXPECT_EQ(grid.GUID(0, 0), 9u);
    EXPECT_EQ(grid.View(0, 0), v);

    // SetView works on existing cells alone. It fails for a missing row and for a missing column
    // in an existing row, and the row count of 1 below shows that neither attempt created
    // anything.
    EXPECT_FALSE(grid.SetView(3, 3, v));
    EXPECT_FALSE(grid.SetView(0, 3, v));
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.GUID(3, 3), 0u);
    EXPECT_EQ(grid.View(0, 3), nullptr);
    EXPECT_TRUE(grid.SetView(0, 0, FakeView(2)));
    // Replacing the view keeps the GUID given when the cell was added.
    EXPECT_EQ(grid.GUID(0, 0), 9u);
    EXPECT_EQ(grid.View(0, 0), FakeView(2));

    EXPECT_TRUE(grid.Remove(0, 0));
    EXPECT_FALSE(grid.Remove(0, 0));
    EXPECT_FALSE(grid.Remove(5, 0));
}

// Each case fills a new grid, removes some cells and compares all the counts. RowCount and
// ColCount come from the highest numbers, while Count and Views leave out a row that lies behind a
// gap.
TEST(GridLayout, CountsWalkRowNumbersFromZero)
{
    struct Cell
    {
        // A view of 0 stands for a cell that exists without a view.
        int row, col, view;
    };
    struct Case
    {
        const char* name;
        std::vector<Cell> cells;
        std::vector<Cell> removed;
        int rows, cols, count;
        std::vector<int> views;
    };
    // One cell at row 2, column 5 gives 3 rows and 6 columns, yet a count of 0, because row 0 is
    // missing. Cells without a view are part of Count but not of Views, hence 3 against 2 in
    // "cells without views". The column count is 1 even for an empty grid.
    const Case cases[] = {
        {"empty", {}, {}, 0, 1, 0, {}},
        {"one far cell", {{2, 5, 1}}, {}, 3, 6, 0, {}},
        {"full 2 x 2", {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}}, {}, 2, 2, 4, {1, 2, 3, 4}},
        {"cells without views", {{0, 1, 1}, {0, 0, 0}, {1, 3, 2}}, {}, 2, 4, 3, {1, 2}},
        {"emptied row", {{0, 0, 1}, {1, 4, 2}}, {{1, 4, 0}}, 2, 1, 1, {1}},
        {"gap in the rows", {{0, 0, 1}, {2, 0, 2}}, {}, 3, 1, 1, {1}},
        {"negative columns only", {{0, -3, 1}}, {}, 1, 1, 1, {1}},
        {"negative row", {{-1, 0, 1}, {0, 2, 2}}, {}, 1, 3, 1, {2}},
    };
    for (const Case& c : cases) {
        CorvaneGLWidgetGridLayout grid;
        for (const Cell& cell : c.cells)
            grid.AddCell(cell.row, cell.col, 100u + unsigned(cell.view),
                         cell.view ? FakeView(cell.view) : nullptr, false);
        for (const Cell& cell : c.removed)
            grid.Remove(cell.row, cell.col);
        EXPECT_EQ(grid.RowCount(), c.rows) << c.name;
        EXPECT_EQ(grid.ColCount(), c.cols) << c.name;
        EXPECT_EQ(grid.Count(), c.count) << c.name;
        QList<SignalView*> expected;
        for (int n : c.views)
            expected.append(FakeView(n));
        EXPECT_EQ(grid.Views(), expected) << c.name;
    }
}

TEST(GridLayout, PositionScansRowByRow)
{
    CorvaneGLWidgetGridLayout grid;
    EXPECT_EQ(grid.Position(FakeView(1)), QPoint(-1, -1));
    EXPECT_EQ(grid.Position(nullptr), QPoint(-1, -1));

    grid.AddCell(2, 5, 1, FakeView(1), false);
    // The point is (column, row): the cell at row 2, column 5 comes back as (5, 2).
    EXPECT_EQ(grid.Position(FakeView(1)), QPoint(5, 2));
    // A null view matches the first missing or empty cell.
    EXPECT_EQ(grid.Position(nullptr), QPoint(0, 0));
    grid.AddCell(0, 0, 2, FakeView(2), false);
    grid.AddCell(0, 1, 3, FakeView(2), false);
    // A view held by two cells is reported at the first one in scan order.
    EXPECT_EQ(grid.Position(FakeView(2)), QPoint(0, 0));
    // Columns 0 and 1 of row 0 are now taken, so the first cell without a view is column 2 of that
    // row, though it was never added.
    EXPECT_EQ(grid.Position(nullptr), QPoint(2, 0));
    EXPECT_EQ(grid.Position(FakeView(9)), QPoint(-1, -1));

    grid.Clear();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.Position(FakeView(1)), QPoint(-1, -1));
}

// The cells that exist, however far apart: negative numbers left out, the
// rest row by row; Position finds a far view among them.
TEST(GridLayout, CellPositionsListOnlyTheCellsThatExist)
{
    CorvaneGLWidgetGridLayout grid;
    EXPECT_TRUE(grid.CellPositions().isEmpty());
    // Makes the grid span 4096 by 4096, or 16,777,216 positions, of which the list below names
    // three.
    grid.AddCell(4095, 4095, 1, FakeView(1), false);
    grid.AddCell(0, 7, 2, nullptr, false);
    grid.AddCell(0, -2, 3, FakeView(3), false);
    grid.AddCell(-1, 0, 4, FakeView(4), false);
    grid.AddCell(2, 0, 5, FakeView(5), false);
    // The cell at column 7 is listed although its view is null: what counts is that the cell
    // exists.
    EXPECT_EQ(grid.CellPositions(), (QList<QPoint>{{7, 0}, {0, 2}, {4095, 4095}}));
    EXPECT_EQ(grid.Position(FakeView(1)), QPoint(4095, 4095));
    EXPECT_EQ(grid.Position(FakeView(5)), QPoint(0, 2));
    EXPECT_EQ(grid.Position(FakeView(3)), QPoint(-1, -1)) << "outside the scanned columns";
    EXPECT_EQ(grid.Position(nullptr), QPoint(0, 0));
}

TEST(Arrangement, ViewsFillRowByRow)
{
    CorvaneGLWidgetArrangement arr;
    EXPECT_EQ(arr.RowCount(), 0);
    EXPECT_EQ(arr.ColCount(), 0);
    EXPECT_EQ(arr.View(0, 0), nullptr);
    EXPECT_EQ(arr.Location(FakeView(1)), QPoint(-1, -1));

    const QList<SignalView*> views{FakeView(1), FakeView(2), FakeView(3), FakeView(4), FakeView(5)};
    // Both counts start at 0, as checked above, so they are set before cells are looked up.
    arr.rowCount = 2;
    arr.colCount = 3;
    arr.SetViews(&views);
    struct Case
    {
        int row, col;
        SignalView* view;
    };
    // The list index is row * 3 + column: (1, 1) is index 4, the fifth view, and (1, 2) is index
    // 5, past the end. (0, 3) must be null although index 3 exists, so the column is checked by
    // itself.
    const Case cases[] = {
        {0, 0, FakeView(1)}, {0, 2, FakeView(3)}, {1, 0, FakeView(4)}, {1, 1, FakeView(5)},
        {1, 2, nullptr},     {2, 0, nullptr},     {-1, 0, nullptr},    {0, 3, nullptr}, {0, -1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arr.View(c.row, c.col), c.view) << c.row << "," << c.col;
    EXPECT_EQ(arr.Location(FakeView(4)), QPoint(0, 1));
    EXPECT_EQ(arr.Location(FakeView(3)), QPoint(2, 0));
    EXPECT_EQ(arr.Location(FakeView(9)), QPoint(-1, -1));

    // A view listed twice is located at its first place.
    const QList<SignalView*> twice{FakeView(1), FakeView(2), FakeView(1)};
    arr.SetViews(&twice);
    EXPECT_EQ(arr.Location(FakeView(1)), QPoint(0, 0));
}

TEST(Arrangement, OwnsItsSizes)
{
    // LeakSanitizer checks that every appended size is freed.
    auto* arr = new CorvaneGLWidgetArrangement;
    // A null size is ignored, not stored.
    arr->AppendViewSize(nullptr);
    EXPECT_TRUE(arr->ViewSizes().isEmpty());
    arr->AppendViewSize(new QSizeF(-1, -1));
    arr->AppendViewSize(new QSizeF(4, 3));
    ASSERT_EQ(arr->ViewSizes().size(), 2);
    EXPECT_EQ(*arr->ViewSizes().at(1), QSizeF(4, 3));
    // Covers both ways a size is released: two by ClearSizes, and the one appended afterwards by
    // the destructor.
    arr->ClearSizes();
    EXPECT_TRUE(arr->ViewSizes().isEmpty());
    arr->AppendViewSize(new QSizeF(1, 1));
    delete arr;
}
