// Typed wrapper of a processor descriptor, with its two-processor sync state and hardware-error
// flag (property type 12).
#pragma once

#include "VexaProp.h"

class VexaProcessorDescWrapper : public VexaProp
{
public:
    explicit VexaProcessorDescWrapper(const VexaConfigPacket* pkt);
    VexaProcessorDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
