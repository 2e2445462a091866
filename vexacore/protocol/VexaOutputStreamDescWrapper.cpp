#include "VexaOutputStreamDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Data Type ID", 16, VexaAttrKind::StreamType},
    {"Period Clock Ticks", 17, VexaAttrKind::U8},
    {"ID of First Signal Descriptor", 18, VexaAttrKind::U16},
    {"Signal Count", 20, VexaAttrKind::U16},
    {"Timeout Period Clock Ticks", 22, VexaAttrKind::U16},
    {"Factor to convert from Bits to Physical Units", 24, VexaAttrKind::F32Fine},
    {"Physical Units", 28, VexaAttrKind::Text, 4},
    {"Descriptive Stream Label", 32, VexaAttrKind::Text, 128},
    {"Display Suffix", 160, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaOutputStreamDescWrapper::VexaOutputStreamDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeOutputStreamDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaOutputStreamDescWrapper::VexaOutputStreamDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeOutputStreamDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaOutputStreamDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaOutputStreamDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
