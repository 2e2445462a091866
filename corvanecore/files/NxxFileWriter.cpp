/*
 * Reads samples from the streams into frames, one file per sample period, and keeps files and
 * packet headers in step through pause, trim and close. Setup() gives the streams their readers,
 * masks and places in the frame, Open() starts the files, and each Write() queues frames by time
 * and puts due blocks on the disk. A packet's count goes up when a frame is queued, so whatever
 * patches, cuts or ends a packet calls WriteWaiting() first. Trim() works on open files and so has
 * to come before Close().
 */
#include "NxxFileWriter.h"

#include "FileSaverRecords.h"
#include "NevFileWriter.h"
#include "RecHeaderBuilder.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QObject>
#include <QVarLengthArray>

#include <algorithm>

#include <cstring>

namespace {
// Every pass writes up to this many ticks of frames into each file.
constexpr float kPassTicks = 600.0f;
// Files are trimmed to whole spans of the alignment, which every period
// divides.
constexpr quint64 kTrimSpanTicks = Corvane::RecAlignTicks;
constexpr quint32 kFillValues = 512;

// Mask with the low n bits set: 5 signals give 0x1F. From 32 up the answer is all ones, because
// shifting a 32-bit value by 32 is undefined.
quint32 AllSignals(int n)
{
    return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
}
} // namespace

NxxFileWriter::NxxFileWriter(RecWriterContext& context, NevFileWriter& events)
    : RecFormatWriter(context), mEvents(events)
{
}

QList<NxxRecInfo*> NxxFileWriter::Recs()
{
    QList<NxxRecInfo*> l;
    for (auto& r : mNsxRecs)
        l.append(&r);
    for (auto& r : mNfxRecs)
        l.append(&r);
    return l;
}

QList<const NxxRecInfo*> NxxFileWriter::Recs() const
{
    QList<const NxxRecInfo*> l;
    for (const auto& r : mNsxRecs)
        l.append(&r);
    for (const auto& r : mNfxRecs)
        l.append(&r);
    return l;
}

// ---- A recording ----

bool NxxFileWriter::Setup(const RecSelection& selection)
{
    bool ok = true;
    for (int g = 0; g < NsxCount; ++g)
        ok = SetupGroup(mNsxRecs[g], selection.nsx[g], &selection.nsxMask[g]) && ok;
    for (int g = 0; g < NfxCount; ++g)
        ok = SetupGroup(mNfxRecs[g], selection.nfx[g], &selection.nfxMask[g]) && ok;
    return ok;
}

// Fills one file's record from the streams chosen for it. When BeginGroup() returns false there is
// nothing more to do, which counts as success. A stream without a description or a reader ends the
// loop and fails the setup, but the frame size and sample buffer are still set.
bool NxxFileWriter::SetupGroup(NxxRecInfo& rec, const QMultiMap<int, quint32>& keyToStreams,
                               const QMap<quint32, quint32>* streamMasks)
{
    const QString where = "bool FileSaverNev::SetupReaders(RecInfo &, QMultiMap<int, quint32> &, QMap<quint32, quint32> *)";
    auto* nsx = dynamic_cast<NSxRecInfo*>(&rec);
    auto* nfx = dynamic_cast<NFxRecInfo*>(&rec);
    if (!RecSelection::BeginGroup(rec, keyToStreams))
        return true;
    const int n = rec.mStreams.size();
    rec.mFrameBytes = 0;
    VexaCache* cache = mCtx.host.cache;
    RecHeaderBuilder b(cache);
    quint32 offset = 0;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        const quint32 stream = rec.mStreams[i];
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
        if (!cache->ModuleDescSHMEM(stream & 0xFFFF0000u) || !sd) {
            ok = false;
            break;
        }
        VexaReader* reader = cache->NewStreamReader(stream);
        if (!reader) {
            ok = false;
            break;
        }
        mCtx.RaisePeriod(sd->periodTicks);
        const RecStreamKind kind = RecStreamKind::Of(sd);
        quint16 electrode = 0;
        ok = mEvents.AddStreamHeaders(stream, kind, sd, b, &electrode);
        if (!kind.stim && !kind.legacy && kind.continuous) {
            const quint32 mask = RecSelection::MaskOf(streamMasks, stream);
            const quint32 bytes = quint32(RecSelection::SelectedCount(mask, sd->signalCount) * kind.SampleBytes());
            if (kind.floatSamples && !nfx) {
                VexaLogger::LogError("Expected RecInfo to be of type NFxRecInfo but it was not", where);
                ok = false;
            } else if (!kind.floatSamples && !nsx) {
                VexaLogger::LogError("Expected RecInfo to be of type NSxRecInfo but it was not", where);
                ok = false;
            } else {
                rec.mSigMasks[i] = mask;
                if (nfx)
                    nfx->mExtHdrs += b.MakeNfxExtHdrs(stream, mask);
                else
                    nsx->mExtHdrs += b.MakeNsxExtHdrs(stream, mask);
                // Streams lie back to back in the frame, in the order of mStreams. Selected parts
                // of 4, 2 and 8 bytes get offsets 0, 4 and 6 and make a frame of 14 bytes.
                rec.mStreamOffset[i] = offset;
                rec.mStreamBytes[i] = bytes;
                offset += bytes;
            }
        }
        // A stream without a place in the frame adds its reader too, so index i means the same
        // stream in mReaders, mSigMasks and mStreamOffset.
        rec.mReaders.append(reader);
    }
    rec.mFrameBytes = offset;
    if (nsx)
        nsx->AllocateSampleGroup();
    else
        nfx->AllocateSampleGroup();
    return ok;
}

void NxxFileWriter::AppendReaders(QList<VexaReader*>& readers) const
{
    for (const NxxRecInfo* r : Recs())
        readers += r->mReaders;
}

void NxxFileWriter::Clear()
{
    for (NxxRecInfo* r : Recs())
        r->Clear();
}

// ---- A segment ----

QList<QFileInfo> NxxFileWriter::NameFiles(const QString& base, const QString& suffix)
{
    QList<QFileInfo> paths;
    for (int g = 0; g < NsxCount; ++g) {
        // The three-argument arg() fills all places at once, so a "%1" inside the base name is
        // left alone. Base "rec" and suffix "-2" give rec-2.ns1. Groups without streams are named
        // too; FileNames() leaves them out.
        mNsxRecs[g].mFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, QString(".ns%1").arg(g + 1)));
        paths.append(mNsxRecs[g].mFileInfo);
    }
    for (int g = 0; g < NfxCount; ++g) {
        mNfxRecs[g].mFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, QString(".nf%1").arg(g + 1)));
        paths.append(mNfxRecs[g].mFileInfo);
    }
    return paths;
}

void NxxFileWriter::ClearFileInfo()
{
    for (NxxRecInfo* r : Recs())
        r->ClearRecordingInfo();
}

QStringList NxxFileWriter::FileNames() const
{
    QStringList names;
    for (const NxxRecInfo* r : Recs())
        if (!r->mReaders.isEmpty())
            names << r->mFileInfo.fileName();
    return names;
}

// StartFile() returns 0 for records without readers. The journal comes last because its entries
// need open files with their first packets in place.
int NxxFileWriter::Open(const SYSTEMTIME* startTime, quint32 t)
{
    const QString comment = mCtx.Comment();
    int sum = 0;
    const auto add = [&](int r, const QString& error) {
        if (r < 0 && !error.isEmpty())
            mCtx.AddError(error);
        sum += r;
    };
    for (int g = 0; g < NsxCount; ++g) {
        QString error;
        add(mNsxRecs[g].StartFile(NsxPeriods[g], startTime, t, mCtx.host.version, comment, &error), error);
    }
    for (int g = 0; g < NfxCount; ++g) {
        QString error;
        add(mNfxRecs[g].StartFile(NfxPeriods[g], startTime, t, mCtx.host.version, comment, &error), error);
    }
    mJournal.NewSegment();
    WriteJournal(false);
    return sum;
}

// Lists the files that are open and have a packet. With atFileEnd the file's current position is
// used, which is the next packet's start only if no frames are waiting. A failed write is logged
// and the recording goes on.
void NxxFileWriter::WriteJournal(bool atFileEnd)
{
    QList<OpenRecordingJournal::Entry> entries;
    for (NxxRecInfo* r : Recs()) {
        if (!r->IsOpen() || r->mPackets.isEmpty())
            continue;
        const qint64 pos = atFileEnd ? r->mFile->pos() : qint64(r->mPackets.last()->filePos);
        entries.append({r->mFileInfo.absoluteFilePath(), pos});
    }
    if (!mJournal.Write(entries))
        VexaLogger::LogWarning(QString("Could not write the journal of open recording files [%1]").arg(mJournal.Path()),
                               "void RecFileWriter::WriteJournal(bool)");
}

// ---- Data ----

int NxxFileWriter::Write()
{
    int sum = 0;
    for (int g = 0; g < NsxCount; ++g)
        sum += qMax(0, WriteGroup(NsxPeriods[g], mNsxRecs[g]));
    for (int g = 0; g < NfxCount; ++g)
        sum += qMax(0, WriteGroup(NfxPeriods[g], mNfxRecs[g]));
    // Frames of a stream that fell silent are written too.
    WriteDue();
    return sum;
}

struct NxxFileWriter::FrameSlot
{
    VexaReader* reader = nullptr;
    unsigned char* dst = nullptr;  // the stream's place in the frame
    quint32 offset = 0;            // and its offset
    quint32 mask = 0;
    int n = 0;    // signals of the stream
    int len = 0;  // their bytes in a packet
    quint32 fillBytes = 0;
    bool whole = false;  // every signal recorded: read straight into the frame
    bool read = false;   // read in this pass, at readTime
    quint32 readTime = 0;
};

// Queues frames until the pass is used up or a stream has nothing for the next one. A frame's time
// follows from the points already counted: with start time 9000, packet timestamp 600, 4 points
// and period 30, the next frame is due at 9000 + 600 + 4 * 30 = 9720. Returns the bytes queued,
// which may reach the disk in a later pass.
int NxxFileWriter::WriteGroup(int period, NxxRecInfo& rec)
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
    const int readers = rec.mReaders.size();
    const int sampleSize = rec.IsFloat() ? 4 : 2;
    QVarLengthArray<FrameSlot, 64> parts(readers);
    for (int i = 0; i < readers; ++i) {
        FrameSlot& f = parts[i];
        f.reader = rec.mReaders[i];
        f.n = f.reader->StreamDesc()->signalCount;
        f.len = f.n * sampleSize;
        f.offset = rec.mStreamOffset[i];
        f.dst = frame + f.offset;
        f.mask = rec.mSigMasks[i];
        // A stream of more than 32 signals is not whole even with a full mask: it goes through
        // scratch, and the mask bits repeat for each 32 signals.
        f.whole = (f.mask & AllSignals(f.n)) == AllSignals(f.n) && f.n <= 32;
        f.fillBytes = qMin<quint32>(rec.mStreamBytes[i], kFillValues * quint32(sampleSize));
    }
    quint8* filled = rec.mFilled.data();
    const quint32 pointsBefore = rec.LastPointCount();
    const quint32 base = mCtx.startTime + quint32(rec.mPackets.last()->hdr.timestamp);
    const int steps = int(kPassTicks / float(period));
    for (int s = 0; s < steps; ++s) {
        // Whole frames come in runs; a frame begun in an earlier pass, or one
        // a run stopped before (a missing or late packet), frame by frame.
        if (rec.mFilledCnt == 0) {
            // A run needs a frame that no stream has been read for, because AppendFrames()
            // overwrites the sample group. Period 30 allows 20 steps: after a run of 12,
            // ReadFrame() tries the 13th frame, and the next turn asks for a run of at most 7.
            s += ReadFrameRun(rec, quint32(rec.mPackets.last()->hdr.points) * quint32(period) + base, period,
                              steps - s, parts.data());
            if (s >= steps)
                break;
        }
        const quint32 T = quint32(rec.mPackets.last()->hdr.points) * quint32(period) + base;
        ReadFrame(rec, T, parts.data(), filled);
        // The flags, the partly filled sample group and the packet's count stay as they are, so
        // the next pass computes the same T and asks only the streams still missing.
        if (rec.mFilledCnt < quint32(readers))
            break;
        // The key is the time of the oldest waiting frame, so it is set only while the queue is
        // empty, before AppendFrame() adds to it.
        if (rec.PendingBytes() == 0)
            rec.mPendingKey = mCtx.KeyFor(T);
        rec.AppendFrame();
        std::memset(filled, 0, size_t(readers));
        rec.mFilledCnt = 0;
    }
    // The saver's table of reader times gets each reader's last time once
    // per pass: nothing reads it in between.
    for (const FrameSlot& f : parts)
        if (f.read)
            mCtx.host.readerTimes->insert(f.reader, mCtx.KeyFor(f.readTime));
    return int((rec.LastPointCount() - pointsBefore) * rec.mFrameBytes);
}

bool NxxFileWriter::WriteDue()
{
    const quint64 now = mCtx.NowKey();
    bool ok = true;
    for (NxxRecInfo* r : Recs()) {
        if (!r->IsOpen() || r->PendingBytes() == 0)
            continue;
        if (r->PendingBytes() >= RecWriterContext::WriteBlockBytes || RecWriterContext::MustWrite(r->mPendingKey, now))
            ok = WriteWaiting(*r) && ok;
    }
    return ok;
}

// When WritePending() fails it has already dropped the queue and corrected the count; what is left
// is to pass on the error and raise writeFailed in the shared context.
bool NxxFileWriter::WriteWaiting(NxxRecInfo& rec)
{
    QString error;
    if (rec.WritePending(&error) >= 0)
        return true;
    mCtx.AddError(error);
    mCtx.writeFailed = true;
    return false;
}

bool NxxFileWriter::WriteWaiting()
{
    bool ok = true;
    for (NxxRecInfo* r : Recs())
        if (r->IsOpen())
            ok = WriteWaiting(*r) && ok;
    return ok;
}

// Copies packets straight into room at the end of the queue, each stream at its own offset. n only
// shrinks from stream to stream: for 20 steps and streams that have 20, 12 and 15 packets it goes
// 20, 12, 12, and AppendFrames() cuts off the 8 incomplete frames. SkipRun(n) comes after the last
// copy, when n is final, so that all streams move on by the same number of packets.
int NxxFileWriter::ReadFrameRun(NxxRecInfo& rec, quint32 T, int period, int steps, FrameSlot* parts)
{
    const int readers = rec.mReaders.size();
    const quint32 frameBytes = rec.mFrameBytes;
    if (steps <= 0 || readers == 0 || frameBytes == 0)
        return 0;
    // A stream with nothing new (or one left to the frame-by-frame reads)
    // ends the run before anything is copied; the rest is shortened by what
    // each stream has.
    for (int i = 0; i < readers; ++i) {
        const FrameSlot& f = parts[i];
        if (f.len <= 0 || (!f.whole && f.len > kVexaMaxPacketBytes) || !f.reader->MayHavePackets())
            return 0;
    }
    quint32 n = quint32(steps);
    const bool wasEmpty = rec.PendingBytes() == 0;
    const int sampleSize = rec.IsFloat() ? 4 : 2;
    unsigned char* room = rec.FrameRoom(int(n));
    for (int i = 0; i < readers && n > 0; ++i) {
        const FrameSlot& f = parts[i];
        if (f.whole) {
            n = qMin(n, f.reader->PeekPktDataRun(room + f.offset, frameBytes, f.len, n, T, quint32(period)));
            continue;
        }
        if (mRunScratch.size() < int(n) * f.len)
            mRunScratch.resize(int(n) * f.len);
        auto* scratch = reinterpret_cast<unsigned char*>(mRunScratch.data());
        n = qMin(n, f.reader->PeekPktDataRun(scratch, size_t(f.len), f.len, n, T, quint32(period)));
        for (quint32 k = 0; k < n; ++k) {
            unsigned char* dst = room + k * frameBytes + f.offset;
            const unsigned char* src = scratch + k * quint32(f.len);
            // j counts the selected signals, which are packed together: mask 5 on four signals
            // puts signals 0 and 2 in places 0 and 1.
            int j = 0;
            for (int c = 0; c < f.n; ++c)
                if (f.mask & (1u << (c % 32)))
                    std::memcpy(dst + sampleSize * j++, src + sampleSize * c, size_t(sampleSize));
        }
    }
    rec.AppendFrames(int(n));
    if (n == 0)
        return 0;
    const quint32 last = T + (n - 1) * quint32(period);
    if (wasEmpty)
        rec.mPendingKey = mCtx.KeyFor(T);
    // Every read of the run succeeded: one report per stream says what a
    // report per packet would.
    for (int i = 0; i < readers; ++i) {
        FrameSlot& f = parts[i];
        f.reader->SkipRun(n);
        f.read = true;
        f.readTime = last;
        mCtx.Monitor(f.reader, f.len, i, last);
    }
    for (quint32 k = 0; k < n; ++k)
        mCtx.AdvanceLatest(T + k * quint32(period));
    rec.mLastSampleTime = last;
    return int(n);
}

// Asks each stream not yet marked in filled for its packet at T. A result of 0 leaves the stream
// unmarked, which holds the whole frame back. Any other result marks it, and if that differs from
// the packet's length, the stream's part gets fill values instead of samples.
void NxxFileWriter::ReadFrame(NxxRecInfo& rec, quint32 T, FrameSlot* parts, quint8* filled)
{
    const int sampleSize = rec.IsFloat() ? 4 : 2;
    const auto* fill = rec.IsFloat() ? reinterpret_cast<const unsigned char*>(mCtx.host.nfxFill)
                                     : reinterpret_cast<const unsigned char*>(mCtx.host.nsxFill);
    unsigned char scratch[kVexaMaxPacketBytes];
    bool any = false;
    const int readers = rec.mReaders.size();
    for (int i = 0; i < readers; ++i) {
        if (filled[i])
            continue;
        FrameSlot& f = parts[i];
        // A partly recorded stream cannot be read in place: its full packet is longer than its
        // part of the frame.
        unsigned char* buf = f.whole ? f.dst : scratch;
        if (!f.whole && f.len > int(sizeof(scratch)))
            continue;
        quint32 pktTime = 0;
        quint32 ref = T;
        const int result = int(f.reader->ReadNextPktData(buf, f.len, &pktTime, &ref));
        if (result == 0)
            continue;
        filled[i] = 1;
        ++rec.mFilledCnt;
        f.read = true;
        f.readTime = T;
        any = true;
        if (result != f.len) {
            std::memcpy(f.dst, fill, f.fillBytes);
        } else if (!f.whole) {
            int j = 0;
            for (int k = 0; k < f.n; ++k)
                if (f.mask & (1u << (k % 32)))
                    std::memcpy(f.dst + sampleSize * j++, scratch + sampleSize * k, size_t(sampleSize));
        }
        mCtx.Monitor(f.reader, result, i, T);
    }
    if (any) {
        rec.mLastSampleTime = T;
        mCtx.AdvanceLatest(T);
    }
}

bool NxxFileWriter::Flush()
{
    bool ok = WriteWaiting();
    for (NxxRecInfo* r : Recs())
        ok = r->FlushFiles() && ok;
    return ok;
}

// The count in memory includes queued frames, so patching before writing would announce points
// that the file does not hold yet.
bool NxxFileWriter::SafetyPatch()
{
    bool ok = WriteWaiting();
    for (NxxRecInfo* r : Recs())
        if (r->IsOpen())
            ok = r->PatchLastPacket() && ok;
    return ok;
}

// ---- Pause, resume, trim and close ----

quint64 NxxFileWriter::ShortestOpen() const
{
    // The largest value is also the answer when no open file has a packet, and Holds() is then
    // true.
    quint64 d = ~quint64(0);
    for (const NxxRecInfo* r : Recs())
        if (r->IsOpen() && !r->mPackets.isEmpty())
            d = qMin(d, r->Duration());
    return d;
}

// The signed difference keeps the comparison right when the tick counter wraps between the two
// times. With a resume at 6000 and t at 6600, each open file must have 600 ticks of frames, queued
// ones included.
bool NxxFileWriter::Holds(quint32 t) const
{
    // Each open file's last packet runs from the resume time.
    return qint32(t - mCtx.resumeTime) <= 0 || ShortestOpen() >= quint64(t - mCtx.resumeTime);
}

// With 60-tick spans and a shortest file of 1000 ticks, 16 spans or 960 ticks remain: 32 points at
// period 30, 960 at period 1. A stop 700 ticks after the resume lowers this to 11 spans, or 660
// ticks. A stop beyond the data adds an error, and the files are still cut to the shortest.
// Returns the change in bytes, which is zero or negative.
int NxxFileWriter::Trim(const quint32* stopTime, bool* ok)
{
    *ok = true;
    WriteWaiting();
    const QList<NxxRecInfo*> recs = Recs();
    quint64 shortest = ~quint64(0);
    bool anyFile = false;
    for (NxxRecInfo* r : recs) {
        anyFile = anyFile || r->IsOpen();
        const quint64 d = r->Duration();
        // Records without points are left out; otherwise one empty file would cut all the others
        // to nothing.
        if (d > 0)
            shortest = qMin(shortest, d);
    }
    if (shortest == ~quint64(0)) {
        if (anyFile) {
            mCtx.AddError(QObject::tr("Continuous files do not have any data"));
            *ok = false;
        }
        return 0;
    }
    quint64 spans = shortest / kTrimSpanTicks;
    if (stopTime) {
        const quint32 d = (*stopTime - mCtx.resumeTime) / kTrimSpanTicks;
        if (d <= spans) {
            spans = d;
        } else {
            mCtx.AddError(QObject::tr("Could not trim continuous data file(s) to correct length."));
            *ok = false;
        }
    }
    int change = 0;
    for (int i = 0; i < recs.size(); ++i) {
        const int per = i < NsxCount ? NsxPeriods[i] : NfxPeriods[i - NsxCount];
        // Points count from the start of the last packet: only the frames
        // of the current interval are cut.
        const int points = int(spans * kTrimSpanTicks / quint64(per));
        change += recs[i]->Trim(quint32(qMax(points, 0)));
    }
    return change;
}

void NxxFileWriter::Pause(quint32 t)
{
    Q_UNUSED(t);
    WriteWaiting();
    // The final count has to reach the disk here, because after Resume() PatchLastPacket() reaches
    // only the new packet.
    for (NxxRecInfo* r : Recs())
        if (r->IsOpen() && !r->mPackets.isEmpty())
            r->PatchLastPacket();
}

int NxxFileWriter::Resume(quint32 t)
{
    // Journal first: a writer killed between the two still has its files
    // repaired from the right packet.
    WriteWaiting();
    WriteJournal(true);
    int bytes = 0;
    QString error;
    for (NxxRecInfo* r : Recs()) {
        // An unfinished frame is given up: its time belongs to the old packet, and the new one
        // counts from t.
        r->mFilled.fill(0);
        r->mFilledCnt = 0;
        const int n = r->NewPacket(t - mCtx.startTime, &error);
        if (n < 0) {
            mCtx.AddError(error);
            mCtx.writeFailed = true;
        } else {
            bytes += n;
        }
    }
    return bytes;
}

// The journal goes last, so that a program killed while closing still leaves entries for a repair.
// The QFile objects stay until ClearRecordingInfo() deletes them.
void NxxFileWriter::Close()
{
    WriteWaiting();
    for (NxxRecInfo* r : Recs()) {
        if (r->IsOpen() && !r->mPackets.isEmpty()) {
            r->PatchLastPacket();
            r->mFile->close();
        }
    }
    mJournal.Remove();
}
