// Typed wrapper of a derived signal set descriptor, carried as an opaque value (no attributes)
// (property type 16).
#pragma once

#include "VexaProp.h"

class VexaDerivedSignalSetDescWrapper : public VexaProp
{
public:
    explicit VexaDerivedSignalSetDescWrapper(const VexaConfigPacket* pkt);
    VexaDerivedSignalSetDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
