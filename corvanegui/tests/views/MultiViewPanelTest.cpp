// The multi-view panel and widget on the Xvfb display, over the small
// model's rings: automatic arrangements and grid layouts, the grid lines,
// the lock, making and removing views (and releasing a feed no view reads),
// zoom, wheel and drag arithmetic, highlight and focus requests from clicks
// and keys, arrow-key neighbours, the backlog skip of the periodic update,
// and the kept picture: fifty incremental paints against one full redraw.
#include "ContinuousSignalView.h"
#include "CorvaneException.h"
#include "CorvaneGLWidgetArrangement.h"
#include "CorvaneGLWidgetGridLayout.h"
#include "EventSignalView.h"
#include "GLTestSupport.h"
#include "LogCapture.h"
#include "MultiViewGlPanel.h"
#include "MultiViewWidget.h"
#include "ScriptedPointer.h"
#include "SignalViewTestSupport.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace SignalViewTest;

namespace {

using R = SignalTestRings;

quint32 SpikeSignal(int j)
{
    return R::SpikeStream(j);
}

// Every test starts with a new panel over its own signal set. Its time comes from clockMs, its
// button state from the scripted pointer, and the requests it emits are written to events as
// strings, so a test can compare both what was emitted and in which order.
class Panel : public ::testing::Test
{
protected:
    // The set is built from the cache inside sig, so sig must stay declared before set: members
    // are initialised in declaration order, whatever order an initialiser list uses.
    Panel() : set(&sig.Cache(), VexaSignalSet::NoneSelected, {})
    {
        panel = std::make_unique<MultiViewGlPanel>(&sig.Cache(), &set, false, nullptr, CorvaneColorScheme(),
                                                   QMap<QString, QVariant>());
        // With tracking on, selecting a signal in the set makes a view by itself. It is off here
        // so that a test's view list holds just what the test added; the tracking test switches it
        // back on.
        panel->SetSignalStateChngTrackingEnabled(false);
        panel->SetPointerState(&pointer);
        // The panel sees time pass only when a test changes clockMs, so intervals between
        // refreshes are exact however slow the machine is.
        panel->SetClock([this] { return clockMs; });
        QObject::connect(panel.get(), &MultiViewGlPanel::SignalFocusIn, [this](quint32 g, quint32 s) {
            // Both ids are written in hexadecimal without padding, and the expected strings in the
            // tests are built with the same arg calls. A request to focus nothing therefore reads
            // "focus 0 0".
            events << QStringLiteral("focus %1 %2").arg(g, 0, 16).arg(s, 0, 16);
        });
        QObject::connect(panel.get(), &MultiViewGlPanel::HiglightedSetChanged,
                         [this] { events << QStringLiteral("highlighted"); });
        QObject::connect(panel.get(), &MultiViewGlPanel::ViewDoubleClicked, [this](quint32 g, quint32) {
            events << QStringLiteral("double %1").arg(g, 0, 16);
        });
    }

    // Can be called again to resize a shown panel, as the weighted-width test does. A failed
    // ASSERT here returns from this helper only; the calling test carries on.
    void Show(int w, int h)
    {
        panel->setFixedSize(w, h);
        ASSERT_TRUE(GLTest::ShowAndWait(panel.get()));
        Tick();
    }
    // One refresh 20 ms after the last.
    void Tick()
    {
        // 20 ms is well under the 250 ms after which an update skips its backlog, so data written
        // before a Tick is binned and not dropped.
        clockMs += 20;
        panel->Update();
    }
    SignalView* Add(quint32 guid)
    {
        return panel->AddView(set.Signals().value(guid));
    }
    // Signals are numbered from 1 while the view list counts from 0: on an empty panel, view i
    // shows RawSignal(i + 1).
    void AddRaw(int n)
    {
        for (int i = 1; i <= n; ++i)
            ASSERT_NE(Add(RawSignal(i)), nullptr);
    }
    QRect Geometry(int i) const { return panel->ViewList().at(i)->geometry(); }
    quint32 Guid(int i) const { return panel->ViewList().at(i)->Metadata()->mGUID; }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(panel.get(), Qt::Key(key), mods);
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(panel.get(), Qt::LeftButton, mods, at);
    }
    // The delta is the vertical angle delta, 120 for one notch, and no pixel delta is given. A
    // negative delta zooms in and a positive one zooms out, and only with Control held.
    void Wheel(int delta, Qt::KeyboardModifiers mods)
    {
        QWheelEvent e(QPointF(10, 10), QPointF(panel->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel.get(), &e);
    }
    void Mouse(QEvent::Type type, QPoint at)
    {
        // The scripted pointer is set before the event is sent, so that the panel finds the same
        // buttons held in both while it handles the event. As in Qt's own events, a move names no
        // button of its own but still lists the left one as held.
        pointer.buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, pointer.buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(panel.get(), &e);
    }
    // A 1 x `cols` grid layout naming the given signals (0: an empty cell).
    CorvaneGLWidgetGridLayout* Row(const QList<quint32>& guids, int rows = 1)
    {
        auto* layout = new CorvaneGLWidgetGridLayout;
        // The list is read row by row and its length must be a multiple of rows. Six ids in 2 rows
        // give 3 columns, and index 4 lands in row 1, column 1; a seventh id would still give 3
        // columns and spill into a third row.
        const int cols = guids.size() / rows;
        for (int i = 0; i < guids.size(); ++i)
            layout->AddCell(i / cols, i % cols, guids.at(i), nullptr, true);
        return layout;
    }

    Signals sig;
    VexaSignalSet set;
    ScriptedPointer pointer;
    int clockMs = 1000;
    QStringList events;
    // Declared last so that it is destroyed first: the panel was given pointers to the cache, the
    // set and the pointer, and its clock and signal handlers reach clockMs and events through this
    // fixture.
    std::unique_ptr<MultiViewGlPanel> panel;
};

// ---------------------------------------------------------------- layouts

struct ArrangeCase
{
    const char* name;
    int views;
    int rows;
    int cols;
};

// Panel already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class Arrange : public Panel, public ::testing::WithParamInterface<ArrangeCase>
{
};

TEST_P(Arrange, AutomaticArrangementIsSquareishRowByRow)
{
    const ArrangeCase c = GetParam();
    Show(600, 480);
    AddRaw(c.views);
    panel->LayoutViews();
    CorvaneGLWidgetArrangement* a = panel->Arrangement();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->RowCount(), c.rows);
    EXPECT_EQ(a->ColCount(), c.cols);
    // No views still give an arrangement, one of 0 rows and 0 columns. The test has to stop here,
    // as the lines below divide by the column count and look up the last view.
    if (c.views == 0)
        return;
    // Row 0 on top, views left to right in list order; the last view of a
    // short last row sits in its column.
    const int last = c.views - 1;
    // A location is (column, row), not (row, column). With five views in 3 columns the last has
    // index 4 and sits at (1, 1).
    EXPECT_EQ(a->Location(panel->ViewList().at(last)), QPoint(last % c.cols, last / c.cols));
    const int cellW = qRound(600.0 / c.cols);
    const int cellH = qRound(480.0 / c.rows);
    EXPECT_EQ(Geometry(0), QRect(0, 0, cellW, cellH));
    // The top edge is counted up from the bottom of the panel. Ten views make 3 rows of 160
    // pixels; the last, index 9, is in row 2, column 1, so its corner is at x = 150 and y = 480 -
    // (3 - 2) * 160 = 320.
    EXPECT_EQ(Geometry(last).topLeft(), QPoint((last % c.cols) * cellW, 480 - (c.rows - last / c.cols) * cellH));
}

// The case name becomes part of the test name, so a new case needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Views, Arrange,
                         ::testing::Values(ArrangeCase{"nine", 9, 3, 3}, ArrangeCase{"ten", 10, 3, 4},
                                           ArrangeCase{"five", 5, 2, 3}, ArrangeCase{"none", 0, 0, 0}),
                         [](const ::testing::TestParamInfo<ArrangeCase>& i) { return std::string(i.param.name); });

struct ShapeCase
{
    const char* name;
    int shape;
    int rows;
    int cols;
    // QRect::bottomRight is inclusive, so a view reaching the far corner of the 600 x 480 panel
    // ends at (599, 479). In the 2 x 2 square the third view is first in the second row, 300
    // pixels wide, and ends at x = 299.
    QPoint lastBottomRight;  // of the third view
};

class Shape : public Panel, public ::testing::WithParamInterface<ShapeCase>
{
};

TEST_P(Shape, TheShapeSetsRowsAndColumns)
{
    const ShapeCase c = GetParam();
    Show(600, 480);
    panel->mArrangeShape = c.shape;
    AddRaw(3);
    panel->LayoutViews();
    ASSERT_NE(panel->Arrangement(), nullptr);
    EXPECT_EQ(panel->Arrangement()->RowCount(), c.rows);
    EXPECT_EQ(panel->Arrangement()->ColCount(), c.cols);
    EXPECT_EQ(Geometry(2).bottomRight(), c.lastBottomRight);
}

INSTANTIATE_TEST_SUITE_P(Views, Shape,
                         ::testing::Values(ShapeCase{"row", MultiViewGlPanel::ArrangeOneRow, 1, 3, {599, 479}},
                                           ShapeCase{"column", MultiViewGlPanel::ArrangeOneColumn, 3, 1, {599, 479}},
                                           ShapeCase{"square", MultiViewGlPanel::ArrangeNearSquare, 2, 2, {299, 479}}),
                         [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

TEST_F(Panel, WeightedWidthsKeepTheOwnersSplitThroughARelayout)
{
    Show(600, 480);
    panel->mArrangeShape = MultiViewGlPanel::ArrangeOneRow;
    panel->mArrangeSizeMode = MultiViewGlPanel::ArrangeWeightedWidths;
    AddRaw(2);
    panel->LayoutViews();
    // New views of equal default width share the row equally.
    EXPECT_EQ(Geometry(0), QRect(0, 0, 300, 480));
    EXPECT_EQ(Geometry(1), QRect(300, 0, 300, 480));

    QRect left(0, 0, 200, 480);
    QRect right(200, 0, 400, 480);
    ASSERT_TRUE(panel->SetViewGeometry(panel->ViewList().at(0), left));
    ASSERT_TRUE(panel->SetViewGeometry(panel->ViewList().at(1), right));
    panel->LayoutViews();
    EXPECT_EQ(Geometry(0), QRect(0, 0, 200, 480));
    EXPECT_EQ(Geometry(1), QRect(200, 0, 400, 480));

    // A wider panel keeps the proportions; equal cells would not.
    Show(900, 480);
    panel->LayoutViews();
    // The split of 200 to 400 is one third to two thirds, which in 900 pixels gives 300 and 600.
    EXPECT_EQ(Geometry(0), QRect(0, 0, 300, 480));
    EXPECT_EQ(Geometry(1), QRect(300, 0, 600, 480));
    panel->mArrangeSizeMode = MultiViewGlPanel::ArrangeEqualCells;
    panel->LayoutViews();
    // Switching to equal cells drops the owner's split on the next layout: 900 / 2 = 450.
    EXPECT_EQ(Geometry(0).width(), 450);
}

TEST_F(Panel, GridLayoutFillsThePanelInWholePixelCells)
{
    Show(600, 400);
    panel->LoadLayout(Row({RawSignal(1), RawSignal(2), RawSignal(3), RawSignal(4), RawSignal(5), RawSignal(6)}, 2));
    ASSERT_EQ(panel->ViewList().size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Geometry(i), QRect((i % 3) * 200, (i / 3) * 200, 200, 200)) << i;
    EXPECT_EQ(panel->GridLayout()->View(1, 2), panel->ViewList().at(5));
    // A locked resize refits the cells at zoom 1: 601 / 3 and 401 / 2 cut.
    panel->setFixedSize(601, 401);
    // Lets the event loop deliver the pending resize before the refresh that is checked.
    QTest::qWait(0);
    Tick();
    // Cell sizes are cut to whole pixels: 601 / 3 and 401 / 2 both give 200, and the odd pixel is
    // left over. View 4 is in row 1, column 1, hence the corner at (200, 200).
    EXPECT_EQ(Geometry(4), QRect(200, 200, 200, 200));
    // Adjacent views share one border line.
    EXPECT_EQ(panel->ViewList().at(0)->VisibleBorders(), 15u);
    // The value is a bit mask. The corner view 0 has all four low bits set, while view 4, with
    // neighbours above and on both sides, keeps only two of them.
    EXPECT_EQ(panel->ViewList().at(4)->VisibleBorders(), 2u | 8u);
}

TEST_F(Panel, GridLinesFollowTheOriginAndAxesAppearLeftOfIt)
{
    Show(600, 480);
    EXPECT_EQ(panel->GridLinesX().mid(0, 3), (QList<float>{100, 200, 300}));
    EXPECT_TRUE(panel->AxisLinesX().isEmpty());
    EXPECT_TRUE(panel->AxisLinesY().isEmpty());
    QImage picture = panel->Picture();
    CorvaneColorScheme scheme;
    // Plane heights count from the bottom and image rows from the top, hence 479 minus the height.
    // Ten pixels up, x = 100 is on a vertical grid line and x = 150 lies between two, where the
    // background shows.
    const QColor minor = picture.pixelColor(100, 479 - 10);
    EXPECT_TRUE(GLTest::Near(minor, scheme.gridMinor[0], scheme.gridMinor[1], scheme.gridMinor[2])) << minor.name().toStdString();
    EXPECT_TRUE(GLTest::Near(picture.pixelColor(150, 479 - 10), 0.2f, 0.2f, 0.2f));

    panel->SetLayoutLocked(false);
    panel->SetOrigin(QPointF(-50, -50));
    Tick();
    EXPECT_EQ(panel->AxisLinesX(), QList<float>{50});
    EXPECT_EQ(panel->AxisLinesY(), QList<float>{50});
    // Pixel = plane position - origin at zoom 1, so with an origin of -50 the plane's 0, 100 and
    // 200 appear at 50, 150 and 250. The line at 0 is the axis, which is why the pixel read below
    // has the major colour.
    EXPECT_EQ(panel->GridLinesX().mid(0, 3), (QList<float>{50, 150, 250}));
    picture = panel->Picture();
    const QColor major = picture.pixelColor(50, 479 - 300);
    EXPECT_TRUE(GLTest::Near(major, scheme.gridMajor[0], scheme.gridMajor[1], scheme.gridMajor[2]));
}

TEST_F(Panel, ALockedPanelIgnoresPanAndZoom)
{
    Show(800, 480);
    ASSERT_TRUE(panel->LayoutLocked());
    // Each route to the origin and zoom is tried in turn: direct calls, the zoom key, the wheel
    // and a drag. A panel starts locked, so the navigation tests below have to unlock it first.
    panel->Pan(100, 100, false);
    panel->Zoom(5);
    Key(Qt::Key_Equal, Qt::ControlModifier);
    Wheel(-120, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonPress, QPoint(100, 100));
    Mouse(QEvent::MouseMove, QPoint(160, 160));
    Mouse(QEvent::MouseButtonRelease, QPoint(160, 160));
    EXPECT_EQ(panel->ZoomFactor(), 1.0f);
    EXPECT_EQ(panel->Origin(), QPointF(0, 0));
}

TEST_F(Panel, ViewsAreMadeOnlyForContinuousAndSpikeSignals)
{
    Show(600, 480);
    LogCapture log;
    EXPECT_EQ(panel->AddView(nullptr), nullptr);
    // A digital-event signal: its feed could be made, no view can.
    VexaSignalMetadata digital(RawSignal(1), 0, 0, QString(), 0, 3, QString(), QString(), QString(), QString(),
                               QString(), true, false, true, 0, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(panel->AddView(&digital), nullptr);
    EXPECT_TRUE(log.Has("No view for sig[1.2.1.1]"));
    EXPECT_TRUE(panel->ViewList().isEmpty());
    // The feed made for it was released: nothing is binned for nobody.
    EXPECT_EQ(panel->SignalServer()->MonitorCount(), 0);

    SignalView* spikes = Add(SpikeSignal(0));
    SignalView* raw = Add(RawSignal(2));
    ASSERT_NE(qobject_cast<EventSignalView*>(spikes), nullptr);
    ASSERT_NE(qobject_cast<ContinuousSignalView*>(raw), nullptr);
    // The view uses the panel's index buffer and not one of its own.
    EXPECT_EQ(raw->IndexBuffer(), panel->IndexBuffer());
    Add(RawSignal(2));
    // Adding a signal twice gives two views. The second argument of Views limits how many are
    // returned, and -1 returns them all.
    EXPECT_EQ(panel->Views(RawSignal(2), -1).size(), 2);
    EXPECT_EQ(panel->Views(RawSignal(2), 1).size(), 1);
    EXPECT_EQ(panel->SpikeViews(), QList<EventSignalView*>{static_cast<EventSignalView*>(spikes)});

    EXPECT_FALSE(panel->RemoveViews(RawSignal(2)));
    EXPECT_TRUE(panel->Views(RawSignal(2), -1).isEmpty());
    // Only the spike view is left, so 0 is the one valid index. Both -1 and 1 are refused and
    // remove nothing; removing index 0 then releases the last feed.
    EXPECT_FALSE(panel->RemoveViewAt(-1));
    EXPECT_FALSE(panel->RemoveViewAt(1));
    EXPECT_TRUE(panel->RemoveViewAt(0));
    EXPECT_EQ(panel->SignalServer()->MonitorCount(), 0);
    // A refresh has to work on a panel whose last view has just gone.
    Tick();
}

TEST_F(Panel, TrackingFollowsTheSignalSetsSelection)
{
    Show(600, 480);
    panel->SetSignalStateChngTrackingEnabled(true);
    set.SetSelected(RawSignal(3), true, true);
    ASSERT_EQ(panel->ViewList().size(), 1);
    EXPECT_EQ(Guid(0), RawSignal(3));
    set.SetSelected(RawSignal(3), false, true);
    EXPECT_TRUE(panel->ViewList().isEmpty());
}

// ---------------------------------------------------------------- navigation

TEST_F(Panel, ZoomKeysKeepTheCentreAndStepThroughTheLevels)
{
    Show(800, 600);
    panel->SetLayoutLocked(false);
    Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(panel->ZoomFactor(), 2.0f);
    // The centre (400, 300) stays put. At zoom 2 the panel shows 400 x 300 units, so its corner
    // moves to (400 - 200, 300 - 150) = (200, 150).
    EXPECT_EQ(panel->Origin(), QPointF(200, 150));
    Key(Qt::Key_Equal);  // without Control: nothing
    EXPECT_EQ(panel->ZoomFactor(), 2.0f);
    // More steps than there are levels down from 2.0, so the zoom stops at the lowest one, 0.1. A
    // further step must leave the origin alone too, or the picture would creep at the limit.
    for (int i = 0; i < 6; ++i)
        Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(panel->ZoomFactor(), 0.1f);
    const QPointF at = panel->Origin();
    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(panel->ZoomFactor(), 0.1f);
    EXPECT_EQ(panel->Origin(), at);
}

TEST_F(Panel, AWheelNotchWithControlJumpsThreeLevels)
{
    Show(800, 480);
    panel->SetLayoutLocked(false);
    Wheel(-120, Qt::ControlModifier);
    // Three levels up from 1.0 is 10.0, where one press of the key goes only to 2.0. Two notches
    // back end at 0.1.
    EXPECT_EQ(panel->ZoomFactor(), 10.0f);
    Wheel(120, Qt::ControlModifier);
    Wheel(120, Qt::ControlModifier);
    EXPECT_EQ(panel->ZoomFactor(), 0.1f);
    Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(panel->ZoomFactor(), 0.1f);
}

TEST_F(Panel, ABackgroundDragPansInWholeGridUnits)
{
    Show(800, 480);
    panel->SetLayoutLocked(false);
    // The argument is a level and not a factor: level 4 is a zoom of 2.0, as the drag below shows.
    // Zooming also moves the origin, so start is read afterwards.
    panel->Zoom(4);
    const QPointF start = panel->Origin();
    Mouse(QEvent::MouseButtonPress, QPoint(400, 240));
    Mouse(QEvent::MouseMove, QPoint(430, 220));
    // The drag is 30 pixels right and 20 up, which at zoom 2 is 15 and 10 units. The origin moves
    // against the drag so that the background follows the pointer; y grows upwards on the plane,
    // so dragging up lowers it.
    EXPECT_EQ(panel->Origin(), start + QPointF(-15, -10));
    Mouse(QEvent::MouseButtonRelease, QPoint(430, 220));
}

TEST_F(Panel, DraggingAViewMovesItOnThePlaneAndAStillClickReplacesNothing)
{
    Show(600, 480);
    AddRaw(2);
    Tick();
    panel->SetLayoutLocked(false);
    SignalView* v = panel->ViewList().at(1);
    const QRect before = v->geometry();
    // Off its grid place; a press and release at one point leaves it there.
    v->setGeometry(before.translated(7, 0));
    // The old centre still lies inside the view, which was shifted by only 7 pixels, so this press
    // does pick it up.
    Mouse(QEvent::MouseButtonPress, before.center());
    Mouse(QEvent::MouseButtonRelease, before.center());
    EXPECT_EQ(v->geometry(), before.translated(7, 0));

    Mouse(QEvent::MouseButtonPress, before.center());
    Mouse(QEvent::MouseMove, before.center() + QPoint(40, -10));
    Mouse(QEvent::MouseButtonRelease, before.center() + QPoint(40, -10));
    // The drag adds to where the view was, not to its grid place: 7 + 40 = 47 across and -10 down
    // the screen. At zoom 1 with the origin at 0 a pixel is one unit, so the position on the plane
    // shifts by the same 47.
    EXPECT_EQ(v->geometry(), before.translated(47, -10));
    EXPECT_EQ(v->BottomLeftGridUnits().x(), before.left() + 47);
}

TEST_F(Panel, ClicksHighlightAndAskForFocus)
{
    Show(600, 480);
    AddRaw(2);
    Tick();
    const QPoint first = Geometry(0).center();
    Click(first);
    EXPECT_TRUE(events.isEmpty()) << "highlight is off by default";
    EXPECT_FALSE(panel->ViewList().at(0)->IsHighlighted());

    panel->SetViewHighlightEnabled(true);
    const quint32 source0 = panel->ViewList().at(0)->Metadata()->mSourceGUID;
    Click(first);
    // The focus request comes before the highlight notice, and a click that changes the highlight
    // emits each once.
    EXPECT_EQ(events, (QStringList{QStringLiteral("focus %1 %2").arg(RawSignal(1), 0, 16).arg(source0, 0, 16),
                                   "highlighted"}));
    events.clear();
    Click(Geometry(1).center(), Qt::ControlModifier);
    EXPECT_EQ(panel->HighlightedViews().size(), 2);
    events.clear();
    Click(Geometry(1).center(), Qt::ControlModifier);
    // A Control click on a highlighted view takes it out again and asks for no focus at all, even
    // though the other view stays highlighted.
    EXPECT_EQ(events, (QStringList{"focus 0 0", "highlighted"}));
    EXPECT_EQ(panel->HighlightedViews(), QList<SignalView*>{panel->ViewList().at(0)});
    // A plain click leaves only the clicked view highlighted.
    Click(Geometry(1).center());
    EXPECT_EQ(panel->HighlightedViews(), QList<SignalView*>{panel->ViewList().at(1)});
}

TEST_F(Panel, OverlappingViewsHitTestTheLaterOne)
{
    Show(600, 480);
    panel->SetLayoutLocked(false);
    panel->SetViewHighlightEnabled(true);
    // Positions given to AppendView are bottom-left corners with y upwards. The views cover 0 to
    // 300 and 100 to 400 both ways; the widget point (150, 300) is about 180 units up and so lies
    // in both.
    QPointF bl(0, 0);
    QSizeF size(300, 300);
    panel->AppendView(set.Signals().value(RawSignal(1)), &bl, &size);
    QPointF bl2(100, 100);
    panel->AppendView(set.Signals().value(RawSignal(2)), &bl2, &size);
    Tick();
    EXPECT_EQ(panel->TopSignalViewAtPoint(QPoint(150, 300)), panel->ViewList().at(1));
    // The later view overlaps the earlier one: it is shown and draws itself.
    EXPECT_TRUE(panel->ViewList().at(1)->isVisible());
    EXPECT_FALSE(panel->ViewList().at(0)->isVisible());
    Click(QPoint(150, 300));
    EXPECT_TRUE(panel->ViewList().at(1)->IsHighlighted());
    EXPECT_FALSE(panel->ViewList().at(0)->IsHighlighted());
}

TEST_F(Panel, ADoubleClickOnAViewEmitsOnce)
{
    Show(600, 480);
    AddRaw(1);
    panel->LayoutViews();
    QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, Geometry(0).center());
    // Highlighting is off here, so the presses that make up a double click add no focus or
    // highlight entries to the list.
    EXPECT_EQ(events, QStringList{QStringLiteral("double %1").arg(RawSignal(1), 0, 16)});
    panel->ClearViews();
    events.clear();
    QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(Panel, EscapeControlAAndReturn)
{
    Show(600, 480);
    AddRaw(3);
    Tick();
    Key(Qt::Key_A, Qt::ControlModifier);
    // Control+A highlights even though highlighting by click was never enabled in this test. It
    // asks for focus once, on the last view in the list.
    EXPECT_EQ(panel->HighlightedViews().size(), 3);
    const quint32 source2 = panel->ViewList().at(2)->Metadata()->mSourceGUID;
    EXPECT_EQ(events, (QStringList{QStringLiteral("focus %1 %2").arg(RawSignal(3), 0, 16).arg(source2, 0, 16),
                                   "highlighted"}));
    events.clear();
    Key(Qt::Key_A);
    EXPECT_TRUE(events.isEmpty());
    Key(Qt::Key_Escape);
    EXPECT_TRUE(panel->HighlightedViews().isEmpty());
    EXPECT_EQ(events, (QStringList{"focus 0 0", "highlighted"}));
    events.clear();
    // Return opens the one view of the focused signal.
    sig.Focus(RawSignal(2), 0x01020005);
    Key(Qt::Key_Return);
    EXPECT_EQ(events, QStringList{QStringLiteral("double %1").arg(RawSignal(2), 0, 16)});
}

TEST_F(Panel, ArrowRightSkipsAnEmptyGridCell)
{
    Show(800, 480);
    // Column 2 names a signal the set does not know: the cell stays empty.
    panel->LoadLayout(Row({RawSignal(1), RawSignal(2), 0x7F000001u, RawSignal(4)}));
    ASSERT_EQ(panel->ViewList().size(), 3);
    SignalView* second = panel->GridLayout()->View(0, 1);
    SignalView* fourth = panel->GridLayout()->View(0, 3);
    // The arrow keys start from the view of the focused signal, which the panel learns through the
    // cache, so focus and highlight are both set up by hand here.
    sig.Focus(RawSignal(2), second->Metadata()->mSourceGUID);
    second->SetHighlighted(true);
    Key(Qt::Key_Right);
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("focus %1 %2").arg(RawSignal(4), 0, 16).arg(fourth->Metadata()->mSourceGUID, 0, 16),
                           "highlighted"}));
    EXPECT_TRUE(fourth->IsHighlighted());
    EXPECT_FALSE(second->IsHighlighted());
    // No view of the focused signal: no focus request; the highlight moves.
    events.clear();
    sig.Focus(RawSignal(9), 0);
    Key(Qt::Key_Left);
    // The step left starts from the highlighted fourth view and again passes over the empty cell
    // to reach the second.
    EXPECT_EQ(events, QStringList{"highlighted"});
    EXPECT_TRUE(second->IsHighlighted());
}

// ---------------------------------------------------------------- periodic update

TEST_F(Panel, TheBacklogIsSkippedAfterMoreThan250Ms)
{
    Show(600, 480);
    auto* view = qobject_cast<EventSignalView*>(Add(SpikeSignal(0)));
    ASSERT_NE(view, nullptr);
    // Live: 20 ms of data between refreshes 20 ms apart.
    quint32 t = 0;
    // Data time and clock time are set apart so that a test can make them disagree. There are 30
    // ticks to the millisecond: 600 ticks are 20 ms of data and 9000 are 300 ms. The data must be
    // in the rings before Update reads them.
    const auto refresh = [&](quint32 ticks, int ms) {
        t += ticks;
        sig.Rings().WriteUntil(t);
        clockMs += ms;
        panel->Update();
    };
    for (int i = 0; i < 50; ++i)
        refresh(600, 20);
    const quint64 drawn = view->Uploads();
    // Something must have been drawn by now, or the unchanged count after the skip would prove
    // nothing.
    ASSERT_GT(drawn, 0u);
    refresh(9000, 300);  // 300 ms: the reader jumps to the newest packet
    EXPECT_EQ(view->Uploads(), drawn);
    // The same 300 ms of data as before but only 20 ms on the clock: the skip depends on the time
    // between updates, not on how much data is waiting.
    refresh(9000, 20);   // 20 ms: everything new is binned
    EXPECT_GE(view->Uploads(), drawn + 5);
    // Late refreshes one after another are a loaded machine's pace, not a
    // hold: only the first skips, each later one bins what came since.
    const quint64 paced = view->Uploads();
    // The 20 ms refresh above ended the late spell, so this late one counts as the first again and
    // skips.
    refresh(9000, 300);
    EXPECT_EQ(view->Uploads(), paced);
    for (int i = 1; i <= 3; ++i) {
        const quint64 before = view->Uploads();
        refresh(9000, 300);
        EXPECT_GE(view->Uploads(), before + 5) << i;
    }
}

TEST_F(Panel, TimeKeepsRisingAcrossMidnight)
{
    Show(600, 480);
    clockMs = int(MultiViewGlPanel::MsPerDay - 10);
    panel->Update();
    clockMs = 10;
    panel->Update();
    // The clock falls from 10 ms before midnight to 10 ms after it. The panel takes the fall as a
    // new day and adds one, so its time advances by 20 ms and does not run backwards.
    EXPECT_EQ(panel->CurrentTimeMs(), MultiViewGlPanel::MsPerDay + 10);
}

TEST_F(Panel, FiftyIncrementalPaintsEqualAFullRedraw)
{
    Show(640, 480);
    sig.Rings().lfp = true;
    // Nine ids in 3 rows make a 3 x 3 grid of six spike views and three continuous ones, so both
    // kinds of incremental drawing are covered.
    panel->LoadLayout(Row({SpikeSignal(0), SpikeSignal(1), SpikeSignal(2), R::LfpStream | 1u, SpikeSignal(3),
                           SpikeSignal(4), SpikeSignal(5), R::LfpStream | 2u, R::LfpStream | 3u},
                          3));
    ASSERT_EQ(panel->ViewList().size(), 9);
    Tick();
    quint32 t = 0;
    for (int i = 0; i < 50; ++i) {
        t += 600;  // 20 ms of data per refresh
        sig.Rings().WriteUntil(t);
        Tick();
    }
    // Let every continuous view put its last columns on screen.
    auto settled = [&] {
        for (SignalView* v : panel->ViewList())
            if (auto* c = qobject_cast<ContinuousSignalView*>(v))
                if (c->ColumnsMade() != c->ColumnsDrawn())
                    return false;
        return true;
    };
    // Each extra refresh brings 30 ticks, 1 ms of data, and the loop gives up after 200 so that a
    // view that never settles fails the assertion below instead of hanging.
    for (int i = 0; i < 200 && !settled(); ++i) {
        t += 30;
        sig.Rings().WriteUntil(t);
        Tick();
    }
    ASSERT_TRUE(settled());
    const QImage incremental = panel->Picture();
    // The grid is already visible, so this changes nothing but forces the redraw. No data is
    // written between the two pictures, so any difference comes from the incremental painting.
    panel->SetGridVisible(true);  // a full redraw of the same state
    Tick();
    const QImage full = panel->Picture();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            if (incremental.pixel(x, y) != full.pixel(x, y)) {
                // The comparison is exact, without a colour tolerance. Only the first eight
                // differing pixels are reported, but all are counted.
                if (differing++ < 8)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << incremental.pixel(x, y) << " "
                                  << full.pixel(x, y);
            }
    EXPECT_EQ(differing, 0);
    if (differing) {
        incremental.save(QStringLiteral("/tmp/multiview-incremental.png"));
        full.save(QStringLiteral("/tmp/multiview-full.png"));
    }

    // Pictures of a passing run are written only when this variable names a directory, which is
    // created if needed.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        full.save(dir + QStringLiteral("/multiview-panel.png"));
        panel->grabFrameBuffer().save(dir + QStringLiteral("/multiview-window.png"));
    }
}

// ---------------------------------------------------------------- widget

TEST_F(Panel, ANewWidgetShowsOnlyThePanelWithTheKeyboardFocus)
{
    MultiViewWidget widget(&sig.Cache(), &set, false, nullptr, CorvaneColorScheme(), {});
    widget.resize(500, 400);
    ASSERT_TRUE(GLTest::ShowAndWait(&widget));
    // A widget can have the keyboard focus only in the active window. Activation may arrive later
    // through the event loop, so the focus check below waits for up to 2 seconds.
    QApplication::setActiveWindow(&widget);
    EXPECT_TRUE(widget.panel.isVisible());
    // With the tool bar and both scroll bars hidden, the panel gets the whole 500 x 400 of the
    // widget.
    EXPECT_EQ(widget.panel.geometry(), QRect(0, 0, 500, 400));
    EXPECT_FALSE(widget.ToolBar()->isVisible());
    EXPECT_FALSE(widget.HorizontalScrollBar()->isVisible());
    EXPECT_FALSE(widget.VerticalScrollBar()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.panel.hasFocus(); }, 2000));
    EXPECT_TRUE(widget.ToolBar()->LockedCheckBox()->isChecked());
    EXPECT_EQ(widget.ToolBar()->objectName(), QStringLiteral("CorvaneMultiViewToolBar"));
    EXPECT_TRUE(widget.Update(true));
    EXPECT_TRUE(widget.Update(false));
    widget.Clear();
    EXPECT_TRUE(widget.panel.ViewList().isEmpty());
}

// Stands outside the fixture, which would build a valid set and panel first. The constructor logs
// the reason before it throws, so the capture has to exist before the attempt.
TEST(MultiViewWidgetTest, ANullSignalSetIsRefused)
{
    Signals sig;
    LogCapture log;
    EXPECT_THROW(MultiViewWidget(&sig.Cache(), nullptr, false, nullptr, CorvaneColorScheme(), {}), CorvaneException);
    EXPECT_TRUE(log.Has("VexaSignalSet was NULL!"));
}

} // namespace
