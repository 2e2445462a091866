// Typed wrapper of a signal descriptor: a signal's source and its on/off property (property type
// 17).
#pragma once

#include "VexaProp.h"

class VexaSignalDescWrapper : public VexaProp
{
public:
    explicit VexaSignalDescWrapper(const VexaConfigPacket* pkt);
    VexaSignalDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
