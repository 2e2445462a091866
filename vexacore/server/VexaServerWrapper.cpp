/*
 * Passes received packets on to the server's Upload. A buffer is split by the size byte of each
 * packet, and every piece goes through HandlePacket, which first drops config packets from ignored
 * processors. Packets that Upload answers with 0 are then counted in the metrics, if there are
 * any.
 */
#include "VexaServerWrapper.h"

#include "VexaGlobals.h"
#include "VexaNetworkMetrics.h"
#include "VexaPacket.h"
#include "VexaServer.h"

VexaServerWrapper::VexaServerWrapper(VexaServer* server, VexaNetworkMetrics* metrics)
    : VexaPacketHandler(metrics), mServer(server)
{
}

bool VexaServerWrapper::HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode, unsigned int ip4,
                                     short port)
{
    if (!mServer || !packet || !channel)
        return false;
    // The port arrives signed: 40000 comes in as -25536, and the cast restores it.
    const auto channelPort = quint16(port);
    // Type and size are tested before target.processor is read from the packet.
    if (channelPort == Vexa::NetDACARPort && IsVexaConfigPacket(&packet->header) &&
        VexaPacketBytes(&packet->header) >= kVexaQueryBytes &&
        HasIgnored(ip4, reinterpret_cast<const VexaConfigPacket*>(packet)->target.processor))
        return true;
    const int result = mServer->Upload(packet, int(mode), channelPort);
    if (mMetrics && result == 0)
        mMetrics->CountVexaIn(packet, mode, ip4, channelPort);
    return true;
}

bool VexaServerWrapper::HandlePackets(unsigned char* buffer, int length, VexaChannel* channel, Vexa::IP4Mode mode,
                                      unsigned int ip4, short port)
{
    if (!buffer || length < 1)
        return true;
    bool ok = true;
    int at = 0;
    // The channel has checked every size; a size below one header still
    // ends the walk, so it cannot loop.
    while (at + kVexaHeaderBytes <= length) {
        const int bytes = buffer[at] * kVexaWordBytes;
        if (bytes < kVexaHeaderBytes || at + bytes > length)
            break;
        // HandlePacket stands left of && so that an earlier failure cannot skip later packets.
        ok = HandlePacket(reinterpret_cast<VexaPacket*>(buffer + at), channel, mode, ip4, port) && ok;
        at += bytes;
    }
    return ok;
}
