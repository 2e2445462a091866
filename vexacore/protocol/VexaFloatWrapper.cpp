/*
 * Presents three neighbouring 32-bit floats, the value and its two limits, as named attributes.
 * Building the descriptor and updating it both walk the same table, so a row added or moved there
 * changes both alike.
 */
#include "VexaFloatWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Value", 16, VexaAttrKind::F32},
    {"Min", 20, VexaAttrKind::F32},
    {"Max", 24, VexaAttrKind::F32},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaFloatWrapper::VexaFloatWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeFloat, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaFloatWrapper::VexaFloatWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeFloat, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaFloatWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaFloatWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
