// The chart recorder's view in the test window on the Xvfb display, over
// the full model's catalog: the scroll bar, the wiring of panel and tool
// bars, the settings and a refused signal set.
#include "CorvaneException.h"
#include "GLTestSupport.h"
#include "LogCapture.h"
#include "RasterTestSupport.h"
#include "RasterTestWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The fixture adds a window to the base fixture's signal cache and set. A test calls Show() first,
// which fills view, gl and bar. They are plain pointers into win, so they last only until win is
// reset or Show() runs again.
class RasterViewTest : public RasterFullModel
{
protected:
    void TearDown() override
    {
        // The window was built on fx and on the raw pointer from set, so it goes before the base
        // fixture takes its own state down.
        win.reset();
        RasterFullModel::TearDown();
    }
    void Show()
    {
        win = std::make_unique<RasterTestWindow>(fx, set.get());
        win->resize(1000, 600);
        ASSERT_TRUE(GLTest::ShowAndWait(win.get()));
        view = win->view;
        gl = view->Panel();
        bar = view->ToolBar();
    }
    // Raw signals of channels 0 .. n-1 as rows, laid out.
    void Rows(int n)
    {
        Select(Raws(n));
        // Lays the rows out at once, so a test can read offsets or click on a row without waiting
        // for a paint.
        gl->UpdateDisplayCache();
    }

    std::unique_ptr<RasterTestWindow> win;
    RasterView* view = nullptr;
    RasterGLPanel* gl = nullptr;
    RasterToolBar* bar = nullptr;
};

TEST_F(RasterViewTest, ANullSignalSetIsLoggedAndRefusedBeforeAnyPanel)
{
    LogCapture log;
    try {
        RasterView bad(fx, nullptr, false, nullptr, {});
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaSignalSet was NULL!")});
        EXPECT_EQ(e.Location(), QStringLiteral("RasterView::RasterView(VexaCache *, VexaSignalSet *, bool, "
                                               "QWidget *, QMap<QString, QVariant>)"));
    }
    EXPECT_TRUE(log.Has("VexaSignalSet was NULL!"));
    // allWidgets() also lists widgets without a parent, so a panel created before the throw and
    // left behind would show up here.
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<RasterGLPanel*>(w), nullptr);
    EXPECT_THROW(RasterView(nullptr, set.get(), false, nullptr, {}), CorvaneException);
}

TEST_F(RasterViewTest, TheScrollBarFollowsThePanelsRows)
{
    Show();
    QScrollBar* sb = view->VScrollBar();
    // The fixed height makes the figures below exact: 900 of content in a 400 high panel leaves a
    // range of 500, a page of 400 and a step of 40.
    gl->setFixedHeight(400);
    QApplication::processEvents();
    ASSERT_EQ(gl->height(), 400);

    emit gl->GeometryChanged(700, 900, 0, 300);
    EXPECT_FALSE(sb->isHidden());
    EXPECT_EQ(sb->minimum(), 0);
    EXPECT_EQ(sb->maximum(), 500);
    EXPECT_EQ(sb->value(), 300);
    EXPECT_EQ(sb->pageStep(), 400);
    EXPECT_EQ(sb->singleStep(), 40);

    view->OnUpdateScrollBar(399, 0);
    EXPECT_TRUE(sb->isHidden());
    EXPECT_EQ(sb->maximum(), 0);
    EXPECT_EQ(sb->value(), 0);
    EXPECT_EQ(sb->pageStep(), 1);
    // Content exactly as high as the panel keeps the bar visible with an empty range; one pixel
    // less, as above, hides it and resets its values.
    view->OnUpdateScrollBar(400, 0);
    EXPECT_FALSE(sb->isHidden());
    EXPECT_EQ(sb->maximum(), 0);
}

TEST_F(RasterViewTest, DraggingTheScrollBarMovesTheViewportAndFocusesThePanel)
{
    Show();
    Rows(30);
    view->OnResize();
    QScrollBar* sb = view->VScrollBar();
    ASSERT_FALSE(sb->isHidden());
    // Qt clamps a slider position to the range, so the drag to 120 needs a maximum at least that
    // large.
    ASSERT_GE(sb->maximum(), 120);
    QApplication::setActiveWindow(win.get());
    sb->setFocus();
    // While the slider is down, setSliderPosition() also emits sliderMoved, as a mouse drag does;
    // setValue() would emit only valueChanged. The focus starts on the bar, so finding it on the
    // panel afterwards shows that the drag moved it.
    sb->setSliderDown(true);
    sb->setSliderPosition(120);
    sb->setSliderDown(false);
    EXPECT_EQ(gl->VportOffsetY(), 120);
    EXPECT_EQ(win->focusWidget(), gl);
}

TEST_F(RasterViewTest, PanelAndToolBarsAreWiredBothWays)
{
    Show();
    // The first state came from the panel: type grouping, clipping on.
    EXPECT_FALSE(bar->mGroupByTypeAct->isEnabled());
    // A disabled action marks the choice in force: triggering source grouping below disables its
    // action, and turning clipping off enables the clip-on action again.
    EXPECT_TRUE(bar->mGroupBySourceAct->isEnabled());
    EXPECT_FALSE(bar->mClipOnAct->isEnabled());
    EXPECT_FALSE(bar->mSortByNameAct->isEnabled());
    EXPECT_EQ(bar->mHeightCombo->count(), 13);
    EXPECT_EQ(bar->mRangeCombo->count(), 25);
    EXPECT_EQ(view->Settings(), gl->Settings());

    Rows(4);
    bar->mGroupBySourceAct->trigger();
    EXPECT_EQ(view->Settings().value(RasterGLPanel::KEY_SortMode).toInt(), 2);
    EXPECT_FALSE(bar->mGroupBySourceAct->isEnabled());
    bar->mClipOffAct->trigger();
    EXPECT_FALSE(gl->Clipping());
    EXPECT_TRUE(bar->mClipOnAct->isEnabled());
    const int msec = view->Settings().value(RasterGLPanel::KEY_RasterSpeed).toInt();
    bar->mSlowerAct->trigger();
    // The setting is a duration, so a slower sweep means a larger number.
    EXPECT_GT(view->Settings().value(RasterGLPanel::KEY_RasterSpeed).toInt(), msec);
    bar->mRasterModeAct->trigger();
    EXPECT_EQ(bar->mRasterModeAct->text(), QStringLiteral("Sweep "));
    bar->mSelectAllAct->trigger();
    EXPECT_EQ(gl->HighlightedSignalGUIDs().size(), 4);
    EXPECT_EQ(win->focusWidget(), gl);

    // The panel's double click leaves the view as its own signal.
    QSignalSpy twice(view, &RasterView::SignalDoubleClicked);
    // With y = 10 the click lands in the top row, so the signal must carry the first id of the
    // selected list.
    QTest::mouseDClick(gl, Qt::LeftButton, Qt::NoModifier, QPoint(500, 10));
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice.at(0).at(0).toUInt(), gl->Settings().value(RasterGLPanel::KEY_SelectedSigs).toList().at(0).toUInt());
    EXPECT_EQ(view->Settings(), gl->Settings());
    EXPECT_TRUE(view->Update(false));
}

TEST_F(RasterViewTest, AViewClosedRightAfterItsFirstUpdateEndsItsServer)
{
    // The first update starts the panel's server thread; closing at once
    // must not wait for a thread that missed the stop.
    for (int i = 0; i < 3; ++i) {
        Show();
        EXPECT_TRUE(view->Update(false));
        // Destroys the window with no event processing after the update. Three rounds give the
        // race between thread start and stop more than one chance to appear.
        win.reset();
    }
}

} // namespace
