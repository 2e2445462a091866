#include "VexaSslChannel.h"

VexaSslChannel::VexaSslChannel(quint32 address, quint16 port, quint8 info, QObject* parent)
    : VexaIP4Channel(address, port, info, parent)
{
    // The network manager finds SSL channels by this mode.
    mMode = Vexa::IP4ModeSsl;
}

void VexaSslChannel::Send(VexaPacket*, VexaNetworkMetrics*) {}

void VexaSslChannel::Send(quint8*, int, VexaNetworkMetrics*) {}

int VexaSslChannel::Recv(VexaPacketHandler*, int) { return 0; }

bool VexaSslChannel::HasData() { return false; }
