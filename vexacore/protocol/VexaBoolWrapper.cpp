/*
 * Describes a boolean property as a single attribute, the byte at packet offset 16 shown as a
 * number, and leaves building and filling the list to the shared table helpers.
 */
#include "VexaBoolWrapper.h"

#include "VexaAttrTable.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Value", 16, VexaAttrKind::U8},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaBoolWrapper::VexaBoolWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    // The type check comes before the attributes are built. The virtual call that follows runs
    // this class's own version, even in a further derived class.
    KeepOnlyType(Vexa::TypeBool, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaBoolWrapper::VexaBoolWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeBool, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaBoolWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaBoolWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
