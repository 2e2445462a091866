// Typed wrapper of a clock domain descriptor: the stream that carries the clock and its frequency
// (property type 8).
#pragma once

#include "VexaProp.h"

class VexaClockDomainDescWrapper : public VexaProp
{
public:
    explicit VexaClockDomainDescWrapper(const VexaConfigPacket* pkt);
    VexaClockDomainDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
