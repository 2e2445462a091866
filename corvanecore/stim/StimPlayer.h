// The object that makes the instrument stimulate. It turns patterns and raw
// command words into word-array change requests for each channel's
// stimulation property, enables global stimulation ("Stim Enable" of
// processor 1), fires the global trigger ("Stim Trigger") 100 ms after the
// words, continues trains longer than one block of 4,095 cycles, and plays
// whole scores from a thread of its own. Every end of every play goes
// through StopAllStim: stop-after-current-cycle to every channel in play,
// then global stimulation off (unless the disable-on-stop flag is cleared).
//
// Threads. The owner (the stimulation program's GUI thread) constructs the
// player and makes every call. Pattern and raw play run on the calling
// thread, timed by two single-shot timers of the owner's thread (100 ms play
// timer, 500 ms continuation timer). A score play builds its schedule on the
// calling thread and hands it, with copies of every scheduled pattern, to
// the player thread, which runs one scheduling pass about every millisecond
// at time-critical priority, watches the processor clock and the enable
// property, and reads nothing else of the caller's. There is no mutex: the
// score state is set before the thread starts and belongs to the thread
// while it runs; StopAllStim from another thread clears the play state and
// waits (20 ms polls) until the thread has left its run before it touches
// the timers, the channels, the continued trains or the schedule. Flags,
// counters and times read across threads are atomics. Signals emitted on
// the player thread reach the owner queued.
//
// An off the instrument has not answered at once is watched: while the
// main program, through which every request goes, does not answer (its
// server's heartbeat stands still, counted from when it last moved, which
// may be before the off: the heartbeat is looked at from the first enable
// on), or the answer is still missing after DirectAfterMs, the off goes
// straight to the instrument (VexaStimSwitch);
// StimOffConfirmed or StimOffNotConfirmed then say what came of it, so that
// a stop the instrument did not confirm never looks like one it did. The
// watch's looks run on the owner's timer and, so that a window busy
// drawing cannot hold a safety stop back, on a watchdog thread of their
// own as well, which sends the same off straight to the instrument when it
// is due (the owner's send, when it comes, is the one whose answer is
// awaited; a second off changes nothing).
//
// Destroying the player stops everything, with global stimulation off,
// and waits for the thread, and for an off still unanswered asks the
// instrument straight when the main program stands still; no signal is
// emitted from then on.
#pragma once

#include "ContinuedItemPlay.h"
#include "CorvaneThread.h"
#include "StimClockSlip.h"
#include "StimItem.h"
#include "StimOwnedPatterns.h"
#include "StimScoreSchedule.h"
#include "VexaCache.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class StimScore;
class VexaStimSwitch;

class StimPlayer : public CorvaneThread
{
    Q_OBJECT
public:
    // Play modes in bits 28 to 31 of a channel's word 0.
    static constexpr quint32 ModeMask = 0xF0000000u;
    static constexpr quint32 ModeStopAfterCycle = 0x10000000u;
    static constexpr quint32 ModeContinue = 0x20000000u;
    static constexpr quint32 ModeScoreFirst = 0x30000000u;

    static constexpr int TriggerDelayMs = 100;
    static constexpr int PatternTimerMs = 100;
    static constexpr int ContinueTimerMs = 500;
    static constexpr int CutoffMarginMs = 20;
    // A score is over once the processor clock has passed its length (and
    // this margin, for the ticks each cycle is rounded to) since the
    // instrument answered its trigger. An answer not seen this long after
    // the trigger went out (processor time) leaves the computer's clock to
    // decide alone.
    static constexpr int EndMarginMs = 20;
    static constexpr int TriggerAnswerMs = 3000;
    // A word-array request's header; the words of one channel follow, at
    // most StimPattern::MaxRequestWords of them (the packet's size byte
    // holds 255 words, 7 of them the header).
    static constexpr int RequestHeaderBytes = 28;
    static constexpr int StopRequestBytes = 32;
    static constexpr int SwitchRequestBytes = 20;
    static constexpr int SendTries = 6;
    // The answer of an off: a main program whose heartbeat stands this long
    // does not answer; past this the off goes straight to the instrument
    // anyway; and looked at this often meanwhile (the heartbeat too).
    static constexpr int ServerStallMs = 1000;
    static constexpr int DirectAfterMs = 3000;
    static constexpr int OffCheckMs = 100;

    // Throws CorvaneException for a null cache. Starts neither a timer nor
    // the thread.
    StimPlayer(const VexaCache* cache, QObject* parent = nullptr,
               QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~StimPlayer() override;

    // The two timer connections again (the constructor makes them).
    void Connect();

    // ---- Global stimulation (processor 1's module 0) ----
    quint32 GStimEnablePropGUID(quint8 proc) const;
    quint32 GStimTrigPropGUID(quint8 proc) const;
    // Asks for global stimulation on or off and waits up to 25 ms for the
    // instrument's answer; true when the property holds the value. With the
    // disable-on-stop flag cleared, asking for off sends nothing and is true.
    bool SetGlobalStimEnable(bool enable);
    bool GobalStimIsEnabled() const;
    // An off went out and its answer has not been seen yet.
    bool OffAwaitingAnswer() const { return mOffSentMs.load() != 0; }
    bool SendGlobalStimTrigger();

    // ---- Stopping ----
    // Ends every play, from any thread; true when every stop request and
    // the disable request succeeded.
    bool StopAllStim();
    bool SendStopAfterCurCycleCmd();
    // Ends a pattern play with the messages; the result of the last stop.
    bool CancelPatternPlay(QStringList errs);

    // ---- Pattern and raw play (the owner's thread) ----
    float MaxDuration(QList<StimItem> items) const;
    float MaxDuration(QMap<unsigned int, QByteArray> words) const;
    int MaxCycles(QList<StimItem> items) const;
    // Per channel the words of its first item's pattern (little-endian).
    QMap<unsigned int, QByteArray> WordArrays(QList<StimItem> items, QStringList& errs);
    bool Play(QList<StimItem> items, QStringList& errs, int mode);
    // The item play: start times in ms from the play's trigger in a score.
    bool Play(QMap<StimItem, long long> items, QStringList& errs, int mode);
    bool Play(QMap<unsigned int, QByteArray> words, QStringList& errs, int mode);
    bool PlayRaw(QMap<unsigned int, QByteArray> words, QStringList& errs, int mode);
    bool PatternIsPlaying() const { return mPatternPlaying.load(); }
    qint64 PatternPlayElapsed() const;
    // True while a pattern or raw play call runs on the owner's thread: the
    // error signals it emits belong to that call, whose caller reports the
    // failure (a score's own errors come from the player thread).
    bool InPatternCall() const { return mPatternCall.load(); }
    // What the error signal says when global stimulation cannot be switched
    // on; a pattern or raw play then returns false with the caller's list
    // left as it was.
    static QString EnableFailureText() { return QStringLiteral("Stimulation could not be enabled!"); }

    // ---- Score play ----
    // The total play length in ms when started, -1 when refused.
    float Play(StimScore* score, QStringList& errs, int loops, QList<unsigned int> leaveOut);
    void CancelScorePlay(QStringList errs);
    void ClearScorePlayStats();
    bool ScoreIsPlaying() const { return mScoreState.load() == ScorePlaying; }
    int ScoreLoopCount() const { return mLoopCount.load(); }
    qint64 ScoreLoopsDone() const { return mLoopsDone.load(); }
    qint64 ScoreLoopIdx() const { return ScoreLoopsDone(); }
    qint64 ScorePlayElapsed() const { return mScoreElapsed.load(); }

    // ---- Clock slip and play time ----
    void UpdateClockSlip(qint64 clockTicks, qint64 ms) { mClockSlip.Add(clockTicks, ms); }
    void ResetClockSlip() { mClockSlip.Reset(); }
    float ClockDiffsCnt() const { return float(mClockSlip.Count()); }
    float ClockDiff(int i) const { return mClockSlip.Diff(i); }
    QString StimPlayElapsedStr(bool tenths) const;
    // "HH:MM:SS" or "HH:MM:SS.s", the seconds cut, not rounded.
    static QString ElapsedText(qint64 ms, bool tenths);

    // The computer's time in ms since the epoch, advancing monotonically
    // (a wall-clock step does not move a play).
    static qint64 NowMs();

public slots:
    bool ValidateScore(StimScore* pScore, QStringList& msgs, QList<StimItem>& warningPats,
                       QList<StimItem>& badItms);
    bool SetDisableStimOnStop(bool disableStimOnStop);

signals:
    void PatternPlayStarted();
    void PatternPlayCompleted();
    void PatternPlayError(QStringList errs);
    void ScorePlayStarted();
    void ScorePlayCompleted();
    void ScorePlayError(QStringList errs);
    void ScorePlayTerminated(QStringList errs);
    // What became of an off that was not answered at once (owner's thread).
    void StimOffConfirmed();
    void StimOffNotConfirmed();

protected slots:
    void UpdatePatternPlay();
    void HandlePatternPlayCompleted();
    void UpdateContinuedPlay();
    void UpdateScoredPlay();
    void HandleScoredPlayCompleted();

protected:
    void run() override;
    // Called on the player thread after every scheduling pass, with the
    // pass's start on a monotonic µs clock and the least time to its
    // deadline among the entries it handed over (LLONG_MAX when none); for
    // measurements. A subclass that overrides it stops the player in its
    // own destructor, before its members go.
    virtual void ScorePassDone(qint64 passStartUs, qint64 slackMs);

private:
    enum ScoreState { ScoreIdle, ScoreRequested, ScorePlaying };
    struct LoopClock;

    bool OnPlayerThread() const;
    bool ScoreRunning() const { return mScoreState.load() == ScorePlaying; }
    // Score mode: the call comes from the score loop.
    bool ScoreMode() const { return OnPlayerThread(); }
    // Emits unless the player is being destroyed.
    void Notify(void (StimPlayer::*signal)());
    void Notify(void (StimPlayer::*signal)(QStringList), const QStringList& errs);

    // Global enable: the GUID looked up anew, its stored packet's time.
    quint32 RefreshEnableGuid();
    bool EnableStamp(quint32* time) const;
    // The instrument has played lengthMs since it took the last trigger.
    bool InstrumentPlayed(qint64 lengthMs) const;
    void TakeEnableSnapshot();
    bool EnableChanged() const;
    // A copy of the stored packet, tried a few times.
    bool CopyStored(quint32 guid, quint8* buffer) const;
    // The 20-byte enable or trigger request on a copy of the stored packet.
    static bool SendSwitch(quint8* pkt, quint8 value);
    // The watch over an off not answered at once (owner's thread): started
    // from any thread, each look on the timer, the off straight to the
    // instrument, and the destructor's last wait.
    void WatchOffAnswer();
    void CheckOffAnswer();
    // The main program's heartbeat looked at (owner's thread, on a timer
    // from the first enable on), and for how long it has not moved.
    void NoteHeartbeat();
    qint64 HeartbeatStillMs();
    // The watchdog over the off sent at `sent`, from the heartbeat as last
    // seen; it ends by itself when the off is answered, a play enables, or
    // it has sent the off.
    void StartOffWatchdog(qint64 sent);
    void StopOffWatchdog();
    void RunOffWatchdog(qint64 sent, quint64 enableGen, quint64 heartbeat, qint64 heartbeatSeenMs, quint16 propId);
    void SendOffDirect();
    void SettleOff();
    bool OffAnswered() const;
    static bool SendWithTries(const quint8* buffer, int length);
    // Bytes 0 to 27 of a word-array request for wordBytes bytes of words.
    static void WriteRequestHeader(quint8* r, quint32 guid, int wordBytes);
    void StopTimers();

    // Pattern mode's start: stimulation enabled (false, reported, when it
    // cannot be), trains and copies dropped, clock slip reset, the channels
    // added to those in play, the enable snapshot taken.
    bool StartPatternMode(const QList<unsigned int>& channels);
    void BeginPatternTiming(float durationMs);
    void DropContinuedTrains() { mContinued.clear(); }
    void EndPatternPlay();
    // A failed play: everything stopped, both error signals.
    void FailPlay(const QStringList& errs);
    bool RefusePatternDuringScore(QStringList& errs) const;

    // The raw play's two halves: requests checked and counted, then built
    // and sent; the trigger as the play needs it.
    int CheckWords(const QMap<unsigned int, QByteArray>& words, QStringList& errs) const;
    int WriteRequest(int at, unsigned int channel, const QByteArray& bytes, quint32 mode);
    bool SendRaw(const QMap<unsigned int, QByteArray>& words, QStringList& errs, quint32 mode, bool trigger);
    bool WaitTriggerDelay();
    void AddContinuedTrains(const QList<StimItem>& keys, const QMap<StimItem, long long>& items, qint64 now,
                            QStringList& errs);

    // The score loop's phases.
    bool BeginScoreLoop();
    bool SuperviseScore(LoopClock& clock);
    // The entries due at this score time, with their start times; a
    // message, and none, when one is already too late. slack: the least
    // time left to a deadline among them.
    QMap<StimItem, long long> TakeDueEntries(qint64 elapsed, QStringList& msgs, qint64& slack);

    // Requests are built here: the largest request datagram, so that
    // building allocates nothing.
    quint8 mPacketBuf[VexaCache::MaxDatagramBytes] = {};
    QList<quint32> mChannelsInPlay;
    QList<ContinuedItemPlay> mContinued;
    StimOwnedPatterns mTrainCopies;
    StimScoreSchedule mSchedule;
    QTimer mContinueTimer;
    QTimer mPatternTimer;
    qint64 mPatternStart = 0;
    float mPatternDuration = 0.0f;

    std::atomic<quint32> mEnableGuid{0};
    std::atomic<quint32> mEnableSnapshot{0};
    // An enable request went out and was not seen answered: a stop then
    // asks for off even while the stored value still reads off.
    std::atomic<bool> mEnableUnconfirmed{false};
    // When (SteadyMsec) the first off still awaiting its answer went out;
    // 0: none.
    std::atomic<qint64> mOffSentMs{0};
    // The main program's heartbeat as that off went out.
    std::atomic<quint64> mOffHeartbeat{0};
    // Enables sent so far, and their count when the watch began.
    std::atomic<quint64> mEnableGen{0};
    quint64 mWatchedEnableGen = 0;
    QTimer mOffTimer;
    QTimer mHeartbeatTimer;
    // The heartbeat's value and when it was first seen at it; -1: never.
    quint64 mHeartbeatSeen = 0;
    qint64 mHeartbeatSeenMs = -1;
    std::unique_ptr<VexaStimSwitch> mDirectOff;
    std::thread mOffWatchdog;
    std::atomic<bool> mOffWatchdogStop{false};
    std::atomic<qint64> mPlayStart{0};
    // The last trigger: its property, that property's stored time before
    // the trigger went out, and the processor clock then.
    std::atomic<quint32> mTriggerGuid{0};
    std::atomic<quint32> mTriggerStampBefore{0};
    std::atomic<quint32> mTriggerSentClock{0};
    std::atomic<qint64> mScoreElapsed{0};
    bool mStartedSignalSent = false;
    quint32 mLastProcClock = 0;
    qint64 mLastClockCheck = 0;
    int mNextEntry = 0;
    std::atomic<int> mScoreState{ScoreIdle};
    std::atomic<bool> mBusy{false};
    std::atomic<int> mLoopCount{0};
    qint64 mLoopIdx = 0;
    std::atomic<qint64> mLoopsDone{0};
    QList<quint32> mStartedChannels;
    StimClockSlip mClockSlip;
    std::atomic<bool> mPatternPlaying{false};
    std::atomic<bool> mDisableOnStop{true};
    std::atomic<bool> mSignalsBlocked{false};
    std::atomic<bool> mPatternCall{false};
};
