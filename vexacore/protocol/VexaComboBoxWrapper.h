// Typed wrapper of a combo box: its current and default item among its item properties (property
// type 7).
#pragma once

#include "VexaProp.h"

class VexaComboBoxWrapper : public VexaProp
{
public:
    explicit VexaComboBoxWrapper(const VexaConfigPacket* pkt);
    VexaComboBoxWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
