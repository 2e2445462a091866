// Typed wrapper of a module-scope property descriptor: a named run of items of one type (property
// type 2).
#pragma once

#include "VexaProp.h"

class VexaModuleScopePropertyDescWrapper : public VexaProp
{
public:
    explicit VexaModuleScopePropertyDescWrapper(const VexaConfigPacket* pkt);
    VexaModuleScopePropertyDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;
};
