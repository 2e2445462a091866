// Typed wrapper of a filter given as second-order sections (property type 26): its
// frequencies, orders and flags, and one text line per stage.
#pragma once

#include "VexaProp.h"

class VexaSosFilterDescWrapper : public VexaProp
{
public:
    explicit VexaSosFilterDescWrapper(const VexaConfigPacket* pkt);
    VexaSosFilterDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
