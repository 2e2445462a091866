// The player itself: construction and destruction, the global enable and
// trigger, stopping, the score loop of the player thread and the play times.
// Pattern and raw play are in StimPlayerSend.cpp, score play and validation
// in StimPlayerScore.cpp.
#include "StimPlayer.h"

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"
#include "VexaThreadPriority.h"
#include "VexaThreadRegistry.h"
#include "VexaWriter.h"

#include <QDateTime>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

const QString kEnableLabel = QStringLiteral("Stim Enable");
const QString kTriggerLabel = QStringLiteral("Stim Trigger");
// Global stimulation belongs to processor 1.
constexpr quint8 kStimProc = 1;

// An enable request's answer: this many looks, this far apart.
constexpr int kEnableLooks = 5;
constexpr int kEnableLookMs = 5;
// A copy under the change-counter rule fails while the server rewrites
// the property; it is tried this often, this far apart.
constexpr int kCopyTries = 6;
constexpr int kCopyRetryUs = 200;
constexpr int kBusyPollMs = 20;
constexpr int kStopSettleMs = 3;
// The off watchdog's looks.
constexpr int kWatchdogLookMs = 20;
// The score loop: one pass per ms; clock checks and slip samples every
// 100 ms of score time, continuations every 500 ms.
constexpr int kPassSleepMs = 1;
constexpr qint64 kClockCheckMs = 100;
constexpr qint64 kSlipSampleMs = 100;
constexpr qint64 kContinueEveryMs = 500;
// Linux ignores the time-critical start: a player that falls behind ends the
// play ("Too late to play", a clock that seems to stand still), so beside CPU
// hogs it asks the kernel for weight. No real-time priority: the window that
// stops the play must not starve.
constexpr VexaThreadPriority kPlayerPriority{"Stimulation player thread", 0, -10};
// The watchdog that switches stimulation off itself when the main program
// does not answer the off: the same weight, so that a loaded machine does
// not hold the off past its deadline.
constexpr VexaThreadPriority kOffWatchdogPriority{"Stimulation off watchdog", 0, -10};

} // namespace

struct StimPlayer::LoopClock
{
    qint64 lastSlip = 0;
    qint64 lastContinue = 0;
};

qint64 StimPlayer::NowMs()
{
    using namespace std::chrono;
    const auto steadyMs = [] { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); };
    static const qint64 base = QDateTime::currentMSecsSinceEpoch() - steadyMs();
    return base + steadyMs();
}

StimPlayer::StimPlayer(const VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings)
    : CorvaneThread(cache, parent, settings)
{
    mContinueTimer.setSingleShot(true);
    mPatternTimer.setSingleShot(true);
    mEnableGuid.store(GStimEnablePropGUID(kStimProc));
    connect(&mOffTimer, &QTimer::timeout, this, &StimPlayer::CheckOffAnswer);
    mHeartbeatTimer.setInterval(OffCheckMs);
    connect(&mHeartbeatTimer, &QTimer::timeout, this, &StimPlayer::NoteHeartbeat);
    Connect();
}

StimPlayer::~StimPlayer()
{
    // Whatever the owner chose for stopping, a player that goes away leaves
    // every channel stopped and stimulation off; and a running QThread must
    // not be destroyed.
    mSignalsBlocked.store(true);
    mDisableOnStop.store(true);
    StopAllStim();
    wait();
    StopOffWatchdog();
    SettleOff();
}

void StimPlayer::Connect()
{
    connect(&mContinueTimer, &QTimer::timeout, this, &StimPlayer::UpdateContinuedPlay, Qt::UniqueConnection);
    connect(&mPatternTimer, &QTimer::timeout, this, &StimPlayer::UpdatePatternPlay, Qt::UniqueConnection);
}

bool StimPlayer::OnPlayerThread() const
{
    return QThread::currentThread() == this;
}

void StimPlayer::Notify(void (StimPlayer::*signal)())
{
    if (!mSignalsBlocked.load())
        (this->*signal)();
}

void StimPlayer::Notify(void (StimPlayer::*signal)(QStringList), const QStringList& errs)
{
    if (!mSignalsBlocked.load())
        (this->*signal)(errs);
}

bool StimPlayer::SetDisableStimOnStop(bool disableStimOnStop)
{
    return mDisableOnStop.exchange(disableStimOnStop);
}

// ---------------------------------------------------------------------------
// Global enable and trigger

quint32 StimPlayer::GStimEnablePropGUID(quint8 proc) const
{
    return mCache->ModuleScopedPropTargetGUID(proc, 0, kEnableLabel);
}

quint32 StimPlayer::GStimTrigPropGUID(quint8 proc) const
{
    return mCache->ModuleScopedPropTargetGUID(proc, 0, kTriggerLabel);
}

quint32 StimPlayer::RefreshEnableGuid()
{
    // Looked up at every use: processor 1's catalogs may have been rebuilt,
    // or processor 1 may have come online after the player was made.
    const quint32 guid = GStimEnablePropGUID(kStimProc);
    if (guid)
        mEnableGuid.store(guid);
    return mEnableGuid.load();
}

bool StimPlayer::EnableStamp(quint32* time) const
{
    const VexaConfigPacket* pkt = mCache->PropPktSHMEM(mEnableGuid.load());
    if (!pkt)
        return false;
    *time = VexaShm::Load(pkt->header.time);
    return true;
}

void StimPlayer::TakeEnableSnapshot()
{
    quint32 time = 0;
    mEnableSnapshot.store(EnableStamp(&time) ? time : 0);
}

bool StimPlayer::EnableChanged() const
{
    quint32 time = 0;
    return !EnableStamp(&time) || time != mEnableSnapshot.load();
}

bool StimPlayer::GobalStimIsEnabled() const
{
    const VexaConfigPacket* pkt = mCache->PropPktSHMEM(mEnableGuid.load());
    return pkt && VexaShm::Load(pkt->value[0]) != 0;
}

bool StimPlayer::CopyStored(quint32 guid, quint8* buffer) const
{
    for (int i = 0; i < kCopyTries; ++i) {
        if (mCache->PropPkt(guid, buffer))
            return true;
        QThread::usleep(kCopyRetryUs);
    }
    return false;
}

bool StimPlayer::SendWithTries(const quint8* buffer, int length)
{
    for (int i = 0; i < SendTries; ++i)
        if (VexaCache::SendConfigReqs(buffer, length, Vexa::AddressModeAsIs))
            return true;
    return false;
}

bool StimPlayer::SendSwitch(quint8* pkt, quint8 value)
{
    pkt[0] = SwitchRequestBytes / kVexaWordBytes;
    std::memset(pkt + 1, 0, kVexaHeaderBytes - 1);
    pkt[kVexaValueOffset] = value;
    return SendWithTries(pkt, SwitchRequestBytes);
}

bool StimPlayer::SetGlobalStimEnable(bool enable)
{
    // Cleared, the flag leaves stimulation as the user or the kill switch
    // set it: a stop never switches it back on.
    if (!enable && !mDisableOnStop.load())
        return true;
    const quint32 guid = RefreshEnableGuid();
    quint8 pkt[kVexaMaxPacketBytes] = {};
    if (!guid || !mCache->PropExists(guid) || mCache->PropType(guid) != Vexa::TypeBool || !CopyStored(guid, pkt))
        return false;
    const quint8 value = enable ? 1 : 0;
    // After an enable whose answer never came the stored value may still
    // read off while the instrument switches on: off is asked for anyway.
    if (pkt[kVexaValueOffset] == value && (enable || !mEnableUnconfirmed.load())) {
        if (!enable)
            mOffSentMs.store(0);
        return true;
    }
    if (enable) {
        // This play owns the switch from now on: no earlier off may go out
        // after its enable, nor is one's answer awaited. Before the send,
        // so that the watch (on another thread) never sends one after it.
        mOffSentMs.store(0);
        mEnableGen.fetch_add(1);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mDirectOff)
                    mDirectOff->Stop();
                // From now on an off may have to be sent past the main
                // program: how long its heartbeat has stood still is known
                // at the off already.
                if (!mHeartbeatTimer.isActive()) {
                    NoteHeartbeat();
                    mHeartbeatTimer.start();
                }
            },
            Qt::QueuedConnection);
    }
    if (!SendSwitch(pkt, value))
        return false;
    if (enable)
        mEnableUnconfirmed.store(true);
    else if (mOffSentMs.load() == 0) {
        mOffHeartbeat.store(mCache->ServerHeartbeatSHMEM());
        mOffSentMs.store(SteadyMsec());
    }
    for (int look = 0;; ++look) {
        const VexaConfigPacket* stored = mCache->PropPktSHMEM(guid);
        if (stored && VexaShm::Load(stored->value[0]) == value) {
            mEnableUnconfirmed.store(false);
            if (!enable)
                mOffSentMs.store(0);
            return true;
        }
        if (look == kEnableLooks)
            break;
        QThread::msleep(kEnableLookMs);
    }
    if (!enable)
        QMetaObject::invokeMethod(this, [this] { WatchOffAnswer(); }, Qt::QueuedConnection);
    return false;
}

bool StimPlayer::OffAnswered() const
{
    const VexaConfigPacket* stored = mCache->PropPktSHMEM(mEnableGuid.load());
    return stored && VexaShm::Load(stored->value[0]) == 0;
}

void StimPlayer::WatchOffAnswer()
{
    const qint64 sent = mOffSentMs.load();
    if (sent == 0 || mOffTimer.isActive())
        return;
    mWatchedEnableGen = mEnableGen.load();
    // The heartbeat as the off went out (perhaps on the player thread, and
    // a while ago on a busy machine): the counter only grows, so a newer
    // look wins, and the same value was seen then at the latest.
    const quint64 atOff = mOffHeartbeat.load();
    if (mHeartbeatSeenMs < 0 || atOff > mHeartbeatSeen) {
        mHeartbeatSeen = atOff;
        mHeartbeatSeenMs = sent;
    } else if (atOff == mHeartbeatSeen) {
        mHeartbeatSeenMs = std::min(mHeartbeatSeenMs, sent);
    }
    mOffTimer.start(OffCheckMs);
    StartOffWatchdog(sent);
    // A main program that stood still long before the off: straight away.
    CheckOffAnswer();
}

void StimPlayer::StartOffWatchdog(qint64 sent)
{
    StopOffWatchdog();
    mOffWatchdogStop.store(false);
    mOffWatchdog = std::thread(&StimPlayer::RunOffWatchdog, this, sent, mWatchedEnableGen, mHeartbeatSeen,
                               mHeartbeatSeenMs, quint16(mEnableGuid.load() & 0xFFFFu));
}

void StimPlayer::StopOffWatchdog()
{
    mOffWatchdogStop.store(true);
    if (mOffWatchdog.joinable())
        mOffWatchdog.join();
}

void StimPlayer::RunOffWatchdog(qint64 sent, quint64 enableGen, quint64 heartbeat, qint64 heartbeatSeenMs,
                                quint16 propId)
{
    // Shared memory, atomics and a socket of its own only: nothing of the
    // owner's.
    RaiseThreadPriority(kOffWatchdogPriority);
    while (!mOffWatchdogStop.load()) {
        if (mOffSentMs.load() != sent || mEnableGen.load() != enableGen || OffAnswered())
            return;
        const qint64 now = SteadyMsec();
        const quint64 beat = mCache->ServerHeartbeatSHMEM();
        if (beat != heartbeat) {
            heartbeat = beat;
            heartbeatSeenMs = now;
        }
        if (now - heartbeatSeenMs >= ServerStallMs || now - sent >= DirectAfterMs) {
            const VexaStimSwitch::Route route = VexaStimSwitch::RouteOf(mCache);
            // A play that enabled since owns the switch.
            if (route.Valid() && mEnableGen.load() == enableGen)
                VexaStimSwitch::SendRequest(VexaStimSwitch::Request(propId, kStimProc, false), route.requests,
                                            route.requestPort);
            return;
        }
        QThread::msleep(kWatchdogLookMs);
    }
}

void StimPlayer::NoteHeartbeat()
{
    // The counter only grows while the main program runs: unchanged since
    // it was first seen at this value, it has stood still at least since.
    const quint64 heartbeat = mCache->ServerHeartbeatSHMEM();
    if (mHeartbeatSeenMs < 0 || heartbeat != mHeartbeatSeen) {
        mHeartbeatSeen = heartbeat;
        mHeartbeatSeenMs = SteadyMsec();
    }
}

qint64 StimPlayer::HeartbeatStillMs()
{
    NoteHeartbeat();
    return SteadyMsec() - mHeartbeatSeenMs;
}

void StimPlayer::CheckOffAnswer()
{
    const qint64 sent = mOffSentMs.load();
    if (sent == 0) {
        // Answered, or an enable went out since: that play's own.
        mOffTimer.stop();
        return;
    }
    if (OffAnswered()) {
        mOffSentMs.store(0);
        mOffTimer.stop();
        Notify(&StimPlayer::StimOffConfirmed);
        return;
    }
    if (HeartbeatStillMs() < ServerStallMs && SteadyMsec() - sent < DirectAfterMs)
        return;
    mOffTimer.stop();
    SendOffDirect();
}

void StimPlayer::SendOffDirect()
{
    // The route is looked up anew: the network may have been set up again.
    mDirectOff = std::make_unique<VexaStimSwitch>(mCache, VexaStimSwitch::RouteOf(mCache),
                                                  quint16(mEnableGuid.load() & 0xFFFFu));
    // A play started since (its enable may be on the player thread) owns
    // the switch: the off would end it.
    if (mEnableGen.load() != mWatchedEnableGen || mOffSentMs.load() == 0)
        return;
    connect(mDirectOff.get(), &VexaStimSwitch::Confirmed, this, [this] {
        mOffSentMs.store(0);
        Notify(&StimPlayer::StimOffConfirmed);
    });
    connect(mDirectOff.get(), &VexaStimSwitch::NotConfirmed, this,
            [this] { Notify(&StimPlayer::StimOffNotConfirmed); });
    if (!mDirectOff->Send(false, kStimProc))
        Notify(&StimPlayer::StimOffNotConfirmed);
}

void StimPlayer::SettleOff()
{
    mOffTimer.stop();
    if (mOffSentMs.load() == 0)
        return;
    if (mDirectOff && mDirectOff->State() == VexaStimSwitch::Outcome::Waiting) {
        mDirectOff->Wait(VexaStimSwitch::ConfirmMsec);
        return;
    }
    // A main program that answers carries the off there, and its answer
    // back; one that stands still carries nothing: the instrument is asked
    // straight.
    const quint64 heartbeat = mCache->ServerHeartbeatSHMEM();
    const qint64 from = SteadyMsec() - HeartbeatStillMs();
    while (SteadyMsec() - from < ServerStallMs) {
        if (OffAnswered() || mCache->ServerHeartbeatSHMEM() != heartbeat)
            return;
        QThread::msleep(kEnableLookMs);
    }
    VexaStimSwitch off(mCache, VexaStimSwitch::RouteOf(mCache), quint16(mEnableGuid.load() & 0xFFFFu));
    if (off.Send(false, kStimProc))
        off.Wait(VexaStimSwitch::ConfirmMsec);
}

bool StimPlayer::SendGlobalStimTrigger()
{
    const quint32 guid = GStimTrigPropGUID(kStimProc);
    quint8 pkt[kVexaMaxPacketBytes] = {};
    if (!guid || !CopyStored(guid, pkt))
        return false;
    // The instrument's answer carries the processor time at which it took
    // the trigger, when its trains start.
    const VexaConfigPacket* stored = mCache->PropPktSHMEM(guid);
    mTriggerStampBefore.store(stored ? VexaShm::Load(stored->header.time) : 0);
    mTriggerSentClock.store(mCache->ProcClock(kStimProc));
    mTriggerGuid.store(guid);
    return SendSwitch(pkt, 1);
}

bool StimPlayer::InstrumentPlayed(qint64 lengthMs) const
{
    const quint32 guid = mTriggerGuid.load();
    const qint64 ticks = (lengthMs + EndMarginMs) * StimClockSlip::TicksPerMs;
    const qint64 answerTicks = qint64(TriggerAnswerMs) * StimClockSlip::TicksPerMs;
    // Beyond what the 32-bit processor clock spans, and without a trigger,
    // the computer's clock decides alone.
    if (!guid || lengthMs < 0 || ticks + answerTicks > INT32_MAX)
        return true;
    const quint32 clock = mCache->ProcClock(kStimProc);
    const VexaConfigPacket* stored = mCache->PropPktSHMEM(guid);
    const quint32 stamp = stored ? VexaShm::Load(stored->header.time) : mTriggerStampBefore.load();
    // Signed differences: the clock may still read a moment before the
    // answer's time.
    if (stamp != mTriggerStampBefore.load())
        return qint32(clock - stamp) > ticks;
    return qint32(clock - mTriggerSentClock.load()) > ticks + answerTicks;
}

// ---------------------------------------------------------------------------
// Stopping

bool StimPlayer::StopAllStim()
{
    mPatternPlaying.store(false);
    mScoreState.store(ScoreIdle);
    // The score loop ends at its next test; until the thread has left its
    // run, the trains, the channels and the schedule are its own.
    if (!OnPlayerThread())
        while (mBusy.load())
            QThread::msleep(kBusyPollMs);
    DropContinuedTrains();
    StopTimers();
    const bool stopped = SendStopAfterCurCycleCmd();
    QThread::msleep(kStopSettleMs);
    const bool disabled = SetGlobalStimEnable(false);
    ClearScorePlayStats();
    mChannelsInPlay.clear();
    Notify(&StimPlayer::PatternPlayCompleted);
    Notify(&StimPlayer::ScorePlayCompleted);
    return stopped && disabled;
}

void StimPlayer::StopTimers()
{
    // The timers run only in a pattern play, on the owner's thread, and
    // every pattern play ends there. A stop posted from the player thread
    // could arrive after the owner started the next play and stop its timer.
    if (QThread::currentThread() != mPatternTimer.thread())
        return;
    mPatternTimer.stop();
    mContinueTimer.stop();
}

bool StimPlayer::SendStopAfterCurCycleCmd()
{
    bool sent = true;
    int used = 0;
    quint8 pkt[kVexaMaxPacketBytes];
    for (quint32 channel : mChannelsInPlay) {
        const quint32 guid = mCache->ChannelStimPropGUID(channel);
        if (!guid)
            continue;
        std::memset(pkt, 0, sizeof pkt);
        // Without a copy of the stored packet the request is built as the
        // raw play builds its own: a stop is never left out.
        if (!CopyStored(guid, pkt))
            WriteRequestHeader(pkt, guid, 4);
        if (used + StopRequestBytes > int(sizeof mPacketBuf)) {
            sent = SendWithTries(mPacketBuf, used) && sent;
            used = 0;
        }
        quint8* r = mPacketBuf + used;
        std::memcpy(r, pkt, StopRequestBytes);
        r[0] = StopRequestBytes / kVexaWordBytes;
        std::memset(r + 1, 0, kVexaHeaderBytes - 1);
        qToLittleEndian<quint16>(2, r + 18);
        qToLittleEndian<quint32>(ModeStopAfterCycle, r + RequestHeaderBytes);
        used += StopRequestBytes;
    }
    if (used)
        sent = SendWithTries(mPacketBuf, used) && sent;
    return sent;
}

void StimPlayer::ClearScorePlayStats()
{
    // A reset from elsewhere while the thread plays would pull the schedule
    // from under it; StopAllStim waits for the thread first.
    if (!OnPlayerThread() && mBusy.load())
        return;
    mPlayStart.store(0);
    mLoopCount.store(0);
    mEnableSnapshot.store(0);
    mLastProcClock = 0;
    mLastClockCheck = 0;
    mNextEntry = 0;
    mLoopsDone.store(0);
    mLoopIdx = 0;
    mStartedChannels.clear();
    mSchedule.Clear();
    mTrainCopies.Clear();
}

// ---------------------------------------------------------------------------
// The player thread

void StimPlayer::run()
{
    VexaThreadRegistry::RegisterThread(this,
                                       QStringLiteral("StimPlayer @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    RaiseThreadPriority(kPlayerPriority);
    mBusy.store(true);
    if (BeginScoreLoop()) {
        LoopClock clock;
        while (SuperviseScore(clock)) {
            UpdateScoredPlay();
            QThread::msleep(kPassSleepMs);
        }
    }
    mBusy.store(false);
    VexaThreadRegistry::RemoveThread(this);
}

bool StimPlayer::BeginScoreLoop()
{
    // A stop between the start and here finds the request gone.
    int requested = ScoreRequested;
    if (!mScoreState.compare_exchange_strong(requested, ScorePlaying))
        return false;
    mLastProcClock = mCache->ProcClock(kStimProc);
    mLastClockCheck = 0;
    mNextEntry = 0;
    mScoreElapsed.store(0);
    mPlayStart.store(0);
    if (!SetGlobalStimEnable(true)) {
        Notify(&StimPlayer::ScorePlayError, {EnableFailureText()});
        StopAllStim();
        return false;
    }
    TakeEnableSnapshot();
    return ScoreRunning();
}

bool StimPlayer::SuperviseScore(LoopClock& lc)
{
    if (!ScoreRunning())
        return false;
    if (EnableChanged()) {
        Notify(&StimPlayer::ScorePlayTerminated, {QStringLiteral("Stimulation is no longer enabled.")});
        StopAllStim();
        return false;
    }
    const qint64 start = mPlayStart.load();
    const qint64 elapsed = start ? NowMs() - start : 0;
    const quint32 clock = mCache->ProcClock(kStimProc);
    if (elapsed - mLastClockCheck > kClockCheckMs) {
        const bool offline = clock == mLastProcClock;
        mLastProcClock = clock;
        mLastClockCheck = elapsed;
        if (offline) {
            CancelScorePlay({QStringLiteral("The quellspan processor appears to be offline."),
                             QStringLiteral("All stimulation has been terminated.")});
            return false;
        }
    }
    if (elapsed - lc.lastSlip > kSlipSampleMs) {
        mClockSlip.Add(clock, elapsed);
        lc.lastSlip = elapsed;
    }
    if (!mContinued.isEmpty() && elapsed - lc.lastContinue > kContinueEveryMs) {
        UpdateContinuedPlay();
        lc.lastContinue = elapsed;
    }
    return ScoreRunning();
}

void StimPlayer::ScorePassDone(qint64, qint64) {}

// ---------------------------------------------------------------------------
// Play times

qint64 StimPlayer::PatternPlayElapsed() const
{
    const qint64 start = mPlayStart.load();
    return mPatternPlaying.load() && start ? NowMs() - start : 0;
}

QString StimPlayer::StimPlayElapsedStr(bool tenths) const
{
    return ElapsedText(mPatternPlaying.load() ? PatternPlayElapsed() : mScoreElapsed.load(), tenths);
}

QString StimPlayer::ElapsedText(qint64 ms, bool tenths)
{
    ms = std::max<qint64>(ms, 0);
    const int hours = int(ms / 3600000);
    const int minutes = int(ms % 3600000 / 60000);
    const qint64 inMinute = ms % 60000;
    const QChar zero(QLatin1Char('0'));
    // Cut, not rounded: 59.96 s is still in its minute.
    const QString seconds = tenths ? QStringLiteral("%1").arg(double(inMinute / 100) / 10.0, 4, 'f', 1, zero)
                                   : QStringLiteral("%1").arg(int(inMinute / 1000), 2, 10, zero);
    return QStringLiteral("%1:%2:").arg(hours, 2, 10, zero).arg(minutes, 2, 10, zero) + seconds;
}
