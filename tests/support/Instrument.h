// The instrument's side of the request road for tests on the catalog
// fixture: a request listener on the request-forward port that records every
// request and, while it acknowledges, stores the requested packet in the
// catalog as the cache server stores the instrument's answer (moving the
// change counter), stamped with a new time word as an instrument's answer
// is. It listens on the thread that makes it, so that thread must process
// events for requests to arrive.
#pragma once

#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QObject>
#include <QSet>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>

class Instrument : public QObject
{
    Q_OBJECT
public:
    explicit Instrument(VexaCatalogFixture* cache) : mCache(cache), mOldPort(Vexa::ReqFwdPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        Vexa::ReqFwdPort = mSocket.localPort();
        connect(&mSocket, &QUdpSocket::readyRead, this, &Instrument::Receive);
    }
    ~Instrument() override { Vexa::ReqFwdPort = mOldPort; }

    // While false, requests are recorded but never answered.
    bool acknowledge = true;
    // Properties (GUIDs) whose requests are recorded but never answered.
    QSet<quint32> withheld;
    // Properties (GUIDs) whose requests are refused: answered with the
    // packet held, as an instrument answers a value it does not take.
    QSet<quint32> refused;
    // Called with every request after it was recorded (and answered).
    std::function<void(const QByteArray&)> onRequest;

    QList<QByteArray> requests;

    // Waits (processing events) until n requests in all have arrived.
    bool WaitRequests(int n, int ms = 2000)
    {
        return TestUtil::WaitUntil([&] { return requests.size() >= n; }, ms);
    }
    // No further request arrives within ms.
    bool Quiet(int ms = 150)
    {
        const int before = requests.size();
        TestUtil::WaitUntil([] { return false; }, ms);
        return requests.size() == before;
    }

    // The property a request is for (processor, module, id as a GUID).
    static quint32 Target(const QByteArray& d)
    {
        if (d.size() < 12)
            return 0;
        return quint32(quint8(d[8])) << 24 | quint32(quint8(d[9])) << 16 | qFromLittleEndian<quint16>(d.constData() + 10);
    }

private:
    void Receive()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            requests << d;
            if (acknowledge && !withheld.contains(Target(d)))
                Answer(d);
            if (onRequest)
                onRequest(d);
        }
    }

    void Answer(QByteArray d)
    {
        if (refused.contains(Target(d))) {
            quint8 held[1024] = {};
            if (!mCache->PropPkt(Target(d), held))
                return;
            d = QByteArray(reinterpret_cast<const char*>(held), held[0] * 4);
        }
        if (d.size() >= 8)
            qToLittleEndian<quint32>(++mTime, d.data() + 4);
        mCache->RewriteProperty(d);
    }

    VexaCatalogFixture* mCache;
    quint16 mOldPort;
    quint32 mTime = 0;
    QUdpSocket mSocket;
};
