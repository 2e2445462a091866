// The packet handler of the local forwarding channels, through which the
// suite's programs send their requests and acknowledgements: it first gives
// config packets for chosen processors to their special handlers (the cache
// server registers itself for the operator id), then re-sends the packets out
// of every instrument-facing channel whose info byte shares a bit with the
// receiving channel's.
#pragma once

#include "VexaPacketHandler.h"

#include <QSet>

class VexaPktForwarder : public VexaPacketHandler
{
public:
    explicit VexaPktForwarder(VexaNetworkMetrics* metrics);

    bool HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode, unsigned int ip4,
                      short port) override;
    bool HandlePackets(unsigned char* buffer, int length, VexaChannel* channel, Vexa::IP4Mode mode,
                       unsigned int ip4, short port) override;

    // Adds a channel with an output bit (DataOut, CfgAckOut, CfgReqOut).
    void AddFwdTarget(VexaChannel* channel);
    void RemFwdTarget(VexaChannel* channel);
    void ClearFwdTargets();
    bool HasFwdTarget(VexaChannel* channel) const { return mTargets.contains(channel); }
    int FwdTargetCount() const { return mTargets.size(); }

private:
    void CallSpecialHandlers(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode,
                             unsigned int ip4, short port);

    QSet<VexaChannel*> mTargets;
};
