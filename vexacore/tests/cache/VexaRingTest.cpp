// The ring writer and the reader's positions, laps and copies.
#include "RingTestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <deque>
#include <thread>

using namespace RingTest;

namespace {

// Stands where a read would give a size. A size byte reaches 1,020 bytes at most, so this cannot
// be mistaken for a length. It is not zero either: a loop that reads until 0 must test for it.
constexpr unsigned int kLapped = 0xFFFFFFFFu;

// The ring of the examples: B = 1000, M = 100, 76-byte packets.
struct ExampleRow
{
    const char* name;
    // Slot size in bytes, or 0 for a ring whose packets take just their own size.
    quint32 fixed;
};

// Test names and failure messages show the row's name.
void PrintTo(const ExampleRow& row, std::ostream* os) { *os << row.name; }

class RingExample : public ::testing::TestWithParam<ExampleRow>
{
};

// After a packet the writer wraps if fewer than M bytes are left. The 11th ends at 836 and leaves
// 164, so the 12th follows it; that one ends at 912 and leaves 88, which become the tail although
// another 76-byte packet would fit. Both rings therefore give the same positions.
TEST_P(RingExample, PacketsLieBackToBackAndWrapWithTheTail)
{
    Ring ring(1000, 100, GetParam().fixed, 0);
    VexaWriter* w = ring.Writer();
    VexaReader reader(w, ring.Data(), nullptr, nullptr);
    for (int i = 0; i < 12; ++i) {
        const quint64 before = w->bytesWritten;
        ASSERT_TRUE(ring.Write(76, quint32(100 + i)));
        EXPECT_EQ(w->latestPos, 76 * i);
        // The tail counts as written: the 12th packet adds 76 + 88 = 164 and brings the total to a
        // full 1,000.
        EXPECT_EQ(w->bytesWritten - before, i < 11 ? 76u : 164u) << "packet " << i;
    }
    EXPECT_EQ(w->wrapTail, 88);
    EXPECT_EQ(w->writePos, 0);
    EXPECT_EQ(w->bytesWritten, 1000u);
    // Two steps per write, so an even value means that no write is under way.
    EXPECT_EQ(w->sequence, 24u);
    EXPECT_EQ(w->bytesOverwritten, 0u);

    // One lap behind is not lapped: every packet is still there.
    EXPECT_EQ(reader.BytesBehind(), 1000u);
    EXPECT_FALSE(reader.IsLapped());
    EXPECT_EQ(reader.UnreadPktCnt(), 12u);

    // The 13th goes to 0 and drops the oldest.
    ASSERT_TRUE(ring.Write(76, 112));
    EXPECT_EQ(w->latestPos, 0);
    EXPECT_EQ(w->oldestPos, 76);
    EXPECT_EQ(w->oldestTime, 101u);
    EXPECT_EQ(w->bytesOverwritten, 76u);
    EXPECT_TRUE(reader.IsLapped());
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_EQ(reader.ReadNextPkt(buf), kLapped);
}

INSTANTIATE_TEST_SUITE_P(Rings, RingExample,
                         ::testing::Values(ExampleRow{"fixed", 76}, ExampleRow{"variable", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VexaRing, ReaderFollowsAcrossTheWrap)
{
    Ring ring(1000, 100, 76, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    // Forty packets wrap the ring three times, after 12, 24 and 36.
    for (quint32 t = 1; t <= 40; ++t) {
        ASSERT_TRUE(ring.Write(76, t));
        ASSERT_EQ(reader.UnreadPktCnt(), 1u);
        ASSERT_EQ(reader.ReaderTime(), t);
        ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
        quint32 time;
        std::memcpy(&time, buf + 4, 4);
        EXPECT_EQ(time, t);
        EXPECT_EQ(reader.ReadNextPkt(buf), 0u);
        // Byte counts include the tails, so the position equals the count modulo the ring size.
        EXPECT_EQ(quint64(reader.ReadPos()), reader.BytesRead() % 1000);
    }
}

// On a fixed-size ring every packet takes one whole slot, whatever its size,
// so that readers stepping by the slot stay on packet boundaries.
TEST(VexaRing, ShortPacketsTakeAWholeSlot)
{
    Ring ring(1000, 100, 76, 0);
    VexaWriter* w = ring.Writer();
    VexaReader reader(w, ring.Data(), nullptr, nullptr);
    const int sizes[] = {40, 76, 8, 24, 72};
    unsigned char buf[kVexaMaxPacketBytes];
    for (int lap = 0; lap < 6; ++lap) {
        for (int i = 0; i < 5; ++i) {
            const quint32 t = quint32(lap * 5 + i);
            ASSERT_TRUE(ring.Write(sizes[i], t, 0, quint8(t)));
            // The read gives the packet's own size, while the reader steps a full 76 bytes.
            ASSERT_EQ(reader.ReadNextPkt(buf), unsigned(sizes[i]));
            // In the 8-byte packet the last byte belongs to the time and not to the fill.
            if (sizes[i] > 12) {
                EXPECT_EQ(buf[sizes[i] - 1], quint8(t));
            }
            quint32 time;
            std::memcpy(&time, buf + 4, 4);
            ASSERT_EQ(time, t);
        }
    }
    EXPECT_EQ(w->wrapTail, 88);
    // Two full laps of 12 slots and 6 slots of the third: 2,000 + 456 = 2,456 bytes.
    EXPECT_EQ(w->bytesWritten, 30u / 12 * 1000 + (30 % 12) * 76);
    EXPECT_EQ(w->refusedPackets, 0u);
}

struct RefusedRow
{
    const char* name;
    quint32 fixed;
    int size;
};

// Test names and failure messages show the row's name.
void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class RingRefuses : public ::testing::TestWithParam<RefusedRow>
{
};

// A refusal must leave the ring as it was: byte count, latest time and sequence stay where the
// first packet put them, and the refusal count goes up. A null packet is counted in the same way.
TEST_P(RingRefuses, AndCountsIt)
{
    Ring ring(1000, 100, GetParam().fixed, 0);
    VexaWriter* w = ring.Writer();
    ASSERT_TRUE(ring.Write(20, 1));
    const quint64 written = w->bytesWritten;
    // Room for the largest packet, so that a size byte of 104 / 4 = 26 still describes memory that
    // exists.
    std::vector<unsigned char> p(kVexaMaxPacketBytes, 0);
    p[0] = quint8(GetParam().size / 4);
    EXPECT_FALSE(ring.Write(p));
    EXPECT_EQ(w->refusedPackets, 1u);
    EXPECT_EQ(w->bytesWritten, written);
    EXPECT_EQ(w->sequence, 2u);
    EXPECT_EQ(w->latestTime, 1u);
    EXPECT_FALSE(w->WritePacket(static_cast<const VexaPacket*>(nullptr)));
    EXPECT_EQ(w->refusedPackets, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RingRefuses,
    ::testing::Values(RefusedRow{"larger_than_the_slot", 76, 80},
                      RefusedRow{"larger_than_M_fixed", 76, 104},
                      RefusedRow{"larger_than_M_variable", 0, 104},
                      RefusedRow{"size_byte_zero", 0, 0}, RefusedRow{"shorter_than_a_header", 76, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader exactly one lap behind is not lapped; one byte more is.
TEST(VexaRing, OneLapBehindIsTheLimit)
{
    Ring ring(1000, 100, 76, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(ring.Write(76, 1));
    ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
    // Packets 2 to 12 finish the first lap with its tail, and packet 13 takes position 0 again:
    // 1,076 bytes written, 76 read.
    for (quint32 t = 2; t <= 13; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    EXPECT_EQ(reader.BytesBehind(), 1000u);
    EXPECT_FALSE(reader.IsLapped());
    EXPECT_TRUE(reader.HasPackets());

    // One byte further back is 1,001 behind, and the distance is then reported as lapped and not
    // as a number.
    EXPECT_EQ(reader.MoveReader(-1), -1);
    EXPECT_TRUE(reader.IsLapped());
    EXPECT_EQ(reader.BytesBehind(), kLapped);
    EXPECT_EQ(reader.ReadNextPkt(buf), kLapped);
    EXPECT_EQ(reader.MoveReader(1), 1);
    EXPECT_FALSE(reader.IsLapped());

    // While the writer is mid-write the oldest slot is the one it is
    // overwriting: the copy is void and the reader does not move.
    VexaWriter* w = ring.Writer();
    // Makes the sequence odd, which is what a reader sees during a write.
    w->sequence += 1;
    const quint64 read = reader.BytesRead();
    EXPECT_EQ(reader.ReadNextPkt(buf), kLapped);
    EXPECT_EQ(reader.BytesRead(), read);
    w->sequence += 1;

    // An idle writer leaves it readable.
    ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
    quint32 time;
    std::memcpy(&time, buf + 4, 4);
    EXPECT_EQ(time, 2u);
}

TEST(VexaRing, ReaderOnABusyRingStartsWithNothingUnread)
{
    Ring ring(1000, 100, 76, 0);
    for (quint32 t = 1; t <= 30; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    // A new reader starts at the writer's position, so the 12 packets still in the ring count as
    // read until a seek goes back to them.
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(reader.HasPackets());
    EXPECT_EQ(reader.UnreadPktCnt(), 0u);
    EXPECT_EQ(reader.ReadNextPkt(buf), 0u);
    ASSERT_TRUE(ring.Write(76, 31));
    EXPECT_EQ(reader.UnreadPktCnt(), 1u);
    EXPECT_EQ(reader.ReadNextPkt(buf), 76u);
}

struct MissingRow
{
    const char* name;
    // Ticks between packets; 0 makes the ring compare packet counters instead of times.
    quint32 ticks;
    std::vector<quint32> times;     // timed rings
    std::vector<quint16> counters;  // untimed rings (times all 0)
    // When false, gaps are not counted: a step from 0 to 300 then gives 0 missing.
    bool check;
    quint32 missing;
    quint32 resets;
};

// Test names and failure messages show the row's name.
void PrintTo(const MissingRow& row, std::ostream* os) { *os << row.name; }

class RingMissing : public ::testing::TestWithParam<MissingRow>
{
};

TEST_P(RingMissing, Counts)
{
    const MissingRow& row = GetParam();
    Ring ring(1000, 100, 76, row.ticks, 1, row.check);
    const size_t n = row.ticks ? row.times.size() : row.counters.size();
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(ring.Write(76, row.ticks ? row.times[i] : 0, row.ticks ? 0 : row.counters[i]));
    EXPECT_EQ(ring.Writer()->missingPackets, row.missing);
    EXPECT_EQ(ring.Writer()->clockResets, row.resets);
}

// Losses are the step divided by the period, less one: from 30 to 120 is three periods, so two are
// missing. A repeated time would give minus one and counts as none. Differences are unsigned:
// 0xFFFFFFE2 to 0 is 30 ticks and in step, and counter 0xFFFF to 1 is a step of 2, so one is
// missing. A backward step or a huge one counts as a clock reset and adds no losses.
INSTANTIATE_TEST_SUITE_P(
    Streams, RingMissing,
    ::testing::Values(
        MissingRow{"two_missing", 30, {0, 30, 120}, {}, true, 2, 0},
        MissingRow{"in_step", 30, {0, 30, 60, 90}, {}, true, 0, 0},
        MissingRow{"clock_reset_counts_no_losses", 30, {0, 30, 30 + 108000001u}, {}, true, 0, 1},
        MissingRow{"backwards_is_a_reset", 30, {3000, 3030, 30}, {}, true, 0, 1},
        MissingRow{"repeated_packet_takes_nothing_away", 30, {0, 30, 30, 60}, {}, true, 0, 0},
        MissingRow{"across_the_clock_wrap", 30, {0xFFFFFFC4u, 0xFFFFFFE2u, 0, 60}, {}, true, 1, 0},
        MissingRow{"first_packet_counts_nothing", 30, {900000}, {}, true, 0, 0},
        MissingRow{"unchecked", 30, {0, 300}, {}, false, 0, 0},
        MissingRow{"counter_gap", 0, {}, {1, 2, 5}, true, 2, 0},
        MissingRow{"counter_wrap", 0, {}, {0xFFFE, 0xFFFF, 1}, true, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same counts once the ring has wrapped (where writes take the short
// path of a full fixed-size ring).
TEST(VexaRing, MissingCountsOnAWrappedRing)
{
    Ring timed(1000, 100, 76, 30, 1, true);
    quint32 t = 0;
    // The last time written is 420 and t ends at 450, so t + 60 below is 510: three periods on,
    // two lost.
    for (int i = 0; i < 15; ++i, t += 30)
        ASSERT_TRUE(timed.Write(76, t));
    // The ring wraps at the 12th write; without that the packets below would not reach the short
    // path.
    ASSERT_GE(timed.Writer()->wrapTail, 0);
    ASSERT_TRUE(timed.Write(76, t + 60));  // two lost
    ASSERT_TRUE(timed.Write(76, t + 60));  // repeated
    ASSERT_TRUE(timed.Write(76, t + 60 + 108000001u));
    EXPECT_EQ(timed.Writer()->missingPackets, 2u);
    EXPECT_EQ(timed.Writer()->clockResets, 1u);

    Ring counted(1000, 100, 76, 0, 2, true);
    quint16 c = 0xFFF0;
    // Writes 0xFFF0 to 0xFFFE and leaves c at 0xFFFF, so c + 3 is 2 and the lost counters are
    // 0xFFFF, 0 and 1.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(counted.Write(76, 5, c++));
    ASSERT_TRUE(counted.Write(76, 5, quint16(c + 3)));  // three lost, across 0xFFFF
    // The counter is in step here but the time jumps: a ring without ticks still counts clock
    // resets.
    ASSERT_TRUE(counted.Write(76, 5 + 108000001u, quint16(c + 4)));
    EXPECT_EQ(counted.Writer()->missingPackets, 3u);
    EXPECT_EQ(counted.Writer()->clockResets, 1u);
}

// A ring of one slot: each packet drops the previous one and is itself the
// oldest.
TEST(VexaRing, OneSlotRing)
{
    Ring ring(100, 100, 76, 0);
    // (100 - 100) / 76 + 1 = 1. Each write leaves 24 bytes, fewer than M, so each one wraps.
    ASSERT_EQ(ring.Writer()->SlotCount(), 1u);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    for (quint32 t = 1; t <= 4; ++t) {
        ASSERT_TRUE(ring.Write(76, t));
        EXPECT_EQ(ring.Writer()->oldestTime, t);
        EXPECT_EQ(ring.Writer()->oldestPos, 0);
        EXPECT_EQ(ring.Writer()->latestPos, 0);
    }
    // Four laps of 100 bytes lie between reader and writer. The earliest packet left to seek is
    // also the latest.
    EXPECT_TRUE(reader.IsLapped());
    ASSERT_TRUE(reader.SeekEarliest(true));
    ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
    quint32 time;
    std::memcpy(&time, buf + 4, 4);
    EXPECT_EQ(time, 4u);
}

// Reference model: a packet is alive while none of its bytes has been
// written over; the writer's oldest position must be the earliest alive.
struct Placed
{
    // The size is the packet's own, also on a fixed-size ring, where the packet occupies a whole
    // slot.
    quint32 pos, size, time;
};

// Predicts from the write position which old packets the next one destroys, then compares the
// writer's oldest position and time after each write. No old packet can survive in a tail: packets
// start at 900 or lower, and the writer wraps once it is past 900, when it has already written
// over them.
void CheckAgainstModel(quint32 fixed, int packets, quint32 seed)
{
    const quint32 b = 1000, m = 100;
    Ring ring(b, m, fixed, 0);
    VexaWriter* w = ring.Writer();
    VexaReader reader(w, ring.Data(), nullptr, nullptr);
    QRandomGenerator rng(seed);
    std::deque<Placed> alive;
    quint64 overwritten = 0;
    unsigned char buf[kVexaMaxPacketBytes];
    for (int i = 1; i <= packets; ++i) {
        // The upper bound of bounded is exclusive, so sizes run from 8 bytes to the slot, or to M
        // = 100 on a variable ring.
        const quint32 size = 4 * quint32(rng.bounded(2, int((fixed ? fixed : m) / 4) + 1));
        // Must be taken before the write, which moves it on.
        const quint32 pos = quint32(w->writePos);
        const quint32 slot = fixed ? fixed : size;
        // Two ranges overlap when each starts before the other ends. Testing the front is enough,
        // since the queue is in write order and the writer meets the oldest packet first. On a
        // fixed-size ring whole slots are compared, so a short packet dies with its slot.
        while (!alive.empty() && alive.front().pos < pos + slot &&
               pos < alive.front().pos + (fixed ? fixed : alive.front().size)) {
            overwritten += alive.front().size;
            alive.pop_front();
        }
        ASSERT_TRUE(ring.Write(int(size), quint32(i)));
        alive.push_back({pos, size, quint32(i)});
        ASSERT_EQ(quint32(w->oldestPos), alive.front().pos) << "packet " << i;
        ASSERT_EQ(w->oldestTime, alive.front().time) << "packet " << i;
        // About one read for three writes lets the writer overtake the reader, so that the lapped
        // branch runs too.
        if (rng.bounded(3) == 0) {
            const unsigned int got = reader.ReadNextPkt(buf);
            if (got == kLapped) {
                ASSERT_TRUE(reader.SeekEarliest(true));
            } else if (got) {
                quint32 t;
                std::memcpy(&t, buf + 4, 4);
                // A size byte that disagrees with the returned size would mean that the copy began
                // off a packet boundary.
                ASSERT_EQ(buf[0] * 4u, got);
                ASSERT_LE(t, quint32(i));
            }
        }
    }
    // Dropped bytes include the tails, so they are at least the packets'.
    EXPECT_GE(w->bytesOverwritten, overwritten);
}

// Fixed seeds make a failing run repeatable.
TEST(VexaRing, OldestFollowsTheModelOnVariableRings) { CheckAgainstModel(0, 5000, 7); }
TEST(VexaRing, OldestFollowsTheModelOnFixedRings) { CheckAgainstModel(76, 5000, 11); }

TEST(VexaRing, UnreadCountSkipsTheTail)
{
    Ring ring(1000, 100, 76, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    for (quint32 t = 1; t <= 11; ++t) {
        ASSERT_TRUE(ring.Write(76, t));
        ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
    }
    // The reader's next slot is the last one (836); the writer wraps after it.
    ASSERT_TRUE(ring.Write(76, 12));
    ASSERT_TRUE(ring.Write(76, 13));
    EXPECT_EQ(reader.BytesBehind(), 76u + 88u + 76u);
    // 240 / 76 would give three packets; without the 88-byte tail it is 152 / 76, two.
    EXPECT_EQ(reader.UnreadPktCnt(), 2u);
}

// After n packets beyond the oldest, also where that slot lies past the
// ring's end: the reader's byte count includes the skipped tail.
TEST(VexaRing, SeekAfterEarliestOnAWrappedRing)
{
    // Of 20 packets the last 12 remain, 9 to 20, with the oldest at 608. With n = 3 the reader is
    // at 836; with n = 4 it needs packet 13 at position 0, so its count must go past 608 + 304 =
    // 912 to 1,000.
    for (int n = 0; n <= 11; ++n) {
        Ring ring(1000, 100, 76, 0);
        for (quint32 t = 1; t <= 20; ++t)
            ASSERT_TRUE(ring.Write(76, t));
        VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
        ASSERT_TRUE(reader.SeekAfterEarliest(n, false)) << n;
        EXPECT_EQ(reader.ReaderTime(), quint32(9 + n)) << n;
        EXPECT_EQ(reader.UnreadPktCnt(), quint32(12 - n)) << n;
        EXPECT_EQ(quint64(reader.ReadPos()), reader.BytesRead() % 1000) << n;
        unsigned char buf[kVexaMaxPacketBytes];
        int read = 0;
        while (reader.ReadNextPkt(buf) == 76u)
            ++read;
        EXPECT_EQ(read, 12 - n) << n;
    }
}

TEST(VexaRing, SeekEarliestBeforeTheFirstWrapStartsAtTheFirstPacket)
{
    Ring ring(1000, 100, 76, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    // On an empty ring the seek succeeds and leaves nothing unread.
    EXPECT_TRUE(reader.SeekEarliest(false));
    EXPECT_EQ(reader.UnreadPktCnt(), 0u);
    for (quint32 t = 1; t <= 5; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    ASSERT_TRUE(reader.SeekAfterEarliest(1, true));
    EXPECT_EQ(reader.ReaderTime(), 2u);
    EXPECT_EQ(reader.UnreadPktCnt(), 4u);
    // Five packets exist, so this seek fails, and the reader stays at packet 2.
    EXPECT_FALSE(reader.SeekAfterEarliest(6, true));
    EXPECT_EQ(reader.ReaderTime(), 2u);
    EXPECT_FALSE(reader.SeekAfterEarliest(-1, true));
}

TEST(VexaRing, SeekEarliestOnAVariableRingTakesTheLatestLap)
{
    Ring ring(1000, 100, 0, 0);
    // Eight packets of 76 and seven of 40 make 888 bytes. The 112 left are not fewer than M, so
    // the lap that began at 0 is still the current one.
    for (quint32 t = 1; t <= 15; ++t)
        ASSERT_TRUE(ring.Write(t % 2 ? 76 : 40, t));
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    ASSERT_TRUE(reader.SeekEarliest(true));
    EXPECT_EQ(reader.ReadPos(), 0);
    unsigned char buf[kVexaMaxPacketBytes];
    quint32 last = 0;
    int count = 0;
    while (unsigned got = reader.ReadNextPkt(buf)) {
        // Lapped is not zero, so without this check the loop would go round for ever on it.
        ASSERT_NE(got, kLapped);
        std::memcpy(&last, buf + 4, 4);
        ++count;
    }
    EXPECT_EQ(last, 15u);
    EXPECT_GT(count, 0);
}

TEST(VexaRing, SeekAndSkipByPackets)
{
    Ring ring(1000, 100, 76, 0);
    for (quint32 t = 1; t <= 20; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    // Seek counts packets from the reader's own place, which is still the writer's here.
    EXPECT_TRUE(reader.Seek(0));
    EXPECT_FALSE(reader.Seek(1));    // past the writer
    EXPECT_FALSE(reader.Seek(-13));  // more than the ring holds
    ASSERT_TRUE(reader.Seek(-12));
    EXPECT_EQ(reader.UnreadPktCnt(), 12u);
    EXPECT_EQ(reader.ReaderTime(), 9u);
    ASSERT_TRUE(reader.Skip(5));
    EXPECT_EQ(reader.ReaderTime(), 14u);
    // Two back from packet 14, where the reader stands, and not from the latest packet.
    ASSERT_TRUE(reader.Seek(-2));
    EXPECT_EQ(reader.ReaderTime(), 12u);
    EXPECT_EQ(reader.UnreadPktCnt(), 9u);
    // A refused skip changes nothing: the 9 packets are still unread for the next call.
    EXPECT_FALSE(reader.Skip(10));
    ASSERT_TRUE(reader.Skip(9));
    EXPECT_EQ(reader.UnreadPktCnt(), 0u);
    for (quint32 t = 21; t <= 40; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    EXPECT_TRUE(reader.IsLapped());
    // A lapped reader has no valid place to count from, so even a forward step is refused.
    EXPECT_FALSE(reader.Seek(1));

    Ring variable(1000, 100, 0, 0);
    ASSERT_TRUE(variable.Write(40, 1));
    VexaReader vreader(variable.Writer(), variable.Data(), nullptr, nullptr);
    // Without a fixed slot size there is no step to count backwards by, so both seeks fail even
    // though a packet is there.
    EXPECT_FALSE(vreader.Seek(-1));
    EXPECT_FALSE(vreader.SeekLatest(true));
}

TEST(VexaRing, SeekBeforeLatest)
{
    Ring ring(1000, 100, 76, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    EXPECT_FALSE(reader.SeekLatest(false));  // nothing written
    ASSERT_TRUE(ring.Write(76, 1));
    ASSERT_TRUE(reader.SeekLatest(false));
    EXPECT_EQ(reader.ReaderTime(), 1u);
    for (quint32 t = 2; t <= 30; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    // Three before packet 30 is 27, which leaves 27 to 30 unread.
    ASSERT_TRUE(reader.SeekBeforeLatest(3, true));
    EXPECT_EQ(reader.ReaderTime(), 27u);
    EXPECT_EQ(reader.UnreadPktCnt(), 4u);
    // That would be packet 19, which is still in the ring but in the slot that the writer fills
    // next.
    EXPECT_FALSE(reader.SeekBeforeLatest(11, true));  // (B - M) / F = 11
    EXPECT_EQ(reader.ReaderTime(), 27u);
    // A writer in the middle of a write leaves a non-waiting seek unchanged.
    ring.Writer()->sequence += 1;
    EXPECT_FALSE(reader.SeekLatest(false));
    EXPECT_EQ(reader.ReaderTime(), 27u);
    ring.Writer()->sequence += 1;
}

TEST(VexaRing, MoveReaderNeverPassesTheWriterOrTheStart)
{
    Ring ring(1000, 100, 76, 0);
    for (quint32 t = 1; t <= 3; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    // The result is the distance moved, and a move that does not fit is refused whole, not
    // shortened. The reader starts at 228, so 76 more would pass the writer, 1,001 back is more
    // than a lap, and 228 back is the very start.
    EXPECT_EQ(reader.MoveReader(76), 0);
    EXPECT_EQ(reader.MoveReader(-1001), 0);
    EXPECT_EQ(reader.MoveReader(0), 0);
    EXPECT_EQ(reader.MoveReader(-228), -228);
    EXPECT_EQ(reader.ReaderTime(), 1u);
    EXPECT_EQ(reader.MoveReader(-76), 0);
    // Two packets forward from 0, to the third.
    EXPECT_EQ(reader.MoveReader(152), 152);
    EXPECT_EQ(reader.ReaderTime(), 3u);
}

TEST(VexaRing, WriterResetLeavesReadersAhead)
{
    Ring ring(1000, 100, 76, 30, 1);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    for (quint32 t = 1; t <= 5; ++t) {
        ASSERT_TRUE(ring.Write(76, 30 * t));
        ASSERT_EQ(reader.ReadNextPkt(buf), 76u);
    }
    // Set by hand so that the reset has something to clear.
    ring.Writer()->missingPackets = 3;
    ring.Writer()->Reset();
    EXPECT_EQ(ring.Writer()->missingPackets, 0u);
    EXPECT_EQ(ring.Writer()->wrapTail, -1);
    EXPECT_EQ(ring.Writer()->firstPacket, 1u);
    // The byte count is back at 0 while the reader stays at 380. A reader that is ahead gets a
    // value of its own, one below lapped, and its reads give 0 as if nothing were new.
    EXPECT_EQ(reader.BytesBehind(), 0xFFFFFFFEu);
    EXPECT_EQ(reader.UnreadPktCnt(), kLapped);
    EXPECT_EQ(reader.ReadNextPkt(buf), 0u);
    ASSERT_TRUE(ring.Write(76, 10));
    EXPECT_EQ(reader.ReadNextPkt(buf), 0u);  // still ahead
    // Rejoins at 76 bytes. Without this the reader would stay silent until the writer's count had
    // passed 380 again.
    reader.SeekWriter();
    ASSERT_TRUE(ring.Write(76, 40));
    EXPECT_EQ(reader.ReadNextPkt(buf), 76u);
    EXPECT_EQ(ring.Writer()->missingPackets, 0u);  // first packet after reset

    ring.Writer()->missingPackets = 4;
    ring.Writer()->publishTime = 9;
    // Clears the positions and keeps the statistics; ResetBuffStats below clears the statistics.
    ring.Writer()->ResetBuffPos();
    EXPECT_EQ(ring.Writer()->missingPackets, 4u);
    EXPECT_EQ(ring.Writer()->publishTime, 9u);
    EXPECT_EQ(ring.Writer()->bytesWritten, 0u);
    ring.Writer()->ResetBuffStats();
    EXPECT_EQ(ring.Writer()->missingPackets, 0u);
    EXPECT_EQ(ring.Writer()->publishTime, 0u);
}

TEST(VexaRing, LatestPacket)
{
    Ring ring(1000, 100, 0, 0);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(reader.LatestPkt(buf));
    for (quint32 t = 1; t <= 30; ++t)
        ASSERT_TRUE(ring.Write(t % 3 ? 44 : 96, t, 0, quint8(t)));
    EXPECT_FALSE(reader.LatestPkt(nullptr));
    ASSERT_TRUE(reader.LatestPkt(buf));
    // 30 is a multiple of 3, so the last packet has 96 bytes, and its fill byte is 30.
    EXPECT_EQ(buf[0], 96 / 4);
    EXPECT_EQ(buf[95], 30);
}

TEST(VexaRing, ReadNextPktTime)
{
    Ring ring(1000, 100, 76, 30, 1);
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned int t = 0;
    EXPECT_EQ(reader.ReadNextPktTime(&t, nullptr), 0u);
    ASSERT_TRUE(ring.Write(76, 300));
    ASSERT_TRUE(ring.Write(76, 330));
    unsigned int expected = 330;
    // The next packet is at 300, not at 330: the call reports the mismatch and gives the time it
    // found, but leaves the packet unread. The next call therefore gets 300 again and takes it,
    // and the one after finds 330.
    EXPECT_EQ(reader.ReadNextPktTime(&t, &expected), 0xFFFFFFFCu);
    EXPECT_EQ(t, 300u);
    EXPECT_EQ(reader.ReadNextPktTime(&t, nullptr), 1u);
    EXPECT_EQ(reader.ReadNextPktTime(&t, &expected), 1u);
    EXPECT_EQ(t, 330u);
    // Twenty more packets are over a lap, so the reader's place is gone.
    for (quint32 k = 0; k < 20; ++k)
        ASSERT_TRUE(ring.Write(76, 360 + 30 * k));
    EXPECT_EQ(reader.ReadNextPktTime(&t, nullptr), kLapped);
}

// A writer that died in the middle of a write leaves the sequence odd for
// good: readers give up waiting after a moment instead of hanging.
TEST(VexaRing, ReadersDoNotHangOnADeadWriter)
{
    Ring ring(1000, 100, 76, 0);
    for (quint32 t = 1; t <= 5; ++t)
        ASSERT_TRUE(ring.Write(76, t));
    // Stays odd to the end of the test, as no write follows.
    ring.Writer()->sequence += 1;
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    // Reports failure, yet still places the reader at the writer's byte count, so that it has a
    // usable position.
    EXPECT_FALSE(reader.SeekWriter());
    EXPECT_EQ(reader.BytesRead(), ring.Writer()->bytesWritten);
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(reader.LatestPkt(buf));
    EXPECT_TRUE(reader.SeekEarliest(true));
    // One bound, in milliseconds, for the three waiting calls together.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(VexaRing, UnusableGeometryIsNeverRead)
{
    Ring ring(1000, 100, 76, 0);
    // The reader must check the sizes itself: a 2,000-byte slot would take a copy past the end of
    // the 1,000-byte ring.
    ring.Writer()->catalog.fixedPacketSize = 2000;  // slot larger than the ring
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, nullptr);
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_EQ(reader.ReadNextPkt(buf), 0u);
    EXPECT_FALSE(reader.HasPackets());
    EXPECT_FALSE(reader.SeekEarliest(true));
    // A reader without a ring answers as an empty one does.
    VexaReader none;
    EXPECT_EQ(none.ReadNextPkt(buf), 0u);
    EXPECT_EQ(none.UnreadPktCnt(), 0u);
}

// ---- A writer on another thread ----

// Packet k of a 32-signal stream: k in its first two samples, the rest
// derived from k, so that a copy mixing two packets does not check out.
std::vector<unsigned char> CheckedPacket(quint32 k)
{
    // 32 samples of 2 bytes after the 12-byte header fill the 76-byte slot exactly.
    std::vector<qint16> s(32);
    s[0] = qint16(k & 0xFFFFu);
    s[1] = qint16(k >> 16);
    for (int i = 2; i < 32; ++i)
        s[size_t(i)] = qint16(k * 2654435761u >> (i % 16));
    return SamplePacket(k * 30, s, 76);
}

// The packet number of a copied payload, or -1 when the copy is not one
// whole packet.
qint64 CheckedPayload(const unsigned char* samples)
{
    qint16 s[32];
    std::memcpy(s, samples, sizeof s);
    // Goes through quint16 because a sample can be negative: for k = 40,000 it is -25,536, and a
    // direct cast to quint32 would fill the high half with ones.
    const quint32 k = quint32(quint16(s[0])) | quint32(quint16(s[1])) << 16;
    for (int i = 2; i < 32; ++i)
        if (s[i] != qint16(k * 2654435761u >> (i % 16)))
            return -1;
    return k;
}

// The three ways to read: a packet with its header, one payload without it, or several payloads at
// once.
enum class ReadKind { Packet, Payload, Run };

class LappedByAnotherThread : public ::testing::TestWithParam<ReadKind>
{
};

// A reader kept at the oldest slot of a small ring that a writer on another
// thread fills at full speed is lapped over and over, often in the middle of
// a copy: every copy it returns is one whole packet, newer than the last one,
// and the time it gives for its next packet is past the last one's.
TEST_P(LappedByAnotherThread, ReturnsOnlyWholePackets)
{
    StreamDesc desc(Vexa::StreamContinuous, 30, 32);
    // M equals the slot size here, so 12 slots fill the 912 bytes and no tail is left.
    Ring ring(76 * 12, 76, 76, 30, Vexa::StreamContinuous);
    // Two laps first, so that the writer is on its wrapped path.
    constexpr quint32 kFirst = 24;
    for (quint32 k = 0; k < kFirst; ++k)
        ASSERT_TRUE(ring.Write(CheckedPacket(k)));
    VexaReader reader(ring.Writer(), ring.Data(), nullptr, desc.Get());
    ASSERT_TRUE(reader.SeekEarliest(true));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The limit keeps the times from wrapping: 50,000,000 x 30 is 1.5 billion, below 2^32, so
        // the order checks hold for the whole run.
        for (quint32 k = kFirst; k < 50000000 && !stop.load(std::memory_order_relaxed); ++k)
            ring.Write(CheckedPacket(k));
    });
    qint64 last = -1;
    int whole = 0, torn = 0, backwards = 0, early = 0;
    // Sorts each copy into one of three counts: mixed bytes, a number not above the last one, or a
    // good new packet. A mixed copy gives -1 and so leaves last alone.
    const auto take = [&](const unsigned char* samples) {
        const qint64 k = CheckedPayload(samples);
        ++(k < 0 ? torn : k <= last ? backwards : whole);
        last = qMax(last, k);
    };
    QElapsedTimer timer;
    timer.start();
    // Ends after 5,000 good packets, or after 20 seconds so that a stuck reader fails the test
    // instead of hanging it.
    while (whole < 5000 && timer.elapsed() < 20000) {
        unsigned char buf[kVexaMaxPacketBytes];
        unsigned int got = 0;
        switch (GetParam()) {
        case ReadKind::Packet:
            got = reader.ReadNextPkt(buf);
            if (got == 76)
                take(buf + 12);
            break;
        case ReadKind::Payload:
            got = reader.ReadNextPktData(buf, 64, nullptr, nullptr);
            if (got == 64)
                take(buf);
            break;
        case ReadKind::Run: {
            unsigned char run[64 * 4];
            // Peeking copies up to four payloads and returns their number without moving the
            // reader; SkipRun then moves it by the same number.
            got = reader.PeekPktDataRun(run, 64, 64, 4, VexaShm::Load(ring.Writer()->latestTime), 0);
            for (unsigned int i = 0; i < got; ++i)
                take(run + 64 * i);
            reader.SkipRun(got);
            break;
        }
        }
        // IsLapped is asked as well, since the writer may have gone past after a read that
        // succeeded. A seek that fails here is tried again in the next round.
        if (got == kLapped || reader.IsLapped())
            reader.SeekEarliest(false);
        const quint32 next = reader.ReaderTime();
        // Times are k x 30, so one that is not a multiple of 30 belongs to no packet, and one at
        // or below the last packet's is stale.
        early += next % 30 != 0 || qint64(next / 30) <= last ? 1 : 0;
    }
    // The thread uses ring and stop, so it must be joined before they go out of scope. Nothing
    // between its start and the join may return early: destroying a std::thread that is still
    // joinable ends the program.
    stop = true;
    writer.join();
    EXPECT_GE(whole, 5000);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(early, 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, LappedByAnotherThread,
                         ::testing::Values(ReadKind::Packet, ReadKind::Payload, ReadKind::Run),
                         [](const auto& info) {
                             return std::string(info.param == ReadKind::Packet    ? "ReadNextPkt"
                                                : info.param == ReadKind::Payload ? "ReadNextPktData"
                                                                                  : "PeekPktDataRun");
                         });

} // namespace
