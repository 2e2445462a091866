#include "RecFileWriter.h"

#include "EDFPlusEntity.h"
#include "EdfSignals.h"
#include "RecHeaderBuilder.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <cfloat>
#include <cstring>
#include <numeric>
#include <sys/time.h>

const int RecFileWriter::NsxPeriods[NsxCount] = {60, 30, 15, 3, 1};
const int RecFileWriter::NfxPeriods[NfxCount] = {60, 30, 15, 3, 1, 4, 2};

namespace {
constexpr quint32 kDayTicks = 2592000000u;
constexpr quint32 kHourTicks = 108000000u;
constexpr quint32 kHoldBack = 600;
const qint16 kNsxFill[512] = {};  // replaced below when the host gives none
float kNfxFillTable[512];
qint16 kNsxFillTable[512];
bool InitFills()
{
    for (int i = 0; i < 512; ++i) {
        kNsxFillTable[i] = -32768;
        kNfxFillTable[i] = FLT_MAX;
    }
    return true;
}
const bool kFillsReady = InitFills();

QString Fixed(const char* text, int width)
{
    return QString::fromLatin1(text, int(qstrnlen(text, uint(width))));
}

int BitsSet(quint32 mask, int signalCount)
{
    int n = 0;
    for (int j = 0; j < qMax(signalCount, 1); ++j)
        if (mask & (1u << (j % 32)))
            ++n;
    return n;
}

quint32 AllSignals(int n)
{
    return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
}
} // namespace

RecFileWriter::RecFileWriter(const Host& host) : mHost(host)
{
    Q_UNUSED(kNsxFill);
    Q_UNUSED(kFillsReady);
    if (!mHost.errors)
        mHost.errors = &mOwnErrors;
    if (!mHost.latestDataTime)
        mHost.latestDataTime = &mOwnLatest;
    if (!mHost.readerTimes)
        mHost.readerTimes = &mOwnReaderTimes;
    if (!mHost.largestReaderPeriod)
        mHost.largestReaderPeriod = &mOwnLargestPeriod;
    if (!mHost.errorFlags)
        mHost.errorFlags = &mOwnErrorFlags;
    if (!mHost.nsxFill)
        mHost.nsxFill = kNsxFillTable;
    if (!mHost.nfxFill)
        mHost.nfxFill = kNfxFillTable;
    std::memset(mNevEvtPkt, 0, sizeof(mNevEvtPkt));
    ClearState();
}

RecFileWriter::~RecFileWriter()
{
    ClearState();
}

QList<NxxRecInfo*> RecFileWriter::NxxRecs()
{
    QList<NxxRecInfo*> l;
    for (auto& r : mNsxRecs)
        l.append(&r);
    for (auto& r : mNfxRecs)
        l.append(&r);
    return l;
}

void RecFileWriter::AddError(const QString& text)
{
    if (!mHost.errors->contains(text))
        mHost.errors->append(text);
}

QString RecFileWriter::Comment() const
{
    return mHost.comment ? mHost.comment() : QString();
}

void RecFileWriter::Monitor(VexaReader* reader, int result, int index, quint32 time)
{
    if (mHost.monitor) {
        mHost.monitor(reader, result, index, time);
        return;
    }
    // Without the base: a lapped reader starts again at its earliest packet.
    if (reader && result == VexaReader::Lapped)
        reader->SeekEarliest(false);
}

void RecFileWriter::RaisePeriod(quint32 period)
{
    if (period > *mHost.largestReaderPeriod)
        *mHost.largestReaderPeriod = quint8(qMin<quint32>(period, 255));
}

void RecFileWriter::AdvanceLatest(quint32 t)
{
    if (t - *mHost.latestDataTime < kDayTicks)
        *mHost.latestDataTime = t;
}

quint64 RecFileWriter::KeyFor(quint32 t) const
{
    quint64 w = mNetClockWraps;
    if (mNetClock >= 15001 && t < 15000 && mNetClock > 0x80000000u)
        w += 1;
    else if (mNetClock < 15000 && t > 15000 && t > 0x80000000u && w > 0)
        w -= 1;
    return (w << 32) | t;
}

// ---------------------------------------------------------------------------
// Selection and readers

bool RecFileWriter::SetupOpxHrtbtReader()
{
    if (!mOpxHrtbtReader)
        mOpxHrtbtReader = mHost.cache ? mHost.cache->NewStreamReader(1, 0, 1) : nullptr;
    // The heartbeat's period (150 ticks) does not raise the synchronisation
    // period: the recording starts and resumes at multiples of 60 ticks,
    // which every file period divides, and a start rounded down to 150
    // would differ from the time asked for and fail.
    return mOpxHrtbtReader != nullptr;
}

bool RecFileWriter::Initialize()
{
    VexaCache* cache = mHost.cache;
    if (!cache || !mHost.selectedSignals)
        return false;
    const quint32 format = mHost.fileFormat ? *mHost.fileFormat : 0;
    QMultiMap<int, quint32> nevMap, edfMap, nsxMap[NsxCount], nfxMap[NfxCount];
    QMap<quint32, quint32> edfMask, nsxMask[NsxCount], nfxMask[NfxCount];
    const auto enter = [](QMultiMap<int, quint32>& map, QMap<quint32, quint32>& masks, int key,
                          quint32 stream, quint32 bit) {
        if (!map.contains(key, stream))
            map.insert(key, stream);
        masks[stream] |= bit;
    };
    for (quint32 sig : *mHost.selectedSignals) {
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
        const QString label = Fixed(sd->label, kVexaLabelLen);
        const quint32 bit = 1u << ((sig & 0xFF) % 32);
        if (sd->dataType != 1 && sd->dataType != 8) {
            const bool legacy = label.contains("NEV Legacy Events", Qt::CaseInsensitive);
            if (!legacy && !label.contains("Spike", Qt::CaseInsensitive) &&
                !label.contains("Stim", Qt::CaseInsensitive))
                continue;
            if (!nevMap.values().contains(stream))
                nevMap.insert(legacy ? 16 : key, stream);
            continue;
        }
        if (format == 1 || format == 2)
            enter(edfMap, edfMask, key, stream, bit);
        if (format == 0 || format == 2) {
            if (sd->dataType == 1) {
                for (int g = 0; g < NsxCount; ++g)
                    if (sd->periodTicks == NsxPeriods[g])
                        enter(nsxMap[g], nsxMask[g], key, stream, bit);
            } else {
                for (int g = 0; g < NfxCount; ++g)
                    if (sd->periodTicks == NfxPeriods[g])
                        enter(nfxMap[g], nfxMask[g], key, stream, bit);
            }
        }
    }
    bool any = !nevMap.isEmpty() || !edfMap.isEmpty();
    for (int g = 0; g < NsxCount; ++g)
        any = any || !nsxMap[g].isEmpty();
    for (int g = 0; g < NfxCount; ++g)
        any = any || !nfxMap[g].isEmpty();
    if (!any)
        return false;
    SetupOpxHrtbtReader();
    bool ok = SetupReaders(mNevRec, nevMap, nullptr);
    const bool edfOk = SetupEdfReader(mEdfRec, edfMap, &edfMask);
    for (int g = 0; g < NsxCount; ++g)
        ok = SetupReaders(mNsxRecs[g], nsxMap[g], &nsxMask[g]) && ok;
    for (int g = 0; g < NfxCount; ++g)
        ok = SetupReaders(mNfxRecs[g], nfxMap[g], &nfxMask[g]) && ok;
    // The EDF+ set-up fails only when its records cannot be written at all.
    return mOpxHrtbtReader && ok && edfOk;
}

namespace {
QList<quint32> StreamOrder(QMultiMap<int, quint32>& map)
{
    QList<quint32> out;
    for (int key : map.uniqueKeys()) {
        QList<quint32> s = map.values(key);
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        out += s;
    }
    return out;
}
} // namespace

bool RecFileWriter::SetupReaders(RecInfo& rec, QMultiMap<int, quint32>& keyToStreams,
                                 QMap<quint32, quint32>* streamMasks)
{
    const QString where = "bool FileSaverNev::SetupReaders(RecInfo &, QMultiMap<int, quint32> &, QMap<quint32, quint32> *)";
    auto* nxx = dynamic_cast<NxxRecInfo*>(&rec);
    auto* nsx = dynamic_cast<NSxRecInfo*>(&rec);
    auto* nfx = dynamic_cast<NFxRecInfo*>(&rec);
    const bool isNev = &rec == &mNevRec;
    if (nxx && !nsx && !nfx) {
        VexaLogger::LogError("Expected RecInfo to be of type NSxRecInfo or NFxRecInfo but it was neither", where);
        return false;
    }
    rec.mStreams = StreamOrder(keyToStreams);
    if (rec.mStreams.isEmpty())
        return true;
    const int n = rec.mStreams.size();
    if (nxx) {
        nxx->mFilled.fill(0, n);
        nxx->mStreamOffset.fill(0, n);
        nxx->mStreamBytes.fill(0, n);
        nxx->mSigMasks.fill(0, n);
        nxx->mFrameBytes = 0;
    }
    RecHeaderBuilder b(mHost.cache);
    quint32 offset = 0;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        const quint32 stream = rec.mStreams[i];
        const VexaOutputStreamDesc* sd = mHost.cache->StreamDescSHMEM(stream);
        if (!mHost.cache->ModuleDescSHMEM(stream & 0xFFFF0000u) || !sd) {
            ok = false;
            break;
        }
        VexaReader* reader = mHost.cache->NewStreamReader(stream);
        if (!reader) {
            ok = false;
            break;
        }
        RaisePeriod(sd->periodTicks);
        const QString label = Fixed(sd->label, kVexaLabelLen);
        quint32 physSrc = 0;
        quint16 electrode = 0;
        if (label.contains("Spike", Qt::CaseInsensitive) &&
            !label.contains("Spike (30 kHz)", Qt::CaseInsensitive)) {
            CNEUEVFLT* flt = b.MakeNEUEVFLT(stream);
            CNEUEVWAV* wav = b.MakeNEUEVWAV(stream);
            if (flt && wav) {
                mNevRec.mWavHdrs.append(wav);
                mNevRec.mFltHdrs.append(flt);
                electrode = wav->electrodeId;
            } else {
                delete flt;
                delete wav;
                ok = false;
            }
            physSrc = mHost.cache->SignalPhysSrcDescGUID(stream);
        }
        if (label.contains("Stim", Qt::CaseInsensitive)) {
            if (CNEUEVWAV* wav = b.MakeNEUEVWAV(stream)) {
                mNevRec.mWavHdrs.append(wav);
                electrode = wav->electrodeId;
            } else {
                ok = false;
            }
            physSrc = mHost.cache->SignalPhysSrcDescGUID(stream);
        } else if (label.contains("NEV Legacy Events", Qt::CaseInsensitive)) {
            for (int k = 0; k < sd->signalCount; ++k)
                if (CDIGLABEL* d = b.MakeDIGLABEL(stream | quint32(k)))
                    mNevRec.mDigLabels.append(d);
        } else if (sd->dataType == 1 || sd->dataType == 8) {
            const quint32 mask = streamMasks && streamMasks->contains(stream) ? streamMasks->value(stream)
                                                                              : 0xFFFFFFFFu;
            const int count = BitsSet(mask, sd->signalCount);
            const quint32 bytes = quint32(count) * (sd->dataType == 8 ? 4 : 2);
            if (sd->dataType == 8 && !nfx) {
                VexaLogger::LogError("Expected RecInfo to be of type NFxRecInfo but it was not", where);
                ok = false;
            } else if (sd->dataType == 1 && !nsx) {
                VexaLogger::LogError("Expected RecInfo to be of type NSxRecInfo but it was not", where);
                ok = false;
            } else {
                nxx->mSigMasks[i] = mask;
                if (nfx)
                    nfx->mExtHdrs += b.MakeNfxExtHdrs(stream, mask);
                else
                    nsx->mExtHdrs += b.MakeNsxExtHdrs(stream, mask);
                nxx->mStreamOffset[i] = offset;
                nxx->mStreamBytes[i] = bytes;
                offset += bytes;
            }
        }
        if (isNev && physSrc && !mNevRec.mLblHdrs.contains(physSrc))
            if (CNEUEVLBL* l = b.MakeNEUEVLBL(stream))
                mNevRec.mLblHdrs.insert(physSrc, l);
        rec.mReaders.append(reader);
        if (isNev)
            mNevElectrodeIds.append(electrode);
    }
    if (nxx) {
        nxx->mFrameBytes = offset;
        if (nsx)
            nsx->AllocateSampleGroup();
        else
            nfx->AllocateSampleGroup();
    }
    return ok;
}

int RecFileWriter::EdfRecordTicks(const QList<int>& periods)
{
    long long l = 30;
    for (int p : periods)
        if (p > 0)
            l = std::lcm(l, (long long)p);
    return int(qMin<long long>(l, 30000));
}

bool RecFileWriter::SetupEdfReader(EdfRecInfo& rec, QMultiMap<int, quint32>& keyToStreams,
                                   QMap<quint32, quint32>* streamMasks)
{
    qDeleteAll(rec.mSignals);
    rec.mSignals.clear();
    rec.mStreams = StreamOrder(keyToStreams);
    if (rec.mStreams.isEmpty())
        return true;
    const int n = rec.mStreams.size();
    rec.mFilled.fill(0, n);
    rec.mStreamOffset.fill(0, n);
    rec.mStreamBytes.fill(0, n);
    rec.mSigMasks.fill(0, n);
    VexaCache* cache = mHost.cache;
    int total = 0;
    quint32 offset = 0;
    QList<int> periods;
    for (int i = 0; i < n; ++i) {
        const quint32 stream = rec.mStreams[i];
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
        if (!cache->ModuleDescSHMEM(stream & 0xFFFF0000u) || !sd)
            break;
        VexaReader* reader = cache->NewStreamReader(stream);
        if (!reader)
            break;
        RaisePeriod(sd->periodTicks);
        const QString label = Fixed(sd->label, kVexaLabelLen);
        if (!label.contains("Stim", Qt::CaseInsensitive) &&
            !label.contains("NEV Legacy Events", Qt::CaseInsensitive) &&
            (sd->dataType == 1 || sd->dataType == 8)) {
            const quint32 mask = streamMasks && streamMasks->contains(stream) ? streamMasks->value(stream)
                                                                              : 0xFFFFFFFFu;
            const int count = BitsSet(mask, sd->signalCount);
            rec.mSigMasks[i] = mask;
            if (count > 0)
                periods.append(sd->periodTicks);
            float scale = 1.0f;
            if (sd->dataType == 8) {
                const VexaPhysicalChannelDesc* pc = cache->SignalSource(
                    quint8(stream >> 24), quint8(stream >> 16), int(sd->firstSignalDescId));
                const double full = pc ? double(1ull << qBound(1, int(pc->adcBits), 63) >> 1) *
                                             double(pc->bitsToUnits)
                                       : 0.0;
                scale = full > 0.0 ? float(32767.0 / full) : 1.0f;
            }
            auto* s = new EdfSignals;
            s->mSigCnt = count;
            s->mStream = stream;
            s->mSigMask = mask;
            s->mPeriod = sd->periodTicks;
            s->mReader = reader;
            s->mScale = scale;
            rec.mSignals.append(s);
            total += count;
            rec.mStreamOffset[i] = offset;
            offset += quint32(count) * 2;
        }
        rec.mReaders.append(reader);
    }
    const int ticks = EdfRecordTicks(periods);
    delete rec.mEntity;
    rec.mEntity = new EDFPlusEntity(total, ticks);
    rec.mFrameBytes = offset;
    delete[] rec.mSampleGroup;
    rec.mSampleGroup = offset ? new qint16[offset / 2]() : nullptr;
    // A record holds at most 65,535 samples, the annotation signal's included.
    qint64 samples = 30;
    for (const EdfSignals* s : qAsConst(rec.mSignals))
        samples += qint64(s->mSigCnt) * (ticks / qMax<quint32>(s->mPeriod, 1));
    if (samples > EDFPlusEntity::MaxRecordSamples) {
        AddError(QString("The EDF+ data record of %1 samples exceeds the limit of %2; select fewer signals for EDF+")
                     .arg(samples)
                     .arg(EDFPlusEntity::MaxRecordSamples));
        return false;
    }
    MakeEdfHeaders(rec);
    return true;
}

bool RecFileWriter::SyncReaders(quint32* time, quint8 period)
{
    VexaCache* cache = mHost.cache;
    const quint32 now = cache->ProcClock(1);
    const quint32 t = time ? *time : now - 600;
    const quint32 start = period ? t - t % period : t;
    const quint32 bufferMs = cache->StreamBufferTimeMs();
    bool ok = now - start < bufferMs * 30u - 1500u && bufferMs * 30u > 1500u;
    if (ok) {
        QList<VexaReader*> readers;
        readers += mEdfRec.mReaders;
        for (NxxRecInfo* r : NxxRecs())
            readers += r->mReaders;
        if (mOpxHrtbtReader)
            readers.append(mOpxHrtbtReader);
        readers += mNevRec.mReaders;
        for (int i = 0; i < readers.size(); ++i) {
            // The heartbeat goes to its own packet at or before the start.
            quint32 at = start;
            if (readers[i] == mOpxHrtbtReader && readers[i]->StreamDesc() && readers[i]->StreamDesc()->periodTicks)
                at = start - start % readers[i]->StreamDesc()->periodTicks;
            if (!readers[i]->SeekTime(at)) {
                // Event and heartbeat rings are not timed: they follow the
                // clock from the newest packet on.
                const quint8 type = readers[i]->StreamDesc() ? readers[i]->StreamDesc()->dataType : 0;
                if (type != 1 && type != 8) {
                    readers[i]->SeekWriter();
                    continue;
                }
                AddError(QString("Synchronization failed for reader[%1] - target sync time[%2] current time[%3]")
                             .arg(i + 1)
                             .arg(t)
                             .arg(now));
                ok = false;
                break;
            }
        }
    }
    if (time)
        *time = ok ? start : 0;
    return ok;
}

// ---------------------------------------------------------------------------
// Names and start

bool RecFileWriter::CreateFileInfo()
{
    QString dir = mHost.fileDirPath ? mHost.fileDirPath() : QString();
    if (!dir.endsWith('\\') && !dir.endsWith('/'))
        dir += QDir::separator();
    const QString base = dir + (mHost.recordingLabel ? mHost.recordingLabel() : QString());
    const int segment = mHost.segment ? *mHost.segment : 0;
    QString suffix;
    if (segment != 0)
        suffix = mHost.suffixType && *mHost.suffixType == 1 ? QDateTime::currentDateTime().toString("_yyyyMMddhhmmss")
                                       : QString("(%1)").arg(segment);
    for (int g = 0; g < NsxCount; ++g)
        mNsxRecs[g].mFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, QString(".ns%1").arg(g + 1)));
    for (int g = 0; g < NfxCount; ++g)
        mNfxRecs[g].mFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, QString(".nf%1").arg(g + 1)));
    mEdfRec.mBasePath = base;
    mEdfRec.mSegSuffix = suffix;
    mEdfRec.mFileIndex = 0;
    mEdfRec.SetFileEDF();
    mNevRec.SetFilePathInfo(base, suffix);
    QList<QFileInfo> paths = {mNevRec.mNevFileInfo, mNevRec.mTimesFileInfo, mEdfRec.mFileInfo};
    for (NxxRecInfo* r : NxxRecs())
        paths.append(r->mFileInfo);
    for (const QFileInfo& p : paths) {
        if (QFileInfo::exists(p.absoluteFilePath())) {
            *mHost.errorFlags = 4;
            AddError("File(s) with same name(s) already exists.");
            return false;
        }
    }
    return true;
}

void RecFileWriter::ClearRecordingInfo()
{
    ClearTimeInfo();
    mNevRec.ClearFileInfo();
    for (NxxRecInfo* r : NxxRecs())
        r->ClearRecordingInfo();
    mWriteFailed = false;
}

int RecFileWriter::StartFiles(quint32* time, bool* ok)
{
    ClearRecordingInfo();
    const quint32 now = mHost.cache->ProcClock(1);
    quint32 t = time ? *time : now - 600;
    const bool namesOk = CreateFileInfo();
    const bool syncOk = SyncReaders(&t, *mHost.largestReaderPeriod);
    if (!syncOk) {
        AddError("Could not access data for specified time");
        VexaLogger::LogError("Could not access data for specified time",
                             "int FileSaverNev::StartFiles(quint32 *, bool *)");
    }
    if (!namesOk || !syncOk) {
        if (time)
            *time = 0;
        if (ok)
            *ok = false;
        return -1;
    }
    mStartTime = mResumeTime = t;
    mNetClock = now;
    mNetClockWraps = 0;
    mClockResetCnt = mOpxHrtbtReader ? mOpxHrtbtReader->ClockResetCnt() : 0;
    *mHost.latestDataTime = now;
    mLastSafetyPatch = now;
    std::memset(mNevEvtPkt + 4, 0, 2);
    std::memset(mNevEvtPkt + 20, 0, 92);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm utc{};
    const time_t secs = tv.tv_sec;
    gmtime_r(&secs, &utc);
    mStartSysTime = {quint16(utc.tm_year + 1900), quint16(utc.tm_mon + 1), quint16(utc.tm_wday),
                     quint16(utc.tm_mday), quint16(utc.tm_hour), quint16(utc.tm_min),
                     quint16(utc.tm_sec), quint16(tv.tv_usec / 1000)};

    const QString comment = Comment();
    int sum = 0;
    QString error;
    const auto add = [&](int r) {
        if (r < 0 && !error.isEmpty())
            AddError(error);
        error.clear();
        sum += r;
    };
    add(StartFileEdf(&mStartSysTime, mStartTime, mEdfRec));
    add(mNevRec.StartFile(&mStartSysTime, mStartTime, QString("Corvane[%1]").arg(mHost.version),
                          comment, &error));
    for (int g = 0; g < NsxCount; ++g)
        add(mNsxRecs[g].StartFile(NsxPeriods[g], &mStartSysTime, mStartTime, mHost.version, comment, &error));
    for (int g = 0; g < NfxCount; ++g)
        add(mNfxRecs[g].StartFile(NfxPeriods[g], &mStartSysTime, mStartTime, mHost.version, comment, &error));
    mJournal.NewSegment();
    WriteJournal(false);
    const bool good = mHost.errors->isEmpty();
    if (time)
        *time = good ? t : 0;
    if (ok)
        *ok = good;
    return good ? sum - 1 : -1;
}

void RecFileWriter::WriteJournal(bool atFileEnd)
{
    QList<OpenRecordingJournal::Entry> entries;
    for (NxxRecInfo* r : NxxRecs()) {
        if (!r->IsOpen() || r->mPackets.isEmpty())
            continue;
        const qint64 pos = atFileEnd ? r->mFile->pos() : qint64(r->mPackets.last()->filePos);
        entries.append({r->mFileInfo.absoluteFilePath(), pos});
    }
    if (!mJournal.Write(entries))
        VexaLogger::LogWarning(QString("Could not write the journal of open recording files [%1]").arg(mJournal.Path()),
                               "void RecFileWriter::WriteJournal(bool)");
}

QStringList RecFileWriter::CurFileNames() const
{
    QStringList names;
    if (!mEdfRec.mReaders.isEmpty())
        names << mEdfRec.mFileInfo.fileName();
    if (!mNevRec.mReaders.isEmpty())
        names << mNevRec.mNevFileInfo.fileName();
    for (const auto& r : mNsxRecs)
        if (!r.mReaders.isEmpty())
            names << r.mFileInfo.fileName();
    for (const auto& r : mNfxRecs)
        if (!r.mReaders.isEmpty())
            names << r.mFileInfo.fileName();
    return names;
}

QDateTime RecFileWriter::ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc)
{
    if (!utc)
        return QDateTime();
    const QDateTime t(QDate(utc->wYear, utc->wMonth, utc->wDay),
                      QTime(utc->wHour, utc->wMinute, utc->wSecond), Qt::UTC);
    return t.toLocalTime();
}

// ---------------------------------------------------------------------------
// Data

int RecFileWriter::UpdateNetTime()
{
    const quint32 c = mHost.cache->ProcClock(1);
    int wrapped = 0;
    if (c < mNetClock) {
        ++mNetClockWraps;
        wrapped = 1;
    }
    mNetClock = c;
    return wrapped;
}

int RecFileWriter::HandleStreamData(bool paused)
{
    if (mOpxHrtbtReader) {
        const quint32 resets = mOpxHrtbtReader->ClockResetCnt();
        if (resets != mClockResetCnt) {
            mClockResetCnt = resets;
            const QString label = mHost.recordingLabel ? mHost.recordingLabel() : QString();
            const QString dir = mHost.fileDirPath ? mHost.fileDirPath() : QString();
            const QString msg = QObject::tr(
                "The recording [%1]<br>in directory [%2]<br>has been stopped because a gap in instrument timestamps larger than 1 hour was detected.<br>This gap was caused either by an interruption in network connectivity or a power cycle of the instrument during the recording.")
                                    .arg(label, dir);
            if (mHost.error)
                mHost.error(13, msg);
            if (mHost.stopRec)
                mHost.stopRec(0);
            return -1;
        }
    }
    UpdateNetTime();
    if (paused)
        return 0;
    const int r = WriteNewData();
    if (mWriteFailed)
        return -1;
    // About once a second: what a killed recording leaves stays readable.
    if (mNetClock - mLastSafetyPatch >= 30000u && mNetClock - mLastSafetyPatch < kDayTicks) {
        mLastSafetyPatch = mNetClock;
        SafetyPatch();
    }
    return r;
}

bool RecFileWriter::SafetyPatch()
{
    bool ok = true;
    if (mNevRec.IsOpen()) {
        quint64 now = (mNetClockWraps << 32) | mNetClock;
        if (WriteNevBuffer(kHoldBack, &now, false) < 0)
            ok = false;
        ok = mNevRec.FlushFiles() && ok;
    }
    for (NxxRecInfo* r : NxxRecs())
        if (r->IsOpen())
            ok = r->PatchLastPacket() && ok;
    if (mEdfRec.IsOpen() && mEdfRec.mEntity)
        ok = mEdfRec.mEntity->SetNumberRecordsWritten(mEdfRec.mFile) && ok;
    return ok;
}

int RecFileWriter::WriteNewData()
{
    int sum = 0;
    if (mNevRec.IsOpen())
        sum += BufferNewDataNev();
    // Events become due as they age: write what is due on every pass.
    if (mNevRec.IsOpen() && !mNevRec.mPktsByTime.empty()) {
        quint64 now = (mNetClockWraps << 32) | mNetClock;
        WriteNevBuffer(kHoldBack, &now, false);
    }
    for (int g = 0; g < NsxCount; ++g)
        sum += qMax(0, WriteNewDataNxx(NsxPeriods[g], mNsxRecs[g]));
    for (int g = 0; g < NfxCount; ++g)
        sum += qMax(0, WriteNewDataNxx(NfxPeriods[g], mNfxRecs[g]));
    for (int i = 0; i < 20; ++i)
        if (WriteNewDataEdf(mEdfRec) <= 0)
            break;
    return sum;
}

int RecFileWriter::BufferNewDataNev()
{
    if (mNevRec.mReaders.isEmpty())
        return 0;
    int count = 0;
    unsigned char scratch[kVexaMaxPacketBytes + 4];
    for (int i = 0; i < mNevRec.mReaders.size(); ++i) {
        VexaReader* reader = mNevRec.mReaders[i];
        const VexaOutputStreamDesc* sd = reader->StreamDesc();
        int taken = 0;
        while (taken < 20) {
            if (!reader->HasPackets())
                break;
            if (mNevRec.mFreeBufs.isEmpty()) {
                WriteNevBuffer(kHoldBack, nullptr, false);
                if (mNevRec.mFreeBufs.isEmpty())
                    break;  // every buffer holds a packet not yet due
            }
            const int result = int(reader->ReadNextPkt(scratch));
            Monitor(reader, result, i, 0);
            if (result < 1)
                break;
            quint32 t;
            std::memcpy(&t, scratch + 4, 4);
            if (mNetClock - mResumeTime < kHoldBack && t - mResumeTime > kDayTicks)
                continue;  // stamped before the resume time
            unsigned char* buf = mNevRec.mFreeBufs.takeLast();
            // The copy is bounded by the buffer whatever the ring holds.
            const int size = qMin<int>(scratch[0] * 4, NevRecInfo::SlotBytes - 8);
            std::memset(buf, 0, NevRecInfo::SlotBytes);
            std::memcpy(buf + 8, scratch, size_t(qMax(size, 8)));
            buf[8] = quint8(qMin<int>(scratch[0], (NevRecInfo::SlotBytes - 8) / 4));
            if (mNevRec.mPktTimeWraps < 0) {
                mNevRec.mPktsWritten = 0;
                mNevRec.mPktTimeWraps = 0;
                mNevRec.mFirstPktTime = mNevRec.mLastPktTime = t;
                mNevRec.mLastWrittenTime = mStartTime;
            } else {
                const qint64 elapsed = mHost.elapsedMs ? *mHost.elapsedMs : 0;
                if (elapsed <= 599 && t - mNevRec.mFirstPktTime >= kDayTicks + 1)
                    mNevRec.mFirstPktTime = t;
                if (t - mNevRec.mLastPktTime <= kDayTicks - 1) {
                    if (t < mNevRec.mLastPktTime)
                        ++mNevRec.mPktTimeWraps;
                    mNevRec.mLastPktTime = t;
                }
                AdvanceLatest(t);
            }
            const quint32 type = sd ? sd->dataType : 0;
            const quint32 pos = quint32(i);
            std::memcpy(buf, &type, 4);
            std::memcpy(buf + 4, &pos, 4);
            mNevRec.mPktsByTime.emplace(KeyFor(t), buf);
            ++taken;
            count += 112;
        }
    }
    return count;
}

int RecFileWriter::WriteNevBuffer(quint64 holdBack, quint64* now, bool countPending)
{
    quint64 clock;
    if (now) {
        clock = *now;
    } else {
        UpdateNetTime();
        clock = (mNetClockWraps << 32) | mNetClock;
    }
    QByteArray pkts, keys;
    auto it = mNevRec.mPktsByTime.begin();
    while (it != mNevRec.mPktsByTime.end()) {
        const quint64 key = it->first;
        if (key <= clock && clock - key < holdBack)
            break;
        unsigned char* buf = it->second;
        it = mNevRec.mPktsByTime.erase(it);
        mNevRec.mFreeBufs.append(buf);
        quint32 type, pos, t;
        std::memcpy(&type, buf, 4);
        std::memcpy(&pos, buf + 4, 4);
        const unsigned char* src = buf + 8;
        std::memcpy(&t, src + 4, 4);
        const quint32 ts = t - mStartTime;
        unsigned char out[112] = {};
        if (type == 2) {
            std::memcpy(out, &ts, 4);
            const quint16 id = int(pos) < mNevElectrodeIds.size() ? mNevElectrodeIds[int(pos)] : 0;
            std::memcpy(out + 4, &id, 2);
            out[6] = src[12];
            std::memcpy(out + 8, src + 16, 104);
        } else {
            if (int(src[0]) * 4 - 12 < 14)
                continue;  // too short for an event
            std::memcpy(mNevEvtPkt, &ts, 4);
            std::memcpy(mNevEvtPkt + 6, src + 12, 14);
            std::memcpy(out, mNevEvtPkt, 112);
        }
        pkts.append(reinterpret_cast<const char*>(out), 112);
        keys.append(reinterpret_cast<const char*>(&key), 8);
        mNevRec.mLastWrittenTime = quint32(key);
    }
    if (!pkts.isEmpty()) {
        QString error;
        if (!mNevRec.WritePackets(pkts, keys, &error)) {
            AddError(error);
            mWriteFailed = true;
            if (now)
                *now = clock;
            return -1;
        }
    }
    if (now)
        *now = clock;
    return countPending ? int(112 * mNevRec.mPktsByTime.size()) : 0;
}

int RecFileWriter::WriteNewDataNxx(int period, NxxRecInfo& rec)
{
    if (!rec.IsOpen() || rec.mReaders.isEmpty() || rec.mPackets.isEmpty())
        return 0;
    for (VexaReader* r : qAsConst(rec.mReaders)) {
        if (!r->StreamDesc()) {
            VexaLogger::LogError("Stream Reader has no StreamDescriptor",
                                 "int FileSaverNev::WriteNewDataNxx(int, NxxRecInfo &)");
            return 0;
        }
    }
    auto* frame = static_cast<unsigned char*>(rec.SampleGroup());
    if (!frame)
        return 0;
    const bool is16 = rec.mReaders.first()->StreamDesc()->dataType == 1;
    const int sampleSize = is16 ? 2 : 4;
    const auto* fill = is16 ? reinterpret_cast<const unsigned char*>(mHost.nsxFill)
                            : reinterpret_cast<const unsigned char*>(mHost.nfxFill);
    const quint32 base = mStartTime + quint32(rec.mPackets.last()->hdr.timestamp);
    const int steps = int(600.0f / float(period));
    if (steps < 1)
        return 0;
    unsigned char scratch[kVexaMaxPacketBytes];
    for (int s = 0; s < steps; ++s) {
        quint32 T = quint32(rec.mPackets.last()->hdr.points) * quint32(period) + base;
        for (int i = 0; i < rec.mReaders.size(); ++i) {
            if (rec.mFilled[i])
                continue;
            VexaReader* reader = rec.mReaders[i];
            const int n = reader->StreamDesc()->signalCount;
            const int len = n * sampleSize;
            unsigned char* dst = frame + rec.mStreamOffset[i];
            const quint32 mask = rec.mSigMasks[i];
            const bool whole = (mask & AllSignals(n)) == AllSignals(n) && n <= 32;
            unsigned char* buf = whole ? dst : scratch;
            if (!whole && len > int(sizeof(scratch)))
                continue;
            quint32 pktTime = 0;
            const int result = int(reader->ReadNextPktData(buf, len, &pktTime, &T));
            if (result == 0)
                continue;
            rec.mFilled[i] = 1;
            ++rec.mFilledCnt;
            rec.mLastSampleTime = T;
            AdvanceLatest(T);
            mHost.readerTimes->insert(reader, KeyFor(T));
            if (result != len) {
                std::memcpy(dst, fill, qMin<quint32>(rec.mStreamBytes[i], 512u * quint32(sampleSize)));
            } else if (!whole) {
                int j = 0;
                for (int k = 0; k < n; ++k)
                    if (mask & (1u << (k % 32)))
                        std::memcpy(dst + sampleSize * j++, scratch + sampleSize * k, size_t(sampleSize));
            }
            Monitor(reader, result, i, T);
        }
        if (rec.mFilledCnt < quint32(rec.mReaders.size()))
            break;
        rec.AppendFrame();
        rec.mFilled.fill(0);
        rec.mFilledCnt = 0;
    }
    QString error;
    const int written = rec.WritePending(&error);
    if (written < 0) {
        AddError(error);
        mWriteFailed = true;
        return -1;
    }
    return written;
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
    if (times.last() - times.first() >= kHourTicks) {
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

void RecFileWriter::DropBufferedFrom(quint64 key)
{
    auto it = mNevRec.mPktsByTime.lower_bound(key);
    while (it != mNevRec.mPktsByTime.end()) {
        mNevRec.mFreeBufs.append(it->second);
        it = mNevRec.mPktsByTime.erase(it);
    }
}

int RecFileWriter::HandlePauseRequest(quint32* time, bool* ok)
{
    quint32 t = time ? *time : mHost.cache->ProcClock(1) - 600;
    // A writer running behind the clock first catches up with the pause:
    // its data is in the rings, and files short of it would fail the pause
    // and so end the recording. Bounded: about 20 s of data.
    const auto shortest = [this] {
        quint64 d = ~quint64(0);
        for (NxxRecInfo* r : NxxRecs())
            if (r->IsOpen() && !r->mPackets.isEmpty())
                d = qMin(d, r->Duration());
        return d;
    };
    const quint64 wanted = quint32(t - mResumeTime);
    for (int pass = 0; pass < 1000 && shortest() < wanted && !mWriteFailed; ++pass) {
        UpdateNetTime();
        if (WriteNewData() <= 0)
            break;
    }
    bool trimOk = true;
    const int change = TrimFiles(&t, &trimOk);
    // The event buffer keeps only what came before the pause, so the NEV
    // file holds exactly the recorded intervals.
    if (mNevRec.IsOpen()) {
        UpdateNetTime();
        quint64 w = mNetClockWraps;
        if (mNetClock < t && w > 0)
            --w;
        DropBufferedFrom((w << 32) | t);
    }
    for (NxxRecInfo* r : NxxRecs())
        if (r->IsOpen() && !r->mPackets.isEmpty())
            r->PatchLastPacket();
    HandlePauseEDF(mEdfRec);
    if (time)
        *time = t;
    if (ok)
        *ok = trimOk;
    return trimOk ? change : -1;
}

int RecFileWriter::HandleUnpauseRequest(quint32* time, bool* ok)
{
    const quint32 now = mHost.cache->ProcClock(1);
    quint32 t = time ? *time : now - 600;
    const quint32 asked = t;
    const bool synced = SyncReaders(&t, *mHost.largestReaderPeriod) && (!time || t == asked);
    mResumeTime = t;
    mClockResetCnt = mOpxHrtbtReader ? mOpxHrtbtReader->ClockResetCnt() : mClockResetCnt;
    *mHost.latestDataTime = now;
    int bytes = 0;
    QString error;
    // Journal first: a writer killed between the two still has its files
    // repaired from the right packet.
    WriteJournal(true);
    for (NxxRecInfo* r : NxxRecs()) {
        r->mFilled.fill(0);
        r->mFilledCnt = 0;
        const int n = r->NewPacket(t - mStartTime, &error);
        if (n < 0) {
            AddError(error);
            mWriteFailed = true;
        } else {
            bytes += n;
        }
    }
    const quint32 format = mHost.fileFormat ? *mHost.fileFormat : 0;
    if (format == 1 || format == 2)
        bytes += qMax(0, NewUnpauseFileEDF(mEdfRec, t));
    if (time)
        *time = t;
    const bool good = synced && !mWriteFailed;
    if (ok)
        *ok = good;
    return good ? bytes : -1;
}

int RecFileWriter::CloseFiles(quint32* time, bool* ok)
{
    const quint32 t = time ? *time : mHost.cache->ProcClock(1) - 600;
    const bool nevOpen = mNevRec.IsOpen();
    int pending = 0;
    if (nevOpen) {
        // Every buffered packet is due; those at or after the stop are cut
        // by the trim below.
        quint64 key = (mNetClockWraps << 32) | t;
        pending = qMax(0, WriteNevBuffer(0, &key, true));
    }
    quint32 stop = t;
    bool trimOk = true;
    const int change = TrimFiles(&stop, &trimOk);
    if (ok)
        *ok = *ok && trimOk && !mWriteFailed;
    const bool good = trimOk && !mWriteFailed;
    if (mNevRec.mNevFile && mNevRec.mNevFile->isOpen())
        mNevRec.mNevFile->close();
    if (mNevRec.mTimesFile && mNevRec.mTimesFile->isOpen()) {
        mNevRec.mTimesFile->close();
        if (!mNevRec.mTimesFile->remove())
            AddError(QString("could not delete temporary file [%1]").arg(mNevRec.mTimesFileInfo.absoluteFilePath()));
    }
    const bool edfWritten = mEdfRec.mFile != nullptr;
    CloseFileEdf(mEdfRec);
    for (NxxRecInfo* r : NxxRecs()) {
        if (r->IsOpen() && !r->mPackets.isEmpty()) {
            r->PatchLastPacket();
            r->mFile->close();
        }
    }
    mJournal.Remove();
    const quint32 format = mHost.fileFormat ? *mHost.fileFormat : 0;
    if (good && (!ok || *ok) && (format == 1 || format == 2) && nevOpen && edfWritten &&
        mHost.edfMerge)
        mHost.edfMerge(mEdfRec.mBasePath, int(mEdfRec.mFileIndex) + 1);
    if (time)
        *time = t;
    return change - pending;
}

bool RecFileWriter::FlushFiles()
{
    bool ok = mNevRec.FlushFiles();
    for (NxxRecInfo* r : NxxRecs())
        ok = r->FlushFiles() && ok;
    return mEdfRec.FlushFiles() && ok;
}

void RecFileWriter::ClearTimeInfo()
{
    mStartTime = mResumeTime = mNetClock = 0;
    mNetClockWraps = ~quint64(0);
    mClockResetCnt = ~quint32(0);
    *mHost.latestDataTime = 0;
    mHost.readerTimes->clear();
}

void RecFileWriter::ClearInfoOpxHeartbeat()
{
    delete mOpxHrtbtReader;
    mOpxHrtbtReader = nullptr;
}

void RecFileWriter::ClearState()
{
    ClearTimeInfo();
    mEdfRec.Clear();
    mNevRec.Clear();
    for (auto& r : mNsxRecs)
        r.Clear();
    for (auto& r : mNfxRecs)
        r.Clear();
    mNevElectrodeIds.clear();
    ClearInfoOpxHeartbeat();
    mWriteFailed = false;
}

int RecFileWriter::TrimFiles(quint32* stopTime, bool* ok)
{
    bool good = true;
    int change = 0;
    const QList<NxxRecInfo*> recs = NxxRecs();
    quint64 shortest = ~quint64(0);
    bool anyFile = false;
    for (NxxRecInfo* r : recs) {
        anyFile = anyFile || r->IsOpen();
        const quint64 d = r->Duration();
        if (d > 0)
            shortest = qMin(shortest, d);
    }
    if (shortest == ~quint64(0)) {
        if (anyFile) {
            AddError(QObject::tr("Continuous files do not have any data"));
            good = false;
        }
    } else {
        quint64 n = shortest / 60;
        if (stopTime) {
            const quint32 d = (*stopTime - mResumeTime) / 60;
            if (d <= n) {
                n = d;
            } else {
                AddError(QObject::tr("Could not trim continuous data file(s) to correct length."));
                good = false;
            }
        }
        for (int i = 0; i < recs.size(); ++i) {
            const int per = i < NsxCount ? NsxPeriods[i] : NfxPeriods[i - NsxCount];
            change += TrimFileNxx(*recs[i], int(n * 60 / quint64(per)));
        }
    }
    if (mNevRec.IsOpen() && stopTime) {
        UpdateNetTime();
        quint64 w = mNetClockWraps;
        if (mNetClock < *stopTime && w > 0)
            --w;
        const quint64 key = (w << 32) | *stopTime;
        bool nevOk = false;
        change += TrimFileNev(key, &nevOk);
        good = good && nevOk;
    }
    if (ok)
        *ok = good;
    return change;
}

int RecFileWriter::TrimFileNxx(NxxRecInfo& rec, int points)
{
    // Trim points count from the start of the last packet: only the frames
    // of the current interval are cut.
    return rec.Trim(quint32(qMax(points, 0)));
}

int RecFileWriter::TrimFileNev(quint64 stopKey, bool* ok)
{
    bool good = false;
    const int change = mNevRec.Trim(stopKey, &good);
    if (!good) {
        const QString msg = QObject::tr("Could not trim NEV file to correct length.");
        AddError(msg);
        VexaCache::RLog(VexaLogger::LOG_ERROR, msg, "int FileSaverNev::TrimFileNev(QFile *, QFile *, quint64, bool *)");
    }
    if (ok)
        *ok = good;
    return change;
}

// ---------------------------------------------------------------------------
// EDF+

bool RecFileWriter::MakeEdfHeaders(EdfRecInfo& rec)
{
    EDFPlusEntity* e = rec.mEntity;
    VexaCache* cache = mHost.cache;
    if (!e || !cache)
        return false;
    const QString where = "bool FileSaverNev::MakeEdfHeaders(EdfRecInfo &)";
    int s = 0;
    for (const EdfSignals* sig : qAsConst(rec.mSignals)) {
        const quint8 p = quint8(sig->mStream >> 24), m = quint8(sig->mStream >> 16);
        const VexaModuleDesc* md = cache->ModuleDescSHMEM(p, m);
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(sig->mStream);
        if (!md || !sd)
            continue;
        const QString feLabel = cache->FrontEndLabel(p, m, false).replace('-', ' ');
        const QString streamLabel = Fixed(sd->label, kVexaLabelLen).remove('-');
        double r16 = double(sd->bitsToUnits) * 32767.0;
        for (int i = 0; i < sd->signalCount; ++i) {
            if (!(sig->mSigMask & (1u << (i % 32))))
                continue;
            const QString label = m == 33 ? QString("E 1 %1 Analog").arg(i + 1)
                                          : QString("%1 %2 %3").arg(feLabel).arg(i + 1).arg(streamLabel);
            e->SetSignalLabel(s, label.left(16));
            e->SetNumberSamples(s, quint16(e->RecordTicks() / qMax<quint32>(sig->mPeriod, 1)));
            QString unit = Fixed(sd->units, 4);
            if (unit.isEmpty()) {
                unit = "X";
                VexaLogger::LogError(QString("Empty unit string with %1 signal #%2 index#3").arg(label).arg(i + 1), where);
            }
            if (sd->dataType == 1) {
                if (Fixed(md->moduleLabel, kVexaLabelLen).contains("vond-32 front end", Qt::CaseInsensitive) &&
                    Fixed(sd->label, kVexaLabelLen).contains("status", Qt::CaseInsensitive)) {
                    if (const VexaPhysicalChannelDesc* pc = cache->PhysChanDescByIdx(p, m, i + 32))
                        r16 = double(pc->bitsToUnits) * 32767.0;
                    else
                        VexaLogger::LogError(QString("Could not find Physical Channel Descriptor for proc[%1] mod[%2] physChanDescIdx[%3]")
                                                 .arg(p)
                                                 .arg(m)
                                                 .arg(i + 32),
                                             where);
                }
                e->SetSignalPhysicalDimension(s, unit);
                // Physical limits keep their decimals: 32767 digital is
                // exactly 32767 x the factor.
                e->SetPhysicalMinMax(s, -r16, r16);
                e->SetDigitalMinMax(s, -32768, 32767);
            } else {
                const VexaPhysicalChannelDesc* pc = cache->SignalSource(p, m, int(sd->firstSignalDescId) + i);
                double range = pc ? double(1ull << qBound(1, int(pc->adcBits), 63) >> 1) * double(pc->bitsToUnits) : 32767.0;
                // Larger units until the range fits; a unit that cannot be
                // scaled keeps its range, with one log line.
                for (int step = 0; range > 32767.0 && step < 4; ++step) {
                    if (unit.startsWith('u')) {
                        unit = "mV";
                    } else if (unit.startsWith('m')) {
                        unit = "V";
                    } else {
                        if (unit.startsWith('V'))
                            VexaLogger::LogError(QString("Voltage range (%1) exceeds max (%2) for %3").arg(range).arg(32767).arg(feLabel), where);
                        else
                            VexaLogger::LogError(QString("Unexepected unit type (%1) ").arg(unit), where);
                        break;
                    }
                    range /= 1000.0;
                }
                e->SetSignalPhysicalDimension(s, unit);
                e->SetPhysicalMinMax(s, -range, range);
                e->SetDigitalMinMax(s, -32768, 32767);
            }
            ++s;
        }
    }
    return true;
}

int RecFileWriter::StartFileEdf(const SYSTEMTIME* startTime, quint32 t, EdfRecInfo& rec)
{
    rec.mFileIndex = 0;
    rec.SetFileEDF();
    if (rec.mReaders.isEmpty() || !rec.mEntity)
        return 0;
    rec.mOriginTime = rec.mNextRecordTime = rec.mFileStartTime = t;
    rec.mFileStartTimes.clear();
    delete rec.mFile;
    rec.mFile = new QFile(rec.mFileInfo.absoluteFilePath());
    if (!rec.mFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        AddError(QString("Could not open file: [%1]").arg(rec.mFileInfo.fileName()));
        return -1;
    }
    if (!rec.mEntity->Initialize()) {
        AddError(rec.mEntity->LastError());
        return -1;
    }
    rec.mStartDateTime = ConvertSystemTimeToLocalTime(startTime);
    const QDate d = rec.mStartDateTime.date();
    const QTime tm = rec.mStartDateTime.time();
    const QString equipment = "Corvane Velmar Neuro";
    rec.mEntity->SetLocalRecordingID(d.month(), d.day(), d.year(), nullptr, nullptr, &equipment);
    rec.mEntity->SetStartDateTime(d.month(), d.day(), d.year() % 100, tm.hour(), tm.minute(), tm.second(),
                                  startTime ? startTime->wMilliseconds : 0);
    rec.mEntity->SetStartTimestamp(t);
    rec.mFileStartTimes.append(t);
    const int r = rec.mEntity->WriteHeaders(rec.mFile);
    if (r < 0) {
        AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        return -1;
    }
    return r;
}

bool RecFileWriter::EnsureEdfDataReady(EdfRecInfo& rec)
{
    if (!rec.mEntity)
        return true;
    // Ready when every stream's ring has reached the end of the record:
    // packets the instrument dropped do not hold the record back.
    const quint32 end = rec.mNextRecordTime + quint32(rec.mEntity->RecordTicks());
    for (const EdfSignals* s : qAsConst(rec.mSignals)) {
        const quint32 last = s->mReader->LatestTime() + s->mPeriod;
        if (qint32(last - end) < 0)
            return false;
    }
    return true;
}

int RecFileWriter::WriteNewDataEdf(EdfRecInfo& rec)
{
    if (!rec.IsOpen() || !rec.mEntity || rec.mSignals.isEmpty())
        return 0;
    if (!EnsureEdfDataReady(rec))
        return 0;
    if (!rec.mReaders.first()->StreamDesc()) {
        VexaLogger::LogError("Stream Reader has no StreamDescriptor", "int FileSaverNev::WriteNewDataEdf(EdfRecInfo &)");
        return 0;
    }
    EDFPlusEntity* e = rec.mEntity;
    // Before the record count outgrows its field, the next file begins.
    if (e->RecordsWritten() >= EDFPlusEntity::MaxRecords && !OpenNextEdfFile(rec, rec.mNextRecordTime))
        return 0;
    const quint32 T = rec.mNextRecordTime;
    const double onset = double(T - rec.mFileStartTime) / 30000.0;
    const int ticks = e->RecordTicks();
    unsigned char buf[kVexaMaxPacketBytes];
    int b = 0;
    for (int k = 0; k < rec.mSignals.size(); ++k) {
        const EdfSignals* s = rec.mSignals[k];
        const VexaOutputStreamDesc* sd = s->mReader->StreamDesc();
        const int n = sd ? sd->signalCount : 0;
        const bool is16 = sd && sd->dataType == 1;
        const int width = is16 ? 2 : 4;
        const int len = n * width;
        const int packets = ticks / int(qMax<quint32>(s->mPeriod, 1));
        for (int p = 0; p < packets; ++p) {
            // Each slot takes the packet of its own time: a dropped packet
            // leaves its slot missing instead of shifting the later ones.
            quint32 ref = T + quint32(p) * s->mPeriod;
            quint32 pktTime = 0;
            const int result = len > 0 && len <= int(sizeof(buf))
                                   ? int(s->mReader->ReadNextPktData(buf, len, &pktTime, &ref))
                                   : VexaReader::TooShort;
            int j = 0;
            for (int i = 0; i < n; ++i) {
                if (!(s->mSigMask & (1u << (i % 32))))
                    continue;
                qint16 v = -32768;  // missing sample
                if (result == len) {
                    if (is16) {
                        std::memcpy(&v, buf + 2 * i, 2);
                    } else {
                        float f;
                        std::memcpy(&f, buf + 4 * i, 4);
                        v = EDFPlusEntity::FloatToDigital(f, s->mScale);
                    }
                }
                e->SetSample(b + j, p, v);
                ++j;
            }
            ++rec.mFilledCnt;
            rec.mLastSampleTime = ref;
            AdvanceLatest(ref);
            mHost.readerTimes->insert(s->mReader, KeyFor(ref));
            if (result != 0)
                Monitor(s->mReader, result, k, ref);
        }
        b += s->mSigCnt;
    }
    if (e->SetAnotationStartOnset(onset))
        e->AppendToAnnotation(float(onset), QString::number(T));
    if (e->WriteRecordData(rec.mFile) < 0) {
        AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        mWriteFailed = true;
        return -1;
    }
    rec.mNextRecordTime += quint32(ticks);
    return int(e->RecordBytes());
}

int RecFileWriter::HandlePauseEDF(EdfRecInfo& rec)
{
    if (rec.IsOpen() && rec.mEntity) {
        rec.mEntity->SetNumberRecordsWritten(rec.mFile);
        rec.mFile->close();
    }
    return 0;
}

bool RecFileWriter::CloseFileEdf(EdfRecInfo& rec)
{
    if (!rec.IsOpen() || !rec.mEntity)
        return false;
    rec.mEntity->SetNumberRecordsWritten(rec.mFile);
    rec.mFile->close();
    return true;
}

bool RecFileWriter::OpenNextEdfFile(EdfRecInfo& rec, quint32 t)
{
    return NewUnpauseFileEDF(rec, t) > 0;
}

int RecFileWriter::NewUnpauseFileEDF(EdfRecInfo& rec, quint32 t)
{
    if (rec.mReaders.isEmpty() || !rec.mEntity)
        return 0;
    if (rec.IsOpen()) {
        rec.mEntity->SetNumberRecordsWritten(rec.mFile);
        rec.mFile->close();
    }
    const QDateTime start = rec.mStartDateTime.addMSecs(qint64((t - rec.mOriginTime) / 30));
    rec.mNextRecordTime = rec.mFileStartTime = t;
    rec.mFileIndex += 1;
    rec.SetFileEDF();
    delete rec.mFile;
    rec.mFile = new QFile(rec.mFileInfo.absoluteFilePath());
    if (!rec.mFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // No data reach an unopened file: the failure ends the recording.
        AddError(QString("Could not open file: [%1]").arg(rec.mFileInfo.fileName()));
        mWriteFailed = true;
        return 0;
    }
    rec.mEntity->SetStartTimestamp(t);
    rec.mFileStartTimes.append(t);
    const QDate d = start.date();
    const QTime tm = start.time();
    const int r = rec.mEntity->ResetAfterUnpause(rec.mFile, d.month(), d.day(), d.year() % 100, tm.hour(),
                                                 tm.minute(), tm.second(), tm.msec());
    if (r < 0) {
        AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        mWriteFailed = true;
        return 0;
    }
    return r;
}
