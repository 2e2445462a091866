// The wireless front end's outside input: the transceiver's "Implant
// Status" packet and its "HW Status" stream. On the impedance test model's
// "vond-32 front end" (module 4) the input rewrites the status packet (any
// length up to its slot, any bytes after the word-array header), writes
// stream packets of any length and content into the stream's ring and sets
// the processor clock; after each step a status record and a monitor read
// them.
//
// Layout of the input: a series of steps, each an op byte (low 2 bits):
// 0 a status packet: a byte of its size in words, then its bytes from
// packet byte 4 on (time, target kept, header kept: from byte 28 the words);
// 1 a stream packet: a byte of its size in words, then its bytes from byte 4;
// 2 the processor clock: 4 bytes; 3 nothing but the reads.
//
// Checks: every field of the record is the packet's byte at its place, 0
// beyond the packet; the servo state is 0 to 3; the link and data texts
// are of their lists; data that reads "Good" is current and shows no drop.
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaModuleCatalog.h"
#include "VexaPacket.h"
#include "Vond32Monitor.h"
#include "Vond32Status.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr quint8 kProc = 1;
constexpr quint8 kVond = 4;
constexpr int kWordsAt = 28;  // the word array's first word
const QString kOstra = QStringLiteral("K70128");

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

struct Network
{
    VexaCatalogFixture cache;
    quint16 statusId = 0;
    QByteArray original;  // the status packet as the model stores it
    std::unique_ptr<Vond32Status> status;
    std::unique_ptr<Vond32Monitor> monitor;
};

Network* gNet = nullptr;

QByteArray Stored(quint16 id)
{
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!gNet->cache.PropPkt(kProc, kVond, id, reinterpret_cast<unsigned char*>(pkt.data())))
        return QByteArray();
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    return pkt;
}

// Rewrites the status in its slot, which holds the model's packet: shorter
// packets first and the model's again afterwards (the catalog's own rewrite
// never grows a packet).
bool WriteStatus(const QByteArray& pkt)
{
    const quint32 guid = quint32(kProc) << 24 | quint32(kVond) << 16 | gNet->statusId;
    VexaConfigPacket* slot = gNet->cache.ModuleW(kProc, kVond)->PacketSHMEM(gNet->statusId);
    if (!slot || pkt.size() > gNet->original.size() || !gNet->cache.BeginRewrite(guid))
        return false;
    std::memcpy(slot, pkt.constData(), size_t(pkt.size()));
    gNet->cache.EndRewrite(guid);
    return true;
}

// The record's fields against the packet it holds (0 beyond its end).
void CheckRecord(const QByteArray& pkt)
{
    const auto byte = [&](int at) -> quint8 { return at < pkt.size() ? quint8(pkt[at]) : 0; };
    const auto word = [&](int at) -> quint16 { return quint16(byte(at) | byte(at + 1) << 8); };
    const Vond32Status& s = *gNet->status;
    Check(s.TransKNum() == word(Vond32Status::TransKNumAt));
    Check(s.TransSN() == word(Vond32Status::TransSNAt));
    Check(s.TransFW() == byte(Vond32Status::TransFWAt));
    Check(s.TransHW() == byte(Vond32Status::TransHWAt));
    Check(s.TransServoState() == (byte(Vond32Status::ServoAt) & Vond32Status::ServoMask));
    Check(s.ImpKNum() == word(Vond32Status::ImpKNumAt));
    Check(s.ImpSerial() == word(Vond32Status::ImpSerialAt));
    Check(s.ImpHW() == byte(Vond32Status::ImpHWAt));
    Check(s.ImpFW() == byte(Vond32Status::ImpFWAt));
    Check(s.ImpPktCnt() == byte(Vond32Status::ImpPktCntAt));
    Check(s.ImpLedCfg() == byte(Vond32Status::ImpLedCfgAt));
    Check(s.ImpImpedanceStatus() == word(Vond32Status::ImpImpedanceStatusAt));
    Check(s.ImpImpedanceClkSkew() == byte(Vond32Status::ImpImpedanceClkSkewAt));
    Check(s.ImpImpedanceFreq() == byte(Vond32Status::ImpImpedanceFreqAt));
    Check(s.TransTemp(Vond32Status::K70200) == float(byte(Vond32Status::TransTempAt)) * 0.25f);
    Check(s.StatusTime() == qFromLittleEndian<quint32>(pkt.constData() + 4));
}

void CheckMonitor()
{
    Vond32Monitor& m = *gNet->monitor;
    m.Update();
    Check(m.TransServoState() <= 3);
    static const QStringList powers = {QStringLiteral("Push Button"), QStringLiteral("Connected"),
                                       QStringLiteral("Initializing IR..."), QStringLiteral("Searching (Off)...")};
    Check(powers.contains(m.PowerStatus()));
    const QString data = m.DataStatus();
    Check(data == QLatin1String("Good") || data == QLatin1String("No Data") || data == QLatin1String("Packet Drops"));
    if (data == QLatin1String("Good"))
        Check(m.HasData() && !m.HasDrop());
    // The implant's values only while the link is up.
    if (m.IsConnected()) {
        Check(m.ImpKNum() == gNet->status->ImpKNum());
    } else {
        Check(m.ImpKNum() == 0 && m.ImpSN() == 0 && m.ImpHW() == 0);
        Check(m.ImpVoltage(kOstra) == 0.0f && m.ImpTemp(kOstra) == 0.0f);
    }
}

void Run(const uint8_t* data, size_t size)
{
    Network& net = *gNet;
    // Each input starts from the model's status, an empty stream and clock 0.
    Check(WriteStatus(net.original));
    net.cache.SetProcClock(kProc, 0, QDateTime::currentMSecsSinceEpoch());
    net.monitor->Update();
    net.monitor->ClearStreamStatus();
    QByteArray current = net.original;

    size_t at = 0;
    const auto take = [&](int n) {
        QByteArray b(reinterpret_cast<const char*>(data + at), int(qMin<size_t>(size_t(n), size - at)));
        at += size_t(b.size());
        return b;
    };
    for (int step = 0; at < size && step < 64; ++step) {
        const int op = data[at++] & 3;
        if (op == 0 && at < size) {
            const int words = qBound(kWordsAt / kVexaWordBytes, int(data[at++]), net.original.size() / kVexaWordBytes);
            QByteArray pkt = net.original.left(kWordsAt);
            pkt.resize(words * kVexaWordBytes);
            const QByteArray time = take(4);
            pkt.replace(4, time.size(), time);
            const QByteArray body = take(pkt.size() - kWordsAt);
            pkt.replace(kWordsAt, body.size(), body);
            pkt[0] = char(words);
            if (WriteStatus(pkt))
                current = pkt;
        } else if (op == 1 && at < size) {
            const int words = qMax(1, int(data[at++]));
            QByteArray pkt(words * kVexaWordBytes, '\0');
            const QByteArray body = take(pkt.size() - 4);
            pkt.replace(4, body.size(), body);
            pkt[0] = char(words);
            pkt[1] = char(kProc);
            pkt[2] = char(kVond);
            pkt[3] = 1;
            net.cache.WriteData(reinterpret_cast<const VexaPacket*>(pkt.constData()));
        } else if (op == 2) {
            const QByteArray b = take(4).leftJustified(4, '\0');
            net.cache.SetProcClock(kProc, qFromLittleEndian<quint32>(b.constData()), QDateTime::currentMSecsSinceEpoch());
        }
        net.status->ReadStatus();
        CheckRecord(current);
        CheckMonitor();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    InitAppGlobals(5, 0);
    gNet = new Network;
    QString error;
    Check(gNet->cache.LoadModel(QStringLiteral(IMPEDANCE_MODEL), &error));
    quint8 desc[kVexaMaxPacketBytes] = {};
    Check(gNet->cache.ModuleScopedPropDescBySubLabel(kProc, kVond, QStringLiteral("Implant Status"), desc, 0));
    gNet->statusId = qFromLittleEndian<quint16>(desc + 8);
    gNet->original = Stored(gNet->statusId);
    Check(!gNet->original.isEmpty());
    gNet->status = std::make_unique<Vond32Status>(kProc, kVond, &gNet->cache);
    gNet->monitor = std::make_unique<Vond32Monitor>(kProc, kVond, &gNet->cache);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}
