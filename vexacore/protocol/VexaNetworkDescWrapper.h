// Typed wrapper of a network descriptor: the ports and addresses of a processor's network
// interface (property type 13).
#pragma once

#include "VexaProp.h"

class VexaNetworkDescWrapper : public VexaProp
{
public:
    explicit VexaNetworkDescWrapper(const VexaConfigPacket* pkt);
    VexaNetworkDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
