#include "VexaWordArrayWrapper.h"

#include "VexaAttrTable.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <algorithm>
#include <cstdio>

namespace {
const VexaAttrSpec kAttrs[] = {
    {"Max Length", 16, VexaAttrKind::U16},
    {"Current Length", 18, VexaAttrKind::U16},
    {"Words", 28, VexaAttrKind::Custom},
};
constexpr int kCount = sizeof kAttrs / sizeof *kAttrs;
constexpr int kWordsOffset = 28;
} // namespace

VexaWordArrayWrapper::VexaWordArrayWrapper(const VexaConfigPacket* pkt)
    : VexaProp(pkt)
{
    KeepOnlyType(Vexa::TypeWordArray, Q_FUNC_INFO);
    GenerateDescriptor();
}

VexaWordArrayWrapper::VexaWordArrayWrapper(const VexaConfigPacket* pkt, int length)
    : VexaProp(pkt, length)
{
    KeepOnlyType(Vexa::TypeWordArray, Q_FUNC_INFO);
    GenerateDescriptor();
}

void VexaWordArrayWrapper::GenerateDescriptor()
{
    GenerateFromTable(kAttrs, kCount);
}

void VexaWordArrayWrapper::UpdateAttributeList()
{
    FillFromTable(kAttrs, kCount);
    if (!Bytes() || !AttributeList())
        return;
    const auto* rec = reinterpret_cast<const VexaWordArray*>(XPropertyBase());
    // Only the words that are inside the packet, whatever the length says.
    const int count = std::min<int>(rec->length, (PacketByteCount() - kWordsOffset) / 2);
    QByteArray text("");
    char word[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(word, sizeof word, "%04X ", unsigned(rec->words[i]));
        text.append(word);
    }
    AttributeList()->SetValueAt(kCount - 1, text.constData());
}
