// VexaCache: handing config packets to the main program's network thread
// (requests and queries to the request-forward port, acknowledgements and
// application messages to the acknowledgement-forward port), the three
// ready-made requests, and the published state of output streams that the
// cache server keeps in the stream ring entries.
#include "VexaCache.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaModuleCatalog.h"
#include "VexaStimSwitch.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <cstring>

namespace {

const char kSendWhere[] = "bool VexaCache::SendVexaBuff(const quint8 *, int, quint16, Vexa::VexaAddressMode)";

// Packet bytes of the on/off value of a Bool.
constexpr int kBoolBytes = kVexaValueOffset + 1;

template <typename T> const T* Record(const VexaConfigPacket* pkt)
{
    return pkt ? reinterpret_cast<const T*>(&pkt->property) : nullptr;
}

// A packet's length from its header alone: callers hand in buffers as short
// as the packet (a 12-byte query), which must not be read as a whole
// VexaConfigPacket.
int HeaderBytes(const void* pkt)
{
    return VexaPacketBytes(static_cast<const VexaPacketHeader*>(pkt));
}

void LogSendFailure(const char* where)
{
    VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Failed to send VEXA config packet!"),
                    QString::fromLatin1(where));
}

} // namespace

// ---------------------------------------------------------------------------
// Sending

void VexaCache::SetVexaAddress(quint8* buffer, int length, Vexa::VexaAddressMode mode)
{
    if (!buffer || length < 1)
        return;
    quint8 proc = 0;
    quint8 module = 0;
    switch (mode) {
    case Vexa::AddressModeClear:
        break;
    case Vexa::AddressModeOperator:
        proc = quint8(gOperatorID & 0xFF);
        module = quint8(gAppID & 0xFF);
        break;
    default:
        return;  // as is, or a mode nobody defined
    }
    // Packet by packet; a size of 0 cannot advance, so nothing after it can
    // be located. Only bytes inside the buffer are written.
    for (int at = 0; at < length;) {
        quint8* pkt = buffer + at;
        const quint8 stamp[kVexaHeaderBytes] = {0, proc, module, 0, 0, 0, 0, 0};
        const int n = qMin(kVexaHeaderBytes, length - at);
        if (n > 1)
            std::memcpy(pkt + 1, stamp + 1, size_t(n - 1));
        if (pkt[0] == 0)
            break;
        at += pkt[0] * kVexaWordBytes;
    }
}

bool VexaCache::SendVexaBuff(const quint8* buffer, int length, quint16 port, Vexa::VexaAddressMode mode)
{
    if (!buffer || length < 1 || length > MaxDatagramBytes)
        return false;
    quint8 copy[MaxDatagramBytes];
    const quint8* bytes = buffer;
    if (mode != Vexa::AddressModeAsIs) {
        std::memcpy(copy, buffer, size_t(length));
        SetVexaAddress(copy, length, mode);
        bytes = copy;
    }
    qint64 written = -1;
    {
        QUdpSocket socket;
        // The instruments are on the local network: a proxy set for the
        // application or the system must not carry (or refuse) requests,
        // and asking the proxy factory was a good part of every send.
        socket.setProxy(QNetworkProxy::NoProxy);
        written = socket.writeDatagram(reinterpret_cast<const char*>(bytes), length, Vexa::IntraNetAddr, port);
    }
    if (written != length) {
        RLog(VexaLogger::LOG_ERROR, QStringLiteral("Sent only [%1] of [%2] bytes").arg(written).arg(length),
             QString::fromLatin1(kSendWhere));
        return false;
    }
    // Every request passes here: the text is built only where it is logged.
    if (VexaLogger::Threshold() >= VexaLogger::LOG_DEV)
        RLog(VexaLogger::LOG_DEV,
             QStringLiteral("Sent UDP buff - ip4[%1] port[%2]").arg(Vexa::IntraNetAddr.toString()).arg(port),
             QString::fromLatin1(kSendWhere));
    return true;
}

bool VexaCache::SendVexaPkt(const VexaPacket* pkt, quint16 port, Vexa::VexaAddressMode mode)
{
    if (!pkt)
        return false;
    return SendVexaBuff(reinterpret_cast<const quint8*>(pkt), HeaderBytes(pkt), port, mode);
}

bool VexaCache::SendConfigReq(const VexaConfigPacket* pkt, Vexa::VexaAddressMode mode)
{
    if (!pkt)
        return false;
    const bool sent = SendVexaBuff(reinterpret_cast<const quint8*>(pkt), HeaderBytes(pkt), Vexa::ReqFwdPort, mode);
    if (!sent)
        LogSendFailure("bool VexaCache::SendConfigReq(const VexaConfigPacket *, Vexa::VexaAddressMode)");
    return sent;
}

bool VexaCache::SendConfigReqs(const quint8* buffer, int length, Vexa::VexaAddressMode mode)
{
    return SendVexaBuff(buffer, length, Vexa::ReqFwdPort, mode);
}

bool VexaCache::SendConfigAck(const VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    const bool sent =
        SendVexaBuff(reinterpret_cast<const quint8*>(pkt), HeaderBytes(pkt), Vexa::AckFwdPort, Vexa::AddressModeAsIs);
    if (!sent)
        LogSendFailure("bool VexaCache::SendConfigAck(const VexaConfigPacket *)");
    return sent;
}

bool VexaCache::SendConfigAcks(const quint8* buffer, int length)
{
    return SendVexaBuff(buffer, length, Vexa::AckFwdPort, Vexa::AddressModeAsIs);
}

// ---------------------------------------------------------------------------
// Ready-made requests

bool VexaCache::RequestPropChange(quint32 guid, const quint8* bytes, int length) const
{
    if (!bytes)
        return false;
    quint8 buf[VexaModuleCatalog::MaxPacketBytes] = {};
    if (!SettledPropPkt(guid, buf))
        return false;
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
    // Same length as cached: a request can change a value, never its size.
    if (length != VexaPacketBytes(&pkt->header) - kVexaPropertyOffset)
        return false;
    std::memset(buf + 1, 0, kVexaHeaderBytes - 1);
    std::memcpy(buf + kVexaPropertyOffset, bytes, size_t(length));
    return SendConfigReq(pkt, Vexa::AddressModeClear);
}

bool VexaCache::SetGlobalStimEnable(bool enable, quint8 p) const
{
    const QString where = QStringLiteral("bool VexaCache::SetGlobalStimEnable(bool, quint8)");
    const QString label = QStringLiteral("Stim Enable");
    quint8 scope[kVexaMaxPacketBytes];
    // Without the descriptor there is no id to address; property 0 would
    // be the module descriptor.
    if (!ModuleScopedPropDescBySubLabel(1, 0, label, scope, 0)) {
        RLog(VexaLogger::LOG_ERROR, QStringLiteral("Could not find [%1] mod scoped prop desc").arg(label), where);
        return false;
    }
    const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;
    const QByteArray request = VexaStimSwitch::Request(id, p, enable);
    return SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(request.constData()), Vexa::AddressModeAsIs);
}

bool VexaCache::SetDigEchoEnabled(bool enable) const
{
    const QString where = QStringLiteral("bool VexaCache::SetDigEchoEnabled(bool)");
    quint8 scope[kVexaMaxPacketBytes];
    if (!ModuleScopedPropDescBySubLabel(1, 34, QStringLiteral("Output Loopback Events"), scope, 0))
        return false;
    const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;
    quint8 buf[VexaModuleCatalog::MaxPacketBytes] = {};
    if (!SettledPropPkt(1, 34, id, buf))
        return false;
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
    const int bytes = VexaPacketBytes(&pkt->header);
    if (bytes < kBoolBytes)
        return false;
    const quint8 value = enable ? 1 : 0;
    if (buf[kVexaValueOffset] == value)
        return true;
    std::memset(buf + 1, 0, kVexaHeaderBytes - 1);
    buf[kVexaValueOffset] = value;
    if (!SendVexaBuff(buf, bytes, Vexa::ReqFwdPort, Vexa::AddressModeAsIs)) {
        LogSendFailure("bool VexaCache::SetDigEchoEnabled(bool)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Published state of output streams

quint32 VexaCache::StreamPublishedFlags(const VexaConfigPacket* streamDesc) const
{
    if (!streamDesc || VexaPacketBytes(&streamDesc->header) < Vexa::MinPacketBytes(Vexa::TypeOutputStreamDesc))
        return 0;
    // The module that sent the descriptor, as the cache stores it.
    const VexaModuleCatalog* mc = ModCtlg(streamDesc->header.processor, streamDesc->header.module);
    if (!mc)
        return 0;
    const auto* desc = Record<VexaOutputStreamDesc>(streamDesc);
    const unsigned int first = desc->firstSignalDescId;
    const unsigned int count = desc->signalCount;
    quint32 flags = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const auto* sig = Record<VexaSignalDesc>(StoredPkt(mc, (first + i) & 0xFFFFu, Vexa::TypeSignalDesc));
        if (!sig)
            continue;
        const unsigned int onOff = sig->onOffPropId;
        if (onOff >= mc->propCount)
            continue;
        const VexaConfigPacket* pkt = StoredPkt(mc, onOff, 0, kBoolBytes);
        if (pkt && pkt->value[0] != 0)
            flags |= 1u << (i % 32);
    }
    return flags;
}

bool VexaCache::StreamIsPublished(const VexaConfigPacket* streamDesc) const
{
    return StreamPublishedFlags(streamDesc) != 0;
}

quint32 VexaCache::StreamsPublishedFlags(QList<const VexaConfigPacket*> streamDescs) const
{
    quint32 flags = 0;
    const int n = qMin(streamDescs.size(), 32);
    for (int i = 0; i < n; ++i) {
        if (StreamPublishedFlags(streamDescs[i]))
            flags |= 1u << i;
    }
    return flags;
}

void VexaCache::UpdateStreamWriter(const VexaConfigPacket* streamDesc, quint8 stream, quint32 time)
{
    if (!streamDesc || stream == 0)
        return;
    VexaModuleCatalog* mc = ModCtlg(streamDesc->header.processor, streamDesc->header.module);
    if (!mc)
        return;
    VexaWriter* entry = mc->RingEntry(stream - 1u);
    if (!entry)
        return;
    const quint8 published = StreamPublishedFlags(streamDesc) != 0 ? 1 : 0;
    if (VexaShm::Load(entry->published) == published)
        return;
    // The time first, so that a reader who sees the new state sees its time.
    if (published)
        VexaShm::Store(entry->publishTime, time);
    else
        VexaShm::Store(entry->unpublishTime, time);
    VexaShm::StoreRelease(entry->published, published);
}
