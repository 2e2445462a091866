// Helpers of the signal selection tree tests: a saver block on the heap
// whose selection descriptors are built from the fixture's front ends, the
// descriptors as the requests carry them, and clones of descriptors for a
// second processor.
#pragma once

#include "../recording/RecordingPanelTestSupport.h"
#include "FileSaverRecords.h"
#include "TreeTestSupport.h"
#include "VexaSignalSelectionTree.h"

#include <cstring>

namespace TreeTest {

constexpr quint16 kTrialId = 4000;

// The descriptor of a packet (a request or a copy).
inline const QsFeSignalSelectionDesc* DescIn(const QByteArray& pkt)
{
    return reinterpret_cast<const QsFeSignalSelectionDesc*>(pkt.constData() + kVexaPropertyOffset);
}

// Whether the descriptor in a packet has the signal's bit set.
inline bool BitIn(const QByteArray& pkt, quint32 guid)
{
    int bit = 0;
    const int entry = DescIn(pkt)->CoveringEntry(guid, &bit);
    return entry >= 0 && (DescIn(pkt)->entries[entry].mask & (1u << bit));
}

inline quint16 PropIdOf(const QByteArray& pkt)
{
    return reinterpret_cast<const VexaConfigPacket*>(pkt.constData())->target.propId;
}

// A saver block with processor 1's selection descriptors.
struct SaverBlock : HeapBlock
{
    explicit SaverBlock(VexaCache* cache) : HeapBlock(kTrialId, cache)
    {
        FileSaver::InitSigSelectionProps(trialId, props, cache, 1);
    }
    // The descriptors in use, as the page hands them to the tree.
    QList<VexaConfigPacket*> Packets() const
    {
        QList<VexaConfigPacket*> used;
        for (VexaConfigPacket* pkt : FileSaver::AllFeSigSelectionDescPkts(trialId, props)) {
            if (reinterpret_cast<const quint8*>(pkt)[16] != 0)
                used << pkt;
        }
        return used;
    }
    const quint32* Counter() const { return FileSaver::CounterOf(Desc()); }
    // The live bit of a signal, as the owner sees it.
    bool Bit(quint32 guid) const
    {
        for (VexaConfigPacket* pkt : Packets()) {
            const QByteArray bytes(reinterpret_cast<const char*>(pkt), VexaSignalSelectionTree::DescPacketBytes);
            int bit = 0;
            if (DescIn(bytes)->CoveringEntry(guid, &bit) >= 0)
                return BitIn(bytes, guid);
        }
        return false;
    }
    // The owner applies a request: the descriptor of the same property id
    // takes the request's value.
    void Apply(const QByteArray& request)
    {
        for (VexaConfigPacket* pkt : Packets()) {
            if (pkt->target.propId == PropIdOf(request))
                Change([&] {
                    std::memcpy(&pkt->property, request.constData() + kVexaPropertyOffset,
                                size_t(VexaSignalSelectionTree::DescPacketBytes - kVexaPropertyOffset));
                });
        }
    }
};

// Processor p's twin of a processor-1 descriptor, in a buffer of its own.
inline QByteArray CloneFor(const VexaConfigPacket* pkt, quint8 p)
{
    QByteArray copy(reinterpret_cast<const char*>(pkt), VexaSignalSelectionTree::DescPacketBytes);
    auto* d = reinterpret_cast<QsFeSignalSelectionDesc*>(copy.data() + kVexaPropertyOffset);
    d->processor = p;
    for (QsFeSignalSelectionEntry& e : d->entries) {
        if (e.first != 0)
            e.first = (e.first & 0x00FFFFFFu) | quint32(p) << 24;
    }
    reinterpret_cast<VexaConfigPacket*>(copy.data())->target.propId += 1000;
    return copy;
}

} // namespace TreeTest
