// The server's construction, settings, heartbeat and processor liveness.
#include "ServerTestSupport.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace ServerTest;

namespace {

// Waits (bounded) until the uptime clock is past ms without processing
// events, so that the update timer cannot call Update in between.
void PassMsec(QElapsedTimer& clock, qint64 ms)
{
    while (clock.elapsed() < ms)
        QThread::yieldCurrentThread();
}

// Waits (bounded) for pred without processing events.
bool UntilWithoutEvents(const std::function<bool()>& pred, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QThread::yieldCurrentThread();
    return pred();
}

TEST(Server, NullLoggerIsRefused)
{
    EXPECT_THROW(VexaServer(nullptr), VexaException);
}

TEST(Server, FreshMasterCatalog)
{
    VexaServer server(Logger());
    const VexaMasterCatalog* master = server.MasterCatalog();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->serverRunState, VexaMasterCatalog::ServerCreated);
    EXPECT_EQ(master->streamBufferTimeMs, 2000u);
    EXPECT_EQ(master->operatorId, 0);
    for (int i = 0; i < VexaMasterCatalog::RingCount; ++i) {
        const VexaWriter* ring = master->RingEntry(i);
        EXPECT_EQ(ring->catalog.bufferSize, VexaMasterCatalog::DefaultRingBytes);
        EXPECT_EQ(ring->catalog.dataOffset, quint32(i) * VexaMasterCatalog::DefaultRingBytes);
        EXPECT_EQ(ring->catalog.fixedPacketSize, 0u);
    }
    EXPECT_TRUE(server.Prefix().startsWith(QLatin1Char('{')));
    EXPECT_TRUE(server.SetVexaID(150));
    EXPECT_EQ(server.OperatorID(), 150);
    EXPECT_EQ(gOperatorID, 150);
    EXPECT_FALSE(server.IsRunning());
}

TEST(Server, TwoServersKeepApartAndClientsFindTheirOwn)
{
    VexaServer a(Logger());
    VexaServer b(Logger());
    ASSERT_NE(a.Prefix(), b.Prefix());
    a.SetVexaID(150);
    b.SetVexaID(151);
    ASSERT_TRUE(UploadModel(a, QStringLiteral("small")));

    // A client waits for the heartbeat in its constructor; the heartbeat
    // moves with this thread's event loop, so the client is made elsewhere.
    std::atomic<int> seen{-1};
    std::atomic<int> procs{-1};
    std::atomic<bool> done{false};
    std::thread app([&] {
        try {
            VexaClient client(b.Prefix(), 9);
            seen = client.OperatorID();
            procs = client.ProcCount();
        } catch (const VexaException&) {
        }
        done = true;
    });
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return done.load(); }, 10000));
    app.join();
    EXPECT_EQ(seen.load(), 151);
    EXPECT_EQ(procs.load(), 0);
}

TEST(Server, UpdatePassesAreAtLeast51MsecApart)
{
    VexaServer server(Logger());
    QElapsedTimer clock;
    clock.start();
    const quint64 start = server.Heartbeat();
    server.Update();
    server.Update();
    EXPECT_LE(server.Heartbeat(), start + 1);
    PassMsec(clock, 60);
    server.Update();
    const quint64 after = server.Heartbeat();
    EXPECT_GE(after, start + 1);
    server.Update();
    EXPECT_EQ(server.Heartbeat(), after);
    PassMsec(clock, 200);
    server.Update();
    EXPECT_EQ(server.Heartbeat(), after + 1);
}

// The heartbeat read on one thread while the server's passes run on
// another (its own thread in a program) only ever goes up. No events are
// processed here, so the update timer adds no passes on this thread.
TEST(Server, HeartbeatReadWhilePassesRunOnAnotherThread)
{
    VexaServer server(Logger());
    const quint64 start = server.Heartbeat();
    std::atomic<bool> stop{false};
    std::thread passes([&] {
        for (int i = 0; i < 100000 && !stop.load(); ++i) {
            server.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    quint64 last = start;
    bool rising = true;
    QElapsedTimer waited;
    waited.start();
    while (last < start + 3 && waited.elapsed() < 10000) {
        const quint64 h = server.Heartbeat();
        rising = rising && h >= last;
        last = h;
        std::this_thread::yield();
    }
    stop = true;
    passes.join();
    EXPECT_GE(last, start + 3);
    EXPECT_TRUE(rising);
}

TEST(Server, ProcessorWithoutHeartbeatBecomesUnresponsiveAndComesBack)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    ASSERT_TRUE(UploadModel(server, QStringLiteral("small")));
    ASSERT_EQ(server.ProcRunState(1), Vexa::RunStateRunning);
    QSignalSpy changed(&server, &VexaServer::ProcChangedState);

    // Just made running: not yet a missed heartbeat.
    server.UpdateInstRunstates();
    EXPECT_EQ(server.ProcRunState(1), Vexa::RunStateRunning);
    changed.clear();
    server.UpdateInstRunstates();
    EXPECT_EQ(server.ProcRunState(1), Vexa::RunStateUnresponsive);
    EXPECT_EQ(changed.count(), 1);
    server.UpdateInstRunstates();
    EXPECT_EQ(changed.count(), 1);

    QByteArray beat = Data(1, 0, 1, 3000000);
    server.Upload(AsPacket(beat), Vexa::IP4ModeUdp, 2046);
    server.UpdateInstRunstates();
    EXPECT_EQ(server.ProcRunState(1), Vexa::RunStateRunning);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toUInt(), 1u);
}

// A missed heartbeat is a stall; only a processor silent for longer than
// the rings hold is offline, and that is announced once more, once, for
// those who tell the user (the connection error, the offline question).
TEST(Server, AProcessorSilentForLongerThanTheRingsHoldIsAnnouncedOffline)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    ASSERT_TRUE(server.SetStreamBuffTime(300));
    ASSERT_TRUE(UploadModel(server, QStringLiteral("small")));
    EXPECT_EQ(server.OutageMsec(), 300);
    QByteArray beat = Data(1, 0, 1, 3000000);
    server.Upload(AsPacket(beat), Vexa::IP4ModeUdp, 2046);
    QSignalSpy changed(&server, &VexaServer::ProcChangedState);
    server.UpdateInstRunstates();
    changed.clear();
    server.UpdateInstRunstates();
    ASSERT_EQ(server.ProcRunState(1), Vexa::RunStateUnresponsive);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(server.ProcIsOffline(1));

    ASSERT_TRUE(UntilWithoutEvents([&] { return server.ProcIsOffline(1); }, 3000));
    server.UpdateInstRunstates();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toUInt(), 1u);
    server.UpdateInstRunstates();
    EXPECT_EQ(changed.count(), 2);

    // Back: running, no longer offline; the next outage is announced again.
    beat = Data(1, 0, 1, 3000030);
    server.Upload(AsPacket(beat), Vexa::IP4ModeUdp, 2046);
    server.UpdateInstRunstates();
    EXPECT_EQ(server.ProcRunState(1), Vexa::RunStateRunning);
    EXPECT_FALSE(server.ProcIsOffline(1));
    EXPECT_EQ(changed.count(), 3);
    server.UpdateInstRunstates();
    ASSERT_TRUE(UntilWithoutEvents([&] { return server.ProcIsOffline(1); }, 3000));
    server.UpdateInstRunstates();
    EXPECT_EQ(changed.count(), 5);
}

TEST(Server, SettingsCarryThePrefixToTheNextRun)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat);
    VexaServer server(Logger());
    // Without the key the settings only receive this run's prefix.
    server.LoadSettings(&settings);
    EXPECT_EQ(settings.value(VexaServer::Key_LastShmemPrefix).toString(), server.Prefix());

    // A previous run's segments are found (processor, its modules, master).
    VexaCatalogFixture previous;
    ASSERT_TRUE(previous.LoadModel(QStringLiteral("small")));
    EXPECT_EQ(server.ClearShmemRemnants(previous.Prefix()), 5);
    settings.setValue(VexaServer::Key_LastShmemPrefix, previous.Prefix());
    VexaServer next(Logger());
    next.LoadSettings(&settings);
    EXPECT_EQ(settings.value(VexaServer::Key_LastShmemPrefix).toString(), next.Prefix());
    // This run's own segments are never taken for a previous run's.
    EXPECT_EQ(next.ClearShmemRemnants(next.Prefix()), 0);
}

} // namespace
