// One entry of a score play's schedule: a channel, the pattern it plays and
// the window in which the player must hand it to the instrument, both
// measured in ms from the start of the entry's loop. An entry becomes due
// when the last block of the channel's previous pattern has started, and must
// be sent by its deadline, 3 ms before its own pattern starts. A plain value.
#pragma once

#include "StimItem.h"

#include <QtGlobal>

struct ScoredItemPlay
{
    ScoredItemPlay() = default;
    ScoredItemPlay(unsigned int ch, StimPattern** handle, qint64 earliest, qint64 deadline)
        : channel(ch), pattern(handle), earliestMs(earliest), deadlineMs(deadline)
    {
    }

    StimItem Item() const { return StimItem(channel, pattern); }
    // By earliest send time, then by deadline.
    bool operator<(const ScoredItemPlay& other) const
    {
        return earliestMs != other.earliestMs ? earliestMs < other.earliestMs : deadlineMs < other.deadlineMs;
    }

    unsigned int channel = 0;
    StimPattern** pattern = nullptr;  // a copy or a filler the player owns
    qint64 earliestMs = 0;
    qint64 deadlineMs = 0;
};
