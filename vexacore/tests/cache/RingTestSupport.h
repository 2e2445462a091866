// Helpers for the ring tests: a ring entry and its ring in process memory
// (the ring ends exactly where its allocation ends, so a read past the ring
// is an AddressSanitizer error), a stream descriptor, and packets with a
// sequence number and a checksum over their bytes.
#pragma once

#include "VexaPropertyRecords.h"
#include "VexaReader.h"
#include "VexaWriter.h"

#include <cstring>
#include <memory>
#include <vector>

namespace RingTest {

// FNV-1a over a byte range.
inline quint32 Fnv(const unsigned char* p, size_t n, quint32 h = 2166136261u)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// A packet of size bytes (a multiple of 4, at least 24): header with the
// time, 16-bit counter at bytes 10-11, sequence at 12-15, checksum at 16-19
// over the sequence and bytes 20 on, filled from the sequence.
inline std::vector<unsigned char> SequencedPacket(quint32 seq, int size, quint32 time)
{
    std::vector<unsigned char> p(size_t(size), 0);
    p[0] = quint8(size / 4);
    p[1] = 1;
    p[3] = 1;
    std::memcpy(&p[4], &time, 4);
    const quint16 counter = quint16(seq);
    std::memcpy(&p[10], &counter, 2);
    std::memcpy(&p[12], &seq, 4);
    for (int i = 20; i < size; ++i)
        p[size_t(i)] = quint8(seq * 31u + quint32(i) * 7u);
    const quint32 sum = Fnv(&p[20], size_t(size - 20), Fnv(&p[12], 4));
    std::memcpy(&p[16], &sum, 4);
    return p;
}

// True when a packet read back is whole: its checksum matches.
inline bool PacketIntact(const unsigned char* p, quint32* seq)
{
    const int size = p[0] * 4;
    if (size < 24)
        return false;
    quint32 sum;
    std::memcpy(&sum, p + 16, 4);
    std::memcpy(seq, p + 12, 4);
    return sum == Fnv(p + 20, size_t(size - 20), Fnv(p + 12, 4));
}

// A data packet of a continuous (int16) or float stream.
template <typename T>
std::vector<unsigned char> SamplePacket(quint32 time, const std::vector<T>& samples, int slot)
{
    std::vector<unsigned char> p(size_t(slot), 0);
    const int size = int(12 + samples.size() * sizeof(T) + 3) & ~3;
    p[0] = quint8(size / 4);
    p[1] = 1;
    p[3] = 1;
    std::memcpy(&p[4], &time, 4);
    std::memcpy(&p[12], samples.data(), samples.size() * sizeof(T));
    return p;
}

// A ring entry and ring of B bytes in process memory.
class Ring
{
public:
    Ring(quint32 b, quint32 m, quint32 f, quint32 ticks, quint8 dataType = 0, bool check = true)
        : mRing(new unsigned char[b])
    {
        std::memset(mRing.get(), 0, b);
        VexaBufferCatalog cat{b, m, 0, f, ticks};
        mWriter.Init();
        mWriter.SetData(&cat, mRing.get(), ticks, dataType, check, true, 0, 0);
    }
    VexaWriter* Writer() { return &mWriter; }
    unsigned char* Data() { return mRing.get(); }
    bool Write(const std::vector<unsigned char>& p)
    {
        return mWriter.WritePacket(reinterpret_cast<const VexaPacket*>(p.data()));
    }
    // A plain packet of size bytes stamped t, counter c.
    bool Write(int size, quint32 t, quint16 c = 0, quint8 fill = 0)
    {
        std::vector<unsigned char> p(size_t(size), fill);
        p[0] = quint8(size / 4);
        std::memcpy(&p[4], &t, 4);
        if (size >= 12)
            std::memcpy(&p[10], &c, 2);
        return Write(p);
    }

private:
    VexaWriter mWriter{nullptr, nullptr, 0};
    std::unique_ptr<unsigned char[]> mRing;
};

// A stream descriptor packet's property part (what readers point at).
class StreamDesc
{
public:
    StreamDesc(quint8 dataType, quint8 period, quint16 signalCount)
    {
        std::memset(mBytes, 0, sizeof mBytes);
        auto* d = Get();
        d->header.vendor = 1;
        d->header.type = Vexa::TypeOutputStreamDesc;
        d->dataType = dataType;
        d->periodTicks = period;
        d->signalCount = signalCount;
    }
    VexaOutputStreamDesc* Get() { return reinterpret_cast<VexaOutputStreamDesc*>(mBytes); }

private:
    alignas(8) unsigned char mBytes[kVexaMaxPacketBytes];
};

} // namespace RingTest
