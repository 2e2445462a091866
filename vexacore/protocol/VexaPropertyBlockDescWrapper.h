// Typed wrapper of a property block descriptor: a run of properties of one type in a module
// (property type 1).
#pragma once

#include "VexaProp.h"

class VexaPropertyBlockDescWrapper : public VexaProp
{
public:
    explicit VexaPropertyBlockDescWrapper(const VexaConfigPacket* pkt);
    VexaPropertyBlockDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
