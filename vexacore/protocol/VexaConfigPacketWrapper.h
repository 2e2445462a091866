// An owned copy of one config packet (a query or a property) with its
// one-line debug text, which the cache server logs for a packet it cannot
// store.
#pragma once

#include "VexaPacket.h"

#include <QString>

#include <memory>

class VexaConfigPacketWrapper
{
public:
    // The first form takes the size byte as the length. A packet shorter
    // than a query (3 words) or claiming more than 'length' bytes is refused:
    // nothing is held and one line is logged.
    explicit VexaConfigPacketWrapper(const VexaConfigPacket* pkt);
    VexaConfigPacketWrapper(const VexaConfigPacket* pkt, int length);
    ~VexaConfigPacketWrapper();
    VexaConfigPacketWrapper(const VexaConfigPacketWrapper&) = delete;
    VexaConfigPacketWrapper& operator=(const VexaConfigPacketWrapper&) = delete;

    const VexaConfigPacket* Packet() const;

    // "CFGPKT{ [ 1, 2, 0 ] [ 1, 5, 42 ] }": sender processor, module and
    // stream, then target processor, module and property id. The empty text
    // when no packet is held.
    QString ToString() const;

private:
    void Take(const VexaConfigPacket* pkt, int length, const char* where);

    std::unique_ptr<quint8[]> mPacket;
};
