/*
 * Wraps a packet while leaving its content unread here: after KeepOnlyType the constructors call
 * an empty GenerateDescriptor, and UpdateAttributeList is empty too, so neither yields any
 * attributes.
 */
#include "VexaModuleMetaDescWrapper.h"

VexaModuleMetaDescWrapper::VexaModuleMetaDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeModuleMetaDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaModuleMetaDescWrapper::VexaModuleMetaDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeModuleMetaDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

// Opaque to the library: no attribute list is ever built.
void VexaModuleMetaDescWrapper::GenerateDescriptor()
{
}

void VexaModuleMetaDescWrapper::UpdateAttributeList()
{
}
