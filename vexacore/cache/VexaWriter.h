// The writing side of a packet ring: the 120-byte ring entry that sits in
// shared memory next to its ring, and the one writer (the cache server) that
// appends packets and overwrites the oldest ones. Readers in any process
// follow the entry without locks (VexaReader).
//
// A ring holds packets back to back from offset 0. After a packet written at
// W, when fewer than M bytes would remain behind it the next one goes to
// offset 0 and the rest is the wrap tail; the byte count advances by the
// tail as well, so one lap always adds exactly B and W == bytes written mod B.
// On a fixed-size ring every packet takes one whole slot of F bytes, however
// short it is, so that readers can step and seek in units of F; a packet
// larger than its slot (or than M on any ring) is refused and counted.
//
// The object is the shared-memory layout itself: no virtuals, fields at
// fixed offsets (pinned below), placed over the catalog's bytes and set up
// with Init() and SetData(). Only the writing process calls the non-const
// operations.
#pragma once

#include "VexaPacket.h"
#include "VexaClock.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The ring's geometry, 20 bytes, copied into every ring entry.
struct VexaBufferCatalog
{
    quint32 bufferSize;       // B
    quint32 maxPacketSize;    // M: 1024 for every ring of the suite
    quint32 dataOffset;       // of the ring, from its catalog's data base
    quint32 fixedPacketSize;  // F; 0 marks a variable-size ring
    quint32 ticksPerPacket;   // 0 for untimed rings
};

// Loads and stores of ring-entry fields that another process reads or
// writes concurrently; single aligned machine words, never torn.
namespace VexaShm {
template <typename T> inline T Load(const T& field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T> inline T LoadAcquire(const T& field)
{
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T> inline void Store(T& field, T value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
template <typename T> inline void StoreRelease(T& field, T value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}
} // namespace VexaShm

class VexaWriter
{
public:
    // An entry in initial state whose ring starts at dataBase + the
    // catalog's data offset (not yet a ring entry in shared memory: catalogs
    // are set up in place with Init and SetData).
    VexaWriter(VexaBufferCatalog* catalog, unsigned char* dataBase, unsigned int ticksPerPacket);

    // Everything zero except the first-packet flag (1), the wrap tail (-1)
    // and the reserved word at 76 (-1).
    void Init();
    // Copies the catalog and takes the ring address and the stream's
    // settings; positions and counters are left alone.
    void SetData(VexaBufferCatalog* catalog, unsigned char* ring, unsigned int ticksPerPacket,
                 unsigned char dataType, bool missingCheck, bool published,
                 unsigned int publishTime, unsigned int unpublishTime);

    // Appends one packet of size byte x 4 bytes. False (and the refused
    // count goes up) for a null packet, a size of 0, a packet larger than the
    // fixed slot or than M, or one the ring cannot hold at all.
    // Inline: this is the data path of every stream packet.
    inline bool WritePacket(const VexaPacket* pkt);
    inline bool WritePacket(const VexaConfigPacket* pkt);

    // Empties the ring (counters included). ResetBuffPos keeps the missing
    // packets, clock resets and publish times; ResetBuffStats clears only
    // those four.
    void Reset();
    void ResetBuffPos();
    void ResetBuffStats();

    // The ring's start in the writing process.
    unsigned char* Ring() const { return reinterpret_cast<unsigned char*>(ringAddress); }
    bool IsFixedSize() const { return fixedSize != 0; }
    // Packets a fixed-size ring holds once it has wrapped: (B - M) / F + 1.
    quint32 SlotCount() const;

    // A clock that moves more than an hour between two packets restarted.
    static constexpr quint32 ClockResetTicks = VexaClock::TicksPerHour;

    // ---- Shared-memory fields (offsets pinned below) ----
    quint32 sequence;          // 0: odd while a packet is being written
    qint32 writePos;           // 4: W
    quint64 bytesWritten;      // 8
    VexaBufferCatalog catalog; // 16
    quint32 reserved36;        // 36
    quint64 ringAddress;       // 40: the ring in the writer's process
    quint8 firstPacket;        // 48: 1 until the first packet after Init/Reset
    quint8 reserved49[3];      // 49
    quint32 latestTime;        // 52
    qint32 latestPos;          // 56
    quint32 latestCount;       // 60: time (timed rings) or 16-bit counter
    quint32 missingPackets;    // 64
    quint32 clockResets;       // 68
    quint32 ticksPerPacket;    // 72
    qint32 reserved76;         // 76: -1
    quint8 missingCheck;       // 80
    quint8 published;          // 81: kept by the publishing calls
    quint8 reserved82[2];      // 82
    quint32 publishTime;       // 84
    quint32 unpublishTime;     // 88
    quint8 dataType;           // 92: Vexa::StreamDataType, 0 for master rings
    quint8 fixedSize;          // 93: F != 0
    quint8 reserved94[2];      // 94
    qint32 wrapTail;           // 96: -1 until the ring first wraps
    quint32 oldestTime;        // 100
    qint32 oldestPos;          // 104
    quint32 refusedPackets;    // 108: packets refused as too large for the ring
    quint64 bytesOverwritten;  // 112

private:
    // Every case: the first lap, variable sizes, refusals.
    bool Write(const unsigned char* pkt);
    // A short packet in step on a fixed-size ring that has wrapped: the
    // oldest packet is always the one at the write position, so one step
    // moves both, and there is nothing to count.
    __attribute__((always_inline)) inline void WriteWrappedFixed(const unsigned char* pkt,
                                                                 quint32 s, quint32 w, quint32 f,
                                                                 quint32 time, quint32 count);
    // A gap, a repeated packet or a restarted clock.
    void NoteStep(quint32 time, quint32 prevTime, quint32 count, quint32 prevCount);
    // Packets up to this size are written inline without calls.
    static constexpr quint32 ShortPacketBytes = 128;
    static inline void CopyPacket(unsigned char* to, const unsigned char* from, quint32 n);
    static inline void CopyShort(unsigned char* to, const unsigned char* from, quint32 n);
    static void CopyLong(unsigned char* to, const unsigned char* from, size_t n);
    template <bool Fixed> __attribute__((visibility("hidden"))) bool WriteAs(const unsigned char* pkt);
    __attribute__((visibility("hidden"), noinline, cold)) bool Refuse();
    // The packets in the way of s bytes at w on a variable-size ring: the
    // new oldest position and the bytes dropped.
    struct Drop
    {
        quint32 oldest;
        quint64 bytes;
    };
    __attribute__((visibility("hidden"), noinline)) Drop DropForVariable(quint32 w, quint32 s) const;
};

static_assert(sizeof(VexaBufferCatalog) == 20, "VexaBufferCatalog");
static_assert(sizeof(VexaWriter) == 120, "VexaWriter is the 120-byte ring entry");
static_assert(offsetof(VexaWriter, writePos) == 4 && offsetof(VexaWriter, bytesWritten) == 8 &&
                  offsetof(VexaWriter, catalog) == 16 && offsetof(VexaWriter, ringAddress) == 40 &&
                  offsetof(VexaWriter, firstPacket) == 48 && offsetof(VexaWriter, latestTime) == 52 &&
                  offsetof(VexaWriter, latestPos) == 56 && offsetof(VexaWriter, latestCount) == 60 &&
                  offsetof(VexaWriter, missingPackets) == 64 &&
                  offsetof(VexaWriter, clockResets) == 68 &&
                  offsetof(VexaWriter, ticksPerPacket) == 72 &&
                  offsetof(VexaWriter, reserved76) == 76 && offsetof(VexaWriter, missingCheck) == 80 &&
                  offsetof(VexaWriter, published) == 81 && offsetof(VexaWriter, publishTime) == 84 &&
                  offsetof(VexaWriter, unpublishTime) == 88 && offsetof(VexaWriter, dataType) == 92 &&
                  offsetof(VexaWriter, fixedSize) == 93 && offsetof(VexaWriter, wrapTail) == 96 &&
                  offsetof(VexaWriter, oldestTime) == 100 && offsetof(VexaWriter, oldestPos) == 104 &&
                  offsetof(VexaWriter, refusedPackets) == 108 &&
                  offsetof(VexaWriter, bytesOverwritten) == 112,
              "ring entry offsets");

// ---- The data path ----

inline void VexaWriter::CopyPacket(unsigned char* to, const unsigned char* from, quint32 n)
{
    // n is a multiple of 4, 8 to 1020. Long packets go to the library's
    // memcpy; short ones are copied in place, as a call (and the registers
    // it ties up) costs more than the copy for the short packets of data
    // streams.
    if (n > ShortPacketBytes)
        CopyLong(to, from, n);
    else
        CopyShort(to, from, n);
}

inline void VexaWriter::CopyShort(unsigned char* to, const unsigned char* from, quint32 n)
{
    // n is a multiple of 4, 8 to 128: 16-byte steps, straight-line, the
    // last one overlapping.
#if defined(__SSE2__)
    const auto step = [to, from](quint32 at) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    };
    if (n < 16) {
        quint64 head, tail;  // 8 or 12 bytes
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
        return;
    }
    switch ((n - 1) >> 4) {  // whole steps before the last one
    case 7:
        step(96);
        Q_FALLTHROUGH();
    case 6:
        step(80);
        Q_FALLTHROUGH();
    case 5:
        step(64);
        Q_FALLTHROUGH();
    case 4:
        step(48);
        Q_FALLTHROUGH();
    case 3:
        step(32);
        Q_FALLTHROUGH();
    case 2:
        step(16);
        Q_FALLTHROUGH();
    case 1:
        step(0);
        Q_FALLTHROUGH();
    default:
        step(n - 16);
    }
#else
    std::memcpy(to, from, n);
#endif
}

inline void VexaWriter::WriteWrappedFixed(const unsigned char* pkt, quint32 s, quint32 w, quint32 f,
                                          quint32 time, quint32 count)
{
    unsigned char* ring = Ring();
    const quint32 b = catalog.bufferSize;
    const quint32 m = catalog.maxPacketSize;
    // The slot after this one, or 0 when fewer than M bytes would remain
    // behind it; either way the bytes one step adds to the counts.
    const quint32 rest = b - f - w;
    const bool wrap = rest < m;
    const quint32 next = wrap ? 0 : w + f;
    const quint32 step = wrap ? f + rest : f;
    // The next slot now holds the oldest packet (read early: it was written
    // a lap ago); on a ring of one slot that is this packet.
    quint32 oldest = time;
    if (next != w)
        std::memcpy(&oldest, ring + next + 4, 4);

    const quint32 seq = sequence + 1;
    VexaShm::Store(sequence, seq);
    std::atomic_thread_fence(std::memory_order_release);
    CopyShort(ring + w, pkt, s);
    VexaShm::Store(oldestPos, static_cast<qint32>(next));
    VexaShm::Store(oldestTime, oldest);
    bytesOverwritten += step;
    VexaShm::Store(latestPos, static_cast<qint32>(w));
    VexaShm::Store(latestTime, time);
    VexaShm::Store(latestCount, count);
    VexaShm::Store(writePos, static_cast<qint32>(next));
    VexaShm::StoreRelease(bytesWritten, bytesWritten + step);
    VexaShm::StoreRelease(sequence, seq + 1);
}

inline bool VexaWriter::WritePacket(const VexaPacket* pkt)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pkt);
    const quint32 f = catalog.fixedPacketSize;
    const quint32 w = static_cast<quint32>(writePos);
    // A short packet in step on a wrapped fixed-size ring whose slot holds
    // it; anything else (gaps, refusals included) takes the general path.
    if (Q_LIKELY(p && wrapTail >= 0 && f >= kVexaHeaderBytes && f <= catalog.maxPacketSize &&
                 ringAddress && quint64(w) + f <= catalog.bufferSize &&
                 p[0] * 4u - kVexaHeaderBytes <= qMin(f, ShortPacketBytes) - kVexaHeaderBytes)) {
        const quint32 s = p[0] * 4u;
        quint32 time;
        std::memcpy(&time, p + 4, 4);
        const quint32 ticks = ticksPerPacket;
        quint32 count = time;
        bool inStep = time - latestTime == ticks;
        if (!ticks) {
            quint16 c = 0;
            if (s >= 12)
                std::memcpy(&c, p + 10, 2);
            count = c;
            inStep = quint32(c) - latestCount == 1 && time - latestTime <= ClockResetTicks;
        }
        if (Q_LIKELY(inStep || !missingCheck)) {
            WriteWrappedFixed(p, s, w, f, time, count);
            return true;
        }
    }
    return Write(p);
}

inline bool VexaWriter::WritePacket(const VexaConfigPacket* pkt)
{
    return WritePacket(reinterpret_cast<const VexaPacket*>(pkt));
}
