/*
 * Keeps a private copy of a config packet once its size byte has been checked against the bytes at
 * hand. Both constructors go through Take, and a refused or null packet leaves the pointer empty,
 * which Packet returns as null and ToString as an empty text.
 */
#include "VexaConfigPacketWrapper.h"

#include "VexaLogger.h"

#include <cstring>

VexaConfigPacketWrapper::VexaConfigPacketWrapper(const VexaConfigPacket* pkt)
{
    if (pkt)
        Take(pkt, VexaPacketBytes(&pkt->header), Q_FUNC_INFO);
}

VexaConfigPacketWrapper::VexaConfigPacketWrapper(const VexaConfigPacket* pkt, int length)
{
    if (pkt)
        Take(pkt, length, Q_FUNC_INFO);
}

VexaConfigPacketWrapper::~VexaConfigPacketWrapper() = default;

void VexaConfigPacketWrapper::Take(const VexaConfigPacket* pkt, int length, const char* where)
{
    // The size byte is read only when there is at least one byte to read. With 20 bytes given, a
    // packet claiming 24 is refused, while one claiming 16 is copied as 16 and the rest ignored.
    const int bytes = length >= 1 ? VexaPacketBytes(&pkt->header) : 0;
    if (bytes < kVexaQueryBytes || bytes > length) {
        VexaLogger::LogError(QString("Config packet of [%1] bytes within [%2] is not whole")
                                 .arg(bytes)
                                 .arg(length),
                             where, false);
        return;
    }
    mPacket.reset(new quint8[bytes]);
    std::memcpy(mPacket.get(), pkt, bytes);
}

const VexaConfigPacket* VexaConfigPacketWrapper::Packet() const
{
    return reinterpret_cast<const VexaConfigPacket*>(mPacket.get());
}

QString VexaConfigPacketWrapper::ToString() const
{
    const VexaConfigPacket* p = Packet();
    if (!p)
        return QString();
    return QString("CFGPKT{ [ %1, %2, %3 ] [ %4, %5, %6 ] }")
        .arg(p->header.processor)
        .arg(p->header.module)
        .arg(p->header.stream)
        .arg(p->target.processor)
        .arg(p->target.module)
        .arg(p->target.propId);
}
