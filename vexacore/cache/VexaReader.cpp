/*
 * Reads packets from a ring in shared memory while its writer keeps going, without a lock and
 * without writing to the ring. The reader's place is a position plus a running byte count, which
 * have to move together. A read loads the writer's sequence and byte count, copies out of the
 * ring, asks CopyIntact whether the writer could have touched those bytes meanwhile, and advances
 * after that. The seeks set the place anew from the writer's counters, and BinNextN and the window
 * counters are built on the same steps. Init must have accepted the ring's geometry first; until
 * then mUsable makes the methods return early.
 */
#include "VexaReader.h"

#include "VexaCheckedReads.h"
#include "VexaMasterCatalog.h"
#include "VexaClock.h"
#include "VexaPropertyRecords.h"

#include <QElapsedTimer>
#include <QThread>

#include <cfloat>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr quint32 kHourTicks = VexaClock::TicksPerHour;  // beyond this a time is not near
constexpr quint32 kSeekTimeRangeTicks = VexaClock::TicksPerMinute - 1;  // about a minute behind the clock
// A live writer is mid-write for microseconds (a preempted one for a
// scheduler slice); one that stays odd longer has died, and readers go on
// rather than stall their thread on every call.
constexpr int kWriterStallMsec = 20;
constexpr int kEarliestAttempts = 4;
constexpr int kSampleOffset = 12;

using Vexa::ReadU32;

// Error codes travel in the unsigned results as negative numbers, so -2 comes out as 0xFFFFFFFE;
// callers have to test for them before using a result as a count.
inline unsigned int Neg(int code) { return static_cast<unsigned int>(code); }

// A packet's samples are a few dozen bytes: copied in 16-byte pieces, which
// beats a string copy's start-up cost at that size.
inline void CopySamples(unsigned char* dst, const unsigned char* src, size_t len)
{
    size_t i = 0;
    for (; i + 16 <= len; i += 16)
        __builtin_memcpy(dst + i, src + i, 16);
    for (; i < len; ++i)
        dst[i] = src[i];
}

// Moves a read position and byte count past a packet slot of step bytes: to
// the ring's start when fewer than m bytes would remain after it (those
// bytes count as read).
inline void StepSlot(qint32* pos, quint64* read, quint32 step, quint32 b, quint32 m)
{
    // With b = 1000 and m = 100, a 60-byte step from 850 ends at 910. The 90 bytes left cannot
    // hold a largest packet, so the position goes to 0 and the count grows by 150. This makes a
    // lap worth exactly b bytes, which the seeks rely on.
    const quint32 next = quint32(*pos) + step;
    if (next > b || b - next < m) {
        *read += step + (next < b ? b - next : 0);
        *pos = 0;
    } else {
        *read += step;
        *pos = qint32(next);
    }
}

template <typename T> T* AlignedArray(int lanes)
{
    // std::aligned_alloc wants a size that is a multiple of the alignment. The 16-byte alignment
    // is needed by the aligned SSE loads and stores in Fold.
    const size_t bytes = (size_t(lanes) * sizeof(T) + 15u) & ~size_t(15);
    return static_cast<T*>(std::aligned_alloc(16, bytes));
}

} // namespace

// Memory from std::aligned_alloc has to be released with free, not delete.
void VexaReader::AlignedFree::operator()(void* p) const { std::free(p); }

VexaReader::VexaReader() = default;

VexaReader::VexaReader(VexaWriter* writer, unsigned char* data, const unsigned int* clock,
                       const VexaOutputStreamDesc* desc)
{
    Init(writer, data, clock, desc);
}

// Reads one of the master catalog's own rings, whose data offset counts from RingData(). There is
// no stream descriptor, so the data type comes from the writer and the methods that need a
// descriptor answer WrongStream. A null master or writer leaves the reader unusable.
VexaReader::VexaReader(VexaWriter* writer, VexaMasterCatalog* master)
{
    Init(writer, master && writer ? master->RingData() + writer->catalog.dataOffset : nullptr,
         master ? &master->procClocks[1] : nullptr, nullptr);
}

VexaReader::~VexaReader() = default;

// Clears the state of an earlier ring before checking the new one, so a rejected ring leaves
// nothing of the old behind.
void VexaReader::Init(VexaWriter* writer, unsigned char* data, const unsigned int* clock,
                      const VexaOutputStreamDesc* desc)
{
    mWriter = writer;
    mData = data;
    mClock = clock;
    mDesc = desc;
    mSeq = 0;
    mReadPos = 0;
    mBytesRead = 0;
    mLanes = mGroups8 = mGroups4 = 0;
    mMin16.reset();
    mMax16.reset();
    mMinF.reset();
    mMaxF.reset();
    mUsable = false;
    if (!writer || !data)
        return;
    // A ring whose geometry could not hold a packet is never read.
    const quint32 b = B(), m = M(), f = F();
    // F is 0 for a ring of variable packet sizes; otherwise a slot must hold a header and fit both
    // M and the ring.
    mUsable = b >= kVexaHeaderBytes && m >= kVexaHeaderBytes &&
              (f == 0 || (f >= kVexaHeaderBytes && f <= m && f <= b));
    if (!mUsable)
        return;
    // Reading starts at the writer's place, so packets already in the ring are skipped unless a
    // seek goes back to them.
    SeekWriter();

    const quint8 type = DataType();
    if (desc && (type == Vexa::StreamContinuous || type == Vexa::StreamFloat)) {
        const int sample = type == Vexa::StreamContinuous ? 2 : 4;
        // Lanes are limited to what fits a slot, so folding cannot run past it. A 76-byte slot has
        // room for (76 - 12) / 2 = 32 shorts, so a descriptor claiming 40 signals still gets 32
        // lanes, in 4 groups of eight.
        const int room = (int(f ? f : m) - kSampleOffset) / sample;
        mLanes = qBound(0, int(desc->signalCount), room);
        mGroups8 = (mLanes + 7) / 8;
        mGroups4 = (mLanes + 3) / 4;
        const int lanes = mGroups8 * 8;
        if (lanes > 0) {
            mMin16.reset(AlignedArray<qint16>(lanes));
            mMax16.reset(AlignedArray<qint16>(lanes));
            mMinF.reset(AlignedArray<float>(lanes));
            mMaxF.reset(AlignedArray<float>(lanes));
            InitMinMaxArrays();
        }
    }
}

void VexaReader::Restore(const State& s)
{
    mSeq = s.seq;
    mReadPos = s.pos;
    mBytesRead = s.read;
}

// The descriptor takes precedence over the type stored in the ring entry.
quint8 VexaReader::DataType() const
{
    if (mDesc)
        return mDesc->dataType;
    return mWriter ? mWriter->dataType : 0;
}

quint32 VexaReader::Period() const { return mDesc ? mDesc->periodTicks : 0; }

bool VexaReader::IsTimedStream() const
{
    const quint8 type = DataType();
    return mDesc && (type == Vexa::StreamContinuous || type == Vexa::StreamFloat);
}

// Signed on purpose: when the writer has been reset and its count is below the reader's, the
// result is negative instead of huge.
qint64 VexaReader::Behind() const
{
    return qint64(VexaShm::LoadAcquire(mWriter->bytesWritten) - mBytesRead);
}

// Exactly b bytes behind does not count as lapped, since the oldest packet is still there until
// the next write; CopyIntact settles that case. The second test catches distances whose low 32
// bits equal the code BytesBehind returns for a lapped reader, -1 among them.
bool VexaReader::LappedAt(qint64 behind, quint32 b)
{
    return behind > qint64(b) || quint32(quint64(behind)) == 0xFFFFFFFFu;
}

quint32 VexaReader::LapBytes() const
{
    return mWriter->SlotCount() * F();
}

quint64 VexaReader::FixedPacketsBehind(quint64 written) const
{
    // Each lap of B bytes holds the same slots; the tail is never a packet.
    const quint64 b = B();
    const quint64 f = F();
    const quint64 laps = written / b - mBytesRead / b;
    return laps * mWriter->SlotCount() + (written % b) / f - (mBytesRead % b) / f;
}

bool VexaReader::SlotInRing() const
{
    // Positions come from shared counters: never read past the ring.
    return quint64(mReadPos) + (F() ? F() : kVexaHeaderBytes) <= B();
}

// The first byte of a packet is its size in 4-byte words. Zero is returned for a size that cannot
// be a packet here: below a header, above the slot, or, with variable sizes, above M or past the
// ring's end.
quint32 VexaReader::NextSize() const
{
    if (!SlotInRing())
        return 0;
    const quint32 size = mData[mReadPos] * 4u;
    if (size < kVexaHeaderBytes)
        return 0;
    if (F() ? size > F() : (size > M() || quint64(mReadPos) + size > B()))
        return 0;
    return size;
}

quint32 VexaReader::NextTime() const { return SlotInRing() ? ReadU32(mData + mReadPos + 4) : 0; }

// A fixed ring moves by the whole slot even when the packet in it is shorter.
void VexaReader::Advance(quint32 size)
{
    StepSlot(&mReadPos, &mBytesRead, F() ? F() : size, B(), M());
}

// To be called after the copy and before Advance, with the sequence loaded before the copy,
// because the distance is measured from the packet just read. On false, lost tells whether the
// packet is gone (report a lap) or there is just nothing to take now.
bool VexaReader::CopyIntact(quint32 seq, bool* lost) const
{
    // Keeps the reads of the packet ahead of the counter loads below; otherwise the counters could
    // be older than the copied bytes.
    std::atomic_thread_fence(std::memory_order_acquire);
    const quint64 written = VexaShm::Load(mWriter->bytesWritten);
    const quint32 seqAfter = VexaShm::Load(mWriter->sequence);
    const qint64 behind = qint64(written - mBytesRead);
    *lost = LappedAt(behind, B());
    if (*lost || behind <= 0)
        return false;  // overwritten, or the writer was reset meanwhile
    // The writer's next packet lands on [written, written + step): while it
    // is writing, a packet exactly one lap behind it is being overwritten.
    const quint32 step = F() ? F() : M();
    // With B = 1000 and 100-byte slots, a reader 900 behind is out of the next write's reach. At
    // 1000 behind, the next write lands on this very packet, so it counts as intact only if the
    // sequence was even and has not moved since before the copy.
    if (quint64(behind) + step <= B() || (seq == seqAfter && !(seq & 1u)))
        return true;
    // On a fixed ring that packet is lost; on a variable ring it may not be
    // touched yet, so it is read again later.
    *lost = F() != 0;
    return false;
}

// On false, seq holds the odd value of a stalled writer. SeekAfterEarliest goes on with it and
// merely checks that it stays the same.
bool VexaReader::WaitEvenSequence(quint32* seq) const
{
    *seq = VexaShm::LoadAcquire(mWriter->sequence);
    if (!(*seq & 1u))
        return true;
    QElapsedTimer timer;
    timer.start();
    while (*seq & 1u) {
        if (timer.elapsed() > kWriterStallMsec)
            return false;
        QThread::yieldCurrentThread();
        *seq = VexaShm::LoadAcquire(mWriter->sequence);
    }
    return true;
}

unsigned int VexaReader::BytesBehind() const
{
    if (!mUsable)
        return 0;
    const qint64 behind = Behind();
    if (LappedAt(behind, B()))
        return 0xFFFFFFFFu;
    // The reader's count is ahead of the writer's, as after a reset of the writer.
    if (behind < 0)
        return Neg(-2);
    return quint32(behind);
}

bool VexaReader::IsLapped() const { return mUsable && LappedAt(Behind(), B()); }

// Also false for a lapped reader, so a caller that must tell a lap from an empty ring has to ask
// IsLapped as well.
bool VexaReader::HasPackets() const
{
    if (!mUsable)
        return false;
    const qint64 behind = Behind();
    return behind > 0 && behind <= qint64(B());
}

unsigned int VexaReader::LatestTime() const
{
    return mWriter ? VexaShm::Load(mWriter->latestTime) : 0;
}

unsigned int VexaReader::OldestTime() const
{
    return mWriter ? VexaShm::Load(mWriter->oldestTime) : 0;
}

// A single try that does not wait. The value belongs to a finished state of the writer only if the
// same even sequence stands on both sides of the load; on false, value may already have been
// overwritten and must not be used.
template <typename T> bool VexaReader::LoadBetweenWrites(const T& field, T* value, quint32* seq) const
{
    *seq = VexaShm::LoadAcquire(mWriter->sequence);
    if (*seq & 1u)
        return false;
    *value = VexaShm::LoadAcquire(field);
    std::atomic_thread_fence(std::memory_order_acquire);
    return VexaShm::Load(mWriter->sequence) == *seq;
}

bool VexaReader::PublishedLatestTime(unsigned int* time) const
{
    quint32 seq;
    return mWriter && LoadBetweenWrites(mWriter->latestTime, time, &seq);
}

unsigned int VexaReader::ReaderTime() const
{
    if (!mUsable)
        return 0;
    if (HasPackets()) {
        // The oldest slot may be overwritten while its time is read: such a
        // time does not count, and the reader is as good as lapped.
        const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
        quint32 t;
        {
            const VexaCheckedReads checked;
            t = NextTime();
        }
        bool lost;
        if (CopyIntact(seq, &lost))
            return t;
    }
    // With nothing readable, a timed stream gives the time its next packet should carry: latest
    // 9000 and period 30 give 9030. SeekTime depends on this when it counts back from the writer's
    // place.
    return LatestTime() + (IsTimedStream() ? Period() : 0);
}

unsigned int VexaReader::MissingPktCnt() const
{
    return mWriter ? VexaShm::Load(mWriter->missingPackets) : 0;
}

unsigned int VexaReader::ClockResetCnt() const
{
    return mWriter ? VexaShm::Load(mWriter->clockResets) : 0;
}

unsigned int VexaReader::UnreadPktCnt() const
{
    if (!mUsable)
        return 0;
    const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
    const qint64 behind = qint64(written - mBytesRead);
    if (LappedAt(behind, B()) || behind < 0)
        return 0xFFFFFFFFu;
    if (behind == 0)
        return 0;
    if (F())
        return quint32(FixedPacketsBehind(written));
    // Variable sizes: walk the packets up to the writer.
    quint32 count = 0;
    // The walk uses local copies of the place, so counting does not move the reader. It skips the
    // tail by the same rule as StepSlot.
    quint32 pos = quint32(mReadPos);
    quint64 read = mBytesRead;
    const quint32 b = B();
    while (read < written) {
        const quint32 size = mData[pos] * 4u;
        if (size < kVexaHeaderBytes || size > M() || quint64(pos) + size > b)
            break;
        ++count;
        const quint32 next = pos + size;
        if (b - next < M()) {
            read += size + (b - next);
            pos = 0;
        } else {
            read += size;
            pos = next;
        }
    }
    return count;
}

// Counts the unread packets up to a time. On a timed stream that time is excluded: next packet
// 3000, period 30 and limit 3150 give 5 packets, 3000 to 3120. On other streams a packet stamped
// exactly at the limit is counted.
unsigned int VexaReader::UnreadPktCnt(unsigned int* t) const
{
    if (!mUsable)
        return 0;
    const bool timed = IsTimedStream();
    const quint32 s0 = ReaderTime();
    const quint32 e = LatestTime() + (timed ? Period() : 0);
    const quint32 limit = t ? *t : e;
    const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
    if (written == 0)
        return 0;
    if (IsLapped())
        return 0xFFFFFFFFu;
    // Unsigned differences from the reader's time survive a wrap of the clock. A limit before that
    // time wraps to a large number, so it gives 0 just as one past the end does.
    if (limit - s0 > e - s0)
        return 0;
    if (timed)
        return Period() ? (limit - s0) / Period() : 0;

    // Walk the unread packets, stopping before the first stamped after the
    // limit or after the newest.
    const qint64 behind = qint64(written - mBytesRead);
    if (behind <= 0)
        return 0;
    const quint32 span = qMin(limit - s0, e - s0);
    const quint32 b = B();
    quint32 count = 0;
    quint32 pos = quint32(mReadPos);
    quint64 read = mBytesRead;
    while (read < written) {
        const quint32 size = F() ? F() : mData[pos] * 4u;
        if (size < kVexaHeaderBytes || size > M() || quint64(pos) + size > b)
            break;
        if (ReadU32(mData + pos + 4) - s0 > span)
            break;
        ++count;
        const quint32 next = pos + size;
        if (b - next < M()) {
            read += size + (b - next);
            pos = 0;
        } else {
            read += size;
            pos = next;
        }
    }
    return count;
}

// Moves by packet bytes, leaving the tail out of the argument and adding it to the byte count when
// the move crosses the ring's end. With B = 1000 and a tail of 40, +120 from position 900 arrives
// at 60 and adds 160 to the count; -120 from there undoes both. A refused move returns 0 and
// changes nothing. The sums assume one tail length for every lap.
int VexaReader::MoveReader(int bytes)
{
    if (!mUsable || bytes == 0 || qAbs(qint64(bytes)) > qint64(B()))
        return 0;
    const qint64 b = B();
    // The tail is negative until the ring has wrapped once, and counts as 0 until then.
    const qint64 tail = qMax<qint32>(VexaShm::Load(mWriter->wrapTail), 0);
    const qint64 lap = b - tail;
    const qint64 r = mReadPos;
    qint64 pos;
    quint64 read;
    if (bytes > 0) {
        const qint64 d = bytes;
        if (d < lap - r) {
            pos = r + d;
            read = mBytesRead + quint64(d);
        } else {
            pos = r + d - lap;
            read = mBytesRead + quint64(d + tail);
        }
        // A reader may catch up with the writer but not pass it.
        if (read > VexaShm::LoadAcquire(mWriter->bytesWritten))
            return 0;
    } else {
        const qint64 e = -qint64(bytes);
        qint64 amount;
        if (e <= r) {
            pos = r - e;
            amount = e;
        } else {
            pos = r - e + lap;
            amount = e + tail;
        }
        // Never before the first byte the writer wrote.
        if (quint64(amount) > mBytesRead)
            return 0;
        read = mBytesRead - quint64(amount);
    }
    if (pos < 0 || pos >= b)
        return 0;
    mReadPos = qint32(pos);
    mBytesRead = read;
    return bytes;
}

// Moves by whole packets, relative to the current one, on rings of fixed slots.
bool VexaReader::Seek(int packets)
{
    if (!mUsable || !F())
        return false;
    const qint64 behind = Behind();
    if (LappedAt(behind, B()) || behind < 0)
        return false;
    if (packets == 0)
        return true;
    const qint64 k = qint64(FixedPacketsBehind(VexaShm::LoadAcquire(mWriter->bytesWritten)));
    const qint64 c = (B() > M() ? B() - M() : 0) / F();
    // Forward at most to the writer, and back at most until one full lap is unread. With B = 1000,
    // M = 100 and F = 60, c is 15; with 3 packets unread, packets may run from -13 to 3, and -13
    // leaves 16 unread.
    if (packets < k - c - 1 || packets > k)
        return false;
    const qint64 bytes = qint64(packets) * F();
    if (qAbs(bytes) > qint64(B()))
        return false;
    return MoveReader(int(bytes)) != 0;
}

// Drops whatever is unread and goes to the writer's place. A writer that stays mid-write past the
// stall limit does not hold this up: the place is still set from its counters, and false says that
// it was not settled.
bool VexaReader::SeekWriter()
{
    if (!mUsable)
        return false;
    QElapsedTimer timer;
    timer.start();
    bool settled = true;
    for (;;) {
        quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
        if ((seq & 1u) && timer.elapsed() <= kWriterStallMsec) {
            QThread::yieldCurrentThread();
            continue;
        }
        settled = !(seq & 1u);
        const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (VexaShm::Load(mWriter->sequence) != seq && timer.elapsed() <= kWriterStallMsec)
            continue;
        // One lap adds exactly B, so the write position is the byte count
        // modulo B; deriving it keeps position and count consistent.
        mReadPos = qint32(written % B());
        mBytesRead = written;
        mSeq = seq;
        return settled;
    }
}

// n = 0 selects the newest packet and n = 2 the one two before it, three slots back from the
// writer. n has to stay below c, which keeps the target clear of the slot written next. If the
// step back fails, for instance because too few packets were written, the former place is
// restored.
bool VexaReader::SeekBeforeLatest(int n, bool wait)
{
    if (!mUsable || !F() || n < 0)
        return false;
    const quint32 c = B() > M() ? (B() - M()) / F() : 0;
    if (quint32(n) >= c)
        return false;
    const State saved = Save();
    if (wait) {
        SeekWriter();
    } else {
        quint32 seq;
        quint64 written;
        if (!LoadBetweenWrites(mWriter->bytesWritten, &written, &seq))
            return false;
        mReadPos = qint32(written % B());
        mBytesRead = written;
        mSeq = seq;
    }
    const qint64 back = qint64(n + 1) * F();
    if (back > B() || MoveReader(-int(back)) == 0) {
        Restore(saved);
        return false;
    }
    return true;
}

// On a fixed ring this selects the n-th packet after the oldest one. The place is worked out in
// locals and taken over once the sequence proves unchanged, with several tries if waiting is
// allowed and one if not. For n = 0 on a wrapped ring the reader ends exactly one lap behind, so
// the very next write takes that packet.
bool VexaReader::SeekAfterEarliest(int n, bool wait)
{
    if (!mUsable || n < 0)
        return false;
    const quint32 b = B();
    const quint32 f = F();
    const quint32 c = f && b > M() ? (b - M()) / f : 0;
    if (f && quint32(n) <= c) {
        const int attempts = wait ? kEarliestAttempts : 1;
        for (int i = 0; i < attempts; ++i) {
            quint32 seq;
            if (wait) {
                WaitEvenSequence(&seq);
            } else {
                seq = VexaShm::LoadAcquire(mWriter->sequence);
                if (seq & 1u)
                    continue;  // the oldest slot is being overwritten
            }
            const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
            const qint32 tail = VexaShm::Load(mWriter->wrapTail);
            const quint64 skip = quint64(n) * f;
            qint64 pos;
            quint64 read;
            if (tail < 0) {
                // Not wrapped yet: the earliest packet is the first one.
                if (skip > written)
                    continue;
                pos = qint64(skip);
                read = skip;
            } else {
                // The oldest packet is the one the writer overwrites next.
                const quint32 w = quint32(written % b);
                const quint32 lap = b - quint32(tail);
                // With B = 1000, F = 60, a tail of 40 and 2120 bytes written, the writer stands at
                // 120 and the oldest packet lies there too, at count 1120. For n = 14, 840 bytes
                // further is 960, where the tail begins, so the position becomes 0 and the count
                // 1120 + 840 + 40 = 2000.
                pos = qint64(w) + qint64(skip);
                read = written - b + skip;
                if (quint64(w) + skip + f > lap) {
                    pos -= lap;
                    read += quint32(tail);  // the slot lies in the next lap
                }
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (VexaShm::Load(mWriter->sequence) == seq) {
                mReadPos = qint32(pos);
                mBytesRead = read;
                mSeq = seq;
                return true;
            }
        }
        return false;
    }
    // Variable sizes (or n beyond one lap): the packets since the latest wrap.
    quint32 seq;
    if (wait) {
        WaitEvenSequence(&seq);
    } else {
        seq = VexaShm::LoadAcquire(mWriter->sequence);
        if (seq & 1u)
            return false;
    }
    const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (VexaShm::Load(mWriter->sequence) != seq)
        return false;
    // Without fixed slots the ring's start is the one place known to begin a packet, so what
    // remains of the lap before is given up.
    mReadPos = 0;
    mBytesRead = written - written % b;
    mSeq = seq;
    return true;
}

// Looks for a time up to about a minute behind the clock; a time ahead of the clock wraps to a
// large difference and is refused. On success the reader stands at the first packet at or after t,
// or at the writer when an event stream has nothing that late. A caller that needs exactly t has
// to compare ReaderTime, as BinNextN does.
bool VexaReader::SeekTime(unsigned int t)
{
    if (!mUsable)
        return false;
    const quint32 clock = mClock ? VexaShm::Load(*mClock) : LatestTime();
    if (clock - t > kSeekTimeRangeTicks || !F())
        return false;
    const quint32 newest = LatestTime();
    const quint32 oldest = VexaShm::Load(mWriter->oldestTime);
    const quint8 type = DataType();

    if (type == Vexa::StreamContinuous || type == Vexa::StreamFloat) {
        const quint32 period = Period();
        const quint32 ticks = mWriter->catalog.ticksPerPacket;
        if (period == 0 || ticks == 0 || t % period != 0)
            return false;
        bool inside;
        if (oldest < newest)
            inside = oldest <= t && t <= newest;
        else if (oldest > newest)  // the clock wrapped inside the ring
            inside = t >= oldest || t <= newest;
        else
            inside = t == oldest;
        if (!inside)
            return false;
        SeekWriter();
        // From the writer's place ReaderTime is one period past the newest packet. With newest
        // 9000, period and ticks 30 and t = 8910, this gives (9030 - 8910) / 30 = 4 slots back,
        // which is the packet stamped 8910.
        const quint64 back = quint64((ReaderTime() - t) / ticks) * F();
        if (back > 0 && back <= B())
            MoveReader(-int(back));
        // The step back assumes the ring's times run without a gap; after
        // one (an instrument whose data stopped and came back later) it
        // lands off t, or past the oldest slot: walk to the first packet at
        // or after t.
        if (IsLapped())
            SeekWriter();
        // Forward while the packet is before t, then back while it is after. The differences are
        // signed so that a clock wrap between the two times does not reverse the order, and the
        // slot count bounds both walks.
        for (quint32 i = 0, n = mWriter->SlotCount(); i < n && qint32(ReaderTime() - t) < 0; ++i)
            if (MoveReader(int(F())) == 0)
                break;
        for (quint32 i = 0, n = mWriter->SlotCount(); i < n && qint32(ReaderTime() - t) > 0; ++i) {
            const State before = Save();
            // One step too far: the packet before was the first at or after t, or there was no
            // intact packet further back, so that place is restored.
            if (MoveReader(-int(F())) == 0 || IsLapped() || qint32(ReaderTime() - t) < 0) {
                Restore(before);
                break;
            }
        }
        return !IsLapped();
    }

    if (type == Vexa::StreamSpike || type == Vexa::StreamNevLegacy) {
        // Ages are compared relative to the clock, which holds across a wrap. A newest packet
        // older than t means nothing to read yet, so the reader waits at the writer.
        if (VexaShm::LoadAcquire(mWriter->bytesWritten) == 0 || clock - newest > clock - t) {
            SeekWriter();
            return true;
        }
        if (clock - t > clock - oldest) {
            SeekEarliest(true);
            return true;
        }
        // Event times are irregular and cannot be turned into a slot count, so the search walks
        // back from the newest packet until one is no later than t.
        SeekLatest(false);
        const quint64 most = mWriter->SlotCount();
        for (quint64 i = 0; i <= most; ++i) {
            if (!(newest - ReaderTime() < newest - t))
                break;
            if (IsLapped() || UnreadPktCnt() >= most)
                break;
            if (MoveReader(-int(F())) == 0)
                break;
        }
        // The walk ended on a packet before t, so the one after it is the first past t.
        if (ReaderTime() != t && HasPackets())
            MoveReader(int(F()));
        return true;
    }
    return false;
}

// Answers whether bins of the given width, counted from t, have a start inside the ring's times;
// the reader is not moved.
bool VexaReader::SeekValidBinStart(unsigned int t, unsigned int bin) const
{
    if (!mUsable || !IsTimedStream() || bin == 0)
        return false;
    const quint32 oldest = VexaShm::Load(mWriter->oldestTime);
    const quint32 newest = LatestTime();
    quint32 d = t - oldest;
    if (d > newest - oldest) {
        // A t outside the ring is taken as lying before the oldest packet, and the next bin start
        // from there is used. With oldest 1000, t = 700 and bin 200, the remainder is 100, so d is
        // 100 and the start is 1100, which is 700 + 2 x 200.
        const quint32 rem = (oldest - t) % bin;
        d = rem ? bin - rem : 0;
    }
    return d < newest - oldest && oldest + d != 0;
}

// Copies the newest packet without moving the reader. The buffer needs room for a full slot, or
// for M bytes with variable sizes, and its content counts only when true is returned.
bool VexaReader::LatestPkt(unsigned char* buf) const
{
    if (!buf || !mUsable)
        return false;
    // The newest packet is overwritten only a lap later; a changing
    // sequence just means it moved on, so take the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        quint32 seq;
        if (!WaitEvenSequence(&seq))
            return false;
        if (VexaShm::LoadAcquire(mWriter->bytesWritten) == 0)
            return false;
        const qint32 pos = VexaShm::Load(mWriter->latestPos);
        if (pos < 0 || quint32(pos) + kVexaHeaderBytes > B())
            return false;
        {
            const VexaCheckedReads checked;
            quint32 size = mData[pos] * 4u;
            const quint32 room = F() ? F() : qMin(M(), B() - quint32(pos));
            // The size byte may be read in the middle of a write, so the copy is cut to the slot
            // or to the end of the ring.
            size = qMin(size, room);
            std::memcpy(buf, mData + pos, size);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (VexaShm::Load(mWriter->sequence) == seq)
            return true;
    }
    return false;
}

// Returns the packet's bytes, 0 when there is nothing to take, or 0xFFFFFFFF when lapped. A null
// buf steps over the packet. In the last two cases the reader stays where it was, and a buffer may
// hold bytes that must be ignored.
unsigned int VexaReader::ReadNextPkt(unsigned char* buf)
{
    if (!mUsable)
        return 0;
    const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
    const qint64 behind = Behind();
    if (LappedAt(behind, B()))
        return 0xFFFFFFFFu;
    if (behind <= 0)
        return 0;
    quint32 size;
    {
        const VexaCheckedReads checked;
        size = NextSize();
        if (size && buf)
            std::memcpy(buf, mData + mReadPos, size);
    }
    bool lost;
    if (!CopyIntact(seq, &lost))
        return lost ? 0xFFFFFFFFu : 0;
    if (size == 0)
        return 0;  // an empty slot (the ring has not come round yet)
    Advance(size);
    return size;
}

unsigned int VexaReader::ReadNextPktTime(unsigned int* time, unsigned int* expected)
{
    if (!mUsable)
        return 0;
    const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
    const qint64 behind = Behind();
    if (LappedAt(behind, B()))
        return Neg(Lapped);
    if (behind <= 0)
        return 0;
    quint32 size, t;
    {
        const VexaCheckedReads checked;
        size = NextSize();
        t = NextTime();
    }
    bool lost;
    if (!CopyIntact(seq, &lost))
        return lost ? Neg(Lapped) : 0;
    if (size == 0)
        return 0;
    if (time)
        *time = t;
    // The reader stays on the packet and time is already filled in, so the caller can see what
    // came instead and call again without expected to step over it.
    if (expected && *expected != t)
        return Neg(TimeMismatch);
    Advance(size);
    return 1;
}

// Copies len bytes of samples, from byte 12 of the packet on. Samples beyond len are passed over
// with the packet. A size or time that does not suit leaves the reader in place.
unsigned int VexaReader::ReadNextPktData(unsigned char* buf, int len, unsigned int* time,
                                         unsigned int* ref)
{
    if (!mDesc)
        return Neg(WrongStream);
    if (!mUsable)
        return 0;
    const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
    const qint64 behind = Behind();
    if (LappedAt(behind, B()))
        return Neg(Lapped);
    if (behind <= 0)
        return 0;
    quint32 size;
    {
        const VexaCheckedReads checked;
        size = NextSize();
    }
    bool lost;
    if (size == 0) {
        CopyIntact(seq, &lost);
        return lost ? Neg(Lapped) : 0;
    }
    if (len < 0 || int(size) - kSampleOffset < len) {
        // The size may have been read while the writer was overwriting it:
        // only a size known intact is reported as too short.
        if (!CopyIntact(seq, &lost))
            return lost ? Neg(Lapped) : 0;
        return Neg(TooShort);
    }
    quint32 t;
    bool outside;
    {
        const VexaCheckedReads checked;
        t = NextTime();
        // Accepts a packet from ref back to just under an hour before it. One that is later than
        // ref wraps: ref 5000 and t 5010 differ by 4294967286.
        outside = ref && *ref - t >= kHourTicks;
        if (!outside && buf)
            std::memcpy(buf, mData + mReadPos + kSampleOffset, size_t(len));
    }
    if (!CopyIntact(seq, &lost))
        return lost ? Neg(Lapped) : 0;
    if (time)
        *time = t;
    if (outside)
        return Neg(TimeMismatch);
    Advance(size);
    return unsigned(len);
}

// Copies the samples of up to n packets into rows stride bytes apart and leaves the reader in
// place; SkipRun then moves it past the rows used. The run ends at the first packet that does not
// fit, with packet i measured against ref + i * refStep. A result of 0 gives no reason, and rows
// written before it are not to be used.
unsigned int VexaReader::PeekPktDataRun(unsigned char* dst, size_t stride, int len, unsigned int n,
                                        unsigned int ref, unsigned int refStep)
{
    if (!mDesc || !mUsable || !F() || !dst || len < 0 || n == 0)
        return 0;
    const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
    const quint64 written = VexaShm::LoadAcquire(mWriter->bytesWritten);
    const qint64 behind = qint64(written - mBytesRead);
    if (LappedAt(behind, B()) || behind <= 0)
        return 0;
    // Every packet before the byte count loaded above is whole; the checks
    // of each are those of ReadNextPktData.
    const quint32 b = B(), f = F(), m = M();
    const quint32 need = quint32(len) + kSampleOffset;
    qint32 pos = mReadPos;
    quint64 read = mBytesRead;
    quint32 k = 0;
    {
        const VexaCheckedReads checked;
        for (; k < n && read < written; ++k, ref += refStep) {
            if (quint64(pos) + f > b)
                break;
            const unsigned char* pkt = mData + pos;
            const quint32 size = pkt[0] * 4u;
            if (size < kVexaHeaderBytes || size > f || size < need)
                break;
            if (ref - ReadU32(pkt + 4) >= kHourTicks)
                break;
            CopySamples(dst + k * stride, pkt + kSampleOffset, size_t(len));
            StepSlot(&pos, &read, f, b, m);
        }
    }
    if (k == 0)
        return 0;
    // The writer overwrites in ring order, so the first packet of the run is
    // the one it reaches first: if that one is intact, all are.
    bool lost;
    // One check serves the whole run because mBytesRead still points at its first packet.
    return CopyIntact(seq, &lost) ? k : 0;
}

// Moves past n slots without looking at the writer, so n must not exceed what PeekPktDataRun
// returned.
void VexaReader::SkipRun(unsigned int n)
{
    if (!mUsable || F() == 0)
        return;  // runs are read from fixed-size rings only
    const quint32 b = B(), f = F(), m = M();
    const quint32 slotCount = mWriter->SlotCount();
    // Off the slot grid the division below would not be exact, so the slots are stepped one by
    // one.
    if (quint32(mReadPos) % f != 0) {
        for (unsigned int i = 0; i < n; ++i)
            StepSlot(&mReadPos, &mBytesRead, f, b, m);
        return;
    }
    // Counted in slots: every lap of them adds exactly B to the byte count.
    const quint64 from = quint32(mReadPos) / f;
    const quint64 to = from + n;
    const quint64 slot = to % slotCount;
    // With B = 1000, F = 60 and 16 slots, 3 packets from position 900 go from slot 15 to 18, which
    // is slot 2 of the next lap. The count grows by 1000 + 120 - 900 = 220 and the position
    // becomes 120.
    mBytesRead += (to / slotCount) * b + slot * f - from * f;
    mReadPos = qint32(slot * f);
}

unsigned int VexaReader::ReadNextEvent(unsigned char* buf, unsigned int*)
{
    if (!buf || !mDesc || DataType() != Vexa::StreamSpike)
        return Neg(WrongStream);
    if (!mUsable)
        return 0;
    const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
    const qint64 behind = Behind();
    if (LappedAt(behind, B()))
        return Neg(Lapped);
    if (behind <= 0)
        return 0;
    quint32 size;
    {
        const VexaCheckedReads checked;
        size = NextSize();
        // The header is left out, so buf needs room for a slot less the header.
        if (size)
            std::memcpy(buf, mData + mReadPos + kVexaHeaderBytes, size - kVexaHeaderBytes);
    }
    bool lost;
    if (!CopyIntact(seq, &lost))
        return lost ? Neg(Lapped) : 0;
    if (size == 0)
        return 0;
    Advance(size);
    return 1;
}

// Reads forward and calls fn for the packets stamped from t0 to t1, both included. Packets before
// the window are consumed with those inside it, while the first one after it stays unread for the
// next call. The window may be at most an hour long, which both callers check.
template <typename Fn> int VexaReader::CountWindow(unsigned int t0, unsigned int t1, Fn fn)
{
    if (!mUsable)
        return 0;
    if (IsLapped())
        SeekEarliest(false);
    const quint32 width = t1 - t0;
    int count = 0;
    // Bounded by what one lap can hold; the writer may add while we walk.
    const quint32 most = 2 * (B() / kVexaHeaderBytes + 1);
    for (quint32 i = 0; i < most && HasPackets(); ++i) {
        const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
        // Holds the first 13 bytes, enough for the time and the byte at offset 12; fn gets this
        // checked copy and not the ring itself.
        unsigned char head[kSampleOffset + 1] = {};
        quint32 size;
        {
            const VexaCheckedReads checked;
            size = NextSize();
            if (size)
                std::memcpy(head, mData + mReadPos, qMin<quint32>(size, sizeof head));
        }
        bool lost;
        if (!CopyIntact(seq, &lost)) {
            if (!lost)
                break;
            // The count is incomplete once packets were lost, so it is dropped and the next call
            // starts from the earliest packet left.
            SeekEarliest(false);
            return Lapped;
        }
        if (size == 0)
            break;
        const quint32 d = ReadU32(head + 4) - t0;
        // A time before t0 wraps to a large difference. For a window of 1000 to 1300, 990 gives
        // 4294967286 and is skipped, 1300 gives 300 and is counted, and 1310 ends the walk.
        if (d > kHourTicks) {
            Advance(size);
            continue;
        }
        if (d > width)
            break;
        ++count;
        fn(head, size);
        Advance(size);
    }
    return count;
}

unsigned int VexaReader::ReadEventCnt(unsigned int t0, unsigned int t1, unsigned short* mask)
{
    if (t1 - t0 > kHourTicks)
        return 0;
    const bool spikes = DataType() == Vexa::StreamSpike;
    quint32 units = 0;
    const int count = CountWindow(t0, t1, [&](const unsigned char* head, quint32 size) {
        // Byte 12 set to 3 sets bit 2, that is, mask value 4; zero sets nothing. Bits from 16 up,
        // such as the one for value 17, are cut off when the mask is stored.
        if (spikes && mask && size > quint32(kSampleOffset) && head[kSampleOffset] != 0)
            units |= 1u << ((head[kSampleOffset] - 1u) % 32u);
    });
    if (mask)
        *mask = count == Lapped ? 0 : quint16(units & 0xFFFFu);
    return unsigned(count);
}

// Counts packets in the window and, per flag bit, how often it was set. counts needs room for 10
// entries when n is 10 or more, otherwise for 5. An overlong window or n below 5 returns 0 and
// leaves counts as it was.
unsigned int VexaReader::ReadNevLegacyCnt(unsigned int t0, unsigned int t1, short* counts, int n)
{
    if (t1 - t0 > kHourTicks || n < 5)
        return 0;
    const bool nev = DataType() == Vexa::StreamNevLegacy;
    short tally[10] = {};
    const int count = CountWindow(t0, t1, [&](const unsigned char* head, quint32 size) {
        if (!nev || !counts || size <= quint32(kSampleOffset))
            return;
        const quint8 flags = head[kSampleOffset];
        // Bit 5 selects the second group of five when there is room for it; with fewer entries
        // both groups add up in the first. Bits 1 to 4 go to places 0 to 3 and bit 0 to place 4,
        // so flags 34 adds one to tally[5].
        short* g = (flags & 32u) && n >= 10 ? tally + 5 : tally;
        g[0] += (flags >> 1) & 1;
        g[1] += (flags >> 2) & 1;
        g[2] += (flags >> 3) & 1;
        g[3] += (flags >> 4) & 1;
        g[4] += flags & 1;
    });
    if (counts) {
        const int groups = n >= 10 ? 10 : 5;
        for (int i = 0; i < groups; ++i)
            counts[i] = count == Lapped ? 0 : tally[i];
    }
    return unsigned(count);
}

// The start values are the opposite extremes, so the first sample folded in replaces both. Padding
// lanes are set too, as Fold works on whole groups.
void VexaReader::InitMinMaxArrays()
{
    const int lanes = mGroups8 * 8;
    for (int i = 0; i < lanes; ++i) {
        if (mMin16) {
            mMin16[i] = 32767;
            mMax16[i] = -32768;
            mMinF[i] = FLT_MAX;
            mMaxF[i] = -FLT_MAX;
        }
    }
}

namespace {

// Folds one packet's samples into the running minima and maxima, 8 lanes of
// 16-bit samples or 4 lanes of floats at a time. The last partial group goes
// through a padded copy so no read runs past the packet's samples.
inline void Fold(const unsigned char* samples, qint16* mins, qint16* maxs, int lanes, int groups)
{
#if defined(__SSE2__)
    const int full = lanes / 8;
    for (int g = 0; g < full; ++g) {
        // Samples in the ring have no 16-byte alignment, hence the unaligned load; the arrays of
        // extremes are aligned.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples) + g);
        __m128i* mn = reinterpret_cast<__m128i*>(mins) + g;
        __m128i* mx = reinterpret_cast<__m128i*>(maxs) + g;
        _mm_store_si128(mn, _mm_min_epi16(_mm_load_si128(mn), v));
        _mm_store_si128(mx, _mm_max_epi16(_mm_load_si128(mx), v));
    }
    // With 30 lanes, three groups are full and the last 6 samples go through the pad. Its zeros
    // reach the padding lanes alone, and BinNextN does not hand those out.
    if (full < groups) {
        alignas(16) qint16 pad[8] = {};
        std::memcpy(pad, samples + full * 16, size_t(lanes - full * 8) * 2);
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pad));
        __m128i* mn = reinterpret_cast<__m128i*>(mins) + full;
        __m128i* mx = reinterpret_cast<__m128i*>(maxs) + full;
        _mm_store_si128(mn, _mm_min_epi16(_mm_load_si128(mn), v));
        _mm_store_si128(mx, _mm_max_epi16(_mm_load_si128(mx), v));
    }
#else
    Q_UNUSED(groups);
    for (int i = 0; i < lanes; ++i) {
        qint16 v;
        std::memcpy(&v, samples + 2 * i, 2);
        mins[i] = qMin(mins[i], v);
        maxs[i] = qMax(maxs[i], v);
    }
#endif
}

inline void Fold(const unsigned char* samples, float* mins, float* maxs, int lanes, int groups)
{
#if defined(__SSE2__)
    const int full = lanes / 4;
    for (int g = 0; g < full; ++g) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(samples) + 4 * g);
        _mm_store_ps(mins + 4 * g, _mm_min_ps(_mm_load_ps(mins + 4 * g), v));
        _mm_store_ps(maxs + 4 * g, _mm_max_ps(_mm_load_ps(maxs + 4 * g), v));
    }
    // The same for floats in fours: 6 lanes are one full group and 2 padded samples.
    if (full < groups) {
        alignas(16) float pad[4] = {};
        std::memcpy(pad, samples + full * 16, size_t(lanes - full * 4) * 4);
        const __m128 v = _mm_load_ps(pad);
        _mm_store_ps(mins + 4 * full, _mm_min_ps(_mm_load_ps(mins + 4 * full), v));
        _mm_store_ps(maxs + 4 * full, _mm_max_ps(_mm_load_ps(maxs + 4 * full), v));
    }
#else
    Q_UNUSED(groups);
    for (int i = 0; i < lanes; ++i) {
        float v;
        std::memcpy(&v, samples + 4 * i, 4);
        mins[i] = qMin(mins[i], v);
        maxs[i] = qMax(maxs[i], v);
    }
#endif
}

} // namespace

// Reduces the next n packets to one minimum and maximum per lane and consumes them. mins and maxs
// need room for mLanes values and are written at the very end, so an error leaves them untouched.
// An error inside the loop does leave the reader behind the packets already folded, so a retry has
// to seek first.
unsigned int VexaReader::BinNextN(unsigned int n, float* mins, float* maxs, unsigned int* start,
                                  unsigned int* end)
{
    const quint8 type = DataType();
    if (!mDesc || !mins || !maxs || (type != Vexa::StreamContinuous && type != Vexa::StreamFloat))
        return Neg(WrongStream);
    if (!mUsable || !F())
        return Neg(WrongStream);
    // A lapped reader can go on only if the caller names a start that is still in the ring.
    if (IsLapped()) {
        if (!start || !SeekTime(*start))
            return Neg(Lapped);
    }
    const quint32 first = ReaderTime();
    if (start && first != *start)
        return Neg(TimeMismatch);
    unsigned int e = end ? *end : LatestTime();
    // The end time is excluded, so without one the newest packet is not counted towards n.
    if (UnreadPktCnt(&e) < n)
        return Neg(TooFew);

    InitMinMaxArrays();
    const quint32 period = Period();
    const bool shorts = type == Vexa::StreamContinuous;
    const quint32 b = B(), f = F(), m = M();
    quint32 expect = first;
    for (unsigned int k = 0; k < n; ++k, expect += period) {
        const quint32 seq = VexaShm::LoadAcquire(mWriter->sequence);
        const unsigned char* pkt = mData + mReadPos;
        bool inStep;
        {
            const VexaCheckedReads checked;
            // Packets must follow one another exactly one period apart, so a gap is not silently
            // folded into a bin.
            inStep = SlotInRing() && ReadU32(pkt + 4) == expect;
            if (inStep) {
                if (shorts)
                    Fold(pkt + kSampleOffset, mMin16.get(), mMax16.get(), mLanes, mGroups8);
                else
                    Fold(pkt + kSampleOffset, mMinF.get(), mMaxF.get(), mLanes, mGroups4);
            }
        }
        bool lost;
        // Checked after folding: samples spoiled by the writer may be in the running extremes by
        // now, but the call fails here and the next one resets them. The step test comes later
        // because the time itself could have been torn.
        if (!CopyIntact(seq, &lost))
            return Neg(Lapped);
        if (!inStep)
            return Neg(OutOfStep);
        StepSlot(&mReadPos, &mBytesRead, f, b, m);
    }
    for (int i = 0; i < mLanes; ++i) {
        mins[i] = shorts ? float(mMin16[i]) : mMinF[i];
        maxs[i] = shorts ? float(mMax16[i]) : mMaxF[i];
    }
    return 1;
}
