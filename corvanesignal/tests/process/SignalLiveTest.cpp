// The signal server thread of an application over rings that another process
// writes in real time, as the main program's cache server does: bins against
// the brute-force reference, the bin count against the clock, catch-up after
// a stall, and feeds created and deleted from another thread while the
// server bins. The ring writer lives in its own process so that the
// lock-free ring copies (by design) do not count as races of this process
// under ThreadSanitizer.
#include "SignalTestRings.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using R = SignalTestRings;

class RingPeer
{
public:
    explicit RingPeer(const QString& prefix)
    {
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start(TestUtil::BinPath(QStringLiteral("signal_ring_peer")), {prefix});
    }
    ~RingPeer()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.write("quit\n");
            if (!mProcess.waitForFinished(5000)) {
                mProcess.kill();
                mProcess.waitForFinished(5000);
            }
        }
    }
    bool WaitReady()
    {
        return TestUtil::WaitUntil(
            [&] {
                mOutput += mProcess.readAllStandardOutput();
                return mOutput.contains("ready") || mProcess.state() == QProcess::NotRunning;
            },
            10000) &&
               mOutput.contains("ready");
    }
    bool Quit()
    {
        mProcess.write("quit\n");
        return mProcess.waitForFinished(10000) && mProcess.exitStatus() == QProcess::NormalExit &&
               mProcess.exitCode() == 0;
    }

private:
    QProcess mProcess;
    QByteArray mOutput;
};

// Reads one feed's bins as they come, keeping what it read.
struct BinLog
{
    VexaSignalFeed* feed = nullptr;
    std::vector<float> min, max;
    std::vector<int> samples;
    int failed = 0;  // bins that came empty or lost

    void Drain()
    {
        for (;;) {
            float lo = 0, hi = 0;
            int n = 0;
            const int r = feed->ReadBin(&lo, &hi, nullptr, &n);
            if (r == VexaSignalFeed::NoNewBin)
                return;
            if (r != 1) {
                ++failed;
                continue;
            }
            min.push_back(lo);
            max.push_back(hi);
            samples.push_back(n);
        }
    }
};

// The time of a raw bin from its signal-0 minimum (a sawtooth of period
// 60,000 ticks), taken nearest to a time known to within 30,000 ticks.
quint32 BinTime(float signal0Min, quint32 near)
{
    const quint32 phase = quint32(int(signal0Min) + 15000) * 2u;
    const quint32 base = near - near % 60000u;
    quint32 best = base + phase;
    for (quint32 candidate : {base + phase - 60000u, base + phase + 60000u}) {
        if (qAbs(qint64(qint32(candidate - near))) < qAbs(qint64(qint32(best - near))))
            best = candidate;
    }
    return best;
}

// The same, for a bin known to start at `from` or less than 60,000 ticks
// after it.
quint32 BinTimeFrom(float signal0Min, quint32 from)
{
    const quint32 phase = quint32(int(signal0Min) + 15000) * 2u;
    return from + (phase + 60000u - from % 60000u) % 60000u;
}

// Bin count and bin end read together, with the server paused between two
// passes (and resumed).
struct ServerPoint
{
    quint64 bins;
    quint32 end;
    quint32 clock;
};

class SignalLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(7, 0);
        peer = std::make_unique<RingPeer>(prefix);
        ASSERT_TRUE(peer->WaitReady());
        client = std::make_unique<VexaClient>(prefix, 7);
        server = std::make_unique<VexaSignalServer>(client.get());
        server->start(QThread::HighestPriority);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->BinCount() > 0; }, 5000));
    }
    void TearDown() override
    {
        if (server) {
            server->Stop(true);
            server->wait();
        }
        server.reset();
        client.reset();
        if (peer) {
            EXPECT_TRUE(peer->Quit());
        }
    }

    ServerPoint Point(bool resume = true)
    {
        server->Pause();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return server->IsPaused(); }, 5000));
        const ServerPoint p{server->BinCount(), server->CurrentBinEnd(), client->ProcClock(1)};
        if (resume)
            server->UnPause();
        return p;
    }

    const QString prefix = QUuid::createUuid().toString();
    std::unique_ptr<RingPeer> peer;
    std::unique_ptr<VexaClient> client;
    std::unique_ptr<VexaSignalServer> server;
};

TEST_F(SignalLiveTest, OneSecondServerClockedEqualsBruteForce)
{
    // Made while paused, every feed starts with the same next bin.
    server->Pause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->IsPaused(); }, 5000));
    std::vector<BinLog> raw(R::Signals), spikes(R::SpikeStreams);
    for (int i = 0; i < R::Signals; ++i) {
        raw[size_t(i)].feed = server->CreateFeed(R::RawStream | quint32(i));
        ASSERT_NE(raw[size_t(i)].feed, nullptr);
        spikes[size_t(i)].feed = server->CreateFeed(R::SpikeStream(i));
        ASSERT_NE(spikes[size_t(i)].feed, nullptr);
    }
    const quint32 start = server->CurrentBinEnd();
    const quint64 binsBefore = server->BinCount();
    // Making the feeds may take the server past a second: then its first
    // pass catches up to the clock.
    const quint32 resume = client->ProcClock(1) - 600;
    server->UnPause();

    const auto enough = [](const std::vector<BinLog>& logs) {
        for (const BinLog& log : logs)
            if (log.min.size() < 500)
                return false;
        return true;
    };
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            for (BinLog& log : raw)
                log.Drain();
            for (BinLog& log : spikes)
                log.Drain();
            return enough(raw) && enough(spikes);
        },
        20000));

    // Every feed's first bin starts where the server's next bins started,
    // or where the catch-up after the pause ended.
    const bool caughtUp = resume - start > 30000;
    const quint32 first = caughtUp ? BinTime(raw[0].min[0], resume) : BinTimeFrom(raw[0].min[0], start);
    EXPECT_EQ((first - start) % 30u, 0u);
    if (caughtUp) {
        EXPECT_LE(qAbs(qint32(first - resume)), 6000);
    }

    // One second: 500 bins of every feed, each equal to the reference.
    for (size_t b = 0; b < 500; ++b) {
        const quint32 t = first + 60 * quint32(b);
        const R::Bin ref = R::ContinuousBin(t, 60, 1);
        for (int i = 0; i < R::Signals; ++i) {
            const BinLog& log = raw[size_t(i)];
            ASSERT_EQ(log.min[b], ref.min[i]) << "signal " << i << " bin " << b;
            ASSERT_EQ(log.max[b], ref.max[i]) << "signal " << i << " bin " << b;
            ASSERT_EQ(log.samples[b], 60);
        }
        for (int j = 0; j < R::SpikeStreams; ++j) {
            int count = 0, mask = 0;
            for (quint32 s = (b == 0 ? t : t + 1); s <= t + 60; ++s) {
                if (const quint8 unit = R::SpikeUnit(j, s)) {
                    ++count;
                    mask |= 1 << (unit - 1);
                }
            }
            ASSERT_EQ(int(spikes[size_t(j)].max[b]), count) << "stream " << j << " bin " << b;
            ASSERT_EQ(int(spikes[size_t(j)].min[b]), mask) << "stream " << j << " bin " << b;
        }
    }
    for (const BinLog& log : raw)
        EXPECT_EQ(log.failed, 0);
    for (const BinLog& log : spikes)
        EXPECT_EQ(log.failed, 0);

    // The bins counted are the bins of the clock's progress.
    const ServerPoint end = Point();
    EXPECT_EQ(end.bins - binsBefore, quint64((end.end - start) / 60));
}

TEST_F(SignalLiveTest, BinsResumeOnePassAfterACatchUp)
{
    BinLog log;
    log.feed = server->CreateFeed(R::RawStream);
    ASSERT_NE(log.feed, nullptr);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            log.Drain();
            return log.min.size() >= 20;
        },
        5000));

    // A stall of more than a second: the first pass after it skips (one
    // catch-up), and the next one bins again from where the skip ended.
    server->Pause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->IsPaused(); }, 5000));
    log.Drain();
    const size_t before = log.min.size();
    const quint64 binsBefore = server->BinCount();
    const quint32 clockBefore = client->ProcClock(1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->ProcClock(1) - clockBefore > 36000; }, 10000));
    server->UnPause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->BinCount() - binsBefore > 600; }, 5000));
    const quint32 skipEnd = server->CurrentBinEnd();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            log.Drain();
            return log.min.size() >= before + 50;
        },
        5000));
    EXPECT_EQ(log.failed, 0);
    // More than a second of bins was skipped, and the bins after the skip
    // are whole and contiguous from where it ended.
    const quint32 lastBefore = BinTime(log.min[before - 1], clockBefore - 600);
    const quint32 first = BinTime(log.min[before], skipEnd);
    EXPECT_GE(qint32(first - lastBefore), 501 * 60);
    EXPECT_LE(first, skipEnd);
    EXPECT_LE(skipEnd - first, 6000u);
    for (size_t b = before; b < log.min.size(); ++b) {
        const R::Bin ref = R::ContinuousBin(first + 60 * quint32(b - before), 60, 1);
        ASSERT_EQ(log.min[b], ref.min[0]) << b;
        ASSERT_EQ(log.max[b], ref.max[0]) << b;
    }
}

TEST_F(SignalLiveTest, FeedsComeAndGoWhileBinsTrackTime)
{
    BinLog log;
    log.feed = server->CreateFeed(R::RawStream);
    ASSERT_NE(log.feed, nullptr);

    const ServerPoint before = Point();
    QElapsedTimer elapsed;
    elapsed.start();
    // Feeds come and go until the kept feed has its bins: an optimised
    // requester makes its first 200 before the server's first pass.
    std::atomic<bool> done{false};
    std::atomic<bool> binsSeen{false};
    std::atomic<int> tries{0};
    std::atomic<int> made{0};
    std::thread requester([&] {
        QElapsedTimer running;
        running.start();
        for (int i = 0; i < 200 || (!binsSeen.load() && !running.hasExpired(60000)); ++i) {
            const quint32 guid = i % 2 ? R::RawStream | quint32(i % 32) : R::SpikeStream(i % 32);
            VexaSignalFeed* feed = server->CreateFeed(guid);
            if (feed && feed->SignalGUID() == guid)
                made.fetch_add(1);
            server->DeleteFeed(feed);
            tries.fetch_add(1);
        }
        done.store(true);
    });
    const bool finished = TestUtil::WaitUntil(
        [&] {
            log.Drain();
            if (log.min.size() > 100u)
                binsSeen.store(true);
            return done.load();
        },
        120000);
    requester.join();
    ASSERT_TRUE(finished);
    EXPECT_GE(tries.load(), 200);
    EXPECT_EQ(made.load(), tries.load());

    // Every bin the clock closed was counted, the bins end 600 ticks (and
    // at most one pass) behind the clock, and the clock, hence the count,
    // follows the elapsed time (2 ms bins; the writer may lag a little
    // behind real time on a loaded machine).
    const ServerPoint after = Point(false);
    const double ms = double(elapsed.elapsed());
    log.Drain();
    EXPECT_EQ(after.bins - before.bins, quint64((after.end - before.end) / 60));
    EXPECT_LE(after.clock - 600 - after.end, 15000u);
    EXPECT_NEAR(double(after.bins - before.bins), ms / 2.0, 0.15 * ms / 2.0 + 100.0);
    EXPECT_EQ(log.failed, 0);
    ASSERT_GT(log.min.size(), 100u);
    const quint32 first = BinTime(log.min[0], after.end - 60 * quint32(log.min.size()));
    for (size_t b = 0; b < log.min.size(); ++b) {
        const R::Bin ref = R::ContinuousBin(first + 60 * quint32(b), 60, 1);
        ASSERT_EQ(log.min[b], ref.min[0]) << b;
        ASSERT_EQ(log.max[b], ref.max[0]) << b;
    }
    server->UnPause();
}

TEST_F(SignalLiveTest, FeedsMadeWhileTheServerStartsPausesAndStops)
{
    // Another thread makes, reads and deletes feeds all along, on whichever
    // path the server's state gives it: served on its own thread while the
    // server is paused or has stopped, queued from start() until the loop
    // has ended. A Stop or a Pause right after start(), before the thread
    // has begun, is honoured as it is asked.
    server->Stop(true);
    ASSERT_TRUE(server->wait(5000));
    std::atomic<bool> done{false};
    std::atomic<int> tries{0};
    std::atomic<int> made{0};
    std::atomic<int> wrong{0};
    std::thread requester([&] {
        QElapsedTimer running;
        running.start();
        for (int i = 0; !done.load() && !running.hasExpired(600000); ++i) {
            // Raw signals and spike streams: monitors and extractors come
            // and go with their feeds.
            const quint32 guid = i % 3 ? R::RawStream | quint32(i % 32) : R::SpikeStream(i % 32);
            VexaSignalFeed* feed = server->CreateFeed(guid);
            tries.fetch_add(1);
            if (feed) {
                made.fetch_add(1);
                if (feed->SignalGUID() != guid)
                    wrong.fetch_add(1);
                float lo = 0, hi = 0;
                feed->ReadBin(&lo, &hi, nullptr, nullptr);
                server->DeleteFeed(feed);
            }
        }
    });

    const int cycles = 1000;
    int cycle = 0;
    for (; cycle < cycles; ++cycle) {
        server->start(QThread::HighestPriority);
        if (cycle % 2) {
            server->Stop(false);
            if (!server->wait(5000))
                break;
            continue;
        }
        server->Pause();
        if (!TestUtil::WaitUntil([&] { return server->IsPaused(); }, 5000))
            break;
        server->UnPause();
        if (!TestUtil::WaitUntil([&] { return !server->IsPaused(); }, 5000))
            break;
        server->Stop(true);
        if (!server->wait(5000))
            break;
    }
    done.store(true);
    requester.join();
    ASSERT_EQ(cycle, cycles);
    EXPECT_EQ(wrong.load(), 0);
    // A request queued as the server stopped is served by it all the same,
    // and a deletion queued then leaves no monitor behind.
    EXPECT_GT(tries.load(), 0);
    EXPECT_EQ(made.load(), tries.load());
    EXPECT_EQ(server->MonitorCount(), 0);
}

} // namespace
