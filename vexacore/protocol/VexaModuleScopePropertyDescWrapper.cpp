/*
 * Presents the descriptor of a module-scope property as named attributes: what items it covers,
 * its source property and its texts. The constructors call KeepOnlyType first, and the descriptor
 * and its updates share one table.
 */
#include "VexaModuleScopePropertyDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
// The label's 128 bytes from 24 end at 152, where the description starts, so the two rows must
// change together.
const VexaAttrSpec kAttrs[] = {
    {"Item Vendor", 16, VexaAttrKind::U8},
    {"Item Type", 17, VexaAttrKind::U8},
    {"Item Count", 18, VexaAttrKind::U16},
    {"First Item", 20, VexaAttrKind::U16},
    {"Source Property ID", 22, VexaAttrKind::U16},
    {"Property Label", 24, VexaAttrKind::Text, 128},
    {"Property Description", 152, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaModuleScopePropertyDescWrapper::VexaModuleScopePropertyDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeModuleScopePropertyDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaModuleScopePropertyDescWrapper::VexaModuleScopePropertyDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeModuleScopePropertyDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaModuleScopePropertyDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaModuleScopePropertyDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
