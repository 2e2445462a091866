/*
 * Accepts a derived signal set packet and checks its type on construction, but exposes no
 * attributes, since both attribute methods are empty.
 */
#include "VexaDerivedSignalSetDescWrapper.h"

VexaDerivedSignalSetDescWrapper::VexaDerivedSignalSetDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeDerivedSignalSetDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaDerivedSignalSetDescWrapper::VexaDerivedSignalSetDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeDerivedSignalSetDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

// Opaque to the library: no attribute list is ever built.
void VexaDerivedSignalSetDescWrapper::GenerateDescriptor()
{
}

// With no table there are no values to refresh, so a call changes nothing.
void VexaDerivedSignalSetDescWrapper::UpdateAttributeList()
{
}
