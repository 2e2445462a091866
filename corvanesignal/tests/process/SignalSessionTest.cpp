// Signal access of an application in a user's session: the simulator (full
// model, streaming at 30 kHz; slower in a ThreadSanitizer build) and the
// cache server host run as child processes; this process attaches a client.
// The signal server thread reads a feed for ten seconds of the clock while
// another thread creates and deletes 200 feeds; a signal set lists the
// network, and selecting a spike signal publishes its preview on the
// simulator, whose answer shows in the set.
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaReader.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"
#include "DiscoveredClient.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A start-up step of a child program: generous, as a sanitizer build on a
// loaded machine loads the full model slowly; a program that ends stops the
// wait at once.
constexpr int kStartMs = 60000;

// The raw stream the feed reads (its first signal).
constexpr quint32 kRaw = 0x01020100;
constexpr quint32 kSecond = 30000;

TEST(SignalSession, BinCountTracksTimeWhileFeedsComeAndGo)
{
    InitAppGlobals(5, 0);
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{"--model", "full", "--mode", "localhost"} + TestUtil::SessionClockArgs()));
    TestUtil::ServerHostProcess host;
    ASSERT_TRUE(host.Start({"--subnet", "127.0.0.1"})) << host.Out().All().toStdString();
    ASSERT_FALSE(host.Out().WaitLine(QStringLiteral("processor 1"), kStartMs).isEmpty());

    std::string why;
    std::unique_ptr<VexaClient> client = TestUtil::AttachWhenDiscovered(host.Prefix(), 5, kStartMs, &why);
    ASSERT_TRUE(client) << why;
    VexaSignalServer server(client.get());
    server.start(QThread::HighestPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server.BinCount() > 0; }, 5000));

    // Raw, LFP and spike signals of the four processing modules.
    const auto guid = [](int i) {
        const quint32 module = quint32(2 + 2 * (i % 4));
        const quint32 stream = quint32(1 + (i / 4) % 3);
        return 1u << 24 | module << 16 | stream << 8 | quint32(i % 32) * (stream < 3 ? 1 : 0);
    };
    VexaSignalFeed* feed = server.CreateFeed(kRaw);
    ASSERT_NE(feed, nullptr);
    // Raw packets that never reached the cache (a loaded machine's socket
    // buffers overflow): each fails its bin.
    const std::unique_ptr<VexaReader> ring(client->NewStreamReader(kRaw));
    ASSERT_NE(ring, nullptr);
    const quint32 missing0 = ring->MissingPktCnt();

    // The time of the newest raw packet the simulator sent: the clock the
    // data carries, which on a starved machine lags the simulator's own.
    const auto sent = [&] {
        const QJsonArray streams = sim.Run(QStringLiteral("stats")).value(QStringLiteral("streams")).toArray();
        for (const QJsonValue& v : streams)
            if (quint32(v.toObject().value(QStringLiteral("guid")).toDouble()) == kRaw)
                return quint32(v.toObject().value(QStringLiteral("lastTime")).toDouble());
        return quint32(0);
    };
    // The server's bins and bin end while it is paused, and how far they
    // are behind the data sent.
    const auto point = [&](quint64* bins, quint32* end, qint32* behind) {
        server.Pause();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return server.IsPaused(); }, 5000));
        *bins = server.BinCount();
        *end = server.CurrentBinEnd();
        *behind = qint32(sent() - *end);
        server.UnPause();
    };
    quint64 bins0;
    quint32 end0;
    qint32 behind0;
    point(&bins0, &end0, &behind0);

    std::atomic<bool> done{false};
    std::atomic<int> made{0};
    std::thread requester([&] {
        for (int i = 0; i < 200; ++i) {
            VexaSignalFeed* f = server.CreateFeed(guid(i));
            if (f && f->SignalGUID() == guid(i))
                made.fetch_add(1);
            server.DeleteFeed(f);
        }
        done.store(true);
    });
    int good = 0, failed = 0;
    const bool finished = TestUtil::WaitUntil(
        [&] {
            for (int r; (r = feed->ReadBin(nullptr, nullptr, nullptr, nullptr)) != VexaSignalFeed::NoNewBin;)
                ++(r == 1 ? good : failed);
            return done.load() && qint32(server.CurrentBinEnd() - end0) >= qint32(10 * kSecond);
        },
        int(30000 / TestUtil::SessionClockRate()) + 60000);
    const quint32 lost = ring->MissingPktCnt() - missing0;
    requester.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(made.load(), 200);

    // Every 2 ms bin the data's clock closed was counted, and the server
    // kept up with the data: its bins end where the packets sent end (less
    // what the cache server and this thread have still to take on a loaded
    // machine).
    quint64 bins1;
    quint32 end1;
    qint32 behind1;
    point(&bins1, &end1, &behind1);
    EXPECT_EQ(bins1 - bins0, quint64((end1 - end0) / 60));
    for (const qint32 behind : {behind0, behind1}) {
        EXPECT_GE(behind, -60) << "bins end after the data sent";
        EXPECT_LE(behind, qint32(kSecond)) << "ticks behind the data sent";
    }
    // Nearly every bin of the raw stream holds data: a bin fails only where
    // a packet was lost on the way.
    EXPECT_GT(good, 4500);
    EXPECT_LE(quint32(failed), quint32(good / 100) + lost);
    server.Stop(true);
    server.wait();
}

TEST(SignalSession, PublishedPreviewFollowsTheSimulatorsAnswer)
{
    InitAppGlobals(5, 0);
    // At real time a ThreadSanitizer build of the server falls behind the
    // full model's streams and the requests' answers are lost among them.
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{"--model", "full", "--mode", "localhost"} + TestUtil::SessionClockArgs()));
    TestUtil::ServerHostProcess host;
    ASSERT_TRUE(host.Start({"--subnet", "127.0.0.1"})) << host.Out().All().toStdString();
    ASSERT_FALSE(host.Out().WaitLine(QStringLiteral("processor 1"), kStartMs).isEmpty());

    std::string why;
    std::unique_ptr<VexaClient> client = TestUtil::AttachWhenDiscovered(host.Prefix(), 5, kStartMs, &why);
    ASSERT_TRUE(client) << why;
    // The whole network: six front ends of 32 channels, their processing
    // modules' raw, LFP, spike and preview signals (none of the wireless
    // front end's previews), analog inputs at two rates and digital inputs.
    VexaSignalSet set(client.get(), VexaSignalSet::NoneSelected, {});
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return set.Signals().size() == 6 * 32 + 5 * 128 + 96 + 2 * 16 + 5;
        },
        30000))
        << set.Signals().size();
    const quint32 spike = 1u << 24 | 2u << 16 | 3u << 8;
    const quint32 preview = 1u << 24 | 2u << 16 | 35u << 8;
    VexaSignalMetadata* md = set.Signals().value(preview);
    ASSERT_NE(md, nullptr);
    ASSERT_FALSE(md->mPublished);
    const int before = sim.Run(QStringLiteral("requests")).value(QStringLiteral("total")).toInt();

    // The request goes through the server to the simulator; its
    // acknowledgement reaches the set with the first pass after the server
    // stored it.
    ASSERT_TRUE(set.SetSelected(spike, true));
    EXPECT_TRUE(md->mSelected);
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return md->mPublished;
        },
        30000));
    ASSERT_TRUE(set.SetSelected(spike, false));
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return !md->mPublished;
        },
        30000));
    EXPECT_EQ(set.Signals().value(preview), md);

    // The simulator applied both changes.
    const QJsonArray log = sim.Run(QStringLiteral("requests %1").arg(before)).value(QStringLiteral("entries")).toArray();
    int applied = 0;
    for (const QJsonValue& entry : log) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("kind")).toString() == QStringLiteral("change") &&
            e.value(QStringLiteral("mod")).toInt() == 2 && e.value(QStringLiteral("result")).toString() == QStringLiteral("applied"))
            ++applied;
    }
    EXPECT_EQ(applied, 2);
}

} // namespace
