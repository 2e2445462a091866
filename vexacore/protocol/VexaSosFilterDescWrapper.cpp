#include "VexaSosFilterDescWrapper.h"

#include "VexaAttrTable.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <algorithm>

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Filter Label", 16, VexaAttrKind::Text, 128},
    {"Center Frequency", 144, VexaAttrKind::F32},
    {"Low Cutoff Frequency", 148, VexaAttrKind::F32},
    {"High Cutoff Frequency", 152, VexaAttrKind::F32},
    {"Center Order", 156, VexaAttrKind::U8},
    {"Center Flags", 157, VexaAttrKind::U8},
    {"Low Order", 158, VexaAttrKind::U8},
    {"Low Flags", 159, VexaAttrKind::U8},
    {"High Order", 160, VexaAttrKind::U8},
    {"High Flags", 161, VexaAttrKind::U8},
    {"Maximum number of Stages", 162, VexaAttrKind::U8},
    {"Current Number of Stages", 163, VexaAttrKind::U8},
    {"Stages", 164, VexaAttrKind::Custom},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
constexpr int kStagesOffset = 164;
} // namespace

VexaSosFilterDescWrapper::VexaSosFilterDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeSosFilterDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaSosFilterDescWrapper::VexaSosFilterDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeSosFilterDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaSosFilterDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaSosFilterDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
    if (!Bytes() || !AttributeList())
        return;
    const auto* rec = reinterpret_cast<const VexaSosFilterDesc*>(XPropertyBase());
    const int count = std::min<int>(rec->stageCount,
                                    (PacketByteCount() - kStagesOffset) / int(sizeof(SosStage)));
    AttributeList()->SetValueAt(kCount - 1, rec->stages, count);
}
