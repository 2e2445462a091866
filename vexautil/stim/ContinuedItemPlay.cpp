/*
 * Schedules and emits the follow-up blocks of a long train by re-encoding its pattern on each
 * call. The constructor sets the remaining cycles and the due time, and ContinueCmds advances both
 * only after a block is written.
 */
#include "ContinuedItemPlay.h"

#include "StimPattern.h"

#include <cstdint>
#include <cstring>

ContinuedItemPlay::ContinuedItemPlay(StimItem item, int cyclesSent, long long nowMs)
    : mChannel(item.channel), mPattern(item.pattern), mRemCycles(0), mStartMs(nowMs),
      mNextMs(nowMs)
{
    // A finite train of 10,000 cycles with 4,095 sent starts at 5,905, then 1,810.
    if (StimPattern* p = Pattern()) {
        const int cycles = p->CycleCount();
        mRemCycles = p->IsContinuous() ? cycles : cycles - cyclesSent;
    }
}

bool ContinuedItemPlay::operator==(const ContinuedItemPlay& other) const
{
    return mChannel == other.mChannel && mPattern == other.mPattern
           && mStartMs == other.mStartMs;
}

bool ContinuedItemPlay::operator<(const ContinuedItemPlay& other) const
{
    if (mNextMs != other.mNextMs)
        return mNextMs < other.mNextMs;
    return mRemCycles < other.mRemCycles;
}

StimPattern* ContinuedItemPlay::Pattern() const
{
    return mPattern ? *mPattern : nullptr;
}

bool ContinuedItemPlay::ReadyToContinue(long long nowMs) const
{
    // Strictly more than 2 ms late: a block due at 100 goes out from 103.
    return mNextMs + 2 < nowMs;
}

int ContinuedItemPlay::ContinueCmds(long long nowMs, unsigned char* buffer)
{
    StimPattern* p = Pattern();
    if (!buffer || mRemCycles <= 0 || !ReadyToContinue(nowMs) || !p || !p->Update())
        return -1;
    // The caller's buffer is bytes, not necessarily aligned for words.
    uint32_t words[StimPattern::MaxRequestWords];
    const int n = p->WordArray(words);
    if (n < 1)
        return -1;
    int used = BlockCycles;
    if (mRemCycles < BlockCycles) {
        // The low 12 bits of word 0 carry the cycle count; the upper bits stay.
        words[0] = (words[0] & ~0xFFFu) | static_cast<uint32_t>(mRemCycles);
        used = mRemCycles;
    }
    std::memcpy(buffer, words, static_cast<size_t>(n) * sizeof(uint32_t));
    if (!p->IsContinuous())
        mRemCycles -= used;
    // Counted from the previous due time, not nowMs, so late calls do not add up.
    mNextMs += static_cast<long long>(p->Period() * static_cast<float>(BlockCycles));
    return n;
}

float ContinuedItemPlay::ContinuePeriodMsec() const
{
    const StimPattern* p = Pattern();
    return p ? p->Period() * static_cast<float>(BlockCycles) : 0.0f;
}
