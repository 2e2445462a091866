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

#include <atomic>
#include <cstddef>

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
    bool WritePacket(const VexaPacket* pkt);
    bool WritePacket(const VexaConfigPacket* pkt);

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
    bool Write(const unsigned char* pkt);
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
