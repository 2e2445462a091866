#include "VexaStringWrapper.h"

#include "VexaAttrTable.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

namespace {
const VexaAttrSpec kAttrs[] = {
    {"MaxLength", 16, VexaAttrKind::U16},
    {"Value", 20, VexaAttrKind::Custom},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
} // namespace

VexaStringWrapper::VexaStringWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeString, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaStringWrapper::VexaStringWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeString, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaStringWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaStringWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
    if (!Bytes() || !AttributeList())
        return;
    // The text has room for the maximum length, and no more than the packet.
    const auto* rec = reinterpret_cast<const VexaString*>(XPropertyBase());
    const QByteArray text = rec->maxLength == 0
        ? QByteArray("")
        : VexaAttrTable::Text(Bytes(), PacketByteCount(), 20, rec->maxLength);
    AttributeList()->SetValueAt(kCount - 1, text.constData());
}
