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

// This computer's IPv4 address on the subnet of address under mask, or 0.
quint32 FindIP4Interface(quint32 address, quint32 mask);

// The names of the set info bits, separated by single spaces.
QString InfoTypesStr(quint8 info);
