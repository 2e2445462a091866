/*
 * Presents three neighbouring signed 32-bit numbers, the value and its two limits, as named
 * attributes. One table serves both the descriptor and its updates, so the two agree on names,
 * order and offsets.
 */
#include "VexaIntWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Value", 16, VexaAttrKind::I32},
    {"Min", 20, VexaAttrKind::I32},
    {"Max", 24, VexaAttrKind::I32},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaIntWrapper::VexaIntWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeInt, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaIntWrapper::VexaIntWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeInt, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaIntWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaIntWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
