/*
 * Derives the served subnet from one address: an address ending in 20 gives a subnet ending in 0.
 * Local and target addresses stay 0 until a derived class sets them.
 */
#include "VexaIP4Channel.h"

#include "VexaGlobals.h"

VexaIP4Channel::VexaIP4Channel(quint32 address, quint16 port, quint8 info, QObject* parent)
    : VexaChannel(info, parent)
    // The local host is a "subnet" of one address.
    , mMask(address == Vexa::LocalhostIP4 ? Vexa::LocalhostIP4 : 0xFFFFFF00u)
    , mSubnet(mMask & address)
    , mPort(port)
    , mMode(Vexa::IP4ModeUdp)
    , mSubnetAddr(mSubnet)
    , mSubnetText(mSubnetAddr.toString())
{
}

quint32 VexaIP4Channel::TargetIP4() const { return mTargetIP4; }

quint32 VexaIP4Channel::SubnetIP4() const { return mSubnet; }

void VexaIP4Channel::SetLocal(quint32 ip4)
{
    // Number and QHostAddress must change together, since each has its own getter.
    mLocalIP4 = ip4;
    mLocalAddr = QHostAddress(ip4);
}

void VexaIP4Channel::SetTarget(quint32 ip4)
{
    mTargetIP4 = ip4;
    mTargetAddr = QHostAddress(ip4);
}
