// Helpers of the process-frame tests: the application messages this process
// sends, caught on a loopback port of its own (the acknowledgement-forward
// port is pointed at it while a capture lives), and a process object whose
// running flag the test sets and whose handlers record what they got.
#pragma once

#include <QByteArray>
#include <QList>
#include <QUdpSocket>

#include <cstring>

#include "AbstractCorvaneProcess.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaPacket.h"

class AckCapture
{
public:
    AckCapture() : mOldPort(Vexa::AckFwdPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        Vexa::AckFwdPort = mSocket.localPort();
    }
    ~AckCapture() { Vexa::AckFwdPort = mOldPort; }

    // Every datagram so far (after a short wait for stragglers).
    QList<QByteArray> Datagrams(int settleMs = 50)
    {
        TestUtil::WaitUntil([] { return false; }, settleMs);
        Drain();
        return mGot;
    }
    // Datagrams that are messages of the type (property id 0xFFFF).
    QList<QByteArray> Messages(quint32 type, int settleMs = 50)
    {
        QList<QByteArray> out;
        for (const QByteArray& d : Datagrams(settleMs))
            if (d.size() >= 16 && quint8(d[10]) == 0xFF && quint8(d[11]) == 0xFF && Type(d) == type)
                out << d;
        return out;
    }
    QList<QByteArray> Heartbeats(int settleMs = 50)
    {
        QList<QByteArray> out;
        for (const QByteArray& d : Datagrams(settleMs))
            if (d.size() == 12 && d[0] == 3)
                out << d;
        return out;
    }
    bool WaitCount(int n, int ms)
    {
        return TestUtil::WaitUntil(
            [&] {
                Drain();
                return mGot.size() >= n;
            },
            ms);
    }
    void Clear()
    {
        Drain();
        mGot.clear();
    }
    static quint32 Type(const QByteArray& d)
    {
        quint32 t = 0;
        std::memcpy(&t, d.constData() + 12, 4);
        return t;
    }
    static qint32 Status(const QByteArray& d)
    {
        qint32 s = 0;
        std::memcpy(&s, d.constData() + 16, 4);
        return s;
    }

private:
    void Drain()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(mSocket.pendingDatagramSize()), 0);
            mSocket.readDatagram(d.data(), d.size());
            mGot << d;
        }
    }
    quint16 mOldPort;
    QUdpSocket mSocket;
    QList<QByteArray> mGot;
};

// A process object as a derived class sees the base: the test sets its
// running flag; handled packets are kept.
class TestProcess : public AbstractCorvaneProcess
{
public:
    using AbstractCorvaneProcess::AbstractCorvaneProcess;
    bool GenProps() override { return true; }
    bool HandleConfigReq(VexaConfigPacket* pkt) override
    {
        requests << QByteArray(reinterpret_cast<const char*>(pkt), pkt->header.size * 4);
        order << 'R';
        return true;
    }
    bool HandleConfigAck(VexaConfigPacket* pkt) override
    {
        acks << QByteArray(reinterpret_cast<const char*>(pkt), pkt->header.size * 4);
        order << 'A';
        return true;
    }
    using AbstractCorvaneProcess::SetRunning;

    QList<QByteArray> requests;
    QList<QByteArray> acks;
    QList<char> order;
};

// A config packet of 16 bytes: header, target and property header.
inline QByteArray CfgPkt(quint8 hdrProc, quint8 hdrMod, quint8 tgtProc, quint8 tgtMod, quint16 propId,
                         quint32 time = 0)
{
    QByteArray p(16, 0);
    p[0] = 4;
    p[1] = char(hdrProc);
    p[2] = char(hdrMod);
    std::memcpy(p.data() + 4, &time, 4);
    p[8] = char(tgtProc);
    p[9] = char(tgtMod);
    std::memcpy(p.data() + 10, &propId, 2);
    p[12] = 1;
    p[13] = 3;
    return p;
}
