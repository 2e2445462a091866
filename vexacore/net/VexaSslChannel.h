// Placeholder for TCP over SSL: a channel that is always valid and never
// sends or receives, so that a configuration asking for SSL keeps its place
// in the channel lists.
#pragma once

#include "VexaIP4Channel.h"

class VexaSslChannel : public VexaIP4Channel
{
    Q_OBJECT
public:
    VexaSslChannel(quint32 address, quint16 port, quint8 info, QObject* parent);

    void Send(VexaPacket* packet, VexaNetworkMetrics* metrics) override;
    void Send(quint8* buffer, int length, VexaNetworkMetrics* metrics) override;
    int Recv(VexaPacketHandler* handler, int max) override;
    bool HasData() override;
};
