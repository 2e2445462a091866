// Typed wrapper of a load-module request, carried as an opaque value (no attributes) (property
// type 11).
#pragma once

#include "VexaProp.h"

class VexaLoadModuleRequestWrapper : public VexaProp
{
public:
    explicit VexaLoadModuleRequestWrapper(const VexaConfigPacket* pkt);
    VexaLoadModuleRequestWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
