/*
 * Presents a property block descriptor as labelled attributes, with one table passed both to the
 * step that generates the descriptor and to the one that fills the attribute list.
 */
#include "VexaPropertyBlockDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
// Offsets count from the packet start and must match the positions pinned for
// VexaPropertyBlockDesc. Rows need not follow byte order: byte 20 is listed before byte 18.
const VexaAttrSpec kAttrs[] = {
    {"Property Vendor", 16, VexaAttrKind::U8},
    {"Property Type", 17, VexaAttrKind::U8},
    {"First Property", 20, VexaAttrKind::U16},
    {"Property Count", 18, VexaAttrKind::U16},
    {"Extended Info", 22, VexaAttrKind::U16},
    {"Signal Source Property ID", 24, VexaAttrKind::U16},
    {"Display Idx", 26, VexaAttrKind::I16},
    {"Label", 32, VexaAttrKind::Text, 128},
    {"Detailed Description", 160, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaPropertyBlockDescWrapper::VexaPropertyBlockDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypePropertyBlockDesc, Q_FUNC_INFO);
    // Called here because the base constructor cannot reach this override: virtual calls during
    // construction stop at the class being built.
    GenerateDescriptor();
}

VexaPropertyBlockDescWrapper::VexaPropertyBlockDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypePropertyBlockDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaPropertyBlockDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaPropertyBlockDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
