// Free functions for everything that opens sockets: the default instrument
// subnets, a UDP socket factory that binds with retries and insists on its
// socket options, the lookup of this computer's address on a subnet, and the
// text form of a network channel's info byte.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

class QObject;
class QUdpSocket;

// 192.168.42.0 and 192.168.43.0 as host-order IPv4 numbers.
quint32 VexaWiredSubnet();
quint32 VexaWirelessSubnet();

// A UDP socket bound to address:port, owned by parent (or by the caller when
// parent is null), or null. errorText, when given, is cleared first and gets
// a message when the bind fails.
QUdpSocket* BindUdpSocket(const QHostAddress& address, quint16 port, QObject* parent, bool shared,
                          QString* errorText);

// The same as BindUdpSocket without address sharing: the socket binds
// exclusively and address reuse stays off, so no other socket can bind the
// same address and port while it lives. For ports that only this program may
// receive on.
QUdpSocket* BindUdpSocketUnshared(const QHostAddress& address, quint16 port, QObject* parent,
                                  QString* errorText);

// The receive buffer a socket that takes instrument data asks for: it holds
// what arrives while the network thread waits for a core. At the full model
// with every stream published (4.9 M packets a second) the 3,276,800 bytes
// of the other sockets held 35 ms; this holds about 350 ms.
constexpr int VexaDataReceiveBufferBytes = 32 << 20;

// Gives the socket a receive buffer of `bytes`: SO_RCVBUFFORCE where the
// process may pass net.core.rmem_max (CAP_NET_ADMIN), else SO_RCVBUF, which
// the kernel caps at rmem_max. Returns the bytes granted (half of what Linux
// reports back), 0 when they cannot be read. The first call of the process
// logs what it got, with how to raise the limit when it got less.
int GrowReceiveBuffer(int fd, int bytes);

// Gives the calling thread what the platform permits for taking in data
// (RaiseThreadPriority): a real-time priority of 20, else a nice value down
// to -10. Returns what the thread got, in words; the first call of the
// process logs it.
QString RaiseIntakePriority();

// This computer's IPv4 address on the subnet of address under mask, or 0.
quint32 FindIP4Interface(quint32 address, quint32 mask);

// The names of the set info bits, separated by single spaces.
QString InfoTypesStr(quint8 info);
