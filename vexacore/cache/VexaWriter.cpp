#include "VexaWriter.h"

#include <cstring>

using Vexa::ReadU16;
using Vexa::ReadU32;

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

// Out of line: with the size bounded by a size byte the compiler would
// expand it as a string move, far slower here.
void VexaWriter::CopyLong(unsigned char* to, const unsigned char* from, size_t n)
{
    std::memcpy(to, from, n);
}

bool VexaWriter::Refuse()
{
    VexaShm::Store(refusedPackets, refusedPackets + 1);
    return false;
}

VexaWriter::Drop VexaWriter::DropForVariable(quint32 w, quint32 s) const
{
    const quint32 b = catalog.bufferSize;
    const quint32 m = catalog.maxPacketSize;
    const unsigned char* ring = Ring();
    Drop d{static_cast<quint32>(oldestPos), 0};
    // Nothing is in the way when the oldest packet starts at or after the
    // end of this one, or lies before w (the rest of the ring is free then).
    if (d.oldest < w || (d.oldest > w && w + s <= d.oldest))
        return d;
    quint32 freeBytes = d.oldest - w;  // 0 when they meet: the ring is full there
    while (freeBytes < s) {
        const quint32 size = ring[d.oldest] * 4u;
        if (size == 0)
            break;
        freeBytes += size;
        d.bytes += size;
        d.oldest += size;
        if (d.oldest > b || b - d.oldest < m) {
            d.bytes += d.oldest < b ? b - d.oldest : 0;
            d.oldest = 0;
            break;
        }
    }
    return d;
}

bool VexaWriter::Write(const unsigned char* pkt)
{
    if (Q_UNLIKELY(!pkt))
        return Refuse();
    return catalog.fixedPacketSize ? WriteAs<true>(pkt) : WriteAs<false>(pkt);
}

template <bool Fixed> bool VexaWriter::WriteAs(const unsigned char* pkt)
{
    const quint32 b = catalog.bufferSize;
    const quint32 m = catalog.maxPacketSize;
    const quint32 s = pkt[0] * 4u;
    // On a fixed-size ring every packet takes a whole slot, so readers that
    // step by F stay on packet boundaries.
    const quint32 step = Fixed ? catalog.fixedPacketSize : s;
    const quint32 w = static_cast<quint32>(writePos);
    unsigned char* ring = Ring();
    if (Q_UNLIKELY(s < kVexaHeaderBytes || s > m || (Fixed && s > step) || !ring ||
                   quint64(w) + step > b))
        return Refuse();

    // 1. Make room once the ring has wrapped.
    const bool wrapped = wrapTail >= 0;
    Drop drop{static_cast<quint32>(oldestPos), 0};
    if (wrapped) {
        if (Fixed) {
            drop.oldest += step;
            drop.bytes = step;
            if (Q_UNLIKELY(drop.oldest > b || b - drop.oldest < m)) {
                drop.bytes += drop.oldest < b ? b - drop.oldest : 0;
                drop.oldest = 0;
            }
        } else {
            drop = DropForVariable(w, s);
        }
    }

    // 2. Odd sequence: a write is under way.
    const quint32 seq = sequence + 1;
    VexaShm::Store(sequence, seq);
    std::atomic_thread_fence(std::memory_order_release);
    if (wrapped) {
        VexaShm::Store(oldestPos, static_cast<qint32>(drop.oldest));
        bytesOverwritten += drop.bytes;
    }

    // 3. The packet's bytes go in before anything announces them.
    CopyPacket(ring + w, pkt, s);
    // After the copy, so that a lone packet is its own oldest.
    if (wrapped || drop.oldest == w)
        VexaShm::Store(oldestTime, ReadU32(ring + drop.oldest + 4));

    // 4. Wrap when fewer than M bytes would remain behind this slot.
    const quint32 rest = b - step - w;
    const bool wrap = rest < m;
    if (Q_UNLIKELY(wrap))
        VexaShm::Store(wrapTail, static_cast<qint32>(rest));

    // 5. Newest packet and its predecessor's time and count.
    const quint32 time = ReadU32(pkt + 4);
    const quint32 ticks = ticksPerPacket;
    const quint32 count = ticks ? time : (s >= 12 ? ReadU16(pkt + 10) : 0);
    quint32 prevTime = latestTime;
    quint32 prevCount = latestCount;
    if (Q_UNLIKELY(firstPacket)) {
        prevTime = time - ticks;
        prevCount = count - 1;
        firstPacket = 0;
    }
    VexaShm::Store(latestPos, static_cast<qint32>(w));
    VexaShm::Store(latestTime, time);
    VexaShm::Store(latestCount, count);

    if (missingCheck && (ticks ? time - prevTime != ticks
                               : count - prevCount != 1 || time - prevTime > ClockResetTicks))
        NoteStep(time, prevTime, count, prevCount);

    // 7-9. Advance, announce the bytes, even sequence.
    VexaShm::Store(writePos, static_cast<qint32>(wrap ? 0 : w + step));
    VexaShm::StoreRelease(bytesWritten, bytesWritten + step + (wrap ? rest : 0));
    VexaShm::StoreRelease(sequence, seq + 1);
    return true;
}

void VexaWriter::NoteStep(quint32 time, quint32 prevTime, quint32 count, quint32 prevCount)
{
    // A gap of k steps is k - 1 lost packets. A restarted clock says nothing
    // about losses, and a repeated or older packet (gap 0) must not take
    // the count down.
    const quint32 dt = time - prevTime;
    if (dt > ClockResetTicks) {
        ++clockResets;
        return;
    }
    const quint32 ticks = ticksPerPacket;
    const quint32 gap = ticks ? dt / ticks : static_cast<quint16>(count - prevCount);
    if (gap > 1)
        missingPackets += gap - 1;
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
