// Typed wrapper of an output stream descriptor: data type, period and signals of a stream
// (property type 18).
#pragma once

#include "VexaProp.h"

class VexaOutputStreamDescWrapper : public VexaProp
{
public:
    explicit VexaOutputStreamDescWrapper(const VexaConfigPacket* pkt);
    VexaOutputStreamDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
