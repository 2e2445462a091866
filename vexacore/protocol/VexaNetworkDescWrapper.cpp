#include "VexaNetworkDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Port for Receiving Data And Config Acknowledgements", 16, VexaAttrKind::U16},
    {"Port for Receiving Config Requests", 18, VexaAttrKind::U16},
    {"Bandwidth Mbps", 20, VexaAttrKind::U16},
    {"Type of Network", 24, VexaAttrKind::U8},
    {"Logical Address of OPX network Interface", 25, VexaAttrKind::Text, 16},
    {"Physical Address of OPX network Interface", 41, VexaAttrKind::Text, 16},
    {"Routing Address", 57, VexaAttrKind::Text, 16},
    {"Network Label", 73, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaNetworkDescWrapper::VexaNetworkDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeNetworkDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaNetworkDescWrapper::VexaNetworkDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeNetworkDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaNetworkDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaNetworkDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
