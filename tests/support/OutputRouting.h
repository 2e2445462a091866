// The main program's side of an output routing request, for tests: the
// requested signal written into the output's input connection (processor,
// module and stream bytes into the source fields, the low byte into the
// 16-bit source signal index) and sent as a change request; signal 0 clears
// the routing. Header only, on VexaCore.
#pragma once

#include "VexaCache.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <QByteArray>

#include <cstddef>

namespace TestUtil {

// Writes the signal into a whole input connection packet.
inline void PutRouting(quint8* pkt, quint32 signal)
{
    auto* desc = reinterpret_cast<VexaInputConnectionDesc*>(pkt + kVexaPropertyOffset);
    desc->sourceProcessor = quint8(signal >> 24);
    desc->sourceModule = quint8(signal >> 16);
    desc->sourceStream = quint8(signal >> 8);
    desc->sourceNetwork = quint16(signal & 0xFF);
}

// The signal an input connection packet names.
inline quint32 RoutedSignal(const QByteArray& pkt)
{
    if (pkt.size() < kVexaPropertyOffset + int(offsetof(VexaInputConnectionDesc, sourceNetwork)) + 2)
        return 0;
    const auto* desc = reinterpret_cast<const VexaInputConnectionDesc*>(pkt.constData() + kVexaPropertyOffset);
    return quint32(desc->sourceProcessor) << 24 | quint32(desc->sourceModule) << 16 |
           quint32(desc->sourceStream) << 8 | desc->sourceNetwork;
}

// The handler of RoutingChangeRequest; false (nothing sent) for a property
// that is no input connection.
inline bool SendRouting(const VexaCache* cache, quint32 target, quint32 signal)
{
    alignas(4) quint8 pkt[kVexaMaxPacketBytes];
    auto* packet = reinterpret_cast<VexaConfigPacket*>(pkt);
    if (!cache->SettledPropPkt(target, pkt) || packet->property.type != Vexa::TypeInputConnectionDesc)
        return false;
    PutRouting(pkt, signal);
    return VexaCache::SendConfigReq(packet, Vexa::AddressModeClear);
}

} // namespace TestUtil
