// The threshold overlay on a voltage view over the catalog fixture, driven
// by synthetic mouse events and a scripted button state: which line a press
// picks up, how a drag moves and switches the lines, the requests the update
// tick sends and the acknowledgements that alone move the lines, the
// display range, the off-scale flash and the links between overlays.
//
// The view is 402 pixels high with a half range of 200 uV: one microvolt a
// pixel, and a pointer at y (from the top) stands at 200 - y uV.
#include "CorvaneVexaFloatArrayControl.h"
#include "GLTestSupport.h"
#include "LookupTestSupport.h"
#include "ThresholdTestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace SignalViewTest;

namespace {

constexpr int kChannel = 3;
constexpr float kOff = 1e30f; // "the limit" in the tables
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Counts the mouse events that reach the view past the overlay.
class SeenByView : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove)
            ++seen;
        return false;
    }
    int seen = 0;
};

class ThresholdOverlayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = new Signals(*ThresholdModel()); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    ThresholdOverlayTest()
    {
        parent.resize(200, 600);
        view = NewView(QRect(0, 0, 100, 402));
        overlay = Attach(view, kChannel);
    }
    ~ThresholdOverlayTest() override
    {
        // The views own their overlays.
        qDeleteAll(views);
        InstrumentSets(sig.Cache(), kChannel, -50.0f, kMaximum);
    }

    TestView* NewView(QRect geometry, QWidget* in = nullptr)
    {
        auto* v = new TestView(&sig.Cache(), sig.Metadata(RawSignal(1), 0), sig.Feed(RawSignal(1)), nullptr,
                               QPointF(0, 0), QSizeF(geometry.width(), geometry.height()), nullptr, nullptr, nullptr,
                               in ? in : &parent, false);
        v->setGeometry(geometry);
        // Moves without a button reach a widget only while it tracks them.
        v->SetMouseTracking(true);
        v->installEventFilter(&seen);
        views.append(v);
        return v;
    }
    QSVurizThresholdControl* Attach(TestView* v, int channel)
    {
        auto* o = new QSVurizThresholdControl(&sig.Cache(), SpikeSignal(channel), v, v, {});
        v->SetThresholdControl(o);
        o->SetPointerState(&pointer);
        return o;
    }
    // An event on the view, the pointer there too; true when the overlay
    // consumed it.
    bool Send(QEvent::Type type, int y, Qt::MouseButtons buttons)
    {
        pointer.global = view->mapToGlobal(QPoint(50, y));
        const int before = seen.seen;
        QMouseEvent e(type, QPointF(50, y), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
        return seen.seen == before; // consumed by the overlay
    }
    bool Press(int y)
    {
        pointer.buttons = Qt::LeftButton;
        return Send(QEvent::MouseButtonPress, y, Qt::LeftButton);
    }
    bool Move(int y) { return Send(QEvent::MouseMove, y, pointer.buttons); }
    void Release(int y)
    {
        pointer.buttons = Qt::NoButton;
        Send(QEvent::MouseButtonRelease, y, Qt::NoButton);
    }

    static Signals* shared;
    Signals& sig = *shared;
    QWidget parent;
    SeenByView seen;
    ScriptedPointer pointer;
    QList<TestView*> views;
    TestView* view;
    QSVurizThresholdControl* overlay;
    ForwardPortCatcher requests;
};

Signals* ThresholdOverlayTest::shared = nullptr;

float Limit(float value, float limit)
{
    return value == kOff ? limit : value;
}

} // namespace

TEST_F(ThresholdOverlayTest, StartsFromTheAcknowledgedPacket)
{
    EXPECT_EQ(overlay->Low(), -50.0f);
    EXPECT_EQ(overlay->High(), kMaximum);
    EXPECT_EQ(overlay->Minimum(), kMinimum);
    EXPECT_EQ(overlay->Maximum(), kMaximum);
    EXPECT_EQ(overlay->DesiredLow(), -50.0f);
    EXPECT_EQ(overlay->LastLow(), -50.0f);
    EXPECT_EQ(overlay->LastHigh(), kMaximum);
    EXPECT_TRUE(overlay->HighIsOff());
    EXPECT_FALSE(overlay->LowIsOff());
    EXPECT_EQ(overlay->ChangeCount(), 1u);
    EXPECT_EQ(overlay->View(), view);
    EXPECT_EQ(view->PixPerVurizVolt(), 1.0f);
    EXPECT_EQ(overlay->MouseVoltage(250), -50.0f);
    EXPECT_EQ(overlay->VisibleVoltageLimit(), 200.0f);
    EXPECT_TRUE(overlay->MouseIsNearZero(204));
    EXPECT_FALSE(overlay->MouseIsNearZero(205));
    EXPECT_TRUE(overlay->MouseIsNearZero(196));
    EXPECT_FALSE(overlay->MouseIsNearZero(195));
}

struct ArmCase
{
    const char* name;
    float low, high; // kOff: the limit
    int y;
    bool high_armed, low_armed;
};

class ThresholdArming : public ThresholdOverlayTest, public ::testing::WithParamInterface<ArmCase>
{
};

TEST_P(ThresholdArming, PressPicksUpTheLineInReach)
{
    const ArmCase& c = GetParam();
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, Limit(c.low, kMinimum), Limit(c.high, kMaximum)));
    overlay->Update(false);
    const bool consumed = Press(c.y);
    EXPECT_EQ(overlay->HighArmed(), c.high_armed);
    EXPECT_EQ(overlay->LowArmed(), c.low_armed);
    // The view sees only presses that pick nothing up.
    EXPECT_EQ(consumed, c.high_armed || c.low_armed);
    Release(c.y);
    EXPECT_FALSE(overlay->HighArmed() || overlay->LowArmed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdArming,
    ::testing::Values(ArmCase{"LowEightPixelsAway", -50, kOff, 258, false, true},
                      ArmCase{"LowNinePixelsAway", -50, kOff, 259, false, false},
                      ArmCase{"LowEightPixelsAbove", -50, kOff, 242, false, true},
                      ArmCase{"HighEightPixelsAway", -50, 100, 92, true, false},
                      ArmCase{"HighNinePixelsAway", -50, 100, 109, false, false},
                      ArmCase{"BothInReach", -4, 4, 200, true, true},
                      ArmCase{"OffHighSevenFromTheTop", -50, kOff, 7, true, false},
                      ArmCase{"OffHighEightFromTheTop", -50, kOff, 8, false, false},
                      ArmCase{"OnHighNotAtTheEdge", -50, 100, 3, false, false},
                      ArmCase{"OffLowSevenFromTheBottom", kOff, kOff, 395, false, true},
                      ArmCase{"OffLowEightFromTheBottom", kOff, kOff, 394, false, false},
                      ArmCase{"NoNumberCountsAsOff", kNaN, std::numeric_limits<float>::infinity(), 398, false, true},
                      ArmCase{"InfiniteHighParksAtTheTop", -50, std::numeric_limits<float>::infinity(), 2, true,
                              false}),
    [](const ::testing::TestParamInfo<ArmCase>& info) { return std::string(info.param.name); });

struct DragCase
{
    const char* name;
    float low, high; // kOff: the limit
    int press;
    std::vector<int> moves;
    float desired_low, desired_high; // kOff: the limit
    int switch_mode;
    bool high_armed, low_armed;
};

class ThresholdDrag : public ThresholdOverlayTest, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(ThresholdDrag, MovesTheDesiredValuesOnly)
{
    const DragCase& c = GetParam();
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, Limit(c.low, kMinimum), Limit(c.high, kMaximum)));
    overlay->Update(false);
    ASSERT_TRUE(Press(c.press));
    for (int y : c.moves)
        EXPECT_TRUE(Move(y)) << y;
    EXPECT_EQ(overlay->DesiredLow(), Limit(c.desired_low, kMinimum));
    EXPECT_EQ(overlay->DesiredHigh(), Limit(c.desired_high, kMaximum));
    EXPECT_EQ(overlay->SwitchMode(), c.switch_mode);
    EXPECT_EQ(overlay->HighArmed(), c.high_armed);
    EXPECT_EQ(overlay->LowArmed(), c.low_armed);
    // The lines keep the acknowledged values.
    EXPECT_EQ(overlay->Low(), Limit(c.low, kMinimum));
    EXPECT_EQ(overlay->High(), Limit(c.high, kMaximum));
    EXPECT_EQ(view->CursorRequests().value(overlay->Uuid().toString()), Qt::SplitVCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdDrag,
    ::testing::Values(
        DragCase{"FollowsThePointer", -50, kOff, 250, {280}, -80, kOff, 0, false, true},
        DragCase{"TwoPixelsFromZeroKeepsTheValue", -50, kOff, 250, {230, 202}, -30, kOff, 0, false, true},
        DragCase{"ThreePixelsFromZeroTakesIt", -50, kOff, 250, {230, 203}, -3, kOff, 0, false, true},
        DragCase{"JustInsideTheLimit", -50, kOff, 250, {399}, -199, kOff, 0, false, true},
        DragCase{"AtTheLimitGoesOff", -50, kOff, 250, {400}, kOff, kOff, 0, false, true},
        DragCase{"PastTheLimitGoesOff", -50, kOff, 250, {430}, kOff, kOff, 0, false, true},
        DragCase{"LowAcrossZeroBecomesTheHigh", -50, kOff, 250, {190}, kOff, 10, 2, true, false},
        DragCase{"AndBackBecomesTheLow", -50, kOff, 250, {190, 210}, -10, kOff, 1, false, true},
        DragCase{"AndUpAgainBecomesTheHigh", -50, kOff, 250, {190, 210, 150}, kOff, 50, 2, true, false},
        DragCase{"LowFollowsAboveZeroWhileTheHighIsOn", -50, 100, 250, {190}, 10, 100, 0, false, true},
        DragCase{"HighAcrossZeroBecomesTheLow", kOff, 100, 100, {250}, -50, kOff, 1, false, true},
        DragCase{"LowWinsATie", -4, 4, 200, {230}, -30, 4, 0, true, true},
        DragCase{"OffLowPickedUpAtTheEdge", kOff, kOff, 398, {300}, -100, kOff, 0, false, true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(ThresholdOverlayTest, WithoutTheLeftButtonAMoveOnlyShowsTheCursor)
{
    ASSERT_TRUE(Press(250));
    pointer.buttons = Qt::RightButton;
    EXPECT_TRUE(Move(280));
    EXPECT_EQ(overlay->DesiredLow(), -50.0f);
    Release(280);
    // Over a line: the split cursor; away from both: this overlay's request withdrawn.
    EXPECT_TRUE(Move(252));
    EXPECT_EQ(view->CursorRequests().value(overlay->Uuid().toString()), Qt::SplitVCursor);
    EXPECT_FALSE(Move(100));
    EXPECT_FALSE(view->CursorRequests().contains(overlay->Uuid().toString()));
}

TEST_F(ThresholdOverlayTest, EventsAHostForwardsAreTakenInItsPixels)
{
    // A hidden view in a host gets the host's events in the host's pixels.
    TestView* hosted = NewView(QRect(30, 40, 100, 402));
    QSVurizThresholdControl* o = Attach(hosted, kChannel);
    pointer.buttons = Qt::LeftButton;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 40 + 258), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(hosted, &press);
    EXPECT_TRUE(o->LowArmed());
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 40 + 280), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hosted, &move);
    EXPECT_EQ(o->DesiredLow(), -80.0f);
}

TEST_F(ThresholdOverlayTest, OneRequestATickAndNeverAValueTwice)
{
    ASSERT_TRUE(Press(250));
    Move(260);
    Move(270);
    Move(280);
    overlay->Update(false);
    QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(PacketFloat(sent[0], kLowAt), -80.0f);
    EXPECT_EQ(PacketFloat(sent[0], kHighAt), kMaximum);
    EXPECT_EQ(quint32(quint8(sent[0][8])) << 24 | quint32(quint8(sent[0][9])) << 16 |
                  quint32(quint8(sent[0][10]) | quint8(sent[0][11]) << 8),
              BlockGUID(sig.Cache(), kValuesBlock, kChannel));
    EXPECT_EQ(overlay->LastLow(), -80.0f);

    // Nothing new: nothing sent, however many ticks.
    overlay->Update(false);
    overlay->Update(false);
    EXPECT_TRUE(requests.Quiet());
    // Not acknowledged: the line stays where the instrument left it.
    EXPECT_EQ(overlay->Low(), -50.0f);

    // Back and forth within one tick: one request with where it ended.
    Move(300);
    Move(290);
    overlay->Update(false);
    sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(PacketFloat(sent[0], kLowAt), -90.0f);
    // Dragged back to a value already sent and never acknowledged: not again.
    Move(280);
    overlay->Update(false);
    EXPECT_EQ(requests.Take(1).size(), 1); // -80 differs from the last sent (-90)
    Move(280);
    overlay->Update(false);
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(ThresholdOverlayTest, LinesMoveOnlyWithTheAcknowledgement)
{
    ASSERT_TRUE(Press(250));
    Move(280);
    overlay->Update(false);
    ASSERT_EQ(requests.Take(1).size(), 1);
    EXPECT_EQ(overlay->Low(), -50.0f);
    const quint32 changes = overlay->ChangeCount();

    // The instrument answers with other values than asked (mirroring, its
    // own limits): the lines show what it acknowledged.
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -75.0f, 75.0f));
    overlay->Update(false);
    EXPECT_EQ(overlay->Low(), -75.0f);
    EXPECT_EQ(overlay->High(), 75.0f);
    EXPECT_EQ(overlay->DesiredLow(), -75.0f);
    EXPECT_EQ(overlay->LastLow(), -75.0f);
    EXPECT_EQ(overlay->LastHigh(), 75.0f);
    // (the editor tells of every change twice)
    EXPECT_GT(overlay->ChangeCount(), changes);
    // The acknowledgement is no request of ours: nothing goes out.
    EXPECT_TRUE(requests.Quiet());

    // A drag value not yet sent when an answer arrives is dropped.
    Move(300);
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -60.0f, 75.0f));
    overlay->Update(false);
    EXPECT_EQ(overlay->DesiredLow(), -60.0f);
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(ThresholdOverlayTest, ATypedValueIsSentByTheEditorAlone)
{
    CorvaneVexaFloatArrayControl* editor = overlay->HiLoCtrl();
    ASSERT_EQ(editor->RowCount(), 2);
    // Row "hi" is "Values"[1].
    editor->RowField(0)->setText(QStringLiteral("120"));
    emit editor->RowField(0)->editingFinished();
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(PacketFloat(sent[0], kHighAt), 120.0f);
    EXPECT_EQ(PacketFloat(sent[0], kLowAt), -50.0f);
    overlay->Update(false);
    EXPECT_TRUE(requests.Quiet());
    EXPECT_EQ(overlay->High(), kMaximum);
}

TEST_F(ThresholdOverlayTest, TheTickDragsOnOutsideTheViewAndDisarmsWhenIdle)
{
    ASSERT_TRUE(Press(250));
    Move(260);
    // Below the view, where it gets no events: the tick takes the pointer,
    // and beyond the visible limit the line goes off.
    pointer.global = view->mapToGlobal(QPoint(50, 450));
    overlay->Update(false);
    EXPECT_EQ(overlay->DesiredLow(), kMinimum);
    EXPECT_TRUE(overlay->LowArmed());
    // Button up away from both lines: idle again.
    pointer.buttons = Qt::NoButton;
    pointer.global = view->mapToGlobal(QPoint(50, 100));
    overlay->Update(false);
    EXPECT_FALSE(overlay->LowArmed() || overlay->HighArmed());
    EXPECT_EQ(overlay->SwitchMode(), 0);

    // Button up over a line: the pick-up stays.
    ASSERT_TRUE(Press(250));
    pointer.buttons = Qt::NoButton;
    pointer.global = view->mapToGlobal(QPoint(50, 252));
    overlay->Update(false);
    EXPECT_TRUE(overlay->LowArmed());
}

TEST_F(ThresholdOverlayTest, HiddenOrDisabledControlsLeaveTheMouseToTheView)
{
    overlay->SetControlsVisible(false);
    EXPECT_FALSE(Press(250));
    EXPECT_FALSE(overlay->LowArmed());
    overlay->SetControlsVisible(true);
    overlay->SetControlsEnabled(false);
    EXPECT_FALSE(overlay->IsEnabled());
    EXPECT_FALSE(overlay->HiLoCtrl()->isEnabled());
    EXPECT_FALSE(Press(250));
    EXPECT_FALSE(Move(260));
    overlay->SetControlsEnabled(true);
    EXPECT_TRUE(Press(250));
}

TEST_F(ThresholdOverlayTest, TheRangeWidensForThresholdsInUseOnly)
{
    struct Case
    {
        const char* name;
        float low, high;
        float range;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"InRange", -150, 150, 200},
        {"LowBeyond", -300, kMaximum, 300 * 1.1f},
        {"HighBeyond", -50, 250, 250 * 1.1f},
        {"BothOff", kMinimum, kMaximum, 200},
        {"NoNumbers", kNaN, inf, 200},
        {"NegativeInfinity", -inf, -inf, 200},
        {"NegativeHighNeverWidens", -50, -300, 200},
    };
    for (const Case& c : cases) {
        TestView* v = NewView(QRect(0, 0, 100, 402));
        QSVurizThresholdControl* o = Attach(v, kChannel);
        ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, c.low, c.high)) << c.name;
        o->Update(false);
        EXPECT_FLOAT_EQ(v->DisplayRngMax(), c.range) << c.name;
        // The range only grows.
        o->Update(false);
        EXPECT_FLOAT_EQ(v->DisplayRngMax(), c.range) << c.name;
    }
}

TEST_F(ThresholdOverlayTest, RequiredRangeAndOffScaleLines)
{
    struct Case
    {
        const char* name;
        float low, high;
        float required;
        float range;
        bool valid;
        int lowFlash, highFlash;
    };
    const Case cases[] = {
        {"Both", -120, 80, 120, 200, true, 0, 0},
        {"BothOff", kMinimum, kMaximum, 0, 1, true, 0, 0},
        {"LowBelow", -150, kMaximum, 150, 100, false, 5, 0},
        {"LowOff", kMinimum, kMaximum, 0, 100, true, 0, 0},
        {"HighAbove", -50, 150, 150, 100, false, 0, 5},
        {"BothOut", -150, 150, 150, 100, false, 5, 5},
        {"PositiveLowAboveIsNoOffence", 150, kMaximum, 150, 100, true, 0, 0},
        {"NegativeHighBelowIsNoOffence", -50, -150, 150, 100, true, 0, 0},
        {"NoNumbersAreOff", kNaN, kNaN, 0, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        TestView* v = NewView(QRect(0, 0, 100, 402));
        QSVurizThresholdControl* o = Attach(v, kChannel);
        ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, c.low, c.high)) << c.name;
        o->Update(false);
        EXPECT_EQ(o->RequiredDisplayRng(), c.required) << c.name;
        EXPECT_EQ(v->RequiredDisplayRng(), c.required) << c.name;
        v->SetModified(false);
        EXPECT_EQ(o->DisplayRngIsValid(c.range), c.valid) << c.name;
        EXPECT_EQ(o->LowFlashSteps(), c.lowFlash) << c.name;
        EXPECT_EQ(o->HighFlashSteps(), c.highFlash) << c.name;
        EXPECT_EQ(v->IsModified(), c.lowFlash || c.highFlash) << c.name;
    }
}

namespace {

// The same overlays on views that a GL host paints.
class ThresholdOverlayDrawing : public ThresholdOverlayTest
{
protected:
    ThresholdOverlayDrawing() : host(&sig.Cache()) { host.setFixedSize(120, 440); }

    std::pair<TestView*, QSVurizThresholdControl*> Hosted()
    {
        auto* v = new TestView(&sig.Cache(), sig.Metadata(RawSignal(2), 0), sig.Feed(RawSignal(2)), nullptr,
                               QPointF(10, 10), QSizeF(100, 402), &host.origin, &host.visibleSize, &host.zoom,
                               &host);
        host.Adopt(v);
        return {v, Attach(v, kChannel)};
    }

    TestHost host;
};

} // namespace

TEST_F(ThresholdOverlayDrawing, AnOffScaleLineFlashesFiveStepsOneEveryEighthDraw)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    auto [v, o] = Hosted();
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -150.0f, kMaximum));
    o->Update(false);
    host.Render();
    o->Draw();
    ASSERT_FALSE(o->DisplayRngIsValid(100));
    ASSERT_EQ(o->LowFlashSteps(), 5);
    int draws = 0;
    while (o->LowFlashSteps() > 0 && draws < 100) {
        v->SetModified(false);
        host.Render();
        o->Draw();
        ++draws;
        // While it flashes the view is asked for the next picture.
        EXPECT_TRUE(v->IsModified() || o->LowFlashSteps() == 0);
    }
    EXPECT_GE(draws, 33);
    EXPECT_LE(draws, 40);

    // Nothing new in the view: the overlay does not draw again.
    const int count = o->DrawCount();
    v->SetModified(false);
    o->Draw();
    EXPECT_EQ(o->DrawCount(), count + 1);
    EXPECT_FALSE(v->IsModified());
    // Hidden controls: no draw at all.
    o->SetControlsVisible(false);
    host.Render();
    o->Draw();
    EXPECT_EQ(o->DrawCount(), count + 1);
}

TEST_F(ThresholdOverlayDrawing, LinkedOverlaysHoldEachOtherAndForgetOneThatGoes)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    auto [a, oa] = Hosted();
    auto [b, ob] = Hosted();
    auto [c, oc] = Hosted();
    oa->AddSynchronizedControl(ob);
    ob->AddSynchronizedControl(oc);
    oa->AddSynchronizedControl(oa);
    oa->AddSynchronizedControl(nullptr);
    oc->AddSynchronizedControl(oa);
    const auto holds = [](QSVurizThresholdControl* o, QList<QSVurizThresholdControl*> others) {
        QList<QSVurizThresholdControl*> got = o->SynchronizedControls();
        std::sort(got.begin(), got.end());
        std::sort(others.begin(), others.end());
        return got == others;
    };
    EXPECT_TRUE(holds(oa, {ob, oc}));
    EXPECT_TRUE(holds(ob, {oa, oc}));
    EXPECT_TRUE(holds(oc, {oa, ob}));

    host.views.removeOne(b);
    delete b;
    EXPECT_TRUE(holds(oa, {oc}));
    EXPECT_TRUE(holds(oc, {oa}));

    // A flash of one redraws its partners' views at once.
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -150.0f, kMaximum));
    oa->Update(false);
    oc->Update(false);
    host.Render();
    ASSERT_FALSE(oa->DisplayRngIsValid(100));
    const quint64 before = c->DrawCount();
    oa->Draw();
    EXPECT_GT(c->DrawCount(), before);

    // Clearing its own list leaves the partner's; going leaves none.
    oa->ClearSynchronizedControls();
    EXPECT_TRUE(oa->SynchronizedControls().isEmpty());
    EXPECT_TRUE(holds(oc, {oa}));
    host.views.removeOne(a);
    delete a;
    EXPECT_TRUE(oc->SynchronizedControls().isEmpty());
    ASSERT_FALSE(oc->DisplayRngIsValid(100));
    host.Render();
    oc->Draw();
}
