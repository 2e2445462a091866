// Score play: validation, the start of a play, the scheduling pass the
// player thread runs about every millisecond, and the ends of a play.
#include "StimPlayer.h"

#include "StimPattern.h"
#include "StimScore.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>

namespace {

// A thread that has ended its play is let go this long before a new play.
constexpr unsigned long kFinishingWaitMs = 2000;

constexpr float kPeriodToleranceMs = StimScoreSchedule::PeriodToleranceMs;
constexpr float kHardMinimumMs = 10.0f;
constexpr float kRecommendedMinimumMs = 50.0f;

const QString kSeparator = QStringLiteral("<br>---------------------------<br>");

qint64 MonotonicUs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

} // namespace

// ---------------------------------------------------------------------------
// Validation

bool StimPlayer::ValidateScore(StimScore* pScore, QStringList& msgs, QList<StimItem>& warningPats,
                               QList<StimItem>& badItms)
{
    if (!pScore)
        return false;
    bool ok = true;
    QStringList tooShort;
    QStringList warnings;
    QStringList mismatches;
    QStringList untimed;
    for (unsigned int channel : pScore->Channels()) {
        const QString address = VexaHardwareAddress::ToString(channel, true);
        const QList<StimItem> items = pScore->Items(channel);
        for (int i = 0; i < items.size(); ++i) {
            const StimItem& item = items[i];
            const StimPattern* p = item.pattern ? *item.pattern : nullptr;
            if (!p)
                continue;
            const QString line = QStringLiteral("Channel [%1] pattern [%2]").arg(address).arg(i + 1);
            const float length = p->TrainLength();
            if (p->TrainPeriodMismatch(Stim::Magnitude) > kPeriodToleranceMs) {
                if (mismatches.isEmpty())
                    mismatches << QStringLiteral("Train duration is not an even<br>multiple of period for the<br>"
                                                 "following patterns:<br>");
                mismatches << line;
                badItms << item;
            }
            // Phases that would fail to encode, or play other than drawn,
            // stop the play when their turn comes: never started.
            if (!p->PhasesPlayable(p->Phases(), p->MaxCmds())) {
                if (untimed.isEmpty())
                    untimed << QStringLiteral("The Pulse Wright cannot time<br>the phases of the following<br>"
                                              "patterns as drawn:<br>");
                untimed << line;
                badItms << item;
            }
            if (length < kHardMinimumMs) {
                if (tooShort.isEmpty())
                    tooShort << QStringLiteral("The Pulse Wright cannot<br>play scores with patterns<br>less than %1 "
                                               "msec long.<br>")
                                    .arg(int(kHardMinimumMs))
                             << QStringLiteral("The following patterns are<br>too short.<br>");
                tooShort << line;
                badItms << item;
                ok = false;
            } else if (length < kRecommendedMinimumMs) {
                if (warnings.isEmpty())
                    warnings << QStringLiteral("The Pulse Wright may<br>have trouble playing scores<br>with patterns "
                                               "less than %1<br>msec long.<br>")
                                    .arg(int(kRecommendedMinimumMs))
                             << QStringLiteral("The following patterns are<br>shorter than %1 msec.<br>")
                                    .arg(int(kRecommendedMinimumMs));
                warnings << line;
                warningPats << item;
            }
        }
    }
    bool any = false;
    for (const QStringList* group : {&tooShort, &warnings, &mismatches, &untimed}) {
        if (group->isEmpty())
            continue;
        if (any)
            msgs << kSeparator;
        msgs << *group;
        any = true;
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Starting a score play

float StimPlayer::Play(StimScore* score, QStringList& errs, int loops, QList<unsigned int> leaveOut)
{
    const QString refusal = QStringLiteral("The StimPlayer is currently playing other patterns");
    if (OnPlayerThread()) {
        errs << refusal;
        return -1.0f;
    }
    if (isRunning() && mScoreState.load() == ScoreIdle)
        wait(kFinishingWaitMs);
    if (isRunning() || mPatternPlaying.load() || mScoreState.load() != ScoreIdle) {
        errs << refusal;
        return -1.0f;
    }
    if (!score) {
        errs << QStringLiteral("The StimScore has no patterns to play");
        return -1.0f;
    }
    mStartedSignalSent = false;
    ClearScorePlayStats();
    ResetClockSlip();
    DropContinuedTrains();
    mChannelsInPlay = score->Channels();

    StimScoreSchedule schedule;
    if (!schedule.Build(mCache, *score, loops, leaveOut, errs))
        return -1.0f;
    mSchedule.Swap(schedule);
    mLoopCount.store(mSchedule.Loops());
    mLoopsDone.store(0);
    mLoopIdx = 0;
    mStartedChannels.clear();
    const float total = float(qint64(mSchedule.Loops()) * mSchedule.LoopLengthMs());
    // The thread takes the request over; from now on the schedule is its.
    mScoreState.store(ScoreRequested);
    start(QThread::TimeCriticalPriority);
    return total;
}

// ---------------------------------------------------------------------------
// The scheduling pass (player thread)

void StimPlayer::UpdateScoredPlay()
{
    const qint64 passStartUs = MonotonicUs();
    const qint64 start = mPlayStart.load();
    const qint64 elapsed = (start ? NowMs() - start : 0) + mClockSlip.CorrectionMs();
    mScoreElapsed.store(elapsed);
    const qint64 loopLength = mSchedule.LoopLengthMs();
    const qint64 total = mSchedule.TotalLengthMs();
    QStringList msgs;
    qint64 slack = LLONG_MAX;
    if (!GobalStimIsEnabled()) {
        msgs << QStringLiteral("Stimulation capabilities are not enabled.");
    } else {
        const QMap<StimItem, long long> due = TakeDueEntries(elapsed, msgs, slack);
        // A stop from elsewhere that cut the send short reports for itself.
        if (!due.isEmpty() && !Play(due, msgs, int(ModeContinue)) && msgs.isEmpty())
            return;
    }
    if (loopLength > 0)
        mLoopsDone.store(std::min<qint64>(std::max(mLoopsDone.load(), elapsed / loopLength), mLoopCount.load()));
    // The instrument plays from when it took the trigger, which a busy
    // machine delivers late: a stop before it has played the whole score
    // would cut its last cycles.
    if (!msgs.isEmpty())
        CancelScorePlay(msgs);
    else if (elapsed > total && ScoreRunning() && InstrumentPlayed(total))
        HandleScoredPlayCompleted();
    ScorePassDone(passStartUs, slack);
}

QMap<StimItem, long long> StimPlayer::TakeDueEntries(qint64 elapsed, QStringList& msgs, qint64& slack)
{
    QMap<StimItem, long long> due;
    const QVector<ScoredItemPlay>& entries = mSchedule.Entries();
    const qint64 loopLength = mSchedule.LoopLengthMs();
    while (mNextEntry < entries.size()) {
        const ScoredItemPlay& e = entries[mNextEntry];
        const qint64 offset = mLoopIdx * loopLength;
        if (elapsed < e.earliestMs + offset)
            break;
        qint64 deadline = offset + e.deadlineMs;
        // The first pass of a play lets the first entries through.
        if (deadline < 0 && mLoopIdx == 0 && elapsed == 0)
            deadline = 0;
        if (elapsed > deadline) {
            msgs << QStringLiteral("Too late to play Pattern[%1] for Channel[%2] in loop[%3]")
                        .arg(mNextEntry)
                        .arg(VexaHardwareAddress::ToString(e.channel, true))
                        .arg(mLoopIdx);
            return QMap<StimItem, long long>();
        }
        slack = std::min(slack, deadline - elapsed);
        due.insert(e.Item(), deadline + StimScoreSchedule::DeadlineMarginMs);
        if (++mNextEntry >= entries.size() && ++mLoopIdx < mLoopCount.load())
            mNextEntry = 0;
    }
    return due;
}

// ---------------------------------------------------------------------------
// Ends of a score play

void StimPlayer::CancelScorePlay(QStringList errs)
{
    StopAllStim();
    Notify(&StimPlayer::ScorePlayError, errs);
    StopAllStim();
}

void StimPlayer::HandleScoredPlayCompleted()
{
    StopAllStim();
}
