#include "VexaWriter.h"

#include <cstring>

namespace {

// A clock that moves more than an hour between two packets has restarted.
constexpr quint32 kClockResetTicks = 108000000;

inline quint32 ReadU32(const unsigned char* p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline quint16 ReadU16(const unsigned char* p)
{
    quint16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

VexaWriter::VexaWriter(VexaBufferCatalog* cat, unsigned char* dataBase, unsigned int ticks)
{
    Init();
    if (cat) {
        catalog = *cat;
        fixedSize = cat->fixedPacketSize != 0;
        ringAddress = reinterpret_cast<quint64>(dataBase ? dataBase + cat->dataOffset : nullptr);
    }
    ticksPerPacket = ticks;
}

void VexaWriter::Init()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    firstPacket = 1;
    wrapTail = -1;
    reserved76 = -1;
}

void VexaWriter::SetData(VexaBufferCatalog* cat, unsigned char* ring, unsigned int ticks,
                         unsigned char type, bool check, bool pub, unsigned int pubTime,
                         unsigned int unpubTime)
{
    if (cat) {
        catalog = *cat;
        fixedSize = cat->fixedPacketSize != 0;
    }
    ringAddress = reinterpret_cast<quint64>(ring);
    ticksPerPacket = ticks;
    dataType = type;
    missingCheck = check;
    published = pub;
    publishTime = pubTime;
    unpublishTime = unpubTime;
}

quint32 VexaWriter::SlotCount() const
{
    const quint32 f = catalog.fixedPacketSize;
    const quint32 b = catalog.bufferSize;
    const quint32 m = catalog.maxPacketSize;
    if (f == 0 || b < f)
        return 0;
    return (b > m ? (b - m) / f : 0) + 1;
}

bool VexaWriter::WritePacket(const VexaPacket* pkt)
{
    return Write(reinterpret_cast<const unsigned char*>(pkt));
}

bool VexaWriter::WritePacket(const VexaConfigPacket* pkt)
{
    return Write(reinterpret_cast<const unsigned char*>(pkt));
}

bool VexaWriter::Write(const unsigned char* pkt)
{
    const quint32 b = catalog.bufferSize;
    const quint32 m = catalog.maxPacketSize;
    const quint32 f = catalog.fixedPacketSize;
    const quint32 s = pkt ? pkt[0] * 4u : 0;
    // On a fixed-size ring every packet takes a whole slot, so readers that
    // step by F stay on packet boundaries.
    const quint32 step = f ? f : s;
    const quint32 w = static_cast<quint32>(writePos);
    unsigned char* ring = Ring();
    if (s < kVexaHeaderBytes || s > m || (f && s > f) || !ring || step > b || w > b - step) {
        VexaShm::Store(refusedPackets, refusedPackets + 1);
        return false;
    }

    // 1. Make room once the ring has wrapped.
    quint32 o = static_cast<quint32>(oldestPos);
    quint64 dropped = 0;
    if (wrapTail >= 0) {
        if (f) {
            o += f;
            dropped = f;
            if (o > b || b - o < m) {
                dropped += o < b ? b - o : 0;
                o = 0;
            }
        } else if (o >= w && !(o > w && w + s <= o)) {
            // The oldest packet lies in the way (o == w on a full ring); when
            // it lies before w the rest of the ring up to its end is free.
            quint32 freeBytes = o - w;
            while (freeBytes < s) {
                const quint32 size = ring[o] * 4u;
                if (size == 0)
                    break;
                freeBytes += size;
                dropped += size;
                o += size;
                if (o > b || b - o < m) {
                    dropped += o < b ? b - o : 0;
                    o = 0;
                    break;
                }
            }
        }
    }

    // 2. Odd sequence: a write is under way.
    const quint32 seq = sequence + 1;
    VexaShm::Store(sequence, seq);
    std::atomic_thread_fence(std::memory_order_release);
    VexaShm::Store(oldestPos, static_cast<qint32>(o));
    bytesOverwritten += dropped;

    // 3. The packet's bytes go in before anything announces them.
    std::memcpy(ring + w, pkt, s);
    // After the copy, so that a lone packet is its own oldest.
    VexaShm::Store(oldestTime, ReadU32(ring + o + 4));

    // 4. Wrap when fewer than M bytes would remain behind this slot.
    const quint32 rest = b - step - w;
    const bool wrap = rest < m;
    if (wrap)
        VexaShm::Store(wrapTail, static_cast<qint32>(rest));

    // 5. Newest packet and its predecessor's time and count.
    const quint32 time = ReadU32(pkt + 4);
    const quint32 ticks = ticksPerPacket;
    const quint32 count = ticks ? time : (s >= 12 ? ReadU16(pkt + 10) : 0);
    quint32 prevTime = latestTime;
    quint32 prevCount = latestCount;
    if (firstPacket) {
        prevTime = time - ticks;
        prevCount = count - 1;
        firstPacket = 0;
    }
    VexaShm::Store(latestPos, static_cast<qint32>(w));
    VexaShm::Store(latestTime, time);
    VexaShm::Store(latestCount, count);

    // 6. Missing packets: a gap of k steps is k - 1 lost packets. A restarted
    // clock says nothing about losses, and a repeated or older packet
    // (gap 0) must not take the count down.
    if (missingCheck) {
        const quint32 dt = time - prevTime;
        if (dt > kClockResetTicks) {
            ++clockResets;
        } else {
            const quint32 gap = ticks ? dt / ticks : static_cast<quint16>(count - prevCount);
            if (gap > 1)
                missingPackets += gap - 1;
        }
    }

    // 7-9. Advance, announce the bytes, even sequence.
    VexaShm::Store(writePos, static_cast<qint32>(wrap ? 0 : w + step));
    VexaShm::StoreRelease(bytesWritten, bytesWritten + step + (wrap ? rest : 0));
    VexaShm::StoreRelease(sequence, seq + 1);
    return true;
}

void VexaWriter::Reset()
{
    ResetBuffPos();
    ResetBuffStats();
}

void VexaWriter::ResetBuffPos()
{
    VexaShm::Store(sequence, 0u);
    VexaShm::Store(writePos, 0);
    VexaShm::StoreRelease(bytesWritten, quint64(0));
    VexaShm::Store(latestTime, 0u);
    VexaShm::Store(latestPos, 0);
    VexaShm::Store(latestCount, 0u);
    VexaShm::Store(oldestTime, 0u);
    VexaShm::Store(oldestPos, 0);
    VexaShm::Store(wrapTail, -1);
    bytesOverwritten = 0;
    firstPacket = 1;
}

void VexaWriter::ResetBuffStats()
{
    missingPackets = 0;
    clockResets = 0;
    refusedPackets = 0;
    publishTime = 0;
    unpublishTime = 0;
}
