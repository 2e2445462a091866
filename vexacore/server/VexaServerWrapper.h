// The packet handler through which the network thread hands the cache server
// every packet of the instrument-facing channels (and, as the special
// handler for the operator id, the suite's own config packets addressed to
// the main program). Config packets that this computer itself broadcast on
// the data port come back to it; the ignore list drops those.
#pragma once

#include "VexaPacketHandler.h"

class VexaServer;

class VexaServerWrapper : public VexaPacketHandler
{
public:
    VexaServerWrapper(VexaServer* server, VexaNetworkMetrics* metrics = nullptr);

    // False only for a missing server, packet or channel; a packet the
    // server refuses is still handled.
    bool HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode, unsigned int ip4,
                      short port) override;
    bool HandlePackets(unsigned char* buffer, int length, VexaChannel* channel, Vexa::IP4Mode mode,
                       unsigned int ip4, short port) override;

    VexaServer* Server() const { return mServer; }

private:
    VexaServer* mServer;
};
