// The request-forward port held as the main program's network thread holds
// it, in the test's own network namespace, and what the kill switch sends:
// the request of one press for a property id.
#pragma once

#include "TestUtil.h"
#include "VexaGlobals.h"

#include <QList>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace HaltleverRequests {

// The request of one press for property 123: size 5 words, header bytes 1
// to 7 zero, processor 1, module 0, id 0x007B, the property header and the
// value word zero ("off").
inline const QByteArray kPressFor123("\x05\0\0\0\0\0\0\0\x01\0\x7B\0\0\0\0\0\0\0\0\0", 20);

inline QByteArray PressFor(quint16 id)
{
    QByteArray b = kPressFor123;
    b[10] = char(id & 0xFF);
    b[11] = char(id >> 8);
    return b;
}

class RequestPort
{
public:
    // Not shared: a death-test child that binds it too must fail rather
    // than take the parent's datagrams.
    RequestPort()
    {
        mBound = mSocket.bind(QHostAddress(QHostAddress::LocalHost), Vexa::ReqFwdPort, QUdpSocket::DontShareAddress);
    }
    bool Bound() const { return mBound; }
    void Close()
    {
        mSocket.close();
        mBound = false;
    }
    // Everything that arrived so far. A send of this process on the
    // loopback is queued before writeDatagram returns.
    QList<QNetworkDatagram> Take()
    {
        QList<QNetworkDatagram> out;
        while (mSocket.hasPendingDatagrams())
            out << mSocket.receiveDatagram();
        return out;
    }
    // Another process's sends: waits up to ms until count have come and
    // returns all that came.
    QList<QNetworkDatagram> Wait(int count, int ms)
    {
        QList<QNetworkDatagram> got;
        TestUtil::WaitUntil(
            [&] {
                got += Take();
                return got.size() >= count;
            },
            ms);
        return got;
    }

private:
    QUdpSocket mSocket;
    bool mBound = false;
};

} // namespace HaltleverRequests
