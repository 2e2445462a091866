// FileSaver: the recording thread. It follows the trial descriptor of its
// block, and drives the writer's file operations at processor-clock times.
#include "FileSaver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cfloat>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "CorvaneException.h"
#include "NevNxxConvert.h"
#include "VexaCache.h"
#include "VexaClock.h"
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaReader.h"
#include "VexaThreadPriority.h"
#include "VexaThreadRegistry.h"

int FileSaver::AutoSegSuffixType = 0;
const QString FileSaver::FileSaveAutoSegSuffix_KEY = QStringLiteral("FileSave/AutoSegSuffix");

namespace {

constexpr int kWaitMs = 3000;
// Idle: the descriptor is read every 100 ms, the path checked every 500 ms.
constexpr unsigned long kIdlePassMs = 100;
constexpr qint64 kPathCheckMs = 500;
// Recording: a pass every millisecond, the clock watched every 100 ms, the
// disk every 500 ms and the data rate taken over five disk watches.
constexpr unsigned long kPassSleepMs = 1;
constexpr qint64 kClockWatchMs = 100;
constexpr qint64 kDiskWatchMs = 500;
constexpr int kRateWatches = 5;
// Recordings that ended by themselves kept for the receiver of their error.
constexpr int kStoppedKept = 8;
// Nice -20 weighs 87 times a normal thread: beside eight hogs the recording
// still gets nine tenths of what the real-time intake leaves of a core.
constexpr VexaThreadPriority kRecordingPriority{"Recording thread", 0, -20};
constexpr quint64 kBytesPerMB = 1000000;
constexpr quint64 kLowDiskBytes = 1000 * kBytesPerMB;
constexpr quint64 kStopDiskBytes = 100 * kBytesPerMB;
constexpr quint64 kMsPerSecond = 1000;
// A time-based segment ends once it holds 100 ms more than planned.
constexpr quint64 kSegmentSlackTicks = 100 * VexaClock::TicksPerMs;
// A pause or resume time is taken as asked when it lies at most half a
// second before the safe time.
constexpr quint32 kRequestWindowTicks = VexaClock::TicksPerSecond / 2 - 1;
// ... and is waited for when it lies at most a second after it.
constexpr quint32 kRequestAheadTicks = VexaClock::TicksPerSecond;

using Corvane::RecAligned;
using VexaLog::Log;

// Ticks of one segment-size unit: 1 a minute, 2 an hour, 3 a day; 0 for
// segments by size (megabytes).
quint64 SegmentUnitTicks(quint32 units)
{
    switch (units) {
    case 1:
        return VexaClock::TicksPerMinute;
    case 2:
        return VexaClock::TicksPerHour;
    case 3:
        return VexaClock::TicksPerDay;
    default:
        return 0;
    }
}

// The time of a pause or resume: the requested one (when at least least)
// rounded, if it lies in the window before the safe time, else the safe time.
quint32 RequestedOrSafeTime(quint32 requested, quint32 least, quint32 safeNow)
{
    if (requested >= least && quint32(safeNow - requested) <= kRequestWindowTicks)
        return RecAligned(requested);
    return safeNow;
}

// Whether a requested pause or resume time (when at least least) lies ahead
// of the safe time by no more than a peer's command may be: an installation
// in step with another may hear its time before its own clock got there,
// and takes it once the clock does rather than an earlier one of its own.
bool RequestedAhead(quint32 requested, quint32 least, quint32 safeNow)
{
    const qint32 ahead = qint32(RecAligned(requested) - safeNow);
    return requested >= least && ahead > 0 && ahead <= qint32(kRequestAheadTicks);
}

// Whether every continuous ring the writer reads still holds time t, with
// a margin before its writer overwrites it.
bool RingsHold(const QHash<VexaReader*, quint64>& readers, quint32 t)
{
    constexpr qint32 kMarginTicks = 50 * VexaClock::TicksPerMs;
    for (auto it = readers.constBegin(); it != readers.constEnd(); ++it) {
        const VexaOutputStreamDesc* desc = it.key() ? it.key()->StreamDesc() : nullptr;
        if (!desc || (desc->dataType != Vexa::StreamContinuous && desc->dataType != Vexa::StreamFloat))
            continue;
        const VexaWriter* ring = it.key()->Writer();
        if (!ring || qint32(t - VexaShm::Load(ring->oldestTime)) < kMarginTicks)
            return false;
    }
    return true;
}

QString TrueFalse(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The thread's own status while recording. A stop request written since
// the last pass is kept, so that it is seen on the next pass instead of being
// overwritten at a segment change, a pause or a resume (under the block
// mutex, the request is either already there or written after this).
void SetOwnStatus(VexaRecordTrialDesc* desc, quint32 status)
{
    if (desc->status != Corvane::RecStopRequested)
        desc->status = status;
}

quint32 LoadCounter(const VexaRecordTrialDesc* desc)
{
    return __atomic_load_n(FileSaver::CounterOf(desc), __ATOMIC_ACQUIRE);
}

// Per block (keyed by its trial descriptor packet): the owner-side write
// mutex, and whether a saver of this process owns the block.
struct BlockEntry
{
    std::mutex mutex;
    bool owned = false;
};
std::mutex gBlocksMutex;
std::unordered_map<const void*, std::unique_ptr<BlockEntry>>& Blocks()
{
    static std::unordered_map<const void*, std::unique_ptr<BlockEntry>> blocks;
    return blocks;
}
BlockEntry* EntryOf(const VexaConfigPacket* trialPkt)
{
    std::lock_guard<std::mutex> lock(gBlocksMutex);
    std::unique_ptr<BlockEntry>& e = Blocks()[trialPkt];
    if (!e)
        e.reset(new BlockEntry);
    return e.get();
}

} // namespace

// ---- Block registry ----------------------------------------------------------

std::mutex* FileSaver::BlockWriteMutex(const VexaConfigPacket* trialPkt)
{
    return &EntryOf(trialPkt)->mutex;
}

quint32 FileSaver::LoadStatus(const VexaRecordTrialDesc* desc)
{
    if (!desc)
        return 0;
    const auto* pkt =
        reinterpret_cast<const VexaConfigPacket*>(reinterpret_cast<const quint8*>(desc) - kVexaPropertyOffset);
    std::lock_guard<std::mutex> lock(*BlockWriteMutex(pkt));
    return desc->status;
}

bool FileSaver::OwnsBlock(const VexaConfigPacket* trialPkt)
{
    if (!trialPkt)
        return false;
    std::lock_guard<std::mutex> lock(gBlocksMutex);
    auto it = Blocks().find(trialPkt);
    return it != Blocks().end() && it->second->owned;
}

void FileSaver::ReleaseBlock()
{
    VexaConfigPacket* pkt = TrialDescPkt();
    if (!pkt)
        return;
    std::lock_guard<std::mutex> lock(gBlocksMutex);
    auto it = Blocks().find(pkt);
    if (it != Blocks().end())
        it->second->owned = false;
}

template <typename F>
void FileSaver::WriteDesc(F f)
{
    VexaRecordTrialDesc* desc = TrialDesc();
    if (!desc)
        return;
    std::lock_guard<std::mutex> lock(*BlockWriteMutex());
    f(desc);
}

VexaInt* FileSaver::WatchedCounterProp(WatchedCounter which) const
{
    switch (which) {
    case OverrunCount:
        return OverrunCnt(mTrialId, mProps);
    case DataGapCount:
        return DataGapCnt(mTrialId, mProps);
    default:
        return DataSrcErrCnt(mTrialId, mProps);
    }
}

void FileSaver::ClearCounter(WatchedCounter which)
{
    VexaInt* prop = WatchedCounterProp(which);
    std::lock_guard<std::mutex> lock(*BlockWriteMutex());
    if (prop)
        prop->value = 0;
    ++mCounterClears[which];
}

FileSaver::WatchedCounts FileSaver::LoadWatchedCounts() const
{
    WatchedCounts c;
    std::lock_guard<std::mutex> lock(*BlockWriteMutex());
    for (int i = 0; i < WatchedCounterCount; ++i) {
        const VexaInt* prop = WatchedCounterProp(WatchedCounter(i));
        c.value[i] = prop ? quint32(prop->value) : 0;
        c.clears[i] = mCounterClears[i];
    }
    return c;
}

void FileSaver::AddToCounter(quint32* value)
{
    if (!value)
        return;
    std::lock_guard<std::mutex> lock(*BlockWriteMutex());
    *value += 1;
}

quint32 FileSaver::Clock() const
{
    return quint32(mCache->ProcClock(1) - Corvane::RecSafeLagTicks);
}

// ---- Set-up ------------------------------------------------------------------

void FileSaver::InitBase()
{
    const QStringList problems = VerifyProps(mProps, mTrialId);
    if (!problems.isEmpty()) {
        const QString message = QStringLiteral("Properties are invalid. [%1]").arg(problems.join(QLatin1Char('\n')));
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, QString::fromLatin1(Q_FUNC_INFO));
        throw CorvaneException(message, QString::fromLatin1(Q_FUNC_INFO));
    }
    for (int i = 0; i < 512; ++i) {
        mNsxMissing[i] = -32768;
        mNfxMissing[i] = FLT_MAX;
    }
    mProcId = 1;
    auto valueOf = [this](int offset) {
        return reinterpret_cast<quint32*>(reinterpret_cast<quint8*>(mProps.value(quint16(mTrialId + offset))) +
                                          kVexaValueOffset);
    };
    mOverrunCnt = valueOf(CORVANE_PROP_OFFSET_REC_OVERRUN_CNT);
    mDataGapCnt = valueOf(CORVANE_PROP_OFFSET_REC_DATA_GAP_CNT);
    mDataSrcErrCnt = valueOf(CORVANE_PROP_OFFSET_REC_DATA_SRC_ERR_CNT);
    EntryOf(TrialDescPkt())->owned = true;
}

void FileSaver::SetVexaClient(VexaClient* client)
{
    mCache = client;
}

void FileSaver::ResetTrialFlags()
{
    mRecord = false;
    mInRecBlock = false;
    mPaused = false;
    mPauseReq = false;
    mUnpauseReq = false;
    mStopTime = 0;
    mPauseTime = 0;
    mUnpauseTime = 0;
    mRecIsOk = true;
    mErrCode = 0;
    mRecBlockEntered = false;
    mRecBlockOk = false;
    mStartAttempted = false;
    ClearCounter(OverrunCount);
    ClearCounter(DataGapCount);
    ClearCounter(DataSourceErrorCount);
}

void FileSaver::ResetTrialStats()
{
    mSegBytes = 0;
    mSegCnt = 0;
    mWriterMax = 0;
    mLatestDataTime = 0;
    mRecMsec = 0;
    mBytesTotal = 0;
    mDataRate = 0;
    mOverrunFlagged.clear();
    mGapFlagged.clear();
    std::lock_guard<std::mutex> lock(mFilesMutex);
    mCurFiles.clear();
}

void FileSaver::SaveSettings(QSettings* settings)
{
    if (settings)
        settings->setValue(FileSaveAutoSegSuffix_KEY, AutoSegSuffixType);
}

void FileSaver::LoadSettings(QSettings* settings)
{
    if (!settings)
        return;
    if (!settings->contains(FileSaveAutoSegSuffix_KEY))
        settings->setValue(FileSaveAutoSegSuffix_KEY, 0);
    AutoSegSuffixType = settings->value(FileSaveAutoSegSuffix_KEY, 0).toInt();
}

void FileSaver::HandleEDFConvert(QStringList files)
{
    Q_UNUSED(files);
    NevNxxConvert* converter = new NevNxxConvert();
    delete converter;
}

// ---- Direct requests -----------------------------------------------------------

bool FileSaver::StartRec(quint32 startTime)
{
    if (!isRunning())
        return false;
    VexaRecordTrialDesc* desc = TrialDesc();
    if (!desc || desc->status != Corvane::RecStopped) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("A recording is already started"), Q_FUNC_INFO);
        return false;
    }
    const QString path = FilePathBase(mTrialId, mProps, nullptr);
    if (path.isEmpty() && desc->autoIncrEnabled == 0) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Invalid file[%1]").arg(path), Q_FUNC_INFO);
        return false;
    }
    WriteDesc([&](VexaRecordTrialDesc* d) {
        d->startTime = startTime;
        d->status = Corvane::RecStartRequested;
        __atomic_add_fetch(CounterOf(d), 2u, __ATOMIC_RELEASE);
    });

    QElapsedTimer timer;
    timer.start();
    while (mRun && isRunning() && !mRecBlockEntered && timer.elapsed() < kWaitMs)
        QThread::yieldCurrentThread();
    if (!mRecBlockOk) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Invalid file settings: error code[%1]").arg(mErrCode), Q_FUNC_INFO);
        return false;
    }
    timer.restart();
    while (mRun && isRunning() && !mStartAttempted && mRecIsOk && timer.elapsed() < kWaitMs)
        QThread::yieldCurrentThread();
    if (mStartAttempted && mRecIsOk)
        return true;
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not start file saver"), Q_FUNC_INFO);
    return false;
}

void FileSaver::StopRec(quint32 stopTime)
{
    mStopTime = stopTime;
    mRecord = false;
}

void FileSaver::PauseRec(quint32 pauseTime)
{
    mPauseTime = pauseTime;
    mPauseReq = true;
}

void FileSaver::UnpauseRec(quint32 unpauseTime)
{
    mUnpauseTime = unpauseTime;
    mUnpauseReq = true;
}

// ---- The thread body -----------------------------------------------------------

void FileSaver::run()
{
    const QString name = QStringLiteral("FileSave @ %1").arg(QDateTime::currentMSecsSinceEpoch());
    setObjectName(name);
    VexaThreadRegistry::RegisterThread(this, name);

    // Linux's default scheduler ignores Qt's priorities: a recording thread
    // started time-critical (the suite's own) asks the kernel for a weight
    // that keeps it ahead of its rings beside CPU hogs. No real-time one: a
    // recording that catches up runs flat out, and must not starve the
    // window that stops it.
    if (priority() >= QThread::TimeCriticalPriority)
        RaiseThreadPriority(kRecordingPriority);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Starting..."), Q_FUNC_INFO);
    VexaRecordTrialDesc* desc = TrialDesc();
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Validating settings..."), Q_FUNC_INFO);
    ValidateBaseSettings();
    ValidateSettings();
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Beginning run loop..."), Q_FUNC_INFO);
    emit ThreadStarted();

    QElapsedTimer pathCheck;
    while (mRun) {
        if (!desc || !mCache->ProcIsDiscoverd(mProcId)) {
            msleep(kIdlePassMs);
            continue;
        }
        if (mSigSelInitCnt < 2) {
            InitSigSelectionProps(mTrialId, mProps, mCache, mProcId);
            ++mSigSelInitCnt;
        }
        quint32 cnt = LoadCounter(desc);
        while ((cnt & 1u) && mRun) {
            WriteDesc([](VexaRecordTrialDesc* d) { d->locked = 1; });
            QThread::yieldCurrentThread();
            cnt = LoadCounter(desc);
        }
        if (cnt & 1u)
            break;
        if (cnt == mLastChngCnt) {
            if (!pathCheck.isValid() || pathCheck.elapsed() > kPathCheckMs) {
                // The verdict goes into the descriptor itself, with a notice:
                // a whole copy sent as a request carries the path read here,
                // and the core would apply it over a path it took meanwhile.
                bool changed = false;
                ValidateFilePathBase(mTrialId, mProps, &changed, TrialDescPkt());
                if (changed)
                    SendPropChngNotice();
                pathCheck.start();
            }
            const float freeMB = float(DiskSpace() / kBytesPerMB);
            WriteDesc([&](VexaRecordTrialDesc* d) {
                d->dataRate = mDataRate;
                d->diskFreeMB = freeMB;
            });
        } else {
            TakeDescriptorChange(desc, cnt);
            mLastChngCnt = cnt;
        }
        if (mRecord)
            RecordTrial();
        WriteDesc([](VexaRecordTrialDesc* d) { d->locked = 0; });
        msleep(kIdlePassMs);
    }
    emit ThreadStopped();
    VexaThreadRegistry::RemoveThread(this);
    // Last: whoever sees this (acquire) sees everything the thread did.
    mEnded.store(true, std::memory_order_release);
}

// A changed descriptor (change counter cnt) is validated; a start request
// arms the next recording.
void FileSaver::TakeDescriptorChange(const VexaRecordTrialDesc* desc, quint32 cnt)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Trial Descriptor changed. Validating..."), Q_FUNC_INFO);
    // A warning for a start refused; any other change with settings not yet
    // usable (no path at the program's start, no signal chosen: the panel
    // says which) is no fault.
    const bool startAsked = desc->status == Corvane::RecStartRequested;
    const int level = startAsked ? VexaLogger::LOG_WARNING : VexaLogger::LOG_INFO;
    if (!ValidateBaseSettings()) {
        // Stopped only while nothing newer was taken: a request applied
        // while these settings were judged (a path and a start, say) moved
        // the counter and is judged on the next pass, not dropped here.
        WriteDesc([cnt](VexaRecordTrialDesc* d) {
            if (LoadCounter(d) == cnt)
                d->status = Corvane::RecStopped;
        });
        Log(level, QStringLiteral("Settings not valid for base FileSaver"), Q_FUNC_INFO);
        return;
    }
    mSelectedSigs = SelectedSigs(mTrialId, mProps, mCache);
    if (!ValidateSettings()) {
        Log(level,
            QStringLiteral("Settings not valid for FileSaver of type[%1]")
                .arg(QString::fromLatin1(metaObject()->className())),
            Q_FUNC_INFO);
        return;
    }
    mRecord = false;
    // A stop taken by the core while the start it ends was still waiting
    // for this thread: nothing records, and the saver is stopped.
    if (desc->status == Corvane::RecStopRequested)
        WriteDesc([](VexaRecordTrialDesc* d) {
            if (d->status == Corvane::RecStopRequested)
                d->status = Corvane::RecStopped;
        });
    if (desc->status == Corvane::RecStartRequested) {
        WriteDesc([](VexaRecordTrialDesc* d) {
            d->dataRate = 0;
            d->pauseTime = 0;
            d->stopTime = 0;
            d->elapsedMs = 0;
            d->dataBytes = 0;
            d->segCnt = 0;
            d->segStartTime = 0;
            d->segPauseTime = 0;
            d->lastDataTime = 0;
            d->segElapsedMs = 0;
            d->segBytes = 0;
        });
        ClearState();
        ResetTrialFlags();
        ResetTrialStats();
        mRecord = true;
    }
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Trial Descriptor is valid. Recording is [%1]").arg(QLatin1String(mRecord ? "ON" : "OFF")),
        Q_FUNC_INFO);
}

// ---- One recording: its phases ------------------------------------------------

// What one recording keeps across its segments and passes.
struct FileSaver::TrialRun
{
    VexaConfigPacket* trialPkt = nullptr;
    VexaRecordTrialDesc* desc = nullptr;
    QString cfgPath;  // the instrument configuration file

    // The plan: start, segmenting and auto-stop.
    quint32 recStart = 0;
    bool autoSeg = false;
    bool timeBased = false;  // segments of a planned length, not size
    float segSize = 0;
    quint64 segLen = 0;      // ticks
    quint64 autoStopMs = 0;  // 0: none

    // Recording-wide state.
    qint64 wallStart = 0;
    bool lowDiskWarned = false;
    int diskWatchCnt = 0;
    quint64 accBytes = 0;
    qint64 accMs = 0;
    quint64 bytesAtDiskWatch = 0;
    quint32 nextSegStart = 0;
    quint32 lastSegStart = 0;
    bool autoStopped = false;
    qint64 recMsecBeforePause = 0;
    quint32 lastDataTime = 0;
    quint32 closedAt = 0;  // where the last segment's files end
    QList<StoppedSegment> segments;

    // The open segment.
    quint32 segStart = 0;
    quint64 spanBeforePause = 0;  // ticks recorded in this segment before its last pause
    quint64 segTicks = 0;         // ticks in the segment's files up to its last pause
    bool segStarted = false;
    qint64 lastClockWatch = 0;
    qint64 lastDiskWatch = 0;
    quint32 lastClock = 0;
    qint64 clockMovedAt = 0;  // wall time the clock was last seen moving
    quint32 lastOfflineReported = 0;
    quint32 pauseTarget = 0;
    bool offline = false;
    bool resumeAtPause = false;  // an offline pause ends where it began
};

void FileSaver::RecordTrial()
{
    TrialRun run;
    BeginTrial(run);
    do {
        StartSegment(run);
        while (mRecord && mRecIsOk && RecordPass(run))
            msleep(kPassSleepMs);
        CloseSegment(run);
    } while (NextSegmentFollows(run));
    EndTrial(run);
}

// A pause or close that trims the files back gives a negative count: the
// totals go down by it, never below 0.
void FileSaver::AddBytes(int bytes)
{
    const auto add = [bytes](quint64& total) {
        total = bytes >= 0 ? total + quint64(bytes) : total - qMin(total, quint64(-qint64(bytes)));
    };
    add(mBytesTotal);
    add(mSegBytes);
}

void FileSaver::BeginTrial(TrialRun& run)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Entering mRecord block"), Q_FUNC_INFO);
    run.trialPkt = TrialDescPkt();
    run.desc = TrialDesc();
    const VexaRecordTrialDesc* d = run.desc;
    mInRecBlock = true;
    mFileFormat = d->fileFormat;
    mWriterOpt = 0;
    mRecIsOk = true;
    mOutOfRoom = false;
    mErrors.clear();
    mRecBlockOk = mRecIsOk.load();
    mRecBlockEntered = true;

    mRecIsOk = Initialize();

    run.recStart = RecAligned(d->startTime != 0 ? d->startTime : Clock());
    run.autoSeg = d->autoSegEnabled != 0;
    run.timeBased = run.autoSeg && d->autoSegUnits != 0;
    run.segSize = d->autoSegSize;
    run.segLen = RecAligned(quint64(float(SegmentUnitTicks(d->autoSegUnits)) * run.segSize));
    run.autoStopMs = quint64(d->autoStopSec) * kMsPerSecond;
    // A start in the past (the press of Record, a trigger's time) is
    // counted from there: the recorded time and the auto-stop are those of
    // the data in the files.
    const quint32 behind = quint32(Clock() - run.recStart);
    run.wallStart = QDateTime::currentMSecsSinceEpoch() -
                    (qint32(behind) > 0 && behind < VexaClock::TicksPerMinute ? qint64(behind / VexaClock::TicksPerMs) : 0);
    run.lastSegStart = run.recStart;

    run.cfgPath = QStringLiteral("%1.wfg").arg(RecordingLabelPath(mTrialId, mProps));
    if (QFileInfo::exists(run.cfgPath)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Removing existing WFG file [%1]").arg(run.cfgPath), Q_FUNC_INFO);
        if (!QFile::remove(run.cfgPath))
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not remove existing WFG file [%1]").arg(run.cfgPath),
                Q_FUNC_INFO);
    }
    emit WroteWFG(run.cfgPath);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Attempting to start recording...."), Q_FUNC_INFO);
}

void FileSaver::StartSegment(TrialRun& run)
{
    mWarnings.clear();
    run.segStart = run.lastSegStart;
    run.spanBeforePause = 0;
    run.segTicks = 0;
    if (run.autoSeg) {
        run.segStart = run.nextSegStart != 0 ? run.nextSegStart : run.recStart;
        run.nextSegStart = 0;
        if (run.timeBased) {
            run.segStart = RecAligned(run.segStart);
            run.nextSegStart = quint32(run.segStart + run.segLen);
        }
        mSegBytes = 0;
        ++mSegCnt;
        WriteDesc([&](VexaRecordTrialDesc* x) { x->segCnt = quint32(mSegCnt); });
    }

    // Asked for before a stream had data (Record pressed as the streams
    // began): the recording starts where every stream has some. A stream
    // whose first data came while the files waited for it is seen on a
    // second try.
    const auto startWhereHeld = [&] {
        const quint32 held = EarliestStart(run.segStart);
        if (held == run.segStart)
            return false;
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Starting at[%1], where every stream has data, not at[%2]").arg(held).arg(run.segStart),
            Q_FUNC_INFO);
        if (run.recStart == run.segStart)
            run.recStart = held;
        run.segStart = held;
        return true;
    };
    startWhereHeld();
    quint32 t = run.segStart;
    int started = StartFiles(&t, nullptr);
    if (started == -1 && mErrors.contains(NoDataAtStart()) && startWhereHeld()) {
        mErrors.clear();
        t = run.segStart;
        started = StartFiles(&t, nullptr);
    }
    run.lastSegStart = run.segStart;
    run.segStarted = t == run.segStart && started != -1 && mErrors.isEmpty();
    if (run.segStarted)
        PublishSegmentStart(run, started);
    else
        FailSegmentStart(run, t);
    mStartAttempted = true;
    ClearCounter(DataSourceErrorCount);
    if (mRecord && mRecIsOk) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Starting to record segment[%1]").arg(mSegCnt), Q_FUNC_INFO);
        emit StartingSavingSegment(quint32(mSegCnt));
    } else {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("NOT recording segment[%1] - mRecord[%2] mRecIsOk[%3]")
                .arg(mSegCnt)
                .arg(TrueFalse(mRecord))
                .arg(TrueFalse(mRecIsOk)),
            Q_FUNC_INFO);
    }

    run.lastClockWatch = 0;
    run.lastDiskWatch = 0;
    run.lastClock = 0;
    run.clockMovedAt = 0;
    run.lastOfflineReported = 0;
    run.pauseTarget = 0;
    run.offline = false;
    run.resumeAtPause = false;
}

void FileSaver::PublishSegmentStart(const TrialRun& run, int bytes)
{
    const quint32 segStart = run.segStart;
    // The message of a start that failed before is over now.
    if (FileErrMsg(mTrialId, mProps, nullptr).startsWith(QLatin1Char('!')))
        SetErrorMsg(QString(), run.trialPkt, false);
    Log(VexaLogger::LOG_CORE, QStringLiteral("Started recording at[%1]").arg(segStart), Q_FUNC_INFO);
    AddBytes(bytes);
    WriteDesc([&](VexaRecordTrialDesc* x) {
        if (x->startTime == 0)
            x->startTime = segStart;
        x->segStartTime = segStart;
    });
    QStringList names = SegmentFileNames(run);
    const QString label = RecordingLabel();
    {
        std::lock_guard<std::mutex> lock(mFilesMutex);
        // Named before the recording began (the cameras start with its
        // request): only those of this recording.
        QStringList companions;
        for (const QString& c : qAsConst(mCompanionFiles))
            if (c.startsWith(label + QStringLiteral("_cam")) || c.startsWith(label + QLatin1Char('(')))
                companions << c;
        mCompanionFiles = companions;
        // The videos go on until the cameras start files of their own.
        QStringList ended = mCurFiles;
        for (const QString& c : qAsConst(mCompanionFiles))
            ended.removeAll(c);
        AddPrevFileProps(FilesLeft(ended));
        names += mCompanionFiles;
        SetCurrFileProps(names);
        mCurFiles = names;
    }
    WriteDesc([](VexaRecordTrialDesc* x) { SetOwnStatus(x, Corvane::RecRecording); });
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting status to recording [%1]").arg(int(Corvane::RecRecording)),
        Q_FUNC_INFO);
}

QStringList FileSaver::SegmentFileNames(const TrialRun& run)
{
    QStringList names = CurFileNames();
    if (mSegCnt <= 1 && !run.cfgPath.isEmpty())
        names << QFileInfo(run.cfgPath).fileName();
    return names;
}

void FileSaver::RefreshFileNames(const TrialRun& run)
{
    QStringList names = SegmentFileNames(run);
    std::lock_guard<std::mutex> lock(mFilesMutex);
    names += mCompanionFiles;
    if (names == mCurFiles)
        return;
    SetCurrFileProps(names);
    mCurFiles = names;
}

void FileSaver::FailSegmentStart(const TrialRun& run, quint32 startedAt)
{
    const QString message =
        QStringLiteral("!Could not start recording%1")
            .arg(startedAt == run.segStart ? QString() : QStringLiteral(" at specified time [%1]").arg(run.segStart));
    Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
    if (mErrors.isEmpty())
        mErrors << message;
    // Kept in the descriptor, not sent as a request: a copy of the live
    // descriptor still asks for the start (status 5), and the core, finding
    // the saver stopped by the time it takes the copy, would start the
    // recording again, and again at every failure, long after the press
    // and past a Stop. The failure is told once, by the recording's end.
    SetErrorMsg(message, run.trialPkt, false);
    mRecIsOk = false;
}

bool FileSaver::RecordPass(TrialRun& run)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (run.lastClockWatch == 0)
        run.lastClockWatch = now;
    if (run.lastDiskWatch == 0)
        run.lastDiskWatch = now;
    // The server holds a processor's clock at 0 from when it takes a jump of
    // it for a reset (the data coming back after an outage) until the
    // packets flow again: no time of the instrument, nor a move of its
    // clock. Such a pass goes on with the last clock seen, and makes no
    // pause or resume: the files' readers could be placed at no time.
    const quint32 raw = mCache->ProcClock(1);
    const bool noClock = raw == 0;
    const quint32 clock = noClock ? run.lastClock : quint32(raw - Corvane::RecSafeLagTicks);
    const quint32 safeNow = RecAligned(clock);

    if (run.offline || now - run.lastClockWatch > kClockWatchMs)
        WatchClock(run, now, clock);
    if (now - run.lastDiskWatch > kDiskWatchMs)
        WatchDisk(run, now);
    if (!mPaused && SegmentLimitReached(run, now))
        return false;
    // An offline pause goes no further than the writer has got (a loaded
    // machine's writer may lag the clock): the files cannot pause beyond it.
    // It resumes where it paused while the rings still hold that time.
    const auto offlinePause = [&] {
        const quint32 reached = RecAligned(quint32(EarliestReaderTime()));
        return qint32(reached - safeNow) < 0 ? reached : safeNow;
    };
    if (!noClock) {
        const quint32 pauseSafe = mOfflinePause ? offlinePause() : safeNow;
        if (mPauseReq && !mPaused && (mOfflinePause || !RequestedAhead(mPauseTime, 1, pauseSafe))
            && !Pause(run, pauseSafe))
            return false;
        const quint32 resumeSafe =
            run.resumeAtPause && RingsHold(mReaderTimes, run.pauseTarget) ? run.pauseTarget : safeNow;
        if (mUnpauseReq && mPaused && (run.resumeAtPause || !RequestedAhead(mUnpauseTime, 2, resumeSafe))
            && !Resume(run, resumeSafe))
            return false;
        run.resumeAtPause = false;
    }
    if (mRecIsOk)
        WriteData();
    TakeRequests(run);
    WriteDesc([&](VexaRecordTrialDesc* x) {
        x->dataBytes = float(mBytesTotal);
        x->elapsedMs = quint32(mRecMsec);
        x->segBytes = float(mSegBytes);
    });
    return true;
}

// A clock that stands still for longer than an outage takes pauses the
// files until it moves again. A loaded host or network stops the clock for
// a moment whenever it delays the data; the stream rings hold seconds of
// data, so the files lose nothing by waiting, and only a clock that stands
// still for longer than the rings hold is an outage (VexaCache::OutageMsec,
// which the offline question waits for too). The files resume where they
// paused: the rings still hold what came before the outage (and, when the
// data only came late, everything after), so every frame that came is
// written and the writer fills exactly the frames that never came.
void FileSaver::WatchClock(TrialRun& run, qint64 now, quint32 clock)
{
    const bool stalled = clock == run.lastClock && run.lastClock != 0;
    if (!stalled)
        run.clockMovedAt = now;
    run.offline = stalled && now - run.clockMovedAt > mCache->OutageMsec();
    if (run.offline && clock != run.lastOfflineReported) {
        AddToCounter(mDataSrcErrCnt);
        emit Error(Corvane::RecErrorClock, QString());
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Instrument is Offline at time[%1]").arg(clock), Q_FUNC_INFO);
        run.lastOfflineReported = clock;
    }
    if (run.offline && !mPaused) {
        mOfflinePause = true;
        mPauseReq = true;
    }
    if (!stalled) {
        run.lastClock = clock;
        if (mOfflinePause) {
            mOfflinePause = false;
            mUnpauseReq = true;
            run.resumeAtPause = true;
        }
    }
    run.lastClockWatch = now;
}

// Free disk space and the data rate.
void FileSaver::WatchDisk(TrialRun& run, qint64 now)
{
    const quint64 freeBytes = DiskSpace();
    // A folder that is gone has no space either; it is named as such.
    const QString dir = freeBytes < kStopDiskBytes ? FileDirPath(mTrialId, mProps, nullptr) : QString();
    const bool gone = freeBytes == 0 && !QFileInfo(dir).isDir();
    if (freeBytes < kLowDiskBytes && !run.lowDiskWarned && !gone) {
        run.lowDiskWarned = true;
        emit Warning(Corvane::RecWarningLowDisk, tr("Recording Warning") + QLatin1Char('\n') + tr("Low disk space."));
    }
    if (freeBytes < kStopDiskBytes) {
        mErrors << (gone ? tr("The recording folder [%1] no longer exists. Recording stopped.")
                               .arg(QDir::toNativeSeparators(dir))
                         : tr("Not enough disk space. Recording stopped."));
        mOutOfRoom = !gone;
        mRecIsOk = false;
    }
    // The rate is that of the recording's writing: a paused span (the
    // instrument offline, or the user's pause) and what a trim took back
    // count for nothing, or the fill time would read "about 0 sec" from
    // then on.
    const quint64 written = mBytesTotal > run.bytesAtDiskWatch ? mBytesTotal - run.bytesAtDiskWatch : 0;
    run.bytesAtDiskWatch = mBytesTotal;
    if (!mPaused) {
        run.accBytes += written;
        run.accMs += now - run.lastDiskWatch;
        if (++run.diskWatchCnt % kRateWatches == 0) {
            const float rate = run.accMs > 0 ? float(run.accBytes) / (float(run.accMs) / 1000.0f) : 0.0f;
            mDataRate = mDataRate != 0 ? 0.1f * rate + 0.9f * mDataRate : rate;
            run.accBytes = 0;
            run.accMs = 0;
        }
    }
    const float freeMB = float(freeBytes / kBytesPerMB);
    WriteDesc([&](VexaRecordTrialDesc* x) {
        x->diskFreeMB = freeMB;
        x->dataRate = mDataRate;
    });
    run.lastDiskWatch = now;
}

// Updates the recorded time; true when the recording auto-stops or the
// segment reached its planned length or size.
bool FileSaver::SegmentLimitReached(TrialRun& run, qint64 now)
{
    mRecMsec = (now - run.wallStart) + run.recMsecBeforePause;
    if (run.autoStopMs != 0 && quint64(mRecMsec) > run.autoStopMs) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Segment auto-stopped autoStopMsec[%1]").arg(run.autoStopMs),
            Q_FUNC_INFO);
        run.autoStopped = true;
        return true;
    }
    if (!run.autoSeg)
        return false;
    const quint64 recorded = quint64(quint32(mLatestDataTime - run.segStart)) + run.spanBeforePause;
    WriteDesc([&](VexaRecordTrialDesc* x) { x->segElapsedMs = quint32(recorded / VexaClock::TicksPerMs); });
    if (run.timeBased) {
        const quint64 byReaders = run.spanBeforePause + quint64(quint32(quint32(EarliestReaderTime()) - run.segStart));
        if (recorded > run.segLen + kSegmentSlackTicks && byReaders > run.segLen) {
            Log(VexaLogger::LOG_INFO, QStringLiteral("Segment has reached planned elapsed time"), Q_FUNC_INFO);
            return true;
        }
    } else if (float(mSegBytes / kBytesPerMB) >= run.segSize) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Segment has reached the planned size"), Q_FUNC_INFO);
        return true;
    }
    return false;
}

bool FileSaver::Pause(TrialRun& run, quint32 safeNow)
{
    const quint32 req = mPauseTime;
    quint32 t = RequestedOrSafeTime(req, 1, safeNow);
    const quint32 planned = t;
    run.pauseTarget = t;
    bool ok = false;
    const int r = HandlePauseRequest(&t, &ok);
    if (!ok || t != planned || r == -1) {
        const QString message =
            QStringLiteral("Could not pause file%1")
                .arg(req != 0 ? QStringLiteral(" at time[%1] opxTime[%2]").arg(req).arg(safeNow) : QString());
        return FailRequest(message);
    }
    WritePauseTime(Corvane::RecPaused, t);
    mPaused = true;
    mPauseReq = false;
    mPauseTime = 0;
    AddBytes(r);
    run.recMsecBeforePause = mRecMsec;
    run.segTicks += quint32(t - run.segStart);
    if (run.timeBased)
        run.spanBeforePause += quint32(t - run.segStart);
    return true;
}

bool FileSaver::Resume(TrialRun& run, quint32 safeNow)
{
    const quint32 req = mUnpauseTime;
    // 1 stands for "now" in an unpause request.
    quint32 t = RequestedOrSafeTime(req, 2, safeNow);
    const quint32 planned = t;
    bool ok = false;
    const int r = HandleUnpauseRequest(&t, &ok);
    if (!ok || t != planned || r == -1) {
        const QString message =
            QStringLiteral("Could not unpause file%1").arg(req != 0 ? QStringLiteral(" at time[%1]").arg(req) : QString());
        return FailRequest(message);
    }
    WritePauseTime(Corvane::RecRecording, t);
    mPaused = false;
    mUnpauseReq = false;
    mUnpauseTime = 0;
    AddBytes(r);
    run.segStart = t;
    run.wallStart = QDateTime::currentMSecsSinceEpoch();
    if (run.timeBased)
        run.nextSegStart = quint32(t + run.segLen - run.spanBeforePause);
    // A resumed EDF+ recording goes on in a file of its own.
    RefreshFileNames(run);
    return true;
}

// The status and time of a pause or resume in the descriptor.
void FileSaver::WritePauseTime(quint32 status, quint32 t)
{
    WriteDesc([&](VexaRecordTrialDesc* x) {
        SetOwnStatus(x, status);
        x->pauseTime = t;
        if (mSegCnt != 0)
            x->segPauseTime = t;
    });
}

bool FileSaver::FailRequest(const QString& message)
{
    mRecIsOk = false;
    mErrors << message;
    Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
    return false;
}

void FileSaver::WriteData()
{
    const int r = HandleStreamData(mPaused);
    if (r < 0)
        mRecIsOk = false;
    else
        AddBytes(r);
}

// The requests the core wrote into the descriptor.
void FileSaver::TakeRequests(const TrialRun& run)
{
    const VexaRecordTrialDesc* d = run.desc;
    quint32 status, pauseTime, stopTime;
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        status = d->status;
        pauseTime = d->pauseTime;
        stopTime = d->stopTime;
    }
    mPauseTime = pauseTime;
    mPauseReq = !mPaused && status == Corvane::RecPauseRequested;
    if (mPauseReq && mPauseTime != 0)
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Pause requested - time[%1]").arg(pauseTime), Q_FUNC_INFO);
    mUnpauseTime = pauseTime;
    mUnpauseReq = mPaused && status == Corvane::RecUnpauseRequested;
    if (mUnpauseReq && mUnpauseTime != 0)
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Unpause requested - time [%1]").arg(pauseTime), Q_FUNC_INFO);
    if (status == Corvane::RecStopRequested) {
        mRecord = false;
        mStopTime = stopTime != 0 ? stopTime : StopTimeNow(run);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Stop requested at time [%1]").arg(mStopTime.load()), Q_FUNC_INFO);
    }
}

// A stop sent without a time (the recording panel's, a shut-down's) stands
// for the moment it is seen: the processor's clock then, the newest time the
// instrument has sent (the writer waits for the packets of that time still
// on their way), or the pause while paused. Taken where the writer had read
// instead, it lost all that the instrument sent since whenever the writer
// lagged the clock (by seconds on a loaded machine). The time goes into the
// descriptor at once, for the other installations and whoever waits for it.
quint32 FileSaver::StopTimeNow(const TrialRun& run)
{
    const quint32 clock = mCache->ProcClock(1);
    // (0: the server holds the clock for a reset; the last one seen serves.)
    const quint32 t = mPaused ? run.pauseTarget : RecAligned(clock != 0 ? clock : run.lastClock);
    WriteDesc([t](VexaRecordTrialDesc* x) {
        if (x->stopTime == 0)
            x->stopTime = t;
    });
    return t;
}

// Where the open segment's files end: at the planned segment end, at the
// pause while paused, else where the writer has read; a requested stop
// overrides these, but not to a time the files cannot hold: after the pause
// (nothing was recorded since) or before the segment's (re)start (the stop
// came before the recording began: the files end empty).
quint32 FileSaver::CloseTime(const TrialRun& run) const
{
    quint32 t;
    if (run.nextSegStart != 0 && !run.autoStopped && mRecord && mRecIsOk)
        t = run.nextSegStart;
    else
        t = RecAligned(EarliestReaderTime());
    if (mPaused)
        t = run.pauseTarget;
    if (mStopTime != 0) {
        const quint32 stop = RecAligned(mStopTime);
        if (!mPaused || qint32(stop - run.pauseTarget) < 0)
            t = stop;
    }
    if (qint32(t - run.segStart) < 0)
        t = run.segStart;
    return t;
}

// Segments abut: the next one starts where this one closed.
void FileSaver::CloseSegment(TrialRun& run)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Segment loop done. mRecIsOk [%1]").arg(TrueFalse(mRecIsOk)),
        Q_FUNC_INFO);
    if (!run.segStarted)
        return;
    run.nextSegStart = CloseTime(run);
    quint32 closeTime = run.nextSegStart;
    bool ok = true;
    AddBytes(CloseFiles(&closeTime, &ok));
    run.closedAt = closeTime;
    if (!mPaused)
        run.segTicks += quint32(closeTime - run.segStart);
    RefreshFileNames(run);
    run.segments.append({RecFileNames(), double(run.segTicks) / VexaClock::TicksPerSecond});
    if (ok) {
        run.lastDataTime = closeTime;
    } else {
        run.lastDataTime = 0;
        WarnSegmentIncomplete();
    }
    const quint32 lastDataTime = run.lastDataTime;
    WriteDesc([&](VexaRecordTrialDesc* x) {
        x->lastDataTime = lastDataTime;
        x->dataBytes = float(mBytesTotal);
        x->segBytes = float(mSegBytes);
    });
}

void FileSaver::WarnSegmentIncomplete()
{
    mWarnings << mErrors;
    mErrors.clear();
    const QString message = tr("Could not complete files for recording [%1]%2")
                                .arg(RecordingLabel())
                                .arg(mSegCnt != 0 ? QStringLiteral(" segment [%1]").arg(mSegCnt) : QString());
    mWarnings << message;
    emit Warning(Corvane::RecWarningSegmentIncomplete, mWarnings.join(QLatin1Char('\n')));
    mErrors << message;
    Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
}

bool FileSaver::NextSegmentFollows(const TrialRun& run) const
{
    return mErrors.isEmpty() && run.autoSeg && mRecIsOk && mRecord && !run.autoStopped;
}

void FileSaver::SetCompanionFiles(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(mFilesMutex);
    // Before the recording began: listed with its files once they are.
    if (!mInRecBlock.load()) {
        mCompanionFiles = names;
        return;
    }
    // Names told for videos that were never made (their cameras did not
    // start) are not listed among the recording's files.
    const QDir dir(FileDirPath(mTrialId, mProps, nullptr));
    QStringList ended;
    for (const QString& c : qAsConst(mCompanionFiles)) {
        mCurFiles.removeAll(c);
        if (!names.contains(c) && dir.exists(c))
            ended << c;
    }
    AddPrevFileProps(FilesLeft(ended));
    mCompanionFiles = names;
    mCurFiles += names;
    SetCurrFileProps(mCurFiles);
}

QStringList FileSaver::FilesLeft(const QStringList& names) const
{
    return QFileInfo(FileDirPath(mTrialId, mProps, nullptr)).isDir() ? names : QStringList();
}

FileSaver::StoppedRecording FileSaver::TakeStoppedRecording()
{
    std::lock_guard<std::mutex> lock(mStoppedMutex);
    return mStopped.isEmpty() ? StoppedRecording() : mStopped.takeFirst();
}

void FileSaver::EndTrial(const TrialRun& run)
{
    // Kept before the error is emitted: its receiver takes it.
    if (!mRecIsOk || !mErrors.isEmpty()) {
        StoppedRecording stopped;
        stopped.label = RecordingLabel();
        stopped.dir = FileDirPath(mTrialId, mProps, nullptr);
        // A segment whose files could not be completed keeps the errors
        // that ended it among its warnings.
        stopped.reasons = mWarnings;
        for (const QString& e : qAsConst(mErrors))
            if (!stopped.reasons.contains(e))
                stopped.reasons << e;
        if (stopped.reasons.isEmpty())
            stopped.reasons << QStringLiteral("Unknown Cause");
        // What is left of them: a folder removed while recording took its
        // files along.
        for (StoppedSegment seg : run.segments) {
            seg.names = FilesLeft(seg.names);
            stopped.segments << seg;
        }
        stopped.stopTime = run.closedAt;
        std::lock_guard<std::mutex> lock(mStoppedMutex);
        // A saver whose errors no one takes keeps the last few only.
        if (mStopped.size() >= kStoppedKept)
            mStopped.removeFirst();
        mStopped.append(stopped);
    }
    if (!mRecIsOk)
        emit Error(Corvane::RecErrorEnded,
                   mErrors.isEmpty() ? QStringLiteral("Unknown Cause") : mErrors.join(QLatin1Char('\n')));
    else if (!mErrors.isEmpty())
        emit Error(Corvane::RecErrorEnded, mErrors.join(QLatin1Char('\n')));
    for (const QString& e : qAsConst(mErrors))
        Log(VexaLogger::LOG_ERROR, e, Q_FUNC_INFO);
    for (const QString& w : qAsConst(mWarnings))
        Log(VexaLogger::LOG_WARNING, w, Q_FUNC_INFO);

    ClearState();
    mRecord = false;
    mPaused = false;
    mInRecBlock = false;
    mDataRate = 0;
    quint32 stopTime = 0;
    WriteDesc([&](VexaRecordTrialDesc* x) {
        x->status = Corvane::RecStopped;
        x->stopTime = run.lastDataTime;
        x->dataRate = 0;
        stopTime = x->stopTime;
    });
    // Where the files end, also when their close failed (the descriptor's
    // stop time is then 0).
    VexaCache::RLog(VexaLogger::LOG_CORE,
                    QStringLiteral("Stopped recording at[%1]").arg(run.segments.isEmpty() ? stopTime : run.closedAt),
                    QString::fromLatin1(Q_FUNC_INFO));
    if (run.autoStopped)
        emit AutoStopped(mTrialId, stopTime);
    {
        std::lock_guard<std::mutex> lock(mFilesMutex);
        AddPrevFileProps(FilesLeft(mCurFiles));
        mCurFiles.clear();
        mCompanionFiles.clear();
        SetCurrFileProps(QStringList());
    }
    ValidateBaseSettings();
}
