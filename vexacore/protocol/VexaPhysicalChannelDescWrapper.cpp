#include "VexaPhysicalChannelDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Physical Signal Type", 16, VexaAttrKind::PhysType},
    {"Port Index", 17, VexaAttrKind::U8},
    {"Front End Index", 18, VexaAttrKind::U8},
    {"Pin Index", 20, VexaAttrKind::U16},
    {"Number of Bits Used for Analog to Digital Conversion", 19, VexaAttrKind::U8},
    {"Minimum Voltage", 24, VexaAttrKind::F32},
    {"Maximum Voltage", 28, VexaAttrKind::F32},
    {"Factor to convert from Bits to Physical Units", 32, VexaAttrKind::F32Fine},
    {"Physical Units", 36, VexaAttrKind::Text, 8},
    {"Default Label", 44, VexaAttrKind::Text, 128},
    {"User Specified Label", 172, VexaAttrKind::Text, 128},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaPhysicalChannelDescWrapper::VexaPhysicalChannelDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypePhysicalChannelDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaPhysicalChannelDescWrapper::VexaPhysicalChannelDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypePhysicalChannelDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaPhysicalChannelDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaPhysicalChannelDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
