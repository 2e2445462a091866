/*
 * Describes a countdown timer by three 32-bit numbers in packet bytes 16 to 27, through one table
 * shared by building and filling.
 */
#include "VexaCountdownTimerWrapper.h"

#include "VexaAttrTable.h"

namespace {
// The GUID row uses the plain U32 kind, not Guid, so 0x01020003 is shown as 16908291 rather than
// "1.2.3".
const VexaAttrSpec kAttrs[] = {
    {"Current Timer Value", 16, VexaAttrKind::U32},
    {"Maximum Timer Value", 20, VexaAttrKind::U32},
    {"Last User GUID", 24, VexaAttrKind::U32},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaCountdownTimerWrapper::VexaCountdownTimerWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeCountdownTimer, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaCountdownTimerWrapper::VexaCountdownTimerWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeCountdownTimer, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaCountdownTimerWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaCountdownTimerWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
