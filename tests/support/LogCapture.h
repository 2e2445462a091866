// LogCapture: catches the log datagrams this process sends, on a loopback
// port of its own, so tests can check what was logged. Header-only: the
// test programs that use it link VexaCore, the support library does not.
#pragma once

#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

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

    // Every entry that has arrived (after a short wait for stragglers).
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
    int Count(const QByteArray& needle, int settleMs = 100)
    {
        int n = 0;
        for (const QByteArray& d : Entries(settleMs))
            n += d.contains(needle) ? 1 : 0;
        return n;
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
