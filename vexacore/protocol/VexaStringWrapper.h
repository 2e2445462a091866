// Typed wrapper of a text property (property type 6): its maximum length and its text.
#pragma once

#include "VexaProp.h"

class VexaStringWrapper : public VexaProp
{
public:
    explicit VexaStringWrapper(const VexaConfigPacket* pkt);
    VexaStringWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
