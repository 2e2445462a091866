// Typed wrapper of a countdown timer (property type 25).
#pragma once

#include "VexaProp.h"

class VexaCountdownTimerWrapper : public VexaProp
{
public:
    explicit VexaCountdownTimerWrapper(const VexaConfigPacket* pkt);
    VexaCountdownTimerWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
