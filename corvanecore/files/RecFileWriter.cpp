#include "RecFileWriter.h"

#include "EdfNevMerge.h"

#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "VexaCache.h"
#include "VexaClock.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <cfloat>
#include <sys/time.h>

namespace {
// Without a time the writer works this far behind the clock.
constexpr quint32 kSafeLagTicks = Corvane::RecSafeLagTicks;
// A start or resume must lie this far inside the rings' buffered time.
constexpr quint32 kSyncMarginTicks = 1500;

// Whether a reader placed on a start or resume time keeps that margin
// before its writer laps it: its unread packets fill less of its ring than
// the buffered time less the margin.
bool WithinReach(const VexaReader* reader, quint32 bufferTicks)
{
    const quint64 unread = reader->UnreadPktCnt();
    const quint64 ring = reader->Writer()->SlotCount();
    return unread != 0xFFFFFFFFu && unread * bufferTicks < ring * (bufferTicks - kSyncMarginTicks);
}
// Legacy events are keyed after every front end.
constexpr int kLegacyEventsKey = 16;
// A pause or close catches up with at most this many data passes (about
// 20 s of data), and waits at most this long for packets that are late,
// whether or not the clock is past the time: a loaded machine, or an
// instrument whose streams come from several senders, brings the data later
// than the clock (a starved sender by a quarter second and more), by more of
// its ticks the faster that clock runs.
constexpr int kCatchUpPasses = 1000;
constexpr qint64 kCatchUpWaitMs = 1000;
// A start or resume waits at most this long for the continuous data of its
// time to come, for the same reasons.
constexpr qint64 kSyncWaitMs = 1000;
constexpr int kFillValues = 512;

// The missing-sample values when the host gives none.
struct FillTables
{
    qint16 nsx[kFillValues];
    float nfx[kFillValues];
    FillTables()
    {
        for (int i = 0; i < kFillValues; ++i) {
            nsx[i] = -32768;
            nfx[i] = FLT_MAX;
        }
    }
};
const FillTables& DefaultFills()
{
    static const FillTables tables;
    return tables;
}

SYSTEMTIME SystemTimeNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm utc{};
    const time_t secs = tv.tv_sec;
    gmtime_r(&secs, &utc);
    return {quint16(utc.tm_year + 1900), quint16(utc.tm_mon + 1), quint16(utc.tm_wday), quint16(utc.tm_mday),
            quint16(utc.tm_hour),        quint16(utc.tm_min),     quint16(utc.tm_sec),  quint16(tv.tv_usec / 1000)};
}
} // namespace

RecFileWriter::RecFileWriter(const Host& host) : mCtx(host), mNev(mCtx), mNxx(mCtx, mNev), mEdf(mCtx)
{
    if (!mCtx.host.nsxFill)
        mCtx.host.nsxFill = DefaultFills().nsx;
    if (!mCtx.host.nfxFill)
        mCtx.host.nfxFill = DefaultFills().nfx;
    ClearState();
}

RecFileWriter::~RecFileWriter()
{
    ClearState();
}

int RecFileWriter::EdfRecordTicks(const QList<int>& periods)
{
    return EdfFileWriter::RecordTicks(periods);
}

QDateTime RecFileWriter::ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc)
{
    return EdfFileWriter::ConvertSystemTimeToLocalTime(utc);
}

// ---------------------------------------------------------------------------
// Selection and readers

bool RecFileWriter::SetupOpxHrtbtReader()
{
    if (!mOpxHrtbtReader)
        mOpxHrtbtReader = mCtx.host.cache ? mCtx.host.cache->NewStreamReader(1, 0, 1) : nullptr;
    // The heartbeat's period (150 ticks) does not raise the synchronisation
    // period: the recording starts and resumes at multiples of 60 ticks,
    // which every file period divides, and a start rounded down to 150
    // would differ from the time asked for and fail.
    return mOpxHrtbtReader != nullptr;
}

bool RecFileWriter::SelectStreams(RecSelection* sel) const
{
    VexaCache* cache = mCtx.host.cache;
    const quint32 format = mCtx.FileFormat();
    const auto enter = [](QMultiMap<int, quint32>& map, QMap<quint32, quint32>& masks, int key, quint32 stream,
                          quint32 bit) {
        if (!map.contains(key, stream))
            map.insert(key, stream);
        masks[stream] |= bit;
    };
    for (quint32 sig : *mCtx.host.selectedSignals) {
        if (!cache->SignalIsPublished(sig)) {
            VexaLogger::LogWarning(QString("Selected Signal [%1] is not published. It cannot be saved")
                                       .arg(sig, 8, 16, QChar('0')),
                                   "bool FileSaverNev::Initialize()");
            continue;
        }
        const quint32 stream = sig & 0xFFFFFF00u;
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
        const quint32 fe = cache->FrontEndIdx(sig);
        if (!cache->ModuleDescSHMEM(sig & 0xFFFF0000u) || !sd || fe == 0xFFFFFFFFu)
            continue;
        const int key = int(fe);
        const quint32 bit = 1u << ((sig & 0xFF) % 32);
        const RecStreamKind kind = RecStreamKind::Of(sd);
        if (!kind.continuous) {
            if (kind.EventRecorded() && !sel->nev.values().contains(stream))
                sel->nev.insert(kind.legacy ? kLegacyEventsKey : key, stream);
            continue;
        }
        if (format == 1 || format == 2)
            enter(sel->edf, sel->edfMask, key, stream, bit);
        if (format == 0 || format == 2) {
            for (int g = 0; !kind.floatSamples && g < NsxCount; ++g)
                if (sd->periodTicks == quint32(NsxPeriods[g]))
                    enter(sel->nsx[g], sel->nsxMask[g], key, stream, bit);
            for (int g = 0; kind.floatSamples && g < NfxCount; ++g)
                if (sd->periodTicks == quint32(NfxPeriods[g]))
                    enter(sel->nfx[g], sel->nfxMask[g], key, stream, bit);
        }
    }
    bool any = !sel->nev.isEmpty() || !sel->edf.isEmpty();
    for (int g = 0; g < NsxCount; ++g)
        any = any || !sel->nsx[g].isEmpty();
    for (int g = 0; g < NfxCount; ++g)
        any = any || !sel->nfx[g].isEmpty();
    return any;
}

bool RecFileWriter::Initialize()
{
    if (!mCtx.host.cache || !mCtx.host.selectedSignals)
        return false;
    RecSelection selection;
    if (!SelectStreams(&selection))
        return false;
    SetupOpxHrtbtReader();
    bool ok = mNev.Setup(selection);
    // The EDF+ set-up fails only when its records cannot be written at all.
    const bool edfOk = mEdf.Setup(selection);
    ok = mNxx.Setup(selection) && ok;
    return mOpxHrtbtReader && ok && edfOk;
}

bool RecFileWriter::SyncReaders(quint32* time, quint8 period)
{
    VexaCache* cache = mCtx.host.cache;
    const quint32 now = cache->ProcClock(1);
    const quint32 t = time ? *time : now - kSafeLagTicks;
    const quint32 start = period ? t - t % period : t;
    const quint32 bufferTicks = cache->StreamBufferTimeMs() * VexaClock::TicksPerMs;
    // How far back the readers reach is what their rings still hold, not a
    // span of the clock: after an instrument's data stopped and came back,
    // they hold the data from before the stop.
    bool ok = qint32(now - start) >= 0 && bufferTicks > kSyncMarginTicks;
    if (ok) {
        QList<VexaReader*> readers;
        mEdf.AppendReaders(readers);
        mNxx.AppendReaders(readers);
        if (mOpxHrtbtReader)
            readers.append(mOpxHrtbtReader);
        mNev.AppendReaders(readers);
        // Continuous data of the time may still be on its way: every reader
        // is placed again until all are there, or one ring no longer holds
        // the time, or the wait is over.
        QElapsedTimer waited;
        waited.start();
        for (int failed = -1;; QThread::msleep(1)) {
            bool late = false;
            for (int i = 0; i < readers.size() && failed < 0; ++i) {
                const VexaOutputStreamDesc* sd = readers[i]->StreamDesc();
                // The heartbeat goes to its own packet at or before the start.
                quint32 at = start;
                if (readers[i] == mOpxHrtbtReader && sd && sd->periodTicks)
                    at = start - start % sd->periodTicks;
                const bool continuous = RecStreamKind::IsContinuous(sd ? sd->dataType : 0);
                if (readers[i]->SeekTime(at) && (!continuous || WithinReach(readers[i], bufferTicks)))
                    continue;
                // Event and heartbeat rings are not timed: they follow the
                // clock from the newest packet on (the heartbeats, counted
                // only for the clock's restarts, may begin after the data:
                // an instrument that just came up).
                if (!continuous || readers[i] == mOpxHrtbtReader) {
                    readers[i]->SeekWriter();
                    continue;
                }
                if (qint32(at - readers[i]->LatestTime()) > 0 && waited.elapsed() < kSyncWaitMs)
                    late = true;
                else
                    failed = i;
            }
            if (failed >= 0) {
                mCtx.AddError(QString("Synchronization failed for reader[%1] - target sync time[%2] current time[%3]")
                                  .arg(failed + 1)
                                  .arg(t)
                                  .arg(now));
                ok = false;
            }
            if (failed >= 0 || !late)
                break;
        }
    }
    if (time)
        *time = ok ? start : 0;
    return ok;
}

quint32 RecFileWriter::EarliestHeldTime(quint32 t, quint8 period)
{
    const quint32 now = mCtx.host.cache->ProcClock(1);
    QList<VexaReader*> readers;
    mEdf.AppendReaders(readers);
    mNxx.AppendReaders(readers);
    quint32 held = t;
    for (const VexaReader* r : qAsConst(readers)) {
        const VexaOutputStreamDesc* sd = r->StreamDesc();
        // A ring with nothing yet has no time to wait for: the start then
        // fails in the readers' placing, as any time the rings lack.
        if (!RecStreamKind::IsContinuous(sd ? sd->dataType : 0) || !r->Writer() ||
            VexaShm::LoadAcquire(r->Writer()->bytesWritten) == 0)
            continue;
        const quint32 oldest = r->OldestTime();
        if (qint32(oldest - held) > 0 && qint32(now - oldest) >= 0)
            held = oldest;
    }
    if (held != t && period)
        held += (period - held % period) % period;
    return held;
}

// ---------------------------------------------------------------------------
// Names and start

QString RecFileWriter::SegmentSuffix() const
{
    const int segment = mCtx.host.segment ? *mCtx.host.segment : 0;
    if (segment == 0)
        return QString();
    return mCtx.host.suffixType && *mCtx.host.suffixType == 1
               ? QDateTime::currentDateTime().toString("_yyyyMMddhhmmss")
               : QString("(%1)").arg(segment);
}

bool RecFileWriter::CreateFileInfo()
{
    QString dir = mCtx.host.fileDirPath ? mCtx.host.fileDirPath() : QString();
    if (!dir.endsWith('\\') && !dir.endsWith('/'))
        dir += QDir::separator();
    const QString base = dir + (mCtx.host.recordingLabel ? mCtx.host.recordingLabel() : QString());
    const QString suffix = SegmentSuffix();
    mSegmentBase = base + suffix;
    QList<QFileInfo> paths = mNev.NameFiles(base, suffix);
    paths += mEdf.NameFiles(base, suffix);
    paths += mNxx.NameFiles(base, suffix);
    for (const QFileInfo& p : qAsConst(paths)) {
        if (QFileInfo::exists(p.absoluteFilePath())) {
            *mCtx.host.errorFlags = 4;
            mCtx.AddError("File(s) with same name(s) already exists.");
            return false;
        }
    }
    return true;
}

void RecFileWriter::ClearRecordingInfo()
{
    ClearTimeInfo();
    mNev.ClearFileInfo();
    mNxx.ClearFileInfo();
    mEdf.ClearFileInfo();
    mCtx.writeFailed = false;
}

int RecFileWriter::StartFiles(quint32* time, bool* ok)
{
    ClearRecordingInfo();
    const quint32 now = mCtx.host.cache->ProcClock(1);
    quint32 t = time ? *time : now - kSafeLagTicks;
    const bool namesOk = CreateFileInfo();
    const bool syncOk = SyncReaders(&t, *mCtx.host.largestReaderPeriod);
    if (!syncOk) {
        mCtx.AddError(FileSaver::NoDataAtStart());
        VexaLogger::LogError(FileSaver::NoDataAtStart(),
                             "int FileSaverNev::StartFiles(quint32 *, bool *)");
    }
    if (!namesOk || !syncOk) {
        if (time)
            *time = 0;
        if (ok)
            *ok = false;
        return -1;
    }
    mCtx.startTime = mCtx.resumeTime = t;
    mCtx.netClock = now;
    mCtx.netClockWraps = 0;
    mClockResetCnt = mOpxHrtbtReader ? mOpxHrtbtReader->ClockResetCnt() : 0;
    *mCtx.host.latestDataTime = now;
    mLastSafetyPatch = now;
    mStartSysTime = SystemTimeNow();

    if (!mLeftOpen.Begin(mSegmentBase, mCtx.FileFormat()))
        VexaLogger::LogWarning(QString("Could not write the journal of the open recording [%1]").arg(mLeftOpen.Path()),
                               "int FileSaverNev::StartFiles(quint32 *, bool *)");
    int sum = mEdf.Open(&mStartSysTime, t);
    sum += mNev.Open(&mStartSysTime, t);
    sum += mNxx.Open(&mStartSysTime, t);
    const bool good = mCtx.host.errors->isEmpty();
    if (time)
        *time = good ? t : 0;
    if (ok)
        *ok = good;
    return good ? sum - 1 : -1;
}

QStringList RecFileWriter::CurFileNames() const
{
    return mEdf.FileNames() + mNev.FileNames() + mNxx.FileNames();
}

// ---------------------------------------------------------------------------
// Data

int RecFileWriter::UpdateNetTime()
{
    return mCtx.UpdateNetTime();
}

bool RecFileWriter::ClockReset()
{
    if (!mOpxHrtbtReader)
        return false;
    const quint32 resets = mOpxHrtbtReader->ClockResetCnt();
    if (resets == mClockResetCnt)
        return false;
    mClockResetCnt = resets;
    mClockRestarted = true;
    const QString label = mCtx.host.recordingLabel ? mCtx.host.recordingLabel() : QString();
    const QString dir = mCtx.host.fileDirPath ? mCtx.host.fileDirPath() : QString();
    const QString msg = QObject::tr(
        "The recording [%1]<br>in directory [%2]<br>has been stopped because a gap in instrument timestamps larger than 1 hour was detected.<br>This gap was caused either by an interruption in network connectivity or a power cycle of the instrument during the recording.")
                            .arg(label, dir);
    if (mCtx.host.error)
        mCtx.host.error(Corvane::RecErrorClock, msg);
    if (mCtx.host.stopRec)
        mCtx.host.stopRec(0);
    return true;
}

int RecFileWriter::HandleStreamData(bool paused)
{
    if (ClockReset())
        return -1;
    mCtx.UpdateNetTime();
    if (paused)
        return 0;
    const int r = WriteNewData();
    if (mCtx.writeFailed)
        return -1;
    // About once a second: what a killed recording leaves stays readable.
    const quint32 sincePatch = mCtx.netClock - mLastSafetyPatch;
    if (sincePatch >= VexaClock::TicksPerSecond && sincePatch < VexaClock::TicksPerDay) {
        mLastSafetyPatch = mCtx.netClock;
        SafetyPatch();
    }
    return r;
}

bool RecFileWriter::SafetyPatch()
{
    bool ok = mNev.SafetyPatch();
    ok = mNxx.SafetyPatch() && ok;
    return mEdf.SafetyPatch() && ok;
}

int RecFileWriter::WriteNewData()
{
    int sum = mNev.Write();
    sum += mNxx.Write();
    mEdf.Write();  // EDF+ records are not counted in the recording's bytes
    return sum;
}

quint32 RecFileWriter::LatestUnreadPktTime(QList<VexaReader*>& readers, bool* ok)
{
    if (ok)
        *ok = false;
    if (readers.isEmpty())
        return 0;
    QList<quint32> times;
    for (VexaReader* r : readers) {
        for (int tries = 0; !r->HasPackets(); ++tries) {
            if (r->IsLapped())
                r->SeekEarliest(false);
            else if (tries > 5000)
                return 0;
            else
                QThread::msleep(1);
        }
        times.append(r->ReaderTime());
    }
    std::sort(times.begin(), times.end());
    quint32 result = times.last();
    if (times.last() - times.first() >= VexaClock::TicksPerHour) {
        if (times.size() == 2) {
            result = times.first();
        } else {
            quint32 gap = 0;
            for (int i = 1; i < times.size(); ++i) {
                if (times[i] - times[i - 1] > gap) {
                    gap = times[i] - times[i - 1];
                    result = times[i - 1];
                }
            }
        }
    }
    if (ok)
        *ok = true;
    return result;
}

// ---------------------------------------------------------------------------
// Pause, unpause, close

bool RecFileWriter::Holds(quint32 t) const
{
    return mNxx.Holds(t) && mNev.Holds(t) && mEdf.Holds(t);
}

// A writer running behind the clock first catches up with a pause or a
// stop: the data before it is in the rings, and files short of it would
// lose it, or fail the pause and so end the recording. Packets still on
// their way are waited for while any come within kCatchUpWaitMs. Events
// are only buffered meanwhile: due by the clock, those of a ring read
// further would reach the file before older ones of a ring still behind;
// the pause or close writes them in time order.
void RecFileWriter::CatchUp(quint32 t)
{
    QElapsedTimer idle;
    idle.start();
    for (int pass = 0; pass < kCatchUpPasses && !mCtx.writeFailed && !Holds(t);) {
        mCtx.UpdateNetTime();
        const int events = mNev.BufferNewData();
        const int frames = mNxx.Write();
        const int records = mEdf.Write();
        if (events > 0 || frames > 0 || records > 0) {
            ++pass;
            idle.restart();
            continue;
        }
        if (idle.elapsed() >= kCatchUpWaitMs)
            break;
        QThread::msleep(1);
    }
}

int RecFileWriter::HandlePauseRequest(quint32* time, bool* ok)
{
    quint32 t = time ? *time : mCtx.host.cache->ProcClock(1) - kSafeLagTicks;
    CatchUp(t);
    bool trimOk = true;
    const int change = TrimFiles(&t, &trimOk);
    mNev.Pause(t);
    mNxx.Pause(t);
    mEdf.Pause(t);
    mPaused = true;
    if (time)
        *time = t;
    if (ok)
        *ok = trimOk;
    return trimOk ? change : -1;
}

int RecFileWriter::HandleUnpauseRequest(quint32* time, bool* ok)
{
    const quint32 now = mCtx.host.cache->ProcClock(1);
    quint32 t = time ? *time : now - kSafeLagTicks;
    const quint32 asked = t;
    const bool synced = SyncReaders(&t, *mCtx.host.largestReaderPeriod) && (!time || t == asked);
    mCtx.resumeTime = t;
    mPaused = false;
    mClockResetCnt = mOpxHrtbtReader ? mOpxHrtbtReader->ClockResetCnt() : mClockResetCnt;
    *mCtx.host.latestDataTime = now;
    int bytes = mNev.Resume(t);
    bytes += mNxx.Resume(t);
    bytes += mEdf.Resume(t);
    if (time)
        *time = t;
    const bool good = synced && !mCtx.writeFailed;
    if (ok)
        *ok = good;
    return good ? bytes : -1;
}

int RecFileWriter::CloseFiles(quint32* time, bool* ok)
{
    const quint32 t = time ? *time : mCtx.host.cache->ProcClock(1) - kSafeLagTicks;
    // The files end at t with all that the instrument sent before it, however
    // far behind the writer has fallen; not while paused (the files already
    // end at the pause) nor after the clock restarted (the rings then hold
    // times of another count).
    if (!mPaused && !mClockRestarted)
        CatchUp(t);
    const bool nevOpen = mNev.IsOpen();
    const int pending = mNev.WriteBuffered(t);
    quint32 stop = t;
    // Continuous data of the stop time that has not come by now (late, or
    // never sent) ends the files where it ends: they are whole, and that is
    // no failure of theirs. A file the disk stopped taking still is.
    mNxx.Flush();
    const quint64 held = mNxx.ShortestOpen();
    if (!mPaused && !mCtx.writeFailed && held != ~quint64(0) && held < quint64(quint32(t - mCtx.resumeTime))) {
        stop = quint32(mCtx.resumeTime + held / Corvane::RecAlignTicks * Corvane::RecAlignTicks);
        VexaLogger::LogWarning(QString("Continuous data ends at [%1], before the stop at [%2]: the files end there")
                                   .arg(stop)
                                   .arg(t),
                               "int FileSaverNev::CloseFiles(quint32 *, bool *)");
    }
    bool trimOk = true;
    const int change = TrimFiles(&stop, &trimOk);
    if (ok)
        *ok = *ok && trimOk && !mCtx.writeFailed;
    const bool good = trimOk && !mCtx.writeFailed;
    const bool edfWritten = mEdf.Written();
    // Continuous files that end before t (the disk stopped taking them)
    // were cut to the shortest: the time given back is where they end.
    quint32 end = stop;
    if (!trimOk && held != ~quint64(0) && held < quint64(quint32(t - mCtx.resumeTime)))
        end = quint32(mCtx.resumeTime + held);
    mNev.Close();
    mEdf.Close();
    mNxx.Close();
    // The NEV events go into the EDF+ files once these closed whole; the
    // merge stays in the segment's journal until it is done, so that a
    // merge cut short is done at the next start.
    const bool mergeWanted = mCtx.WritesEdf() && nevOpen && edfWritten;
    // A disk the watch found short of room has none for merged copies
    // either: the merge waits until there is, and the stop says so, as it
    // does when a write met the full disk first.
    const bool noRoom = mCtx.writeFailed || (mCtx.host.outOfRoom && *mCtx.host.outOfRoom);
    if (mergeWanted && good && (!ok || *ok) && !noRoom && mCtx.host.edfMerge) {
        if (!mLeftOpen.AwaitMerge(mEdf.FileCount()))
            VexaLogger::LogWarning(QString("Could not journal the merge of the recording [%1]").arg(mEdf.BasePath()),
                                   "int FileSaverNev::CloseFiles(quint32 *, bool *)");
        mCtx.host.edfMerge(mEdf.BasePath(), mEdf.FileCount());
    } else {
        mLeftOpen.End();
        // Told with the stop: what the EDF+ files lack.
        if (mergeWanted && (noRoom || !(good && (!ok || *ok))))
            mCtx.AddError(EdfNevMerge::NotMergedText(mEdf.BasePath(), QString(), noRoom));
    }
    if (time)
        *time = end;
    return change - pending;
}

bool RecFileWriter::FlushFiles()
{
    bool ok = mNev.Flush();
    ok = mNxx.Flush() && ok;
    return mEdf.Flush() && ok;
}

void RecFileWriter::ClearTimeInfo()
{
    mCtx.startTime = mCtx.resumeTime = mCtx.netClock = 0;
    mCtx.netClockWraps = ~quint64(0);
    mClockResetCnt = ~quint32(0);
    mClockRestarted = false;
    mPaused = false;
    *mCtx.host.latestDataTime = 0;
    mCtx.host.readerTimes->clear();
}

void RecFileWriter::ClearInfoOpxHeartbeat()
{
    delete mOpxHrtbtReader;
    mOpxHrtbtReader = nullptr;
}

void RecFileWriter::ClearState()
{
    ClearTimeInfo();
    mEdf.Clear();
    mNev.Clear();
    mNxx.Clear();
    mLeftOpen.End();
    ClearInfoOpxHeartbeat();
    mCtx.writeFailed = false;
}

int RecFileWriter::TrimFiles(quint32* stopTime, bool* ok)
{
    bool good = true;
    int change = 0;
    for (RecFormatWriter* w : {static_cast<RecFormatWriter*>(&mNxx), static_cast<RecFormatWriter*>(&mNev),
                               static_cast<RecFormatWriter*>(&mEdf)}) {
        bool familyOk = true;
        change += w->Trim(stopTime, &familyOk);
        good = good && familyOk;
    }
    if (ok)
        *ok = good;
    return change;
}
