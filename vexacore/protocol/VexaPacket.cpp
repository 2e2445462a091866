#include "VexaPacket.h"

#include <QString>

#include <cstring>

unsigned int Vexa::strnlen(const char* text, unsigned int n)
{
    if (!text)
        return 0;
    const void* zero = std::memchr(text, 0, n);
    return zero ? static_cast<unsigned int>(static_cast<const char*>(zero) - text) : n;
}

QString Vexa::FixedText(const char* text, int width)
{
    return QString::fromLatin1(text, int(strnlen(text, unsigned(width))));
}

void InitPropCfgPkt(VexaConfigPacket* pkt, VexaPacketHeader* header, VexaConfigTarget* target,
                    unsigned short id, unsigned char type, int byteSize, unsigned int time)
{
    std::memcpy(&pkt->header, header, sizeof(VexaPacketHeader));
    std::memcpy(&pkt->target, target, sizeof(VexaConfigTarget));
    pkt->header.size = static_cast<quint8>(byteSize / kVexaWordBytes);
    pkt->header.time = time;
    pkt->target.propId = id;
    pkt->property.vendor = kVexaVendor;
    pkt->property.type = type;
    pkt->property.flags = 0;
}

void CopyVexaBool(VexaConfigPacket* to, VexaConfigPacket* from)
{
    if (!to || !from)
        return;
    // Both must reach the value byte within their own length.
    if (VexaPacketBytes(&to->header) <= kVexaValueOffset
        || VexaPacketBytes(&from->header) <= kVexaValueOffset)
        return;
    to->value[0] = from->value[0];
}

namespace {
// VexaString: u16 maximum length at 16, u16 length at 18, text from 20.
constexpr int kStringTextOffset = 20;

quint16 U16At(const VexaConfigPacket* pkt, int offset)
{
    quint16 v;
    std::memcpy(&v, reinterpret_cast<const quint8*>(pkt) + offset, sizeof v);
    return v;
}
} // namespace

void CopyVexaString(VexaConfigPacket* to, VexaConfigPacket* from)
{
    if (!to || !from)
        return;
    const int toBytes = VexaPacketBytes(&to->header);
    const int fromBytes = VexaPacketBytes(&from->header);
    if (toBytes < kStringTextOffset || fromBytes < kStringTextOffset)
        return;
    const quint16 maxLen = U16At(to, 16);
    const quint16 len = U16At(from, 18);
    if (len > maxLen)
        return;
    // The text must lie within both packets, whatever the length fields say.
    if (kStringTextOffset + len > fromBytes || kStringTextOffset + len > toBytes)
        return;
    quint8* dst = reinterpret_cast<quint8*>(to);
    const quint8* src = reinterpret_cast<const quint8*>(from);
    std::memmove(dst + kStringTextOffset, src + kStringTextOffset, len);
    std::memcpy(dst + 18, &len, sizeof len);
}
