// Block bookkeeping of trains longer than one cycle-count word holds.
#include "ContinuedItemPlay.h"
#include "TestPatterns.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

using namespace TestPatterns;

namespace {

// The player's byte buffer, deliberately misaligned for 32-bit words.
struct Buffer
{
    // One spare byte beyond 256 four-byte words, so that starting at offset 1 still leaves room
    // for all 256.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(4 * 256 + 1, 0);
    unsigned char* data() { return bytes.data() + 1; }
    uint32_t Word(int i) const
    {
        uint32_t w;
        // Copying the bytes avoids reading a uint32_t through a misaligned pointer, which is
        // undefined behaviour in C++.
        std::memcpy(&w, bytes.data() + 1 + 4 * i, 4);
        return w;
    }
};

} // namespace

TEST(ContinuedItemPlay, TenThousandCyclesInThreeBlocks)
{
    auto pattern = Rizav();  // period 100 ms
    StimPattern* cell = pattern.get();
    pattern->SetCycleCount(10000);
    ASSERT_EQ(pattern->CycleCount(), 10000);
    const StimItem item(0x01000105u, &cell);

    // The second argument counts cycles already sent and the third is the start time in ms, so
    // 10000 - 4095 leaves 5905. One full block lasts 4095 * 100 ms = 409500 ms.
    ContinuedItemPlay play(item, ContinuedItemPlay::BlockCycles, 1000);
    EXPECT_EQ(play.Channel(), 0x01000105u);
    EXPECT_EQ(play.Pattern(), pattern.get());
    EXPECT_EQ(play.RemCycles(), 5905);
    EXPECT_FLOAT_EQ(play.ContinuePeriodMsec(), 409500.0f);

    Buffer buf;
    // Not due before the next-block time has passed by more than 2 ms.
    EXPECT_FALSE(play.ReadyToContinue(1002));
    EXPECT_TRUE(play.ReadyToContinue(1003));
    // A call that comes too early returns -1 and must leave the remaining count alone, so the
    // player can simply ask again later.
    EXPECT_EQ(play.ContinueCmds(1002, buf.data()), -1);
    EXPECT_EQ(play.RemCycles(), 5905);

    EXPECT_EQ(play.ContinueCmds(1003, buf.data()), 5);
    // The low 12 bits carry the cycle count, and 4095 is the largest value they hold; hence the
    // split into blocks.
    EXPECT_EQ(buf.Word(0) & 0xFFFu, 4095u);
    EXPECT_EQ(buf.Word(1), 0x0003A003u);
    EXPECT_EQ(buf.Word(4), 0x0BAF0000u);
    EXPECT_EQ(play.RemCycles(), 1810);
    // The next time is counted from the planned 1000, not from the call at 1003, so late calls do
    // not add up to drift.
    EXPECT_EQ(play.NextBlockMs(), 1000 + 409500);

    EXPECT_EQ(play.ContinueCmds(1000 + 409500 + 2, buf.data()), -1);
    EXPECT_EQ(play.ContinueCmds(1000 + 409500 + 3, buf.data()), 5);
    EXPECT_EQ(buf.Word(0), 1810u);
    EXPECT_EQ(play.RemCycles(), 0);
    // The schedule moves on by a full block period even though this last block held only 1810
    // cycles.
    EXPECT_EQ(play.NextBlockMs(), 1000 + 2 * 409500);

    EXPECT_EQ(play.ContinueCmds(10000000, buf.data()), -1);  // used up
    EXPECT_EQ(play.StartMs(), 1000);
}

// An endless train keeps its remaining count at Stim::Continuous: each block sends 4095 cycles and
// subtracts nothing, while the block time still advances.
TEST(ContinuedItemPlay, EndlessTrainNeverRunsOut)
{
    auto pattern = Rizav();
    StimPattern* cell = pattern.get();
    pattern->SetTrainLength(FLT_MAX);
    ContinuedItemPlay play(StimItem(1, &cell), 4095, 0);
    EXPECT_EQ(play.RemCycles(), Stim::Continuous);
    Buffer buf;
    long long now = 3;
    for (int block = 0; block < 5; ++block) {
        ASSERT_EQ(play.ContinueCmds(now, buf.data()), 5);
        EXPECT_EQ(buf.Word(0) & 0xFFFu, 4095u);
        EXPECT_EQ(play.RemCycles(), Stim::Continuous);
        // Three milliseconds past the planned time is the first whole millisecond at which a block
        // is due.
        now = play.NextBlockMs() + 3;
    }
    EXPECT_EQ(play.NextBlockMs(), 5 * 409500);
}

TEST(ContinuedItemPlay, ShortLastBlock)
{
    // 4,100 cycles: one full block sent, 5 left for the last.
    auto pattern = Rizav();
    StimPattern* cell = pattern.get();
    pattern->SetCycleCount(4100);
    ContinuedItemPlay play(StimItem(1, &cell), 4095, 0);
    EXPECT_EQ(play.RemCycles(), 5);
    Buffer buf;
    ASSERT_EQ(play.ContinueCmds(3, buf.data()), 5);
    EXPECT_EQ(buf.Word(0), 5u);
    EXPECT_EQ(play.RemCycles(), 0);
}

TEST(ContinuedItemPlay, RefusalsChangeNothing)
{
    Buffer buf;
    StimPattern* none = nullptr;
    // Both a null handle and a handle to a null pattern must act as an item with nothing left to
    // play.
    ContinuedItemPlay nullHandle(StimItem(1, nullptr), 4095, 0);
    ContinuedItemPlay nullPattern(StimItem(1, &none), 4095, 0);
    EXPECT_EQ(nullHandle.Pattern(), nullptr);
    EXPECT_EQ(nullHandle.RemCycles(), 0);
    EXPECT_EQ(nullPattern.ContinuePeriodMsec(), 0.0f);
    EXPECT_EQ(nullPattern.ContinueCmds(100, buf.data()), -1);

    auto pattern = Rizav();
    StimPattern* cell = pattern.get();
    pattern->SetCycleCount(9000);
    ContinuedItemPlay play(StimItem(1, &cell), 4095, 0);
    EXPECT_EQ(play.ContinueCmds(100, nullptr), -1);
    // A pattern that cannot be encoded any more.
    pattern->AppendPhase(10, 0);
    // The record was made before this change, so the refusal below shows that the pattern is
    // encoded as it stands at the time of the call.
    pattern->AppendPhase(10, 5);
    EXPECT_EQ(play.ContinueCmds(100, buf.data()), -1);
    EXPECT_EQ(play.RemCycles(), 4905);
    // A failed encoding keeps both the count (9000 - 4095 = 4905) and the block time, so no cycles
    // are lost to a refused call.
    EXPECT_EQ(play.NextBlockMs(), 0);

    // A record made with more cycles sent than the train has is used up.
    auto shortTrain = Rizav();
    StimPattern* shortCell = shortTrain.get();
    ContinuedItemPlay over(StimItem(1, &shortCell), 4095, 0);
    // The default train has 1000 ms / 100 ms = 10 cycles, so the count is 10 - 4095 and stays
    // negative rather than being clamped to 0.
    EXPECT_LT(over.RemCycles(), 0);
    EXPECT_EQ(over.ContinueCmds(100, buf.data()), -1);
}

TEST(ContinuedItemPlay, EqualityOrderAndCopy)
{
    auto pattern = Rizav();
    StimPattern* cell = pattern.get();
    pattern->SetCycleCount(9000);
    const StimItem item(7, &cell);
    const ContinuedItemPlay a(item, 4095, 100);
    const ContinuedItemPlay b(item, 4095, 200);
    EXPECT_FALSE(a == b);  // the same item made at different times
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);

    ContinuedItemPlay c(item, 0, 100);  // more remaining, same time
    EXPECT_FALSE(c < a);
    // Ordering looks further than equality: with equal start times the remaining counts decide,
    // 4905 against 9000, although a == c holds too.
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(a == c);  // channel, handle and start time

    ContinuedItemPlay copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy.RemCycles(), a.RemCycles());
    copy = b;
    EXPECT_EQ(copy.NextBlockMs(), 200);
    const ContinuedItemPlay& self = copy;
    // Assigning through a reference to the same object checks that self-assignment keeps the
    // values.
    copy = self;
    EXPECT_EQ(copy.StartMs(), 200);
}
