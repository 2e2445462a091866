// Helpers for the cache tests: the log datagrams this process sends,
// caught on a loopback port, and packet bytes from a catalog.
#pragma once

#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QList>
#include <QUdpSocket>

// Redirects this process's log entries to a socket of its own while alive.
class LogCapture
{
public:
    LogCapture() : mOldBase(VexaLogger::mBaseClientPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        VexaLogger::mBaseClientPort = quint16(mSocket.localPort() - 10 * (gAppID & 0xFF));
    }
    ~LogCapture() { VexaLogger::mBaseClientPort = mOldBase; }

    // Every entry that has arrived so far (waits briefly for stragglers).
    QList<QByteArray> Entries(int settleMs = 100)
    {
        TestUtil::WaitUntil([] { return false; }, settleMs);
        Drain();
        return mGot;
    }
    bool Has(const QByteArray& needle, int ms = 2000)
    {
        return TestUtil::WaitUntil(
            [&] {
                Drain();
                for (const QByteArray& d : qAsConst(mGot))
                    if (d.contains(needle))
                        return true;
                return false;
            },
            ms);
    }
    void Clear()
    {
        Drain();
        mGot.clear();
    }

private:
    void Drain()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            mGot << d;
        }
    }

    quint16 mOldBase;
    QUdpSocket mSocket;
    QList<QByteArray> mGot;
};

inline QByteArray PacketBytes(const void* pkt)
{
    const auto* h = static_cast<const VexaPacketHeader*>(pkt);
    return QByteArray(static_cast<const char*>(pkt), VexaPacketBytes(h));
}

inline quint32 Guid(unsigned p, unsigned m, unsigned id)
{
    return p << 24 | m << 16 | id;
}

inline quint32 StreamGuid(unsigned p, unsigned m, unsigned s)
{
    return p << 24 | m << 16 | s << 8;
}
