// One event as a display reads it: a spike-stream packet without its 8-byte
// packet header, as the extractor keeps it in its event ring. Offsets in the
// comments are those of the packet.
#pragma once

#include <QtGlobal>

#include <algorithm>

#pragma pack(push, 1)

struct VexaSegment
{
    static constexpr int Bytes = 256;  // one event-ring slot
    static constexpr int MaxSamples = (Bytes - 8) / 2;

    quint32 reserved;     // 8-11
    quint8 unit;          // 12: sorted unit 1-16, 0 unsorted
    quint8 reserved13;    // 13
    quint16 sampleCount;  // 14-15
    qint16 samples[MaxSamples];  // 16 on; an event longer than its slot is cut

    // The samples the slot really holds: the count as the instrument sent
    // it, bounded by the slot (the count of a cut event still says more).
    int SampleCount() const { return std::min<int>(sampleCount, MaxSamples); }
};

#pragma pack(pop)

static_assert(sizeof(VexaSegment) == VexaSegment::Bytes, "an event ring slot holds one VexaSegment");
