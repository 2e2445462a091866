/*
 * Describes a clock domain packet by a three-row table that both the building and the filling of
 * its attributes use, so labels and values stay matched by row.
 */
#include "VexaClockDomainDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
// The frequency is shown unscaled, so a 30 kHz clock reads 30000000. The label has width 0 and
// runs from byte 24 to its zero byte or the packet's end.
const VexaAttrSpec kAttrs[] = {
    {"Domain Clock Stream GUID", 16, VexaAttrKind::Guid},
    {"Clock Frequency Millihertz", 20, VexaAttrKind::U32},
    {"Label", 24, VexaAttrKind::Text, 0},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaClockDomainDescWrapper::VexaClockDomainDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeClockDomainDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaClockDomainDescWrapper::VexaClockDomainDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeClockDomainDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaClockDomainDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaClockDomainDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
