// Typed wrapper of a 16-bit word array (property type 24), such as a channel's stimulation
// command words: its lengths and the words in hexadecimal.
#pragma once

#include "VexaProp.h"

class VexaWordArrayWrapper : public VexaProp
{
public:
    explicit VexaWordArrayWrapper(const VexaConfigPacket* pkt);
    VexaWordArrayWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
