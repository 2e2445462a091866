// The data path from the rings to the feeds, driven step by step on the
// test's thread: synthetic 32-signal 30 kHz, 1 kHz and spike rings, binned
// through the server's sync and update calls and read through feeds, against
// a brute-force reference of what every bin must hold.
#include "SignalTestRings.h"
#include "VexaClockDomainMonitor.h"
#include "VexaException.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

using R = SignalTestRings;

constexpr quint32 T0 = 3000000;  // 100 s: a multiple of every bin grid used here
constexpr quint32 kBinTicks = 60;

class SignalChainTest : public ::testing::Test
{
protected:
    SignalChainTest() : fx(rings.Fixture()) { rings.SetNext(T0); }

    // Brute force: spike bin b of bins starting at s counts the spikes in
    // (s + 60b, s + 60(b + 1)], the first bin from s on inclusive (a spike on
    // a boundary belongs to the bin it ends).
    static void SpikeBin(int j, quint32 s, int b, int* count, int* mask)
    {
        *count = 0;
        *mask = 0;
        const quint32 lo = s + kBinTicks * quint32(b);
        for (quint32 t = (b == 0 ? lo : lo + 1); t <= lo + kBinTicks; ++t) {
            if (const quint8 unit = R::SpikeUnit(j, t)) {
                ++*count;
                *mask |= 1 << (unit - 1);
            }
        }
    }

    // Reads n bins of a raw feed that must all equal the reference from t on.
    void ExpectRawBins(VexaSignalFeed* feed, quint32 t, int n)
    {
        const int signal = int(feed->SignalGUID() & 0xFF);
        for (int b = 0; b < n; ++b, t += kBinTicks) {
            float lo = 0, hi = 0, factor = 0;
            int samples = 0;
            ASSERT_EQ(feed->ReadBin(&lo, &hi, &factor, &samples), 1) << "signal " << signal << " bin " << b;
            const R::Bin ref = R::ContinuousBin(t, kBinTicks, 1);
            ASSERT_EQ(lo, ref.min[signal]) << "signal " << signal << " bin " << b;
            ASSERT_EQ(hi, ref.max[signal]) << "signal " << signal << " bin " << b;
            ASSERT_EQ(samples, int(kBinTicks));
            ASSERT_FLOAT_EQ(factor, 0.25f);
        }
    }

    SignalTestRings rings;
    VexaCatalogFixture& fx;
};

TEST_F(SignalChainTest, OneSecondServerClockedEqualsBruteForce)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 42000));
    VexaSignalServer server(&fx);
    std::vector<VexaSignalFeed*> raw, spikes;
    for (int i = 0; i < R::Signals; ++i)
        raw.push_back(server.CreateFeed(R::RawStream | quint32(i)));
    for (int j = 0; j < R::SpikeStreams; ++j)
        spikes.push_back(server.CreateFeed(R::SpikeStream(j)));
    EXPECT_EQ(server.MonitorCount(), 1);

    // One second: 50 passes of 10 bins of 2 ms, as the server thread makes them.
    quint32 s = T0 + 600;
    ASSERT_TRUE(server.Sync(&s));
    for (int pass = 0; pass < 50; ++pass)
        ASSERT_TRUE(server.Update(10, s + 600 * quint32(pass), s + 600 * quint32(pass + 1), false));

    for (VexaSignalFeed* feed : raw) {
        ASSERT_NE(feed, nullptr);
        ExpectRawBins(feed, s, 500);
        EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
        EXPECT_EQ(feed->Status(), 0);
    }
    int total = 0;
    for (int j = 0; j < R::SpikeStreams; ++j) {
        ASSERT_NE(spikes[size_t(j)], nullptr);
        for (int b = 0; b < 500; ++b) {
            float mask = -1, count = -1, factor = -1;
            int width = 0;
            ASSERT_EQ(spikes[size_t(j)]->ReadBin(&mask, &count, &factor, &width), 1);
            int refCount, refMask;
            SpikeBin(j, s, b, &refCount, &refMask);
            ASSERT_EQ(int(count), refCount) << "stream " << j << " bin " << b;
            ASSERT_EQ(int(mask), refMask) << "stream " << j << " bin " << b;
            EXPECT_EQ(factor, 0.0f);
            EXPECT_EQ(width, int(kBinTicks));
            total += refCount;
        }
    }
    EXPECT_EQ(total, 32 * 20);  // 20 spikes a second on every stream
}

struct SplitCase
{
    const char* name;
    quint32 stream;
    quint32 from, to;  // after T0
    int bins;
    // Per bin: its sample count (0: empty, ReadBin says so) and the time of
    // its first sample after `from` (a bin without samples of its own
    // repeats the previous one).
    std::vector<std::pair<int, quint32>> expected;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalSplitTest : public SignalChainTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(SignalSplitTest, ServerClockedBinsTakeTheirShareOfSamples)
{
    const SplitCase& c = GetParam();
    rings.lfp = true;
    ASSERT_TRUE(rings.WriteUntil(T0 + 6000));
    VexaSignalServer server(&fx);
    VexaSignalFeed* feed = server.CreateFeed(c.stream | 5);
    ASSERT_NE(feed, nullptr);
    const quint32 period = c.stream == R::LfpStream ? 30 : 1;
    quint32 from = T0 + c.from;
    server.Sync(&from);
    server.Update(c.bins, from, T0 + c.to, false);

    for (size_t b = 0; b < c.expected.size(); ++b) {
        float lo = 0, hi = 0, factor = 0;
        int samples = -1;
        const int r = feed->ReadBin(&lo, &hi, &factor, &samples);
        if (c.expected[b].first == 0) {
            EXPECT_EQ(r, VexaSignalFeed::EmptyBin) << "bin " << b;
            continue;
        }
        ASSERT_EQ(r, 1) << "bin " << b;
        EXPECT_EQ(samples, c.expected[b].first) << "bin " << b;
        const R::Bin ref = R::ContinuousBin(from + c.expected[b].second, quint32(samples), period);
        EXPECT_EQ(lo, ref.min[5]) << "bin " << b;
        EXPECT_EQ(hi, ref.max[5]) << "bin " << b;
    }
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    server.DeleteFeed(feed);
    EXPECT_EQ(server.MonitorCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalSplitTest,
    ::testing::Values(SplitCase{"EvenThirds", R::RawStream, 1000, 1600, 3, {{200, 0}, {200, 200}, {200, 400}}},
                      SplitCase{"UnevenThirds", R::RawStream, 1020, 1120, 3, {{33, 0}, {33, 33}, {34, 66}}},
                      SplitCase{"HalfSamplePerBin", R::LfpStream, 0, 60, 4, {{0, 0}, {1, 0}, {1, 0}, {1, 30}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(SignalChainTest, ExtractorNotSyncedAtCreationOnlyMovesItsReaderFirst)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 3000));
    VexaSignalServer server(&fx);
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream);
    ASSERT_TRUE(server.Update(10, T0 + 600, T0 + 1200, false));
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    // Synced to a start time by a running server instead: bins at once.
    VexaSignalFeed* lfp = nullptr;
    {
        rings.lfp = true;
        ASSERT_TRUE(rings.WriteUntil(T0 + 6000));
        quint32 start = T0 + 3600;  // LFP data starts at T0 + 3000
        VexaClockDomainMonitor monitor(&fx, fx.ClockDomainGUID(R::RawStream));
        lfp = monitor.GetFeed(R::LfpStream | 1, &start);
        ASSERT_NE(lfp, nullptr);
        ASSERT_TRUE(monitor.Update(2, start, start + 120, false));
        EXPECT_EQ(lfp->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(lfp->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);
    }
}

TEST_F(SignalChainTest, BinsResumeOnePassAfterACatchUp)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 42000));
    VexaSignalServer server(&fx);
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream | 9);
    quint32 s = T0 + 600;
    server.Sync(&s);
    server.Update(10, s, s + 600, false);
    ExpectRawBins(feed, s, 10);

    // 501 bins due at once: skipped, no bins at all.
    const quint32 from = s + 600;
    const quint32 to = from + 501 * kBinTicks;
    server.Update(501, from, to, true);
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);

    // The very next pass bins again.
    server.Update(10, to, to + 600, false);
    ExpectRawBins(feed, to, 10);
}

TEST_F(SignalChainTest, ResyncMovesEveryStreamToTheNewStart)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 42000));
    VexaSignalServer server(&fx);
    VexaSignalFeed* raw = server.CreateFeed(R::RawStream | 31);
    VexaSignalFeed* spikes = server.CreateFeed(R::SpikeStream(4));
    quint32 s = T0 + 600;
    server.Sync(&s);
    server.Update(10, s, s + 600, false);
    ExpectRawBins(raw, s, 10);

    // Already-synced streams follow a resync to a start far from their readers.
    quint32 r = T0 + 30000;
    server.Sync(&r);
    server.Update(10, r, r + 600, false);
    ExpectRawBins(raw, r, 10);
    for (int b = 0; b < 10; ++b)
        ASSERT_EQ(spikes->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);
    float mask = 0, count = 0;
    int refCount = 0, refMask = 0;
    for (int b = 0; b < 10; ++b) {
        ASSERT_EQ(spikes->ReadBin(&mask, &count, nullptr, nullptr), 1);
        SpikeBin(4, r, b, &refCount, &refMask);
        EXPECT_EQ(int(count), refCount);
        EXPECT_EQ(int(mask), refMask);
    }
}

TEST_F(SignalChainTest, AGapFailsOnlyItsOwnBin)
{
    rings.spikes = false;
    const quint32 s = T0 + 2040;
    const quint32 gap = s + kBinTicks + 50;  // a packet of bin 1 never arrives
    ASSERT_TRUE(rings.WriteUntil(gap));
    rings.SetNext(gap + 1);
    ASSERT_TRUE(rings.WriteUntil(T0 + 9000));

    VexaSignalServer server(&fx);
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream | 3);
    quint32 start = s;
    server.Sync(&start);
    server.Update(10, s, s + 600, false);
    ExpectRawBins(feed, s, 1);
    float lo, hi, factor;
    int samples;
    EXPECT_EQ(feed->ReadBin(&lo, &hi, &factor, &samples), VexaSignalFeed::EmptyBin);
    // The reader stood inside bin 1 after the gap; bin 2 moved it back on
    // its own start, and every later bin of the pass succeeded.
    ExpectRawBins(feed, s + 2 * kBinTicks, 8);
    EXPECT_EQ(feed->Status(), 0);
    EXPECT_EQ(feed->PrevBin(8, &lo, &hi, &factor, &samples), VexaSignalFeed::EmptyBin);
    EXPECT_EQ(feed->PrevBin(9, &lo, &hi, &factor, &samples), 1);
}

TEST_F(SignalChainTest, FeedsOfOneSignalReadIndependently)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 6000));
    VexaSignalServer server(&fx);
    VexaSignalFeed* a = server.CreateFeed(R::RawStream | 2);
    VexaSignalFeed* b = server.CreateFeed(R::RawStream | 2);
    ASSERT_NE(a, b);
    quint32 s = T0 + 600;
    server.Sync(&s);
    server.Update(10, s, s + 600, false);
    ExpectRawBins(a, s, 10);
    server.DeleteFeed(a);
    EXPECT_EQ(server.MonitorCount(), 1);
    ExpectRawBins(b, s, 10);
    server.Update(10, s + 600, s + 1200, false);
    ExpectRawBins(b, s + 600, 10);
}

TEST_F(SignalChainTest, FeedPositionsAgainstTheBinRing)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 3000));
    VexaSignalServer server(&fx);
    // Event-count bins always hold their width, so every bin reads as 1.
    VexaSignalFeed* first = server.CreateFeed(R::SpikeStream(0));
    EXPECT_EQ(first->PrevBin(0, nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::BinNotAvailable);
    EXPECT_EQ(first->PrevBin(-1, nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::BinNotAvailable);
    quint32 s = T0 + 600;
    server.Sync(&s);
    quint32 t = s;
    const auto pass = [&](int bins) {
        server.Update(bins, t, t + quint32(bins) * kBinTicks, false);
        t += quint32(bins) * kBinTicks;
    };
    pass(10);

    float lo = 0, hi = 0, factor = -1;
    int width = 0;
    for (int b = 0; b < 10; ++b)
        ASSERT_EQ(first->ReadBin(&lo, &hi, &factor, &width), 1);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(factor, 0.0f);
    float plo = -1, phi = -1;
    EXPECT_EQ(first->PrevBin(0, &plo, &phi, nullptr, nullptr), 1);  // the bin read last
    EXPECT_EQ(plo, lo);
    EXPECT_EQ(phi, hi);
    EXPECT_EQ(first->PrevBin(9, nullptr, nullptr, nullptr, nullptr), 1);  // bin 0
    EXPECT_EQ(first->PrevBin(10, nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::BinNotAvailable);

    // A feed made when 10 bins are written starts with bin 10.
    VexaSignalFeed* at10 = server.CreateFeed(R::SpikeStream(0));
    VexaSignalFeed* other = server.CreateFeed(R::SpikeStream(0));
    EXPECT_EQ(at10->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    // Bins written before the feed are there to look back on.
    EXPECT_EQ(at10->PrevBin(0, nullptr, nullptr, nullptr, nullptr), 1);

    // 8,192 bins in the ring. Position 10 with 8,202 written: bin 10 is read.
    pass(8192);
    EXPECT_EQ(at10->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);
    // Position 10 with 8,203 written: bins were lost; the feed stands at the
    // newest bin, 8,202, and reads it next.
    pass(1);
    EXPECT_EQ(other->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::BinsLost);
    EXPECT_EQ(other->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(other->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    EXPECT_EQ(other->PrevBin(0, nullptr, nullptr, nullptr, nullptr), 1);
}

} // namespace
