// The hoop-sorting overlay on a spike view in a GL host over the catalog
// fixture, driven by synthetic mouse and key events in the host's pixels
// and a scripted button state: adding and placing a hoop, moving and
// stretching it, the trash, hiding and clearing units, "Clear Units", the
// requests the update tick sends and the acknowledgements that alone make
// hoops active, and the local sorting while a hoop is held.
//
// The view is 520 x 402 pixels over +-200 uV at 0.25 uV a bit: y (upward)
// stands at 4 (y - 201) bits and x at sample x / 10. The model's channel 3
// has unit 1's hoop 0 on at sample 10 over -200 .. 200 bits (x 100, y 151
// to 251) and unit 3's hoop 0 at sample 10 over -400 .. 400; unit 2 is
// empty. Unit u's buttons sit on row y = 407 - 30 u: add at x 470 (500 for
// an empty unit), hide at 489, clear at 508; the trash spans x 484 .. 514,
// y 6 .. 36.
#include "GLTestSupport.h"
#include "HoopTestSupport.h"
#include "LookupTestSupport.h"
#include "QSHoop.h"
#include "QSHoopSet.h"
#include "QSHoopSortingControl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace SignalViewTest;

namespace {

constexpr int kChannel = 3;
constexpr int W = 520;
constexpr int H = 402;

int Row(int unit)
{
    return H + 5 - 30 * unit;
}

// Counts what reaches the view past the overlay.
class SeenByView : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
            ++seen;
            break;
        default:
            break;
        }
        return false;
    }
    int seen = 0;
};

class HoopOverlayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shared = new Signals(*HoopModel(1, {{1, 0, 1, 10, -200, 200}, {3, 0, 1, 10, -400, 400}}));
        original = new QByteArray(HoopPacket(shared->Cache(), kChannel));
    }
    static void TearDownTestSuite()
    {
        delete shared;
        delete original;
        shared = nullptr;
        original = nullptr;
    }

    HoopOverlayTest() : writer(sig), host(&sig.Cache())
    {
        CorvaneColorScheme::SetColor(scheme.bg, 0.0f, 0.0f, 0.0f);
        // 480 high: the test display's software GL reads other heights
        // back offset.
        host.setFixedSize(600, 480);
        feed = writer.NewFeed(kChannel);
        view = NewView(QSizeF(W, H));
        overlay = view->HoopOverlay();
        overlay->SetPointerState(&pointer);
        // The test's counter sees only what the overlay lets through.
        view->removeEventFilter(overlay);
        view->installEventFilter(&seen);
        view->installEventFilter(overlay);
        EXPECT_TRUE(GLTest::ShowAndWait(&host));
        host.Render();
    }
    ~HoopOverlayTest() override
    {
        for (SignalView* v : qAsConst(host.views))
            delete v;
        host.views.clear();
        InstrumentSetsHoops(sig.Cache(), kChannel, *original);
    }

    EventSignalView* NewView(QSizeF size)
    {
        VexaSignalMetadata* md = sig.Metadata(SpikeSignal(kChannel), 0);
        md->mBitsToUnits = kMicrovoltsPerBit;
        auto* v = new EventSignalView(&sig.Cache(), md, feed, &scheme, QStringLiteral("spk"), false, QPointF(10, 10),
                                      size, &host.origin, &host.visibleSize, &host.zoom, false, false, true, false,
                                      true, &host, {});
        v->SetSortingMethod(EventSignalView::SortingHoops);
        // Moves without a button reach a widget only while it tracks them.
        v->SetMouseTracking(true);
        host.Adopt(v);
        return v;
    }

    // An event at view pixel (x, y upward), sent in the host's pixels as
    // the panel forwards it; true when the overlay took it.
    bool Send(QEvent::Type type, int x, int y)
    {
        const QPoint at = view->geometry().topLeft() + QPoint(x, view->height() - y);
        pointer.global = host.mapToGlobal(at);
        const int before = seen.seen;
        QMouseEvent e(type, QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      pointer.buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
        return seen.seen == before;
    }
    bool Press(int x, int y)
    {
        pointer.buttons = Qt::LeftButton;
        return Send(QEvent::MouseButtonPress, x, y);
    }
    bool Move(int x, int y) { return Send(QEvent::MouseMove, x, y); }
    void Release(int x, int y)
    {
        pointer.buttons = Qt::NoButton;
        Send(QEvent::MouseButtonRelease, x, y);
    }
    void Click(int x, int y)
    {
        Press(x, y);
        Release(x, y);
    }
    bool Escape()
    {
        const int before = seen.seen;
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
        return seen.seen > before;
    }
    // One refresh of the host: the views' update ticks and paints.
    void Tick() { host.Tick(); }

    QSHoop* Hoop(int unit, int h) { return overlay->Sets().at(unit)->At(h); }
    // The instrument acknowledges exactly what it was sent.
    void Acknowledge(const QByteArray& sent)
    {
        QByteArray pkt = HoopPacket(sig.Cache(), kChannel);
        pkt.replace(kFlagsAt, pkt.size() - kFlagsAt, sent.mid(kFlagsAt, pkt.size() - kFlagsAt));
        ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, pkt));
    }

    static Signals* shared;
    static QByteArray* original;
    Signals& sig = *shared;
    SpikeWriter writer;
    PanelHost host;
    VexaSignalFeed* feed = nullptr;
    EventSignalView* view = nullptr;
    QSHoopSortingControl* overlay = nullptr;
    ScriptedPointer pointer;
    CorvaneColorScheme scheme;
    SeenByView seen;
    ForwardPortCatcher requests;
};

Signals* HoopOverlayTest::shared = nullptr;
QByteArray* HoopOverlayTest::original = nullptr;

TEST_F(HoopOverlayTest, StartsFromTheInstrumentsHoops)
{
    ASSERT_EQ(overlay->Sets().size(), 1 + kUnits);
    EXPECT_EQ(overlay->Sets().at(0)->UnitID(), 0);
    EXPECT_EQ(Hoop(1, 0)->UiState(), QSHoop::Active);
    EXPECT_EQ(Hoop(1, 1)->UiState(), QSHoop::Disabled);
    EXPECT_EQ(Hoop(3, 0)->UiState(), QSHoop::Active);
    EXPECT_TRUE(overlay->SortingEnabled());
    EXPECT_TRUE(view->SortingOn());
    EXPECT_EQ(overlay->SignalViewYToBits(251), 200);
    EXPECT_EQ(overlay->SignalViewXToSampleIndex(100), 10);
    EXPECT_EQ(overlay->BitsToSignalViewY(-200), 151);
    // The rows were drawn: their regions are where the buttons are.
    EXPECT_EQ(overlay->Sets().at(1)->AddHoopButtonRegion(), TRect(460, Row(1) - 10, 480, Row(1) + 10));
    EXPECT_EQ(overlay->Sets().at(2)->AddHoopButtonRegion(), TRect(490, Row(2) - 10, 510, Row(2) + 10));
    EXPECT_EQ(overlay->Sets().at(1)->ClearButtonRegion(), TRect(498, Row(1) - 10, 518, Row(1) + 10));
    EXPECT_EQ(overlay->TrashRegion(), TRect(W - 36, 6, W - 6, 36));
    EXPECT_EQ(overlay->ResetButton()->text(), QStringLiteral("Clear Units"));
    EXPECT_TRUE(overlay->Toolbar()->isEnabled());
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(HoopOverlayTest, AddAndPlaceAHoopThatIsSentOnceTheButtonIsUp)
{
    // Take a hoop of unit 2: the release of the click keeps it taken.
    EXPECT_TRUE(Press(500, Row(2)));
    Release(500, Row(2));
    ASSERT_TRUE(overlay->Placing());
    QSHoop* hoop = overlay->HeldHoop();
    ASSERT_NE(hoop, nullptr);
    EXPECT_EQ(hoop->HoopSet()->UnitID(), 2);
    EXPECT_EQ(hoop->UiState(), QSHoop::Inactive);
    EXPECT_EQ(view->CursorRequests().value(overlay->Uuid().toString()), Qt::CrossCursor);

    // Press at +50 uV on sample 20, drag down to -30 uV.
    EXPECT_TRUE(Press(200, 251));
    EXPECT_EQ(hoop->UiState(), QSHoop::UnderConstruction);
    EXPECT_EQ(hoop->MaxDesired(), 200);
    EXPECT_EQ(hoop->MinDesired(), 200 - 12); // 3 pixels below
    EXPECT_EQ(hoop->EnabledDesired(), 0);
    EXPECT_TRUE(Move(203, 171));
    EXPECT_EQ(hoop->MinDesired(), -120);
    EXPECT_EQ(hoop->MaxDesired(), 200);
    EXPECT_EQ(hoop->OffsetDesired(), 20);
    // Nothing goes while the button is down.
    Tick();
    EXPECT_TRUE(requests.Quiet());

    Release(203, 171);
    EXPECT_FALSE(overlay->Placing());
    EXPECT_EQ(overlay->HeldHoop(), nullptr);
    EXPECT_EQ(hoop->EnabledDesired(), 1);
    Tick();
    QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    const HoopRecord r = HoopAt(sent[0], 2, 0);
    EXPECT_EQ(r.on, 1);
    EXPECT_EQ(r.sample, 20);
    EXPECT_EQ(r.min, -120);
    EXPECT_EQ(r.max, 200);
    EXPECT_EQ(HoopAt(sent[0], 1, 0).sample, 10); // the rest as acknowledged
    EXPECT_EQ(hoop->UiState(), QSHoop::UnderConstruction);

    // Until acknowledged it is sent on every tick.
    Tick();
    EXPECT_EQ(requests.Take(1).size(), 1);
    Acknowledge(sent[0]);
    Tick();
    EXPECT_EQ(hoop->UiState(), QSHoop::Active);
    EXPECT_EQ(hoop->Min(), -120);
    Tick();
    EXPECT_TRUE(requests.Quiet());
}

struct DragCase
{
    const char* name;
    int pressY;           // on unit 1's hoop 0 (x 100, y 151 .. 251)
    QPoint to;            // where the drag ends
    int grabAfter;        // the grab mode at the end
    int offset, min, max; // the desired record after
};

class HoopDrag : public HoopOverlayTest, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(HoopDrag, MovesOrStretchesTheHeldHoop)
{
    const DragCase& c = GetParam();
    ASSERT_TRUE(Press(100, c.pressY));
    EXPECT_EQ(overlay->HeldHoop(), Hoop(1, 0));
    for (int k = 1; k <= 4; ++k)
        Move(100 + (c.to.x() - 100) * k / 4, c.pressY + (c.to.y() - c.pressY) * k / 4);
    EXPECT_EQ(overlay->Grab(), c.grabAfter);
    EXPECT_EQ(Hoop(1, 0)->OffsetDesired(), c.offset);
    EXPECT_EQ(Hoop(1, 0)->MinDesired(), c.min);
    EXPECT_EQ(Hoop(1, 0)->MaxDesired(), c.max);
    // The instrument's copy is untouched until acknowledged.
    EXPECT_EQ(Hoop(1, 0)->Min(), -200);
    Release(c.to.x(), c.to.y());
    EXPECT_EQ(overlay->HeldHoop(), nullptr);
    EXPECT_EQ(overlay->Grab(), 0);
    EXPECT_EQ(Hoop(1, 0)->UiState(), QSHoop::Active);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoopDrag,
    ::testing::Values(DragCase{"UpperEndUp", 250, {100, 281}, 2, 10, -200, 320},
                      DragCase{"LowerEndDown", 152, {100, 101}, 3, 10, -400, 200},
                      // Past the other end the ends swap and the drag goes on from there.
                      DragCase{"LowerEndAboveTheUpper", 151, {100, 301}, 2, 10, 200, 400},
                      DragCase{"UpperEndBelowTheLower", 251, {100, 101}, 3, 10, -400, -200},
                      DragCase{"WholeHoopUpAndRight", 201, {300, 241}, 1, 30, -40, 360},
                      DragCase{"WholeHoopToTheLeftEdgeKeepsSampleOne", 201, {0, 201}, 1, 1, -200, 200},
                      DragCase{"WholeHoopPastTheRightEdgeStaysOnTheSpike", 201, {900, 201}, 1, 51, -200, 200},
                      // Its maximum would pass 32767: the values stay, the offset moves.
                      DragCase{"WholeHoopFarUp", 201, {200, 40000}, 1, 20, -200, 200}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(HoopOverlayTest, PressesThatTakeNothingGoOnToTheView)
{
    EXPECT_FALSE(Press(300, 300)); // no hoop there
    Release(300, 300);
    // Unit 1 with all four hoops on: its add button takes none.
    QByteArray full = HoopPacket(sig.Cache(), kChannel);
    for (int h = 1; h < kHoopsPerUnit; ++h)
        PutHoop(full, {1, h, 1, quint16(20 + h), -10, 10});
    ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, full));
    Tick();
    host.Render();
    EXPECT_FALSE(Press(470, Row(1)));
    EXPECT_EQ(overlay->HeldHoop(), nullptr);
    EXPECT_FALSE(overlay->Placing());
    Release(470, Row(1));
    // Moves over nothing go on too; over a hoop the overlay takes them.
    EXPECT_FALSE(Move(300, 300));
    EXPECT_TRUE(Move(100, 201));
    EXPECT_EQ(view->CursorRequests().value(overlay->Uuid().toString()), Qt::PointingHandCursor);
}

TEST_F(HoopOverlayTest, AHoopDroppedIntoTheTrashIsDeleted)
{
    // Rows of the trash's top edge (y 36) in a colour, 10 pixels in from
    // the view's right edge.
    const auto edgeRows = [&](float r, float g, float b) {
        int n = 0;
        for (int y = 30; y <= 42; ++y)
            n += GLTest::Near(GLTest::ReadPixel(10 + W - 10, 10 + y), r, g, b) ? 1 : 0;
        return n;
    };
    Tick();
    EXPECT_GE(edgeRows(0.6f, 0.6f, 0.6f), 1);
    EXPECT_EQ(edgeRows(0.8f, 0.0f, 0.0f), 0);

    ASSERT_TRUE(Press(100, 201));
    Move(300, 100);
    EXPECT_EQ(overlay->HoopOverTrash(), nullptr);
    Move(500, 20);
    EXPECT_EQ(overlay->HoopOverTrash(), Hoop(1, 0));
    Tick();
    // Red and three pixels wide while the hoop is over it.
    EXPECT_GE(edgeRows(0.8f, 0.0f, 0.0f), 3);
    EXPECT_EQ(edgeRows(0.6f, 0.6f, 0.6f), 0);

    // Out again: no longer over the trash.
    Move(300, 100);
    EXPECT_EQ(overlay->HoopOverTrash(), nullptr);
    Move(500, 20);
    Release(500, 20);
    EXPECT_EQ(overlay->HoopOverTrash(), nullptr);
    EXPECT_EQ(Hoop(1, 0)->UiState(), QSHoop::Disabled);
    EXPECT_EQ(Hoop(1, 0)->EnabledDesired(), 0);
    Tick();
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(HoopAt(sent[0], 1, 0).on, 0);
    EXPECT_EQ(edgeRows(0.8f, 0.0f, 0.0f), 0);
}

TEST_F(HoopOverlayTest, EscapeRemovesTheNewHoopAndStillReachesTheView)
{
    // Taken, not placed.
    Click(500, Row(2));
    QSHoop* taken = overlay->HeldHoop();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(Escape());
    EXPECT_FALSE(overlay->Placing());
    EXPECT_EQ(overlay->HeldHoop(), nullptr);
    EXPECT_EQ(taken->UiState(), QSHoop::Disabled);
    EXPECT_FALSE(view->CursorRequests().contains(overlay->Uuid().toString()));

    // Placed and being dragged.
    Click(500, Row(2));
    taken = overlay->HeldHoop();
    Press(200, 251);
    Move(200, 171);
    EXPECT_EQ(taken->UiState(), QSHoop::UnderConstruction);
    EXPECT_TRUE(Escape());
    EXPECT_EQ(taken->UiState(), QSHoop::Disabled);
    EXPECT_EQ(taken->EnabledDesired(), 0);
    Release(200, 171);
    EXPECT_EQ(taken->EnabledDesired(), 0);
    // Escape without a new hoop changes nothing.
    const quint32 changes = overlay->ChangeCount();
    EXPECT_TRUE(Escape());
    EXPECT_EQ(overlay->ChangeCount(), changes);
}

TEST_F(HoopOverlayTest, AClickOnAnotherAddButtonTakesAHoopThereInstead)
{
    Click(500, Row(2));
    QSHoop* first = overlay->HeldHoop();
    Click(470, Row(3));
    EXPECT_EQ(first->UiState(), QSHoop::Disabled);
    ASSERT_NE(overlay->HeldHoop(), nullptr);
    EXPECT_EQ(overlay->HeldHoop()->HoopSet()->UnitID(), 3);
    EXPECT_EQ(overlay->HeldHoop(), Hoop(3, 1));
    // Twice on one button: the hoop taken first goes back, a free one is taken.
    Click(470, Row(3));
    EXPECT_EQ(overlay->HeldHoop(), Hoop(3, 2));
    EXPECT_EQ(Hoop(3, 1)->UiState(), QSHoop::Disabled);
    // The clear button cancels the placing; the unit keeps its hoop.
    Click(508, Row(3));
    EXPECT_FALSE(overlay->Placing());
    EXPECT_EQ(Hoop(3, 0)->UiState(), QSHoop::Active);
    EXPECT_EQ(Hoop(3, 0)->EnabledDesired(), 1);
}

TEST_F(HoopOverlayTest, APlacedHoopWaitingForTheInstrumentIsNotTakenAgain)
{
    Click(500, Row(2));
    Press(200, 251);
    Release(200, 251);
    QSHoop* placed = Hoop(2, 0);
    EXPECT_EQ(placed->UiState(), QSHoop::UnderConstruction);
    // Sent, never acknowledged; the row now has its buttons.
    Tick();
    EXPECT_EQ(requests.Take(1).size(), 1);
    // Another hoop of unit 2 before any acknowledgement.
    Click(470, Row(2));
    EXPECT_EQ(overlay->HeldHoop(), Hoop(2, 1));
    EXPECT_EQ(placed->UiState(), QSHoop::UnderConstruction);
    EXPECT_EQ(placed->EnabledDesired(), 1);
}

TEST_F(HoopOverlayTest, HidingAUnitGreysItsSpikesAndSendsNothing)
{
    const int hide = W - 31;
    EXPECT_TRUE(Press(hide, Row(1)));
    Release(hide, Row(1));
    EXPECT_FALSE(overlay->Sets().at(1)->Visible());
    EXPECT_FALSE(overlay->UnitIsVisible(1));
    EXPECT_TRUE(overlay->UnitIsVisible(3));
    EXPECT_TRUE(overlay->UnitIsVisible(200));
    Tick();
    EXPECT_TRUE(requests.Quiet());
    // The disc shrinks to radius 3: background 5 pixels from its centre.
    const QColor five = GLTest::ReadPixel(10 + hide + 5, 10 + Row(1));
    const QColor two = GLTest::ReadPixel(10 + hide + 2, 10 + Row(1));
    EXPECT_TRUE(GLTest::Near(two, 1.0f, 0.2f, 0.8f)) << two.name().toStdString();
    EXPECT_TRUE(GLTest::Near(five, 0.5f, 0.5f, 0.5f)) << five.name().toStdString();
    // A unit without hoops has no hide button.
    EXPECT_FALSE(Press(hide, Row(2)));
    Release(hide, Row(2));
    EXPECT_TRUE(overlay->Sets().at(2)->Visible());
    Click(hide, Row(1));
    EXPECT_TRUE(overlay->Sets().at(1)->Visible());
}

TEST_F(HoopOverlayTest, ClearUnitsIsOneRequestAndWorksOnlyWhileSortingIsOn)
{
    const quint32 changes = overlay->ChangeCount();
    overlay->ResetButton()->click();
    EXPECT_EQ(overlay->ChangeCount(), changes + 2);
    for (int u = 1; u <= kUnits; ++u)
        EXPECT_EQ(overlay->Sets().at(u)->NonDisabledCount(), 0) << u;
    Tick();
    QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    for (int u = 1; u <= kUnits; ++u)
        for (int h = 0; h < kHoopsPerUnit; ++h)
            EXPECT_EQ(HoopAt(sent[0], u, h).on, 0);
    Acknowledge(sent[0]);
    Tick();
    Tick();
    EXPECT_TRUE(requests.Quiet());

    // Sorting off at the instrument: the tool bar is disabled.
    QByteArray off = HoopPacket(sig.Cache(), kChannel);
    qToLittleEndian<quint32>(0, reinterpret_cast<uchar*>(off.data()) + kFlagsAt);
    ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, off));
    Tick();
    EXPECT_FALSE(overlay->SortingEnabled());
    EXPECT_FALSE(overlay->Toolbar()->isEnabled());
}

TEST_F(HoopOverlayTest, ClearingAUnitSwitchesItsHoopsOff)
{
    Click(508, Row(3));
    EXPECT_EQ(overlay->Sets().at(3)->NonDisabledCount(), 0);
    EXPECT_EQ(Hoop(1, 0)->UiState(), QSHoop::Active);
    Tick();
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(HoopAt(sent[0], 3, 0).on, 0);
    EXPECT_EQ(HoopAt(sent[0], 1, 0).on, 1);
}

TEST_F(HoopOverlayTest, WhileAHoopIsHeldTheOverlaySortsTheSpikes)
{
    // Units 1 and 3 both pass: unit 1.
    writer.Add(kChannel, 3, Flat(0));
    // Only unit 3's wider hoop.
    writer.Add(kChannel, 2, Flat(0, {{10, 300}}));
    ASSERT_TRUE(writer.Deliver());
    Tick(); // the view reads them
    VexaSegment* a = feed->PreviousEvent(2);
    VexaSegment* b = feed->PreviousEvent(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // No hoop held: the instrument's units stand, even with an edit pending.
    overlay->Sets().at(2)->At(0)->SetDesiredParameters(true, 5, 0, 0);
    EXPECT_EQ(overlay->UnitID(a, false), 3);
    EXPECT_EQ(overlay->UnitID(b, false), 2);
    // Forced (the view re-sorting what it shows), or a hoop held: its own.
    EXPECT_EQ(overlay->UnitID(a, true), 1);
    EXPECT_EQ(a->unit, 1);
    EXPECT_EQ(overlay->UnitID(b, true), 3);
    ASSERT_TRUE(Press(100, 201));
    EXPECT_EQ(overlay->UnitID(b, false), 3);
    Release(100, 201);
    EXPECT_EQ(overlay->UnitID(nullptr, true), 0);
}

TEST_F(HoopOverlayTest, AChangeWhileTheInstrumentWritesIsTakenLater)
{
    const quint32 guid = BlockGUID(sig.Cache(), kHoopBlock, kChannel);
    QByteArray moved = HoopPacket(sig.Cache(), kChannel);
    PutHoop(moved, {1, 0, 1, 12, -100, 100});
    ASSERT_TRUE(sig.Cache().BeginRewrite(guid));
    overlay->Update(false);
    EXPECT_EQ(Hoop(1, 0)->Offset(), 10);
    ASSERT_TRUE(sig.Cache().EndRewrite(guid));
    ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, moved));
    overlay->Update(false);
    EXPECT_EQ(Hoop(1, 0)->Offset(), 12);
    EXPECT_EQ(Hoop(1, 0)->OffsetDesired(), 12);
    EXPECT_EQ(overlay->ChangeCountSeen(), sig.Cache().PropChangeCount(guid));
}

TEST_F(HoopOverlayTest, AnEditInProgressKeepsItsValuesOverAnAcknowledgement)
{
    ASSERT_TRUE(Press(100, 250));
    Move(100, 281);
    QByteArray other = HoopPacket(sig.Cache(), kChannel);
    PutHoop(other, {1, 0, 1, 10, -100, 100});
    ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, other));
    overlay->Update(false);
    EXPECT_EQ(Hoop(1, 0)->Max(), 100);
    EXPECT_EQ(Hoop(1, 0)->MaxDesired(), 320);
    Release(100, 281);
    Tick();
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(HoopAt(sent[0], 1, 0).max, 320);
}

TEST_F(HoopOverlayTest, AClickOnAHoopWithoutAMoveLetsLaterChangesIn)
{
    Click(100, 201);
    Tick();
    EXPECT_FALSE(overlay->LocalEdit());
    QByteArray other = HoopPacket(sig.Cache(), kChannel);
    PutHoop(other, {1, 0, 1, 10, -100, 100});
    ASSERT_TRUE(InstrumentSetsHoops(sig.Cache(), kChannel, other));
    Tick();
    EXPECT_EQ(Hoop(1, 0)->MaxDesired(), 100);
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(HoopOverlayTest, AViewTooShortForTheRowsShowsHoopsButNoButtons)
{
    const TRect add = overlay->Sets().at(1)->AddHoopButtonRegion();
    const TRect trash = overlay->TrashRegion();
    // (6 units + 1) x 30 + 20 pixels: not taller.
    view->setGeometry(view->geometry().x(), view->geometry().bottom() - 229, W, 230);
    QSizeF size(W, 230);
    view->SetSizeGridUnits(size);
    view->ResizeGL(W, 230);
    host.Render();
    EXPECT_EQ(overlay->Sets().at(1)->AddHoopButtonRegion(), add);
    EXPECT_EQ(overlay->TrashRegion(), trash);
    // Where unit 1's row would be: the view's background, no row.
    const int y = 230 + 5 - 30;
    EXPECT_FALSE(GLTest::Near(GLTest::ReadPixel(10 + W - 10, 10 + y), 0.5f, 0.5f, 0.5f));
    // Unit 1's hoop: its lower tick (-50 uV, y 86) in unit 1's colour.
    const QColor tick = GLTest::ReadPixel(10 + 103, 10 + 86);
    EXPECT_TRUE(GLTest::Near(tick, 1.0f, 0.2f, 0.8f)) << tick.name().toStdString();
}

TEST_F(HoopOverlayTest, SwitchingSortingWritesTheFlagsWord)
{
    view->SetSortMethod(EventSignalView::SortingOff);
    EXPECT_FALSE(overlay->SortingEnabled());
    EXPECT_FALSE(view->SortingOn());
    Tick();
    QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(HoopFlags(sent[0]), 0u);
    // Back on before the instrument took it off: nothing differs.
    view->ToggleSortEnabled();
    EXPECT_TRUE(overlay->SortingEnabled());
    EXPECT_TRUE(view->SortingOn());
    Tick();
    EXPECT_TRUE(requests.Quiet());
}

} // namespace

