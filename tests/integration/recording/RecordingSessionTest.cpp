// Recording end to end, as a user's session: the simulator streams a model
// with its seeded signals, the server host runs the cache server with the
// file saver beside it, and this process starts, pauses, resumes and stops
// recordings through the host and checks the files against what the
// simulator computably sent, its log of packets dropped on purpose giving
// the fill values. The files stay in CORVANE_TEST_OUTPUT when it is set.
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "EdfLibFile.h"
#include "FileSaverNev.h"
#include "NEVFileData.h"
#include "NevNxxConvert.h"
#include "NxxFileData.h"
#include "RecordingFiles.h"
#include "DiscoveredClient.h"
#include "ServerHostProcess.h"
#include "SimSignal.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCache.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPacket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <edflib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <memory>

namespace {

using TestUtil::At;
using TestUtil::ContinuousFile;
using TestUtil::kNsxFill;
using TestUtil::NevPacket;
using TestUtil::ReadNev;
using TestUtil::SimTruth;

constexpr quint32 kSecond = 30000;

QMap<QString, QString> Fields(const QString& line)
{
    QMap<QString, QString> map;
    for (const QString& kv : line.split(QLatin1Char(' '))) {
        const int eq = kv.indexOf(QLatin1Char('='));
        if (eq > 0)
            map.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return map;
}

class Recording : public ::testing::Test
{
protected:
    void SetUp() override { truth.model = VexaCatalogFixture::Model(QStringLiteral("full")); }

    bool StartAll(const QStringList& simArgs = {QStringLiteral("--model"), QStringLiteral("full")})
    {
        // The files' contents are reckoned in processor ticks: a slowed
        // clock changes nothing but how long the session takes.
        if (!sim.Start(simArgs + QStringList{QStringLiteral("--mode"), QStringLiteral("localhost")} +
                       TestUtil::SessionClockArgs())) {
            ADD_FAILURE() << "simulator did not start: " << sim.Out().All().toStdString();
            return false;
        }
        if (!host.Start({QStringLiteral("--subnet"), QStringLiteral("127.0.0.1"), QStringLiteral("--record")})) {
            ADD_FAILURE() << "server host did not start: " << host.Out().All().toStdString();
            return false;
        }
        if (host.Out().WaitLine(QStringLiteral("processor 1"), 60000).isEmpty()) {
            ADD_FAILURE() << "processor not discovered: " << host.Out().All().toStdString();
            return false;
        }
        const QString ready = Rec(QStringLiteral("init"));
        if (!ready.startsWith(QStringLiteral("rec ready"))) {
            ADD_FAILURE() << "no recorder: " << ready.toStdString();
            return false;
        }
        std::string why;
        client = TestUtil::AttachWhenDiscovered(host.Prefix(), 5, 60000, &why);
        if (!client) {
            ADD_FAILURE() << why;
            return false;
        }
        // A recording starts 600 ticks back: the rings must hold that much.
        if (!WaitClock(Clock() + kSecond)) {
            ADD_FAILURE() << "the processor's clock does not move";
            return false;
        }
        return true;
    }

    // One "rec ..." command and the host's answer.
    QString Rec(const QString& command, int ms = 15000)
    {
        host.Out().Mark();
        host.Out().Write(QStringLiteral("rec %1").arg(command).toLatin1());
        return host.Out().WaitLine(QStringLiteral("rec "), ms);
    }
    QMap<QString, QString> RecStatus() { return Fields(Rec(QStringLiteral("status"))); }

    // Selects the signals once the saver has listed the front ends.
    bool Select(const QList<quint32>& wanted)
    {
        QStringList hex;
        for (quint32 s : wanted)
            hex << QString::number(s, 16);
        QString answer;
        const bool ok = TestUtil::WaitUntil(
            [&] {
                answer = Rec(QStringLiteral("select %1").arg(hex.join(QLatin1Char(','))));
                return answer == QStringLiteral("rec selected %1").arg(wanted.size());
            },
            15000);
        if (!ok)
            ADD_FAILURE() << "selection: " << answer.toStdString();
        return ok;
    }

    // The processor's clock as the server has it (a loaded machine makes it
    // lag the simulator's).
    quint32 Clock() { return client ? client->ProcClock(1) : 0; }
    // Waits until the saver's safe time (the clock less 600 ticks) has
    // passed t.
    bool WaitClock(quint32 t, int ms = 30000)
    {
        return TestUtil::WaitUntil([&] { return qint32(Clock() - 600 - t) > 0; },
                                   int(ms / TestUtil::SessionClockRate()));
    }
    bool WaitStopped()
    {
        return TestUtil::WaitUntil([&] { return RecStatus().value(QStringLiteral("status")) == QLatin1String("1"); },
                                   60000);
    }

    // The recording's folder: a temporary one, or a fresh sub-folder of
    // CORVANE_TEST_OUTPUT left behind for inspection.
    QString Folder()
    {
        if (folder.isEmpty()) {
            folder = tmp.path();
            const QString out = qEnvironmentVariable("CORVANE_TEST_OUTPUT");
            if (!out.isEmpty()) {
                const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                const QString name = QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()),
                                                                  QLatin1String(info->name()));
                QDir(out + QLatin1Char('/') + name).removeRecursively();
                QDir(out).mkpath(name);
                folder = out + QLatin1Char('/') + name;
            }
        }
        return folder;
    }
    QString Path(const QString& ext) { return Folder() + QLatin1Char('/') + stem + ext; }

    // On a starved machine the server's clock can stall for the 2 s after
    // which the saver takes the instrument for offline and pauses by itself,
    // or the writer can fall a whole ring behind (an overrun, counted). Such
    // an attempt is recorded again under a new name, at most three times.
    int OfflineReports() { return host.Out().Count(QStringLiteral("saver-error 13")); }
    bool RecordAgain(int reportsBefore, int* attempt)
    {
        const QString overruns = RecStatus().value(QStringLiteral("overruns"));
        if (OfflineReports() == reportsBefore && overruns == QLatin1String("0"))
            return false;
        if (++*attempt >= 3) {
            ADD_FAILURE() << "the instrument was taken for offline or the writer overrun in every attempt: "
                          << Diagnosis();
            return false;
        }
        std::printf("the instrument was taken for offline or the writer overrun (%s) on a starved machine: "
                    "recording again\n",
                    qPrintable(overruns));
        stem = QStringLiteral("session%1").arg(*attempt);
        return true;
    }

    // Every signal of stream s of module m.
    QList<quint32> StreamSignals(quint8 m, quint8 s)
    {
        QList<quint32> out;
        const quint32 guid = SimModel::StreamGuid(1, m, s);
        const SimStreamDef* d = truth.Stream(guid);
        for (quint32 i = 0; d && i < d->signalCount; ++i)
            out << (guid | i);
        return out;
    }
    // Stream numbers of a processing module's spike streams (not previews).
    QList<quint8> SpikeStreams(quint8 m)
    {
        QList<quint8> out;
        const SimModuleDef* mod = truth.model->Processor(1)->Module(m);
        for (const SimStreamDef& d : mod->streams) {
            if (d.dataType == 2 && out.size() < 32)
                out << d.number;
        }
        return out;
    }

    QVector<quint32> MatchChannels(const ContinuousFile& f, const QList<quint32>& candidates, quint32 start)
    {
        return truth.MatchChannels(f, candidates, start);
    }

    // Packets the server lost on the way (a loaded machine's socket buffer
    // overflowing), beyond those the simulator dropped on purpose.
    qint64 TransitLosses()
    {
        qint64 deliberate = 0;
        for (const QSet<quint32>& times : qAsConst(truth.drops))
            deliberate += times.size();
        return qMax<qint64>(0, host.Status().value(QStringLiteral("dropped")).toLongLong() - deliberate);
    }

    // Checks every point of every packet against the simulator; returns the
    // number of fill values met where packets were dropped on purpose. A
    // stream's frame lost in transit (the fill value in every channel of its
    // stream) is counted in *lost, so that the caller can hold it against
    // the server's count of lost packets; anything else is a failure.
    int ExpectSamples(const ContinuousFile& f, const QVector<quint32>& map, quint32 start, const char* what,
                      int* lost = nullptr)
    {
        int fills = 0;
        QHash<quint32, int> perStream;  // channels of each stream in the file
        for (quint32 sig : map)
            perStream[sig & 0xFFFFFF00u] += 1;
        QHash<QPair<quint32, quint32>, int> missing;  // (stream, tick) -> channels filled
        const QVector<SimTruth::Signal> carried = truth.Resolve(map);
        for (const ContinuousFile::Packet& p : f.packets) {
            for (quint32 j = 0; j < p.points; ++j) {
                const quint32 t = start + p.timestamp + j * f.period;
                for (quint32 c = 0; c < f.channels; ++c) {
                    const qint16 expect = carried[int(c)].Sample(t);
                    fills += expect == kNsxFill ? 1 : 0;
                    const float got = f.element == 2 ? float(f.Int16(p, j, c)) : f.Float(p, j, c);
                    if (got == float(expect))
                        continue;
                    const float fill = f.element == 2 ? float(kNsxFill) : FLT_MAX;
                    if (got == fill) {
                        missing[qMakePair(map[int(c)] & 0xFFFFFF00u, t)] += 1;
                        continue;
                    }
                    ADD_FAILURE() << what << ": tick " << t << " signal " << std::hex << map[int(c)] << std::dec
                                  << " has " << got << ", sent " << expect;
                    return fills;
                }
            }
        }
        for (auto it = missing.cbegin(); it != missing.cend(); ++it)
            EXPECT_EQ(it.value(), perStream.value(it.key().first))
                << what << ": tick " << it.key().second << " partly filled in stream " << std::hex << it.key().first;
        if (lost)
            *lost += missing.size();
        else
            EXPECT_TRUE(missing.isEmpty()) << what << ": " << missing.size() << " frames filled that were sent";
        return fills;
    }

    // The NEV packets the simulator sent from the recorded streams in the
    // intervals [from, to) (relative to start), in time order.
    QVector<NevPacket> ExpectedEvents(const QList<quint32>& spikeStreams, quint32 digital, quint32 start,
                                      const QList<QPair<quint32, quint32>>& intervals)
    {
        std::multimap<quint32, NevPacket> byTime;
        for (const auto& iv : intervals) {
            const quint32 from = start + iv.first, to = start + iv.second;
            for (quint32 stream : spikeStreams) {
                const SimWaveform* w = truth.Wave(stream);
                const quint16 id = FileSaverNev::NevChannelID(stream, client.get());
                for (quint32 t = from, at = 0; SimSignal::NextSpike(*w, t, &at) && at < to; t = at + 1) {
                    quint8 unit = 0;
                    SimSignal::SpikeStart(*w, at, &unit);
                    QByteArray payload(106, '\0');
                    payload[0] = char(unit);
                    SimSignal::SpikeWaveform(*w, at, reinterpret_cast<int16_t*>(payload.data() + 2));
                    byTime.emplace(at - start, NevPacket{at - start, id, payload});
                }
            }
            if (digital) {
                const SimDigitalSchedule& d = truth.Stream(digital)->digital;
                for (quint32 t = from, at = 0; SimSignal::NextDigitalEvent(d, t, &at) && at < to; t = at + 1) {
                    uint8_t bytes[16];
                    SimSignal::DigitalEvent(d, at, bytes);
                    QByteArray payload(106, '\0');
                    std::memcpy(payload.data(), bytes, 14);
                    byTime.emplace(at - start, NevPacket{at - start, 0, payload});
                }
            }
        }
        QVector<NevPacket> out;
        for (const auto& e : byTime)
            out << e.second;
        return out;
    }

    // The events of a file against the expected ones: in time order, each
    // one sent (events of one tick in any order), and none missing but at
    // most `lost` that the server lost in transit.
    void ExpectEvents(const QVector<NevPacket>& got, const QVector<NevPacket>& expected, qint64 lost = 0)
    {
        for (int i = 1; i < got.size(); ++i)
            ASSERT_LE(got[i - 1].ts, got[i].ts) << "packet " << i << " out of time order";
        auto key = [](const NevPacket& p) { return std::make_tuple(p.ts, p.id, p.payload); };
        auto less = [&](const NevPacket& x, const NevPacket& y) { return key(x) < key(y); };
        QVector<NevPacket> a = got, b = expected;
        std::sort(a.begin(), a.end(), less);
        std::sort(b.begin(), b.end(), less);
        QVector<NevPacket> extra, missing;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(extra), less);
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(missing), less);
        for (const NevPacket& p : extra)
            ADD_FAILURE() << "event at " << p.ts << " id " << p.id << " was never sent";
        EXPECT_LE(missing.size(), lost) << missing.size() << " events missing, first at "
                                        << (missing.isEmpty() ? 0 : missing[0].ts) << " id "
                                        << (missing.isEmpty() ? 0 : missing[0].id);
    }

    std::string Diagnosis()
    {
        QStringList parts;
        const QMap<QString, QString> st = host.Status();
        for (auto it = st.cbegin(); it != st.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value();
        parts << host.Out().All();
        return parts.join(QLatin1Char('\n')).toStdString();
    }

    SimTruth truth;
    TestUtil::SimulatorProcess sim;
    TestUtil::ServerHostProcess host;
    std::unique_ptr<VexaClient> client;
    QTemporaryDir tmp;
    QString folder;
    QString stem = QStringLiteral("session");
};

} // namespace

// Ten seconds of the full model: the raw signals of two front ends, every
// LFP signal and spike stream of the four and the digital input, with a
// share of one raw stream's packets dropped on purpose.
TEST_F(Recording, TenSecondsOfTheFullModelAsTheSimulatorSentThem)
{
    ASSERT_TRUE(StartAll());
    QList<quint32> wanted, raw, lfp, spikes;
    for (quint8 m : {2, 4, 6, 8}) {
        // Raw signals of two front ends: 64 channels at 30 kHz keep a
        // sanitizer build on a small machine in step with the clock.
        if (m <= 4)
            raw << StreamSignals(m, 1);
        lfp << StreamSignals(m, 2);
        for (quint8 s : SpikeStreams(m))
            spikes << SimModel::StreamGuid(1, m, s);
    }
    const quint32 digital = SimModel::StreamGuid(1, 34, 1);
    ASSERT_EQ(raw.size(), 64);
    ASSERT_EQ(spikes.size(), 128);
    wanted << raw << lfp << spikes << StreamSignals(34, 1);
    ASSERT_TRUE(Select(wanted));
    ASSERT_TRUE(sim.Run(QStringLiteral("fault drop 0.0005 1.2.1")).value(QStringLiteral("ok")).toBool());

    quint32 start = 0, stop = 0;
    for (int attempt = 0;;) {
        ASSERT_EQ(Rec(QStringLiteral("path 0 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
        const int offline = OfflineReports();
        const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
        ASSERT_EQ(started.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
        start = started.value(QStringLiteral("start")).toUInt();
        EXPECT_EQ(start % 60, 0u);
        stop = start + 10 * kSecond;
        ASSERT_TRUE(WaitClock(stop + kSecond, 60000));
        Rec(QStringLiteral("stop %1").arg(stop));
        ASSERT_TRUE(WaitStopped()) << Diagnosis();
        if (!RecordAgain(offline, &attempt))
            break;
    }
    EXPECT_EQ(RecStatus().value(QStringLiteral("stop")).toUInt(), stop);
    sim.Run(QStringLiteral("fault clear"));
    truth.ReadDrops(sim);
    ASSERT_FALSE(truth.drops.value(SimModel::StreamGuid(1, 2, 1)).isEmpty());
    EXPECT_EQ(host.Status().value(QStringLiteral("reordered")), QLatin1String("0"));

    // .ns5: one packet of exactly ten seconds, every sample as sent, the
    // fill value exactly at the dropped packets' ticks.
    ContinuousFile ns5;
    ASSERT_TRUE(ns5.Load(Path(QStringLiteral(".ns5")), 2));
    EXPECT_FALSE(ns5.tail);
    ASSERT_EQ(ns5.channels, 64u);
    ASSERT_EQ(ns5.packets.size(), 1) << Diagnosis();
    EXPECT_EQ(ns5.packets[0].timestamp, 0u);
    EXPECT_EQ(ns5.packets[0].points, 10 * kSecond);
    const QVector<quint32> rawMap = MatchChannels(ns5, raw, start);
    ASSERT_EQ(rawMap.size(), 64) << "channels of the .ns5 file do not carry the raw signals";
    int dropped = 0;
    for (quint32 t : truth.drops.value(SimModel::StreamGuid(1, 2, 1)))
        dropped += qint32(t - start) >= 0 && t < stop ? 1 : 0;
    const qint64 transit = TransitLosses();
    if (transit > 0)
        std::printf("the server lost %lld packets in transit (a loaded machine)\n", transit);
    int lost = 0;
    const int fills = ExpectSamples(ns5, rawMap, start, ".ns5", &lost);
    EXPECT_EQ(fills, dropped * 32);

    // .ns2: the LFP signals over the same ten seconds.
    ContinuousFile ns2;
    ASSERT_TRUE(ns2.Load(Path(QStringLiteral(".ns2")), 2));
    ASSERT_EQ(ns2.packets.size(), 1);
    EXPECT_EQ(ns2.packets[0].points * 30, 10 * kSecond);
    const QVector<quint32> lfpMap = MatchChannels(ns2, lfp, start);
    ASSERT_EQ(lfpMap.size(), 128);
    EXPECT_EQ(ExpectSamples(ns2, lfpMap, start, ".ns2", &lost), 0);
    EXPECT_LE(lost, transit);

    // NEV: every spike and digital event of the ten seconds, in time order,
    // with the channel ids of the headers; the time index is gone.
    bool whole = false;
    const QVector<NevPacket> events = ReadNev(Path(QStringLiteral(".nev")), &whole);
    EXPECT_TRUE(whole);
    const QVector<NevPacket> expected = ExpectedEvents(spikes, digital, start, {{0, 10 * kSecond}});
    ASSERT_GT(expected.size(), 100);
    QSet<quint16> ids;
    for (quint32 s : spikes)
        ids.insert(FileSaverNev::NevChannelID(s, client.get()));
    EXPECT_EQ(ids.size(), 128) << "spike channels share ids";
    EXPECT_FALSE(ids.contains(0));
    ExpectEvents(events, expected, transit);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral(".nevtimes"))));
    NEVFileData nev;
    EXPECT_EQ(nev.read(Path(QStringLiteral(".nev")).toStdString(), false), 0);
    EXPECT_FALSE(nev.TruncatedTail());
}

// A short stall is not an outage: the simulator's clock standing still for
// 150 ms and for 500 ms, and its data held back three times for 150 ms (as
// a loaded host or network delays a real instrument's), all during one
// recording, leave the files whole: one data packet in each continuous
// file, every tick as sent, and nothing for the main program to show.
TEST_F(Recording, StallsAndLateDataLeaveOneSegmentWithEveryTick)
{
    ASSERT_TRUE(StartAll());
    const QList<quint32> raw = StreamSignals(2, 1), lfp = StreamSignals(2, 2);
    ASSERT_TRUE(Select(raw + lfp));
    ASSERT_EQ(Rec(QStringLiteral("path 0 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
    const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
    ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
    const quint32 start = started.value(QStringLiteral("start")).toUInt();

    const auto wait = [](int ms) { TestUtil::WaitUntil([] { return false; }, ms); };
    ASSERT_TRUE(WaitClock(start + kSecond));
    for (const int ms : {150, 500}) {
        ASSERT_TRUE(sim.Run(QStringLiteral("clock pause")).value(QStringLiteral("ok")).toBool());
        wait(ms);
        ASSERT_TRUE(sim.Run(QStringLiteral("clock resume")).value(QStringLiteral("ok")).toBool());
        wait(1000);
    }
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(sim.Run(QStringLiteral("fault delay 150")).value(QStringLiteral("ok")).toBool());
        wait(1000);
    }
    const quint32 stop = Clock() / 60 * 60;
    ASSERT_TRUE(WaitClock(stop + kSecond));
    Rec(QStringLiteral("stop %1").arg(stop));
    ASSERT_TRUE(WaitStopped()) << Diagnosis();

    EXPECT_EQ(OfflineReports(), 0) << Diagnosis();
    EXPECT_EQ(host.Out().Count(QStringLiteral("recording-error")), 0) << Diagnosis();
    const qint64 transit = TransitLosses();
    int lost = 0;
    for (const auto& file : {qMakePair(QStringLiteral(".ns5"), raw), qMakePair(QStringLiteral(".ns2"), lfp)}) {
        SCOPED_TRACE(file.first.toStdString());
        ContinuousFile f;
        ASSERT_TRUE(f.Load(Path(file.first), 2));
        ASSERT_EQ(f.packets.size(), 1) << Diagnosis();
        EXPECT_EQ(f.packets[0].timestamp, 0u);
        EXPECT_EQ(f.packets[0].points * f.period, stop - start);
        const QVector<quint32> map = MatchChannels(f, file.second, start);
        ASSERT_EQ(map.size(), 32);
        EXPECT_EQ(ExpectSamples(f, map, start, qPrintable(file.first), &lost), 0);
    }
    EXPECT_LE(lost, transit);
}

// An outage is told and marked exactly: the simulator sends nothing for
// 5 s (its clock runs on, as with a cable out) during a recording. The
// main program is told once that the instrument appears unavailable; the
// continuous file pauses and resumes where it paused, so that it holds
// every frame that came, in two data packets that abut, with the fill
// value at exactly the frames that never came.
TEST_F(Recording, AnOutageIsToldAndItsMissingFramesAreMarkedExactly)
{
    ASSERT_TRUE(StartAll());
    const quint32 stream = SimModel::StreamGuid(1, 2, 2);
    const QList<quint32> lfp = StreamSignals(2, 2);
    ASSERT_TRUE(Select(lfp));
    ASSERT_EQ(Rec(QStringLiteral("path 0 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
    const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
    ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
    const quint32 start = started.value(QStringLiteral("start")).toUInt();
    ASSERT_TRUE(WaitClock(start + 2 * kSecond));

    ASSERT_TRUE(sim.Run(QStringLiteral("fault outage 5000")).value(QStringLiteral("ok")).toBool());
    QJsonObject outage;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            outage = sim.Run(QStringLiteral("status")).value(QStringLiteral("outage")).toObject();
            return !outage.isEmpty();
        },
        30000));
    const quint32 from = quint32(outage.value(QStringLiteral("from")).toDouble());
    const quint32 to = quint32(outage.value(QStringLiteral("to")).toDouble());
    ASSERT_GT(to - from, quint32(4 * kSecond * TestUtil::SessionClockRate()));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecStatus().value(QStringLiteral("status")) == QLatin1String("2"); },
                                    30000))
        << Diagnosis();
    const quint32 stop = (to + 2 * kSecond) / 60 * 60;
    ASSERT_TRUE(WaitClock(stop + kSecond));
    Rec(QStringLiteral("stop %1").arg(stop));
    ASSERT_TRUE(WaitStopped()) << Diagnosis();

    EXPECT_EQ(OfflineReports(), 1) << Diagnosis();
    EXPECT_EQ(host.Out().Count(QStringLiteral("recording-error 12 File Save Error: One or more instruments appears "
                                              "to be unavailable.")),
              1)
        << Diagnosis();
    ContinuousFile ns2;
    ASSERT_TRUE(ns2.Load(Path(QStringLiteral(".ns2")), 2));
    ASSERT_EQ(ns2.packets.size(), 2) << Diagnosis();
    EXPECT_EQ(ns2.packets[0].timestamp, 0u);
    const quint32 paused = ns2.packets[0].points * ns2.period;
    EXPECT_GT(start + paused, from - kSecond);
    EXPECT_LE(start + paused, from);
    EXPECT_EQ(ns2.packets[1].timestamp, paused);
    EXPECT_EQ(paused + ns2.packets[1].points * ns2.period, stop - start);
    // The frames that never came, and nothing else, hold the fill value.
    for (quint32 t = (from + 29) / 30 * 30; t < to; t += 30)
        truth.drops[stream].insert(t);
    const QVector<quint32> map = MatchChannels(ns2, lfp, start);
    ASSERT_EQ(map.size(), 32);
    EXPECT_EQ(ExpectSamples(ns2, map, start, ".ns2"), truth.drops[stream].size() * 32);
}

namespace {

// The EDF+ header's record count (bytes 236-243) and the bytes of one
// record, from the signals' samples per record.
bool EdfLayout(const QByteArray& b, qint64* headerBytes, qint64* records, qint64* recordBytes)
{
    if (b.size() < 256)
        return false;
    *headerBytes = b.mid(184, 8).trimmed().toLongLong();
    *records = b.mid(236, 8).trimmed().toLongLong();
    const int ns = b.mid(252, 4).trimmed().toInt();
    if (ns <= 0 || b.size() < 256 + 256 * ns)
        return false;
    *recordBytes = 0;
    for (int i = 0; i < ns; ++i)
        *recordBytes += 2 * b.mid(256 + ns * 216 + i * 8, 8).trimmed().toLongLong();
    return *headerBytes == 256 + 256 * ns;
}

} // namespace

// Record, pause, resume and stop in format 2: every continuous file ends
// at the same duration, NEV holds exactly the events of the recorded
// intervals, the time index is gone, and the two EDF+ files open with
// EDFlib at exactly 30 kHz with the samples of the .ns5 file.
TEST_F(Recording, PauseAndResumeKeepEveryFileInStep)
{
    ASSERT_TRUE(StartAll());
    QList<quint32> spikes;
    for (quint8 s : SpikeStreams(2))
        spikes << SimModel::StreamGuid(1, 2, s);
    const quint32 digital = SimModel::StreamGuid(1, 34, 1);
    const QList<quint32> raw = StreamSignals(2, 1), lfp = StreamSignals(2, 2);
    ASSERT_TRUE(Select(raw + lfp + spikes + StreamSignals(34, 1)));

    quint32 start = 0, pause = 0, resume = 0, stop = 0;
    for (int attempt = 0;;) {
        ASSERT_EQ(Rec(QStringLiteral("path 2 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
        const int offline = OfflineReports();
        const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
        ASSERT_EQ(started.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
        start = started.value(QStringLiteral("start")).toUInt();
        // Pause and resume at the saver's safe time, about a second apart;
        // the times taken come back in the trial descriptor.
        ASSERT_TRUE(WaitClock(start + kSecond));
        QMap<QString, QString> r = Fields(Rec(QStringLiteral("pause 0")));
        if (r.value(QStringLiteral("ok")) == QLatin1String("1")) {
            EXPECT_EQ(r.value(QStringLiteral("status")), QLatin1String("3"));
            pause = r.value(QStringLiteral("pause")).toUInt();
            ASSERT_TRUE(WaitClock(pause + kSecond));
            r = Fields(Rec(QStringLiteral("resume 0")));
        }
        if (r.value(QStringLiteral("ok")) == QLatin1String("1")) {
            EXPECT_EQ(r.value(QStringLiteral("status")), QLatin1String("2"));
            resume = r.value(QStringLiteral("pause")).toUInt();
            stop = resume + kSecond;
            ASSERT_TRUE(WaitClock(stop + kSecond));
            Rec(QStringLiteral("stop %1").arg(stop));
        } else {
            // A pause or resume refused (the saver had paused by itself for
            // a stalled clock) ends the attempt here.
            Rec(QStringLiteral("stop 0"));
        }
        ASSERT_TRUE(WaitStopped()) << Diagnosis();
        if (RecordAgain(offline, &attempt))
            continue;
        ASSERT_EQ(r.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        EXPECT_EQ(RecStatus().value(QStringLiteral("stop")).toUInt(), stop);
        break;
    }
    EXPECT_EQ(pause % 60, 0u);
    EXPECT_GE(pause - start, kSecond - 600);
    EXPECT_EQ(resume % 60, 0u);
    EXPECT_GE(resume - pause, kSecond - 600);
    truth.ReadDrops(sim);
    EXPECT_TRUE(truth.drops.isEmpty());

    const quint32 first = pause - start, second = stop - resume;
    ContinuousFile ns5, ns2;
    ASSERT_TRUE(ns5.Load(Path(QStringLiteral(".ns5")), 2));
    ASSERT_TRUE(ns2.Load(Path(QStringLiteral(".ns2")), 2));
    for (const ContinuousFile* f : {&ns5, &ns2}) {
        EXPECT_FALSE(f->tail);
        ASSERT_EQ(f->packets.size(), 2) << Diagnosis();
        EXPECT_EQ(f->packets[0].timestamp, 0u);
        EXPECT_EQ(f->packets[0].points * f->period, first);
        EXPECT_EQ(f->packets[1].timestamp, resume - start);
        EXPECT_EQ(f->packets[1].points * f->period, second);
    }
    const QVector<quint32> rawMap = MatchChannels(ns5, raw, start);
    ASSERT_EQ(rawMap.size(), 32);
    const qint64 transit = TransitLosses();
    int lost = 0;
    EXPECT_EQ(ExpectSamples(ns5, rawMap, start, ".ns5", &lost), 0);
    const QVector<quint32> lfpMap = MatchChannels(ns2, lfp, start);
    ASSERT_EQ(lfpMap.size(), 32);
    EXPECT_EQ(ExpectSamples(ns2, lfpMap, start, ".ns2", &lost), 0);
    EXPECT_LE(lost, transit);

    bool whole = false;
    ExpectEvents(ReadNev(Path(QStringLiteral(".nev")), &whole),
                 ExpectedEvents(spikes, digital, start, {{0, first}, {resume - start, stop - start}}), transit);
    EXPECT_TRUE(whole);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral(".nevtimes"))));

    // EDF+: one file per recorded interval; its raw signals at 30 kHz carry
    // the samples the .ns5 file holds for the same ticks.
    const struct
    {
        QString path;
        quint32 from;
        quint32 ticks;
    } edfs[] = {{Path(QStringLiteral(".edf")), start, first}, {Path(QStringLiteral("_1.edf")), resume, second}};
    for (const auto& e : edfs) {
        SCOPED_TRACE(e.path.toStdString());
        edf_hdr_struct hdr{};
        ASSERT_EQ(edfopen_file_readonly(e.path.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
            << "EDFlib " << hdr.filetype;
        EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
        ASSERT_GE(hdr.edfsignals, 64);
        EXPECT_EQ(hdr.signalparam[0].smp_in_datarecord * 10000000LL / hdr.datarecord_duration, 30000);
        const int n = int(hdr.datarecords_in_file * hdr.signalparam[0].smp_in_datarecord);
        // An EDF+ file ends at its last whole record, which may lie past the
        // pause or the stop: the ticks both files cover must agree.
        EXPECT_GE(quint32(n) + 60, e.ticks);
        const ContinuousFile::Packet& p = ns5.packets[e.from == start ? 0 : 1];
        for (int c = 0; c < 32; ++c) {
            std::vector<int> v(size_t(n), 0);
            ASSERT_EQ(edfread_digital_samples(hdr.handle, c, n, v.data()), n);
            const SimTruth::Signal carried = truth.Resolve(rawMap[c]);
            for (int i = 0; i < n; ++i) {
                const bool covered = quint32(i) < p.points;
                const int expect = covered ? ns5.Int16(p, quint32(i), quint32(c)) : carried.Sample(e.from + quint32(i));
                if (!covered && transit > 0 && v[size_t(i)] == kNsxFill)
                    continue;
                ASSERT_EQ(v[size_t(i)], expect) << "signal " << c << " sample " << i;
            }
        }
        edfclose_file(hdr.handle);
    }
}

// A recording process killed mid-way: the files hold every frame their
// headers count and every event older than about a second, and read; the
// next start of the file saver makes the .ns5 whole and counted, so that a
// strict reader takes it.
TEST_F(Recording, KilledRecordingLeavesReadableFiles)
{
    ASSERT_TRUE(StartAll());
    QList<quint32> spikes;
    for (quint8 s : SpikeStreams(2))
        spikes << SimModel::StreamGuid(1, 2, s);
    const quint32 digital = SimModel::StreamGuid(1, 34, 1);
    const QList<quint32> raw = StreamSignals(2, 1);
    ASSERT_TRUE(Select(raw + spikes + StreamSignals(34, 1)));
    quint32 start = 0;
    for (int attempt = 0;;) {
        ASSERT_EQ(Rec(QStringLiteral("path 2 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
        const int offline = OfflineReports();
        const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
        ASSERT_EQ(started.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
        start = started.value(QStringLiteral("start")).toUInt();
        ASSERT_TRUE(WaitClock(start + 4 * kSecond));
        if (OfflineReports() == offline)
            break;
        Rec(QStringLiteral("stop 0"));
        ASSERT_TRUE(WaitStopped()) << Diagnosis();
        ASSERT_TRUE(RecordAgain(offline, &attempt));
    }
    const quint32 killed = Clock();
    const qint64 transit = TransitLosses();  // no packet is dropped on purpose here
    host.Out().Kill();
    const quint32 recorded = killed - start;
    // Events up to the moment of the kill may be in the file: the simulator's
    // clock, ahead of the server's, bounds what was sent.
    const quint32 sentUntil =
        quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble()) - start;

    // .ns5: the counted frames are there and are what was sent.
    NxxFileData reader;
    ASSERT_EQ(reader.read(Path(QStringLiteral(".ns5")).toStdString(), true), 0);
    ContinuousFile ns5;
    ASSERT_TRUE(ns5.Load(Path(QStringLiteral(".ns5")), 2));
    ASSERT_EQ(ns5.packets.size(), 1);
    const quint32 counted = ns5.packets[0].points;
    EXPECT_GE(counted + 2 * kSecond, recorded) << "more than about a second lost";
    EXPECT_LE(counted, sentUntil);
    const QVector<quint32> rawMap = MatchChannels(ns5, raw, start);
    ASSERT_EQ(rawMap.size(), 32);
    int lost = 0;
    EXPECT_EQ(ExpectSamples(ns5, rawMap, start, ".ns5", &lost), 0);
    EXPECT_LE(lost, transit);

    // The saver starts again (a new server host): the .ns5 now counts every
    // whole frame it holds, with no byte after them, and every counted frame
    // is what was sent.
    {
        TestUtil::ServerHostProcess again;
        ASSERT_TRUE(again.Start({QStringLiteral("--subnet"), QStringLiteral("127.0.0.1"), QStringLiteral("--record")}))
            << again.Out().All().toStdString();
        again.Out().Write("rec init");
        ASSERT_TRUE(again.Out().WaitLine(QStringLiteral("rec ready"), 15000).startsWith(QStringLiteral("rec ready")))
            << again.Out().All().toStdString();
    }
    EXPECT_TRUE(QDir(QDir::homePath() + QStringLiteral("/Corvane/openRecordings"))
                    .entryList({QStringLiteral("*.journal")}, QDir::Files)
                    .isEmpty());
    ContinuousFile repaired;
    ASSERT_TRUE(repaired.Load(Path(QStringLiteral(".ns5")), 2));
    EXPECT_FALSE(repaired.tail) << "bytes after the counted frames";
    ASSERT_EQ(repaired.packets.size(), 1);
    EXPECT_EQ(repaired.packets[0].offset + qint64(repaired.packets[0].points) * repaired.channels * 2, repaired.bytes.size());
    EXPECT_GE(repaired.packets[0].points, counted);
    EXPECT_LE(repaired.packets[0].points, sentUntil);
    EXPECT_EQ(repaired.bytes.left(int(ns5.packets[0].offset) - 4), ns5.bytes.left(int(ns5.packets[0].offset) - 4));
    lost = 0;
    EXPECT_EQ(ExpectSamples(repaired, rawMap, start, ".ns5 repaired", &lost), 0);
    EXPECT_LE(lost, transit);
    QProcess strict;
    strict.start(QStringLiteral("/usr/bin/python3"),
                 {TestUtil::SourcePath(QStringLiteral("corvanecore/tests/files/data/nev_nsx_check.py")),
                  Path(QStringLiteral(".ns5"))});
    ASSERT_TRUE(strict.waitForFinished(60000));
    EXPECT_EQ(strict.exitCode(), 0) << strict.readAllStandardError().toStdString();

    // NEV: whole packets, each one sent, none older than about a second
    // missing.
    NEVFileData nevReader;
    ASSERT_EQ(nevReader.read(Path(QStringLiteral(".nev")).toStdString(), false), 0);
    bool whole = false;
    const QVector<NevPacket> events = ReadNev(Path(QStringLiteral(".nev")), &whole);
    const QVector<NevPacket> sent = ExpectedEvents(spikes, digital, start, {{0, sentUntil}});
    int older = 0, missing = 0;
    for (const NevPacket& p : sent) {
        if (p.ts + 2 * kSecond < recorded) {
            ++older;
            missing += events.contains(p) ? 0 : 1;
        }
    }
    EXPECT_GT(older, 0);
    EXPECT_LE(missing, transit) << missing << " events older than about a second lost";
    for (const NevPacket& p : events)
        EXPECT_TRUE(sent.contains(p)) << "event at " << p.ts << " id " << p.id << " was never sent";

    // EDF+: cut to the records its header counts, it opens, and its raw
    // signals are what was sent.
    QFile edf(Path(QStringLiteral(".edf")));
    ASSERT_TRUE(edf.open(QIODevice::ReadWrite));
    const QByteArray head = edf.read(256 * 200);
    qint64 headerBytes = 0, records = 0, recordBytes = 0;
    ASSERT_TRUE(EdfLayout(head, &headerBytes, &records, &recordBytes));
    ASSERT_GT(records, 0);
    ASSERT_GE(edf.size(), headerBytes + records * recordBytes);
    ASSERT_TRUE(edf.resize(headerBytes + records * recordBytes));
    edf.close();
    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(edf.fileName().toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << "EDFlib " << hdr.filetype;
    const int n = int(hdr.datarecords_in_file * hdr.signalparam[0].smp_in_datarecord);
    EXPECT_GE(quint32(n) + 2 * kSecond, recorded);
    std::vector<int> v(size_t(n), 0);
    ASSERT_EQ(edfread_digital_samples(hdr.handle, 0, n, v.data()), n);
    const SimTruth::Signal carried = truth.Resolve(rawMap[0]);
    for (int i = 0; i < n; ++i) {
        if (transit > 0 && v[size_t(i)] == kNsxFill)
            continue;
        ASSERT_EQ(v[size_t(i)], carried.Sample(start + quint32(i))) << "sample " << i;
    }
    edfclose_file(hdr.handle);
}

// The digital inputs of a recording as a user reads them: the simulator's
// parallel-port and SMA changes, injected while a recording runs, come out
// of the offline conversion and of the NEV merge as annotations with the
// reader's texts at their onsets.
TEST_F(Recording, InjectedDigitalInputsBecomeAnnotationsOfTheConversionAndTheMerge)
{
    ASSERT_TRUE(StartAll());
    // The model's own events off, and those made before through.
    ASSERT_TRUE(sim.Run(QStringLiteral("digital schedule off")).value(QStringLiteral("ok")).toBool());
    const quint32 off = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
    ASSERT_TRUE(WaitClock(off + 9000));
    const QList<quint32> lfp = StreamSignals(2, 2);
    ASSERT_TRUE(Select(lfp + StreamSignals(34, 1)));

    struct Event
    {
        quint32 tick;
        std::string text;
    };
    std::vector<Event> events;
    quint32 start = 0, stop = 0;
    for (int attempt = 0;;) {
        ASSERT_EQ(Rec(QStringLiteral("path 2 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
        const int offline = OfflineReports();
        const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
        ASSERT_EQ(started.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        start = started.value(QStringLiteral("start")).toUInt();
        // Half a second ahead of the simulator's clock, then a tenth of a
        // second apart; two changes at one tick make one event.
        const quint32 at =
            quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble()) + kSecond / 2;
        const struct
        {
            quint32 offset;
            const char* command;
        } injected[] = {{0, "digital parallel 0x1f"},
                        {3000, "digital sma 1 1"},
                        {6000, "digital parallel 0x2a"},
                        {6000, "digital sma 2 1"},
                        {9000, "digital sma 1 0"}};
        for (const auto& i : injected) {
            const QJsonObject r = sim.Run(QStringLiteral("%1 %2").arg(QLatin1String(i.command)).arg(at + i.offset));
            ASSERT_TRUE(r.value(QStringLiteral("ok")).toBool()) << QJsonDocument(r).toJson().toStdString();
        }
        events = {{at, "PARALLEL 1f"},
                  {at + 3000, "SMA1 1 PARALLEL 1f"},
                  {at + 6000, "SMA2 1 PARALLEL 2a"},
                  {at + 9000, "SMA1 0 PARALLEL 2a"}};
        stop = at + kSecond;
        ASSERT_TRUE(WaitClock(stop + kSecond, 60000));
        Rec(QStringLiteral("stop %1").arg(stop));
        ASSERT_TRUE(WaitStopped()) << Diagnosis();
        if (!RecordAgain(offline, &attempt))
            break;
    }
    ASSERT_GT(events.front().tick, start);

    // Both read back with EDFlib: the events at their ticks from the file's
    // start (onsets in 100 ns), each with its text.
    auto expectEvents = [&](const QString& path) {
        SCOPED_TRACE(path.toStdString());
        EdfLibFile edf(path);
        ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
        // A live file's first record also carries its start tick in decimal
        // when the two start texts are short enough to leave room for it.
        auto got = edf.Events();
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [](const std::pair<long long, std::string>& e) {
                                     return e.first == 0 && !e.second.empty() &&
                                            e.second.find_first_not_of("0123456789") == std::string::npos;
                                 }),
                  got.end());
        ASSERT_EQ(got.size(), events.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].second, events[i].text);
            EXPECT_NEAR(double(got[i].first), double(events[i].tick - start) * 1000.0 / 3.0, 10.0) << got[i].second;
        }
    };
    NevNxxConvert conversion;
    ASSERT_EQ(conversion.AddNevFile(Path(QStringLiteral(".nev")).toStdString()), 0);
    ASSERT_EQ(conversion.AddNxxFile(Path(QStringLiteral(".ns2")).toStdString()), 0);
    conversion.SetDestinationEDFFile(Path(QStringLiteral("_converted.edf")).toStdString());
    ASSERT_EQ(conversion.Convert(), 1);
    expectEvents(Path(QStringLiteral("_converted.edf")));

    NevNxxConvert merge;
    ASSERT_GT(merge.PerformPostProcessNevMerge(Path(QString()).toStdString(), 1), 0);
    expectEvents(Path(QStringLiteral("Merged.edf")));
}

// Float streams on the live path: a model whose LFP streams carry 32-bit
// floats is recorded into .nf2 with the values the simulator sent.
TEST_F(Recording, FloatStreamsGoToNfxFiles)
{
    QFile src(TestUtil::SourcePath(QStringLiteral("simulator/models/small.json")));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    QJsonDocument doc = QJsonDocument::fromJson(src.readAll());
    ASSERT_TRUE(doc.isObject());
    int changed = 0;
    std::function<QJsonValue(const QJsonValue&)> floatLfp = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isArray()) {
            QJsonArray a = v.toArray();
            for (int i = 0; i < a.size(); ++i)
                a[i] = floatLfp(a[i]);
            return a;
        }
        if (!v.isObject())
            return v;
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = floatLfp(it.value());
        if (o.value(QStringLiteral("label")) == QLatin1String("LFP") && o.value(QStringLiteral("dataType")) == 1) {
            o[QStringLiteral("dataType")] = 8;
            ++changed;
        }
        return o;
    };
    doc.setObject(floatLfp(doc.object()).toObject());
    ASSERT_GT(changed, 0);
    const QString modelPath = tmp.filePath(QStringLiteral("float_lfp.json"));
    QFile model(modelPath);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write(doc.toJson());
    model.close();
    QString error;
    truth.model = VexaCatalogFixture::Model(modelPath, &error);
    ASSERT_TRUE(truth.model) << error.toStdString();

    ASSERT_TRUE(StartAll({QStringLiteral("--model"), modelPath}));
    const QList<quint32> lfp = StreamSignals(2, 2);
    ASSERT_EQ(truth.Stream(SimModel::StreamGuid(1, 2, 2))->dataType, 8);
    ASSERT_TRUE(Select(lfp));
    quint32 start = 0;
    for (int attempt = 0;;) {
        ASSERT_EQ(Rec(QStringLiteral("path 0 %1").arg(Path(QString()))), QStringLiteral("rec path ok"));
        const int offline = OfflineReports();
        const QMap<QString, QString> started = Fields(Rec(QStringLiteral("start 0")));
        ASSERT_EQ(started.value(QStringLiteral("ok")), QLatin1String("1")) << Diagnosis();
        ASSERT_EQ(started.value(QStringLiteral("status")), QLatin1String("2")) << Diagnosis();
        start = started.value(QStringLiteral("start")).toUInt();
        const quint32 stop = start + 2 * kSecond;
        ASSERT_TRUE(WaitClock(stop + kSecond));
        Rec(QStringLiteral("stop %1").arg(stop));
        ASSERT_TRUE(WaitStopped()) << Diagnosis();
        if (!RecordAgain(offline, &attempt))
            break;
    }

    EXPECT_FALSE(QFile::exists(Path(QStringLiteral(".ns2"))));
    ContinuousFile nf2;
    ASSERT_TRUE(nf2.Load(Path(QStringLiteral(".nf2")), 4));
    EXPECT_EQ(nf2.bytes.left(8), QByteArray("NEUCDFLT"));
    EXPECT_EQ(nf2.period, 30u);
    ASSERT_EQ(nf2.packets.size(), 1);
    EXPECT_EQ(nf2.packets[0].points * 30, 2 * kSecond) << Diagnosis();
    const QVector<quint32> map = MatchChannels(nf2, lfp, start);
    ASSERT_EQ(map.size(), 32);
    truth.ReadDrops(sim);
    const qint64 transit = TransitLosses();
    int lost = 0;
    EXPECT_EQ(ExpectSamples(nf2, map, start, ".nf2", &lost), 0);
    EXPECT_LE(lost, transit);
    NxxFileData reader;
    EXPECT_EQ(reader.read(Path(QStringLiteral(".nf2")).toStdString(), false), 0);
}

namespace {

// A copy of one of a saver's packets as a change request: the whole packet,
// its header cleared for the sender's address to be stamped on sending.
QByteArray ChangeRequest(const VexaConfigPacket* stored)
{
    if (!stored)
        return QByteArray();
    QByteArray req(reinterpret_cast<const char*>(stored), VexaPacketBytes(&stored->header));
    std::memset(req.data() + 1, 0, kVexaHeaderBytes - 1);
    return req;
}

bool Send(const QByteArray& req)
{
    return !req.isEmpty() &&
           VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(req.constData()),
                                    Vexa::AddressModeOperator);
}

} // namespace

// Another program of the operator controls the core's recording by config
// requests alone, as a remote-control client does: attached as a client with
// an application id of its own, it finds the saver in the saver catalog,
// switches remote control on (a start asked before that is refused), asks
// for a start with its own path, sees the recording, asks for the stop
// (without a time, as the recording panel does) while the recording thread
// lags the clock, and sees it stopped, the file ending at the stop. The core wrote the instrument configuration file with the
// recording's settings, and the previous-files list names the recording's
// file and that configuration file.
TEST_F(Recording, AnotherProgramRecordsByRequest)
{
    ASSERT_TRUE(StartAll());
    ASSERT_TRUE(Select(StreamSignals(2, 1)));

    // Requests leave this process stamped with its operator and application
    // ids; the core's own application id is 0.
    const qint64 appBefore = gAppID;
    gAppID = client->AppID();
    const auto restore = qScopeGuard([appBefore] { gAppID = appBefore; });
    ASSERT_NE(gAppID, 0);

    std::unique_ptr<CorvaneFileSaveManager> savers;
    try {
        savers = std::make_unique<CorvaneFileSaveManager>(client.get(), nullptr);
    } catch (const CorvaneException& e) {
        FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
    }
    const QStringList uuids = savers->SaverUUIDs();
    ASSERT_EQ(uuids.size(), 1);
    const quint16 t = savers->TrialID(uuids[0]);
    ASSERT_NE(t, 0);
    FileSaver::PropTable* props = savers->PropPkts(uuids[0]);
    ASSERT_TRUE(props);
    // Copies read under the block's change counter.
    auto status = [&] {
        quint8 b[kVexaMaxPacketBytes];
        const VexaRecordTrialDesc* d = FileSaver::TrialDesc(t, *props, b);
        return d ? d->status : 0u;
    };
    auto remote = [&] {
        quint8 b[kVexaMaxPacketBytes];
        const VexaBool* v = FileSaver::RemoteEnable(t, *props, b);
        return v ? int(v->value) : -1;
    };
    auto trialRequest = [&](quint32 wanted, const QString& path) {
        quint8 b[kVexaMaxPacketBytes];
        QByteArray req = ChangeRequest(FileSaver::TrialDescPkt(t, *props, b));
        if (req.isEmpty())
            return req;
        auto* d = reinterpret_cast<VexaRecordTrialDesc*>(&reinterpret_cast<VexaConfigPacket*>(req.data())->property);
        d->status = wanted;
        d->stopTime = 0;  // the saver chooses
        if (!path.isEmpty()) {
            const QByteArray utf8 = path.toUtf8();
            std::memset(d->filePath, 0, sizeof(d->filePath));
            std::memcpy(d->filePath, utf8.constData(), size_t(qMin(utf8.size(), int(sizeof(d->filePath)) - 1)));
            d->fileFormat = 0;
            d->autoIncrEnabled = 0;
            d->autoSegEnabled = 0;
            d->autoStopSec = 0;
            d->startTime = 0;
        }
        return req;
    };
    ASSERT_EQ(status(), quint32(Corvane::RecStopped));
    ASSERT_EQ(remote(), 0) << "remote control is off until a program switches it on";

    // Refused: remote control is off. The core handles requests in order, so
    // once the switch below is seen this one has been judged.
    QByteArray start = trialRequest(Corvane::RecRecording, Path(QString()));
    ASSERT_TRUE(Send(start));
    QByteArray enable = ChangeRequest(props->value(FileSaver::RemoteEnabledID(t)));
    ASSERT_FALSE(enable.isEmpty());
    reinterpret_cast<VexaBool*>(&reinterpret_cast<VexaConfigPacket*>(enable.data())->property)->value = 1;
    // A stopped saver refuses changes for the rest of a recording-thread pass
    // that found its descriptor being written (as right after the previous
    // change): a remote client sends again until it sees the change taken.
    ASSERT_TRUE(TestUtil::SendUntil([&] { return Send(enable); }, [&] { return remote() == 1; }, 20000))
        << Diagnosis();
    EXPECT_EQ(status(), quint32(Corvane::RecStopped));

    ASSERT_TRUE(TestUtil::SendUntil([&] { return Send(start); }, [&] { return status() != Corvane::RecStopped; },
                                    30000))
        << Diagnosis();
    // A start waits for the saver thread and the clock: slow when every
    // test of the suite runs at once.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return status() == Corvane::RecRecording; }, 60000))
        << "status " << status() << "\n" << Diagnosis();
    quint8 b[kVexaMaxPacketBytes];
    const VexaRecordTrialDesc* d = FileSaver::TrialDesc(t, *props, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(FileSaver::RecordingLabelPath(t, *props), QDir::toNativeSeparators(Path(QString())));
    const quint32 recStart = d->startTime;
    ASSERT_TRUE(WaitClock(recStart + kSecond)) << Diagnosis();

    // The writer held back for a second before the stop, as a recording
    // thread starved on a loaded machine falls behind the clock. The stop,
    // sent without a time, stands for the processor's clock when the saver
    // takes it (stamped into the descriptor at once), and the file still ends
    // exactly there with every sample sent before it, not where the writer
    // had read.
    ASSERT_EQ(Rec(QStringLiteral("hold 1")), QStringLiteral("rec hold 1"));
    ASSERT_TRUE(WaitClock(Clock() + kSecond)) << Diagnosis();
    const quint32 sentAt = Clock();
    QByteArray stop = trialRequest(Corvane::RecStopped, QString());
    ASSERT_TRUE(Send(stop));
    quint32 stopTime = 0, seenAt = 0;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            seenAt = Clock();
            quint8 copy[kVexaMaxPacketBytes];
            const VexaRecordTrialDesc* x = FileSaver::TrialDesc(t, *props, copy);
            stopTime = x ? x->stopTime : 0;
            return stopTime != 0;
        },
        60000))
        << Diagnosis();
    EXPECT_EQ(stopTime % 60, 0u);
    EXPECT_GE(qint32(stopTime - sentAt), -60) << "sent at clock " << sentAt;
    EXPECT_LE(qint32(stopTime - seenAt), 0) << "seen at clock " << seenAt;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return status() == Corvane::RecStopped; }, 60000))
        << "status " << status() << "\n" << Diagnosis();
    EXPECT_EQ(RecStatus().value(QStringLiteral("stop")).toUInt(), stopTime) << Diagnosis();
    ContinuousFile ns5;
    ASSERT_TRUE(ns5.Load(Path(QStringLiteral(".ns5")), 2));
    ASSERT_EQ(ns5.packets.size(), 1);
    EXPECT_EQ(ns5.packets[0].timestamp, 0u);
    EXPECT_EQ(ns5.packets[0].points, stopTime - recStart)
        << "the file ends " << qint32(stopTime - recStart - ns5.packets[0].points) << " ticks before the stop";
    const QVector<quint32> map = MatchChannels(ns5, StreamSignals(2, 1), recStart);
    ASSERT_EQ(map.size(), int(ns5.channels)) << "channels of the .ns5 file do not carry the raw signals";
    truth.ReadDrops(sim);
    int lost = 0;
    EXPECT_EQ(ExpectSamples(ns5, map, recStart, ".ns5", &lost), 0);
    EXPECT_LE(lost, TransitLosses());

    // The instrument configuration file, with the recording's settings.
    const QString wfg = Path(QStringLiteral(".wfg"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return host.Out().Count(QStringLiteral("wfg ")) > 0; }, 15000))
        << Diagnosis();
    EXPECT_EQ(host.Out().Count(QStringLiteral("wfg ok=1 ") + wfg), 1) << Diagnosis();
    EXPECT_TRUE(QFile::exists(wfg));
    const QStringList sections = VexaNetworkConfigHelper::Sections(wfg, QStringLiteral("FileSaveProps"));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_TRUE(sections[0].contains(QStringLiteral("CorvanePropID_%1=").arg(t)));

    // The previous-files list names the recording's files, each there.
    QStringList previous;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            previous = FileSaver::PrevPaths(t, *props);
            return !previous.isEmpty();
        },
        10000));
    QSet<QString> names;
    for (const QString& p : qAsConst(previous)) {
        const QFileInfo info(QDir(Folder()), p);
        EXPECT_TRUE(info.exists()) << p.toStdString();
        names.insert(info.fileName());
    }
    // Only continuous signals are selected: their file and the
    // configuration file, no event file.
    EXPECT_EQ(names, (QSet<QString>{stem + QStringLiteral(".ns5"), stem + QStringLiteral(".wfg")}))
        << previous.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral(".ns5"))));
}
