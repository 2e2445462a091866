// Receives what a channel read and decides where it goes. The base keeps the
// two registries that the network manager edits: special handlers by target
// processor id (handlers that also get the config packets addressed to that
// processor) and an ignore list of (sender address, processor id) pairs.
//
// Handlers hold no lock: while the network thread runs only it calls them
// and edits the registries (the manager queues other threads' changes).
#pragma once

#include "VexaNetTypes.h"

#include <QMultiHash>

class VexaChannel;
class VexaNetworkMetrics;
struct VexaPacket;

class VexaPacketHandler
{
public:
    explicit VexaPacketHandler(VexaNetworkMetrics* metrics = nullptr);
    virtual ~VexaPacketHandler();

    // One packet. mode is the channel's transport, ip4 the sender (UDP) or
    // the peer (TCP), port the channel's own port.
    virtual bool HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode,
                              unsigned int ip4, short port) = 0;
    // A run of whole packets back to back, as one datagram brought them.
    virtual bool HandlePackets(unsigned char* buffer, int length, VexaChannel* channel,
                               Vexa::IP4Mode mode, unsigned int ip4, short port) = 0;

    VexaNetworkMetrics* Metrics() const { return mMetrics; }
    void SetMetrics(VexaNetworkMetrics* metrics) { mMetrics = metrics; }

    void AddSpecialHandler(unsigned char proc, VexaPacketHandler* handler);
    bool HasSpecialHandler(unsigned char proc, VexaPacketHandler* handler) const;
    bool HasSpecialHandlers(unsigned char proc) const { return mSpecialHandlers.contains(proc); }
    int SpecialHandlerCnt() const;
    int RemSpecialHandlers();
    int RemSpecialHandler(unsigned char proc);
    int RemSpecialHandler(VexaPacketHandler* handler);
    int RemSpecialHandler(unsigned char proc, VexaPacketHandler* handler);

    void AddIgnored(unsigned int ip4, unsigned char proc);
    bool HasIgnored(unsigned int ip4, unsigned char proc) const;
    int IgnoredCount() const;
    int RemIgnored();
    int RemIgnored(unsigned int ip4);
    int RemIgnored(unsigned int ip4, unsigned char proc);

protected:
    VexaNetworkMetrics* mMetrics;
    QMultiHash<quint8, VexaPacketHandler*> mSpecialHandlers;
    QMultiHash<quint32, quint8> mIgnored;
};
