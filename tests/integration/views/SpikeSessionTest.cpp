// A user's session with a spike view and its hoop-sorting overlay: the
// simulator with the small model and the server host run as child
// processes; this process is an application with a client on the server's
// shared memory, a signal set, a signal server and a GL panel showing one
// spike channel with both overlays. The user switches sorting on, adds a
// hoop and places it with one drag; the simulated processor applies and
// acknowledges the descriptor and sorts the spikes it streams by it. A
// lost request is sent again on every tick; a threshold change the
// processor acknowledges clears the view.
#include "CorvaneGLWidget.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "EventSignalView.h"
#include "GLTestSupport.h"
#include "LiveNetwork.h"
#include "QSHoop.h"
#include "QSHoopSet.h"
#include "QSHoopSortingControl.h"
#include "QSVurizThresholdControl.h"
#include "Screenshot.h"
#include "ScriptedPointer.h"
#include "SignalViewHost.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalFeed.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kChannel = 3;
constexpr int W = 520;
constexpr int H = 402;
constexpr int kFlagsAt = 20;

// The panel: hosts the view in its GL context, as the multi-view panel
// does (alpha test on, so joints between spikes draw nothing).
class Panel : public CorvaneGLWidget, public SignalViewHost
{
public:
    explicit Panel(VexaCache* cache) : CorvaneGLWidget(cache, nullptr, false, nullptr, {}) {}

    bool ViewIsUnderMouse(SignalView* view) const override
    {
        return view && view->geometry().contains(mapFromGlobal(QCursor::pos()));
    }
    void RenderText(QPoint p, QString text, QFont font) override
    {
        renderText(double(p.x()), double(p.y()), 1.0, text, font);
    }
    QList<quint32> AudioOutputSignalGUIDs() const override { return {}; }
    QList<quint32> AudioOutputSourceGUIDs() const override { return {}; }
    VexaSignalSet* SignalSet() const override { return set; }
    void Update() override {}
    void HandleResize() override { MapVportToWidget(); }
    void paintGL() override {}
    void initializeGL() override
    {
        CorvaneGLWidget::initializeGL();
        glAlphaFunc(GL_GEQUAL, 0.5f);
        glEnable(GL_ALPHA_TEST);
        if (view)
            view->initializeGL();
    }
    // One refresh: the signal server bins, then the view's update tick.
    void Tick(VexaSignalServer& server)
    {
        server.Update(false);
        makeCurrent();
        MapVportToWidget();
        view->Update(false);
        glFinish();
    }

    VexaSignalSet* set = nullptr;
    EventSignalView* view = nullptr;
};

class SpikeSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("small"), &why)) << why;
        cache = net.client.get();
        if (!cache->PropBlockByLabelSHMEM(1, 2, QStringLiteral("Spike Hoop Set Descriptor Block"))
            || !cache->PropBlockByLabelSHMEM(1, 2, QStringLiteral("Threshold Values Descriptor Block")))
            GTEST_SKIP() << "the simulator's small model has no spike thresholds and hoops";
        set = std::make_unique<VexaSignalSet>(cache, VexaSignalSet::AllSelected, QList<quint32>());
        server = std::make_unique<VexaSignalServer>(cache);
        panel = std::make_unique<Panel>(cache);
        panel->set = set.get();
        // 480 high: the test display's software GL reads other heights back
        // offset.
        panel->setFixedSize(560, 480);

        VexaSignalMetadata* spikes = nullptr;
        for (VexaSignalMetadata* md : set->Signals())
            if (md->mStreamType == 2 && cache->EventStreamIdx(md->mGUID) == quint32(kChannel))
                spikes = md;
        ASSERT_NE(spikes, nullptr);
        VexaSignalFeed* feed = server->CreateFeed(spikes->mGUID);
        own = server->CreateFeed(spikes->mGUID);
        ASSERT_NE(feed, nullptr);
        ASSERT_NE(own, nullptr);
        view = new EventSignalView(cache, spikes, feed, nullptr, QStringLiteral("spk"), false, QPointF(10, 10),
                                   QSizeF(W, H), &origin, &visible, &zoom, false, false, true, true, true,
                                   panel.get(), {});
        panel->view = view;
        view->setGeometry(10, panel->height() - 10 - H, W, H);
        view->SetMouseTracking(true);
        view->show();
        view->hide();
        overlay = view->HoopOverlay();
        ASSERT_NE(overlay, nullptr);
        overlay->SetPointerState(&pointer);
        view->ThresholdOverlay()->SetPointerState(&pointer);
        hoopGuid = overlay->PropGUID();
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 5000));
        Tick();
    }
    void TearDown() override
    {
        delete view;
        if (panel)
            panel->view = nullptr;
    }

    void Tick() { panel->Tick(*server); }
    // Ticks until the condition holds.
    bool TickUntil(const std::function<bool()>& done, int ms = 5000)
    {
        return TestUtil::WaitUntil(
            [&] {
                Tick();
                return done();
            },
            ms);
    }
    quint32 AcknowledgedFlags() const
    {
        quint32 flags;
        std::memcpy(&flags, reinterpret_cast<const quint8*>(overlay->PropPacket()) + kFlagsAt, sizeof(flags));
        return flags;
    }
    // An event at view pixel (x, y upward), in the panel's pixels.
    void Send(QEvent::Type type, int x, int y)
    {
        const QPoint at = view->geometry().topLeft() + QPoint(x, H - y);
        pointer.global = panel->mapToGlobal(at);
        QMouseEvent e(type, QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, pointer.buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    }
    void Press(int x, int y)
    {
        pointer.buttons = Qt::LeftButton;
        Send(QEvent::MouseButtonPress, x, y);
    }
    void Release(int x, int y)
    {
        pointer.buttons = Qt::NoButton;
        Send(QEvent::MouseButtonRelease, x, y);
    }
    int Requests() { return net.ChangeRequests(hoopGuid); }
    bool RequestsReach(int n)
    {
        return TestUtil::WaitUntil([&] { return Requests() >= n; }, 3000);
    }
    // For a look, when CORVANE_SCREENSHOT_DIR is set: the panel as the
    // view drew it (with both overlays) and the view's tool bar.
    void Pictures(const QString& name)
    {
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        panel->makeCurrent();
        view->RedrawNow();
        glFinish();
        const int w = panel->width();
        const int h = panel->height();
        const std::vector<unsigned char> rgb = GLTest::ReadRect(0, 0, w, h);
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(h - 1 - y), &rgb[size_t(y) * size_t(w) * 3], size_t(w) * 3);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        view->EnableToolBar();
        QWidget* bar = view->ToolBar(SignalView::ControlClass(3));
        bar->resize(bar->sizeHint().expandedTo(QSize(420, 90)));
        TestUtil::Screenshot(bar, name + QStringLiteral("-toolbar"));
    }
    // Switches sorting on and waits for the processor to have it.
    void SortingOn()
    {
        view->SetSortMethod(EventSignalView::SortingHoops);
        ASSERT_TRUE(TickUntil([&] { return AcknowledgedFlags() != 0; }));
        ASSERT_TRUE(view->SortingOn());
    }

    TestUtil::LiveNetwork net;
    VexaCache* cache = nullptr;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<VexaSignalServer> server;
    std::unique_ptr<Panel> panel;
    EventSignalView* view = nullptr;
    QSHoopSortingControl* overlay = nullptr;
    VexaSignalFeed* own = nullptr;
    ScriptedPointer pointer;
    QPointF origin{0.0, 0.0};
    QSizeF visible{560.0, 480.0};
    float zoom = 1.0f;
    quint32 hoopGuid = 0;
};

} // namespace

TEST_F(SpikeSession, APlacedHoopIsSentOnReleaseAndTheProcessorSortsByIt)
{
    SortingOn();
    const int before = Requests();
    // Unit 1's add button, where its row is drawn (the row of an empty unit).
    const int row = H + 5 - 30;
    ASSERT_EQ(overlay->Sets().at(1)->AddHoopButtonRegion(), TRect(W - 30, row - 10, W - 10, row + 10));
    Press(W - 20, row);
    Release(W - 20, row);
    ASSERT_TRUE(overlay->Placing());
    // On sample 0, from the top of the view down to its bottom: -800 .. 796
    // bits, while the button is held nothing goes.
    Press(5, H - 2);
    Send(QEvent::MouseMove, 5, 2);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return Requests() > before; }, 300));
    QSHoop* hoop = overlay->Sets().at(1)->At(0);
    EXPECT_EQ(hoop->UiState(), QSHoop::UnderConstruction);
    const short lo = hoop->MinDesired();
    const short hi = hoop->MaxDesired();
    EXPECT_EQ(hoop->OffsetDesired(), 0);
    EXPECT_LT(lo, -700);
    EXPECT_GT(hi, 700);

    Release(5, 2);
    Tick();
    ASSERT_TRUE(RequestsReach(before + 1));
    // Sent, not yet acknowledged when the tick ended.
    EXPECT_EQ(hoop->UiState(), QSHoop::UnderConstruction);
    ASSERT_TRUE(TickUntil([&] { return hoop->UiState() == QSHoop::Active; }));
    EXPECT_EQ(hoop->Min(), lo);
    EXPECT_EQ(hoop->Max(), hi);

    // Spikes the processor makes from now on carry unit 1 exactly when
    // their first sample passes the hoop.
    for (int i = 0; i < 10; ++i)
        Tick();
    while (own->ReadEvent()) {
    }
    int seen = 0, sorted = 0;
    ASSERT_TRUE(TickUntil(
        [&] {
            while (VexaSegment* s = own->ReadEvent()) {
                const bool passes = s->SampleCount() > 0 && lo <= s->samples[0] && s->samples[0] <= hi;
                EXPECT_EQ(s->unit, passes ? 1 : 0);
                ++seen;
                sorted += s->unit == 1;
            }
            return seen >= 5;
        },
        20000))
        << seen << " spikes";
    EXPECT_GT(sorted, 0);
    EXPECT_GT(view->Shown(), 0);
    Pictures(QStringLiteral("spike-view-hoops"));
}

TEST_F(SpikeSession, ALostRequestIsSentAgainOnEveryTick)
{
    ASSERT_TRUE(net.sim.Run(QStringLiteral("change drop 2 hoops[%1]").arg(kChannel)).value("ok").toBool());
    view->SetSortMethod(EventSignalView::SortingHoops);
    const int before = Requests();
    for (int k = 1; k <= 3; ++k) {
        Tick();
        ASSERT_TRUE(RequestsReach(before + k)) << k;
    }
    EXPECT_EQ(AcknowledgedFlags(), 0u);
    const QJsonArray log = net.sim.Run(QStringLiteral("requests 0 100000")).value("entries").toArray();
    EXPECT_EQ(log.last().toObject().value("result").toString(), QStringLiteral("dropped: on command"));

    ASSERT_TRUE(net.sim.Run(QStringLiteral("change clear")).value("ok").toBool());
    ASSERT_TRUE(TickUntil([&] { return AcknowledgedFlags() != 0; }));
    // Acknowledged: nothing more goes.
    for (int i = 0; i < 3; ++i)
        Tick();
    const int settled = Requests();
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return Requests() > settled; }, 300));
}

TEST_F(SpikeSession, AnAcknowledgedThresholdChangeClearsTheView)
{
    ASSERT_TRUE(TickUntil([&] { return view->Shown() >= 3; }, 20000));
    while (own->ReadEvent()) {
    }
    QSVurizThresholdControl* threshold = view->ThresholdOverlay();
    QLineEdit* low = threshold->HiLoCtrl()->RowField(1);
    low->setText(QStringLiteral("-45"));
    emit low->editingFinished();
    // The tick that takes the acknowledgement empties the view; only what
    // that tick read is on screen after it.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const int shown = view->Shown();
            Tick();
            int read = 0;
            while (own->ReadEvent())
                ++read;
            if (threshold->Low() != -45.0f)
                return false;
            EXPECT_LE(view->Shown(), read) << "shown before: " << shown;
            return true;
        },
        5000));
}
