#include "NevFileWriter.h"

#include "FileSaverRecords.h"
#include "RecHeaderBuilder.h"
#include "RecWriterContext.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QObject>

#include <algorithm>
#include <cstring>

namespace {
// Events are written once this much older than the clock: packets of other
// streams for the same time have arrived by then.
constexpr quint64 kHoldBack = Corvane::RecSafeLagTicks;
constexpr quint32 kDayTicks = VexaClock::TicksPerDay;
constexpr int kPacketBytes = 112;
constexpr qint64 kFirstPacketWindowMs = 600;
// Packets taken from one reader in one pass, besides those already due.
constexpr int kPacketsPerPass = 20;
} // namespace

NevFileWriter::NevFileWriter(RecWriterContext& context) : RecFormatWriter(context)
{
    std::memset(mEvtPkt, 0, sizeof(mEvtPkt));
}

bool NevFileWriter::AddStreamHeaders(quint32 stream, const RecStreamKind& kind, const VexaOutputStreamDesc* sd,
                                     RecHeaderBuilder& b, quint16* electrode)
{
    bool ok = true;
    if (kind.spikeHeaders) {
        CNEUEVFLT* flt = b.MakeNEUEVFLT(stream);
        CNEUEVWAV* wav = b.MakeNEUEVWAV(stream);
        if (flt && wav) {
            mRec.mWavHdrs.append(wav);
            mRec.mFltHdrs.append(flt);
            *electrode = wav->electrodeId;
        } else {
            delete flt;
            delete wav;
            ok = false;
        }
    }
    if (kind.stim) {
        if (CNEUEVWAV* wav = b.MakeNEUEVWAV(stream)) {
            mRec.mWavHdrs.append(wav);
            *electrode = wav->electrodeId;
        } else {
            ok = false;
        }
    } else if (kind.legacy) {
        for (int k = 0; k < sd->signalCount; ++k)
            if (CDIGLABEL* d = b.MakeDIGLABEL(stream | quint32(k)))
                mRec.mDigLabels.append(d);
    }
    return ok;
}

bool NevFileWriter::Setup(const RecSelection& selection)
{
    mRec.mStreams = RecSelection::StreamOrder(selection.nev);
    VexaCache* cache = mCtx.host.cache;
    RecHeaderBuilder b(cache);
    bool ok = true;
    for (int i = 0; i < mRec.mStreams.size() && ok; ++i) {
        const quint32 stream = mRec.mStreams[i];
        const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
        if (!cache->ModuleDescSHMEM(stream & 0xFFFF0000u) || !sd)
            return false;
        VexaReader* reader = cache->NewStreamReader(stream);
        if (!reader)
            return false;
        mCtx.RaisePeriod(sd->periodTicks);
        const RecStreamKind kind = RecStreamKind::Of(sd);
        quint16 electrode = 0;
        ok = AddStreamHeaders(stream, kind, sd, b, &electrode);
        const quint32 physSrc = kind.spikeHeaders || kind.stim ? cache->SignalPhysSrcDescGUID(stream) : 0;
        if (physSrc && !mRec.mLblHdrs.contains(physSrc))
            if (CNEUEVLBL* l = b.MakeNEUEVLBL(stream))
                mRec.mLblHdrs.insert(physSrc, l);
        mRec.mReaders.append(reader);
        mElectrodeIds.append(electrode);
    }
    return ok;
}

void NevFileWriter::AppendReaders(QList<VexaReader*>& readers) const
{
    readers += mRec.mReaders;
}

void NevFileWriter::Clear()
{
    mWaitPkts.clear();
    mWaitKeys.clear();
    mRec.Clear();
    mElectrodeIds.clear();
}

QList<QFileInfo> NevFileWriter::NameFiles(const QString& base, const QString& suffix)
{
    mRec.SetFilePathInfo(base, suffix);
    return {mRec.mNevFileInfo, mRec.mTimesFileInfo};
}

void NevFileWriter::ClearFileInfo()
{
    mWaitPkts.clear();
    mWaitKeys.clear();
    mRec.ClearFileInfo();
}

QStringList NevFileWriter::FileNames() const
{
    return mRec.mReaders.isEmpty() ? QStringList() : QStringList{mRec.mNevFileInfo.fileName()};
}

int NevFileWriter::Open(const SYSTEMTIME* startTime, quint32 t)
{
    std::memset(mEvtPkt + 4, 0, 2);
    std::memset(mEvtPkt + 20, 0, 92);
    QString error;
    const int r = mRec.StartFile(startTime, t, QString("Corvane[%1]").arg(mCtx.host.version), mCtx.Comment(), &error);
    if (r < 0 && !error.isEmpty())
        mCtx.AddError(error);
    return r;
}

int NevFileWriter::Write()
{
    if (!mRec.IsOpen())
        return 0;
    const int sum = BufferNewData();
    // Events become due as they age: write what is due on every pass, and
    // what waits for a block once it may wait no longer.
    if (!mRec.mPktsByTime.empty() || !mWaitKeys.isEmpty()) {
        quint64 now = mCtx.NowKey();
        WriteBuffer(kHoldBack, &now, false);
    }
    return sum;
}

bool NevFileWriter::Holds(quint32 t) const
{
    if (!mRec.IsOpen())
        return true;
    // Each ring is in time order: its next unread packet tells.
    for (VexaReader* r : mRec.mReaders)
        if (r->HasPackets() && qint32(r->ReaderTime() - t) < 0)
            return false;
    return true;
}

bool NevFileWriter::Flush()
{
    const bool ok = WriteWaiting();
    return mRec.FlushFiles() && ok;
}

bool NevFileWriter::SafetyPatch()
{
    if (!mRec.IsOpen())
        return true;
    quint64 now = mCtx.NowKey();
    bool ok = WriteBuffer(kHoldBack, &now, false) >= 0;
    ok = WriteWaiting() && ok;
    return mRec.FlushFiles() && ok;
}

int NevFileWriter::Trim(const quint32* stopTime, bool* ok)
{
    *ok = true;
    WriteWaiting();
    if (!mRec.IsOpen() || !stopTime)
        return 0;
    mCtx.UpdateNetTime();
    const int change = mRec.Trim(mCtx.KeyAtOrBefore(*stopTime), ok);
    if (!*ok) {
        const QString msg = QObject::tr("Could not trim NEV file to correct length.");
        mCtx.AddError(msg);
        VexaCache::RLog(VexaLogger::LOG_ERROR, msg, "int FileSaverNev::TrimFileNev(QFile *, QFile *, quint64, bool *)");
    }
    return change;
}

void NevFileWriter::Pause(quint32 t)
{
    if (!mRec.IsOpen())
        return;
    mCtx.UpdateNetTime();
    DropBufferedFrom(mCtx.KeyAtOrBefore(t));
}

int NevFileWriter::Resume(quint32 t)
{
    Q_UNUSED(t);
    return 0;  // the file goes on; packets before the resume are skipped
}

void NevFileWriter::Close()
{
    WriteWaiting();
    if (mRec.mNevFile && mRec.mNevFile->isOpen())
        mRec.mNevFile->close();
    if (mRec.mTimesFile && mRec.mTimesFile->isOpen()) {
        mRec.mTimesFile->close();
        // (Gone already when its folder was removed.)
        if (!mRec.mTimesFile->remove() && mRec.mTimesFile->exists())
            mCtx.AddError(QString("could not delete temporary file [%1]").arg(mRec.mTimesFileInfo.absoluteFilePath()));
    }
}

int NevFileWriter::WriteBuffered(quint32 closeTime)
{
    if (!mRec.IsOpen())
        return 0;
    // Every buffered packet is due; those at or after the stop are cut by
    // the trim that follows.
    quint64 key = VexaClock::Unwrapped(mCtx.netClockWraps, closeTime);
    const int pending = WriteBuffer(0, &key, true);
    return WriteWaiting() ? qMax(0, pending) : 0;
}

int NevFileWriter::BufferNewData()
{
    if (!mRec.IsOpen())
        return 0;
    int count = 0;
    unsigned char scratch[kVexaMaxPacketBytes + 4];
    const quint64 now = mCtx.NowKey();
    const int readers = mRec.mReaders.size();
    for (int i = 0; i < readers; ++i) {
        VexaReader* reader = mRec.mReaders.at(i);
        // Most event rings get nothing in a pass: one look at the ring's
        // byte count passes them by.
        if (!reader->MayHavePackets())
            continue;
        const VexaOutputStreamDesc* sd = reader->StreamDesc();
        const quint32 type = sd ? sd->dataType : 0;
        // Packets of a ring whose slots fit a buffer are read straight into
        // one (zeroed first, as a copy into it leaves it).
        const quint32 slot = reader->Writer()->catalog.fixedPacketSize;
        const bool direct = slot > 0 && slot <= quint32(NevRecInfo::SlotBytes - 8);
        for (int taken = 0;;) {
            if (!reader->HasPackets())
                break;
            // Past its share only while the ring holds due packets: left in
            // it, they would reach the file after later ones of other rings.
            if (taken >= kPacketsPerPass && mCtx.KeyFor(reader->ReaderTime()) + kHoldBack > now)
                break;
            if (mRec.mFreeBufs.isEmpty()) {
                WriteBuffer(kHoldBack, nullptr, false);
                if (mRec.mFreeBufs.isEmpty())
                    break;  // every buffer holds a packet not yet due
            }
            unsigned char* buf = direct ? mRec.mFreeBufs.last() : nullptr;
            if (buf)
                std::memset(buf, 0, NevRecInfo::SlotBytes);
            const int result = int(reader->ReadNextPkt(buf ? buf + 8 : scratch));
            mCtx.Monitor(reader, result, i, 0);
            if (result < 1)
                break;
            if (!(buf ? StampPacket(i, type) : TakePacket(scratch, i, type)))
                continue;
            ++taken;
            count += kPacketBytes;
        }
    }
    return count;
}

bool NevFileWriter::TakePacket(const unsigned char* packet, int readerIndex, quint32 dataType)
{
    unsigned char* buf = mRec.mFreeBufs.last();
    // The copy is bounded by the buffer whatever the ring holds.
    const int size = qMin<int>(packet[0] * 4, NevRecInfo::SlotBytes - 8);
    std::memset(buf, 0, NevRecInfo::SlotBytes);
    std::memcpy(buf + 8, packet, size_t(qMax(size, 8)));
    return StampPacket(readerIndex, dataType);
}

bool NevFileWriter::BeforeResume(quint32 t) const
{
    return mCtx.netClock - mCtx.resumeTime < kHoldBack && t - mCtx.resumeTime > kDayTicks;
}

bool NevFileWriter::StampPacket(int readerIndex, quint32 dataType)
{
    unsigned char* buf = mRec.mFreeBufs.last();
    const quint32 t = Vexa::ReadU32(buf + 12);
    if (BeforeResume(t))
        return false;
    mRec.mFreeBufs.removeLast();
    buf[8] = quint8(qMin<int>(buf[8], (NevRecInfo::SlotBytes - 8) / 4));
    if (mRec.mPktTimeWraps < 0) {
        mRec.mPktsWritten = 0;
        mRec.mPktTimeWraps = 0;
        mRec.mFirstPktTime = mRec.mLastPktTime = t;
        mRec.mLastWrittenTime = mCtx.startTime;
    } else {
        const qint64 elapsed = mCtx.host.elapsedMs ? *mCtx.host.elapsedMs : 0;
        // In the first 600 ms a packet stamped before the first one becomes
        // the first.
        if (elapsed < kFirstPacketWindowMs && t - mRec.mFirstPktTime > kDayTicks)
            mRec.mFirstPktTime = t;
        if (t - mRec.mLastPktTime <= kDayTicks - 1) {
            if (t < mRec.mLastPktTime)
                ++mRec.mPktTimeWraps;
            mRec.mLastPktTime = t;
        }
        mCtx.AdvanceLatest(t);
    }
    const quint32 pos = quint32(readerIndex);
    std::memcpy(buf, &dataType, 4);
    std::memcpy(buf + 4, &pos, 4);
    mRec.BufferPacket(mCtx.KeyFor(t), buf);
    return true;
}

// A buffered packet (data type, reader index, ring packet) as the 112 bytes
// of the file; false when it is too short for an event.
bool NevFileWriter::TranslatePacket(const unsigned char* buf, unsigned char* out)
{
    const quint32 type = Vexa::ReadU32(buf);
    const quint32 pos = Vexa::ReadU32(buf + 4);
    const unsigned char* src = buf + 8;
    const quint32 ts = Vexa::ReadU32(src + 4) - mCtx.startTime;
    if (type == Vexa::StreamSpike) {
        std::memcpy(out, &ts, 4);
        const quint16 id = int(pos) < mElectrodeIds.size() ? mElectrodeIds[int(pos)] : 0;
        std::memcpy(out + 4, &id, 2);
        out[6] = src[12];
        std::memcpy(out + 8, src + 16, 104);
        return true;
    }
    if (int(src[0]) * 4 - 12 < 14)
        return false;
    std::memcpy(mEvtPkt, &ts, 4);
    std::memcpy(mEvtPkt + 6, src + 12, 14);
    std::memcpy(out, mEvtPkt, kPacketBytes);
    return true;
}

int NevFileWriter::WriteBuffer(quint64 holdBack, quint64* now, bool countPending)
{
    if (!now)
        mCtx.UpdateNetTime();
    const quint64 clock = now ? *now : mCtx.NowKey();
    auto& q = mRec.mPktsByTime;
    while (!q.empty()) {
        const quint64 key = q.front().first;
        // A packet newer than the clock (it came after the clock was read)
        // is not due either.
        if (holdBack > 0 && key + holdBack > clock)
            break;
        unsigned char* buf = q.front().second;
        q.pop_front();
        mRec.mFreeBufs.append(buf);
        // Translated in place, after the packets waiting.
        const int at = mWaitPkts.size();
        mWaitPkts.resize(at + kPacketBytes);
        auto* out = reinterpret_cast<unsigned char*>(mWaitPkts.data()) + at;
        std::memset(out, 0, kPacketBytes);
        if (!TranslatePacket(buf, out)) {
            mWaitPkts.resize(at);
            continue;
        }
        mWaitKeys.append(reinterpret_cast<const char*>(&key), 8);
        mRec.mLastWrittenTime = quint32(key);
    }
    if (now)
        *now = clock;
    if (!mWaitKeys.isEmpty()) {
        // The hold-back counts as waiting: a packet is due when its key is
        // already that far behind, so due packets normally leave in the pass
        // that releases them.
        quint64 oldest = 0;
        std::memcpy(&oldest, mWaitKeys.constData(), 8);
        if ((mWaitPkts.size() >= RecWriterContext::WriteBlockBytes || RecWriterContext::MustWrite(oldest, clock)) &&
            !WriteWaiting())
            return -1;
    }
    return countPending ? int(kPacketBytes * mRec.mPktsByTime.size()) : 0;
}

bool NevFileWriter::WriteWaiting()
{
    if (mWaitPkts.isEmpty())
        return true;
    QString error;
    const bool ok = mRec.WritePackets(mWaitPkts, mWaitKeys, &error);
    // The buffers keep their memory for the next block.
    mWaitPkts.reserve(mWaitPkts.size());
    mWaitKeys.reserve(mWaitKeys.size());
    mWaitPkts.resize(0);
    mWaitKeys.resize(0);
    if (ok)
        return true;
    mCtx.AddError(error);
    mCtx.writeFailed = true;
    return false;
}

void NevFileWriter::DropBufferedFrom(quint64 key)
{
    auto& q = mRec.mPktsByTime;
    const auto from = std::lower_bound(q.begin(), q.end(), key,
                                       [](const NevRecInfo::KeyedPacket& p, quint64 k) { return p.first < k; });
    for (auto it = from; it != q.end(); ++it)
        mRec.mFreeBufs.append(it->second);
    q.erase(from, q.end());
}
