// The panel's keyboard, mouse and context menu over the full model's
// catalog: events go in through QTest as a user's would; the panel is not
// shown (its rows are laid out as after GL set-up, 31 px each, with a
// viewport of 100 px). Menus and message boxes run through the scripted
// prompt.
#include "CorvaneMenuLineEdit.h"
#include "CorvaneScriptedPrompt.h"
#include "RasterTestSupport.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidgetAction>

#include <algorithm>

namespace {

class RasterInputTest : public RasterFullModel
{
protected:
    void SetUp() override
    {
        RasterFullModel::SetUp();
        MakePanel();
        panel->resize(800, 100);
    }
    // n raw rows, 31 px high, ranges 500; the viewport at the top.
    void Rows(int n)
    {
        Select(Raws(n));
        Settle();
    }
    void Settle()
    {
        panel->mNewLines.clear();
        panel->mLineToReveal = nullptr;
        for (RasterLine* line : panel->mGroupOfLine.keys()) {
            line->SetHeightGridUnits(31);
            line->SetDisplayRange(500);
        }
        panel->UpdateDisplayCache();
        panel->mVportHeight = 100;
        panel->mVportOffsetY = 0;
    }
    QList<int> Highlighted() const
    {
        QList<int> idxs = panel->HighlightedGroupIdxs();
        std::sort(idxs.begin(), idxs.end());
        return idxs;
    }
    // The set's highlighted signals, as the panel's rows hold them.
    QList<quint32> SetHighlights() const
    {
        QList<quint32> guids = set->HighlightedSubset();
        std::sort(guids.begin(), guids.end());
        return guids;
    }
    QList<quint32> PanelHighlights() const
    {
        QList<quint32> guids = panel->HighlightedSignalGUIDs();
        std::sort(guids.begin(), guids.end());
        return guids;
    }
    quint32 RowGuid(int row) const { return panel->mGroups.at(row)->mLines[0]->mMetadata->mGUID; }
    void Highlight(const QList<int>& rows)
    {
        panel->SetGroupsHighlighted(false);
        for (int r : rows)
            panel->SetGroupHighlighted(panel->mGroups.at(r), true, false);
    }
    // A point inside the row, in panel coordinates.
    QPoint At(int row) const
    {
        return QPoint(400, panel->mGroupTops.at(row) + 5 - panel->mVportOffsetY);
    }
    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(panel.get(), Qt::LeftButton, mods, At(row));
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(panel.get(), Qt::Key(key), mods);
    }
    void Wheel(int delta)
    {
        QWheelEvent e(QPointF(400, 50), panel->mapToGlobal(QPoint(400, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.get(), &e);
    }
    RasterLine* LineOfRow(int row) const { return panel->mGroups.at(row)->mLines[0]; }
};

// ---------------------------------------------------------------- mouse

TEST_F(RasterInputTest, ClicksHighlightToggleAndExtendAndFocusTheRow)
{
    Rows(6);
    QSignalSpy focus(panel.get(), &RasterGLPanel::SignalFocusIn);
    Click(1);
    EXPECT_EQ(Highlighted(), QList<int>{1});
    ASSERT_EQ(focus.size(), 1);
    EXPECT_EQ(focus.at(0).at(0).toUInt(), RowGuid(1));
    EXPECT_EQ(focus.at(0).at(1).toUInt(), Md(RowGuid(1))->mSourceGUID);
    EXPECT_EQ(SetHighlights(), PanelHighlights());

    Click(1, Qt::ControlModifier);
    EXPECT_TRUE(Highlighted().isEmpty());
    EXPECT_TRUE(SetHighlights().isEmpty());

    Click(1);
    Click(4, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), (QList<int>{1, 2, 3, 4}));
    // The range goes up in row order: the far end is the most recent.
    EXPECT_EQ(panel->KeyOfGroupHighlightedMostRecently(), panel->mGroups.at(4)->mKey);
    EXPECT_EQ(SetHighlights(), PanelHighlights());
    // Shift back up from row 4 to row 2: rows 2 to 4.
    Click(2, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3, 4}));

    // The right button leaves the highlight to the context menu; a point
    // on a row's border line hits nothing.
    QTest::mouseClick(panel.get(), Qt::RightButton, Qt::NoModifier, At(0));
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3, 4}));
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, panel->mGroupTops.at(1)));
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3, 4}));
}

TEST_F(RasterInputTest, ADoubleClickReportsTheRowAndBelowTheRowsTheLastOne)
{
    Rows(3);
    QSignalSpy twice(panel.get(), &RasterGLPanel::LineDoubleClicked);
    QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, At(1));
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice.at(0).at(0).toUInt(), RowGuid(1));
    EXPECT_EQ(twice.at(0).at(1).toUInt(), Md(RowGuid(1))->mSourceGUID);
    QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 98));
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice.at(1).at(0).toUInt(), RowGuid(2));
}

TEST_F(RasterInputTest, TheWheelScrollsByNotchesWithinTheRows)
{
    Rows(10);  // rows down to y 309 in a 100 px viewport: bottom 209
    panel->mRedrawRequested = false;
    Wheel(120);  // away from the user at the top
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_FALSE(panel->mRedrawRequested);
    Wheel(-120);
    EXPECT_EQ(panel->mVportOffsetY, 150);
    EXPECT_TRUE(panel->mRedrawRequested);
    Wheel(-120);
    EXPECT_EQ(panel->mVportOffsetY, 209);
    // Half a notch is 7.5 degrees, truncated to 7.
    Wheel(60);
    EXPECT_EQ(panel->mVportOffsetY, 139);
}

// ---------------------------------------------------------------- arrows

TEST_F(RasterInputTest, DownOnTheLastRowWrapsUnlessExtending)
{
    Rows(6);
    panel->mVportOffsetY = 85;  // the bottom
    Highlight({5});
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), QList<int>{5});
    EXPECT_EQ(panel->mVportOffsetY, 85);
    Key(Qt::Key_Down);
    EXPECT_EQ(Highlighted(), QList<int>{0});
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_EQ(SetHighlights(), PanelHighlights());
    // Up from the first row wraps to the last and scrolls to the bottom.
    Key(Qt::Key_Up);
    EXPECT_EQ(Highlighted(), QList<int>{5});
    EXPECT_EQ(panel->mVportOffsetY, 85);
    // Nothing highlighted: Down starts at the top.
    panel->SetGroupsHighlighted(false);
    Key(Qt::Key_Down);
    EXPECT_EQ(Highlighted(), QList<int>{0});
}

TEST_F(RasterInputTest, ShiftArrowsGrowAndShrinkTheSelection)
{
    Rows(6);
    Highlight({2});
    QSignalSpy focus(panel.get(), &RasterGLPanel::SignalFocusIn);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3, 4}));
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3}));
    ASSERT_EQ(focus.size(), 3);
    EXPECT_EQ(focus.at(2).at(0).toUInt(), RowGuid(3));
    EXPECT_EQ(SetHighlights(), PanelHighlights());
    // Growing kept two rows of margin below the new end: rows 0 to 3 fit
    // the 100 px viewport, so it scrolled down to the bottom.
    EXPECT_EQ(panel->mVportOffsetY, 85);
    // A plain arrow leaves one row, from the most recent highlight on.
    Key(Qt::Key_Up);
    EXPECT_EQ(Highlighted(), QList<int>{2});
}

TEST_F(RasterInputTest, AltArrowsMoveTheHighlightedRowsAndEndAutomaticGrouping)
{
    Rows(5);
    const QList<quint32> before = panel->RowGUIDs();
    QSignalSpy sorting(panel.get(), &RasterGLPanel::SortingChanged);
    Highlight({0});
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(panel->RowGUIDs(), before);
    EXPECT_EQ(sorting.size(), 0);

    Highlight({1, 3});
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(panel->RowGUIDs(),
              (QList<quint32>{before.at(0), before.at(2), before.at(1), before.at(4), before.at(3)}));
    EXPECT_EQ(Highlighted(), (QList<int>{2, 4}));
    EXPECT_EQ(panel->mSortCriteria, 0);
    ASSERT_EQ(sorting.size(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toInt(), 0);
    EXPECT_EQ(SetHighlights(), PanelHighlights());
    // The row tops follow the new order.
    EXPECT_EQ(panel->GroupIndexFromSignalGUID(before.at(1)), 2);
    EXPECT_EQ(panel->IndexOfGroupAtAbsoluteY(panel->mGroupTops.at(2) + 1), 2);
    // Row 4 cannot move further down; the tool bar's slot takes the same way.
    panel->OnMoveHighlightedLines(1);
    EXPECT_EQ(Highlighted(), (QList<int>{2, 4}));
    panel->OnMoveHighlightedLines(-2);
    EXPECT_EQ(panel->RowGUIDs(),
              (QList<quint32>{before.at(1), before.at(0), before.at(3), before.at(2), before.at(4)}));
}

TEST_F(RasterInputTest, OverlaidRowsAreClickedAndMovedWholeAndArrowsDoNothing)
{
    // Raw and LFP of one channel share a source and so a row.
    Select({Raw(0), Lfp(0), Raw(1), Lfp(1), Raw(2), Lfp(2)});
    panel->OnSortSignalsBySourceOverlaid();
    Settle();
    ASSERT_EQ(panel->mGroups.size(), 6);
    ASSERT_EQ(panel->mGroupTops.at(2), panel->mGroupTops.at(3));
    auto sourceOf = [&](int idx) { return Md(RowGuid(idx))->mSourceGUID; };
    const quint32 s0 = sourceOf(0), s1 = sourceOf(2), s2 = sourceOf(4);

    Click(2);
    EXPECT_EQ(Highlighted(), (QList<int>{2, 3}));
    for (int key : {Qt::Key_Down, Qt::Key_Up}) {
        Key(key);
        EXPECT_EQ(Highlighted(), (QList<int>{2, 3}));
    }
    Key(Qt::Key_Down, Qt::AltModifier);
    QList<quint32> sources;
    for (int i = 0; i < 6; ++i)
        sources << sourceOf(i);
    EXPECT_EQ(sources, (QList<quint32>{s0, s0, s2, s2, s1, s1}));
    EXPECT_EQ(Highlighted(), (QList<int>{4, 5}));
}

// ---------------------------------------------------------------- keys

TEST_F(RasterInputTest, HeightAndRangeKeysStepTheHighlightedRowsAndOtherKeysDoNothing)
{
    Rows(8);
    const struct
    {
        int key;
        Qt::KeyboardModifiers mods;
        int height;
        int range;
    } cases[] = {
        // O lowers, P raises: the reverse of the buttons' tool tips.
        {Qt::Key_O, Qt::ControlModifier, 21, 500},
        {Qt::Key_P, Qt::ControlModifier, 51, 500},
        {Qt::Key_O, Qt::ControlModifier | Qt::AltModifier, 31, 1000},
        {Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, 31, 200},
        {Qt::Key_O, Qt::NoModifier, 31, 500},
        {Qt::Key_P, Qt::AltModifier, 31, 500},
        {Qt::Key_A, Qt::NoModifier, 31, 500},
        {Qt::Key_Left, Qt::NoModifier, 31, 500},
        {Qt::Key_Right, Qt::ShiftModifier, 31, 500},
        {Qt::Key_Home, Qt::NoModifier, 31, 500},
        {Qt::Key_End, Qt::ControlModifier, 31, 500},
    };
    for (const auto& c : cases) {
        Settle();
        Highlight({1});
        const QList<quint32> rows = panel->RowGUIDs();
        Key(c.key, c.mods);
        EXPECT_EQ(LineOfRow(1)->Height(), c.height) << c.key << " " << int(c.mods);
        EXPECT_EQ(LineOfRow(1)->mHalfDisplayRange, c.range) << c.key << " " << int(c.mods);
        EXPECT_EQ(LineOfRow(0)->Height(), 31) << c.key;
        EXPECT_EQ(Highlighted(), QList<int>{1}) << c.key << " " << int(c.mods);
        EXPECT_EQ(panel->RowGUIDs(), rows) << c.key;
        EXPECT_EQ(panel->mVportOffsetY, 0) << c.key;
    }
}

TEST_F(RasterInputTest, EqualSelectAllEscapeAndDeleteKeys)
{
    Rows(8);
    LineOfRow(2)->SetHeightGridUnits(101);
    LineOfRow(2)->SetDisplayRange(2000);
    Highlight({1, 2});
    Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(LineOfRow(1)->Height(), LineOfRow(2)->Height());
    EXPECT_EQ(LineOfRow(1)->Height(), 71);  // the first height at least the mean 66
    EXPECT_EQ(LineOfRow(1)->mHalfDisplayRange, 500);
    Key(Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(LineOfRow(1)->mHalfDisplayRange, 2000);  // mean 1250, the next entry up
    EXPECT_EQ(LineOfRow(2)->mHalfDisplayRange, 2000);

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Highlighted().size(), 8);
    for (quint32 g : panel->RowGUIDs())
        EXPECT_TRUE(Md(g)->mHighlighted);
    Key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(Highlighted().isEmpty());
    EXPECT_TRUE(SetHighlights().isEmpty());

    // Delete and Backspace unselect the highlighted signals in the set,
    // which takes their rows away.
    for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        const quint32 a = RowGuid(0), b = RowGuid(3);
        Highlight({0, 3});
        Key(key);
        EXPECT_FALSE(Md(a)->mSelected) << key;
        EXPECT_FALSE(Md(b)->mSelected) << key;
        EXPECT_EQ(panel->GroupIndexFromSignalGUID(a), -1);
        EXPECT_TRUE(Highlighted().isEmpty());
    }
    EXPECT_EQ(panel->mGroups.size(), 4);
    EXPECT_EQ(set->SelectedCount(), 4);
}

TEST_F(RasterInputTest, CtrlArrowsAndPagesScrollAndPageKeysMoveTheHighlight)
{
    Rows(12);  // rows down to y 371: bottom 271
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(panel->mVportOffsetY, 31);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    const int paged = panel->mVportOffsetY;
    EXPECT_GT(paged, 0);
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_LT(panel->mVportOffsetY, paged);
    EXPECT_TRUE(Highlighted().isEmpty());

    // From row 1 (top 31) a viewport reaches y 131, in row 4: four rows
    // counted from row 1 itself, so row 5; back up from row 5 (top 155) to
    // y 55 spans rows 1 to 5, so row 0.
    panel->mVportOffsetY = 0;
    Highlight({1});
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Highlighted(), QList<int>{5});
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Highlighted(), QList<int>{0});
    Key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(Highlighted(), (QList<int>{0, 1, 2, 3, 4}));
    // Nothing highlighted: the first row, then one row on.
    panel->SetGroupsHighlighted(false);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Highlighted(), QList<int>{1});
}

TEST_F(RasterInputTest, AnEmptyPanelIgnoresEveryInput)
{
    QSignalSpy focus(panel.get(), &RasterGLPanel::SignalFocusIn);
    QSignalSpy twice(panel.get(), &RasterGLPanel::LineDoubleClicked);
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    for (int key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Delete})
        Key(key);
    Key(Qt::Key_Down, Qt::AltModifier);
    Wheel(-120);
    EXPECT_EQ(focus.size(), 0);
    EXPECT_EQ(twice.size(), 0);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_FALSE(panel->ChangeHighlight1Group(false, false));
    EXPECT_FALSE(panel->HighlightNextGroup(false));
    EXPECT_FALSE(panel->ChangeHighlightNPages(1, false));
}

// ---------------------------------------------------------------- menu

class RasterMenuTest : public RasterInputTest
{
protected:
    void SetUp() override
    {
        RasterInputTest::SetUp();
        Rows(5);
    }
    // A right click on the row as the window system delivers it.
    void RightClick(QPoint at)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, panel->mapToGlobal(at));
        QApplication::sendEvent(panel.get(), &e);
    }
    QAction* Action(int op, const QStringList& data)
    {
        auto* action = new QAction(&owner);
        action->setProperty(RasterGLPanel::QObjectProperty_ListOperation, op);
        action->setData(data);
        return action;
    }
    static QString Dec(quint32 guid) { return QString::number(guid); }

    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    QObject owner;
};

TEST_F(RasterMenuTest, APlainRowsMenuRemovesItsLineButLeavesTheSelection)
{
    const quint32 guid = RowGuid(2);
    prompt.AnswerMenu(QStringLiteral("Remove Line"));
    RightClick(At(2));
    ASSERT_EQ(prompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::PopupMenu);
    EXPECT_EQ(q.entries, (QStringList{Md(guid)->mSourceLabel, QStringLiteral("Remove Line")}));
    EXPECT_EQ(q.entriesEnabled, (QList<bool>{false, true}));
    EXPECT_EQ(panel->GroupIndexFromSignalGUID(guid), -1);
    EXPECT_EQ(panel->mGroups.size(), 4);
    EXPECT_TRUE(Md(guid)->mSelected);
    EXPECT_EQ(set->SelectedCount(), 5);
}

TEST_F(RasterMenuTest, OnTheHighlightTheMenuRemovesTheHighlightedRows)
{
    const QList<quint32> chosen{RowGuid(0), RowGuid(2), RowGuid(3)};
    Highlight({0, 2, 3});
    prompt.AnswerMenu(QStringLiteral("Remove Lines"));
    RightClick(At(2));
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().entries, (QStringList{QStringLiteral("Selected Signals"), QStringLiteral("Remove Lines")}));
    // Gone from the set's selection and, with their rows, its highlight.
    for (quint32 g : chosen) {
        EXPECT_FALSE(Md(g)->mSelected);
        EXPECT_FALSE(Md(g)->mHighlighted);
        EXPECT_EQ(panel->GroupIndexFromSignalGUID(g), -1);
    }
    EXPECT_EQ(panel->mGroups.size(), 2);
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
    EXPECT_EQ(set->SelectedCount(), 2);
}

TEST_F(RasterMenuTest, TheMenusTitlesEntriesAndOperations)
{
    // A lone highlighted row: its own title, Remove Line, operation 7.
    Highlight({1});
    std::unique_ptr<QMenu> menu(panel->NewContextMenu(At(1)));
    ASSERT_TRUE(menu);
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), Md(RowGuid(1))->mSourceLabel);
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2)->text(), QStringLiteral("Remove Line"));
    EXPECT_EQ(actions.at(2)->property(RasterGLPanel::QObjectProperty_ListOperation).toInt(), 7);
    EXPECT_EQ(actions.at(2)->data().toStringList(), QStringList{Dec(RowGuid(1))});

    // Another row while one is highlighted: that row alone, operation 5.
    menu.reset(panel->NewContextMenu(At(3)));
    actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), Md(RowGuid(3))->mSourceLabel);
    EXPECT_EQ(actions.at(2)->property(RasterGLPanel::QObjectProperty_ListOperation).toInt(), 5);

    // Below the rows (they end at y 154): no menu is run.
    EXPECT_EQ(panel->NewContextMenu(QPoint(400, 300)), nullptr);
    panel->mVportHeight = 400;
    RightClick(QPoint(400, 300));
    EXPECT_EQ(prompt.Count(), 0);
    // Closed without a choice: nothing changes.
    RightClick(At(1));
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(panel->mGroups.size(), 5);
}

TEST_F(RasterMenuTest, OperationsEndInOneBoxWithEveryFailure)
{
    // Operation 1 always reports.
    panel->OnCustomContextActionTriggered(Action(1, {}));
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("ShowClicked list operation"));

    // A removal stops at the first signal without a line; those before it
    // stay removed.
    const quint32 shown = RowGuid(0);
    const quint32 absent = Raw(20);
    panel->OnCustomContextActionTriggered(Action(5, {Dec(shown), Dec(absent), Dec(RowGuid(1))}));
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(panel->mGroups.size(), 4);
    EXPECT_EQ(panel->GroupIndexFromSignalGUID(shown), -1);
    // The texts name the first GUID's signal.
    EXPECT_EQ(prompt.Last().text, QStringLiteral("ERROR: could not remove signal %1 %2 and others.")
                                      .arg(Md(shown)->mSourceLabel, Md(shown)->mTypeLabel));

    // Colours: an index outside the set fails; a good one colours the lines.
    QAction* colour = Action(2, {Dec(RowGuid(0))});
    colour->setProperty(RasterGLPanel::QObjectProperty_Color, 8);
    panel->OnCustomContextActionTriggered(colour);
    ASSERT_EQ(prompt.Count(), 3);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("ERROR: could not set color for line %1 %2.")
                                      .arg(Md(RowGuid(0))->mSourceLabel, Md(RowGuid(0))->mTypeLabel));
    colour->setProperty(RasterGLPanel::QObjectProperty_Color, 3);
    panel->OnCustomContextActionTriggered(colour);
    EXPECT_EQ(prompt.Count(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(LineOfRow(0)->mColorScheme.signal[k], CorvaneColorScheme::ColorSet[3][k]);

    // A rename without its text fails; the box names the signal.
    panel->OnCustomContextActionTriggered(Action(8, {Dec(RowGuid(0))}));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("ERROR: could not rename signal %1 %2")
                                      .arg(Md(RowGuid(0))->mSourceLabel, Md(RowGuid(0))->mTypeLabel));

    // Removing the highlight lists the keys that have no row.
    Highlight({1});
    panel->mHighlightedGroups.insert(9999, 1);
    const quint32 gone = RowGuid(1);
    panel->OnCustomContextActionTriggered(Action(7, {}));
    EXPECT_FALSE(Md(gone)->mSelected);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Could not remove the following groups [ 9999 ]"));

    // Unknown operations and actions without one do nothing.
    const int count = prompt.Count();
    panel->OnCustomContextActionTriggered(Action(42, {Dec(RowGuid(0))}));
    panel->OnCustomContextActionTriggered(new QAction(&owner));
    EXPECT_EQ(prompt.Count(), count);
    EXPECT_EQ(panel->mGroups.size(), 3);
}

TEST_F(RasterMenuTest, ACancelledLineEditOnlyHidesItsMenu)
{
    QMenu menu;
    auto* action = new QWidgetAction(&menu);
    auto* edit = new CorvaneMenuLineEdit(action, QStringLiteral("Label"), QString(), QStringLiteral("old"),
                                         QStringLiteral("default"), QStringLiteral("Cancel"), QStringLiteral("Ok"));
    action->setDefaultWidget(edit);
    action->setData(QStringList{Dec(RowGuid(0))});
    action->setProperty(RasterGLPanel::QObjectProperty_ListOperation, 5);
    menu.addAction(action);
    QObject::connect(&menu, &QMenu::triggered, panel.get(), &RasterGLPanel::OnCustomContextActionTriggered);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(edit->CancelButton());
    QTest::mouseClick(edit->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(panel->mGroups.size(), 5);
    EXPECT_EQ(prompt.Count(), 0);
}

} // namespace
