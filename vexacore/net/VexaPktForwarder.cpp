#include "VexaPktForwarder.h"

#include "VexaChannel.h"
#include "VexaPacket.h"
#include "VexaPacketWalker.h"

VexaPktForwarder::VexaPktForwarder(VexaNetworkMetrics* metrics) : VexaPacketHandler(metrics) {}

void VexaPktForwarder::CallSpecialHandlers(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode,
                                           unsigned int ip4, short port)
{
    // A query is the shortest config packet that names a target processor.
    if (!IsVexaConfigPacket(&packet->header) || VexaPacketBytes(&packet->header) < kVexaQueryBytes)
        return;
    const quint8 proc = reinterpret_cast<const VexaConfigPacket*>(packet)->target.processor;
    if (!mSpecialHandlers.contains(proc))
        return;
    // A copy: a special handler may change the registry through its owner.
    const QList<VexaPacketHandler*> handlers = mSpecialHandlers.values(proc);
    for (VexaPacketHandler* h : handlers)
        h->HandlePacket(packet, channel, mode, ip4, port);
}

bool VexaPktForwarder::HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode,
                                    unsigned int ip4, short port)
{
    if (!packet || !channel)
        return true;
    CallSpecialHandlers(packet, channel, mode, ip4, port);
    const quint8 info = channel->Info();
    for (VexaChannel* target : qAsConst(mTargets))
        if (target->Info() & info)
            target->Send(packet, mMetrics);
    return true;
}

bool VexaPktForwarder::HandlePackets(unsigned char* buffer, int length, VexaChannel* channel,
                                     Vexa::IP4Mode mode, unsigned int ip4, short port)
{
    if (!buffer || length < 1 || !channel)
        return true;
    VexaPacketWalker walker(buffer, length);
    while (const VexaPacket* p = walker.Next())
        CallSpecialHandlers(const_cast<VexaPacket*>(p), channel, mode, ip4, port);
    const quint8 info = channel->Info();
    // The run leaves as it came: one datagram (or whole-packet TCP chunks)
    // per target.
    for (VexaChannel* target : qAsConst(mTargets))
        if (target->Info() & info)
            target->Send(buffer, length, mMetrics);
    return true;
}

void VexaPktForwarder::AddFwdTarget(VexaChannel* channel)
{
    if (channel && (channel->Info() & Vexa::InfoOutMask))
        mTargets.insert(channel);
}

void VexaPktForwarder::RemFwdTarget(VexaChannel* channel) { mTargets.remove(channel); }

void VexaPktForwarder::ClearFwdTargets() { mTargets.clear(); }
