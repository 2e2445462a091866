// Typed wrapper of an input connection descriptor: the stream of another module that feeds this
// one (property type 15).
#pragma once

#include "VexaProp.h"

class VexaInputConnectionDescWrapper : public VexaProp
{
public:
    explicit VexaInputConnectionDescWrapper(const VexaConfigPacket* pkt);
    VexaInputConnectionDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
