// The chart recorder's tool bars: their first state, what the controls emit
// and how the panel's state shows, clicked and chosen as a user would.
#include "RasterToolBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Drives a RasterToolBar with no panel behind it and checks both directions of its traffic. Calls
// that report panel state must change the controls without emitting anything, while a triggered
// action or a chosen item must emit its signal, which a QSignalSpy records. googletest builds a
// new fixture for each test, so every test starts with an unfilled bar. Tests that need the height
// and range boxes call Fill() before they attach their spies.
const QList<int> kHeights{9, 13, 21, 31, 51, 71, 101, 201, 301, 501, 701, 1001};
// Steps of 1, 2 and 5 per decade, 24 values. The box puts a blank item in front, so a value sits
// at its list index plus one.
const QList<int> kRanges{1,      2,      5,       10,      20,      50,       100,      200,
                         500,    1000,   2000,    5000,    10000,   20000,    50000,    100000,
                         200000, 500000, 1000000, 2000000, 5000000, 10000000, 20000000, 50000000};

class RasterToolBarTest : public ::testing::Test
{
protected:
    // Kept out of a SetUp() so that TheFirstState can see the boxes while they are still empty.
    void Fill()
    {
        bar.SetLineHeights(kHeights);
        bar.SetLineRanges(kRanges);
    }
    // Includes the blank item at index 0 where a box has one.
    static QStringList Texts(const QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    RasterToolBar bar;
};

TEST_F(RasterToolBarTest, TheFirstState)
{
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    ASSERT_EQ(bar.ToolBars(), (QList<QToolBar*>{bar.mViewToolBar, bar.mLineToolBar}));
    EXPECT_EQ(bar.ToolBar(1), bar.Last());
    EXPECT_EQ(bar.ToolBar(2), nullptr);
    EXPECT_FALSE(bar.mReapplyColorsAct->isEnabled());
    // QAction::isVisible() reads the action's own property, so it is meaningful though the bar is
    // not shown here.
    EXPECT_FALSE(bar.mPauseAct->isVisible());
    EXPECT_FALSE(bar.mMeasureAct->isVisible());
    EXPECT_EQ(bar.mRangeCombo->count(), 0);
    EXPECT_EQ(bar.mHeightCombo->count(), 0);
    EXPECT_EQ(bar.mHeightCombo->size(), QSize(70, 24));
    EXPECT_EQ(bar.mRangeCombo->size(), QSize(97, 24));
    EXPECT_EQ(bar.mSpeedCombo->focusPolicy(), Qt::NoFocus);
    // The action names the mode a click leads to, not the one in use.
    EXPECT_EQ(bar.mRasterModeAct->text(), QStringLiteral("Scroll"));
    EXPECT_EQ(bar.mRasterModeAct->toolTip(), QStringLiteral("Switch to Scrolling View"));
    // The tool tips carry the key combinations the panel handles; the
    // actions have no shortcuts of their own.
    EXPECT_EQ(bar.mHeightIncreaseAct->toolTip(), QStringLiteral("Increase Line Height (Ctrl-o)"));
    EXPECT_EQ(bar.mRangeDecreaseAct->toolTip(), QStringLiteral("Decrease Display Range (Ctrl-Alt-p)"));
    for (QToolBar* t : bar.ToolBars())
        for (QAction* a : t->actions()) {
            // A shortcut here could take the key before the panel's own key handling sees it.
            EXPECT_TRUE(a->shortcut().isEmpty());
            EXPECT_FALSE(a->isCheckable());
        }
    EXPECT_TRUE(bar.mSlowerAct->autoRepeat());
    EXPECT_FALSE(bar.mGroupByTypeAct->autoRepeat());
    // Separators and embedded widgets count too, since QToolBar holds an action for each of them.
    EXPECT_EQ(bar.mViewToolBar->actions().size(), 24);
    EXPECT_EQ(bar.mLineToolBar->actions().size(), 17);

    Fill();
    // The label is not the stored value: 9 shows as 10 px, 13 as 15 px and 21 as 20 px.
    EXPECT_EQ(Texts(bar.mHeightCombo).mid(0, 4), (QStringList{QString(), "10 px", "15 px", "20 px"}));
    EXPECT_EQ(Texts(bar.mHeightCombo).last(), QStringLiteral("1000 px"));
    // No unit yet; OnHighlightChng() supplies it.
    EXPECT_EQ(Texts(bar.mRangeCombo).mid(0, 3), (QStringList{QString(), "+/- 1", "+/- 2"}));
    EXPECT_EQ(bar.mRangeCombo->currentIndex(), 0);
}

TEST_F(RasterToolBarTest, ActionsAndChoicesEmitTheirSignals)
{
    Fill();
    QSignalSpy range(&bar, &RasterToolBar::LineDisplayRangeChange);
    QSignalSpy height(&bar, &RasterToolBar::LineHeightChange);
    // Index 5 is kRanges[4], which is 20. Going back to the blank item must emit nothing, so one
    // signal is expected from the two changes.
    bar.mRangeCombo->setCurrentIndex(5);
    bar.mRangeCombo->setCurrentIndex(0);
    bar.mHeightCombo->setCurrentIndex(1);
    bar.mHeightCombo->setCurrentIndex(0);
    ASSERT_EQ(range.size(), 1);
    EXPECT_EQ(range.at(0).at(0).toInt(), 20);
    bar.mRangeCombo->setCurrentIndex(kRanges.indexOf(100) + 1);
    EXPECT_EQ(range.last().at(0).toInt(), 100);
    ASSERT_EQ(height.size(), 1);
    EXPECT_EQ(height.at(0).at(0).toInt(), 9);  // shown as 10 px
    // Neither 99 nor -1 is in the lists. A report from the panel emits nothing even then, so the
    // counts stay at 2 and 1.
    bar.OnLineRangeChanged(99);
    bar.OnLineHeightChanged(-1);
    EXPECT_EQ(range.size(), 2);
    EXPECT_EQ(height.size(), 1);

    // The range buttons swap their names on the way to the panel.
    const struct
    {
        QAction* action;
        // Signal strings let one table hold signals with different parameter lists.
        const char* signal;
        // Left invalid by {} when the signal has no argument to compare.
        QVariant arg;
    } cases[] = {
        {bar.mRangeIncreaseAct, SIGNAL(LineDisplayRangeDecrease()), {}},
        {bar.mRangeDecreaseAct, SIGNAL(LineDisplayRangeIncrease()), {}},
        {bar.mMoveUpAct, SIGNAL(MoveHighlightedLines(int)), -1},
        {bar.mMoveDownAct, SIGNAL(MoveHighlightedLines(int)), 1},
        {bar.mClipOnAct, SIGNAL(SignalClippingChangeRequest(bool)), true},
        {bar.mClipOffAct, SIGNAL(SignalClippingChangeRequest(bool)), false},
        {bar.mSlowerAct, SIGNAL(DecreaseSweepSpeed()), {}},
        {bar.mFasterAct, SIGNAL(IncreaseSweepSpeed()), {}},
        {bar.mOverlayBySourceAct, SIGNAL(GroupLinesBySourceOverlaid()), {}},
        {bar.mSortByPinAct, SIGNAL(SortLinesByPin()), {}},
        {bar.mAutoFitOffAct, SIGNAL(AutoFitReset()), {}},
        {bar.mMeasureAct, SIGNAL(ToggleMeasureTool()), {}},
    };
    for (const auto& c : cases) {
        // A new spy per case starts its count at zero. A string that matches no signal records
        // nothing, so the assertion below stops there and prints it.
        QSignalSpy spy(&bar, c.signal);
        c.action->trigger();
        ASSERT_EQ(spy.size(), 1) << c.signal;
        if (c.arg.isValid())
            EXPECT_EQ(spy.at(0).at(0), c.arg) << c.signal;
    }

    // The check box: clicked by the user it enables "Reapply Colors".
    QSignalSpy colors(&bar, &RasterToolBar::ColorEnabledChanged);
    // Setting the state from code neither emits nor enables "Reapply Colors".
    bar.SetColors(true);
    EXPECT_TRUE(bar.mColorsCheck->isChecked());
    EXPECT_FALSE(bar.mReapplyColorsAct->isEnabled());
    EXPECT_EQ(colors.size(), 0);
    // From checked, the two clicks go off and then on, so the second signal carries true.
    bar.mColorsCheck->click();
    bar.mColorsCheck->click();
    ASSERT_EQ(colors.size(), 2);
    EXPECT_EQ(colors.at(1).at(0).toBool(), true);
    EXPECT_TRUE(bar.mReapplyColorsAct->isEnabled());
}

TEST_F(RasterToolBarTest, TheHighlightShowsInTheLineControls)
{
    Fill();
    QSignalSpy range(&bar, &RasterToolBar::LineDisplayRangeChange);
    QSignalSpy height(&bar, &RasterToolBar::LineHeightChange);
    // The lists run in parallel, one entry per highlighted line. Equal ranges of 50 and equal
    // heights of 31 let each box show a single item.
    bar.OnHighlightChng({1, 2}, {50, 50}, {"uV", "uV"}, {31, 31});
    EXPECT_EQ(bar.mRangeCombo->currentData().toInt(), 50);
    EXPECT_EQ(bar.mRangeCombo->currentText(), QStringLiteral("+/- 50 uV"));
    EXPECT_EQ(bar.mRangeCombo->itemText(1), QStringLiteral("+/- 1 uV"));
    // The unit relabels the existing items; none are added to the 24 values and the blank.
    EXPECT_EQ(bar.mRangeCombo->count(), kRanges.size() + 1);
    EXPECT_EQ(bar.mHeightCombo->currentText(), QStringLiteral("30 px"));
    EXPECT_TRUE(bar.mRangeEqualAct->isEnabled());
    EXPECT_TRUE(bar.mHeightEqualAct->isEnabled());
    EXPECT_TRUE(bar.mRangeCombo->isEnabled());
    // An emission here would send the panel's own state back to it as a change request.
    EXPECT_EQ(range.size(), 0);
    EXPECT_EQ(height.size(), 0);

    // One line: the equal buttons go; unequal heights select no item.
    bar.OnHighlightChng({1}, {200}, {"uV"}, {31});
    // Making equal needs at least two lines.
    EXPECT_FALSE(bar.mRangeEqualAct->isEnabled());
    EXPECT_FALSE(bar.mHeightEqualAct->isEnabled());
    // 200 against 500 and 31 against 21 have no common value, so both boxes fall back to the blank
    // item.
    bar.OnHighlightChng({1, 2}, {200, 500}, {"uV", "uV"}, {31, 21});
    EXPECT_EQ(bar.mRangeCombo->currentIndex(), 0);
    EXPECT_EQ(bar.mHeightCombo->currentIndex(), 0);

    // Mixed units: the range box is disabled and keeps its texts.
    bar.OnHighlightChng({1, 3}, {50, 50}, {"uV", "mV"}, {31, 31});
    // The numbers agree at 50, but in different units they are not the same range.
    EXPECT_FALSE(bar.mRangeCombo->isEnabled());
    EXPECT_EQ(bar.mRangeCombo->itemText(1), QStringLiteral("+/- 1 uV"));
    EXPECT_EQ(range.size(), 0);

    // Cleared: the line controls go, Select All stays.
    bar.OnHighlightChng({}, {}, {}, {});
    for (QAction* a : {bar.mMoveUpAct, bar.mMoveDownAct, bar.mUnselectAllAct, bar.mRangeIncreaseAct,
                       bar.mRangeEqualAct, bar.mRangeDecreaseAct, bar.mRangeFitAct, bar.mRangeComboAct,
                       bar.mHeightComboAct, bar.mHeightDecreaseAct, bar.mHeightEqualAct, bar.mHeightIncreaseAct,
                       bar.mFitToScreenAct, bar.mAutoFitOnAct, bar.mAutoFitOffAct})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Selecting all needs no highlight to start from.
    EXPECT_TRUE(bar.mSelectAllAct->isEnabled());
    EXPECT_EQ(bar.mHeightCombo->currentIndex(), 0);
    EXPECT_EQ(height.size(), 0);
}

TEST_F(RasterToolBarTest, ModesSortingAndTheTimeList)
{
    bar.HandleRasterPauseToggled(true);
    // The mode cannot be switched while paused.
    EXPECT_FALSE(bar.mRasterModeAct->isEnabled());
    EXPECT_EQ(bar.mPauseAct->toolTip(), QStringLiteral("Restart Vovazo Dispaly"));
    bar.HandleRasterPauseToggled(false);
    EXPECT_TRUE(bar.mRasterModeAct->isEnabled());
    EXPECT_EQ(bar.mPauseAct->toolTip(), QStringLiteral("Pause Vovazo Dispaly"));
    bar.HandleRasterModeToggled(1);
    EXPECT_EQ(bar.mRasterModeAct->text(), QStringLiteral("Sweep "));
    EXPECT_EQ(bar.mRasterModeAct->toolTip(), QStringLiteral("Switch To Sweeping View"));
    bar.HandleRasterModeToggled(0);
    EXPECT_EQ(bar.mRasterModeAct->toolTip(), QStringLiteral("Switch To Scrolling View"));
    bar.HandleMeaureToolToggled(true);
    EXPECT_EQ(bar.mMeasureAct->toolTip(), QStringLiteral("Turn Measure Tool Off"));

    bar.HandleSortingChanged(2);
    // The grouping in force has its action disabled and the others stay available; the name and
    // index sorting and the clipping pair below follow the same pattern.
    EXPECT_TRUE(bar.mGroupByTypeAct->isEnabled());
    EXPECT_FALSE(bar.mGroupBySourceAct->isEnabled());
    EXPECT_TRUE(bar.mOverlayBySourceAct->isEnabled());
    bar.HandleMappedSortingChanged(Corvane::SortByMapIndex);
    EXPECT_TRUE(bar.mSortByNameAct->isEnabled());
    EXPECT_FALSE(bar.mSortByIndexAct->isEnabled());
    bar.HandleClippingChanged(true);
    EXPECT_FALSE(bar.mClipOnAct->isEnabled());
    EXPECT_TRUE(bar.mClipOffAct->isEnabled());

    // The same list twice is not rebuilt; neither filling nor selecting
    // reaches the panel, a user's choice does.
    QSignalSpy speed(&bar, &RasterToolBar::SweepSpeedChanged);
    const QList<float> times{0.83f, 1.66f, 2.5f, 4.16f};
    bar.OnSignalRegionWidthChanged(times, 3);
    EXPECT_EQ(Texts(bar.mSpeedCombo), (QStringList{"0.83 s", "1.66 s", "2.50 s", "4.16 s"}));
    // The 7 is a marker: rebuilding the items would lose it, so finding it after the second call
    // shows that they were kept while the selection moved to 1.
    bar.mSpeedCombo->setItemData(0, 7);
    bar.OnSignalRegionWidthChanged(times, 1);
    EXPECT_EQ(bar.mSpeedCombo->itemData(0).toInt(), 7);
    EXPECT_EQ(bar.mSpeedCombo->currentIndex(), 1);
    EXPECT_EQ(speed.size(), 0);
    // Different times do rebuild the list, still without a signal.
    bar.OnSignalRegionWidthChanged({1.0f, 2.0f}, 0);
    EXPECT_EQ(Texts(bar.mSpeedCombo), (QStringList{"1.00 s", "2.00 s"}));
    EXPECT_EQ(speed.size(), 0);
    // The box stands at 0, so this is a real change. The signal carries the item's index, not its
    // seconds.
    bar.mSpeedCombo->setCurrentIndex(1);
    ASSERT_EQ(speed.size(), 1);
    EXPECT_EQ(speed.at(0).at(0).toInt(), 1);
}

TEST_F(RasterToolBarTest, WidgetsGoWhereTheHostPutsThem)
{
    QToolBar* view = bar.ToolBar(0);
    // A copy, so the later insertions do not alter it.
    const QList<QAction*> before = view->actions();
    auto* far = new QLabel(QStringLiteral("far"));
    // A position past the end is held to just before the last action, which therefore stays last.
    bar.InsertWidget(0, 100, far);
    QList<QAction*> after = view->actions();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(view->widgetForAction(after.at(after.size() - 2)), far);
    EXPECT_EQ(after.last(), before.last());

    auto* first = new QLabel(QStringLiteral("first"));
    // A negative position is taken as the front.
    bar.InsertWidget(0, -3, first);
    EXPECT_EQ(view->widgetForAction(view->actions().first()), first);
    bar.InsertSeparator(1, 0);
    EXPECT_TRUE(bar.ToolBar(1)->actions().at(1)->isSeparator());
    auto* end = new QLabel(QStringLiteral("end"));
    // Appending goes behind the last action, unlike an insertion with too large a position.
    bar.AppendWidget(1, end);
    EXPECT_EQ(bar.ToolBar(1)->widgetForAction(bar.ToolBar(1)->actions().last()), end);
    // Another index or no widget: nothing.
    const int count = view->actions().size();
    // There is no bar 2 to take the label, so its parent, the view bar, owns and deletes it. Being
    // a child widget adds no action, so the count is unaffected.
    bar.InsertWidget(2, 0, new QLabel(view));
    bar.InsertWidget(0, 0, nullptr);
    bar.AppendSeparator(-1);
    EXPECT_EQ(view->actions().size(), count);
}

} // namespace
