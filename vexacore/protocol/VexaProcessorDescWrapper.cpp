#include "VexaProcessorDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Number of Networks This OPX is Publishing Data On", 16, VexaAttrKind::U8},
    {"Number of Runnable Modules", 17, VexaAttrKind::U8},
    {"Number of Active Modules", 18, VexaAttrKind::U16},
    {"Vendor", 20, VexaAttrKind::Text, 128},
    {"Model", 148, VexaAttrKind::Text, 128},
    {"Serial Number", 276, VexaAttrKind::Text, 128},
    {"Label", 404, VexaAttrKind::Text, 128},
    {"2OPX Sync Is Active", 532, VexaAttrKind::U8},
    {"2OPX Sync Role", 533, VexaAttrKind::SyncRole},
    {"2OPX Sync Errors", 534, VexaAttrKind::U16},
    {"Hardware Error", 14, VexaAttrKind::HwError},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaProcessorDescWrapper::VexaProcessorDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeProcessorDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaProcessorDescWrapper::VexaProcessorDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeProcessorDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaProcessorDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaProcessorDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
