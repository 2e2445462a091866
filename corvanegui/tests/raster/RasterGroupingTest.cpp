// Grouping and order of the panel's rows over the full model's catalog, the
// display cache, the row geometry queries, hit tests and scrolling, and the
// highlight model mirrored into the signal set.
#include "RasterTestSupport.h"

#include <QSignalSpy>

#include <functional>

namespace {

// Fills a raster panel with raw, LFP and digital signals, calls its sort, layout, hit-test, scroll
// and highlight methods directly, and compares the resulting rows with literal expected values.
// The fixture holds one panel beside the signal set, and both carry highlight state, which the
// helpers let a test compare. Rows and pixel positions live in separate caches, so a test adds
// signals, rebuilds the display cache, and then asks for geometry. Tests that scroll or ask what
// is visible also write the viewport height and offset straight into the panel's members.
class RasterGroupingTest : public RasterFullModel
{
protected:
    void SetUp() override
    {
        RasterFullModel::SetUp();
        MakePanel();
    }
    // Raw signals of channels 0 .. n-1 with the given heights.
    void AddRaw(int n, int height = 31)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(panel->AddSignal(Md(Raw(i)), false, height));
        // Tops, bottoms and total height come from this rebuild, so the geometry queries need it
        // after rows are added. A failed ASSERT above returns from this helper only; the calling
        // test carries on with fewer rows.
        panel->UpdateDisplayCache();
    }
    // The row must exist, as at() does not accept an index out of range. The key belongs to the
    // row at that index now, so read it again after a regrouping.
    quint32 Key(int row) const { return panel->mGroups.at(row)->mKey; }
    // Reads the flag on the set's metadata, not the panel's own highlight table, so a test can see
    // whether the two agree.
    bool Flag(quint32 guid) const { return Md(guid)->mHighlighted; }
};

TEST_F(RasterGroupingTest, TypeGroupingGivesEveryLineARowByTypeThenLabel)
{
    // Three channels of one label, one of them in a row of two.
    for (int ch : {3, 5, 9})
        SetUserLabel(1, ch, QStringLiteral("twin A [1]"));
    set->Update();
    ASSERT_TRUE(panel->AddSignal(Md(Lfp(0))));
    ASSERT_TRUE(panel->AddSignal(Md(Raw(9))));
    ASSERT_TRUE(panel->AddSignal(Md(Raw(0))));
    ASSERT_TRUE(panel->AddSignal(Md(Raw(5))));
    // Row 1 is Raw(9), the second signal added, so Raw(3) joins it: five lines in four rows before
    // the sort.
    ASSERT_TRUE(panel->AddSignalToGroup(Md(Raw(3)), 1));
    panel->SetGroupHighlighted(panel->mGroups.at(1), true, false);
    // A non-zero offset, so that the check for 0 below shows that sorting returns the view to the
    // top.
    panel->mVportOffsetY = 20;
    QSignalSpy sorting(panel.get(), &RasterGLPanel::SortingChanged);

    panel->OnSortSignalsByType();
    ASSERT_EQ(sorting.count(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toInt(), 1);
    // By type text ("..._LFP" before "..._raw"), then labelled lines first
    // (" @twin A" sorts before "elec1"), equal labels by GUID.
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Lfp(0), Raw(3), Raw(5), Raw(9), Raw(0)}));
    EXPECT_EQ(panel->mGroups.size(), 5);
    EXPECT_EQ(panel->mGroupOfLine.size(), 5);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_TRUE(panel->mLinesChanged);
    // Both lines of the highlighted row stay highlighted, in the set too.
    EXPECT_EQ(panel->HighlightedSignalGUIDs(), (QList<quint32>{Raw(3), Raw(9)}));
    EXPECT_TRUE(Flag(Raw(3)));
    EXPECT_TRUE(Flag(Raw(9)));
    EXPECT_FALSE(Flag(Raw(5)));
    for (quint32 key : panel->mHighlightedGroups.keys())
        EXPECT_NE(panel->GroupFromGroupKey(key), nullptr) << "no key of a deleted row";
    // The new rows take the old row's height until the cache rebuild.
    EXPECT_EQ(panel->mGroups.at(1)->mHeight, 62);
    // 62 is the old shared row's two lines of 31. Now that Raw(3) stands alone, the rebuild brings
    // its row down to 31.
    panel->UpdateDisplayCache();
    EXPECT_EQ(panel->mGroups.at(1)->mHeight, 31);

    // An empty panel: nothing moves, the slot still reports.
    panel.reset();
    // The first spy watched the deleted panel, so the new panel needs a spy of its own.
    MakePanel();
    QSignalSpy empty(panel.get(), &RasterGLPanel::SortingChanged);
    panel->OnSortSignalsBySource();
    EXPECT_EQ(empty.count(), 1);
    EXPECT_TRUE(panel->mGroups.isEmpty());
}

TEST_F(RasterGroupingTest, MapIndexOrderPutsTwoBeforeTenAndUnlabelledLast)
{
    SetUserLabel(1, 0, QStringLiteral("E10 A-010 [10]"));
    SetUserLabel(1, 1, QStringLiteral("E2 A-002 [2]"));
    set->Update();
    // Added in reverse, so that the expected orders cannot come from the order of insertion.
    for (int i : {2, 1, 0})
        ASSERT_TRUE(panel->AddSignal(Md(Raw(i))));
    QSignalSpy mapSort(panel.get(), &RasterGLPanel::ChangeMapSort);

    panel->OnSortLinesByAlpha();
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(0), Raw(1), Raw(2)})) << "E10 before E2 by name";
    panel->OnSortLinesByIndex();
    // The number in brackets decides: 2 for Raw(1), 10 for Raw(0), and Raw(2) has no label and
    // goes last.
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(1), Raw(0), Raw(2)}));
    panel->OnSortLinesByPin();
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(0), Raw(1), Raw(2)})) << "elec1 before elec2 by pin";
    ASSERT_EQ(mapSort.count(), 3);
    EXPECT_EQ(mapSort.at(1).at(0).value<Corvane::MappedSortType>(), Corvane::SortByMapIndex);
    // Reapplying the current sort emits the signal again, even though no new criterion was chosen.
    panel->UpdateSort();
    EXPECT_EQ(mapSort.count(), 4);
}

TEST_F(RasterGroupingTest, TheMapIndexIsReadFromTheChannelLabels)
{
    EXPECT_FALSE(panel->BuildMapIndex());
    const struct
    {
        int channel;
        const char* label;
    } labels[] = {{0, "E7 A-007 [23]"}, {1, "E8 A-008 [x]"}, {2, "E9  [9]"}, {3, "E6 [6]"}, {4, " E5 x [5]"}};
    for (const auto& l : labels)
        SetUserLabel(1, l.channel, QString::fromLatin1(l.label));
    EXPECT_TRUE(panel->BuildMapIndex());
    // The name comes from the first space-separated part and the number from the third. "E7 A-007
    // [23]" gives 23, "[x]" is no number and gives 0, and the double space in "E9  [9]" counts as
    // an empty second part. "E6 [6]" has only two parts and leaves no entry.
    const QMap<QString, int> expected = {{"E7", 23}, {"E8", 0}, {"E9", 9}, {"", 0}};
    EXPECT_EQ(panel->mMapIndex, expected);
}

TEST_F(RasterGroupingTest, DigitalInputsAndOutputsOfOneChannelShareASourceRow)
{
    set->SetDigOutIsSeparated(true);
    QList<quint32> digital;
    for (const VexaSignalMetadata* md : set->Signals())
        if ((md->mGUID >> 16) == 0x0122)
            digital << md->mGUID;
    ASSERT_EQ(digital.size(), 10);
    for (quint32 g : digital)
        ASSERT_TRUE(panel->AddSignal(Md(g)));
    panel->OnSortSignalsBySource();
    const QList<quint32> rows = panel->RowGUIDs();
    int pairs = 0;
    for (int i = 0; i + 1 < rows.size(); ++i) {
        const QString a = Md(rows.at(i))->mSourceLabel;
        const QString b = Md(rows.at(i + 1))->mSourceLabel;
        // The replacement works on a copy because replace() changes its string in place and the
        // label is const.
        if (a.startsWith(QLatin1String("Digital In")) && b == QString(a).replace(QLatin1String("In"), "Out")) {
            EXPECT_LT(rows.at(i), rows.at(i + 1));
            ++pairs;
        }
    }
    // Four pairs use eight of the ten digital signals; the other two form no pair.
    EXPECT_EQ(pairs, 4) << "every Digital In n followed by its Digital Out n";
}

TEST_F(RasterGroupingTest, OverlaidRowsShareTheTallestHeightAndTheHighlightSpreads)
{
    ASSERT_TRUE(panel->AddSignal(Md(Raw(0)), false, 21));
    ASSERT_TRUE(panel->AddSignal(Md(Lfp(0)), false, 51));
    ASSERT_TRUE(panel->AddSignal(Md(Raw(1)), false, 13));
    ASSERT_TRUE(panel->AddSignal(Md(Lfp(1)), false, 9));
    panel->OnSortSignalsBySourceOverlaid();
    ASSERT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(0), Lfp(0), Raw(1), Lfp(1)}));
    // A source's row is as tall as its tallest group: 51 from 21 and 51, then 13 from 13 and 9.
    // Groups of one source therefore repeat a top, and a last extra entry, 64, marks the end of
    // the rows.
    EXPECT_EQ(panel->mGroupTops, (QList<int>{0, 0, 51, 51, 64}));
    EXPECT_EQ(panel->mGroupBottoms, (QList<int>{50, 50, 63, 63}));
    // The last bottom, 63, and so one less than the summed heights of 64.
    EXPECT_EQ(panel->mTotalHeight, 63);
    const quint32 source0 = Md(Raw(0))->mSourceGUID;
    EXPECT_EQ(panel->mSourceRowHeights.value(source0), 51);
    ASSERT_NE(panel->mSourceGroupIdxs.value(source0), nullptr);
    EXPECT_EQ(*panel->mSourceGroupIdxs.value(source0), (QList<int>{0, 1}));

    // Group 3 is the LFP line of channel 1. Group 2, the raw line of the same source, must be
    // highlighted with it once the cache is rebuilt.
    panel->SetGroupHighlighted(panel->mGroups.at(3), true, false);
    panel->UpdateDisplayCache();
    EXPECT_EQ(panel->HighlightedGroupIdxs(), (QList<int>{2, 3}));
    EXPECT_TRUE(Flag(Raw(1)));
    EXPECT_FALSE(Flag(Raw(0)));
    // A click hits both groups of a row.
    EXPECT_EQ(panel->IndexesOfGroupsAtAbsoluteY(55), (QList<int>{2, 3}));

    // Regrouped overlaid, the source's highlight goes with it.
    panel->OnSortSignalsBySourceOverlaid();
    EXPECT_EQ(panel->HighlightedSignalGUIDs(), (QList<quint32>{Raw(1), Lfp(1)}));
}

TEST_F(RasterGroupingTest, RowGeometryAndItsQueries)
{
    panel->mVportHeight = 40;
    panel->UpdateDisplayCache();
    // The tops hold one entry more than there are rows, so even an empty panel has the 0.
    EXPECT_EQ(panel->mGroupTops, QList<int>{0});
    EXPECT_TRUE(panel->mGroupBottoms.isEmpty());
    EXPECT_EQ(panel->mTotalHeight, 0);
    EXPECT_EQ(panel->ViewportYBottomOfLastGroup(), 40);
    EXPECT_EQ(panel->LastVisibleGroupIdx(), -1);
    EXPECT_EQ(panel->IndexOfGroupAtAbsoluteY(5), -1);
    EXPECT_TRUE(panel->IndexesOfGroupsAtAbsoluteY(0).isEmpty());
    // With no rows the first visible index is 0 while the last is -1, so 0 here does not mean that
    // a row exists.
    EXPECT_EQ(panel->FirstVisibleGroupIdx(), 0);

    AddRaw(2, 9);
    EXPECT_EQ(panel->mGroupTops, (QList<int>{0, 9, 18}));
    EXPECT_EQ(panel->mGroupBottoms, (QList<int>{8, 17}));
    EXPECT_EQ(panel->mTotalHeight, 17);

    // A y on a row's top or bottom belongs to no row.
    const struct
    {
        int y;
        QList<int> rows;
    } hits[] = {{0, {}}, {4, {0}}, {8, {}}, {9, {}}, {12, {1}}, {17, {}}, {30, {}}};
    for (const auto& h : hits)
        EXPECT_EQ(panel->IndexesOfGroupsAtAbsoluteY(h.y), h.rows) << h.y;
    // Unlike the list query above, this one counts border lines as part of their row and takes a y
    // past the end, such as 500, as the last row.
    EXPECT_EQ(panel->IndexOfGroupAtAbsoluteY(8), 0);
    EXPECT_EQ(panel->IndexOfGroupAtAbsoluteY(9), 1);
    EXPECT_EQ(panel->IndexOfGroupAtAbsoluteY(500), 1);
    // The ends may come in either order: y 12 lies in row 1 and y 3 in row 0.
    EXPECT_EQ(panel->GroupsInAbsoluteYRange(12, 3), (QList<int>{0, 1}));
    EXPECT_EQ(panel->GroupsInBoundingRect(QPoint(99, 2), QPoint(0, 3)), QList<int>{0});
    EXPECT_EQ(panel->ViewportYBottomOfLastGroup(), 40 - 18);
    // Viewport y counts up from the bottom edge, so 40 is the top of the view, at absolute 0 while
    // nothing is scrolled. The rows' end at 18 is likewise 40 - 18 = 22 above the bottom.
    EXPECT_EQ(panel->AbsoluteYFromViewportY(40), 0);
    EXPECT_EQ(panel->LastVisibleGroupIdx(), 1);
    EXPECT_TRUE(panel->GroupIsVisible(Key(1)));
    EXPECT_FALSE(panel->GroupIsVisible(777));
    EXPECT_EQ(panel->GroupFromSignalGUID(Raw(1)), panel->mGroups.at(1));
    EXPECT_EQ(panel->GroupFromSignalGUID(Raw(7)), nullptr);
    EXPECT_EQ(panel->GroupIndexFromSignalGUID(Raw(1)), 1);
    // A signal without a row yields this value, whereas the highlight queries use 0 for no key.
    EXPECT_EQ(panel->GroupKeyFromSignalGUID(Raw(7)), 0xFFFFFFFFu);

    RasterLine* line = panel->Line(Raw(0));
    const struct
    {
        int range, index;
    } ranges[] = {{3, 2}, {5, 2}, {1, 0}, {-4, 0}, {50000000, 23}, {60000000, 23}};
    for (const auto& r : ranges) {
        line->SetDisplayRange(r.range);
        // A range between two entries takes the upper one, so 3 shares index 2 with 5. Values
        // beyond either end are held at the first or last index.
        EXPECT_EQ(panel->HalfDisplayRangeIndex(line), r.index) << r.range;
    }
    EXPECT_EQ(panel->HalfDisplayRangeIndex(nullptr), 0);
}

TEST_F(RasterGroupingTest, ScrollingStaysWithinTheRows)
{
    AddRaw(10, 31);  // tops 0, 31, ... 310; total 309
    panel->mVportHeight = 100;
    // The largest offset: the total height less the viewport, 209.
    const int bottom = 309 - 100;
    const struct
    {
        const char* name;
        std::function<void()> act;
        int offset;
    } steps[] = {
        {"to row 3", [&] { panel->VScrollToGroup(3); }, 93},
        {"to row 0", [&] { panel->VScrollToGroup(0); }, 0},
        {"to row 8: held at the bottom", [&] { panel->VScrollToGroup(8); }, bottom},
        {"to the last row", [&] { panel->VScrollToGroup(9); }, bottom},
        {"top", [&] { panel->VScrollToTop(); }, 0},
        {"two rows on", [&] { panel->VScrollNGroups(2); }, 62},
        {"half way", [&] { panel->VScrollToHFraction(0.5f); }, bottom / 2},
        {"beyond the end", [&] { panel->VScrollToHFraction(3.0f); }, bottom},
        // A page measured from the row at the viewport's edge.
        {"a page back from the bottom", [&] { panel->VScrollNPages(-1); }, 186},
        {"a page on again", [&] { panel->VScrollNPages(1); }, bottom},
        {"bottom", [&] { panel->VScrollToBottom(); }, bottom},
    };
    // The steps run in order on one panel, and the relative ones start from the offset left by the
    // step before. "Two rows on" gives 62 only because "top" came first, and the page back to 186,
    // the top of row 6, starts from the bottom.
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(panel->mVportOffsetY, s.offset) << s.name;
        EXPECT_EQ(panel->mVportOffsetX, 0) << s.name;
    }
    // No redraw for a view that does not move.
    panel->mRedrawRequested = false;
    panel->VScrollToBottom();
    panel->VScrollNPages(0);
    EXPECT_FALSE(panel->mRedrawRequested);
    // Written directly, so that the next call has a distance to move and must ask for a redraw.
    panel->mVportOffsetY = 0;
    panel->PositionLastGroupAtVportBottom();
    EXPECT_EQ(panel->mVportOffsetY, bottom);
    EXPECT_TRUE(panel->mRedrawRequested);
}

TEST_F(RasterGroupingTest, HighlightOrderAndTheSetsFlags)
{
    AddRaw(5);
    EXPECT_EQ(panel->KeyOfGroupHighlightedFirst(), 0u);
    EXPECT_EQ(panel->KeyOfGroupHighlightedNAgo(0), 0u);
    ASSERT_TRUE(panel->SetGroupHighlighted(Key(3), true, true));
    ASSERT_TRUE(panel->SetGroupHighlighted(Key(1), true, true));
    EXPECT_FALSE(panel->SetGroupHighlighted(Key(1), true, true)) << "already highlighted";
    EXPECT_FALSE(panel->SetGroupHighlighted(quint32(999), true, true));
    // The table maps a row's key to a running number, and a larger number means a later highlight.
    EXPECT_GT(panel->mHighlightedGroups.value(Key(1)), panel->mHighlightedGroups.value(Key(3)));
    EXPECT_EQ(panel->KeyOfGroupHighlightedMostRecently(), Key(1));
    EXPECT_EQ(panel->KeyOfGroupHighlightedNAgo(1), Key(3));
    EXPECT_EQ(panel->KeyOfGroupHighlightedNAgo(2), 0u) << "two highlighted";
    EXPECT_EQ(panel->KeyOfGroupHighlightedFirst(), Key(3)) << "by highlight order, not row order";
    EXPECT_EQ(panel->HighlightedGroupIdxs(), (QList<int>{1, 3}));
    EXPECT_TRUE(Flag(Raw(1)));
    EXPECT_TRUE(Flag(Raw(3)));
    EXPECT_FALSE(Flag(Raw(0)));

    // Everything, twice: the second call keeps the first call's numbers.
    panel->SetGroupsHighlighted(true);
    // A copy, so the second call cannot alter what it is compared with.
    const QHash<quint32, quint32> first = panel->mHighlightedGroups;
    EXPECT_EQ(first.size(), 5);
    panel->SetGroupsHighlighted(true);
    EXPECT_EQ(panel->mHighlightedGroups, first);
    // Called without a list, the method flags the whole set, including signals that have no row in
    // the panel.
    EXPECT_EQ(set->HighlightCount(), set->Signals().size()) << "the set's every signal";
    panel->SetGroupsHighlighted(false);
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
    EXPECT_EQ(set->HighlightCount(), 0);

    // Indexes, toggles, ranges and signals.
    EXPECT_EQ(panel->SetGroupsHighlighted(true, QList<int>{0, 2, 9}), 2);
    EXPECT_EQ(panel->ToggleGroupsHighlighted(QList<int>{2, 4, -1}), 2);
    EXPECT_EQ(panel->HighlightedGroupIdxs(), (QList<int>{0, 4}));
    EXPECT_EQ(panel->KeyOfGroupHighlightedMostRecently(), Key(4));
    // The keys may come in either order; rows 1 to 3 are highlighted upwards, so row 3 gets the
    // latest number.
    EXPECT_EQ(panel->HighlightGroupRange(Key(3), Key(1)), 3);
    EXPECT_EQ(panel->KeyOfGroupHighlightedMostRecently(), Key(3)) << "the range in row order";
    // An end key without a row highlights nothing and returns 0.
    EXPECT_EQ(panel->HighlightGroupRange(Key(3), 999), 0);
    EXPECT_EQ(panel->HighlightedGroupIdxs(), (QList<int>{0, 1, 2, 3, 4}));
    panel->OnAllSignalsUnhighlighted();
    panel->HighlightSignal(Raw(2));
    EXPECT_EQ(panel->HighlightedGroupIdxs(), QList<int>{2});
    EXPECT_TRUE(panel->GroupIsHighlighted(2));
    // Rows run from 0 to 4, so index 5 is past the end and reads as not highlighted.
    EXPECT_FALSE(panel->GroupIsHighlighted(5));

    // New rows highlighted as a list: exactly their signals in the set.
    SigMDataList more{set->Signals().value(Raw(5)), set->Signals().value(Raw(6))};
    EXPECT_TRUE(panel->AddSignals(more, true));
    // The panel keeps row 2 highlighted beside the new rows, while the set's flags move to the new
    // signals alone. After this call the two sides differ.
    EXPECT_EQ(panel->HighlightedSignalGUIDs(), (QList<quint32>{Raw(2), Raw(5), Raw(6)}));
    EXPECT_FALSE(Flag(Raw(2)));
    EXPECT_TRUE(Flag(Raw(5)));
    EXPECT_TRUE(Flag(Raw(6)));
}

} // namespace
