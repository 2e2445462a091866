// Typed wrapper of a module descriptor (property 0 of every module), with its hardware-error flag
// (property type 9).
#pragma once

#include "VexaProp.h"

class VexaModuleDescWrapper : public VexaProp
{
public:
    explicit VexaModuleDescWrapper(const VexaConfigPacket* pkt);
    VexaModuleDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
