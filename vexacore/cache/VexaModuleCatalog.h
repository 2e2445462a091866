// The module catalog: one shared-memory segment per module, holding every
// property's config packet (with a change counter per property) and one
// packet ring per output stream. The cache server builds it once, as one
// image, when the module's discovery is complete; every process reads it.
//
// Layout: this 48-byte header, then the data area, in which every offset
// (header offsets, index entries, ring data offsets) counts from byte 48:
// the property index (8 bytes per property id), the ring entries (120 bytes
// per output stream), the property packets (each on a multiple of 8 bytes,
// in id order) and the rings (in stream order).
#pragma once

#include "VexaWriter.h"

#include <QList>

#include <cstddef>

struct VexaModuleDesc;
struct VexaOutputStreamDesc;

// One property's place in its module catalog.
struct VexaPropertyIndexEntry
{
    qint32 offset;        // of the config packet from byte 48; negative: no packet
    quint32 changeCount;  // odd while the packet is being rewritten
};
static_assert(sizeof(VexaPropertyIndexEntry) == 8, "VexaPropertyIndexEntry");

// The ring an output stream gets: slot size (the ring's fixed packet size),
// ring size in bytes (0 when the descriptor cannot give a ring: a timed
// stream with period 0, or slots larger than the largest packet) and ticks
// per packet.
struct VexaRingGeometry
{
    quint32 slotBytes;
    quint32 ringBytes;
    quint32 ticksPerPacket;
};

struct VexaModuleCatalog
{
    static constexpr quint32 HeaderBytes = 48;
    static constexpr quint32 MaxPacketBytes = 1024;  // M of every stream ring
    static constexpr quint32 IndexEntryBytes = 8;
    static constexpr quint32 RingEntryBytes = 120;

    // Room a packet of packetBytes takes in the packet area.
    static quint32 PacketSlotBytes(quint32 packetBytes) { return (packetBytes + 7u) & ~7u; }
    // Slot and ring size of an output stream for a stream buffer time in ms,
    // computed in single precision as the catalogs have always been sized.
    static VexaRingGeometry StreamRing(unsigned int dataType, unsigned int signalCount,
                                       unsigned int periodTicks, quint32 bufferTimeMs);
    static VexaRingGeometry StreamRing(const VexaOutputStreamDesc* desc, quint32 bufferTimeMs);
    // Output streams of a module: the count of its output-stream block,
    // except that the analog and digital I/O front end (module 33 with that
    // label) always has two.
    static int OutputStreamCount(unsigned char moduleId, const VexaModuleDesc* md,
                                 int blockCount);
    // Total segment size: 48 + 8P + 120N + packet area + ring area.
    static quint64 SizeFor(quint32 propCount, quint32 streamCount, quint32 packetAreaBytes,
                           quint32 ringAreaBytes);

    // Fills the header for the given contents (areas in the order above).
    void SetLayout(quint16 propCount, quint8 streamCount, quint32 packetAreaBytes,
                   quint32 ringAreaBytes);

    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + HeaderBytes; }
    const unsigned char* Data() const
    {
        return reinterpret_cast<const unsigned char*>(this) + HeaderBytes;
    }
    // Null outside the catalog.
    VexaPropertyIndexEntry* IndexEntry(unsigned int id);
    const VexaPropertyIndexEntry* IndexEntry(unsigned int id) const;
    VexaWriter* RingEntry(unsigned int stream0);
    // The stored packet of a property, null when it has none or its entry
    // points outside the catalog. No change-counter check.
    VexaConfigPacket* PacketSHMEM(unsigned int id);
    const VexaConfigPacket* PacketSHMEM(unsigned int id) const;

    // The writer's side of the change-counter rule: counter odd, the new
    // packet over the old one, counter even. Refused (false) when the
    // property has no slot or the packet is larger than the stored one.
    bool RewritePacket(unsigned int id, const VexaConfigPacket* pkt);

    // P pointers in id order, null where a property has no packet.
    QList<VexaConfigPacket*> PropertyPacketsSHMEM();
    // P heap copies (arrays of the packet's words, new[]) in id order, null
    // where there is no packet or it is being rewritten; the caller frees
    // them with delete[].
    QList<quint32*> PropertyPacketsCOPY() const;
    // The stored output-stream descriptors (type 18) of the module's blocks
    // of type 18, in block and id order.
    QList<VexaConfigPacket*> OutputStreamDescriptorPacketsSHMEM();

    quint32 reserved0;           // 0
    quint32 totalSize;           // 4
    quint32 dataSize;            // 8: total - 48
    quint32 propIndexSize;       // 12: 8P
    quint32 ringEntryAreaSize;   // 16: 120N
    quint32 packetAreaSize;      // 20
    quint32 ringAreaSize;        // 24
    quint16 propCount;           // 28: P
    quint8 streamCount;          // 30: N
    quint8 reserved31;           // 31
    quint32 propIndexOffset;     // 32: 0
    quint32 ringEntryOffset;     // 36: 8P
    quint32 packetAreaOffset;    // 40: 8P + 120N
    quint32 ringAreaOffset;      // 44: 8P + 120N + packet area
};

static_assert(sizeof(VexaModuleCatalog) == VexaModuleCatalog::HeaderBytes, "module catalog header");
static_assert(offsetof(VexaModuleCatalog, totalSize) == 4 &&
                  offsetof(VexaModuleCatalog, ringAreaSize) == 24 &&
                  offsetof(VexaModuleCatalog, propCount) == 28 &&
                  offsetof(VexaModuleCatalog, streamCount) == 30 &&
                  offsetof(VexaModuleCatalog, propIndexOffset) == 32 &&
                  offsetof(VexaModuleCatalog, ringAreaOffset) == 44,
              "module catalog header offsets");
