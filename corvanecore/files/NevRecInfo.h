// The record of a recording's NEV event file and of its temporary time
// index (.nevtimes: one u64 time key per packet written, in file order),
// with the extended-header records, the pool of event packet buffers and
// the time-ordered buffer that the data path sorts events in.
//
// The .nev file and the index always agree: a write the disk does not take
// in full cuts both back to the last packet that is whole in each, and the
// written-packet count follows every cut.
#pragma once

#include "NevExtHeaders.h"
#include "RecInfo.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMap>

#include <deque>
#include <memory>

class NevRecInfo : public RecInfo
{
public:
    static constexpr int PoolSlots = 102400;
    static constexpr int SlotBytes = 128;

    NevRecInfo();
    ~NevRecInfo();

    bool FilesExists() override;
    bool FlushFiles() override;
    void Clear() override;
    // Releases the per-file state of one segment: closes both files, resets
    // the times and counts, refills the free list and empties the buffer.
    void ClearFileInfo();
    void SetFilePathInfo(const QString& base, const QString& suffix);

    // Opens both files and writes the basic header and the extended headers
    // (NEUEVWAV, NEUEVFLT, DIGLABEL, NEUEVLBL). 0 without streams; -1 with a
    // text in *error when a file cannot be opened or a write fell short.
    int StartFile(const SYSTEMTIME* startTime, quint32 startTicks, const QString& application,
                  const QString& comment, QString* error);
    int ExtHeaderCount() const;
    quint32 HeaderBytes() const;

    // Appends whole 112-byte packets and their 8-byte time keys (same
    // count). False after a short write: both files cut back to the packets
    // whole in both, text in *error.
    bool WritePackets(const QByteArray& packets, const QByteArray& keys, QString* error);
    // Cuts every written packet whose time key is at or after stopKey, from
    // the end of the index backwards: the (negative) byte change of the
    // .nev file; ok false when a file is missing or a cut failed.
    int Trim(quint64 stopKey, bool* ok);
    bool IsOpen() const;

    QFileInfo mNevFileInfo;
    QFileInfo mTimesFileInfo;
    QFile* mNevFile = nullptr;
    QFile* mTimesFile = nullptr;
    quint32 mFirstPktTime = 0;
    quint32 mLastPktTime = 0;
    quint32 mLastWrittenTime = 0;
    qint32 mPktTimeWraps = -1;
    quint64 mPktsWritten = 0;
    QList<CDIGLABEL*> mDigLabels;
    QList<CNEUEVWAV*> mWavHdrs;
    QList<CNEUEVFLT*> mFltHdrs;
    QMap<unsigned int, CNEUEVLBL*> mLblHdrs;
    std::unique_ptr<unsigned char[]> mPktPool;
    QList<unsigned char*> mFreeBufs;
    // The buffered packets by time key, ascending; equal keys keep their
    // order of arrival. A sorted queue rather than a tree: packets arrive
    // nearly in time order, so most land at the back, and due ones leave
    // from the front, with no allocation per packet.
    using KeyedPacket = std::pair<quint64, unsigned char*>;
    std::deque<KeyedPacket> mPktsByTime;
    // Files a packet after every buffered one with a key not later than its.
    void BufferPacket(quint64 key, unsigned char* buf);

private:
    void CloseFiles();
    void CutToWholePackets();
};
