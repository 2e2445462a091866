// Typed wrapper of a module meta descriptor, carried as an opaque value (no attributes) (property
// type 10).
#pragma once

#include "VexaProp.h"

class VexaModuleMetaDescWrapper : public VexaProp
{
public:
    explicit VexaModuleMetaDescWrapper(const VexaConfigPacket* pkt);
    VexaModuleMetaDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
