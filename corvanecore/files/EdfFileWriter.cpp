/*
 * Selected continuous signals go into EDF+ files as whole records of equal length, with a new file
 * after a pause or when a file is full. Setup builds the readers, the per-stream signal entries
 * and the EDFPlusEntity, and has to succeed before Open writes the first header. Write then
 * repeats one cycle: wait until each stream covers the record, read one packet per slot, write the
 * record and move mNextRecordTime on. Signal order ties the steps together: MakeHeaders and
 * ReadSignals both number the selected signals by stream, then by mask bit.
 */
#include "EdfFileWriter.h"

#include "EDFPlusEntity.h"
#include "EdfSignals.h"
#include "RecWriterContext.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QFile>

#include <cstring>
#include <numeric>

namespace {
const char* const kHeadersWhere = "bool FileSaverNev::MakeEdfHeaders(EdfRecInfo &)";
constexpr double kDigitalMax = 32767.0;
// The annotation signal's samples in every record.
constexpr qint64 kAnnotationSamples = 30;
// Records written per pass at most.
constexpr int kRecordsPerPass = 20;

// Full scale of a float stream's signal from its physical channel.
double FullScale(const VexaPhysicalChannelDesc* pc)
{
    // Half of the ADC's code range times the size of one step: 16 bits at 0.25 units give 32768 x
    // 0.25 = 8192. The clamp keeps the shift defined for any adcBits.
    return double(1ull << qBound(1, int(pc->adcBits), 63) >> 1) * double(pc->bitsToUnits);
}

// The physical range of a float signal, in the larger unit that fits it into
// 16 bits; a unit that cannot be scaled keeps its range, with one log line.
double FloatSignalRange(const VexaPhysicalChannelDesc* pc, QString* unit, const QString& feLabel)
{
    double range = pc ? FullScale(pc) : kDigitalMax;
    // Each larger unit divides the range by 1000: 2,097,152 uV becomes 2,097.152 mV and stops
    // there, below 32767. A range still too large in volts is logged and kept.
    for (int step = 0; range > kDigitalMax && step < 4; ++step) {
        if (unit->startsWith('u')) {
            *unit = "mV";
        } else if (unit->startsWith('m')) {
            *unit = "V";
        } else {
            if (unit->startsWith('V'))
                VexaLogger::LogError(QString("Voltage range (%1) exceeds max (%2) for %3").arg(range).arg(32767).arg(feLabel),
                                     kHeadersWhere);
            else
                VexaLogger::LogError(QString("Unexepected unit type (%1) ").arg(*unit), kHeadersWhere);
            break;
        }
        range /= 1000.0;
    }
    return range;
}
} // namespace

int EdfFileWriter::RecordTicks(const QList<int>& periods)
{
    // Below the one-second cap, a record holds a whole number of milliseconds and of packets of
    // each stream: periods 30 and 100 give 300 ticks, so ten packets and three. An empty list
    // gives one millisecond.
    long long l = VexaClock::TicksPerMs;
    for (int p : periods)
        if (p > 0)
            l = std::lcm(l, (long long)p);
    return int(qMin<long long>(l, VexaClock::TicksPerSecond));
}

QDateTime EdfFileWriter::ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc)
{
    if (!utc)
        return QDateTime();
    const QDateTime t(QDate(utc->wYear, utc->wMonth, utc->wDay),
                      QTime(utc->wHour, utc->wMinute, utc->wSecond), Qt::UTC);
    return t.toLocalTime();
}

// ---- A recording ----

bool EdfFileWriter::Setup(const RecSelection& selection)
{
    EdfRecInfo& rec = mRec;
    // The list holds bare pointers allocated below, so a second Setup would leak the entries if
    // they were not freed before the list is cleared.
    qDeleteAll(rec.mSignals);
    rec.mSignals.clear();
    if (!RecSelection::BeginGroup(rec, selection.edf))
        return true;
    const int n = rec.mStreams.size();
    VexaCache* cache = mCtx.host.cache;
    int total = 0;
    quint32 offset = 0;
    QList<int> periods;
    for (int i = 0; i < n; ++i) {
        const quint32 stream = rec.mStreams[i];
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
        // The first stream that is not described in the cache, or gets no reader, ends the loop,
        // so the streams after it are left out as well.
        if (!cache->ModuleDescSHMEM(stream & 0xFFFF0000u) || !sd)
            break;
        VexaReader* reader = cache->NewStreamReader(stream);
        if (!reader)
            break;
        mCtx.RaisePeriod(sd->periodTicks);
        const RecStreamKind kind = RecStreamKind::Of(sd);
        if (kind.EdfSignal()) {
            const quint32 mask = RecSelection::MaskOf(&selection.edfMask, stream);
            const int count = RecSelection::SelectedCount(mask, sd->signalCount);
            rec.mSigMasks[i] = mask;
            // A stream without selected signals has no say in the record length.
            if (count > 0)
                periods.append(sd->periodTicks);
            float scale = 1.0f;
            if (kind.floatSamples) {
                const VexaPhysicalChannelDesc* pc = cache->SignalSource(
                    quint8(stream >> 24), quint8(stream >> 16), int(sd->firstSignalDescId));
                const double full = pc ? FullScale(pc) : 0.0;
                // Puts the channel's full scale at digital 32767: a full scale of 8192 gives a
                // factor of about 4. The factor applies to samples in the channel's own unit, so
                // it does not change when MakeHeaders picks a larger unit for the header.
                scale = full > 0.0 ? float(kDigitalMax / full) : 1.0f;
            }
            auto* s = new EdfSignals;
            s->mSigCnt = count;
            s->mStream = stream;
            s->mSigMask = mask;
            s->mPeriod = sd->periodTicks;
            s->mReader = reader;
            s->mScale = scale;
            s->mFloat = kind.floatSamples;
            rec.mSignals.append(s);
            total += count;
            // Offsets count two bytes for each selected signal: streams with 4 and 3 signals start
            // at 0 and 8, and the frame takes 14 bytes.
            rec.mStreamOffset[i] = offset;
            offset += quint32(count) * 2;
        }
        // Readers of streams without EDF+ signals are kept too, so this list can be longer than
        // mSignals.
        rec.mReaders.append(reader);
    }
    const int ticks = RecordTicks(periods);
    delete rec.mEntity;
    rec.mEntity = new EDFPlusEntity(total, ticks);
    rec.mFrameBytes = offset;
    delete[] rec.mSampleGroup;
    rec.mSampleGroup = offset ? new qint16[offset / 2]() : nullptr;
    // A record holds at most 65,535 samples, the annotation signal's included.
    qint64 samples = kAnnotationSamples;
    // One slow stream can push a record over the limit: 256 signals of period 1 need 7,680 samples
    // in 30 ticks, but a stream of period 300 stretches the record to 300 ticks, where they need
    // 76,800.
    for (const EdfSignals* s : qAsConst(rec.mSignals))
        samples += qint64(s->mSigCnt) * (ticks / qMax<quint32>(s->mPeriod, 1));
    if (samples > EDFPlusEntity::MaxRecordSamples) {
        mCtx.AddError(QString("The EDF+ data record of %1 samples exceeds the limit of %2; select fewer signals for EDF+")
                          .arg(samples)
                          .arg(EDFPlusEntity::MaxRecordSamples));
        return false;
    }
    MakeHeaders();
    return true;
}

bool EdfFileWriter::MakeHeaders()
{
    EDFPlusEntity* e = mRec.mEntity;
    VexaCache* cache = mCtx.host.cache;
    if (!e || !cache)
        return false;
    // The signal's index in the entity, which grows only for selected signals: in the first
    // stream, a mask of 0b101 gives entries 0 and 1 to the stream's signals 1 and 3.
    int s = 0;
    for (const EdfSignals* sig : qAsConst(mRec.mSignals)) {
        const quint8 p = quint8(sig->mStream >> 24), m = quint8(sig->mStream >> 16);
        const VexaModuleDesc* md = cache->ModuleDescSHMEM(p, m);
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(sig->mStream);
        if (!md || !sd)
            continue;
        const QString feLabel = cache->FrontEndLabel(p, m, false).replace('-', ' ');
        const QString streamLabel = Vexa::FixedText(sd->label, kVexaLabelLen).remove('-');
        // The status signals of a vond-32 front end take their factor from
        // their own physical channels.
        const bool vondStatus =
            Vexa::FixedText(md->moduleLabel, kVexaLabelLen).contains("vond-32 front end", Qt::CaseInsensitive) &&
            Vexa::FixedText(sd->label, kVexaLabelLen).contains("status", Qt::CaseInsensitive);
        double r16 = double(sd->bitsToUnits) * kDigitalMax;
        for (int i = 0; i < sd->signalCount; ++i) {
            if (!(sig->mSigMask & (1u << (i % 32))))
                continue;
            const QString label = m == 33 ? QString("E 1 %1 Analog").arg(i + 1)
                                          : QString("%1 %2 %3").arg(feLabel).arg(i + 1).arg(streamLabel);
            e->SetSignalLabel(s, label.left(16));
            // The cast to 16 bits loses nothing, because Setup refuses a record of more than
            // 65,535 samples before it calls this method.
            e->SetNumberSamples(s, quint16(e->RecordTicks() / qMax<quint32>(sig->mPeriod, 1)));
            QString unit = Vexa::FixedText(sd->units, 4);
            if (unit.isEmpty()) {
                unit = "X";
                VexaLogger::LogError(QString("Empty unit string with %1 signal #%2 index#3").arg(label).arg(i + 1),
                                     kHeadersWhere);
            }
            double range;
            if (!sig->mFloat) {
                if (vondStatus) {
                    // The descriptors of these signals start 32 places on: the first status signal
                    // uses index 32.
                    if (const VexaPhysicalChannelDesc* pc = cache->PhysChanDescByIdx(p, m, i + 32))
                        r16 = double(pc->bitsToUnits) * kDigitalMax;
                    else
                        VexaLogger::LogError(QString("Could not find Physical Channel Descriptor for proc[%1] mod[%2] physChanDescIdx[%3]")
                                                 .arg(p)
                                                 .arg(m)
                                                 .arg(i + 32),
                                             kHeadersWhere);
                }
                // Physical limits keep their decimals: 32767 digital is
                // exactly 32767 x the factor.
                range = r16;
            } else {
                // Range and unit change together here; a new range with the old unit would put the
                // signal off by a factor of 1000.
                range = FloatSignalRange(cache->SignalSource(p, m, int(sd->firstSignalDescId) + i), &unit, feLabel);
            }
            e->SetSignalPhysicalDimension(s, unit);
            e->SetPhysicalMinMax(s, -range, range);
            e->SetDigitalMinMax(s, -32768, 32767);
            ++s;
        }
    }
    return true;
}

void EdfFileWriter::AppendReaders(QList<VexaReader*>& readers) const
{
    readers += mRec.mReaders;
}

void EdfFileWriter::Clear()
{
    mRec.Clear();
}

// ---- A segment ----

QList<QFileInfo> EdfFileWriter::NameFiles(const QString& base, const QString& suffix)
{
    mRec.mBasePath = base;
    mRec.mSegSuffix = suffix;
    mRec.mFileIndex = 0;
    mRec.SetFileEDF();
    return {mRec.mFileInfo};
}

void EdfFileWriter::ClearFileInfo()
{
    // Named anew at every start; the open file is closed by Close.
}

QStringList EdfFileWriter::FileNames() const
{
    // The segment's first file and the one begun at each resume since.
    QStringList names;
    if (!mRec.mReaders.isEmpty())
        for (quint32 i = 0; i <= mRec.mFileIndex; ++i)
            names << QFileInfo(mRec.FilePath(i)).fileName();
    return names;
}

// Returns the result of writing the header, 0 when there is nothing to record and -1 on failure.
int EdfFileWriter::Open(const SYSTEMTIME* startTime, quint32 t)
{
    EdfRecInfo& rec = mRec;
    rec.mFileIndex = 0;
    rec.SetFileEDF();
    if (rec.mReaders.isEmpty() || !rec.mEntity)
        return 0;
    // mOriginTime stays at the recording's start, from which NewFile works out wall-clock times.
    // mFileStartTime moves with each file and mNextRecordTime with each record.
    rec.mOriginTime = rec.mNextRecordTime = rec.mFileStartTime = t;
    rec.mFileStartTimes.clear();
    delete rec.mFile;
    rec.mFile = new QFile(rec.mFileInfo.absoluteFilePath());
    if (!rec.mFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        mCtx.AddError(QString("Could not open file: [%1]").arg(rec.mFileInfo.fileName()));
        return -1;
    }
    if (!rec.mEntity->Initialize()) {
        mCtx.AddError(rec.mEntity->LastError());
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
        mCtx.AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        return -1;
    }
    return r;
}

// ---- Data ----

int EdfFileWriter::Write()
{
    int bytes = 0;
    // At 300 ticks a record, one pass covers at most 6,000 ticks, or 200 ms of data; a longer
    // backlog waits for the next call.
    for (int i = 0; i < kRecordsPerPass; ++i) {
        // A failed record (-1) ends the pass just like one that is not ready. The failure shows in
        // mCtx.writeFailed, and the bytes of the earlier records are still returned.
        const int r = WriteRecord();
        if (r <= 0)
            break;
        bytes += r;
    }
    return bytes;
}

bool EdfFileWriter::Holds(quint32 t) const
{
    // The signed difference keeps the order right when the 32-bit time wraps: a next record at 10
    // is 16 ticks past t = 4,294,967,290, so t is held. With nothing to write the answer is true,
    // so this writer holds nobody up.
    return !mRec.IsOpen() || !mRec.mEntity || mRec.mSignals.isEmpty() || qint32(mRec.mNextRecordTime - t) >= 0;
}

bool EdfFileWriter::DataReady() const
{
    if (!mRec.mEntity)
        return true;
    // Packets the instrument dropped do not hold the record back. The
    // newest time counts once its packet can be read: a slot read before
    // that would be filled and the packet taken by the next slot.
    const quint32 end = mRec.mNextRecordTime + quint32(mRec.mEntity->RecordTicks());
    for (const EdfSignals* s : qAsConst(mRec.mSignals)) {
        quint32 latest = 0;
        // The newest packet has to cover the record's last slot: with end at 9,300 and a period of
        // 30, a latest time of 9,270 is enough and 9,240 is not.
        if (!s->mReader->PublishedLatestTime(&latest) || qint32(latest + s->mPeriod - end) < 0)
            return false;
    }
    return true;
}

void EdfFileWriter::ReadSignals(const EdfSignals* s, int k, int b, quint32 T)
{
    EDFPlusEntity* e = mRec.mEntity;
    unsigned char buf[kVexaMaxPacketBytes];
    const VexaOutputStreamDesc* sd = s->mReader->StreamDesc();
    const int n = sd ? sd->signalCount : 0;
    const bool is16 = sd && !s->mFloat;
    // A packet carries all signals of the stream, selected or not, so its length comes from n and
    // not from mSigCnt.
    const int len = n * (is16 ? 2 : 4);
    const int packets = e->RecordTicks() / int(qMax<quint32>(s->mPeriod, 1));
    for (int p = 0; p < packets; ++p) {
        // Each slot takes the packet of its own time: a dropped packet
        // leaves its slot missing instead of shifting the later ones.
        quint32 ref = T + quint32(p) * s->mPeriod;
        quint32 pktTime = 0;
        // A packet that would not fit buf is not read at all; its slot counts as TooShort and gets
        // missing samples.
        const int result = len > 0 && len <= int(sizeof(buf)) ? int(s->mReader->ReadNextPktData(buf, len, &pktTime, &ref))
                                                              : VexaReader::TooShort;
        int j = 0;
        for (int i = 0; i < n; ++i) {
            if (!(s->mSigMask & (1u << (i % 32))))
                continue;
            qint16 v = -32768;  // missing sample
            // Only a complete packet is used, since buf may hold old or unset bytes after any
            // other result.
            if (result == len) {
                if (is16) {
                    std::memcpy(&v, buf + 2 * i, 2);
                } else {
                    float f;
                    std::memcpy(&f, buf + 4 * i, 4);
                    v = EDFPlusEntity::FloatToDigital(f, s->mScale);
                }
            }
            // b + j is the signal's index in the entity and p the slot in the record: after a
            // first stream with 4 selected signals, the second starts at b = 4.
            e->SetSample(b + j, p, v);
            ++j;
        }
        ++mRec.mFilledCnt;
        mRec.mLastSampleTime = ref;
        mCtx.AdvanceLatest(ref);
        mCtx.host.readerTimes->insert(s->mReader, mCtx.KeyFor(ref));
        if (result != 0)
            mCtx.Monitor(s->mReader, result, k, ref);
    }
}

int EdfFileWriter::WriteRecord()
{
    EdfRecInfo& rec = mRec;
    if (!rec.IsOpen() || !rec.mEntity || rec.mSignals.isEmpty())
        return 0;
    if (!DataReady())
        return 0;
    if (!rec.mReaders.first()->StreamDesc()) {
        VexaLogger::LogError("Stream Reader has no StreamDescriptor", "int FileSaverNev::WriteNewDataEdf(EdfRecInfo &)");
        return 0;
    }
    EDFPlusEntity* e = rec.mEntity;
    // Before the record count outgrows its field, the next file begins.
    if (e->RecordsWritten() >= EDFPlusEntity::MaxRecords && !OpenNextFile(rec.mNextRecordTime))
        return 0;
    // Read after a possible change of file, which sets mFileStartTime to this same time, so the
    // new file's first onset is 0. Onsets are in seconds: a record 300 ticks (10 ms) into the file
    // gets 0.01.
    const quint32 T = rec.mNextRecordTime;
    const double onset = double(T - rec.mFileStartTime) / VexaClock::TicksPerSecond;
    int b = 0;
    for (int k = 0; k < rec.mSignals.size(); ++k) {
        ReadSignals(rec.mSignals[k], k, b, T);
        b += rec.mSignals[k]->mSigCnt;
    }
    // The text keeps the instrument time T, because the onset starts over in each file.
    if (e->SetAnotationStartOnset(onset))
        e->AppendToAnnotation(float(onset), QString::number(T));
    if (e->WriteRecordData(rec.mFile) < 0) {
        mCtx.AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        mCtx.writeFailed = true;
        return -1;
    }
    // Moves on by the whole record even if slots were missing, so records follow each other
    // without gap or overlap.
    rec.mNextRecordTime += quint32(e->RecordTicks());
    return int(e->RecordBytes());
}

bool EdfFileWriter::Flush()
{
    return mRec.FlushFiles();
}

bool EdfFileWriter::SafetyPatch()
{
    if (!mRec.IsOpen() || !mRec.mEntity)
        return true;
    // Brings the file's record count up to date while the recording goes on; Close does so for the
    // last time.
    return mRec.mEntity->SetNumberRecordsWritten(mRec.mFile);
}

// ---- Pause, resume, trim and close ----

int EdfFileWriter::Trim(const quint32* stopTime, bool* ok)
{
    Q_UNUSED(stopTime);
    *ok = true;
    return 0;
}

void EdfFileWriter::Pause(quint32 t)
{
    Q_UNUSED(t);
    Close();
}

int EdfFileWriter::Resume(quint32 t)
{
    if (!mCtx.WritesEdf())
        return 0;
    // A pause cuts the continuous files at its time, but the records this
    // file already holds past it stay. A resume within them (a short
    // offline pause) would write those ticks again into the next file:
    // it begins where this one ends, its readers moved there.
    const quint32 end = mRec.mNextRecordTime;
    if (mRec.mEntity && qint32(end - t) > 0) {
        bool moved = true;
        // SeekTime stands before && so that each reader is moved even after one has failed. After
        // a failure all of them go to t, because the streams of a file have to start at the same
        // time.
        for (const EdfSignals* s : qAsConst(mRec.mSignals))
            moved = s->mReader->SeekTime(end) && moved;
        if (moved)
            t = end;
        else
            for (const EdfSignals* s : qAsConst(mRec.mSignals))
                s->mReader->SeekTime(t);
    }
    return qMax(0, NewFile(t));
}

void EdfFileWriter::Close()
{
    if (!mRec.IsOpen() || !mRec.mEntity)
        return;
    // The count has to be written while the file is open. The closed QFile object is kept, since
    // Written() tests its pointer.
    mRec.mEntity->SetNumberRecordsWritten(mRec.mFile);
    mRec.mFile->close();
}

bool EdfFileWriter::OpenNextFile(quint32 t)
{
    return NewFile(t) > 0;
}

int EdfFileWriter::NewFile(quint32 t)
{
    EdfRecInfo& rec = mRec;
    if (rec.mReaders.isEmpty() || !rec.mEntity)
        return 0;
    // A full file has had no Pause, so it is completed here, before its QFile is deleted.
    Close();
    // Wall-clock time follows from the instrument's: 9,000 ticks after mOriginTime are 300 ms
    // after mStartDateTime. QDateTime carries the sum over midnight, so the date can change too.
    const QDateTime start = rec.mStartDateTime.addMSecs(qint64((t - rec.mOriginTime) / VexaClock::TicksPerMs));
    rec.mNextRecordTime = rec.mFileStartTime = t;
    rec.mFileIndex += 1;
    // Needs the raised index; under the old name, the file just finished would be truncated.
    rec.SetFileEDF();
    delete rec.mFile;
    rec.mFile = new QFile(rec.mFileInfo.absoluteFilePath());
    if (!rec.mFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // No data reach an unopened file: the failure ends the recording.
        mCtx.AddError(QString("Could not open file: [%1]").arg(rec.mFileInfo.fileName()));
        mCtx.writeFailed = true;
        return 0;
    }
    rec.mEntity->SetStartTimestamp(t);
    rec.mFileStartTimes.append(t);
    const QDate d = start.date();
    const QTime tm = start.time();
    // The same entity serves each file of the recording, so MakeHeaders does not run again.
    const int r = rec.mEntity->ResetAfterUnpause(rec.mFile, d.month(), d.day(), d.year() % 100, tm.hour(),
                                                 tm.minute(), tm.second(), tm.msec());
    if (r < 0) {
        mCtx.AddError(QString("Could not write file: [%1]").arg(rec.mFileInfo.fileName()));
        mCtx.writeFailed = true;
        return 0;
    }
    return r;
}
