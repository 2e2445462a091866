// The IPv4 part of every concrete channel: the subnet it serves (a /24, or
// the local host alone), its port, its transport mode, and where it binds
// and sends.
#pragma once

#include "VexaChannel.h"
#include "VexaNetTypes.h"

#include <QHostAddress>

class VexaIP4Channel : public VexaChannel
{
    Q_OBJECT
public:
    VexaIP4Channel(quint32 address, quint16 port, quint8 info, QObject* parent);

    virtual quint32 TargetIP4() const;
    virtual quint32 SubnetIP4() const;

    quint32 Mask() const { return mMask; }
    quint16 Port() const { return mPort; }
    Vexa::IP4Mode Mode() const { return mMode; }
    quint32 LocalIP4() const { return mLocalIP4; }
    const QHostAddress& TargetAddr() const { return mTargetAddr; }
    const QHostAddress& LocalAddr() const { return mLocalAddr; }
    const QString& SubnetText() const { return mSubnetText; }

protected:
    void SetLocal(quint32 ip4);
    void SetTarget(quint32 ip4);

    quint32 mMask;
    quint32 mSubnet;
    quint16 mPort;
    Vexa::IP4Mode mMode;
    QHostAddress mSubnetAddr;
    QString mSubnetText;
    quint32 mLocalIP4 = 0;
    QHostAddress mLocalAddr;
    quint32 mTargetIP4 = 0;
    QHostAddress mTargetAddr;
};
