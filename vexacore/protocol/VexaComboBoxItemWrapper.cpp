/*
 * Describes a combo box item by a table of four fixed fields in bytes 16 to 23 and a label after
 * them; construction checks the type, then builds the attributes from that table.
 */
#include "VexaComboBoxItemWrapper.h"

#include "VexaAttrTable.h"

namespace {
// The enabled flag is shown as its raw byte, not as a word. Offsets count from the start of the
// packet, header included, so a new row must do the same.
const VexaAttrSpec kAttrs[] = {
    {"Item Is Enabled", 16, VexaAttrKind::U8},
    {"Item Display Order", 17, VexaAttrKind::U8},
    {"ID of Reference Property", 18, VexaAttrKind::U16},
    {"Item Value", 20, VexaAttrKind::U32},
    {"Item Label", 24, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaComboBoxItemWrapper::VexaComboBoxItemWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeComboBoxItem, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaComboBoxItemWrapper::VexaComboBoxItemWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeComboBoxItem, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaComboBoxItemWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaComboBoxItemWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
