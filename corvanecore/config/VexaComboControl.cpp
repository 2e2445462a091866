#include "VexaComboControl.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"

#include <cstddef>
#include <cstring>

namespace {

// Packet offsets of the combo box's fields and of an item's label.
constexpr int kCurrentItemAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, currentItem));
constexpr int kFirstItemAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, firstItemPropId));
constexpr int kItemCountAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, itemCount));
constexpr int kItemLabelAt = kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, label));

template <typename T>
const T* Record(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const T*>(&pkt->property);
}

} // namespace

VexaComboControl::VexaComboControl(quint32 guid, VexaCache* cache, QObject* parent)
    : VexaPropertyControl(guid, cache, parent, QMap<QString, QVariant>())
{
    const quint8 type = PacketBytes() >= kVexaMinPropertyBytes ? Packet()->property.type : 0;
    if (type != Vexa::TypeComboBox) {
        const char* name = VexaProp::TypeLabel(type);
        const QString text = QStringLiteral("Property [%1] is not of required type. Expected[%2] Encountered[%3]")
                                 .arg(VexaProp::GuidToStr(guid, QStringLiteral(".")),
                                      QString::fromLatin1(VexaProp::TypeLabel(Vexa::TypeComboBox)),
                                      name ? QString::fromLatin1(name) : QString::number(type));
        const QString where = QStringLiteral("VexaComboControl::VexaComboControl(quint32, VexaCache *, QObject *)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, text, where);
        throw CorvaneException(text, where);
    }
}

VexaComboControl::~VexaComboControl() = default;

const quint8* VexaComboControl::Property() const
{
    return reinterpret_cast<const quint8*>(Packet()) + kVexaPropertyOffset;
}

int VexaComboControl::ItemCount() const
{
    return U16At(kItemCountAt);
}

int VexaComboControl::CurrentIdx() const
{
    return U16At(kCurrentItemAt);
}

quint32 VexaComboControl::ItemGuid(int index) const
{
    return (PropGUID() & 0xFFFF0000u) | quint16(U16At(kFirstItemAt) + index);
}

const VexaConfigPacket* VexaComboControl::ModuleProp(quint16 id, quint8 type) const
{
    const quint32 guid = (PropGUID() & 0xFFFF0000u) | id;
    if (!mCache->PropExists(guid))
        return nullptr;
    const VexaConfigPacket* pkt = mCache->PropPktSHMEM(guid);
    if (!pkt || pkt->property.type != type || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(type))
        return nullptr;
    return pkt;
}

QStringList VexaComboControl::Items() const
{
    QStringList items;
    const int count = ItemCount();
    alignas(4) quint8 pkt[PacketBufferBytes];
    for (int i = 0; i < count; ++i) {
        const quint32 guid = ItemGuid(i);
        if (!mCache->PropExists(guid) || !mCache->PropPkt(guid, pkt))
            continue;
        const int room = qMin(kVexaLabelLen, pkt[0] * kVexaWordBytes - kItemLabelAt);
        const char* label = reinterpret_cast<const char*>(pkt) + kItemLabelAt;
        items << (room > 0 ? QString::fromLatin1(label, int(Vexa::strnlen(label, unsigned(room)))) : QString());
    }
    return items;
}

const void* VexaComboControl::CurrentVal() const
{
    const VexaConfigPacket* item = ModuleProp(quint16(U16At(kFirstItemAt) + CurrentIdx()), Vexa::TypeComboBoxItem);
    if (!item)
        return nullptr;
    const quint16 reference = Record<VexaComboBoxItem>(item)->refPropId;
    if (const VexaConfigPacket* ref = ModuleProp(reference, Vexa::TypeInt))
        return &Record<VexaInt>(ref)->value;
    if (const VexaConfigPacket* ref = ModuleProp(reference, Vexa::TypeFloat))
        return &Record<VexaFloat>(ref)->value;
    return nullptr;
}

QList<float> VexaComboControl::Values() const
{
    QList<float> ints;
    QList<float> floats;
    const int count = ItemCount();
    const quint16 first = U16At(kFirstItemAt);
    for (int i = 0; i < count; ++i) {
        const VexaConfigPacket* item = ModuleProp(quint16(first + i), Vexa::TypeComboBoxItem);
        if (!item)
            continue;
        const quint16 reference = Record<VexaComboBoxItem>(item)->refPropId;
        if (const VexaConfigPacket* ref = ModuleProp(reference, Vexa::TypeInt))
            ints << float(Record<VexaInt>(ref)->value);
        else if (const VexaConfigPacket* ref = ModuleProp(reference, Vexa::TypeFloat))
            floats << Record<VexaFloat>(ref)->value;
    }
    return ints.isEmpty() ? floats : ints;
}

void VexaComboControl::HandlePropertyChanged() {}

bool VexaComboControl::SetCurrentIdx(int idx)
{
    if (idx < 0 || idx >= ItemCount()) {
        emit InvalidIndex(idx);
        return false;
    }
    const int current = CurrentIdx();
    if (idx == current)
        return true;
    quint8* bytes = Bytes();
    const quint16 chosen = quint16(idx);
    std::memcpy(bytes + kCurrentItemAt, &chosen, sizeof chosen);
    if (VexaCache::SendConfigReq(Packet(), Vexa::AddressModeClear))
        return true;
    // Nothing went out: the copy must not claim a choice the instrument
    // never saw.
    const quint16 previous = quint16(current);
    std::memcpy(bytes + kCurrentItemAt, &previous, sizeof previous);
    return false;
}
