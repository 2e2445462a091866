// Typed wrapper of an integer property with its range (property type 4).
#pragma once

#include "VexaProp.h"

class VexaIntWrapper : public VexaProp
{
public:
    explicit VexaIntWrapper(const VexaConfigPacket* pkt);
    VexaIntWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
