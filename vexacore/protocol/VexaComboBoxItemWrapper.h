// Typed wrapper of one item of a combo box (property type 23).
#pragma once

#include "VexaProp.h"

class VexaComboBoxItemWrapper : public VexaProp
{
public:
    explicit VexaComboBoxItemWrapper(const VexaConfigPacket* pkt);
    VexaComboBoxItemWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
