// Typed wrapper of a float array (property type 29), such as a channel's spike
// thresholds: its lengths, range and values.
#pragma once

#include "VexaProp.h"

class VexaFloatArrayWrapper : public VexaProp
{
public:
    explicit VexaFloatArrayWrapper(const VexaConfigPacket* pkt);
    VexaFloatArrayWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
