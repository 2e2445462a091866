// Small types shared by the network transport: the transport mode of a
// channel and of every packet handed to a packet handler, and the channel
// info bits that say what traffic a channel carries and how the forwarder
// treats it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace Vexa {

enum IP4Mode : quint32
{
    IP4ModeUdp = 0,
    IP4ModeTcp = 1,
    IP4ModeSsl = 3  // TCP over SSL: an inert placeholder channel
};

// Text of a mode in messages: 0 "UDP", 1 "TCP", 2 "-", 3 "Mixed", 4 "SSL".
inline QString IP4ModeLabel(quint32 mode)
{
    static const char* const kLabels[] = {"UDP", "TCP", "-", "Mixed", "SSL"};
    return QLatin1String(mode < 5 ? kLabels[mode] : "-");
}

// Channel info bits (one byte per channel).
constexpr quint8 InfoDataOut = 0x01;
constexpr quint8 InfoCfgAckOut = 0x02;
constexpr quint8 InfoCfgReqOut = 0x04;
constexpr quint8 InfoCfgAckFwd = 0x08;
constexpr quint8 InfoDataIn = 0x10;
constexpr quint8 InfoCfgAckIn = 0x20;
constexpr quint8 InfoCfgReqIn = 0x40;
constexpr quint8 InfoCfgReqFwd = 0x80;

constexpr quint8 InfoOutMask = InfoDataOut | InfoCfgAckOut | InfoCfgReqOut;  // 0x07
constexpr quint8 InfoInMask = InfoDataIn | InfoCfgAckIn | InfoCfgReqIn;       // 0x70
constexpr quint8 InfoFwdMask = InfoCfgAckFwd | InfoCfgReqFwd;                 // 0x88

// The largest datagram the suite sends or accepts.
constexpr int MaxDatagramBytes = 1440;

} // namespace Vexa
