// Typed wrapper of a float property with its range (property type 5).
#pragma once

#include "VexaProp.h"

class VexaFloatWrapper : public VexaProp
{
public:
    explicit VexaFloatWrapper(const VexaConfigPacket* pkt);
    VexaFloatWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
