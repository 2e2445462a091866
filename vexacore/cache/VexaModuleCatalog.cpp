/*
 * Sizes, lays out and searches one module's shared-memory segment. StreamRing and SizeFor work out
 * the room needed, and SetLayout writes the matching offsets into the header. The lookups then
 * turn a property id or stream number into a pointer by way of that header, checking it against
 * the counts and dataSize first. PacketSHMEM goes through the index entry and carries the
 * list-building methods as well as RewritePacket, which replaces a packet in place under its
 * change counter.
 */
#include "VexaModuleCatalog.h"

#include "VexaPropertyRecords.h"

#include <cstring>

namespace {

constexpr unsigned char kAnalogDigitalIoModule = 33;
const char kAnalogDigitalIoLabel[] = "analog+digital io front end";

} // namespace

// The ring size is the slot size times the number of packets expected in the buffer time. With
// 2000 ms, a spike stream gets 120 x 2000 = 240,000 bytes and a legacy NEV stream 28 x 60,000 =
// 1,680,000. A type not listed here keeps 1024-byte slots and 60,000 packets, whatever the buffer
// time.
VexaRingGeometry VexaModuleCatalog::StreamRing(unsigned int dataType, unsigned int signalCount,
                                               unsigned int periodTicks, quint32 bufferTimeMs)
{
    quint32 slot = MaxPacketBytes;
    float count = 60000.0f;
    quint32 ticks = 0;
    bool timed = false;
    switch (dataType) {
    case Vexa::StreamContinuous:
        slot = 2 * signalCount + 12;
        // 30 signals give 72 bytes, raised here to 76; 31 signals give 74, which the rounding
        // below also brings to 76, the size that 32 signals have by themselves.
        if (slot == 72)
            slot = 76;
        slot = (slot + 3u) & ~3u;
        timed = true;
        break;
    case Vexa::StreamSpike:
        slot = 120;
        count = float(bufferTimeMs);
        break;
    case Vexa::StreamNevLegacy:
        slot = 28;
        count = 30.0f * float(bufferTimeMs);
        break;
    case Vexa::StreamFloat:
        slot = 4 * signalCount + 12;
        timed = true;
        break;
    default:
        break;
    }
    if (timed) {
        if (periodTicks == 0)
            return {slot, 0, 0};
        // There are 30 ticks to a millisecond: period 30 and 2000 ms give 2000 packets, so 76-byte
        // slots need a ring of 152,000 bytes.
        count = 30.0f / float(periodTicks) * float(bufferTimeMs);
        ticks = periodTicks;
    }
    // A slot must hold a packet of at most 1020 bytes and no more.
    const float bytes = float(slot) * count;
    // The negated comparison also catches a NaN, and the limit of 2^31 keeps the conversion to
    // quint32 in range.
    if (slot > MaxPacketBytes || !(bytes >= 0.0f) || bytes >= 2147483648.0f)
        return {slot, 0, ticks};
    return {slot, quint32(bytes), ticks};
}

VexaRingGeometry VexaModuleCatalog::StreamRing(const VexaOutputStreamDesc* desc,
                                               quint32 bufferTimeMs)
{
    if (!desc)
        return {0, 0, 0};
    return StreamRing(desc->dataType, desc->signalCount, desc->periodTicks, bufferTimeMs);
}

int VexaModuleCatalog::OutputStreamCount(unsigned char moduleId, const VexaModuleDesc* md,
                                         int blockCount)
{
    // The length is compared before the bytes, so a label that merely begins with this text does
    // not match. Without a descriptor the block's own count stands.
    if (moduleId == kAnalogDigitalIoModule && md &&
        Vexa::strnlen(md->moduleLabel, kVexaLabelLen) == sizeof kAnalogDigitalIoLabel - 1 &&
        std::memcmp(md->moduleLabel, kAnalogDigitalIoLabel, sizeof kAnalogDigitalIoLabel - 1) == 0)
        return 2;
    return blockCount;
}

quint64 VexaModuleCatalog::SizeFor(quint32 props, quint32 streams, quint32 packetAreaBytes,
                                   quint32 ringAreaBytes)
{
    // Summed in 64 bits, so areas that together exceed 4 GiB give their true size here instead of
    // wrapping.
    return HeaderBytes + quint64(IndexEntryBytes) * props + quint64(RingEntryBytes) * streams +
           packetAreaBytes + ringAreaBytes;
}

// The four areas follow one another without gaps. With 100 properties, 3 streams and 5000 packet
// bytes, the index takes 800 bytes, the ring entries start at 800 and take 360, the packets start
// at 1160 and the rings at 6160.
void VexaModuleCatalog::SetLayout(quint16 props, quint8 streams, quint32 packetAreaBytes,
                                  quint32 ringAreaBytes)
{
    reserved0 = 0;
    propIndexSize = IndexEntryBytes * props;
    ringEntryAreaSize = RingEntryBytes * streams;
    packetAreaSize = packetAreaBytes;
    ringAreaSize = ringAreaBytes;
    dataSize = propIndexSize + ringEntryAreaSize + packetAreaSize + ringAreaSize;
    totalSize = HeaderBytes + dataSize;
    propCount = props;
    streamCount = streams;
    reserved31 = 0;
    propIndexOffset = 0;
    ringEntryOffset = propIndexSize;
    packetAreaOffset = propIndexSize + ringEntryAreaSize;
    ringAreaOffset = packetAreaOffset + packetAreaSize;
}

const VexaPropertyIndexEntry* VexaModuleCatalog::IndexEntry(unsigned int id) const
{
    // Computed in 64 bits so that a large id cannot wrap round to an offset that passes the bounds
    // check.
    const quint64 at = quint64(propIndexOffset) + quint64(IndexEntryBytes) * id;
    if (id >= propCount || at + IndexEntryBytes > dataSize)
        return nullptr;
    return reinterpret_cast<const VexaPropertyIndexEntry*>(Data() + at);
}

VexaPropertyIndexEntry* VexaModuleCatalog::IndexEntry(unsigned int id)
{
    return const_cast<VexaPropertyIndexEntry*>(
        static_cast<const VexaModuleCatalog*>(this)->IndexEntry(id));
}

VexaWriter* VexaModuleCatalog::RingEntry(unsigned int stream0)
{
    const quint64 at = quint64(ringEntryOffset) + quint64(RingEntryBytes) * stream0;
    if (stream0 >= streamCount || at + RingEntryBytes > dataSize)
        return nullptr;
    return reinterpret_cast<VexaWriter*>(Data() + at);
}

const VexaConfigPacket* VexaModuleCatalog::PacketSHMEM(unsigned int id) const
{
    const VexaPropertyIndexEntry* entry = IndexEntry(id);
    if (!entry)
        return nullptr;
    // Loaded once into a local, so the value that is checked is also the value that is used.
    const qint32 offset = VexaShm::Load(entry->offset);
    // The size byte must be readable, and the packet it announces must end
    // inside the catalog.
    if (offset < 0 || quint64(offset) + kVexaWordBytes > dataSize)
        return nullptr;
    const unsigned char* pkt = Data() + offset;
    if (quint64(offset) + pkt[0] * quint64(kVexaWordBytes) > dataSize)
        return nullptr;
    return reinterpret_cast<const VexaConfigPacket*>(pkt);
}

VexaConfigPacket* VexaModuleCatalog::PacketSHMEM(unsigned int id)
{
    return const_cast<VexaConfigPacket*>(static_cast<const VexaModuleCatalog*>(this)->PacketSHMEM(id));
}

// One writer at a time is assumed, since the counter is read and then stored in separate steps. A
// count of 6 becomes 7 before the copy and 8 after it; the fence keeps the odd value ahead of the
// new bytes, and the release store keeps the even one behind them. The stored size byte is the
// limit, so once a shorter packet is in place, one of the former length is refused.
bool VexaModuleCatalog::RewritePacket(unsigned int id, const VexaConfigPacket* pkt)
{
    VexaPropertyIndexEntry* entry = IndexEntry(id);
    VexaConfigPacket* stored = PacketSHMEM(id);
    if (!entry || !stored || !pkt || pkt->header.size == 0 || pkt->header.size > stored->header.size)
        return false;
    const quint32 count = entry->changeCount;
    VexaShm::Store(entry->changeCount, count + 1);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(stored, pkt, VexaPacketBytes(&pkt->header));
    VexaShm::StoreRelease(entry->changeCount, count + 2);
    return true;
}

QList<VexaConfigPacket*> VexaModuleCatalog::PropertyPacketsSHMEM()
{
    QList<VexaConfigPacket*> list;
    list.reserve(propCount);
    for (unsigned int id = 0; id < propCount; ++id)
        list.append(PacketSHMEM(id));
    return list;
}

QList<quint32*> VexaModuleCatalog::PropertyPacketsCOPY() const
{
    QList<quint32*> list;
    list.reserve(propCount);
    // A null is appended rather than skipped, so that the position in the list stays the property
    // id.
    for (unsigned int id = 0; id < propCount; ++id) {
        const VexaConfigPacket* pkt = PacketSHMEM(id);
        quint32* copy = nullptr;
        if (pkt) {
            const int words = pkt->header.size;
            copy = new quint32[words > 0 ? words : 1];
            const quint32 count = VexaShm::LoadAcquire(IndexEntry(id)->changeCount);
            if (count & 1u) {
                delete[] copy;
                copy = nullptr;
            } else {
                std::memcpy(copy, pkt, size_t(words) * kVexaWordBytes);
            }
        }
        list.append(copy);
    }
    return list;
}

// Property 0 describes the module and gives its block count; properties 1 up to that count
// describe the blocks, and each block names its first property and how many follow. Lengths are
// checked before a field is read, and ids past the end of the catalog come back null from
// PacketSHMEM and are passed over.
QList<VexaConfigPacket*> VexaModuleCatalog::OutputStreamDescriptorPacketsSHMEM()
{
    QList<VexaConfigPacket*> list;
    const VexaConfigPacket* md = PacketSHMEM(0);
    if (!md || VexaPacketBytes(&md->header) < kVexaValueOffset + 10)
        return list;
    const auto* modDesc = reinterpret_cast<const VexaModuleDesc*>(&md->property);
    const unsigned int blocks = modDesc->blockCount;
    for (unsigned int b = 1; b <= blocks && b < propCount; ++b) {
        const VexaConfigPacket* pkt = PacketSHMEM(b);
        if (!pkt || VexaPacketBytes(&pkt->header) < kVexaValueOffset + 6)
            continue;
        const auto* block = reinterpret_cast<const VexaPropertyBlockDesc*>(&pkt->property);
        if (block->propType != Vexa::TypeOutputStreamDesc)
            continue;
        const unsigned int first = block->firstProp;
        for (unsigned int id = first; id < first + block->propCount; ++id) {
            VexaConfigPacket* desc = PacketSHMEM(id);
            if (desc && VexaPacketBytes(&desc->header) > kVexaPropertyOffset + 1 &&
                desc->property.type == Vexa::TypeOutputStreamDesc)
                list.append(desc);
        }
    }
    return list;
}
