// A user's session with the threshold overlay of a continuous view: the
// simulator with the small model and the server host run as child
// processes; this process is an application with a client on the server's
// shared memory, a signal set and a signal server, and a continuous view of
// one channel with its spike channel's thresholds over it. The user drags
// the lines, types a value, switches mirroring and asks for automatic
// thresholds; the simulated processor applies and acknowledges, and the
// lines follow only what it acknowledged.
#include "ContinuousSignalView.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "LiveNetwork.h"
#include "QSVurizThresholdControl.h"
#include "ScriptedPointer.h"
#include "SignalViewHost.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kChannel = 3;
constexpr float kMaximum = 8191.75f; // the high threshold's off value in the model

// A panel without GL that hands its views the signal set.
class PlainHost : public QWidget, public SignalViewHost
{
public:
    bool ViewIsUnderMouse(SignalView*) const override { return false; }
    void RenderText(QPoint, QString, QFont) override {}
    QList<quint32> AudioOutputSignalGUIDs() const override { return {}; }
    QList<quint32> AudioOutputSourceGUIDs() const override { return {}; }
    VexaSignalSet* SignalSet() const override { return set; }

    VexaSignalSet* set = nullptr;
};

class ThresholdSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("small"), &why)) << why;
        VexaCache* cache = net.client.get();
        if (!cache->PropBlockByLabelSHMEM(1, 2, QStringLiteral("Threshold Values Descriptor Block")))
            GTEST_SKIP() << "the simulator's small model has no spike thresholds";
        set = std::make_unique<VexaSignalSet>(cache, VexaSignalSet::AllSelected, QList<quint32>());
        signalServer = std::make_unique<VexaSignalServer>(cache);
        host.set = set.get();

        // A continuous signal of the source that feeds spike channel 3.
        VexaSignalMetadata* shown = nullptr;
        for (VexaSignalMetadata* md : set->Signals())
            if (md->mStreamType == 2 && cache->EventStreamIdx(md->mGUID) == quint32(kChannel))
                for (VexaSignalMetadata* other : set->SignalsFromSource(md->mSourceGUID))
                    if (other->mStreamType == 1)
                        shown = other;
        ASSERT_NE(shown, nullptr);
        VexaSignalFeed* feed = signalServer->CreateFeed(shown->mGUID);
        ASSERT_NE(feed, nullptr);
        // 402 pixels over +-200 uV: the pointer at y stands at 200 - y uV.
        view = new ContinuousSignalView(cache, shown, feed, nullptr, QStringLiteral("cont"), QPointF(0, 0),
                                        QSizeF(100, 402), nullptr, nullptr, nullptr, false, false, true, true, &host,
                                        {});
        view->setGeometry(0, 0, 100, 402);
        overlay = view->ThresholdOverlay();
        ASSERT_NE(overlay, nullptr);
        overlay->SetPointerState(&pointer);
        guid = overlay->HiLoCtrl()->PropGUID();
        ASSERT_EQ(overlay->Low(), -50.0f);
        ASSERT_EQ(overlay->High(), kMaximum);
    }

    // The pointer on the view, the left button held.
    void Drag(int from, std::initializer_list<int> to)
    {
        pointer.buttons = Qt::LeftButton;
        Send(QEvent::MouseButtonPress, from);
        for (int y : to)
            Send(QEvent::MouseMove, y);
    }
    void Send(QEvent::Type type, int y)
    {
        pointer.global = view->mapToGlobal(QPoint(50, y));
        QMouseEvent e(type, QPointF(50, y), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      pointer.buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    }
    // The view's update tick for its overlay.
    void Tick() { view->UpdatePropCtls(); }
    // Ticks until the lines stand at low and high.
    bool LinesAt(float low, float high, int ms = 3000)
    {
        return TestUtil::WaitUntil(
            [&] {
                Tick();
                return overlay->Low() == low && overlay->High() == high;
            },
            ms);
    }
    int Requests() { return net.ChangeRequests(guid); }

    TestUtil::LiveNetwork net;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<VexaSignalServer> signalServer;
    PlainHost host;
    ContinuousSignalView* view = nullptr;
    QSVurizThresholdControl* overlay = nullptr;
    ScriptedPointer pointer;
    quint32 guid = 0;
};

} // namespace

TEST_F(ThresholdSession, ADragSendsOneRequestATickAndTheLinesFollowTheInstrument)
{
    Drag(250, {260, 270, 280});
    Tick();
    // Sent, not yet acknowledged: the line stays.
    EXPECT_EQ(overlay->Low(), -50.0f);
    ASSERT_TRUE(LinesAt(-80.0f, kMaximum)) << net.host.Out().All().toStdString();
    EXPECT_EQ(Requests(), 1);

    Send(QEvent::MouseMove, 300);
    Send(QEvent::MouseMove, 310);
    Tick();
    ASSERT_TRUE(LinesAt(-110.0f, kMaximum));
    // Ticks with nothing new send nothing.
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(Requests(), 2);
}

TEST_F(ThresholdSession, LostRequestsLeaveTheLinesAndAreNotSentAgain)
{
    ASSERT_TRUE(net.sim.Run(QStringLiteral("change drop 2 thresh[%1]").arg(kChannel)).value("ok").toBool());
    Drag(250, {280});
    Tick();
    EXPECT_FALSE(LinesAt(-80.0f, kMaximum, 600));
    EXPECT_EQ(overlay->Low(), -50.0f);
    EXPECT_EQ(overlay->DesiredLow(), -80.0f);
    EXPECT_EQ(Requests(), 1);
    const QJsonArray log = net.sim.Run(QStringLiteral("requests 0 100000")).value("entries").toArray();
    EXPECT_EQ(log.last().toObject().value("result").toString(), QStringLiteral("dropped: on command"));
}

TEST_F(ThresholdSession, WithMirroringTheLinesShowTheAcknowledgedPair)
{
    overlay->MirrorCtrl()->Button()->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            Tick();
            return overlay->MirrorCtrl()->Value();
        },
        3000));
    Drag(250, {280});
    Tick();
    // Asked for a low line alone; the instrument mirrors it.
    EXPECT_EQ(overlay->DesiredHigh(), kMaximum);
    ASSERT_TRUE(LinesAt(-80.0f, 80.0f));
    EXPECT_EQ(overlay->LastHigh(), 80.0f);
    EXPECT_EQ(overlay->HiLoCtrl()->RowField(0)->text(), QStringLiteral("80.00"));
}

TEST_F(ThresholdSession, AutoThresholdMovesBothLinesThroughTheInstrument)
{
    overlay->AutoThreshCtrl()->Button()->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            Tick();
            return overlay->Low() != -50.0f && overlay->High() != kMaximum;
        },
        3000));
    EXPECT_LT(overlay->Low(), 0.0f);
    EXPECT_EQ(overlay->High(), -overlay->Low());
    // The overlay itself sent nothing.
    EXPECT_EQ(Requests(), 0);
}

TEST_F(ThresholdSession, TheHiRowEditsTheSecondValue)
{
    QLineEdit* hi = overlay->HiLoCtrl()->RowField(0);
    hi->setText(QStringLiteral("120"));
    emit hi->editingFinished();
    ASSERT_TRUE(LinesAt(-50.0f, 120.0f));
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(Requests(), 1);
}
