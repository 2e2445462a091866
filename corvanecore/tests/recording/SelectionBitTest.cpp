// Which bit of a front-end selection descriptor stands for a signal: a
// stream entry by the signal index, a run of streams by the stream's place
// in the run; only the first covering entry changes.
#include "FileSaverRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Puts each argument in its own byte, so Guid(1, 2, 3, 5) is 0x01020305. Nothing is masked: an
// argument above 255 would spill into the byte to its left.
constexpr quint32 Guid(quint32 p, quint32 m, quint32 s, quint32 i)
{
    return p << 24 | m << 16 | s << 8 | i;
}

struct BitCase
{
    const char* name;
    quint32 first;  // entry 0
    quint32 count;
    quint32 signal;
    int bit;  // -1: not covered
};

class SelectionBit : public ::testing::TestWithParam<BitCase>
{
};

// The low byte of first picks the rule. With 0 it is a stream entry: signal 33 gives bit 33 % 32 =
// 1, and an index past count still counts. With 1 it is a run of count streams: stream 5 in a run
// from stream 3 gives bit 2. Even a huge count must not carry a run into the next value of the
// second byte.
const BitCase kBitCases[] = {
    {"StreamEntrySignalIndex", Guid(1, 2, 3, 0), 4, Guid(1, 2, 3, 2), 2},
    {"StreamEntryIndexBeyondTheCount", Guid(1, 2, 3, 0), 4, Guid(1, 2, 3, 5), 5},
    {"StreamEntryIndexModulo32", Guid(1, 2, 3, 0), 64, Guid(1, 2, 3, 33), 1},
    {"StreamEntryOtherStream", Guid(1, 2, 3, 0), 4, Guid(1, 2, 4, 0), -1},
    {"RunFirstStream", Guid(1, 2, 3, 1), 3, Guid(1, 2, 3, 0), 0},
    {"RunFirstStreamAnyIndex", Guid(1, 2, 3, 1), 3, Guid(1, 2, 3, 255), 0},
    {"RunThirdStream", Guid(1, 2, 3, 1), 3, Guid(1, 2, 5, 0), 2},
    {"RunPastItsEnd", Guid(1, 2, 3, 1), 3, Guid(1, 2, 6, 0), -1},
    {"RunBeforeItsStart", Guid(1, 2, 3, 1), 3, Guid(1, 2, 2, 0), -1},
    {"RunCountCapped", Guid(1, 2, 3, 1), 0xFFFFFFFFu, Guid(1, 3, 3, 0), -1},
    {"EntryNotInUse", 0, 4, Guid(0, 0, 0, 2), -1},
};

TEST_P(SelectionBit, SetsAndClearsTheSignalsBit)
{
    const BitCase& c = GetParam();
    QsFeSignalSelectionDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.processor = 1;
    desc.entries[0] = {c.first, c.count, 0};
    // No row expects -7, so the later check on bit shows that CoveringEntry wrote it.
    int bit = -7;
    EXPECT_EQ(desc.CoveringEntry(c.signal, &bit), c.bit < 0 ? -1 : 0);
    EXPECT_EQ(desc.SetSelection(c.signal, true), c.bit >= 0);
    EXPECT_EQ(desc.entries[0].mask, c.bit < 0 ? 0u : 1u << c.bit);
    if (c.bit < 0)
        return;
    EXPECT_EQ(bit, c.bit);
    // Starts from a full mask to show that clearing takes away one bit alone: bit 2 leaves
    // 0xFFFFFFFB.
    desc.entries[0].mask = 0xFFFFFFFFu;
    EXPECT_TRUE(desc.SetSelection(c.signal, false));
    EXPECT_EQ(desc.entries[0].mask, ~(1u << c.bit));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionBit, ::testing::ValuesIn(kBitCases),
                         [](const ::testing::TestParamInfo<BitCase>& info) { return std::string(info.param.name); });

TEST(SelectionBitRule, OnlyTheFirstEntryOfAStreamChanges)
{
    QsFeSignalSelectionDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.processor = 1;
    desc.entries[0] = {Guid(1, 2, 3, 0), 4, 0};
    // A twin of entry 0 that would match the same signal, so its mask shows whether the walk went
    // on after the first match.
    desc.entries[1] = {Guid(1, 2, 3, 0), 4, 0};
    desc.entries[2] = {Guid(1, 2, 7, 0), 4, 0};
    EXPECT_TRUE(desc.SetSelection(Guid(1, 2, 3, 1), true));
    EXPECT_EQ(desc.entries[0].mask, 2u);
    EXPECT_EQ(desc.entries[1].mask, 0u);
    // The walk stops at the first entry not in use.
    desc.entries[1].first = 0;
    EXPECT_FALSE(desc.SetSelection(Guid(1, 2, 7, 0), true));
    EXPECT_EQ(desc.entries[2].mask, 0u);
}

} // namespace
