/*
 * Presents a hoop-sort set as attributes and counts the units in use. UnitsInPacket limits the
 * declared unit count to what the packet holds, and both the attribute update and DefinedUnits
 * rely on it before they touch the hoops.
 */
#include "VexaHoopSortSetDescWrapper.h"

#include "VexaAttrTable.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <algorithm>

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Unit Count", 16, VexaAttrKind::U16},
    {"Hoop Count", 18, VexaAttrKind::U16},
    {"Flags", 20, VexaAttrKind::U32},
    {"Units", 24, VexaAttrKind::Custom},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
constexpr int kHoopsOffset = 24;
} // namespace

VexaHoopSortSetDescWrapper::VexaHoopSortSetDescWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeHoopSortSetDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaHoopSortSetDescWrapper::VexaHoopSortSetDescWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeHoopSortSetDesc, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaHoopSortSetDescWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

int VexaHoopSortSetDescWrapper::UnitsInPacket() const
{
    if (!Bytes())
        return 0;
    const auto* rec = reinterpret_cast<const VexaHoopSortSetDesc*>(XPropertyBase());
    // Units without hoops take up no hoop bytes, so the declared count stands; leaving here also
    // keeps the division below from dividing by zero.
    if (rec->hoopCount == 0)
        return rec->unitCount;
    const int hoopsInPacket = (PacketByteCount() - kHoopsOffset) / int(sizeof(VexaHoop));
    // With room for 10 hoops at 4 per unit, 10 / 4 = 2 whole units count, even if the record
    // declares 5.
    return std::min<int>(rec->unitCount, hoopsInPacket / rec->hoopCount);
}

void VexaHoopSortSetDescWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
    if (!Bytes() || !AttributeList())
        return;
    const auto* rec = reinterpret_cast<const VexaHoopSortSetDesc*>(XPropertyBase());
    AttributeList()->SetValueAt(kCount - 1, rec->hoops, UnitsInPacket(), rec->hoopCount);
}

quint32 VexaHoopSortSetDescWrapper::DefinedUnits() const
{
    const int units = UnitsInPacket();
    if (units == 0)
        return 0;
    const auto* rec = reinterpret_cast<const VexaHoopSortSetDesc*>(XPropertyBase());
    quint32 defined = 0;
    for (int u = 0; u < units; ++u) {
        for (int h = 0; h < rec->hoopCount; ++h) {
            // Hoops lie unit after unit: at 4 per unit, hoop 1 of unit 2 is element 2 * 4 + 1 = 9.
            if (rec->hoops[u * rec->hoopCount + h].on != 0) {
                ++defined;
                // One hoop that is on settles the unit, so it is counted once.
                break;
            }
        }
    }
    return defined;
}
