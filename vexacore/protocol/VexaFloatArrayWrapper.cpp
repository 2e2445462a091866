/*
 * Presents a float-array packet as a list of named attributes. The constructors call KeepOnlyType
 * and then build the descriptor from the table; an update fills the list from the same table and
 * then sets the values separately, since their number varies.
 */
#include "VexaFloatArrayWrapper.h"

#include "VexaAttrTable.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <algorithm>

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Maximum Length", 16, VexaAttrKind::U16},
    {"Length", 18, VexaAttrKind::U16},
    {"Default", 20, VexaAttrKind::F32},
    {"Minimum", 24, VexaAttrKind::F32},
    {"Maximum", 28, VexaAttrKind::F32},
    {"Values", 32, VexaAttrKind::Custom},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
constexpr int kValuesOffset = 32;
} // namespace

VexaFloatArrayWrapper::VexaFloatArrayWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeFloatArray, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaFloatArrayWrapper::VexaFloatArrayWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeFloatArray, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaFloatArrayWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaFloatArrayWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
    if (!Bytes() || !AttributeList())
        return;
    const auto* rec = reinterpret_cast<const VexaFloatArray*>(XPropertyBase());
    // The declared length is capped by the floats that fit behind byte 32: a 44-byte packet that
    // claims 10 values gives (44 - 32) / 4 = 3.
    const int count = std::min<int>(rec->length,
                                    (PacketByteCount() - kValuesOffset) / int(sizeof(float)));
    // Index kCount - 1 is the "Values" row, so that row must stay last in the table.
    AttributeList()->SetValueAt(kCount - 1, reinterpret_cast<const float*>(Bytes() + kValuesOffset), count);
}
