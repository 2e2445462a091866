// Typed wrapper of a physical channel descriptor: one electrode or input channel of a front end
// (property type 14).
#pragma once

#include "VexaProp.h"

class VexaPhysicalChannelDescWrapper : public VexaProp
{
public:
    explicit VexaPhysicalChannelDescWrapper(const VexaConfigPacket* pkt);
    VexaPhysicalChannelDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
