// One consumer's view of a packet ring: its own read position and byte
// count, lap detection, seeking by position and by processor time, event
// counts, and the per-signal minimum and maximum binning that displays use.
//
// A reader never writes to shared memory and never blocks the writer. It
// notices that the writer has overwritten what it had not read yet (it is
// lapped) by comparing byte counts, and it checks every copy it makes
// against the writer's byte count and sequence afterwards, so a packet it
// returns is never one the writer was overwriting.
//
// Results that the operations describe as negative are returned in unsigned
// results as their 32-bit two's complement (-1 = 0xFFFFFFFF).
#pragma once

#include "VexaWriter.h"

#include <memory>

struct VexaMasterCatalog;
struct VexaOutputStreamDesc;

class VexaReader
{
public:
    // Result codes.
    static constexpr int Lapped = -1;
    static constexpr int TooFew = -2;
    static constexpr int TimeMismatch = -4;
    static constexpr int TooShort = -5;
    static constexpr int WrongStream = -6;
    static constexpr int OutOfStep = -7;

    VexaReader();
    // A reader of a stream ring: ring entry, the ring's data start in this
    // process, the processor clock it follows, the stream's descriptor
    // (property header on). It starts with nothing unread.
    VexaReader(VexaWriter* writer, unsigned char* data, const unsigned int* clock,
               const VexaOutputStreamDesc* desc);
    // A reader of one of the master catalog's config rings; follows
    // processor 1's clock.
    VexaReader(VexaWriter* writer, VexaMasterCatalog* master);
    ~VexaReader();
    VexaReader(const VexaReader&) = delete;
    VexaReader& operator=(const VexaReader&) = delete;

    void Init(VexaWriter* writer, unsigned char* data, const unsigned int* clock,
              const VexaOutputStreamDesc* desc);

    const VexaOutputStreamDesc* StreamDesc() const { return mDesc; }
    const VexaWriter* Writer() const { return mWriter; }

    // behind as u32; 0xFFFFFFFF when lapped, 0xFFFFFFFE when ahead.
    unsigned int BytesBehind() const;
    bool IsLapped() const;
    bool HasPackets() const;
    unsigned int ReaderTime() const;
    unsigned int LatestTime() const;
    // The time of the oldest packet the ring still holds.
    unsigned int OldestTime() const;
    // The newest packet's time once a read can return that packet; false
    // while the writer is mid-packet (it stores the time before it
    // announces the bytes).
    bool PublishedLatestTime(unsigned int* time) const;
    unsigned int MissingPktCnt() const;
    unsigned int ClockResetCnt() const;
    // Unread packets; 0xFFFFFFFF when lapped or ahead.
    unsigned int UnreadPktCnt() const;
    // Unread packets stamped before *t (before the end of the newest when
    // t is null); 0xFFFFFFFF when lapped.
    unsigned int UnreadPktCnt(unsigned int* t) const;

    // Signed move in bytes; the distance moved, 0 when refused.
    int MoveReader(int bytes);
    bool Seek(int packets);
    bool Skip(int packets) { return Seek(packets); }
    // Nothing unread. False when the writer stayed mid-write for longer
    // than a live writer ever takes (the position is taken anyway).
    bool SeekWriter();
    bool SeekLatest(bool wait) { return SeekBeforeLatest(0, wait); }
    bool SeekBeforeLatest(int n, bool wait);
    bool SeekEarliest(bool wait) { return SeekAfterEarliest(0, wait); }
    bool SeekAfterEarliest(int n, bool wait);
    bool SeekTime(unsigned int t);
    bool SeekValidBinStart(unsigned int t, unsigned int bin) const;

    bool LatestPkt(unsigned char* buf) const;
    unsigned int ReadNextPkt(unsigned char* buf);
    unsigned int ReadNextPktTime(unsigned int* time, unsigned int* expected);
    unsigned int ReadNextPktData(unsigned char* buf, int len, unsigned int* time,
                                 unsigned int* ref);
    // A run of ReadNextPktData calls on a fixed-size ring, checked against
    // the writer once: copies the len sample bytes of up to n unread packets
    // to dst, dst + stride, ..., the k-th as if read with ref + k * refStep,
    // stopping before the first packet that such a read would not return
    // whole. The read position stays where it is; SkipRun moves past the
    // packets the caller keeps. 0 when the run could not be taken (lapped,
    // overwritten meanwhile, a variable-size ring): reading packet by packet
    // then gives the same packets and reports.
    unsigned int PeekPktDataRun(unsigned char* dst, size_t stride, int len, unsigned int n,
                                unsigned int ref, unsigned int refStep);
    // Moves past n packets of a run just peeked (n at most what it copied).
    void SkipRun(unsigned int n);
    // False only when the writer has written nothing since the read
    // position: a cheap look before HasPackets or a read.
    bool MayHavePackets() const
    {
        return mUsable && VexaShm::LoadAcquire(mWriter->bytesWritten) != mBytesRead;
    }
    unsigned int ReadNextEvent(unsigned char* buf, unsigned int* unused);
    unsigned int ReadEventCnt(unsigned int t0, unsigned int t1, unsigned short* mask);
    unsigned int ReadNevLegacyCnt(unsigned int t0, unsigned int t1, short* counts, int n);
    unsigned int BinNextN(unsigned int n, float* mins, float* maxs, unsigned int* start,
                          unsigned int* end);
    void InitMinMaxArrays();

    // Read position and byte count (for diagnostics and tests).
    int ReadPos() const { return mReadPos; }
    quint64 BytesRead() const { return mBytesRead; }
    // Signals the binning covers (the stream's signal count, as far as its
    // slot holds samples).
    int BinSignalCount() const { return mLanes; }

private:
    struct State
    {
        quint32 seq;
        qint32 pos;
        quint64 read;
    };
    State Save() const { return {mSeq, mReadPos, mBytesRead}; }
    void Restore(const State& s);

    quint32 B() const { return mWriter->catalog.bufferSize; }
    quint32 F() const { return mWriter->catalog.fixedPacketSize; }
    quint32 M() const { return mWriter->catalog.maxPacketSize; }
    bool Usable() const { return mUsable; }
    quint32 Period() const;
    quint8 DataType() const;
    bool IsTimedStream() const;  // continuous or float
    qint64 Behind() const;
    static bool LappedAt(qint64 behind, quint32 b);
    // Bytes one lap of a fixed-size ring uses: (B - M) / F + 1 slots.
    quint32 LapBytes() const;
    // Packets between the read position and the writer on a fixed ring.
    quint64 FixedPacketsBehind(quint64 written) const;
    bool SlotInRing() const;
    // Size of the next packet as stored (0 when the slot is empty or the
    // size could not be a packet here).
    quint32 NextSize() const;
    quint32 NextTime() const;
    // Moves past the packet of the given size at the read position.
    void Advance(quint32 size);
    // True when a copy made from the read position after seeing sequence
    // seq is intact; lost is set when the packet is gone for good.
    bool CopyIntact(quint32 seq, bool* lost) const;
    // Waits (yielding) while the writer is mid-write; false on time-out.
    bool WaitEvenSequence(quint32* seq) const;
    // A writer field as it stands between two writes: false while a write
    // is under way or when one ran meanwhile.
    template <typename T> bool LoadBetweenWrites(const T& field, T* value, quint32* seq) const;
    // Counting walk shared by ReadEventCnt and ReadNevLegacyCnt.
    template <typename Fn> int CountWindow(unsigned int t0, unsigned int t1, Fn fn);

    VexaWriter* mWriter = nullptr;
    unsigned char* mData = nullptr;
    const unsigned int* mClock = nullptr;
    const VexaOutputStreamDesc* mDesc = nullptr;
    bool mUsable = false;
    quint32 mSeq = 0;
    qint32 mReadPos = 0;
    quint64 mBytesRead = 0;

    // Binning: work arrays in lanes of 8 (16-bit) and 4 (float), aligned to
    // 16 bytes, made when the reader is set up.
    int mLanes = 0;
    int mGroups8 = 0;
    int mGroups4 = 0;
    struct AlignedFree
    {
        void operator()(void* p) const;
    };
    std::unique_ptr<qint16[], AlignedFree> mMin16;
    std::unique_ptr<qint16[], AlignedFree> mMax16;
    std::unique_ptr<float[], AlignedFree> mMinF;
    std::unique_ptr<float[], AlignedFree> mMaxF;
};
