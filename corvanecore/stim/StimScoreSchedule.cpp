/*
 * Turns a score into a list of entries, each with the time from which it may be sent and the time
 * by which it must be. Build empties the schedule, has ScheduleChannel walk the channels one after
 * another, takes the latest channel end as the loop length, pads shorter channels through
 * AddFillers when looping, and sorts last. The entries point at pattern copies held in mOwned, so
 * the two are filled, cleared and swapped together. ChannelEnd carries each channel's end, last
 * period and first entry index from the walk to the filler step.
 */
#include "StimScoreSchedule.h"

#include "RizavPattern.h"
#include "StimContainer.h"
#include "StimScore.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <algorithm>

namespace {

QString Address(unsigned int channel)
{
    return VexaHardwareAddress::ToString(channel, false);
}

QString InvalidSlot(int position, unsigned int channel)
{
    return QStringLiteral("Pattern [%1] on electrode [%2] is invalid").arg(position).arg(Address(channel));
}

QString WholePeriods(unsigned int channel, int k, float trainMs, float periodMs)
{
    return QStringLiteral("Error on electrode [%1] pattern [%2].\nThe duration of the pattern (currently %3 msec) is "
                          "invalid. It must be changed to an integer multiple of the period (currently %4 msec).")
        .arg(Address(channel), QString::number(k + 1), QString::number(double(trainMs), 'g', 6),
             QString::number(double(periodMs), 'g', 6));
}

// The second text blames a pattern for being under 10 ms, which would confuse the user about a
// long train whose last block alone is short. BrokenRule therefore asks for the first text from
// 4095 ms of total length on.
QString ShortBlock(unsigned int channel, bool longPattern)
{
    if (longPattern)
        return QStringLiteral("Error on electrode [%1].\nBecause of how this pattern is represented internally it is "
                              "not possible to guarantee correct timing of subsequent stimulation in a score, when "
                              "the score is in loop mode or when it is followed by other patterns.")
            .arg(Address(channel));
    return QStringLiteral("Error on electrode [%1].\nIt is not possible to guarantee correct timing of stimulation in "
                          "a score containing patterns less than [%2] msec long, when the score is in loop mode or "
                          "when patterns this short are followed by other patterns.")
        .arg(Address(channel))
        .arg(int(StimScoreSchedule::MinTimedBlockMs));
}

QString Untimed(unsigned int channel, int k)
{
    return QStringLiteral("Error on electrode [%1] pattern [%2].\nThe stimulator's command words cannot time its "
                          "phases as drawn.")
        .arg(Address(channel), QString::number(k + 1));
}

QString ContinuousLooped(unsigned int channel)
{
    return QStringLiteral("Error on electrode [%1]<br>It is not possible play multiple loops of a continuous train.")
        .arg(Address(channel));
}

QString ContinuousNotLast(unsigned int channel)
{
    return QStringLiteral("Error on electrode [%1].\nWhen playing multiple patterns on a channel there can be at "
                          "most one continuous train, and the continuous train must be the last pattern for that "
                          "channel.")
        .arg(Address(channel));
}

QString LoopFiller(unsigned int channel)
{
    return QStringLiteral("Error on electrode [%1].\nBecause of how this score is represented internally, it is not "
                          "possible to guarantee correct timing of stimulation when the score is in loop mode.")
        .arg(Address(channel));
}

} // namespace

// The remainder is what the final block plays, except that a train of whole blocks ends with a
// full one: 4095 gives 4095, 4096 gives 1, 5000 gives 905 and 8190 gives 4095.
int StimScoreSchedule::LastBlockCycles(int n)
{
    if (n <= BlockCycles)
        return n;
    const int rest = n % BlockCycles;
    return rest ? rest : BlockCycles;
}

void StimScoreSchedule::Clear()
{
    mEntries.clear();
    mOwned.Clear();
    mLoops = 0;
    mLoopLength = 0;
    mTotal = 0;
}

void StimScoreSchedule::Swap(StimScoreSchedule& other)
{
    mEntries.swap(other.mEntries);
    mOwned.Swap(other.mOwned);
    std::swap(mLoops, other.mLoops);
    std::swap(mLoopLength, other.mLoopLength);
    std::swap(mTotal, other.mTotal);
}

// Messages gather in a local list first, so text already in msgs does not count as a failure of
// this call.
bool StimScoreSchedule::Build(const VexaCache* cache, const StimScore& score, int loops,
                              const QList<unsigned int>& leaveOut, QStringList& msgs)
{
    Clear();
    loops = std::max(loops, 1);
    QStringList local;
    QMap<unsigned int, ChannelEnd> ends;
    for (unsigned int channel : score.Channels()) {
        if (leaveOut.contains(channel))
            continue;
        // ends[channel] creates the channel's record here, and AddFillers later visits exactly
        // these records. The first broken rule ends the walk, so later channels are not examined.
        if (!ScheduleChannel(score, channel, loops, ends[channel], local))
            break;
    }
    if (mEntries.isEmpty())
        local << QStringLiteral("The StimScore has no patterns to play");

    qint64 loopLength = 0;
    for (const ChannelEnd& e : ends)
        loopLength = std::max(loopLength, e.endMs);
    // A single pass needs no padding, because nothing follows the shorter channels. With two or
    // more loops every channel must reach the loop's end before it starts again.
    if (loops >= 2 && local.isEmpty())
        AddFillers(cache, loopLength, ends, local);

    if (!local.isEmpty()) {
        msgs << local;
        Clear();
        return false;
    }
    // Sorting has to wait until AddFillers is done, since ChannelEnd::firstEntry holds positions
    // in the unsorted list. Being stable, it keeps entries that compare equal in the order they
    // were added.
    std::stable_sort(mEntries.begin(), mEntries.end());
    mLoops = loops;
    mLoopLength = loopLength;
    mTotal = qint64(float(qint64(loops) * loopLength));
    return true;
}

bool StimScoreSchedule::ScheduleChannel(const StimScore& score, unsigned int channel, int loops, ChannelEnd& end,
                                        QStringList& msgs)
{
    const QList<StimPattern**> handles = score.Patterns(channel);
    const int count = score.PatternCount(channel);
    // t: where the next pattern starts; b: where the last block of the
    // previous one started.
    float t = 0.0f;
    // This start value puts the first entry's earliest time at -3 + 2 = -1 ms, just before the
    // pass begins at 0.
    float b = -float(DeadlineMarginMs);
    for (int i = 0; i < handles.size(); ++i) {
        StimPattern** slot = handles[i];
        StimPattern* copy = (slot && *slot) ? (*slot)->Clone() : nullptr;
        if (!copy) {
            msgs << InvalidSlot(i + 1, channel);
            end.endMs = qint64(t);
            return false;
        }
        if (end.firstEntry < 0)
            end.firstEntry = mEntries.size();
        // Adopt takes the copy before the rules are checked, so an early return leaks nothing and
        // Build's Clear drops the entry. After 5000 cycles of 10 ms, t is 50000 and the last block
        // of 905 cycles started at b = 40950, so the next entry may go from 40952 and must go by
        // 49997.
        mEntries.append(ScoredItemPlay(channel, mOwned.Adopt(copy), qint64(b + float(SendLeadMs)),
                                       qint64(t - float(DeadlineMarginMs))));
        const QString broken = BrokenRule(*copy, channel, score.PatternIdx(channel, slot), count, i, loops);
        if (!broken.isEmpty()) {
            msgs << broken;
            end.endMs = qint64(t);
            return false;
        }
        const float p = copy->Period();
        const int n = copy->CycleCount();
        end.periodMs = qint64(p);
        end.cycles = n;
        // A continuous train has 0x7fffffff cycles, so at a 10 ms period t jumps to about 2.1e10
        // ms. That needs the 64-bit end time; it would not fit an int.
        t += float(n) * p;
        b = t - p * float(LastBlockCycles(n));
        end.endMs = qint64(t);
    }
    return true;
}

// The order decides which message the user sees. Unplayable phases are refused even for a lone
// pattern, while the length rules matter just when something follows or the score loops: a last
// pattern in a single pass may end within a period or be very short.
QString StimScoreSchedule::BrokenRule(const StimPattern& p, unsigned int channel, int k, int count, int i, int loops)
{
    if (!p.PhasesPlayable(p.Phases(), p.MaxCmds()))
        return Untimed(channel, k);
    const float period = p.Period();
    const int n = p.CycleCount();
    const bool continuous = n == Stim::Continuous;
    const bool followedOrLooped = loops > 1 || k != count - 1;
    if (p.TrainPeriodMismatch(Stim::Magnitude) > PeriodToleranceMs && !continuous)
        return followedOrLooped ? WholePeriods(channel, k, p.TrainLength(), period) : QString();
    // This is the length of the block left after the full ones. 4096 cycles of 5 ms leave 1 cycle,
    // 5 ms, which is too short to send the next pattern in. A continuous train leaves 2147483647 %
    // 4095 = 127 cycles, so it normally passes on to the checks below.
    if (float(n % BlockCycles) * period < MinTimedBlockMs)
        return followedOrLooped ? ShortBlock(channel, float(n) * period >= LongPatternMs) : QString();
    if (continuous) {
        if (loops >= 2)
            return ContinuousLooped(channel);
        if (i != count - 1)
            return ContinuousNotLast(channel);
    }
    return QString();
}

// Example: a channel of 40 cycles x 10 ms ends at 400 in a loop of 1000. Its filler gets 600 / 10
// = 60 cycles and may be sent from 400 + 2 - 400 = 2 until 397. The channel's first entry then
// becomes due at 2 - 600 = -598, counted from the start of the next pass.
bool StimScoreSchedule::AddFillers(const VexaCache* cache, qint64 loopLength, QMap<unsigned int, ChannelEnd>& ends,
                                   QStringList& msgs)
{
    for (auto it = ends.begin(); it != ends.end(); ++it) {
        const unsigned int channel = it.key();
        ChannelEnd& end = it.value();
        if (end.endMs >= loopLength)
            continue;
        // Whole silent periods: the command words keep their lengths, but
        // amplitude, polarity and flags are 0.
        RizavPattern* filler = StimContainer::NewDefaultPattern(cache, channel, cache->ChannelStimStep(channel));
        if (!filler) {
            msgs << QStringLiteral("Invalid stim channel [%1]").arg(VexaHardwareAddress::ToString(channel, true));
            return false;
        }
        filler->SetPeriod(FillerPeriodMs);
        filler->SetCycleCount(int((loopLength - end.endMs) / qint64(FillerPeriodMs)));
        filler->SetCmdOverride(true, 0);
        StimPattern** handle = mOwned.Adopt(filler);
        // The filler must be sent while the channel's last real block plays, so that block needs
        // 10 ms too. The period is in whole ms here, which makes this stricter than BrokenRule: 12
        // cycles of 0.9 ms last 10.8 ms but count as 0.
        const qint64 last = end.periodMs * LastBlockCycles(end.cycles);
        if (last < qint64(MinTimedBlockMs)) {
            msgs << LoopFiller(channel);
            return false;
        }
        mEntries.append(ScoredItemPlay(channel, handle, end.endMs + SendLeadMs - last,
                                       end.endMs - DeadlineMarginMs));
        // The filler is now the channel's final entry, and the loop below must measure from its
        // last block instead of the real pattern's.
        end.periodMs = qint64(FillerPeriodMs);
        // A gap under one period still gets one.
        end.cycles = filler->CycleCount();
    }
    // The first entry of each channel becomes due in the previous loop,
    // once the last block of the channel's final entry has started.
    for (const ChannelEnd& end : ends)
        if (end.firstEntry >= 0)
            mEntries[end.firstEntry].earliestMs = SendLeadMs - end.periodMs * LastBlockCycles(end.cycles);
    return true;
}
