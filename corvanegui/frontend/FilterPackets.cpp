/*
 * Gives the filter panels bounded access to the packets of an instrument. A reader takes a packet
 * either as its own copy or as a pointer into shared memory, once type and size fit. The label and
 * stage helpers then work with byte offsets inside the packet, and the stage limit they find also
 * binds the writer.
 */
#include "FilterPackets.h"

#include "VexaCache.h"
#include "VexaPropertyRecords.h"

#include <cstddef>
#include <cstring>

// Both offsets count from the start of the packet, not of the property, so they compare directly
// with VexaPacketBytes.
const int FilterPackets::LabelAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, label));
const int FilterPackets::StagesAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stages));

QByteArray FilterPackets::Copy(const VexaCache* cache, quint32 guid, quint8 type)
{
    if (!cache || cache->PropType(guid) != type)
        return QByteArray();
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!cache->PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())))
        return QByteArray();
    const int bytes = VexaPacketBytes(&Packet(pkt)->header);
    // The type is tested again on the copy, since the slot may have changed after the first look.
    if (Packet(pkt)->property.type != type || bytes < Vexa::MinPacketBytes(type) || bytes > kVexaMaxPacketBytes)
        return QByteArray();
    pkt.truncate(bytes);
    return pkt;
}

const VexaConfigPacket* FilterPackets::InPlace(const VexaCache* cache, quint32 guid, quint8 type)
{
    const VexaConfigPacket* pkt = cache ? cache->PropPktSHMEM(guid) : nullptr;
    if (!pkt || pkt->property.type != type || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(type))
        return nullptr;
    return pkt;
}

QString FilterPackets::FilterLabel(const VexaConfigPacket* pkt)
{
    return VexaCache::PktText(pkt, LabelAt, kVexaLabelLen);
}

int FilterPackets::StageSlots(const VexaConfigPacket* pkt)
{
    // A packet that ends before its stages gives 0, not a negative count. With room for 5 stages
    // and maxStages 8 the result is 5.
    const int inPacket = qMax(0, (VexaPacketBytes(&pkt->header) - StagesAt) / int(sizeof(SosStage)));
    return qMin(int(reinterpret_cast<const VexaSosFilterDesc*>(&pkt->property)->maxStages), inPacket);
}

bool FilterPackets::Write(VexaConfigPacket* pkt, const QList<float>& coeffs, const QString& label, bool chngCoeffs,
                          bool chngLbl, int* room)
{
    if (pkt->property.type != Vexa::TypeSosFilterDesc || VexaPacketBytes(&pkt->header) < StagesAt) {
        if (room)
            *room = -1;
        return false;
    }
    auto* rec = reinterpret_cast<VexaSosFilterDesc*>(&pkt->property);
    const int usable = StageSlots(pkt);
    if (room)
        *room = usable;
    const int n = coeffs.size() / CoeffsPerStage;
    // This last refusal still precedes the first write. A label change alone passes whatever the
    // number of coefficients.
    if (chngCoeffs && n > usable)
        return false;
    if (chngCoeffs) {
        rec->stageCount = quint8(n);
        auto* at = reinterpret_cast<quint8*>(pkt) + StagesAt;
        for (int i = 0; i < n * CoeffsPerStage; ++i) {
            const float v = coeffs[i];
            std::memcpy(at + i * int(sizeof(float)), &v, sizeof(float));
        }
    }
    if (chngLbl) {
        const QByteArray text = label.toLatin1();
        const int chars = qMin(text.size(), kVexaLabelLen);
        std::memcpy(rec->label, text.constData(), size_t(chars));
        if (chars < kVexaLabelLen)
            rec->label[chars] = '\0';
        // A label that fills the field gives up its last character for the terminator.
        rec->label[kVexaLabelLen - 1] = '\0';
    }
    return true;
}
