// The common part of an NSx (16-bit) or NFx (float) continuous file: the
// frame layout of its streams, the open file and its data packets.
//
// Every write is checked: a write the disk does not take in full cuts the
// file back to its last whole frame (or to before a packet header that did
// not land whole), fixes the point count to match and reports an error, so
// the file stays readable and the count never claims missing frames.
#pragma once

#include "NxxExtHeaders.h"
#include "NevExtHeaders.h"
#include "RecInfo.h"

#include <QByteArray>
#include <QFileInfo>
#include <QVector>

class NxxRecInfo : public RecInfo
{
public:
    NxxRecInfo() = default;
    virtual ~NxxRecInfo();

    bool FilesExists() override;
    bool FlushFiles() override;
    void Clear() override;
    // The frame buffer: mFrameBytes bytes of 16-bit or float samples.
    virtual void* SampleGroup() = 0;
    // Releases the per-file state of one segment; streams, readers and
    // layout stay.
    virtual void ClearRecordingInfo();

    // ---- Format ----
    virtual bool IsFloat() const = 0;
    virtual int ExtHeaderCount() const = 0;
    virtual const void* ExtHeaderData(int i) const = 0;
    // The sample-rate text of the basic header's label field.
    static QString PeriodLabel(int period);

    // Opens the file (truncating) and writes the basic header, the channel
    // headers and the first data packet's header (timestamp 0). 0 without
    // readers; -1 with a text in *error when the file cannot be opened or a
    // header write fell short. The comment field holds
    // "<version> Corvane[<comment>]".
    int StartFile(int period, const SYSTEMTIME* startTime, quint32 startTicks,
                  const QString& version, const QString& comment, QString* error);
    // Appends the frame buffer to the frames waiting to be written and
    // counts one more point in the open packet.
    void AppendFrame();
    // Room for up to count frames after the waiting ones, for the caller to
    // fill in place; AppendFrames(k) then keeps the first k of them as
    // AppendFrame would have, one by one (the frame buffer ends holding the
    // last).
    unsigned char* FrameRoom(int count);
    void AppendFrames(int count);
    // Writes the waiting frames; their bytes, or -1 (file cut back to its
    // last whole frame, text in *error).
    int WritePending(QString* error);
    // Bytes of frames appended and not yet written.
    int PendingBytes() const { return mPending.size(); }
    // Time key of the oldest frame waiting, kept by the writer.
    quint64 mPendingKey = 0;
    // Begins a data packet at the file's end: 9 bytes, or -1.
    int NewPacket(quint32 timestamp, QString* error);
    // Writes the last packet's header in place (its point count) and puts
    // the position back at the end of the data.
    bool PatchLastPacket();
    // Cuts the file to the given point count of its last packet: the
    // (negative) byte change, 0 when nothing was cut.
    int Trim(quint32 points);
    quint32 LastPointCount() const;

    // What the repair of a file left open by a writer that never closed it
    // found and did.
    struct Repair
    {
        bool ok = false;       // the file now ends with whole, counted data
        bool changed = false;  // its count was patched or bytes were cut
        quint32 countBefore = 0;
        quint32 countAfter = 0;
        qint64 bytesCut = 0;
        QString error;  // why a file was left as it was (ok false)
    };
    // Makes a killed writer's file end with whole, counted data: the packet
    // whose header lies at packetPos (the last one begun) counts every whole
    // frame after it and the bytes of a partial frame are cut; a header that
    // did not land whole is cut with it. Earlier packets were counted when
    // they ended and are not touched, and no whole frame is cut. Anything
    // that is not an NSx or NFx file with a packet header there is left
    // alone.
    static Repair RepairLastPacket(const QString& path, qint64 packetPos);
    // Ticks covered by the last packet: its points x the period.
    quint64 Duration() const;
    bool IsOpen() const;

    QList<CNxxPkt_2pt2*> mPackets;
    QFileInfo mFileInfo;
    QFile* mFile = nullptr;
    quint32 mFilledCnt = 0;
    QVector<quint8> mFilled;
    QVector<quint32> mStreamOffset;
    QVector<quint32> mStreamBytes;
    quint32 mFrameBytes = 0;
    quint32 mLastSampleTime = 0;
    QVector<quint32> mSigMasks;
    int mPeriod = 0;

protected:
    void CloseFile();
    // After a short write: cuts to the whole frames on disk and makes the
    // point count agree.
    void CutToWholeFrames();

    QByteArray mPending;
    int mRoomStart = 0;
};
