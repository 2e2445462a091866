// Helpers of the cache server tests: a logger object to construct servers
// with, modules handed to the server as discovery hands them (a complete
// query of acknowledgement-stamped packets), data and config packets built
// byte by byte, and a UDP socket standing in for the request-forward port.
#pragma once

#include "SimModel.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleQuery.h"
#include "VexaReader.h"
#include "VexaServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <cstring>
#include <memory>
#include <vector>

namespace ServerTest {

inline VexaLogger* Logger()
{
    static VexaLogger logger(QStringLiteral("test"), nullptr, 5000);
    return &logger;
}

// A query holding the module's packets, stamped as the processor's
// acknowledgements (time stamp).
inline std::unique_ptr<VexaModuleQuery> Query(VexaServer& server, quint8 p, quint8 m,
                                              const std::vector<QByteArray>& props, quint32 stamp = 1000)
{
    auto q = std::make_unique<VexaModuleQuery>(&server, p, m);
    for (size_t id = 0; id < props.size(); ++id) {
        if (props[id].isEmpty())
            continue;
        QByteArray pkt = props[id];
        auto* c = reinterpret_cast<VexaConfigPacket*>(pkt.data());
        c->header.processor = p;
        c->header.module = m;
        c->header.stream = 0;
        c->header.time = stamp;
        c->target.processor = p;
        c->target.module = m;
        c->target.propId = quint16(id);
        q->InsertProp(quint16(id), c);
    }
    return q;
}

// Every module of the model, in the model's order; false at the first
// module the server refuses.
inline bool UploadModel(VexaServer& server, const QString& source, quint32 stamp = 1000)
{
    SimModelPtr model = VexaCatalogFixture::Model(source);
    if (!model)
        return false;
    for (const SimProcessorDef& proc : model->processors)
        for (const SimModuleDef& mod : proc.modules)
            if (server.UploadModule(Query(server, quint8(proc.id), quint8(mod.id), mod.props, stamp).get()) != 0)
                return false;
    return true;
}

// A data packet: header, zero bytes 8-9, the 16-bit counter at 10-11, then
// zero payload up to bytes (a multiple of 4, at least 12).
inline QByteArray Data(quint8 p, quint8 m, quint8 s, quint32 time, quint16 counter = 0, int bytes = 12)
{
    QByteArray pkt(bytes, '\0');
    pkt[0] = char(bytes / 4);
    pkt[1] = char(p);
    pkt[2] = char(m);
    pkt[3] = char(s);
    std::memcpy(pkt.data() + 4, &time, 4);
    std::memcpy(pkt.data() + 10, &counter, 2);
    return pkt;
}

// The property packet the server stores for (p, m, id), as an
// acknowledgement stamped with the time (empty when absent).
inline QByteArray Ack(const VexaCache& cache, quint8 p, quint8 m, quint16 id, quint32 time)
{
    unsigned char buf[kVexaMaxPacketBytes];
    if (!cache.PropPkt(p, m, id, buf))
        return QByteArray();
    auto* c = reinterpret_cast<VexaConfigPacket*>(buf);
    c->header.time = time;
    return QByteArray(reinterpret_cast<const char*>(buf), VexaPacketBytes(&c->header));
}

inline VexaPacket* AsPacket(QByteArray& bytes)
{
    return reinterpret_cast<VexaPacket*>(bytes.data());
}

inline quint64 RingBytes(VexaServer& server, int ring)
{
    return server.MasterCatalog()->RingEntry(ring)->bytesWritten;
}

// Receives what the server and discovery send to the request-forward port.
class RequestSink
{
public:
    RequestSink()
    {
        mOk = mSocket.bind(QHostAddress(QHostAddress::LocalHost), Vexa::ReqFwdPort);
    }
    bool IsBound() const { return mOk; }
    // Every datagram that arrived within ms, as packets.
    QList<QByteArray> Take(int ms = 200)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!mSocket.waitForReadyRead(qMax<qint64>(1, ms - t.elapsed())))
                break;
            while (mSocket.hasPendingDatagrams()) {
                QByteArray d(int(mSocket.pendingDatagramSize()), '\0');
                mSocket.readDatagram(d.data(), d.size());
                for (int at = 0; at + 8 <= d.size() && d.at(at) != 0; at += quint8(d.at(at)) * 4)
                    mPackets.append(d.mid(at, quint8(d.at(at)) * 4));
            }
        }
        QList<QByteArray> out = mPackets;
        mPackets.clear();
        return out;
    }

private:
    QUdpSocket mSocket;
    bool mOk = false;
    QList<QByteArray> mPackets;
};

// Target of a query packet.
inline quint8 TargetProc(const QByteArray& q) { return quint8(q[8]); }
inline quint8 TargetMod(const QByteArray& q) { return quint8(q[9]); }
inline quint16 TargetId(const QByteArray& q)
{
    quint16 id;
    std::memcpy(&id, q.constData() + 10, 2);
    return id;
}

} // namespace ServerTest
