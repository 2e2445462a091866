// Bookkeeping of one train that is longer than one cycle-count word can hold
// (4,095 cycles) or endless: the player sends the first block itself, keeps
// one of these records, and asks it for each following block of the same
// command words with the cycle count of that block, until the cycles are used
// up. An endless train never uses them up.
//
// The record does not own the pattern; the bank or score that owns the slot
// must outlive it.
#pragma once

#include "StimItem.h"

class StimPattern;

class ContinuedItemPlay
{
public:
    // Cycles in one full block, the most that word 0 holds.
    static constexpr int BlockCycles = 4095;

    // cyclesSent: the cycles of the block the player has just sent.
    ContinuedItemPlay(StimItem item, int cyclesSent, long long nowMs);
    ContinuedItemPlay(const ContinuedItemPlay& other) = default;
    ContinuedItemPlay& operator=(const ContinuedItemPlay& other) = default;

    // Same channel, handle and start time.
    bool operator==(const ContinuedItemPlay& other) const;
    // Earlier next-block time first; on a tie, fewer remaining cycles first.
    bool operator<(const ContinuedItemPlay& other) const;

    StimPattern* Pattern() const;
    unsigned int Channel() const { return mChannel; }
    int RemCycles() const { return mRemCycles; }
    long long StartMs() const { return mStartMs; }
    long long NextBlockMs() const { return mNextMs; }

    bool ReadyToContinue(long long nowMs) const;
    // Writes the next block's words (32-bit, native byte order) to the start
    // of buffer, which must hold StimPattern::MaxRequestWords words, and
    // returns their count; -1, changing nothing, when no block is due or the
    // pattern cannot be encoded.
    int ContinueCmds(long long nowMs, unsigned char* buffer);
    // Length of a full block in ms; 0 without a pattern.
    float ContinuePeriodMsec() const;

private:
    unsigned int mChannel;
    StimPattern** mPattern;
    int mRemCycles;
    long long mStartMs;
    long long mNextMs;
};
