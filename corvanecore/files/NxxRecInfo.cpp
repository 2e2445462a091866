/*
 * Keeps one continuous file: its header, its list of data packets and the frames waiting to be
 * written. Frames are queued by AppendFrame(), or by FrameRoom() followed by AppendFrames(), and
 * go out in WritePending(). While frames wait, the last packet's count is ahead of the disk, so
 * NewPacket(), PatchLastPacket() and Trim() need an empty queue. RepairLastPacket() uses no
 * record, only a path and a packet position, for a file whose recording was killed.
 */
#include "NxxRecInfo.h"

#include <QFile>

#include <cstring>

NxxRecInfo::~NxxRecInfo()
{
    // Derived records clear their own parts; this releases the common ones.
    NxxRecInfo::Clear();
}

bool NxxRecInfo::FilesExists()
{
    return !mFileInfo.filePath().isEmpty() && QFileInfo::exists(mFileInfo.absoluteFilePath());
}

bool NxxRecInfo::FlushFiles()
{
    if (!mFile || !mFile->isOpen())
        return true;
    return mFile->flush();
}

void NxxRecInfo::CloseFile()
{
    if (mFile) {
        if (mFile->isOpen())
            mFile->close();
        delete mFile;
        mFile = nullptr;
    }
}

// Ends a segment but keeps the setup: offsets and masks stay, and mFilled is zeroed at its present
// size, ready for the next file. Clear() empties those too.
void NxxRecInfo::ClearRecordingInfo()
{
    CloseFile();
    mFileInfo = QFileInfo();
    qDeleteAll(mPackets);
    mPackets.clear();
    mFilled.fill(0);
    mFilledCnt = 0;
    mLastSampleTime = 0;
    mPending.clear();
}

void NxxRecInfo::Clear()
{
    NxxRecInfo::ClearRecordingInfo();
    RecInfo::Clear();
    mFilled.clear();
    mStreamOffset.clear();
    mStreamBytes.clear();
    mSigMasks.clear();
    mFrameBytes = 0;
}

// Each rate is 30000 divided by the period, so period 4 gives 7500 per second. A period not listed
// gives an empty label.
QString NxxRecInfo::PeriodLabel(int period)
{
    switch (period) {
    case 60: return "500 samp/sec";
    case 30: return "1 ksamp/sec";
    case 15: return "2 ksamp/sec";
    case 4: return "7.5 ksamp/sec";
    case 3: return "10 ksamp/sec";
    case 2: return "15 ksamp/sec";
    case 1: return "30 ksamp/sec";
    default: return QString();
    }
}

bool NxxRecInfo::IsOpen() const
{
    return mFile && mFile->isOpen();
}

// Builds the file header and the first packet header in memory and writes them together. Returns
// the bytes written, 0 for a record without readers, or -1 on failure. The first packet has
// timestamp 0 and keeps a count of 0 on disk until it is patched.
int NxxRecInfo::StartFile(int period, const SYSTEMTIME* startTime, quint32 startTicks,
                          const QString& version, const QString& comment, QString* error)
{
    using namespace NxxFormat;
    if (mReaders.isEmpty())
        return 0;
    CloseFile();
    mPeriod = period;
    mFile = new QFile(mFileInfo.absoluteFilePath());
    // Unbuffered: a full disk shows in the write that hit it, so the file
    // can be cut back to what is whole.
    if (!mFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QString("Could not open file: [%1]").arg(mFileInfo.fileName());
        return -1;
    }
    const int channels = ExtHeaderCount();
    QByteArray h(BasicHeaderBytes, '\0');
    char* p = h.data();
    std::memcpy(p, IsFloat() ? "NEUCDFLT" : "NEURALCD", 8);
    p[8] = 2;
    p[9] = 2;
    const quint32 headerBytes = BasicHeaderBytes + ExtHeaderBytes * channels;
    std::memcpy(p + OffHeaderBytes, &headerBytes, 4);
    const QByteArray label = PeriodLabel(period).toLatin1().left(LabelBytes - 1);
    std::memcpy(p + OffLabel, label.constData(), label.size());
    const QByteArray text =
        QString("%1 Corvane[%2]").arg(version, comment).toLatin1().left(CommentBytes - 1);
    std::memcpy(p + OffComment, text.constData(), text.size());
    std::memcpy(p + OffStartTicks, &startTicks, 4);
    const quint32 per = quint32(period);
    const quint32 res = TimeResolution;
    std::memcpy(p + OffPeriod, &per, 4);
    std::memcpy(p + OffResolution, &res, 4);
    if (startTime)
        std::memcpy(p + OffTimeOrigin, startTime, sizeof(SYSTEMTIME));
    const quint32 count = quint32(channels);
    std::memcpy(p + OffChannelCount, &count, 4);
    for (int i = 0; i < channels; ++i)
        h.append(static_cast<const char*>(ExtHeaderData(i)), ExtHeaderBytes);

    qDeleteAll(mPackets);
    mPackets.clear();
    auto* pkt = new CNxxPkt_2pt2;
    pkt->hdr = {1, 0, 0};
    // Taken before the packet header is appended, so it names that header's first byte, where
    // PatchLastPacket() writes later.
    pkt->filePos = quint64(h.size());
    mPackets.append(pkt);
    h.append(reinterpret_cast<const char*>(&pkt->hdr), PacketHeaderBytes);
    if (!WriteAll(mFile, h.constData(), h.size())) {
        if (error)
            *error = QString("Could not write file: [%1]").arg(mFileInfo.fileName());
        CutToWholeFrames();
        return -1;
    }
    return h.size();
}

void NxxRecInfo::AppendFrame()
{
    if (mPackets.isEmpty())
        return;
    mPending.append(static_cast<const char*>(SampleGroup()), int(mFrameBytes));
    mPackets.last()->hdr.points += 1;
}

// Lengthens the queue by count frames and returns where they begin. The pointer holds only until
// mPending is resized. AppendFrames() has to follow, as the new room is not yet in the packet's
// count.
unsigned char* NxxRecInfo::FrameRoom(int count)
{
    mRoomStart = mPending.size();
    mPending.resize(mRoomStart + count * int(mFrameBytes));
    return reinterpret_cast<unsigned char*>(mPending.data()) + mRoomStart;
}

void NxxRecInfo::AppendFrames(int count)
{
    if (mPackets.isEmpty())
        count = 0;
    mPending.resize(mRoomStart + qMax(count, 0) * int(mFrameBytes));
    if (count <= 0)
        return;
    // Leaves the newest frame in the sample group, as if it had been put together there like a
    // single frame.
    std::memcpy(SampleGroup(), mPending.constData() + mPending.size() - mFrameBytes, mFrameBytes);
    mPackets.last()->hdr.points += quint32(count);
}

int NxxRecInfo::WritePending(QString* error)
{
    if (mPending.isEmpty())
        return 0;
    const int n = mPending.size();
    const bool ok = WriteAll(mFile, mPending.constData(), n);
    // The buffer keeps its memory for the next frames.
    mPending.reserve(n);
    mPending.resize(0);
    if (ok)
        return n;
    // The queue is empty by now, but the count still includes its frames; the cut lowers it to
    // what the disk took.
    CutToWholeFrames();
    if (error)
        *error = QString("Could not write file: [%1]").arg(mFileInfo.fileName());
    return -1;
}

int NxxRecInfo::NewPacket(quint32 timestamp, QString* error)
{
    if (!IsOpen())
        return 0;
    auto* pkt = new CNxxPkt_2pt2;
    pkt->hdr = {1, timestamp, 0};
    // This is the end of the packet before only if no frames are waiting; frames written later
    // would land behind the new header.
    pkt->filePos = quint64(mFile->pos());
    mPackets.append(pkt);
    if (WriteAll(mFile, &pkt->hdr, NxxFormat::PacketHeaderBytes))
        return NxxFormat::PacketHeaderBytes;
    CutToWholeFrames();
    if (error)
        *error = QString("Could not write file: [%1]").arg(mFileInfo.fileName());
    return -1;
}

void NxxRecInfo::CutToWholeFrames()
{
    if (!IsOpen())
        return;
    const qint64 size = mFile->size();
    // A packet whose header did not land whole is dropped with its header.
    while (!mPackets.isEmpty() &&
           qint64(mPackets.last()->filePos) + NxxFormat::PacketHeaderBytes > size) {
        const qint64 pos = qint64(mPackets.last()->filePos);
        delete mPackets.takeLast();
        CutTo(mFile, pos);
    }
    if (mPackets.isEmpty())
        return;
    CNxxPkt_2pt2* last = mPackets.last();
    const qint64 dataStart = qint64(last->filePos) + NxxFormat::PacketHeaderBytes;
    // With 8-byte frames, 500 counted and 2404 bytes after the header, 300 frames are whole: the
    // count becomes 300 and the last 4 bytes are cut. Taking the smaller number means the count
    // never rises here.
    quint32 whole = mFrameBytes ? quint32((mFile->size() - dataStart) / mFrameBytes) : 0;
    const quint32 counted = last->hdr.points;
    whole = qMin(whole, counted);
    last->hdr.points = whole;
    CutTo(mFile, dataStart + qint64(whole) * mFrameBytes);
}

bool NxxRecInfo::PatchLastPacket()
{
    if (!IsOpen() || mPackets.isEmpty())
        return false;
    const qint64 end = mFile->pos();
    const CNxxPkt_2pt2* last = mPackets.last();
    bool ok = mFile->seek(qint64(last->filePos)) &&
              WriteAll(mFile, &last->hdr, NxxFormat::PacketHeaderBytes);
    // Going back to the end is tried even when the patch failed, since the next frames are written
    // at the file's current position.
    ok = mFile->seek(end) && ok;
    return ok;
}

// Shortens the last packet and never lengthens it: from 1000 to 960 points with 8-byte frames
// returns -320. The count changes in memory only, until PatchLastPacket() writes it.
int NxxRecInfo::Trim(quint32 points)
{
    if (!IsOpen() || mPackets.isEmpty())
        return 0;
    CNxxPkt_2pt2* last = mPackets.last();
    const quint32 c = last->hdr.points;
    if (c <= points)
        return 0;
    last->hdr.points = points;
    const qint64 cut = qint64(c - points) * mFrameBytes;
    const qint64 end = qint64(last->filePos) + NxxFormat::PacketHeaderBytes +
                       qint64(points) * mFrameBytes;
    CutTo(mFile, end);
    return int(-cut);
}

quint32 NxxRecInfo::LastPointCount() const
{
    return mPackets.isEmpty() ? 0 : mPackets.last()->hdr.points;
}

// Both factors are widened first, as points times period can exceed 32 bits.
quint64 NxxRecInfo::Duration() const
{
    return mPackets.isEmpty() ? 0 : quint64(mPackets.last()->hdr.points) * quint64(mPeriod);
}

// Makes the packet's count match the bytes present and cuts what is left over. With four 16-bit
// channels a frame has 8 bytes, so 1004 bytes after the packet header give 125 frames and 4 bytes
// to cut. Nothing is written before the headers and the position have passed their checks.
NxxRecInfo::Repair NxxRecInfo::RepairLastPacket(const QString& path, qint64 packetPos)
{
    using namespace NxxFormat;
    Repair r;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        r.error = QString("cannot open it: %1").arg(file.errorString());
        return r;
    }
    const qint64 size = file.size();
    const QByteArray basic = file.read(BasicHeaderBytes);
    if (basic.size() != BasicHeaderBytes ||
        (!basic.startsWith("NEURALCD") && !basic.startsWith("NEUCDFLT"))) {
        r.error = "not an NSx or NFx file";
        return r;
    }
    const int element = basic.startsWith("NEURALCD") ? 2 : 4;
    quint32 headerBytes = 0;
    quint32 channels = 0;
    std::memcpy(&headerBytes, basic.constData() + OffHeaderBytes, 4);
    std::memcpy(&channels, basic.constData() + OffChannelCount, 4);
    // The frame size is worked out from the channel count and used as a divisor, so zero is
    // refused and the header size must agree.
    if (channels == 0 || channels > 0xFFFFu ||
        headerBytes != quint32(BasicHeaderBytes) + quint32(ExtHeaderBytes) * channels) {
        r.error = "its headers do not describe a file";
        return r;
    }
    // A position equal to the size is accepted, because Resume() names the coming packet in the
    // journal before its header is written.
    if (packetPos < qint64(headerBytes) || packetPos > size) {
        r.error = QString("no data packet can begin at byte %1").arg(packetPos);
        return r;
    }
    const qint64 frame = qint64(channels) * element;
    // If less than a packet header follows, end stays here and the fragment is cut off whole.
    qint64 end = packetPos;
    if (size - packetPos >= PacketHeaderBytes) {
        char header[PacketHeaderBytes];
        if (!file.seek(packetPos) || file.read(header, PacketHeaderBytes) != PacketHeaderBytes || header[0] != 1) {
            r.error = QString("no data packet header at byte %1").arg(packetPos);
            return r;
        }
        std::memcpy(&r.countBefore, header + OffPointCount, 4);
        const qint64 whole = qMin<qint64>((size - packetPos - PacketHeaderBytes) / frame, 0xFFFFFFFFLL);
        r.countAfter = quint32(whole);
        end = packetPos + PacketHeaderBytes + whole * frame;
        if (r.countAfter != r.countBefore) {
            if (!file.seek(packetPos + OffPointCount) || !WriteAll(&file, &r.countAfter, 4)) {
                r.error = QString("cannot write its point count: %1").arg(file.errorString());
                return r;
            }
            r.changed = true;
        }
    }
    if (end < size) {
        if (!file.resize(end)) {
            r.error = QString("cannot cut it to %1 bytes: %2").arg(end).arg(file.errorString());
            return r;
        }
        r.bytesCut = size - end;
        r.changed = true;
    }
    r.ok = file.flush();
    if (!r.ok)
        r.error = file.errorString();
    return r;
}
