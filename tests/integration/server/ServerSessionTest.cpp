// The cache server end to end, as a user's session: the simulator with the
// full model and the server host run as child processes; this process is an
// application that attaches a client to the server's shared memory, reads
// streams and properties, and sends requests.
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kFullModules = 15;  // modules 0 to 8, 11 to 14, 33 and 34

// The simulator and the server host, discovering the full model.
class Session : public ::testing::Test
{
protected:
    bool StartAll(const QString& simMode = QStringLiteral("localhost"),
                  const QString& subnet = QStringLiteral("127.0.0.1"), const QStringList& hostArgs = {})
    {
        if (!sim.Start({"--model", "full", "--mode", simMode})) {
            ADD_FAILURE() << "simulator did not start: " << sim.Out().All().toStdString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        if (!host.Start(QStringList{"--subnet", subnet} + hostArgs)) {
            ADD_FAILURE() << "server host did not start: " << host.Out().All().toStdString();
            return false;
        }
        discovered = !host.Out().WaitLine(QStringLiteral("processor 1"), 20000).isEmpty();
        discoveryMs = clock.elapsed();
        if (!discovered)
            ADD_FAILURE() << "processor not discovered: " << Diagnosis();
        return discovered;
    }
    std::unique_ptr<VexaClient> Attach()
    {
        try {
            return std::make_unique<VexaClient>(host.Prefix(), 5);
        } catch (const VexaException& e) {
            ADD_FAILURE() << e.Messages().join(QLatin1Char('|')).toStdString();
            return nullptr;
        }
    }

    // What both sides say, for a failure message.
    std::string Diagnosis()
    {
        QStringList parts;
        const QMap<QString, QString> st = host.Status();
        for (auto it = st.cbegin(); it != st.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value();
        const QJsonObject simStatus = sim.Run(QStringLiteral("status"));
        parts << QStringLiteral("sim maxLagTicks=%1 clock=%2")
                     .arg(simStatus.value(QStringLiteral("maxLagTicks")).toDouble())
                     .arg(simStatus.value(QStringLiteral("clock")).toDouble());
        parts << host.Out().All();
        return parts.join(QLatin1Char('\n')).toStdString();
    }

    TestUtil::SimulatorProcess sim;
    TestUtil::ServerHostProcess host;
    bool discovered = false;
    qint64 discoveryMs = 0;
};

void ExpectPeriodicStream(VexaClient& client, quint8 m, quint8 s, quint32 period, int packets)
{
    std::unique_ptr<VexaReader> reader(client.NewStreamReader(1, m, s));
    ASSERT_TRUE(reader);
    QList<quint32> times;
    TestUtil::WaitUntil(
        [&] {
            unsigned int t = 0;
            for (unsigned int got; times.size() < packets && (got = reader->ReadNextPktTime(&t, nullptr)) != 0;) {
                if (got == 0xFFFFFFFFu) {
                    ADD_FAILURE() << "reader lapped";
                    return true;
                }
                times << t;
            }
            return times.size() >= packets;
        },
        10000);
    ASSERT_GE(times.size(), packets);
    int steps = 0;
    for (int i = 1; i < times.size(); ++i)
        steps += times.at(i) - times.at(i - 1) == period ? 1 : 0;
    EXPECT_EQ(steps, times.size() - 1) << "stream 1." << int(m) << "." << int(s);
}

struct Mode
{
    const char* simMode;
    const char* subnet;
};

void PrintTo(const Mode& mode, std::ostream* os)
{
    *os << mode.simMode;
}

class SessionModes : public Session, public ::testing::WithParamInterface<Mode>
{
};

TEST_P(SessionModes, EveryModuleIsDiscoveredAndAClientReadsPeriodicStreams)
{
    ASSERT_TRUE(StartAll(QLatin1String(GetParam().simMode), QLatin1String(GetParam().subnet)))
        << host.Out().All().toStdString();
    EXPECT_EQ(host.Out().Count(QStringLiteral("module 1 ")), kFullModules);
    // The time is reported, not judged: a loaded machine stretches it.
    std::printf("discovery of %d modules: %lld ms\n", kFullModules, discoveryMs);

    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->ModuleIDs(1), (QList<quint8>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 33, 34}));
    EXPECT_TRUE(client->ProcsFullyDiscovered());
    ExpectPeriodicStream(*client, 0, 1, 150, 100);   // the heartbeat
    ExpectPeriodicStream(*client, 2, 2, 30, 300);    // LFP
    ExpectPeriodicStream(*client, 2, 1, 1, 20000);   // raw
    const QMap<QString, QString> status = host.Status();
    EXPECT_EQ(status.value(QStringLiteral("dropped")), QStringLiteral("0"));
    EXPECT_EQ(status.value(QStringLiteral("runstate")), QStringLiteral("2"));
}

INSTANTIATE_TEST_SUITE_P(Addressing, SessionModes,
                         ::testing::Values(Mode{"localhost", "127.0.0.1"}, Mode{"loopback-subnet", "127.0.0.0"}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(std::strcmp(info.param.simMode, "localhost") == 0 ? "Localhost"
                                                                                                  : "LoopbackSubnet");
                         });

TEST_F(Session, RequestReachesTheInstrumentAndItsAcknowledgementTheClient)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    // The digital output word of module 34.
    const quint32 guid = 0x01220035u;
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(client->PropPkt(guid, buf));
    auto* req = reinterpret_cast<VexaConfigPacket*>(buf);
    ASSERT_EQ(req->property.type, Vexa::TypeInt);
    const auto* value = reinterpret_cast<const VexaInt*>(&req->property);
    QList<qint64> roundTrips;
    for (int i = 0; i < 20; ++i) {
        const qint32 next = value->value != value->min ? value->min : qMin(value->max, value->min + 1);
        const quint32 count = client->PropChangeCount(guid);
        std::memcpy(buf + kVexaValueOffset, &next, sizeof next);
        std::memset(buf + 1, 0, 7);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(VexaCache::SendConfigReq(req, Vexa::AddressModeClear));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->PropChangeCount(guid) != count; }, 3000)) << Diagnosis();
        // The counter moved by whole rewrites: a copy is consistent.
        unsigned char seen[kVexaMaxPacketBytes];
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->PropPkt(guid, seen); }, 1000));
        roundTrips << t.nsecsElapsed() / 1000;
        qint32 now;
        std::memcpy(&now, seen + kVexaValueOffset, sizeof now);
        EXPECT_EQ(now, next);
        std::memcpy(buf, seen, sizeof seen);
        EXPECT_EQ((client->PropChangeCount(guid) - count) % 2, 0u);
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    std::printf("request round trip: median %lld us, max %lld us (20 requests)\n", roundTrips.at(10),
                roundTrips.last());
    // The simulator saw the changes.
    const QJsonArray log = sim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
    int changes = 0;
    for (const QJsonValue& e : log) {
        const QJsonObject o = e.toObject();
        changes += (o.value("kind").toString() == "change" && o.value("mod").toInt() == 34 && o.value("id").toInt() == 53)
                       ? 1
                       : 0;
    }
    EXPECT_EQ(changes, 20);
}

// The spike views find each channel's threshold, mirror, auto-threshold and
// hoop properties by block label and the channel's place among the spike
// streams.
TEST_F(Session, SpikeChannelBlocksAreFoundByLabel)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    const struct
    {
        const char* label;
        quint8 type;
    } blocks[] = {
        {"Threshold Values Descriptor Block", Vexa::TypeFloatArray},
        {"Threshold Mirror Descriptor Block", Vexa::TypeBool},
        {"Auto Threshold Trigger Descriptor Block", Vexa::TypeBool},
        {"Spike Hoop Set Descriptor Block", Vexa::TypeHoopSortSetDesc},
    };
    for (quint8 m : {2, 4, 6, 8}) {
        SCOPED_TRACE(int(m));
        // Stream 3 is the first "Spike" stream, 34 the last; 35 on are previews.
        const quint32 stream = 0x01000000u | quint32(m) << 16;
        EXPECT_EQ(client->EventStreamIdx(stream | 3u << 8), 0u);
        EXPECT_EQ(client->EventStreamIdx(stream | 34u << 8), 31u);
        EXPECT_EQ(client->EventStreamIdx(stream | 35u << 8), 0xFFFFFFFFu);
        for (const auto& b : blocks) {
            const VexaPropertyBlockDesc* d = client->PropBlockByLabelSHMEM(1, m, QLatin1String(b.label));
            ASSERT_TRUE(d) << b.label;
            EXPECT_EQ(d->propType, b.type) << b.label;
            EXPECT_EQ(d->propCount, 32) << b.label;
            for (quint16 c : {0, 5, 31})
                EXPECT_EQ(client->PropType(1, m, quint16(d->firstProp + c)), b.type) << b.label << " " << c;
        }
    }
    // The thresholds of a channel as the overlay reads them: low in use,
    // high at its "Maximum", which is off.
    const VexaPropertyBlockDesc* th = client->PropBlockByLabelSHMEM(1, 2, QStringLiteral("Threshold Values Descriptor Block"));
    ASSERT_TRUE(th);
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(client->PropPkt(0x01020000u | quint32(th->firstProp + 5), buf));
    const auto* values = reinterpret_cast<const VexaFloatArray*>(&reinterpret_cast<VexaConfigPacket*>(buf)->property);
    EXPECT_EQ(values->length, 2);
    EXPECT_LT(values->values[0], 0.0f);
    EXPECT_GT(values->values[0], values->minimum);
    EXPECT_EQ(values->values[1], values->maximum);
}

// The front-end panels, the filter panel and the impedance engine find
// their properties through the cache's lookups; an output routed by request
// shows in the audio outputs.
TEST_F(Session, FrontEndPropertiesAreFoundByTheirLookups)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    unsigned char buf[kVexaMaxPacketBytes];
    auto scoped = [&](quint8 m, const char* label) {
        return client->ModuleScopedPropTargetGUID(1, m, QLatin1String(label));
    };

    // Impedance of the first front end (port A, slot 1) and of the wireless one (port B, slot 4).
    for (const auto& fe : {std::pair<quint32, quint8>{0x01000000u, 1}, {0x01010300u, 11}}) {
        SCOPED_TRACE(int(fe.second));
        EXPECT_EQ(client->ImpedanceCtrlPropGUID(fe.first), scoped(fe.second, "Impedance Control"));
        EXPECT_EQ(client->PropType(client->ImpedanceCtrlPropGUID(fe.first)), Vexa::TypeWordArray);
        EXPECT_EQ(client->PropType(client->ImpedanceTrigPropGUID(fe.first)), Vexa::TypeBool);
        EXPECT_EQ(client->PropType(client->ImpedanceValsPropGUID(fe.first)), Vexa::TypeFloatArray);
        EXPECT_EQ(client->ImpedanceCtrlPropGUID(fe.first) >> 16, 0x0100u | fe.second);
    }
    EXPECT_EQ(client->ImpedanceCtrlPropGUID(0x01020000u), 0u);   // digital IO

    // The spike filter's current choice is a filter description.
    ASSERT_TRUE(client->PropForCurComboItem(0x01020000u, QStringLiteral("Spike Filter"), buf));
    const auto* filter = reinterpret_cast<const VexaSosFilterDesc*>(buf);
    EXPECT_EQ(filter->header.type, Vexa::TypeSosFilterDesc);
    EXPECT_EQ(QString::fromLatin1(filter->label), QStringLiteral("250 Hz - 5 kHz"));
    EXPECT_FLOAT_EQ(filter->lowCutoff, 250.0f);
    EXPECT_FLOAT_EQ(filter->highCutoff, 5000.0f);
    EXPECT_FALSE(client->PropForCurComboItem(0x01010000u, QStringLiteral("Spike Filter"), buf));

    // "Fast Settle Stim" is the first match of its text, ahead of the two
    // labels that extend it; its fourth choice is the custom selection.
    ASSERT_TRUE(client->ModuleScopedPropDescBySubLabel(1, 1, QStringLiteral("Fast Settle Stim"), buf, 0));
    const auto* scope = reinterpret_cast<const VexaModuleScopePropertyDesc*>(buf);
    EXPECT_EQ(QString::fromLatin1(scope->label), QStringLiteral("Fast Settle Stim"));
    unsigned char combo[kVexaMaxPacketBytes];
    ASSERT_TRUE(client->Prop(1, 1, scope->firstItem, combo));
    const auto* stim = reinterpret_cast<const VexaComboBox*>(combo);
    EXPECT_EQ(stim->header.type, Vexa::TypeComboBox);
    EXPECT_TRUE(QString::fromLatin1(stim->label).contains(QStringLiteral("Fast Settle Stim")));
    ASSERT_TRUE(client->Prop(1, 1, quint16(stim->firstItemPropId + 3), buf));
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const VexaComboBoxItem*>(buf)->label),
              QStringLiteral("Custom Selection"));
    EXPECT_EQ(client->PropType(scoped(1, "Fast Settle Stim Custom")), Vexa::TypeInt);
    EXPECT_EQ(scoped(5, "Fast Settle Stim"), 0u);   // not a fast-settle model

    // An "Audio Out" routed by request: the audio outputs follow.
    QList<quint32> sources, phys;
    client->AudioOutputs(sources, phys);
    EXPECT_EQ(sources, (QList<quint32>{0, 0}));
    const QMap<quint32, QByteArray> outs = client->InputConnectionsByLabelSubStr(1, QStringLiteral("Audio Out 1"));
    ASSERT_EQ(outs.size(), 1);
    const quint32 out = outs.firstKey();
    ASSERT_TRUE(client->PropPkt(out, buf));
    auto* req = reinterpret_cast<VexaConfigPacket*>(buf);
    auto* conn = reinterpret_cast<VexaInputConnectionDesc*>(&req->property);
    conn->sourceProcessor = 1;
    conn->sourceModule = 2;
    conn->sourceStream = 1;
    conn->sourceNetwork = 5;
    std::memset(buf + 1, 0, 7);
    const quint32 count = client->PropChangeCount(out);
    ASSERT_TRUE(VexaCache::SendConfigReq(req, Vexa::AddressModeClear));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->PropChangeCount(out) != count; }, 3000)) << Diagnosis();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->AudioOutputs(sources, phys); }, 1000));
    EXPECT_EQ(sources, (QList<quint32>{0x01020105u, 0}));
    // The raw signal 5 of module 2 traces to channel 6 of the first front end.
    EXPECT_EQ(client->PhysChanDescIdx(phys.value(0)), 5);
    EXPECT_EQ(phys.value(0) >> 16, 0x0101u);
}

// Packets of one stream dropped on the simulator's command are the ones the
// server counts as lost for that stream, and the ones the drop log lists.
TEST_F(Session, DroppedPacketsOfOneStreamAreCountedForThatStream)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    // The analog inputs' "30ksps" stream (module 33, stream 1) is published
    // by switching its first signal on.
    const QJsonObject on = sim.Run(QStringLiteral("get 33 sigOn[0]"));
    ASSERT_TRUE(on.value(QStringLiteral("ok")).toBool());
    const quint32 onGuid = 0x01210000u | quint32(on.value(QStringLiteral("id")).toInt());
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(client->PropPkt(onGuid, buf));
    auto* req = reinterpret_cast<VexaConfigPacket*>(buf);
    buf[16] = 1;
    std::memset(buf + 1, 0, 7);
    ASSERT_TRUE(VexaCache::SendConfigReq(req, Vexa::AddressModeClear));
    const quint32 stream = 0x01210100u;
    std::unique_ptr<VexaReader> reader(client->NewStreamReader(1, 33, 1));
    ASSERT_TRUE(reader);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return VexaShm::Load(reader->Writer()->bytesWritten) > 44u * 3000; }, 5000))
        << Diagnosis();

    // A gap in the processor's first second reads as its clock starting
    // again, not as loss: the drops come after it. The packets dropped are
    // the next ones made, and on a busy machine those trail the clock by
    // seconds: wait for the data's time, not the clock's.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return VexaShm::Load(reader->Writer()->latestTime) > 30000u; }, 20000))
        << Diagnosis();
    const quint64 before = host.StreamDrops().value(stream);
    const QJsonObject set = sim.Run(QStringLiteral("fault dropnext 3 30ksps"));
    ASSERT_TRUE(set.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(set.value(QStringLiteral("stream")).toString(), QStringLiteral("1.33.1"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return sim.Run(QStringLiteral("drops")).value(QStringLiteral("total")).toDouble() >= 3; }, 20000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return host.StreamDrops().value(stream) >= before + 3; }, 20000)) << Diagnosis();
    EXPECT_EQ(host.StreamDrops().value(stream), before + 3);

    const QJsonArray drops = sim.Run(QStringLiteral("drops")).value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(drops.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(drops[k].toObject().value(QStringLiteral("guid")).toDouble(), double(stream));
        // Consecutive packets of a period-1 stream.
        EXPECT_EQ(drops[k].toObject().value(QStringLiteral("time")).toDouble(),
                  drops[0].toObject().value(QStringLiteral("time")).toDouble() + k);
    }
}

TEST_F(Session, PausedHeartbeatMakesTheProcessorUnresponsive)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->ProcRunState(1) == Vexa::RunStateRunning; }, 3000));
    ASSERT_TRUE(sim.Run(QStringLiteral("clock pause")).value(QStringLiteral("ok")).toBool());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->ProcRunState(1) == Vexa::RunStateUnresponsive; }, 5000)) << Diagnosis();
    EXPECT_LT(t.elapsed(), 1500) << Diagnosis();
    std::printf("unresponsive after %lld ms\n", t.elapsed());
    ASSERT_TRUE(sim.Run(QStringLiteral("clock resume")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return client->ProcRunState(1) == Vexa::RunStateRunning; }, 3000));
    EXPECT_FALSE(host.Out().WaitLine(QStringLiteral("state 1 6"), 1000).isEmpty());
}

TEST_F(Session, RebootRestartsTheRings)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    std::unique_ptr<VexaReader> raw(client->NewStreamReader(1, 2, 1));
    ASSERT_TRUE(raw);
    const VexaWriter* ring = raw->Writer();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return VexaShm::Load(ring->bytesWritten) > 76u * 60000; }, 5000));
    const quint64 before = VexaShm::Load(ring->bytesWritten);
    ASSERT_TRUE(sim.Run(QStringLiteral("reboot")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return VexaShm::Load(ring->bytesWritten) < before; }, 5000));
    // The same configuration came back: the processor runs on, its clock
    // restarted.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return client->ProcClock(1) > 0 && client->ProcClock(1) < 30u * 30000; }, 5000));
    EXPECT_EQ(host.Out().Count(QStringLiteral("hardware-changed")), 0);
    EXPECT_EQ(host.Status().value(QStringLiteral("runstate")), QStringLiteral("2"));
}

TEST_F(Session, ReconfigurationStopsTheNetwork)
{
    // The full model without its digital IO module: another number of
    // active modules.
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray procs = root.value(QStringLiteral("processors")).toArray();
    QJsonObject proc = procs.at(0).toObject();
    QJsonArray modules = proc.value(QStringLiteral("modules")).toArray();
    for (int i = 0; i < modules.size(); ++i)
        if (modules.at(i).toObject().value(QStringLiteral("id")).toInt() == 34)
            modules.removeAt(i--);
    proc.insert(QStringLiteral("modules"), modules);
    procs.replace(0, proc);
    root.insert(QStringLiteral("processors"), procs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changed.json"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    out.close();

    ASSERT_TRUE(StartAll());
    // The server tells a reconfiguration by the processor's clock starting
    // again, which it sees only once the clock has run past half a second.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble() > 30000; }, 5000));
    const QJsonObject r = sim.Run(QStringLiteral("reconfigure %1").arg(path));
    ASSERT_TRUE(r.value(QStringLiteral("ok")).toBool()) << QJsonDocument(r).toJson().toStdString();
    EXPECT_FALSE(host.Out().WaitLine(QStringLiteral("hardware-changed 1"), 5000).isEmpty());
    QMap<QString, QString> status;
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            status = host.Status();
            return status.value(QStringLiteral("channels")) == QStringLiteral("0") &&
                   status.value(QStringLiteral("running")) == QStringLiteral("0");
        },
        5000));
    EXPECT_EQ(status.value(QStringLiteral("runstate")), QStringLiteral("1"));
    EXPECT_EQ(status.value(QStringLiteral("running")), QStringLiteral("0"));
}

TEST_F(Session, InstrumentErrorMessageReachesTheErrorTable)
{
    // The host logs without a collector: its entries go to its client port.
    QUdpSocket hostLog;
    ASSERT_TRUE(hostLog.bind(QHostAddress::LocalHost, VexaLogger::mBaseClientPort));
    ASSERT_TRUE(StartAll());
    ASSERT_TRUE(sim.Run(QStringLiteral("error 3 1 0 2 power trip")).value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(host.Out().WaitLine(QStringLiteral("errmsg 3 1 1 0 2 power trip"), 5000).isEmpty())
        << host.Out().All().toStdString();
    EXPECT_EQ(host.Status().value(QStringLiteral("errors")), QStringLiteral("1"));

    // Logged as the message's text form, the port by its label.
    const QByteArray head = "Error Type: [Front End Power Trip]\n- - - - - - - - - - -\n Processor: [1]\n"
                            "    Module: [1]\n      Port: [A]\n Front End: [3]\n     Clock: [";
    const QByteArray tail = "]\n- - - - - - - - - - -\n [Message]: power trip\n";
    QByteArray entry;
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            while (hostLog.hasPendingDatagrams() && entry.isEmpty()) {
                QByteArray d(int(hostLog.pendingDatagramSize()), '\0');
                hostLog.readDatagram(d.data(), d.size());
                if (d.contains("Error Type: ["))
                    entry = d;
            }
            return !entry.isEmpty();
        },
        5000));
    EXPECT_TRUE(entry.contains(head) && entry.contains(tail)) << entry.toStdString();
}

// A label the instrument cannot hold as written costs the map nothing but
// that label's tail: it is stored cut, with one warning, and every other
// label of the file stays on the instrument.
TEST_F(Session, MapWithOneOverlongLabelKeepsEveryOtherLabel)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.map"));
    const QString longLabel(200, QLatin1Char('L'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QHash<quint32, QString> expected;
    for (int pin = 1; pin <= 8; ++pin) {
        const QString label = pin == 4 ? longLabel : QStringLiteral("E%1").arg(pin);
        file.write(QStringLiteral("A.1.%1;%2\n").arg(pin).arg(label).toLatin1());
        const QString text = QStringLiteral("%1 [] [%2]").arg(label).arg(pin);
        expected.insert(0x01000000u | quint32(pin), text.left(127));
    }
    file.close();

    QStringList errors, warnings;
    EXPECT_TRUE(client->ProcLoadChannelMap(1, path, errors, warnings)) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Channel-1.A.1.4: label stored as the instrument holds it")));
    EXPECT_EQ(client->ProcChannelMap(1), expected);
}

TEST_F(Session, ClientHearsTheServerDie)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    QSignalSpy timeouts(client.get(), &VexaClient::ServerTimeout);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, client.get(), &VexaClient::Update);
    timer.start(50);
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return timeouts.count() > 0; }, 2500));
    host.Out().Kill();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return timeouts.count() > 0; }, 5000));
}

// What a configuration restore reads in the property flags: every setting
// the instrument takes reads mutable, while what takes no requests
// (impedance measurements, the implant status, the fixed filter
// descriptions) does not; descriptors carry no flags but outputs, the input
// connections that take a source, read mutable; triggers and the
// stimulation switch are never restored, and the full model's deliberate
// mixes of no-restore (2), inactive (4) and hidden (8) arrive as modelled.
// Every front end has one ADC selector, a combo whose items refer to an
// integer and a float property; the digital one's is hidden.
TEST_F(Session, PropertyFlagsAndTheAdcSelectorReachTheCache)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    const QSet<int> settings = {Vexa::TypeBool,          Vexa::TypeInt,           Vexa::TypeFloat,
                                Vexa::TypeString,        Vexa::TypeComboBox,      Vexa::TypeWordArray,
                                Vexa::TypeCountdownTimer, Vexa::TypeSosFilterDesc, Vexa::TypeHoopSortSetDesc,
                                Vexa::TypeFloatArray,    Vexa::TypePropertyBlock};
    QSet<quint32> noRequests = {client->ModuleScopedPropTargetGUID(1, 11, QStringLiteral("Implant Status"))};
    for (quint32 fe : client->FrontEnds(1))
        if (const quint32 results = client->ImpedanceValsPropGUID(fe))
            noRequests << results;
    EXPECT_EQ(noRequests.size(), 7);   // six front ends' measurements, the status
    int checked = 0;
    for (quint8 m : client->ModuleIDs(1)) {
        for (quint16 id = 0; id < client->PropCount(1, m); ++id) {
            const quint16 flags = client->PropFlags(1, m, id);
            const quint8 type = client->PropType(1, m, id);
            bool mutableExpected = settings.contains(type) && !noRequests.contains(quint32(1u << 24 | m << 16 | id));
            if (type == Vexa::TypeSosFilterDesc)
                mutableExpected = QString::fromLatin1(reinterpret_cast<const VexaSosFilterDesc*>(client->PropSHMEM(1, m, id))->label) == "Custom";
            if (type == Vexa::TypeInputConnectionDesc)
                mutableExpected = QString::fromLatin1(reinterpret_cast<const VexaInputConnectionDesc*>(client->PropSHMEM(1, m, id))->label).contains(" Out ");
            EXPECT_EQ(bool(flags & 0x0001), mutableExpected) << "1." << int(m) << "." << id;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
    const struct
    {
        const char* label;
        quint16 flags;
    } module0[] = {{"Stim Enable", 0x0003},         {"Stim Trigger", 0x0003},        {"Front Panel Display", 0x0005},
                   {"Event Time Offset", 0x0007},   {"Service Mode", 0x0009},        {"Factory Test Pattern", 0x000B},
                   {"Legacy Sync Output", 0x000D},  {"Boot Loader Request", 0x000F},
                   {"Auto Threshold Trigger", 0x0003}, {"Restart Opxexec Trigger", 0x0003},
                   {"Auto Threshold Level (uV)", 0x0001}, {"Auto Threshold Method", 0x0001}};
    for (const auto& row : module0) {
        const quint32 guid = client->ModuleScopedPropTargetGUID(1, 0, QLatin1String(row.label));
        ASSERT_NE(guid, 0u) << row.label;
        EXPECT_EQ(client->PropFlags(guid), row.flags) << row.label;
    }

    const QList<quint8> frontEnds = client->FrontEndModules(1);
    EXPECT_EQ(frontEnds, (QList<quint8>{1, 3, 5, 7, 11, 13, 33, 34}));
    for (quint8 m : frontEnds) {
        SCOPED_TRACE(int(m));
        const QList<const VexaModuleScopePropertyDesc*> descs =
            client->ModuleScopedPropDescsBySubLabel(1, m, QStringLiteral("ADC to Physical Units Selector"));
        ASSERT_EQ(descs.size(), 1);
        const quint16 comboId = descs[0]->firstItem;
        ASSERT_EQ(client->PropType(1, m, comboId), Vexa::TypeComboBox);
        EXPECT_EQ(bool(client->PropFlags(1, m, comboId) & 0x0008), m == 34);
        const auto* combo = reinterpret_cast<const VexaComboBox*>(client->PropSHMEM(1, m, comboId));
        QSet<int> referred;
        for (quint16 k = 0; k < combo->itemCount; ++k) {
            const quint16 itemId = quint16(combo->firstItemPropId + k);
            ASSERT_EQ(client->PropType(1, m, itemId), Vexa::TypeComboBoxItem);
            const auto* item = reinterpret_cast<const VexaComboBoxItem*>(client->PropSHMEM(1, m, itemId));
            referred.insert(client->PropType(1, m, item->refPropId));
        }
        EXPECT_EQ(referred, (QSet<int>{Vexa::TypeInt, Vexa::TypeFloat}));
    }
}

// A rising edge of SMA input 1 injected at tick T, with the model's own
// digital events switched off: the client's ring of the digital-input
// stream holds that one event, stamped T, with its change flag and level.
TEST_F(Session, InjectedDigitalInputReachesTheRingAlone)
{
    ASSERT_TRUE(StartAll());
    std::unique_ptr<VexaClient> client = Attach();
    ASSERT_TRUE(client);
    ASSERT_TRUE(sim.Run(QStringLiteral("digital schedule off")).value(QStringLiteral("ok")).toBool());
    // Events made before the switch are through once the clock has moved on.
    const quint32 off = client->ProcClock(1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return client->ProcClock(1) - off > 9000; }, 5000));
    std::unique_ptr<VexaReader> reader(client->NewStreamReader(1, 34, 1));
    ASSERT_TRUE(reader);
    // Half a second ahead of the simulator's own clock: the server's reading
    // of it trails by what its intake has still to take in.
    const quint32 simClock = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("ticks")).toDouble());
    std::printf("server clock trails the simulator by %d ticks\n", int(simClock - client->ProcClock(1)));
    const quint32 tick = std::max(client->ProcClock(1), simClock) + 15000;
    const QJsonObject r = sim.Run(QStringLiteral("digital sma 1 1 %1").arg(tick));
    ASSERT_TRUE(r.value(QStringLiteral("ok")).toBool()) << QJsonDocument(r).toJson().toStdString();

    // Everything the ring gets until a second after the edge (two periods
    // of the switched-off schedule).
    QList<QByteArray> events;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            unsigned char buf[kVexaMaxPacketBytes];
            for (unsigned int n; (n = reader->ReadNextPkt(buf)) != 0 && n != 0xFFFFFFFFu;)
                events << QByteArray(reinterpret_cast<const char*>(buf), int(n));
            return client->ProcClock(1) - tick > 30000 && client->ProcClock(1) - tick < 0x80000000u;
        },
        10000))
        << Diagnosis();
    ASSERT_EQ(events.size(), 1) << Diagnosis();
    const QByteArray& e = events[0];
    ASSERT_EQ(e.size(), 28);
    quint32 time;
    std::memcpy(&time, e.constData() + 4, 4);
    EXPECT_EQ(time, tick);
    EXPECT_EQ(quint8(e[12]), 0x82);   // SMA 1 changed, the parallel word carried
    EXPECT_EQ(quint8(e[16]), 1);      // SMA 1 level
    for (int k = 18; k < 24; ++k)
        EXPECT_EQ(e[k], 0) << k;
}

// SysV segments of this test's IPC namespace.
int SegmentCount()
{
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    return int(table.readAll().trimmed().split('\n').size()) - 1;
}

TEST_F(Session, NextRunRemovesTheSegmentsOfACrashedRun)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("corvane.ini"));
    const int before = SegmentCount();
    ASSERT_GE(before, 0);
    ASSERT_TRUE(StartAll(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), {"--settings", settings}));
    const QString old = host.Prefix();
    // Master, processor and every module; a crash (SIGKILL) detaches none.
    EXPECT_EQ(SegmentCount(), before + 2 + kFullModules);
    host.Out().Kill();
    EXPECT_EQ(SegmentCount(), before + 2 + kFullModules);

    // Nothing for the next run to discover: only its own master remains.
    sim.Run(QStringLiteral("quit"));
    TestUtil::ServerHostProcess next;
    ASSERT_TRUE(next.Start({"--settings", settings}));
    EXPECT_NE(next.Prefix(), old);
    EXPECT_EQ(SegmentCount(), before + 1);
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("Key_LastShmemPrefix")).toString(),
              next.Prefix());
}

} // namespace
