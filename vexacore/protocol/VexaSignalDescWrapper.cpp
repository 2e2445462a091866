#include "VexaSignalDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Source Property ID", 16, VexaAttrKind::U16},
    {"Index Of This Signal Within Source", 18, VexaAttrKind::U16},
    {"ID of On/Off Property", 20, VexaAttrKind::U16},
    {"User Label", 24, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaSignalDescWrapper::VexaSignalDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeSignalDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaSignalDescWrapper::VexaSignalDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeSignalDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaSignalDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaSignalDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
