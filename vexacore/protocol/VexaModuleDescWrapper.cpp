/*
 * Presents a module's state, identifiers, counts, labels and versions as named attributes. The
 * constructors call KeepOnlyType and then build the descriptor; updates go through the same table,
 * so its rows alone decide what is shown.
 */
#include "VexaModuleDescWrapper.h"

#include "VexaAttrTable.h"

namespace {
// Rows need not follow byte order: the hardware error is read from byte 14, yet listed last. Each
// text starts where the one before it ends, as in 36 + 128 = 164 and 292 + 16 = 308, so resizing
// one shifts those behind it.
const VexaAttrSpec kAttrs[] = {
    {"State", 17, VexaAttrKind::RunState},
    {"Process ID", 18, VexaAttrKind::U16},
    {"Vendor ID", 20, VexaAttrKind::U16},
    {"Module Type ID", 22, VexaAttrKind::U16},
    {"Block Count", 24, VexaAttrKind::U16},
    {"Total Property Count", 26, VexaAttrKind::U16},
    {"Clock Domain Descriptor Property GUID", 28, VexaAttrKind::Guid},
    {"Module Size in Bytes", 32, VexaAttrKind::U32},
    {"Vendor Label", 36, VexaAttrKind::Text, 128},
    {"Module Label", 164, VexaAttrKind::Text, 128},
    {"Software Version", 292, VexaAttrKind::Text, 16},
    {"Hardware Version", 308, VexaAttrKind::Text, 16},
    {"Property Schema Version", 324, VexaAttrKind::Text, 16},
    {"Vexa Version", 340, VexaAttrKind::Text, 0},
    {"Hardware Error", 14, VexaAttrKind::HwError},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaModuleDescWrapper::VexaModuleDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeModuleDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaModuleDescWrapper::VexaModuleDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeModuleDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaModuleDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaModuleDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
}
