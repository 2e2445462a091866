// Typed wrapper of a boolean property (signal on/off switches among others) (property type 3).
#pragma once

#include "VexaProp.h"

class VexaBoolWrapper : public VexaProp
{
public:
    explicit VexaBoolWrapper(const VexaConfigPacket* pkt);
    VexaBoolWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
