// A user's session with the multi-view panel: the simulator with the small
// model and the server host run as child processes; this process is an
// application whose panel shows the spike channels of the front end, fed
// through the panel's own signal server. Some channels' spike streams are
// unpublished: spikes show in exactly the views of the others. With data
// controls on, a drag on a hidden view's threshold line inside the panel
// sends that channel's request.
#include "ContinuousSignalView.h"
#include "EventSignalView.h"
#include "GLTestSupport.h"
#include "LiveNetwork.h"
#include "MultiViewGlPanel.h"
#include "QSVurizThresholdControl.h"
#include "ScriptedPointer.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MultiViewSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("small"), &why)) << why;
        cache = net.client.get();
        set = std::make_unique<VexaSignalSet>(cache, VexaSignalSet::NoneSelected, QList<quint32>());
        panel = std::make_unique<MultiViewGlPanel>(cache, set.get(), false, nullptr, CorvaneColorScheme(),
                                                   QMap<QString, QVariant>());
        panel->SetSignalStateChngTrackingEnabled(false);
        panel->SetPointerState(&pointer);
        // 480 high, as the other GL tests on this display.
        panel->setFixedSize(640, 480);
        ASSERT_TRUE(GLTest::ShowAndWait(panel.get()));
    }

    // The spike signal of channel (EventStreamIdx) j, or null.
    VexaSignalMetadata* Spikes(int j) const
    {
        for (VexaSignalMetadata* md : set->Signals())
            if (md->mStreamType == 2 && cache->EventStreamIdx(md->mGUID) == quint32(j))
                return md;
        return nullptr;
    }
    void Tick()
    {
        panel->Update();
        QCoreApplication::processEvents();
    }
    bool TickUntil(const std::function<bool()>& done, int ms)
    {
        return TestUtil::WaitUntil(
            [&] {
                Tick();
                return done();
            },
            ms);
    }

    TestUtil::LiveNetwork net;
    VexaCache* cache = nullptr;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<MultiViewGlPanel> panel;
    ScriptedPointer pointer;
};

} // namespace

TEST_F(MultiViewSession, SpikesShowInExactlyTheViewsOfPublishedStreams)
{
    const QList<int> off = {1, 4, 6};
    for (int j : off) {
        VexaSignalMetadata* md = Spikes(j);
        ASSERT_NE(md, nullptr) << j;
        set->SetPublished(md->mGUID, false);
    }
    // The set follows the processor's answer.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            set->Update();
            for (int j : off)
                if (Spikes(j) && Spikes(j)->mPublished)
                    return false;
            return true;
        },
        10000));
    QList<EventSignalView*> views;
    for (int j = 0; j < 8; ++j) {
        VexaSignalMetadata* md = Spikes(j);
        ASSERT_NE(md, nullptr) << j;
        views << qobject_cast<EventSignalView*>(panel->AddView(md));
        ASSERT_NE(views.last(), nullptr) << j;
    }
    ASSERT_TRUE(TickUntil(
        [&] {
            for (int j = 0; j < 8; ++j)
                if (!off.contains(j) && views.at(j)->Shown() < 2)
                    return false;
            return true;
        },
        30000));
    for (int j : off)
        EXPECT_EQ(views.at(j)->Shown(), 0) << "channel " << j;
    // Every view keeps the cell it was laid out in through the event loop.
    for (EventSignalView* v : views)
        EXPECT_EQ(v->size(), QSize(213, 160));

    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        panel->Picture().save(QDir(dir).filePath(QStringLiteral("multiview-session.png")));
    }
}

TEST_F(MultiViewSession, AThresholdDragOnAHiddenViewSendsThatChannelsRequest)
{
    if (!cache->PropBlockByLabelSHMEM(1, 2, QStringLiteral("Threshold Values Descriptor Block")))
        GTEST_SKIP() << "the simulator's small model has no spike thresholds";
    panel->SetViewsGetDataCtrls(true);
    constexpr int kChannel = 3;
    VexaSignalMetadata* spikes = Spikes(kChannel);
    ASSERT_NE(spikes, nullptr);
    VexaSignalMetadata* continuous = nullptr;
    for (VexaSignalMetadata* other : set->SignalsFromSource(spikes->mSourceGUID))
        if (other->mStreamType == 1)
            continuous = other;
    ASSERT_NE(continuous, nullptr);
    // Another view first, so that the dragged one sits off the panel's corner.
    ASSERT_NE(panel->AddView(Spikes(0)), nullptr);
    auto* view = qobject_cast<ContinuousSignalView*>(panel->AddView(continuous));
    ASSERT_NE(view, nullptr);
    QSVurizThresholdControl* overlay = view->ThresholdOverlay();
    ASSERT_NE(overlay, nullptr);
    overlay->SetPointerState(&pointer);
    const quint32 guid = overlay->HiLoCtrl()->PropGUID();
    Tick();
    Tick();
    ASSERT_FALSE(view->isVisible()) << "drawn by the panel";
    int line = -1;
    for (int y = 0; y < view->height() && line < 0; ++y)
        if (overlay->MouseIsOverLoSlider(y))
            line = y;
    ASSERT_GE(line, 0);
    const int before = net.ChangeRequests(guid);
    const float low = overlay->Low();

    const QPoint at = view->geometry().topLeft() + QPoint(view->width() / 2, line);
    const auto send = [&](QEvent::Type type, QPoint p) {
        pointer.global = panel->mapToGlobal(p);
        QMouseEvent e(type, QPointF(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, pointer.buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(panel.get(), &e);
    };
    pointer.buttons = Qt::LeftButton;
    send(QEvent::MouseMove, at);
    send(QEvent::MouseButtonPress, at);
    for (int dy = 5; dy <= 30; dy += 5)
        send(QEvent::MouseMove, at + QPoint(0, dy));
    Tick();
    pointer.buttons = Qt::NoButton;
    send(QEvent::MouseButtonRelease, at + QPoint(0, 30));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return net.ChangeRequests(guid) > before; }, 5000));
    ASSERT_TRUE(TickUntil([&] { return overlay->Low() < low; }, 5000));
}
