// Reading rings by processor time: seeking, binning, payload reads and
// event counts, including rings whose times wrap past 2^32.
#include "RingTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>
#include <limits>

using namespace RingTest;

namespace {

// Readers return their negative codes as unsigned values, so this equals Code(-1). Expected codes
// must be cast the same way: Code(-7) is 0xFFFFFFF9, while a success is a small count such as 1 or
// 64.
constexpr unsigned int kLapped = 0xFFFFFFFFu;
constexpr unsigned int Code(int c) { return static_cast<unsigned int>(c); }

// The i-th sample of packet k: spread over the whole 16-bit range, so the
// extremes occur.
qint16 Sample(quint32 k, int i)
{
    // The sum wraps modulo 2^32 and then keeps its low 16 bits: k = 0, i = 1 gives 104729 - 65536
    // = 39193, read as -26343. The product term makes the distance between two signals change from
    // packet to packet, so mixing up packets or signals shows in the values.
    return qint16(quint16(k * 7919u + quint32(i) * 104729u + (k * quint32(i)) * 31u));
}

// A continuous (type 1) or float (type 8) stream ring holding `count`
// packets stamped base + k * period, and the samples it was given.
class TimedStream
{
public:
    TimedStream(quint8 type, int signalCount, quint8 period, quint32 base, int count, bool tight,
                int slotCount = 87)
        : mDesc(type, period, signalCount), mType(type), mSignals(signalCount), mPeriod(period), mBase(base)
    {
        const int sample = type == Vexa::StreamContinuous ? 2 : 4;
        // Twelve header bytes plus the samples, rounded up to a multiple of 4: 32 int16 signals
        // give 76, which stays 76, and 13 give 38, which becomes 40.
        mSlot = quint32((12 + signalCount * sample + 3) & ~3);
        // tight: M = F, so the last slot ends exactly where the ring ends.
        const quint32 m = tight ? mSlot : 1024;
        // With 76-byte slots the loose ring has 7600 bytes but keeps 87 packets, not 100: the last
        // multiple of 76 that is not above 7600 - 1024 is 6536, the 87th slot. The bytes behind
        // that slot are the tail.
        const quint32 b = tight ? mSlot * quint32(slotCount) : mSlot * 100;
        mRing.reset(new Ring(b, m, mSlot, period, type, true));
        // With count 0 no Write runs here, so the clock needs a starting value of its own.
        mClock = base;
        for (int k = 0; k < count; ++k)
            Write(quint32(k));
    }
    // Returns void because ASSERT_TRUE demands it; a failed assertion leaves this method but not
    // the calling test. Callers may skip values of k to make a gap, or call it after creating a
    // reader to lap that reader.
    void Write(quint32 k)
    {
        // Unsigned arithmetic carries the time past 2^32 without special handling: base 2^32 - 600
        // with period 4 reaches 0 at k = 150.
        const quint32 time = mBase + k * mPeriod;
        if (mType == Vexa::StreamContinuous) {
            std::vector<qint16> s(static_cast<size_t>(mSignals));
            for (int i = 0; i < mSignals; ++i)
                s[size_t(i)] = Sample(k, i);
            ASSERT_TRUE(mRing->Write(SamplePacket(time, s, int(mSlot))));
        } else {
            std::vector<float> s(static_cast<size_t>(mSignals));
            // Reference() repeats this exact expression. Both must change together, since the
            // tests compare the floats for equality.
            for (int i = 0; i < mSignals; ++i)
                s[size_t(i)] = float(Sample(k, i)) / 7.0f;
            ASSERT_TRUE(mRing->Write(SamplePacket(time, s, int(mSlot))));
        }
        mClock = time;
    }
    quint32 Time(quint32 k) const { return mBase + k * mPeriod; }
    // Scalar reference over packets k0 .. k0 + n - 1.
    void Reference(quint32 k0, quint32 n, std::vector<float>* mins, std::vector<float>* maxs) const
    {
        // Starting from the largest and the most negative float lets the first sample replace
        // both. The negated max() is needed because min() of a float type is its smallest positive
        // normal value. With n = 0 these start values are the result.
        mins->assign(size_t(mSignals), std::numeric_limits<float>::max());
        maxs->assign(size_t(mSignals), -std::numeric_limits<float>::max());
        for (quint32 k = k0; k < k0 + n; ++k) {
            for (int i = 0; i < mSignals; ++i) {
                const float v = mType == Vexa::StreamContinuous ? float(Sample(k, i))
                                                                : float(Sample(k, i)) / 7.0f;
                (*mins)[size_t(i)] = std::min((*mins)[size_t(i)], v);
                (*maxs)[size_t(i)] = std::max((*maxs)[size_t(i)], v);
            }
        }
    }
    // The reader gets pointers into this object (ring, clock and descriptor), so the stream must
    // outlive it and must not move. Several readers can work on one ring, each with its own
    // position.
    std::unique_ptr<VexaReader> NewReader()
    {
        return std::make_unique<VexaReader>(mRing->Writer(), mRing->Data(), &mClock, mDesc.Get());
    }
    Ring& RingRef() { return *mRing; }
    // Write() sets this to the newest packet's time. It is public so that a test can put the clock
    // elsewhere before it seeks.
    quint32 mClock = 0;

private:
    StreamDesc mDesc;
    quint8 mType;
    int mSignals;
    quint32 mPeriod;
    quint32 mBase;
    quint32 mSlot = 0;
    // Built in the constructor's body, because the slot and ring sizes have to be worked out
    // first.
    std::unique_ptr<Ring> mRing;
};

// ---- SeekTime on continuous streams ----

struct SeekRow
{
    const char* name;
    quint8 period;
    quint32 base;
    // Gets the oldest and newest times still in the ring, so a row can name its target relative to
    // them whatever its base and period.
    std::function<quint32(quint32 oldest, quint32 newest)> t;
    qint64 clockMinusT;  // -1: the clock shows the newest packet's time
    // False also demands that the refused seek leaves the read position alone.
    bool expect;
};

// Test names and failure messages show the row's name.
void PrintTo(const SeekRow& row, std::ostream* os) { *os << row.name; }

class SeekTimeContinuous : public ::testing::TestWithParam<SeekRow>
{
};

TEST_P(SeekTimeContinuous, Table)
{
    const SeekRow& row = GetParam();
    // 200 packets; the ring keeps the newest 87 (k = 113 to 199).
    TimedStream stream(Vexa::StreamContinuous, 32, row.period, row.base, 200, false);
    const quint32 oldest = stream.Time(113), newest = stream.Time(199);
    // The rows rest on k = 113 being the oldest packet kept. If the ring's layout changes, the
    // test stops here instead of failing in the seeks.
    ASSERT_EQ(stream.RingRef().Writer()->oldestTime, oldest);
    const quint32 t = row.t(oldest, newest);
    // Replaces the clock value Write() left behind. The cast wraps like the packet times do.
    stream.mClock = row.clockMinusT < 0 ? newest : t + quint32(row.clockMinusT);
    auto reader = stream.NewReader();
    const int before = reader->ReadPos();
    ASSERT_EQ(reader->SeekTime(t), row.expect);
    if (!row.expect) {
        EXPECT_EQ(reader->ReadPos(), before);
        return;
    }
    EXPECT_EQ(reader->ReaderTime(), t);
    unsigned int got = 0;
    EXPECT_EQ(reader->ReadNextPktTime(&got, nullptr), 1u);
    EXPECT_EQ(got, t);
    // The packet at t has just been read, so it no longer counts. For "middle", t is 34590 and the
    // newest is 35970: 1380 / 30 = 46 packets, k = 154 to 199. The unsigned difference also holds
    // across the wrap.
    EXPECT_EQ(reader->UnreadPktCnt(), (newest - t) / row.period);
}

// With period 4 the kept packets run from -148 (k = 113) to 196 (k = 199), so time 0 lies inside
// the ring at k = 150.
const quint32 kWrapBase = quint32(-600);  // times run from 2^32 - 600 through 0

// The two clock rows pin the age limit from both sides: a target 1799999 ticks behind the clock is
// found, one 1800000 behind is refused although its packet is still in the ring. The
// off_the_period rows aim between two neighbouring packets, for instance at -6 between -8 and -4,
// and must be refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, SeekTimeContinuous,
    ::testing::Values(
        SeekRow{"newest", 30, 30000, [](quint32, quint32 n) { return n; }, -1, true},
        SeekRow{"oldest", 30, 30000, [](quint32 o, quint32) { return o; }, -1, true},
        SeekRow{"middle", 30, 30000, [](quint32 o, quint32) { return o + 40 * 30; }, -1, true},
        SeekRow{"before_oldest", 30, 30000, [](quint32 o, quint32) { return o - 30; }, -1, false},
        SeekRow{"after_newest", 30, 30000, [](quint32, quint32 n) { return n + 30; }, -1, false},
        SeekRow{"off_the_period", 30, 30000, [](quint32, quint32 n) { return n - 15; }, -1, false},
        SeekRow{"clock_1799999_ahead", 30, 30000, [](quint32 o, quint32) { return o; }, 1799999, true},
        SeekRow{"clock_1800000_ahead", 30, 30000, [](quint32 o, quint32) { return o; }, 1800000, false},
        SeekRow{"wrap_before_zero", 4, kWrapBase, [](quint32, quint32) { return quint32(-8); }, -1, true},
        SeekRow{"wrap_at_zero", 4, kWrapBase, [](quint32, quint32) { return 0u; }, -1, true},
        SeekRow{"wrap_after_zero", 4, kWrapBase, [](quint32, quint32) { return 40u; }, -1, true},
        SeekRow{"wrap_oldest", 4, kWrapBase, [](quint32 o, quint32) { return o; }, -1, true},
        SeekRow{"wrap_newest", 4, kWrapBase, [](quint32, quint32 n) { return n; }, -1, true},
        SeekRow{"wrap_before_oldest", 4, kWrapBase, [](quint32 o, quint32) { return o - 4; }, -1, false},
        SeekRow{"wrap_after_newest", 4, kWrapBase, [](quint32, quint32 n) { return n + 4; }, -1, false},
        SeekRow{"wrap_off_the_period", 4, kWrapBase, [](quint32, quint32) { return quint32(-6); }, -1,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Times with a gap (an instrument whose data stopped for a while): a time
// before the gap is found exactly, one inside it gives the first packet
// after it, however far the gap reaches (the step back from the writer
// counts ticks, not packets).
TEST(VexaRingTime, SeekTimeAcrossAGapInTheRingsTimes)
{
    // The 40 packets before the gap and 20 after it fit into the 87 slots, so k = 0 is still
    // there. The largest gap keeps within the age limit of SeekTime: from k = 0 to the newest it
    // is 50059 * 30 = 1501770 ticks, less than 1800000. A wider gap would fail for that reason
    // instead.
    for (const quint32 gap : {40u, 1000u, 50000u}) {
        SCOPED_TRACE(gap);
        TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 40, false);
        for (quint32 k = 40 + gap; k < 60 + gap; ++k)
            stream.Write(k);
        // The first packet, one before the gap, the last before it, the first missing time, the
        // middle of the gap, the first packet after it and a later one.
        for (const quint32 k : {0u, 10u, 39u, 40u, 40u + gap / 2, 40u + gap, 50u + gap}) {
            SCOPED_TRACE(k);
            const quint32 found = k < 40 || k >= 40 + gap ? k : 40 + gap;
            auto reader = stream.NewReader();
            ASSERT_TRUE(reader->SeekTime(stream.Time(k)));
            EXPECT_EQ(reader->ReaderTime(), stream.Time(found));
            // Counts packets, not periods: from k = 10 there are 30 left before the gap and 20
            // after it, 60 - 10 = 50. Past the gap the index has to lose the gap again, so k = 50
            // + gap leaves 10.
            EXPECT_EQ(reader->UnreadPktCnt(), found < 40 ? 60 - found : 60 + gap - found);
        }
    }
}

TEST(VexaRingTime, SeekTimeWantsAFixedSizeRing)
{
    StreamDesc desc(Vexa::StreamContinuous, 30, 4);
    // The third argument is the slot size, and 0 makes the ring variable. The packet's time, the
    // clock and the sought time are all 30, so the time itself gives no cause for a refusal.
    Ring ring(1000, 100, 0, 30, Vexa::StreamContinuous);
    ASSERT_TRUE(ring.Write(20, 30));
    quint32 clock = 30;
    VexaReader reader(ring.Writer(), ring.Data(), &clock, desc.Get());
    EXPECT_FALSE(reader.SeekTime(30));
}

// ---- SeekTime on spike streams ----

struct SpikeRow
{
    const char* name;
    quint32 base;
    std::function<quint32(const std::vector<quint32>& times)> t;  // times of k = 0 .. 29
    int expectNext;  // index of the packet that is next, -1: none
    bool expect;
};

// Test names and failure messages show the row's name.
void PrintTo(const SpikeRow& row, std::ostream* os) { *os << row.name; }

class SeekTimeSpikes : public ::testing::TestWithParam<SpikeRow>
{
};

// The steps are uneven (57, 57, 36 and so on) but always positive, so one tick after a packet lies
// strictly between it and the next. With base 1000, times[20] is 2014 and times[21] is 2050.
std::vector<quint32> SpikeTimes(quint32 base)
{
    std::vector<quint32> times;
    for (quint32 k = 0; k < 30; ++k)
        times.push_back(base + 50 * k + (k % 3) * 7);
    return times;
}

TEST_P(SeekTimeSpikes, Table)
{
    const SpikeRow& row = GetParam();
    StreamDesc desc(Vexa::StreamSpike, 1, 1);
    // 12 slots of 120 bytes: k = 18 to 29 stay.
    Ring ring(2400, 1024, 120, 0, Vexa::StreamSpike);
    const std::vector<quint32> times = SpikeTimes(row.base);
    for (quint32 k = 0; k < 30; ++k)
        ASSERT_TRUE(ring.Write(120, times[k], quint16(k)));
    // The clock runs 100 ticks ahead of the newest packet, which is why the row at the age limit
    // computes t[29] + 100 - 1800000.
    quint32 clock = times.back() + 100;
    VexaReader reader(ring.Writer(), ring.Data(), &clock, desc.Get());
    const quint32 t = row.t(times);
    // Spikes have no fixed period, so a time without a packet is no failure here, unlike on a
    // gapless continuous stream. The reader goes to the next packet, to the oldest one if the time
    // lies before it, or past the newest.
    ASSERT_EQ(reader.SeekTime(t), row.expect);
    if (!row.expect)
        return;
    if (row.expectNext < 0) {
        EXPECT_FALSE(reader.HasPackets());
    } else {
        EXPECT_EQ(reader.ReaderTime(), times[size_t(row.expectNext)]);
        // The packet the reader stands at is still unread and counts: index 20 leaves 10.
        EXPECT_EQ(reader.UnreadPktCnt(), quint32(30 - row.expectNext));
    }
}

// With base 2^32 - 1200, packet 24 is stamped exactly 0. Its row asks for time 3 and gets packet
// 25 at 57, while packet 23 lies just below the wrap at -36.
INSTANTIATE_TEST_SUITE_P(
    Rows, SeekTimeSpikes,
    ::testing::Values(
        SpikeRow{"at_a_packet", 1000, [](const auto& t) { return t[20]; }, 20, true},
        SpikeRow{"between_packets", 1000, [](const auto& t) { return t[20] + 1; }, 21, true},
        SpikeRow{"at_the_oldest", 1000, [](const auto& t) { return t[18]; }, 18, true},
        SpikeRow{"before_the_oldest", 1000, [](const auto& t) { return t[17]; }, 18, true},
        SpikeRow{"at_the_newest", 1000, [](const auto& t) { return t[29]; }, 29, true},
        SpikeRow{"after_the_newest", 1000, [](const auto& t) { return t[29] + 1; }, -1, true},
        SpikeRow{"a_minute_before_the_clock", 1000,
                 [](const auto& t) { return t[29] + 100 - 1800000; }, -1, false},
        SpikeRow{"wrap_between", quint32(-1200), [](const auto& t) { return t[24] + 3; }, 25, true},
        SpikeRow{"wrap_at_a_packet", quint32(-1200), [](const auto& t) { return t[23]; }, 23, true},
        SpikeRow{"wrap_before_the_oldest", quint32(-1200), [](const auto& t) { return t[10]; }, 18,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- BinNextN against a plain loop ----

struct BinRow
{
    const char* name;
    quint8 type;
    int signalCount;
    quint8 period;
    quint32 base;
    bool tight;
    // Must be a packet the ring still holds after 200 writes, or the test's own seek fails.
    quint32 startK;
    quint32 n;
    bool lappedFirst;  // BinNextN seeks to the start itself
};

// Test names and failure messages show the row's name.
void PrintTo(const BinRow& row, std::ostream* os) { *os << row.name; }

class BinNextN : public ::testing::TestWithParam<BinRow>
{
};

TEST_P(BinNextN, MatchesAPlainLoop)
{
    const BinRow& row = GetParam();
    // 200 packets; the ring keeps the newest 87 (k = 113 to 199).
    TimedStream stream(row.type, row.signalCount, row.period, row.base, row.lappedFirst ? 0 : 200,
                       row.tight);
    // In a lapped row this reader is created on an empty ring, and the 200 packets written
    // afterwards overrun it. Creating it after the writes would leave nothing to recover from.
    auto reader = stream.NewReader();
    if (row.lappedFirst) {
        for (quint32 k = 0; k < 200; ++k)
            stream.Write(k);
        ASSERT_TRUE(reader->IsLapped());
    } else {
        ASSERT_TRUE(reader->SeekTime(stream.Time(row.startK)));
    }
    // Has to match the reader's position after a seek. For a lapped reader it is also what lets
    // BinNextN find its way back, as a lapped call without a start returns kLapped.
    unsigned int start = stream.Time(row.startK);
    unsigned int end = stream.Time(199) + row.period;  // the newest included
    // Filled with 1.0 so that folding the old contents into the result would show wherever a
    // signal's samples all lie on one side of 1.
    std::vector<float> mins(size_t(row.signalCount), 1.0f), maxs(size_t(row.signalCount), 1.0f);
    ASSERT_EQ(reader->BinNextN(row.n, mins.data(), maxs.data(), &start, &end), 1u);
    std::vector<float> refMins, refMaxs;
    stream.Reference(row.startK, row.n, &refMins, &refMaxs);
    // Exact equality is right here: a minimum or maximum picks one of the samples and adds no
    // rounding.
    EXPECT_EQ(mins, refMins);
    EXPECT_EQ(maxs, refMaxs);
    // When the bin takes in the newest packet, as with 113 + 87 = 200, no packet follows, and the
    // reader reports the time one period after it.
    EXPECT_EQ(reader->ReaderTime(), stream.Time(row.startK + row.n));
}

// The clock wrap row starts at 2^32 - 300 with period 2, so time 0 falls on k = 150, inside the
// bin from 113 to 192. In a ring of 87 slots k = 174 is back at the front, so the rows from 113 to
// 199 also cross the ring's end.
INSTANTIATE_TEST_SUITE_P(
    Rows, BinNextN,
    ::testing::Values(BinRow{"int16_32_signals", 1, 32, 30, 30000, false, 120, 30, false},
                      BinRow{"int16_whole_ring_across_its_end", 1, 32, 30, 30000, false, 113, 87, false},
                      BinRow{"int16_across_the_clock_wrap", 1, 32, 2, quint32(-300), false, 113, 80, false},
                      BinRow{"int16_13_signals_tight_ring", 1, 13, 1, 5000, true, 113, 87, false},
                      BinRow{"int16_1_signal", 1, 1, 1, 5000, true, 150, 49, false},
                      BinRow{"int16_128_signals", 1, 128, 1, 5000, false, 190, 10, false},
                      BinRow{"float_32_signals", 8, 32, 30, 30000, false, 113, 87, false},
                      BinRow{"float_5_signals_tight_ring", 8, 5, 3, 30000, true, 113, 87, false},
                      BinRow{"lapped_reader_seeks_the_start", 1, 32, 30, 30000, false, 150, 20, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VexaRingTime, BinNextNResults)
{
    std::vector<float> mins(32), maxs(32);
    // Packets at 0, 1 and 3 periods: out of step at the third.
    {
        TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 0, false);
        auto reader = stream.NewReader();
        stream.Write(0);
        stream.Write(1);
        stream.Write(3);
        ASSERT_TRUE(reader->SeekEarliest(true));
        unsigned int start = 30000;
        // The third packet should be stamped 30060 but carries 30090. The two good ones are
        // consumed, and the reader is left standing at the odd one.
        EXPECT_EQ(reader->BinNextN(3, mins.data(), maxs.data(), &start, nullptr), Code(-7));
        EXPECT_EQ(reader->ReaderTime(), 30000u + 3 * 30);
    }
    TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 50, false);
    auto reader = stream.NewReader();
    ASSERT_TRUE(reader->SeekTime(stream.Time(40)));
    // Without an end the newest packet is not binned: 40 .. 48 are 9.
    EXPECT_EQ(reader->BinNextN(10, mins.data(), maxs.data(), nullptr, nullptr), Code(-2));
    EXPECT_EQ(reader->ReaderTime(), stream.Time(40));
    // The reader stands at packet 40. A start that is still in the ring but not at the reader's
    // position is refused.
    unsigned int wrong = stream.Time(41);
    EXPECT_EQ(reader->BinNextN(2, mins.data(), maxs.data(), &wrong, nullptr), Code(-4));
    EXPECT_EQ(reader->BinNextN(2, nullptr, maxs.data(), nullptr, nullptr), Code(-6));
    // Exactly the 9 packets 40 to 48, and it succeeds because the refused calls above did not move
    // the reader.
    EXPECT_EQ(reader->BinNextN(9, mins.data(), maxs.data(), nullptr, nullptr), 1u);

    for (quint32 k = 50; k < 200; ++k)
        stream.Write(k);
    ASSERT_TRUE(reader->IsLapped());
    EXPECT_EQ(reader->BinNextN(2, mins.data(), maxs.data(), nullptr, nullptr), kLapped);
    // The oldest packet is now k = 113, so a start at k = 60 cannot be found and the lap is
    // reported, unlike in the lapped row of the table above.
    unsigned int gone = stream.Time(60);
    EXPECT_EQ(reader->BinNextN(2, mins.data(), maxs.data(), &gone, nullptr), kLapped);

    // Only continuous and float streams are binned.
    StreamDesc spikes(Vexa::StreamSpike, 1, 1);
    Ring ring(2400, 1024, 120, 0, Vexa::StreamSpike);
    quint32 clock = 0;
    VexaReader spikeReader(ring.Writer(), ring.Data(), &clock, spikes.Get());
    EXPECT_EQ(spikeReader.BinNextN(1, mins.data(), maxs.data(), nullptr, nullptr), Code(-6));
    VexaReader noDesc(ring.Writer(), ring.Data(), &clock, nullptr);
    EXPECT_EQ(noDesc.BinNextN(1, mins.data(), maxs.data(), nullptr, nullptr), Code(-6));
}

TEST(VexaRingTime, UnreadCountUpToATime)
{
    TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 20, false);
    auto reader = stream.NewReader();
    ASSERT_TRUE(reader->SeekTime(stream.Time(10)));
    unsigned int t = stream.Time(15);
    // On a stream with a period the packet at the given time is left out: k = 10 to 14.
    EXPECT_EQ(reader->UnreadPktCnt(&t), 5u);
    EXPECT_EQ(reader->UnreadPktCnt(nullptr), 10u);
    t = stream.Time(25);
    EXPECT_EQ(reader->UnreadPktCnt(&t), 0u);  // beyond the newest

    StreamDesc spikes(Vexa::StreamSpike, 1, 1);
    Ring ring(2400, 1024, 120, 0, Vexa::StreamSpike);
    quint32 clock = 0;
    VexaReader spikeReader(ring.Writer(), ring.Data(), &clock, spikes.Get());
    EXPECT_EQ(spikeReader.UnreadPktCnt(nullptr), 0u);
    for (quint32 time : {100u, 200u, 300u, 400u})
        ASSERT_TRUE(ring.Write(120, time));
    t = 300;
    // On a spike stream the packet at the given time is included: 100, 200 and 300.
    EXPECT_EQ(spikeReader.UnreadPktCnt(&t), 3u);
    EXPECT_EQ(spikeReader.UnreadPktCnt(nullptr), 4u);
}

TEST(VexaRingTime, SeekValidBinStart)
{
    TimedStream stream(Vexa::StreamContinuous, 32, 1, 1000, 50, false);  // times 1000 .. 1049
    auto reader = stream.NewReader();
    EXPECT_TRUE(reader->SeekValidBinStart(1010, 10));
    // The start itself is before the oldest time, 1000, but one bin length further on the ring has
    // data.
    EXPECT_TRUE(reader->SeekValidBinStart(995, 10));   // next bin start 1005 lies inside
    EXPECT_FALSE(reader->SeekValidBinStart(1049, 10));  // d = N - O is not inside
    EXPECT_FALSE(reader->SeekValidBinStart(1010, 0));
}

TEST(VexaRingTime, ReadNextPktData)
{
    TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 3, false);
    auto reader = stream.NewReader();
    ASSERT_TRUE(reader->SeekEarliest(true));
    unsigned char buf[kVexaMaxPacketBytes];
    unsigned int time = 0;
    // The payload is 32 samples of 2 bytes, 64 in all. Asking for one byte more is refused and
    // leaves the packet unread.
    EXPECT_EQ(reader->ReadNextPktData(buf, 65, &time, nullptr), Code(-5));
    unsigned int ref = 30000 - 1;  // the packet is stamped after the reference
    // The refusal still fills in the packet's time but does not consume the packet, so the next
    // call can read it with a later reference.
    EXPECT_EQ(reader->ReadNextPktData(buf, 64, &time, &ref), Code(-4));
    EXPECT_EQ(time, 30000u);
    ref = 30000 + 5;
    EXPECT_EQ(reader->ReadNextPktData(buf, 64, &time, &ref), 64u);
    qint16 first;
    // The buffer starts with the samples, the header being left out. Copying avoids reading a
    // qint16 through a byte pointer.
    std::memcpy(&first, buf, 2);
    EXPECT_EQ(first, Sample(0, 0));
    EXPECT_EQ(reader->ReadNextPktData(buf, 64, &time, nullptr), 64u);
    EXPECT_EQ(time, 30030u);
    // Without a buffer the third packet is still consumed, which is why the next read finds
    // nothing and returns 0.
    EXPECT_EQ(reader->ReadNextPktData(nullptr, 64, nullptr, nullptr), 64u);
    EXPECT_EQ(reader->ReadNextPktData(buf, 64, &time, nullptr), 0u);

    Ring ring(1000, 100, 0, 0);
    VexaReader master(ring.Writer(), ring.Data(), nullptr, nullptr);
    EXPECT_EQ(master.ReadNextPktData(buf, 4, nullptr, nullptr), Code(-6));
}

// ---- Runs of payload reads ----

struct RunRow
{
    const char* name;
    bool tight;        // the last slot ends where the ring ends (else a tail)
    int written;       // packets written (the ring keeps 87 or 100)
    int len;           // sample bytes asked for
    unsigned int n;    // packets asked for
    int refPacket;     // the first packet's reference is this packet's time
    quint32 refStep;   // added to the reference for each further packet
    unsigned int expect;  // kAll: every unread packet
};
// Stands for a number known once the ring is filled; the test replaces it with the unread count.
constexpr unsigned int kAll = ~0u;

void PrintTo(const RunRow& row, std::ostream* os) { *os << row.name; }

class PayloadRun : public ::testing::TestWithParam<RunRow>
{
};

// A run gives what ReadNextPktData gives packet by packet, up to the first
// packet it would not return whole, and SkipRun leaves the reader where
// those reads leave it.
TEST_P(PayloadRun, MatchesReadsPacketByPacket)
{
    const RunRow& row = GetParam();
    TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, row.written, row.tight);
    // Two readers on one ring: one takes the run, the other makes the single reads it is measured
    // against.
    auto run = stream.NewReader();
    auto single = stream.NewReader();
    ASSERT_TRUE(run->SeekEarliest(true));
    ASSERT_TRUE(single->SeekEarliest(true));
    const unsigned int unread = single->UnreadPktCnt();
    // With nothing unread the loops below would be skipped and a kAll row would pass without
    // testing anything.
    ASSERT_GT(unread, 0u);
    const unsigned int expect = row.expect == kAll ? unread : row.expect;
    const quint32 first = run->ReaderTime();
    // For refPacket -1 the unsigned product wraps and gives first - 30, one period before the
    // first packet.
    const quint32 ref0 = first + quint32(row.refPacket) * 30;
    const size_t stride = 70;  // not the payload size: the stride is the caller's
    // One stride more than asked for, so the byte behind the run exists even when all n packets
    // are copied. The 0xAB filling shows whether it was touched.
    std::vector<unsigned char> out(stride * (row.n + 1), 0xAB);
    const int before = run->ReadPos();
    const unsigned int got = run->PeekPktDataRun(out.data(), stride, row.len, row.n, ref0, row.refStep);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(run->ReadPos(), before);  // a peek does not move

    unsigned char buf[kVexaMaxPacketBytes];
    for (unsigned int k = 0; k < got; ++k) {
        unsigned int time = 0, ref = ref0 + k * row.refStep;
        ASSERT_EQ(single->ReadNextPktData(buf, row.len, &time, &ref), unsigned(row.len)) << "packet " << k;
        ASSERT_EQ(std::memcmp(buf, out.data() + k * stride, size_t(row.len)), 0) << "packet " << k;
    }
    EXPECT_EQ(out[got * stride], 0xAB);  // nothing copied past the run
    // A short run has to be justified: the next single read with the same reference must not
    // succeed either.
    if (got < row.n && single->HasPackets()) {
        unsigned int time = 0, ref = ref0 + got * row.refStep;
        EXPECT_NE(single->ReadNextPktData(buf, row.len, &time, &ref), unsigned(row.len))
            << "the run stopped before a packet read whole";
    }
    // A refused read does not move either.
    run->SkipRun(got);
    EXPECT_EQ(run->ReadPos(), single->ReadPos());
    EXPECT_EQ(run->BytesRead(), single->BytesRead());
    EXPECT_EQ(run->UnreadPktCnt(), unread - got);
}

// After 120 packets the ring holds k = 33 to 119, which crosses the ring's end at k = 87. With the
// reference fixed at packet 5's time, packets 0 to 5 pass and the next is stamped later, hence 6.
// A length of 66 exceeds the 64-byte payload, so not even one packet is taken.
INSTANTIATE_TEST_SUITE_P(
    Rings, PayloadRun,
    ::testing::Values(RunRow{"WholeRingAcrossTheWrap", true, 120, 64, 500, 0, 30, kAll},
                      RunRow{"WholeRingWithATail", false, 150, 64, 500, 0, 30, kAll},
                      RunRow{"BeforeTheFirstWrap", false, 40, 64, 500, 0, 30, 40},
                      RunRow{"CountAskedFor", true, 120, 64, 10, 0, 30, 10},
                      RunRow{"PartOfThePayload", true, 120, 6, 20, 0, 30, 20},
                      RunRow{"StopsBeforeAPacketStampedAfterItsReference", true, 120, 64, 500, 5, 0, 6},
                      RunRow{"FirstPacketStampedAfterItsReference", true, 120, 64, 500, -1, 30, 0},
                      RunRow{"MoreThanThePacketHolds", true, 120, 66, 500, 0, 30, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PayloadRunRefused, LappedVariableOrWithoutADescriptor)
{
    TimedStream stream(Vexa::StreamContinuous, 32, 30, 30000, 10, true);
    auto reader = stream.NewReader();
    ASSERT_TRUE(reader->SeekEarliest(true));
    for (quint32 k = 10; k < 10 + 90; ++k)
        stream.Write(k);  // a lap and more
    ASSERT_TRUE(reader->IsLapped());
    unsigned char out[64 * 8];
    const int pos = reader->ReadPos();
    // The run returns 0 both for a lap and for an empty result; the single read below tells them
    // apart.
    EXPECT_EQ(reader->PeekPktDataRun(out, 64, 64, 8, stream.Time(99), 30), 0u);
    EXPECT_EQ(reader->ReadPos(), pos);
    // The read packet by packet reports the lap as before.
    unsigned char buf[kVexaMaxPacketBytes];
    unsigned int time = 0;
    EXPECT_EQ(reader->ReadNextPktData(buf, 64, &time, nullptr), kLapped);

    StreamDesc desc(Vexa::StreamContinuous, 30, 32);
    Ring variable(4000, 200, 0, 30, Vexa::StreamContinuous);
    VexaReader onVariable(variable.Writer(), variable.Data(), nullptr, desc.Get());
    for (quint32 t = 0; t < 5; ++t)
        ASSERT_TRUE(variable.Write(76, t * 30));
    ASSERT_TRUE(onVariable.HasPackets());
    // The reference, 200, is later than all five times (0 to 120), so it cannot be what stops the
    // run. The single read afterwards shows that the packets themselves are readable.
    EXPECT_EQ(onVariable.PeekPktDataRun(out, 64, 64, 8, 200, 30), 0u);
    EXPECT_EQ(onVariable.ReadNextPktData(buf, 64, &time, nullptr), 64u);

    Ring fixed(7600, 76, 76, 30, Vexa::StreamContinuous);
    VexaReader noDesc(fixed.Writer(), fixed.Data(), nullptr, nullptr);
    ASSERT_TRUE(fixed.Write(76, 0));
    EXPECT_EQ(noDesc.PeekPktDataRun(out, 64, 64, 8, 200, 30), 0u);
}

// ---- Event counts ----

std::vector<unsigned char> EventPacket(int size, quint32 time, quint8 byte12)
{
    std::vector<unsigned char> p(size_t(size), 0);
    // The length is stored in units of 4 bytes: 120 becomes 30 and 28 becomes 7. The size must
    // therefore be a multiple of 4 and at most 1020. Byte 12 is the first one after the header.
    p[0] = quint8(size / 4);
    std::memcpy(&p[4], &time, 4);
    p[12] = byte12;
    return p;
}

TEST(VexaRingTime, ReadEventCntCollectsUnits)
{
    StreamDesc desc(Vexa::StreamSpike, 1, 1);
    Ring ring(2400, 1024, 120, 0, Vexa::StreamSpike);
    quint32 clock = 0;
    VexaReader reader(ring.Writer(), ring.Data(), &clock, desc.Get());
    const std::pair<quint32, quint8> events[] = {{100, 1}, {200, 3}, {300, 0}, {400, 2}};
    for (const auto& e : events)
        ASSERT_TRUE(ring.Write(EventPacket(120, e.first, e.second)));
    unsigned short mask = 0xFFFF;
    // Both ends of the window count, so 100, 200 and 300 give three events. The old mask is
    // replaced: unit 1 sets bit 0 and unit 3 sets bit 2, making 0x5, while unit 0 is counted but
    // sets no bit.
    EXPECT_EQ(reader.ReadEventCnt(100, 300, &mask), 3u);
    EXPECT_EQ(mask, 0x5);
    EXPECT_EQ(reader.ReaderTime(), 400u);  // outside the window: left unread
    EXPECT_EQ(reader.ReadEventCnt(350, 450, &mask), 1u);
    EXPECT_EQ(mask, 0x2);
    mask = 0x77;
    // A window this wide gives 0 and leaves the caller's mask as it was.
    EXPECT_EQ(reader.ReadEventCnt(0, 108000001, &mask), 0u);
    EXPECT_EQ(mask, 0x77);

    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(ring.Write(EventPacket(120, 500, 9)));
    EXPECT_EQ(reader.ReadNextEvent(buf, nullptr), 1u);
    EXPECT_EQ(buf[4], 9);  // byte 12 of the packet, without its header
    EXPECT_EQ(reader.ReadNextEvent(buf, nullptr), 0u);
    EXPECT_EQ(reader.ReadNextEvent(nullptr, nullptr), Code(-6));

    // A lapped reader moves to the earliest packet and counts from there.
    for (quint32 k = 0; k < 30; ++k)
        ASSERT_TRUE(ring.Write(EventPacket(120, 1000 + 10 * k, quint8(k % 4))));
    ASSERT_TRUE(reader.IsLapped());
    // The ring has 12 slots, so k = 18 to 29 remain, stamped 1180 to 1290, all inside the window.
    EXPECT_EQ(reader.ReadEventCnt(1000, 2000, &mask), 12u);
}

TEST(VexaRingTime, ReadNevLegacyCntTallies)
{
    StreamDesc desc(Vexa::StreamNevLegacy, 1, 1);
    Ring ring(28 * 60, 1024, 28, 0, Vexa::StreamNevLegacy);
    quint32 clock = 0;
    VexaReader reader(ring.Writer(), ring.Data(), &clock, desc.Get());
    const quint8 flags[] = {0x02, 0x04, 0x21, 0x01};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ring.Write(EventPacket(28, quint32(100 + 10 * i), flags[i])));

    short counts[10];
    std::fill(std::begin(counts), std::end(counts), short(-9));
    // Room for 4 counts is too little: nothing is written, and the packets stay unread for the
    // next call.
    EXPECT_EQ(reader.ReadNevLegacyCnt(0, 1000, counts, 4), 0u);
    EXPECT_EQ(counts[0], -9);

    // With room for 10 the tallies come in two groups of five. Flag 0x01 lands in the last place
    // of the first group, 0x21 in the last place of the second.
    EXPECT_EQ(reader.ReadNevLegacyCnt(0, 1000, counts, 10), 4u);
    const short groupA[] = {1, 1, 0, 0, 1}, groupB[] = {0, 0, 0, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(counts[i], groupA[i]) << i;
        EXPECT_EQ(counts[5 + i], groupB[i]) << i;
    }

    // The count above consumed the packets, so the reader has to go back before it can tally them
    // again.
    reader.SeekEarliest(true);
    std::fill(std::begin(counts), std::end(counts), short(-9));
    EXPECT_EQ(reader.ReadNevLegacyCnt(0, 1000, counts, 5), 4u);
    // With room for 5 both groups share one set, so 0x01 and 0x21 add up to 2 in the last place.
    // The entry behind it must keep its -9.
    const short all[] = {1, 1, 0, 0, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(counts[i], all[i]) << i;
    EXPECT_EQ(counts[5], -9);
}

} // namespace
