/*
 * Wraps a packet without exposing its content: the constructors call KeepOnlyType, but both
 * overrides are empty, so building the descriptor adds nothing and an update changes nothing.
 */
#include "VexaLoadModuleRequestWrapper.h"

VexaLoadModuleRequestWrapper::VexaLoadModuleRequestWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeLoadModuleRequest, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaLoadModuleRequestWrapper::VexaLoadModuleRequestWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeLoadModuleRequest, Q_FUNC_INFO);
    GenerateDescriptor();
}

// Opaque to the library: no attribute list is ever built.
void VexaLoadModuleRequestWrapper::GenerateDescriptor()
{
}

void VexaLoadModuleRequestWrapper::UpdateAttributeList()
{
}
