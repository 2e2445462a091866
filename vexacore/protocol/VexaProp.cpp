#include "VexaProp.h"

#include "VexaAttrTable.h"
#include "VexaLogger.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTypeCount = Vexa::TypeLast + 1;

const std::array<const char*, kTypeCount>& TypeNames()
{
    static const std::array<const char*, kTypeCount> names = [] {
        std::array<const char*, kTypeCount> t;
        t.fill("");
        const char* const instrument[] = {
            "INVALID TYPE", "VexaPropertyBlockDesc", "VexaModuleScopePropertyDesc", "VexaBool",
            "VexaInt", "VexaFloat", "VexaString", "VexaComboBox", "VexaClockDomainDesc",
            "VexaModuleDesc", "VexaModuleMetaDesc", "VexaLoadModuleRequest", "VexaProcessorDesc",
            "VexaNetworkDesc", "VexaPhysicalChannelDesc", "VexaInputConnectionDesc",
            "VexaDerivedSignalSetDesc", "VexaSignalDesc", "VexaOutputStreamDesc",
            "VexaPropertyBlock", "VexaOperatorDescriptor", "VexaRecordingTrialDescriptor",
            "VexaSignalSelectionDescriptor", "VexaComboBoxItem", "VexaWordArray",
            "VexaCountdownTimer", "VexaSosFilterDesc", "VexaHoopSortSetDesc",
            "VexaTemplateSortEntryDesc", "VexaFloatArray", "VexaIntArray", "VexaPropertyListDesc"};
        const char* const suite[] = {
            "CorvaneQsDigitalTriggerDesc", "CorvaneRecordingSyncCmd",
            "CorvaneRemoteRecordingSyncConfig", "CorvaneQsFeSignalSelectionDesc",
            "CorvaneRecordingSyncHeartBeat"};
        static_assert(sizeof instrument / sizeof *instrument == 32, "types 0 to 31");
        static_assert(sizeof suite / sizeof *suite == 5, "types 128 to 132");
        for (int i = 0; i < 32; ++i)
            t[i] = instrument[i];
        for (int i = 0; i < 5; ++i)
            t[128 + i] = suite[i];
        return t;
    }();
    return names;
}

quint16 U16At(const quint8* p, int offset)
{
    quint16 v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

} // namespace

VexaProp::VexaProp(VexaConfigPacket* pkt)
    : VexaProp(static_cast<const VexaConfigPacket*>(pkt))
{
}

VexaProp::VexaProp(const VexaConfigPacket* pkt)
{
    if (pkt && CheckPacket(pkt, VexaPacketBytes(&pkt->header), Q_FUNC_INFO))
        Take(pkt, VexaPacketBytes(&pkt->header));
}

VexaProp::VexaProp(const VexaConfigPacket* pkt, int length)
{
    if (pkt && CheckPacket(pkt, length, Q_FUNC_INFO))
        Take(pkt, VexaPacketBytes(&pkt->header));
}

VexaProp::VexaProp(int propertyByteCount, VexaPacketHeader* header, VexaConfigTarget* target,
                   VexaPropertyHeader* property, unsigned char* value, unsigned short id)
{
    const int maxProperty = kVexaMaxPacketBytes - kVexaPropertyOffset;
    if (propertyByteCount < int(sizeof(VexaPropertyHeader)) || propertyByteCount > maxProperty) {
        VexaLogger::LogError(QString("Property byte count [%1] is outside %2 to %3")
                                 .arg(propertyByteCount)
                                 .arg(sizeof(VexaPropertyHeader))
                                 .arg(maxProperty),
                             Q_FUNC_INFO, false);
        return;
    }
    const int bytes = (propertyByteCount + kVexaPropertyOffset + kVexaWordBytes - 1)
        / kVexaWordBytes * kVexaWordBytes;
    mPacket.reset(new quint8[bytes]());
    quint8* p = mPacket.get();
    if (header)
        std::memcpy(p, header, sizeof(VexaPacketHeader));
    if (target)
        std::memcpy(p + 8, target, sizeof(VexaConfigTarget));
    if (property)
        std::memcpy(p + kVexaPropertyOffset, property, sizeof(VexaPropertyHeader));
    if (value)
        std::memcpy(p + kVexaValueOffset, value, propertyByteCount - sizeof(VexaPropertyHeader));
    p[0] = static_cast<quint8>(bytes / kVexaWordBytes);
    std::memcpy(p + 10, &id, sizeof id);
    mPropByteCount = quint32(bytes - kVexaPropertyOffset);
    SetIdText(id);
}

VexaProp::~VexaProp() = default;

bool VexaProp::CheckPacket(const VexaConfigPacket* pkt, int length, const char* where)
{
    if (!pkt)
        return false;
    // The size byte itself is read only when there is one.
    const int bytes = length >= 1 ? VexaPacketBytes(&pkt->header) : 0;
    if (bytes < kVexaMinPropertyBytes) {
        VexaLogger::LogError(QString("Packet of [%1] bytes is shorter than a property (%2 bytes)")
                                 .arg(length >= 1 ? bytes : length)
                                 .arg(kVexaMinPropertyBytes),
                             where, false);
        return false;
    }
    if (bytes > length) {
        VexaLogger::LogError(QString("Packet size byte claims [%1] bytes but only [%2] are there")
                                 .arg(bytes)
                                 .arg(length),
                             where, false);
        return false;
    }
    return true;
}

bool VexaProp::CheckTypeLength(unsigned int type, int bytes, const char* where)
{
    const int need = Vexa::MinPacketBytes(type);
    if (bytes >= need)
        return true;
    VexaLogger::LogError(QString("Property of type [%1] has [%2] bytes, fewer than the [%3] of "
                                 "its fields")
                             .arg(type)
                             .arg(bytes)
                             .arg(need),
                         where, false);
    return false;
}

void VexaProp::Take(const VexaConfigPacket* pkt, int bytes)
{
    mPacket.reset(new quint8[bytes]);
    std::memcpy(mPacket.get(), pkt, bytes);
    mPropByteCount = quint32(bytes - kVexaPropertyOffset);
    SetIdText(U16At(mPacket.get(), 10));
}

void VexaProp::SetIdText(quint16 id)
{
    mID = id;
    std::snprintf(mIDLabel, sizeof mIDLabel, "%d", id);
}

quint32 VexaProp::GuidToU32(const VexaPropertyGUID& guid)
{
    return quint32(guid.processor) << 24 | quint32(guid.module) << 16 | guid.propId;
}

QString VexaProp::GuidToStr(const VexaPropertyGUID& guid)
{
    return QString("%1.%2.%3").arg(guid.processor).arg(guid.module).arg(guid.propId);
}

QString VexaProp::GuidToStr(unsigned int guid, QString separator)
{
    return QString::number(guid >> 24) + separator + QString::number((guid >> 16) & 0xFF)
        + separator + QString::number(guid & 0xFFFF);
}

const char* VexaProp::TypeLabel(unsigned int type)
{
    return type < unsigned(kTypeCount) ? TypeNames()[type] : nullptr;
}

void VexaProp::Copy(VexaConfigPacket* pkt)
{
    if (pkt && CheckPacket(pkt, VexaPacketBytes(&pkt->header), Q_FUNC_INFO))
        Take(pkt, VexaPacketBytes(&pkt->header));
}

void VexaProp::Copy(const VexaConfigPacket* pkt, int length)
{
    if (pkt && CheckPacket(pkt, length, Q_FUNC_INFO))
        Take(pkt, VexaPacketBytes(&pkt->header));
}

VexaPropertyHeader* VexaProp::XPropertyBase() const
{
    return mPacket ? reinterpret_cast<VexaPropertyHeader*>(mPacket.get() + kVexaPropertyOffset)
                   : nullptr;
}

int VexaProp::PacketByteCount() const
{
    return mPacket ? mPacket[0] * kVexaWordBytes : 0;
}

quint8 VexaProp::Vendor() const
{
    return mPacket ? mPacket[12] : 0;
}

quint8 VexaProp::Type() const
{
    return mPacket ? mPacket[13] : 0;
}

quint16 VexaProp::Flags() const
{
    return mPacket ? U16At(mPacket.get(), 14) : 0;
}

quint16 VexaProp::ID() const
{
    return mPacket ? U16At(mPacket.get(), 10) : 0xFFFF;
}

const char* VexaProp::IDLabel() const
{
    return mPacket ? mIDLabel : "";
}

const char* VexaProp::TypeLabel() const
{
    return mPacket ? TypeLabel(Type()) : TypeNames()[0];
}

void VexaProp::SetID(unsigned short id)
{
    if (!mPacket)
        return;
    std::memcpy(mPacket.get() + 10, &id, sizeof id);
    SetIdText(id);
}

void VexaProp::SetVendor(unsigned char vendor)
{
    if (mPacket)
        mPacket[12] = vendor;
}

void VexaProp::SetType(unsigned char type)
{
    if (mPacket)
        mPacket[13] = type;
}

void VexaProp::SetFlags(unsigned short flags)
{
    if (mPacket)
        std::memcpy(mPacket.get() + 14, &flags, sizeof flags);
}

void VexaProp::Invalidate()
{
    mPacket.reset();
    mPropByteCount = 0;
    mID = -1;
    mIDLabel[0] = '\0';
}

void VexaProp::KeepOnlyType(unsigned char type, const char* where)
{
    if (!mPacket)
        return;
    if (Type() != type) {
        Invalidate();
        return;
    }
    if (!CheckTypeLength(type, PacketByteCount(), where))
        Invalidate();
}

void VexaProp::SetAttributeList(VexaPropAttrList* list)
{
    mAttrList.reset(list);
}

void VexaProp::GenerateFromTable(const VexaAttrSpec* specs, int count)
{
    if (mAttrList)
        return;
    mAttrList.reset(VexaAttrTable::NewList(specs, count));
    UpdateAttributeList();
}

void VexaProp::FillFromTable(const VexaAttrSpec* specs, int count)
{
    if (mPacket)
        VexaAttrTable::Fill(mAttrList.get(), mPacket.get(), PacketByteCount(), specs, count);
}
