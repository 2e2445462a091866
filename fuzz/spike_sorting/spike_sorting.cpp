// Hoop descriptors and spike segments as the instrument sends them, through
// the spike view's sorting and vertex building. Input:
//   bytes 0-1   view width (signed 16-bit), byte 2-3 view height
//   bytes 4-7   pixels per bit (float bits, any value)
//   byte 8      hoop states: bit k makes hoop k of unit 1 under construction
//   then        a descriptor packet, its size byte first (up to 1020 bytes)
//   then        spike segments of 256 bytes each (whatever their counts say)
// Every unit set lies inside the descriptor, a spike's unit is 0 or one of
// them, every vertex count fits the staging area and agrees with the count
// the view reserves, every vertex lies in the view's columns, and the ring
// never hands out a run beyond its 65,536 vertices.
#include "QSHoop.h"
#include "QSHoopSet.h"
#include "QSHoopSortingControl.h"
#include "SpikeVertexBuilder.h"
#include "SpikeVertexRing.h"
#include "VexaPacket.h"
#include "VexaSegment.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

template <typename T> T Take(const uint8_t*& data, size_t& size)
{
    T v{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    if (n > 0)
        std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

void Vertices(const SpikeVertexBuilder& builder, const VexaSegment& spike, int width, SpikeVertexRing& ring)
{
    static SpikeVertexBuilder::Point points[SpikeVertexBuilder::MaxVertices];
    const int n = spike.SampleCount();
    Check(n >= 0 && n <= VexaSegment::MaxSamples);
    for (const SpikeVertexBuilder::Mode mode : {SpikeVertexBuilder::LineStrip, SpikeVertexBuilder::MinMaxColumns}) {
        const int count = builder.Build(&spike, mode, points, SpikeVertexBuilder::MaxVertices);
        Check(count >= 0 && count <= SpikeVertexBuilder::MaxVertices);
        if (mode == builder.ModeFor(n))
            Check(count == builder.VertexCount(n));
        for (int i = 0; i < count; ++i) {
            Check(points[i].x >= 0 && points[i].x <= width);
            Check(points[i].y >= -1000000 && points[i].y <= 1000000);
        }
        const int first = ring.Place(count);
        Check(first >= 0 && first + count <= SpikeVertexRing::Vertices);
        ring.Advance(count);
        Check(ring.WriteIndex() >= 0 && ring.WriteIndex() < SpikeVertexRing::Vertices);
    }
    SpikeVertexRing::Run runs[2];
    const int stride = builder.VertexCount(n);
    for (const qint64 spikes : {qint64(1), qint64(n) * 97, qint64(0x7FFFFFFF)}) {
        const int k = ring.Window(stride, spikes, runs);
        Check(k >= 0 && k <= 2);
        for (int i = 0; i < k; ++i)
            Check(runs[i].first >= 0 && runs[i].count > 0 && runs[i].first + runs[i].count <= SpikeVertexRing::Vertices);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int width = Take<qint16>(data, size);
    const int height = Take<qint16>(data, size);
    const float perBit = Take<float>(data, size);
    const uint8_t placing = Take<uint8_t>(data, size);

    alignas(4) quint8 current[1024] = {};
    const size_t bytes = size > 0 ? size_t(data[0]) * kVexaWordBytes : 0;
    if (bytes > 0)
        std::memcpy(current, data, bytes < size ? bytes : size);
    current[0] = quint8(bytes / kVexaWordBytes);
    data += bytes < size ? bytes : size;
    size -= bytes < size ? bytes : size;
    alignas(4) quint8 desired[1024];
    std::memcpy(desired, current, sizeof(desired));

    QList<QSHoopSet*> sets = QSHoopSortingControl::MakeUnitSets(current, desired);
    const int units = QSHoopSortingControl::UnitsThatFit(current);
    Check(sets.size() == units);
    // Every unit's records lie inside the packet.
    quint16 hoops = 0;
    std::memcpy(&hoops, current + 18, sizeof(hoops));
    if (units > 0)
        Check(24 + size_t(units) * hoops * 8 <= bytes);
    for (QSHoopSet* set : sets)
        Check(set->MaxCount() == hoops && set->Hoops().size() == hoops);
    if (!sets.isEmpty())
        for (int k = 0; k < 8; ++k)
            if ((placing >> k) & 1)
                if (QSHoop* hoop = sets.first()->At(k))
                    hoop->SetUiState(QSHoop::UnderConstruction);
    sets.prepend(new QSHoopSet(0, 1, nullptr, nullptr));

    const SpikeVertexBuilder builder(width, height, perBit);
    SpikeVertexRing ring;
    while (size > 0) {
        VexaSegment spike;
        std::memset(&spike, 0, sizeof(spike));
        const size_t n = size < sizeof(spike) ? size : sizeof(spike);
        std::memcpy(&spike, data, n);
        data += n;
        size -= n;
        const unsigned char unit = QSHoopSortingControl::Classify(sets, &spike);
        Check(unit <= units);
        Vertices(builder, spike, width < 0 ? 0 : width, ring);
    }
    qDeleteAll(sets);
    return 0;
}
