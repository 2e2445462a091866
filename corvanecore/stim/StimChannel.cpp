/*
 * Packs a stimulation pin's position into one 32-bit address, either from its channel descriptor
 * in the cache or from four-part text, and derives instrument, port, slot, pin and the printed
 * label from that address. The descriptor route checks the pin against the cache, while the text
 * route refuses only an address of 0. Both refuse through Refuse, which logs and then throws, so
 * no half-built object reaches a caller.
 */
#include "StimChannel.h"

#include <QStringList>

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <cstring>

namespace {

const char kFromGuid[] = "StimChannel::StimChannel(VexaCache *, quint32, QObject *, QMap<QString, QVariant>)";
const char kFromText[] = "StimChannel::StimChannel(VexaCache *, QString, QObject *, QMap<QString, QVariant>)";

// Room for the property part of any packet.
constexpr int kPropBytes = kVexaMaxPacketBytes;

// The descriptor's property part; false when the cache has none.
bool ReadDescriptor(const VexaCache* cache, quint32 guid, VexaPhysicalChannelDesc* desc)
{
    // The cache fills a zeroed, aligned buffer of full packet size, because a property may be
    // longer than the descriptor copied out of it.
    alignas(8) unsigned char buffer[kPropBytes] = {};
    if (!cache->Prop(guid, buffer))
        return false;
    std::memcpy(desc, buffer, sizeof(*desc));
    return true;
}

QString DescriptorLabel(const VexaPhysicalChannelDesc& desc)
{
    return QString::fromLatin1(desc.defaultLabel, int(Vexa::strnlen(desc.defaultLabel, kVexaLabelLen)));
}

} // namespace

StimChannel::StimChannel(VexaCache* cache, quint32 propGuid, QObject* parent, QMap<QString, QVariant> options)
    : CorvaneObject(cache, parent, options), mPropGuid(propGuid)
{
    VexaPhysicalChannelDesc desc;
    if (!ReadDescriptor(mCache, propGuid, &desc))
        Refuse(QStringLiteral("Property GUID arg [%1] was invalid").arg(propGuid), QLatin1String(kFromGuid));
    // The processor byte comes from the GUID and the rest from the descriptor, with the pin
    // counted from 1: processor 3, port 1, front end 2 and pin index 4 give 0x03010205. This must
    // be set before the stim check, whose message prints Label().
    mAddress = (propGuid & 0xFF000000u) | quint32(desc.portIndex) << 16 | quint32(desc.frontEndIndex) << 8
               | ((quint32(desc.pinIndex) + 1) & 0xFFu);
    if (!mCache->ChannelHasStim(propGuid))
        Refuse(QStringLiteral("Pin %1-%2 is not a stim channel").arg(Label(), DescriptorLabel(desc)),
               QLatin1String(kFromGuid));
    mStep = mCache->ChannelStimStep(mAddress);
}

StimChannel::StimChannel(VexaCache* cache, QString address, QObject* parent, QMap<QString, QVariant> options)
    : CorvaneObject(cache, parent, options), mAddress(Address(address))
{
    // Four unreadable fields also add up to 0 and are refused, but one part that adds a non-zero
    // value is enough to pass.
    if (mAddress == 0)
        Refuse(QStringLiteral("Address arg [%1] is invalid").arg(address), QLatin1String(kFromText));
}

StimChannel::StimChannel(const StimChannel& other)
    : CorvaneObject(other.mCache, other.parent(), other.Settings()), mAddress(other.mAddress)
{
}

StimChannel& StimChannel::operator=(const StimChannel& other)
{
    mCache = other.mCache;
    mAddress = other.mAddress;
    return *this;
}

StimChannel::~StimChannel() = default;

// The text "3.B.3.5" gives 0x03010205. Numbers are cut to their low byte, so processor 259 reads
// as 3, and a port that does not start with A to D counts as port A.
quint32 StimChannel::Address(QString text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != 4)
        return 0;
    bool ok = false;
    const quint32 processor = fields[0].toUInt(&ok, 10);
    const quint32 top = ok ? processor & 0xFFu : 0;
    quint32 port = 0;
    if (!fields[1].isEmpty() && fields[1][0] >= QLatin1Char('A') && fields[1][0] <= QLatin1Char('D'))
        port = quint32(fields[1][0].unicode() - 'A');
    const quint32 slotField = fields[2].toUInt(&ok, 10);
    const quint32 slot = ok ? (slotField - 1) & 0xFFu : 0;
    const quint32 pinField = fields[3].toUInt(&ok, 10);
    const quint32 pin = ok ? pinField & 0xFFu : 0;
    return top << 24 | port << 16 | slot << 8 | pin;
}

QString StimChannel::PortLabel() const
{
    return mCache->PortLabel(quint8(Instrument()), Port());
}

QString StimChannel::UserLabel() const
{
    VexaPhysicalChannelDesc desc;
    return ReadDescriptor(mCache, mPropGuid, &desc) ? DescriptorLabel(desc) : QString();
}

QString StimChannel::Label() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(Instrument()).arg(PortLabel()).arg(Slot()).arg(Pin());
}

void StimChannel::Refuse(const QString& message, const QString& location) const
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, location, false);
    throw CorvaneException(message, location);
}
