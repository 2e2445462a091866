/*
 * Presents the source of an input connection as named attributes, all described by one table. The
 * constructors call KeepOnlyType before they build the descriptor, and updates read through the
 * same rows.
 */
#include "VexaInputConnectionDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
// Offsets must match the record: four one-byte fields fill bytes 16 to 19, two 16-bit fields 20 to
// 23, and the label begins at 24.
const VexaAttrSpec kAttrs[] = {
    {"Expected Output Stream Type", 16, VexaAttrKind::StreamType},
    {"Vexa ID of Source Processor", 17, VexaAttrKind::U8},
    {"Vexa ID of Source Module", 18, VexaAttrKind::U8},
    {"Vexa ID of Source Output Stream", 19, VexaAttrKind::U8},
    {"Expected Source Output Stream Signal Count", 20, VexaAttrKind::U16},
    {"Source Network", 22, VexaAttrKind::U16},
    {"Input Connection Label", 24, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaInputConnectionDescWrapper::VexaInputConnectionDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeInputConnectionDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaInputConnectionDescWrapper::VexaInputConnectionDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeInputConnectionDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaInputConnectionDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaInputConnectionDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
