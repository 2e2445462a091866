// The schedule of one score play: the score turned, on the caller's thread,
// into entries sorted by when each must be sent, with copies of every
// scheduled pattern and, in loop mode, silent fillers that pad the shorter
// channels to the loop's length. The schedule owns the copies and fillers,
// so the player thread plays them while the editors change or delete the
// score's own patterns.
//
// Build checks the rules that exact timing needs: on every channel the
// patterns follow one another without gaps, a pattern followed by another
// (or looped) lasts whole periods and ends with a block of at least 10 ms,
// and a continuous train is last and not looped. A broken rule gives one
// user-facing message and no schedule.
#pragma once

#include "ScoredItemPlay.h"
#include "StimOwnedPatterns.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QVector>

class StimScore;
class VexaCache;

class StimScoreSchedule
{
public:
    // A pattern's train is played in blocks of at most this many cycles.
    static constexpr int BlockCycles = 4095;
    static constexpr float PeriodToleranceMs = 0.05f;
    // The shortest last block that another pattern may follow.
    static constexpr float MinTimedBlockMs = 10.0f;
    static constexpr float LongPatternMs = 4095.0f;
    // An entry is due this long after the last block of its predecessor
    // started, and must go this long before its own pattern starts.
    static constexpr qint64 SendLeadMs = 2;
    static constexpr qint64 DeadlineMarginMs = 3;
    static constexpr float FillerPeriodMs = 10.0f;

    StimScoreSchedule() = default;
    StimScoreSchedule(const StimScoreSchedule&) = delete;
    StimScoreSchedule& operator=(const StimScoreSchedule&) = delete;

    // The schedule of loops passes through the score, leaving out the given
    // channels. False, with the messages appended and nothing kept, when a
    // rule is broken or nothing is left to play. loops below 1 count as 1.
    bool Build(const VexaCache* cache, const StimScore& score, int loops, const QList<unsigned int>& leaveOut,
               QStringList& msgs);
    void Clear();
    void Swap(StimScoreSchedule& other);

    const QVector<ScoredItemPlay>& Entries() const { return mEntries; }
    int Loops() const { return mLoops; }
    qint64 LoopLengthMs() const { return mLoopLength; }
    qint64 TotalLengthMs() const { return mTotal; }

    // Cycles in the last block of a train of n cycles.
    static int LastBlockCycles(int n);

private:
    struct ChannelEnd
    {
        qint64 endMs = 0;
        qint64 periodMs = 0;  // of its last entry, whole ms
        int cycles = 0;       // of its last entry
        int firstEntry = -1;  // index of its first entry
    };

    // The entries of one channel, in pattern order; false after a message.
    bool ScheduleChannel(const StimScore& score, unsigned int channel, int loops, ChannelEnd& end,
                         QStringList& msgs);
    // The first timing rule the pattern at position i breaks, or empty.
    static QString BrokenRule(const StimPattern& p, unsigned int channel, int k, int count, int i, int loops);
    // Pads channels that end before the loop does; false after a message.
    bool AddFillers(const VexaCache* cache, qint64 loopLength, QMap<unsigned int, ChannelEnd>& ends,
                    QStringList& msgs);

    QVector<ScoredItemPlay> mEntries;
    StimOwnedPatterns mOwned;
    int mLoops = 0;
    qint64 mLoopLength = 0;
    qint64 mTotal = 0;
};
