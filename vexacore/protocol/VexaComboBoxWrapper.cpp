/*
 * Describes a combo box by four 16-bit numbers in bytes 16 to 23 and a label that takes the rest
 * of the packet, with one table behind both building and filling.
 */
#include "VexaComboBoxWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Current Item", 16, VexaAttrKind::U16},
    {"Default Item", 18, VexaAttrKind::U16},
    {"First Item Property ID", 20, VexaAttrKind::U16},
    {"Item Count", 22, VexaAttrKind::U16},
    {"Combo Box Label", 24, VexaAttrKind::Text, 0},
};
// Derived from the array, so a row added to the table is counted without another edit; both
// methods below must keep passing this same pair.
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaComboBoxWrapper::VexaComboBoxWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeComboBox, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaComboBoxWrapper::VexaComboBoxWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeComboBox, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaComboBoxWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaComboBoxWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
