// FileSaver: the recording thread. It follows the trial descriptor of its
// block, and drives the writer's file operations at processor-clock times.
#include "FileSaver.h"

#include <QDateTime>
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
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaThreadRegistry.h"

int FileSaver::AutoSegSuffixType = 0;
const QString FileSaver::FileSaveAutoSegSuffix_KEY = QStringLiteral("FileSave/AutoSegSuffix");

namespace {

constexpr quint32 kSafeLagTicks = 600;
constexpr int kWaitMs = 3000;

void Log(int level, const QString& message, const char* method)
{
    VexaLogger::Log(int(gAppID), level, message, QString::fromLatin1(method), false);
}

quint32 Round60(quint64 t)
{
    return quint32(t - t % 60);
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
    QMutex mutex;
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

QMutex* FileSaver::BlockWriteMutex(const VexaConfigPacket* trialPkt)
{
    return &EntryOf(trialPkt)->mutex;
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
    QMutexLocker lock(BlockWriteMutex());
    f(desc);
}

void FileSaver::SetCounter(quint32* value, quint32 v)
{
    if (!value)
        return;
    QMutexLocker lock(BlockWriteMutex());
    *value = v;
}

void FileSaver::AddToCounter(quint32* value)
{
    if (!value)
        return;
    QMutexLocker lock(BlockWriteMutex());
    *value += 1;
}

quint32 FileSaver::Clock() const
{
    return quint32(mCache->ProcClock(1) - kSafeLagTicks);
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
    SetCounter(mOverrunCnt, 0);
    SetCounter(mDataGapCnt, 0);
    SetCounter(mDataSrcErrCnt, 0);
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
    QMutexLocker lock(&mFilesMutex);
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
            msleep(100);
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
            if (!pathCheck.isValid() || pathCheck.elapsed() > 500) {
                ValidateFilePathBase(mTrialId, mProps, nullptr, nullptr);
                pathCheck.start();
            }
            const float freeMB = float(DiskSpace() / 1000000);
            WriteDesc([&](VexaRecordTrialDesc* d) {
                d->dataRate = mDataRate;
                d->diskFreeMB = freeMB;
            });
        } else {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Trial Descriptor changed. Validating..."), Q_FUNC_INFO);
            if (!ValidateBaseSettings()) {
                WriteDesc([](VexaRecordTrialDesc* d) { d->status = Corvane::RecStopped; });
                Log(VexaLogger::LOG_WARNING, QStringLiteral("Settings not valid for base FileSaver"), Q_FUNC_INFO);
            } else {
                mSelectedSigs = SelectedSigs(mTrialId, mProps, mCache);
                if (!ValidateSettings()) {
                    Log(VexaLogger::LOG_WARNING,
                        QStringLiteral("Settings not valid for FileSaver of type[%1]")
                            .arg(QString::fromLatin1(metaObject()->className())),
                        Q_FUNC_INFO);
                } else {
                    mRecord = false;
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
                        QStringLiteral("Trial Descriptor is valid. Recording is [%1]")
                            .arg(QLatin1String(mRecord ? "ON" : "OFF")),
                        Q_FUNC_INFO);
                }
            }
            mLastChngCnt = cnt;
        }
        if (mRecord)
            RecordTrial();
        WriteDesc([](VexaRecordTrialDesc* d) { d->locked = 0; });
        msleep(100);
    }
    emit ThreadStopped();
    VexaThreadRegistry::RemoveThread(this);
}

void FileSaver::RecordTrial()
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Entering mRecord block"), Q_FUNC_INFO);
    VexaConfigPacket* trialPkt = TrialDescPkt();
    VexaRecordTrialDesc* d = TrialDesc();
    mInRecBlock = true;
    mFileFormat = d->fileFormat;
    mWriterOpt = 0;
    mRecIsOk = true;
    mErrors.clear();
    mRecBlockOk = mRecIsOk.load();
    mRecBlockEntered = true;

    mRecIsOk = Initialize();

    const quint32 recStart = Round60(d->startTime != 0 ? d->startTime : Clock());

    const quint32 segUnits = d->autoSegUnits;
    const bool autoSeg = d->autoSegEnabled != 0;
    quint64 unit = 0;
    if (segUnits == 1)
        unit = 1800000ull;
    else if (segUnits == 2)
        unit = 108000000ull;
    else if (segUnits == 3)
        unit = 2592000000ull;
    const bool timeBased = autoSeg && segUnits != 0;
    const float segSize = d->autoSegSize;
    const quint64 segLen = Round60(quint64(float(unit) * segSize));
    const quint64 autoStopMs = quint64(d->autoStopSec) * 1000u;
    qint64 wallStart = QDateTime::currentMSecsSinceEpoch();

    const QString cfgPath = QStringLiteral("%1.wfg").arg(RecordingLabelPath(mTrialId, mProps));
    if (QFileInfo::exists(cfgPath)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Removing existing WFG file [%1]").arg(cfgPath), Q_FUNC_INFO);
        if (!QFile::remove(cfgPath))
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not remove existing WFG file [%1]").arg(cfgPath), Q_FUNC_INFO);
    }
    emit WroteWFG(cfgPath);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Attempting to start recording...."), Q_FUNC_INFO);

    bool lowDiskWarned = false;
    int diskWatchCnt = 0;
    quint64 accBytes = 0;
    qint64 accMs = 0;
    quint64 bytesAtDiskWatch = 0;
    quint32 nextSegStart = 0;
    quint32 lastSegStart = recStart;
    bool autoStopped = false;
    qint64 recMsecBeforePause = 0;
    quint32 lastDataTime = 0;
    auto addBytes = [this](int r) {
        mBytesTotal += quint64(r);
        mSegBytes += quint64(r);
    };

    for (;;) {
        mWarnings.clear();
        quint32 segStart = lastSegStart;
        quint64 spanBeforePause = 0;  // ticks recorded in this segment before its last pause
        if (autoSeg) {
            segStart = nextSegStart != 0 ? nextSegStart : recStart;
            nextSegStart = 0;
            if (timeBased) {
                segStart = Round60(segStart);
                nextSegStart = quint32(segStart + segLen);
            }
            mSegBytes = 0;
            ++mSegCnt;
            WriteDesc([&](VexaRecordTrialDesc* x) { x->segCnt = quint32(mSegCnt); });
        }

        quint32 t = segStart;
        const int started = StartFiles(&t, nullptr);
        lastSegStart = segStart;
        const bool segStarted = t == segStart && started != -1 && mErrors.isEmpty();
        if (segStarted) {
            Log(VexaLogger::LOG_CORE, QStringLiteral("Started recording at[%1]").arg(t), Q_FUNC_INFO);
            addBytes(started);
            WriteDesc([&](VexaRecordTrialDesc* x) {
                if (x->startTime == 0)
                    x->startTime = segStart;
                x->segStartTime = segStart;
            });
            QStringList names = CurFileNames();
            if (mSegCnt <= 1 && !cfgPath.isEmpty())
                names << QFileInfo(cfgPath).fileName();
            {
                QMutexLocker lock(&mFilesMutex);
                AddPrevFileProps(mCurFiles);
                SetCurrFileProps(names);
                mCurFiles = names;
            }
            WriteDesc([](VexaRecordTrialDesc* x) { SetOwnStatus(x, Corvane::RecRecording); });
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting status to recording [%1]").arg(2), Q_FUNC_INFO);
        } else {
            const QString message =
                QStringLiteral("!Could not start recording%1")
                    .arg(t == segStart ? QString() : QStringLiteral(" at specified time [%1]").arg(segStart));
            Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
            if (mErrors.isEmpty())
                mErrors << message;
            SetErrorMsg(message, trialPkt, true);
            mRecIsOk = false;
        }
        mStartAttempted = true;
        SetCounter(mDataSrcErrCnt, 0);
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

        qint64 lastClockWatch = 0;
        qint64 lastDiskWatch = 0;
        quint32 lastClock = 0;
        quint32 lastOfflineReported = 0;
        quint32 pauseTarget = 0;
        bool offline = false;

        while (mRecord && mRecIsOk) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (lastClockWatch == 0)
                lastClockWatch = now;
            if (lastDiskWatch == 0)
                lastDiskWatch = now;
            const quint32 k = Clock();
            const quint32 safeNow = Round60(k);

            // Clock watch: a clock standing still pauses the files until it
            // moves again.
            if (offline || now - lastClockWatch > 100) {
                offline = k == lastClock && lastClock != 0;
                if (offline && k != lastOfflineReported) {
                    AddToCounter(mDataSrcErrCnt);
                    emit Error(13, QString());
                    Log(VexaLogger::LOG_ERROR, QStringLiteral("Instrument is Offline at time[%1]").arg(k), Q_FUNC_INFO);
                    lastOfflineReported = k;
                }
                if (offline && !mPaused) {
                    mOfflinePause = true;
                    mPauseReq = true;
                }
                if (!offline) {
                    lastClock = k;
                    if (mOfflinePause) {
                        mOfflinePause = false;
                        mUnpauseReq = true;
                        msleep(1000);
                    }
                }
                lastClockWatch = now;
            }

            // Disk watch and data rate.
            if (now - lastDiskWatch > 500) {
                const quint64 freeBytes = DiskSpace();
                if (freeBytes < 1000000000ull && !lowDiskWarned) {
                    lowDiskWarned = true;
                    emit Warning(0, tr("Recording Warning") + QLatin1Char('\n') + tr("Low disk space."));
                }
                if (freeBytes < 100000000ull) {
                    mErrors << tr("Not enough disk space. Recording stopped.");
                    mRecIsOk = false;
                }
                accBytes += mBytesTotal - bytesAtDiskWatch;
                bytesAtDiskWatch = mBytesTotal;
                accMs += now - lastDiskWatch;
                if (++diskWatchCnt % 5 == 0) {
                    const float rate = accMs > 0 ? float(accBytes) / (float(accMs) / 1000.0f) : 0.0f;
                    mDataRate = mDataRate != 0 ? 0.1f * rate + 0.9f * mDataRate : rate;
                    accBytes = 0;
                    accMs = 0;
                }
                const float freeMB = float(freeBytes / 1000000);
                WriteDesc([&](VexaRecordTrialDesc* x) {
                    x->diskFreeMB = freeMB;
                    x->dataRate = mDataRate;
                });
                lastDiskWatch = now;
            }

            // Elapsed time, auto-stop and segment limits.
            if (!mPaused) {
                mRecMsec = (now - wallStart) + recMsecBeforePause;
                if (autoStopMs != 0 && quint64(mRecMsec) > autoStopMs) {
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Segment auto-stopped autoStopMsec[%1]").arg(autoStopMs),
                        Q_FUNC_INFO);
                    autoStopped = true;
                    break;
                }
                if (autoSeg) {
                    const quint64 recorded = quint64(quint32(mLatestDataTime - segStart)) + spanBeforePause;
                    WriteDesc([&](VexaRecordTrialDesc* x) { x->segElapsedMs = quint32(recorded / 30); });
                    if (timeBased) {
                        const quint64 byReaders =
                            spanBeforePause + quint64(quint32(quint32(EarliestReaderTime()) - segStart));
                        if (recorded > segLen + 3000 && byReaders > segLen) {
                            Log(VexaLogger::LOG_INFO, QStringLiteral("Segment has reached planned elapsed time"),
                                Q_FUNC_INFO);
                            break;
                        }
                    } else if (float(mSegBytes / 1000000) >= segSize) {
                        Log(VexaLogger::LOG_ERROR, QStringLiteral("Segment has reached the planned size"), Q_FUNC_INFO);
                        break;
                    }
                }
            }

            // Pause: at the requested time when it lies in the window before
            // the safe time, else at the safe time.
            if (mPauseReq && !mPaused) {
                const quint32 req = mPauseTime;
                quint32 t = safeNow;
                if (req != 0 && quint32(safeNow - req) <= 14999)
                    t = Round60(req);
                const quint32 planned = t;
                pauseTarget = t;
                bool ok = false;
                const int r = HandlePauseRequest(&t, &ok);
                if (ok && t == planned && r != -1) {
                    WriteDesc([&](VexaRecordTrialDesc* x) {
                        SetOwnStatus(x, Corvane::RecPaused);
                        x->pauseTime = t;
                        if (mSegCnt != 0)
                            x->segPauseTime = t;
                    });
                    mPaused = true;
                    mPauseReq = false;
                    mPauseTime = 0;
                    addBytes(r);
                    recMsecBeforePause = mRecMsec;
                    if (timeBased)
                        spanBeforePause += quint32(t - segStart);
                } else {
                    mRecIsOk = false;
                    const QString message =
                        QStringLiteral("Could not pause file%1")
                            .arg(req != 0 ? QStringLiteral(" at time[%1] opxTime[%2]").arg(req).arg(safeNow) : QString());
                    mErrors << message;
                    Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
                    break;
                }
            }

            // Resume.
            if (mUnpauseReq && mPaused) {
                const quint32 req = mUnpauseTime;
                quint32 t = safeNow;
                if (req >= 2 && quint32(safeNow - req) <= 14999)
                    t = Round60(req);
                const quint32 planned = t;
                bool ok = false;
                const int r = HandleUnpauseRequest(&t, &ok);
                if (ok && t == planned && r != -1) {
                    WriteDesc([&](VexaRecordTrialDesc* x) {
                        SetOwnStatus(x, Corvane::RecRecording);
                        x->pauseTime = t;
                        if (mSegCnt != 0)
                            x->segPauseTime = t;
                    });
                    mPaused = false;
                    mUnpauseReq = false;
                    mUnpauseTime = 0;
                    addBytes(r);
                    segStart = t;
                    wallStart = QDateTime::currentMSecsSinceEpoch();
                    if (timeBased)
                        nextSegStart = quint32(t + segLen - spanBeforePause);
                } else {
                    mRecIsOk = false;
                    const QString message = QStringLiteral("Could not unpause file%1")
                                                .arg(req != 0 ? QStringLiteral(" at time[%1]").arg(req) : QString());
                    mErrors << message;
                    Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
                    break;
                }
            }

            // Data.
            if (mRecIsOk) {
                const int r = HandleStreamData(mPaused);
                if (r < 0)
                    mRecIsOk = false;
                else
                    addBytes(r);
            }

            // Requests written into the descriptor by the core.
            const quint32 status = d->status;
            const quint32 pauseTime = d->pauseTime;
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
                mStopTime = d->stopTime;
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Stop requested at time [%1]").arg(mStopTime.load()),
                    Q_FUNC_INFO);
            }

            WriteDesc([&](VexaRecordTrialDesc* x) {
                x->dataBytes = float(mBytesTotal);
                x->elapsedMs = quint32(mRecMsec);
                x->segBytes = float(mSegBytes);
            });
            msleep(1);
        }

        // Segment end: segments abut, so the next one starts where this one
        // closed.
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Segment loop done. mRecIsOk [%1]").arg(TrueFalse(mRecIsOk)),
            Q_FUNC_INFO);
        if (segStarted) {
            quint32 closeTime;
            if (nextSegStart != 0 && !autoStopped && mRecord && mRecIsOk)
                closeTime = nextSegStart;
            else
                closeTime = Round60(EarliestReaderTime());
            if (mPaused)
                closeTime = pauseTarget;
            if (mStopTime != 0)
                closeTime = Round60(mStopTime);
            nextSegStart = closeTime;
            bool ok = true;
            const int r = CloseFiles(&closeTime, &ok);
            addBytes(r);
            if (!ok) {
                lastDataTime = 0;
                mWarnings << mErrors;
                mErrors.clear();
                const QString message =
                    tr("Could not complete files for recording [%1]%2")
                        .arg(RecordingLabel())
                        .arg(mSegCnt != 0 ? QStringLiteral(" segment [%1]").arg(mSegCnt) : QString());
                mWarnings << message;
                emit Warning(1, mWarnings.join(QLatin1Char('\n')));
                mErrors << message;
                Log(VexaLogger::LOG_ERROR, message, Q_FUNC_INFO);
            } else {
                lastDataTime = closeTime;
            }
            WriteDesc([&](VexaRecordTrialDesc* x) {
                x->lastDataTime = lastDataTime;
                x->dataBytes = float(mBytesTotal);
                x->segBytes = float(mSegBytes);
            });
        }

        if (!(mErrors.isEmpty() && autoSeg && mRecIsOk && mRecord && !autoStopped))
            break;
    }

    // Recording end.
    if (!mRecIsOk)
        emit Error(12, mErrors.isEmpty() ? QStringLiteral("Unknown Cause") : mErrors.join(QLatin1Char('\n')));
    else if (!mErrors.isEmpty())
        emit Error(12, mErrors.join(QLatin1Char('\n')));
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
        x->stopTime = lastDataTime;
        x->dataRate = 0;
        stopTime = x->stopTime;
    });
    VexaCache::RLog(VexaLogger::LOG_CORE, QStringLiteral("Stopped recording at[%1]").arg(stopTime),
                    QString::fromLatin1(Q_FUNC_INFO));
    if (autoStopped)
        emit AutoStopped(mTrialId, stopTime);
    {
        QMutexLocker lock(&mFilesMutex);
        AddPrevFileProps(mCurFiles);
        mCurFiles.clear();
        SetCurrFileProps(QStringList());
    }
    ValidateBaseSettings();
}
