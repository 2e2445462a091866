// Picks the typed wrapper class for a config packet by its property type.
#pragma once

#include "VexaPacket.h"

class VexaProp;

class VexaPropertyWrapperFactory
{
public:
    // A new wrapper holding a copy of the packet, owned by the caller; null
    // for a null packet, a vendor other than 1, a type without wrapper (0, 19
    // to 22, 28, above 29), or a packet refused as malformed (shorter than 4
    // words or than its type's fixed fields, or claiming more bytes than
    // given: one log line). The first form takes the size byte as the length.
    static VexaProp* WrapperFromPacket(VexaConfigPacket* pkt);
    static VexaProp* WrapperFromPacket(const VexaConfigPacket* pkt, int length);
};
