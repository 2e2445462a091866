// The signal server: the arithmetic of its passes, and its thread driven by
// processor 1's clock over rings written beforehand, with feeds created and
// deleted from other threads.
#include "SignalTestRings.h"
#include "TestUtil.h"
#include "VexaException.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

namespace {

using R = SignalTestRings;
using Pass = VexaSignalServer::Pass;

constexpr quint32 T0 = 3000000;

struct PassCase
{
    const char* name;
    quint32 clock, start;
    quint64 binCount;
    int msecPerBin;
    Pass::Kind kind;
    quint32 bins, from, to;
    bool catchUp;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalServerPassTest : public ::testing::TestWithParam<PassCase>
{
};

TEST_P(SignalServerPassTest, PlansOnePass)
{
    const PassCase& c = GetParam();
    const Pass p = VexaSignalServer::PlanPass(c.clock, c.start, c.binCount, c.msecPerBin);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.bins, c.bins);
    if (c.kind != Pass::Idle) {
        EXPECT_EQ(p.from, c.from);
        EXPECT_EQ(p.to, c.to);
    }
    EXPECT_EQ(p.catchUp, c.catchUp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalServerPassTest,
    ::testing::Values(
        PassCase{"FirstPassAtClock600", 600, 0, 0, 2, Pass::Idle, 0, 0, 0, false},
        PassCase{"FirstSyncAtClock700", 700, 0, 0, 2, Pass::FirstSync, 0, 60, 60, false},
        PassCase{"FiftyBins", 3660, 60, 1, 2, Pass::Bins, 50, 60, 3060, false},
        PassCase{"NothingDueYet", 700, 60, 1, 2, Pass::Idle, 0, 0, 0, false},
        PassCase{"TenMsecBins", 3660, 60, 1, 10, Pass::Bins, 10, 60, 3060, false},
        PassCase{"OneSecondIsNoCatchUp", 60 + 500 * 60 + 600, 60, 1, 2, Pass::Bins, 500, 60, 30060, false},
        PassCase{"MoreThanOneSecondCatchesUp", 60 + 501 * 60 + 600, 60, 1, 2, Pass::Bins, 501, 60, 30120, true},
        PassCase{"LargestCatchUp", 60 + 9999 * 60 + 600, 60, 1, 2, Pass::Bins, 9999, 60, 600000, true},
        PassCase{"TenThousandBinsResync", 60 + 10000 * 60 + 600, 60, 1, 2, Pass::Resync, 0, 600060, 600060,
                 false},
        PassCase{"ClockStepsBack", 400000, 999360, 100, 2, Pass::Resync, 0, 399390, 399390, false},
        PassCase{"ClockZeroAtStart", 0, 0, 0, 2, Pass::Resync, 0, 4294966680u, 4294966680u, false},
        PassCase{"LowClockAfterThat", 500, 4294966680u, 0, 2, Pass::Idle, 0, 0, 0, false},
        PassCase{"ClockPast600AfterThat", 700, 4294966680u, 0, 2, Pass::Bins, 11, 4294966680u, 44, false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST(SignalServer, MsecPerBinIsAtLeastTwo)
{
    VexaCache cache(QStringLiteral("none"), 0);
    VexaSignalServer server(&cache);
    EXPECT_EQ(server.MsecPerBin(), 2);
    for (int value : {1, 0, -5}) {
        server.SetMsecPerBin(value);
        EXPECT_EQ(server.MsecPerBin(), 2) << value;
    }
    server.SetMsecPerBin(7);
    EXPECT_EQ(server.MsecPerBin(), 7);
    EXPECT_EQ(server.BinCount(), 0u);
    EXPECT_FALSE(server.IsPaused());
    EXPECT_TRUE(server.Update(false));  // no monitors
    EXPECT_TRUE(server.Update(3, 0, 180, false));
}

class SignalServerThreadTest : public ::testing::Test
{
protected:
    SignalServerThreadTest() : fx(rings.Fixture()) {}
    ~SignalServerThreadTest() override
    {
        server.Stop(true);
        server.wait();
    }

    void SetClock(quint32 t) { fx.SetProcClock(1, t, QDateTime::currentMSecsSinceEpoch()); }

    // Waits for the server thread to reach a bin count and a bin end.
    bool WaitFor(quint64 bins, quint32 end)
    {
        return TestUtil::WaitUntil([&] { return server.BinCount() == bins && server.CurrentBinEnd() == end; }, 5000);
    }

    static void ExpectRawBins(VexaSignalFeed* feed, quint32 t, int n)
    {
        const int signal = int(feed->SignalGUID() & 0xFF);
        for (int b = 0; b < n; ++b, t += 60) {
            float lo = 0, hi = 0;
            int samples = 0;
            ASSERT_EQ(feed->ReadBin(&lo, &hi, nullptr, &samples), 1) << "bin " << b;
            const R::Bin ref = R::ContinuousBin(t, 60, 1);
            ASSERT_EQ(lo, ref.min[signal]) << "bin " << b;
            ASSERT_EQ(hi, ref.max[signal]) << "bin " << b;
        }
        EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    }

    SignalTestRings rings;
    VexaCatalogFixture& fx;
    VexaSignalServer server{&fx};
};

TEST_F(SignalServerThreadTest, BinsFollowProcessorOnesClock)
{
    rings.spikes = false;
    rings.SetNext(T0 - 3000);
    ASSERT_TRUE(rings.WriteUntil(T0 + 37000));
    SetClock(T0);
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream | 6);
    ASSERT_NE(feed, nullptr);
    server.start();

    // The first pass only syncs, 600 ticks behind the clock.
    ASSERT_TRUE(WaitFor(0, T0 - 600));
    SetClock(T0 + 3000);
    ASSERT_TRUE(WaitFor(50, T0 + 2400));
    ExpectRawBins(feed, T0 - 600, 50);

    // Made while paused, a feed starts with the server's next bins.
    server.Pause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server.IsPaused(); }, 5000));
    VexaSignalFeed* late = server.CreateFeed(R::RawStream | 8);
    ASSERT_NE(late, nullptr);
    server.UnPause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !server.IsPaused(); }, 5000));
    SetClock(T0 + 6000);
    ASSERT_TRUE(WaitFor(100, T0 + 5400));
    ExpectRawBins(feed, T0 + 2400, 50);
    ExpectRawBins(late, T0 + 2400, 50);

    // 501 bins due at once: counted, skipped; the next pass bins again.
    SetClock(T0 + 5400 + 600 + 501 * 60);
    ASSERT_TRUE(WaitFor(601, T0 + 5400 + 501 * 60));
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    SetClock(T0 + 5400 + 600 + 511 * 60);
    ASSERT_TRUE(WaitFor(611, T0 + 5400 + 511 * 60));
    ExpectRawBins(feed, T0 + 5400 + 501 * 60, 10);

    // The clock went back: a resync to the new clock, no bins.
    SetClock(400000);
    ASSERT_TRUE(WaitFor(611, 399390));
    server.Stop(true);
    EXPECT_TRUE(server.wait(5000));
}

TEST_F(SignalServerThreadTest, RequestsFromOtherThreadsAreServedByTheServerThread)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 3000));
    server.start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server.CurrentBinEnd() != 0; }, 5000));

    VexaSignalFeed* a = server.CreateFeed(R::RawStream | 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->SignalGUID(), R::RawStream | 1);

    // A clock domain that cannot be watched answers null; the thread goes on.
    EXPECT_EQ(server.CreateFeed(0x01090100), nullptr);
    EXPECT_TRUE(server.isRunning());

    // Two threads asking for the same signal at once both get a feed.
    VexaSignalFeed* b = nullptr;
    VexaSignalFeed* c = nullptr;
    std::thread tb([&] { b = server.CreateFeed(R::RawStream | 3); });
    std::thread tc([&] { c = server.CreateFeed(R::RawStream | 3); });
    tb.join();
    tc.join();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, c);

    // Deletions are queued; a creation posted after them returns once the
    // pass that serves them has begun, and the pause after it waits for
    // that pass to end.
    server.DeleteFeed(a);
    server.DeleteFeed(b);
    server.DeleteFeed(c);
    VexaSignalFeed* d = server.CreateFeed(R::SpikeStream(0));
    ASSERT_NE(d, nullptr);
    server.Pause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server.IsPaused(); }, 5000));
    EXPECT_EQ(server.MonitorCount(), 1);
    server.DeleteFeed(d);  // paused: on this thread
    EXPECT_EQ(server.MonitorCount(), 0);
    server.UnPause();

    server.Stop(true);
    EXPECT_TRUE(server.wait(5000));
    // Stopped: served on the caller's thread again.
    EXPECT_NE(server.CreateFeed(R::RawStream), nullptr);
    EXPECT_EQ(server.MonitorCount(), 1);
}

} // namespace
