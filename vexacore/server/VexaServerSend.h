// TEMPORARY until the cache's own send calls land: one request datagram to
// the request-forward port, stamped by address mode.
#pragma once

#include "VexaGlobals.h"
#include "VexaPacket.h"

#include <QUdpSocket>

#include <cstring>

// Stamps a copy, so the caller's buffer keeps its own ids. Clear mode zeroes both id bytes,
// operator mode writes gOperatorID and gAppID, and other modes leave the bytes unchanged.
inline bool VexaServerSendReqs(const quint8* buffer, int length, Vexa::VexaAddressMode mode)
{
    if (!buffer || length <= 0 || length > 1440)
        return false;
    quint8 copy[1440];
    std::memcpy(copy, buffer, size_t(length));
    if (mode == Vexa::AddressModeClear || mode == Vexa::AddressModeOperator) {
        // Steps by the size byte, which counts 4-byte words. The room for 8 bytes covers the last
        // byte cleared, at + 7, and a zero size ends the walk instead of repeating it for ever.
        for (int at = 0; at + 8 <= length && copy[at] != 0; at += copy[at] * 4) {
            copy[at + 1] = mode == Vexa::AddressModeOperator ? quint8(gOperatorID) : 0;
            copy[at + 2] = mode == Vexa::AddressModeOperator ? quint8(gAppID) : 0;
            std::memset(copy + at + 3, 0, 5);
        }
    }
    QUdpSocket socket;
    return socket.writeDatagram(reinterpret_cast<const char*>(copy), length, Vexa::IntraNetAddr,
                                Vexa::ReqFwdPort) == length;
}

inline bool VexaServerSendReq(const VexaConfigPacket* pkt, Vexa::VexaAddressMode mode)
{
    return pkt && VexaServerSendReqs(reinterpret_cast<const quint8*>(pkt), VexaPacketBytes(&pkt->header), mode);
}
