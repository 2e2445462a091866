// Data as the server receives it: time stamps, sizes, counters and samples
// of every stream, checked against the model and the signal functions.
#include "SimClock.h"
#include "SimModelLoader.h"
#include "SimSignal.h"
#include "SimTestPeer.h"
#include "SimWire.h"
#include "Simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

QJsonObject Json(const QByteArray& reply)
{
    return QJsonDocument::fromJson(reply).object();
}

// The small model's templates with `frontEnds` front ends and their
// processing modules: as many LFP streams.
SimModelPtr FrontEnds(int frontEnds)
{
    QString error;
    QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource(QStringLiteral("small"), &error)).object();
    QJsonObject proc = root.value(QStringLiteral("processors")).toArray()[0].toObject();
    QJsonArray modules{QJsonObject{{"template", "processor"}, {"id", 0}}};
    for (int k = 0; k < frontEnds; ++k) {
        modules.append(QJsonObject{{"template", "fe32"},
                                   {"id", 2 * k + 1},
                                   {"vars", QJsonObject{{"port", k / 4}, {"slot", k % 4}, {"chanBase", 32 * k}}}});
        modules.append(QJsonObject{{"template", "proc32"}, {"id", 2 * k + 2}, {"vars", QJsonObject{{"chanBase", 32 * k}}}});
    }
    proc.insert(QStringLiteral("modules"), modules);
    root.insert(QStringLiteral("processors"), QJsonArray{proc});
    QStringList errors;
    return SimModelLoader::FromObject(root, &errors);
}

std::map<uint32_t, Packets> ByStream(const Packets& all)
{
    std::map<uint32_t, Packets> s;
    for (const SimTestPeer::Packet& p : all)
        if (!p.IsConfig())
            s[SimModel::StreamGuid(p.Proc(), p.Mod(), p.Stream())].push_back(p);
    return s;
}

} // namespace

class SimStreamTest : public ::testing::Test
{
protected:
    void Start(double rate, const char* model = "small", bool paused = false, int sendThreads = 1,
               SimModelPtr preloaded = nullptr)
    {
        Simulator::Config cfg;
        cfg.model = model;
        cfg.preloaded = preloaded;
        cfg.controlPort = -1;
        cfg.clockRate = rate;
        cfg.startPaused = paused;
        cfg.sendThreads = sendThreads;
        mSim = std::make_unique<Simulator>(cfg);
        ASSERT_TRUE(mPeer.ListenUdp(0, 2046));
        QString error;
        ASSERT_TRUE(mSim->Start(&error)) << error.toStdString();
    }

    const SimModuleDef* Module(uint8_t m) const { return mSim->Model()->Processor(1)->Module(m); }

    const SimWaveform& Waveform(const SimStreamDef* s, int signal) const
    {
        return mSim->Model()->waveforms[size_t(s->sources[size_t(signal)])];
    }

    void SetBool(uint8_t mod, const char* name, bool on)
    {
        const uint16_t id = Module(mod)->names.value(QLatin1String(name));
        QByteArray prop(8, '\0');
        prop[4] = on ? 1 : 0;
        ASSERT_TRUE(mPeer.SendUdp(0x7F000001, 2047, SimTestPeer::Change(1, mod, id, prop)));
    }

    // Advances a paused clock in steps that the receiver keeps up with,
    // until the heartbeat has reached `tick`.
    bool AdvanceTo(uint32_t tick)
    {
        const uint32_t hb = SimModel::StreamGuid(1, 0, 1);
        for (int step = 0; step < 1000; ++step) {
            const uint64_t now = uint64_t(Json(mSim->Execute("status")).value("ticks").toDouble());
            if (now >= tick)
                break;
            mSim->Execute(QStringLiteral("clock advance %1").arg(std::min<uint64_t>(1500, tick - now)));
            if (!mPeer.WaitFor([&](const Packets& all) {
                    const auto s = ByStream(all);
                    return s.count(hb) && s.at(hb).back().Time() + 150 > std::min<uint64_t>(tick, now + 1500);
                }, 5000))
                return false;
        }
        return true;
    }

    // Span of the packets of a stream, in ticks.
    static uint32_t Span(const Packets& s) { return s.empty() ? 0 : s.back().Time() - s.front().Time(); }

    std::unique_ptr<Simulator> mSim;
    SimTestPeer mPeer;
};

TEST_F(SimStreamTest, TenSecondsOfStreamsAreExactlyPeriodic)
{
    // Ten simulated seconds in one wall-clock second.
    Start(10);
    const uint32_t lfp = SimModel::StreamGuid(1, 2, 2), hb = SimModel::StreamGuid(1, 0, 1);
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) {
        const auto s = ByStream(all);
        return s.count(lfp) && Span(s.at(lfp)) >= 300000 && s.count(hb) && Span(s.at(hb)) >= 300000;
    }, 20000));
    const auto streams = ByStream(mPeer.Packets());
    for (int size : mPeer.DatagramSizes())
        ASSERT_LE(size, 1440);

    const SimStreamDef* lfpDef = Module(2)->Stream(2);
    const Packets& l = streams.at(lfp);
    for (size_t k = 0; k < l.size(); ++k) {
        const SimTestPeer::Packet& p = l[k];
        ASSERT_EQ(p.bytes.size(), 76);                 // 32 signals: the ring's 76-byte slot
        ASSERT_EQ(p.Time() % 30, 0u);
        if (k) {
            ASSERT_EQ(p.Time() - l[k - 1].Time(), 30u) << k;
            ASSERT_EQ(uint16_t(W::Get16(p.data(), 10) - W::Get16(l[k - 1].data(), 10)), 1);
        }
        // Every sample is what the signal function gives for that channel and tick.
        for (int c = 0; c < 32; c += 7)
            ASSERT_EQ(int16_t(W::Get16(p.data(), 12 + 2 * c)), SimSignal::Sample(Waveform(lfpDef, c), p.Time(), true));
    }
    const Packets& h = streams.at(hb);
    for (size_t k = 1; k < h.size(); ++k) {
        ASSERT_EQ(h[k].bytes.size(), 12);
        ASSERT_EQ(h[k].Time() - h[k - 1].Time(), 150u);
    }

    // Spike events at exactly the known spike times of their channel.
    for (uint8_t s : {3, 10, 34}) {
        SCOPED_TRACE(int(s));
        const SimStreamDef* def = Module(2)->Stream(s);
        const Packets& e = streams.at(SimModel::StreamGuid(1, 2, s));
        ASSERT_GE(e.size(), 50u);
        const SimWaveform& w = Waveform(def, 0);
        uint32_t expect = e.front().Time();
        for (const SimTestPeer::Packet& p : e) {
            ASSERT_EQ(p.bytes.size(), 120);
            ASSERT_EQ(p.Time(), expect);
            uint8_t unit = 0;
            ASSERT_TRUE(SimSignal::SpikeStart(w, p.Time(), &unit));
            EXPECT_EQ(p.data()[12], unit);
            EXPECT_EQ(W::Get16(p.data(), 14), 52);
            EXPECT_EQ(int16_t(W::Get16(p.data(), 16 + 2 * 12)), SimSignal::Sample(w, p.Time() + 12, false));
            ASSERT_TRUE(SimSignal::NextSpike(w, p.Time() + 1, &expect));
        }
    }
    EXPECT_EQ(Json(mSim->Execute("stats")).value("counters").toObject().value("lagSkippedTicks").toInt(), 0);
}

// Three threads share the streams: each stream still goes out whole, in
// order and as the signal functions say, and the processor's time stamps
// never lie further apart in arrival order than the engines may drift (the
// server takes a jump of half a second for a reset).
TEST_F(SimStreamTest, SendingThreadsShareTheStreamsAndKeepOneClock)
{
    const SimModelPtr model = FrontEnds(6);
    ASSERT_TRUE(model);
    Start(10, "small", false, 3, model);
    const uint32_t lfp = SimModel::StreamGuid(1, 12, 2), hb = SimModel::StreamGuid(1, 0, 1);
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) {
        const auto s = ByStream(all);
        return s.count(lfp) && Span(s.at(lfp)) >= 150000 && s.count(hb) && Span(s.at(hb)) >= 150000;
    }, 20000));
    const Packets all = mPeer.Packets();
    const auto streams = ByStream(all);
    int continuous = 0;
    for (const auto& [guid, packets] : streams) {
        const SimStreamDef* def = mSim->Model()->Processor(1)->Module(uint8_t(guid >> 16))->Stream(uint8_t(guid >> 8));
        if (def->dataType != W::Continuous)
            continue;
        SCOPED_TRACE(guid);
        ++continuous;
        for (size_t k = 1; k < packets.size(); ++k) {
            ASSERT_EQ(packets[k].Time() - packets[k - 1].Time(), def->period) << k;
            ASSERT_EQ(uint16_t(W::Get16(packets[k].data(), 10) - W::Get16(packets[k - 1].data(), 10)), 1);
        }
        if (!def->sources.empty() && def->sources[0] >= 0) {
            for (size_t k = 0; k < packets.size(); k += 101)
                ASSERT_EQ(int16_t(W::Get16(packets[k].data(), 12)),
                          SimSignal::Sample(Waveform(def, 0), packets[k].Time(), def->lowpass));
        }
    }
    EXPECT_EQ(continuous, 7) << "the heartbeat and six LFP streams";
    uint32_t newest = 0;
    uint32_t skew = 0;
    for (const SimTestPeer::Packet& p : all) {
        if (p.IsConfig())
            continue;
        newest = std::max(newest, p.Time());
        skew = std::max(skew, newest - p.Time());
    }
    EXPECT_LE(skew, 2 * SimStreamEngine::kChunkTicks);
    EXPECT_EQ(Json(mSim->Execute("stats")).value("counters").toObject().value("lagSkippedTicks").toInt(), 0);
}

TEST_F(SimStreamTest, APublishedRawStreamRunsAtThirtyKilohertz)
{
    Start(1);
    const uint32_t raw = SimModel::StreamGuid(1, 2, 1);
    EXPECT_TRUE(mPeer.WaitFor([](const Packets& all) { return all.size() > 20; }, 5000));
    EXPECT_EQ(ByStream(mPeer.Packets()).count(raw), 0u);   // not published by the model
    SetBool(2, "rawOn[5]", true);
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) {
        const auto s = ByStream(all);
        return s.count(raw) && Span(s.at(raw)) >= 30000;
    }, 20000));
    SetBool(2, "rawOn[5]", false);
    const Packets r = ByStream(mPeer.Packets()).at(raw);
    const SimStreamDef* def = Module(2)->Stream(1);
    for (size_t k = 1; k < r.size(); ++k) {
        ASSERT_EQ(r[k].Time() - r[k - 1].Time(), 1u) << k;
        ASSERT_EQ(r[k].bytes.size(), 76);
    }
    for (size_t k = 0; k < r.size(); k += 997)
        for (int c : {0, 5, 31})
            ASSERT_EQ(int16_t(W::Get16(r[k].data(), 12 + 2 * c)), SimSignal::Sample(Waveform(def, c), r[k].Time(), false));
    for (int size : mPeer.DatagramSizes())
        ASSERT_LE(size, 1440);
    // Unpublished again: the stream stops. The request may take a while to
    // land on a loaded machine, so wait for a quiet 200 ms window.
    bool quiet = false;
    for (int tries = 0; tries < 50 && !quiet; ++tries) {
        const size_t n = ByStream(mPeer.Packets()).at(raw).size();
        QThread::msleep(200);
        quiet = ByStream(mPeer.Packets()).at(raw).size() == n;
    }
    EXPECT_TRUE(quiet);
}

TEST_F(SimStreamTest, DroppedPacketsAreTheLoggedOnesAndPausedClocksSendNothing)
{
    Start(10);
    const uint32_t lfp = SimModel::StreamGuid(1, 2, 2);
    ASSERT_EQ(Json(mSim->Execute("fault drop 0.2 1.2.2")).value("ok").toBool(), true);
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) {
        const auto s = ByStream(all);
        return s.count(lfp) && Span(s.at(lfp)) >= 60000;
    }, 20000));
    ASSERT_TRUE(Json(mSim->Execute("clock pause")).value("ok").toBool());
    QThread::msleep(100);
    const size_t frozen = mPeer.Packets().size();
    QThread::msleep(200);
    EXPECT_EQ(mPeer.Packets().size(), frozen);

    const Packets l = ByStream(mPeer.Packets()).at(lfp);
    std::set<uint32_t> missing;
    for (size_t k = 1; k < l.size(); ++k)
        for (uint32_t t = l[k - 1].Time() + 30; t < l[k].Time(); t += 30)
            missing.insert(t);
    std::set<uint32_t> logged;
    for (const QJsonValue& v : Json(mSim->Execute("drops 0 100000")).value("entries").toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(o.value("stream").toString(), "1.2.2");   // only the stream named
        const uint32_t t = uint32_t(o.value("time").toDouble());
        if (t > l.front().Time() && t < l.back().Time())
            logged.insert(t);
    }
    EXPECT_GT(missing.size(), 50u);
    EXPECT_EQ(missing, logged);
    // The 16-bit counter goes on through the gaps, so the server sees them.
    EXPECT_EQ(uint16_t(W::Get16(l.back().data(), 10) - W::Get16(l.front().data(), 10)),
              uint16_t((l.back().Time() - l.front().Time()) / 30));
}

// Held data: a delay sends nothing for its while and then every tick, late;
// an outage leaves out exactly the ticks that status reports.
TEST_F(SimStreamTest, DelayedDataComeLateWithEveryTickAndAnOutageLeavesItsTicksOut)
{
    Start(1);
    const uint32_t lfp = SimModel::StreamGuid(1, 2, 2);  // period 30
    const auto lfpPackets = [&] {
        const auto s = ByStream(mPeer.Packets());
        return s.count(lfp) ? s.at(lfp) : Packets();
    };
    const auto ticks = [&] { return uint32_t(Json(mSim->Execute("status")).value("ticks").toDouble()); };
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return lfpPackets().size() > 50; }, 10000));

    // On a busy machine the data trail the clock and the receiver trails the
    // data, so the hold is told by the ticks made after the command (none
    // goes out before the hold ends), not by counts of packets at set times.
    uint32_t outageBefore = 0, outageAt = 0, outageSeen = 0;
    for (const auto& [fault, ms] : {std::pair<const char*, int>{"fault delay 300", 300}, {"fault outage 400", 400}}) {
        SCOPED_TRACE(fault);
        const uint32_t before = ticks();
        const int64_t holdEndNs = SimClock::MonotonicNs() + int64_t(ms) * 1000000;
        ASSERT_TRUE(Json(mSim->Execute(fault)).value("ok").toBool());
        const uint32_t at = ticks();
        const auto madeAfter = [&] {
            Packets after;
            for (const SimTestPeer::Packet& p : lfpPackets())
                if (p.Time() > at)
                    after.push_back(p);
            return after;
        };
        ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return madeAfter().size() > 100; }, 10000));
        for (const SimTestPeer::Packet& p : madeAfter())
            ASSERT_GE(p.arrivalNs, holdEndNs) << p.Time();
        outageBefore = before;
        outageAt = at;
        outageSeen = ticks();
    }
    // The outage lasts its while at least, from the first tick not sent by
    // the command to one the data had resumed by.
    const QJsonObject outage = Json(mSim->Execute("status")).value("outage").toObject();
    const uint32_t from = uint32_t(outage.value("from").toDouble());
    const uint32_t to = uint32_t(outage.value("to").toDouble());
    EXPECT_LE(from, outageAt + 1);
    EXPECT_GE(to, outageBefore + 400 * 30);
    EXPECT_LE(to, outageSeen);

    // Every tick but the outage's, in order.
    const Packets l = lfpPackets();
    std::vector<uint32_t> missing;
    for (size_t k = 1; k < l.size(); ++k) {
        ASSERT_GT(l[k].Time(), l[k - 1].Time());
        for (uint32_t t = l[k - 1].Time() + 30; t < l[k].Time(); t += 30)
            missing.push_back(t);
    }
    ASSERT_FALSE(missing.empty());
    EXPECT_GE(missing.front(), from);
    EXPECT_LT(missing.back(), to);
    EXPECT_EQ(missing.size(), size_t((to + 29) / 30 - (from + 29) / 30));
    EXPECT_EQ(Json(mSim->Execute("fault delay 0")).value("ok").toBool(), false);
}

TEST_F(SimStreamTest, ClockJumpsAndRebootsRestartTheStreams)
{
    Start(1);
    const uint32_t hb = SimModel::StreamGuid(1, 0, 1);
    ASSERT_TRUE(Json(mSim->Execute("clock set 9000000")).value("ok").toBool());
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) {
        const auto s = ByStream(all);
        return s.count(hb) && s.at(hb).back().Time() >= 9000000 + 3000;
    }, 5000));
    ASSERT_TRUE(Json(mSim->Execute("reboot")).value("ok").toBool());
    // The heartbeats after the reboot: those after the last one of the old clock.
    auto rebooted = [hb](const Packets& all) {
        Packets out;
        for (const SimTestPeer::Packet& p : all)
            if (!p.IsConfig() && SimModel::StreamGuid(p.Proc(), p.Mod(), p.Stream()) == hb) {
                if (p.Time() >= 9000000)
                    out.clear();
                else
                    out.push_back(p);
            }
        return out;
    };
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) { return rebooted(all).size() >= 3; }, 5000));
    const Packets h = rebooted(mPeer.Packets());
    EXPECT_LT(h.front().Time(), 30000u);
    EXPECT_EQ(h.front().Time() % 150, 0u);
    EXPECT_EQ(W::Get16(h.front().data(), 10), 1);   // counters restart with the processor
    EXPECT_EQ(Json(mSim->Execute("stats")).value("counters").toObject().value("reboots").toInt(), 1);
}

// Digital inputs injected at given ticks, with the model's schedule off:
// one event per tick with the reason byte of that tick (the word carried,
// the SMA inputs that changed) and the levels held since; then the
// schedule back on.
TEST_F(SimStreamTest, InjectedDigitalInputsArriveAtTheirTicks)
{
    Start(1, "full", true);
    const uint32_t dig = SimModel::StreamGuid(1, 34, 1);
    ASSERT_TRUE(Json(mSim->Execute("digital schedule off")).value("ok").toBool());
    const QJsonObject first = Json(mSim->Execute("digital sma 1 1 1000"));
    ASSERT_TRUE(first.value("ok").toBool()) << QJsonDocument(first).toJson().toStdString();
    EXPECT_EQ(first.value("stream").toString(), "1.34.1");
    // Two changes at one tick go out as one event.
    ASSERT_TRUE(Json(mSim->Execute("digital parallel 0x1234 1500")).value("ok").toBool());
    ASSERT_TRUE(Json(mSim->Execute("digital sma 3 1 1500")).value("ok").toBool());
    ASSERT_TRUE(AdvanceTo(20000));
    Packets d = ByStream(mPeer.Packets())[dig];
    ASSERT_EQ(d.size(), 2u);
    const struct
    {
        uint32_t time;
        uint8_t flags;
        uint16_t parallel;
        uint16_t levels[4];
    } want[] = {{1000, 0x82, 0, {1, 0, 0, 0}}, {1500, 0x88, 0x1234, {1, 0, 1, 0}}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d[k].bytes.size(), 28);
        EXPECT_EQ(d[k].Time(), want[k].time);
        EXPECT_EQ(W::Get16(d[k].data(), 10), k + 1);
        EXPECT_EQ(d[k].data()[12], want[k].flags);
        EXPECT_EQ(W::Get16(d[k].data(), 14), want[k].parallel);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(W::Get16(d[k].data(), 16 + 2 * s), want[k].levels[s]);
    }
    // Ticks already sent, or before the clock, are refused.
    EXPECT_FALSE(Json(mSim->Execute("digital sma 2 1 19000")).value("ok").toBool());
    EXPECT_FALSE(Json(mSim->Execute("digital sma 5 1")).value("ok").toBool());

    // The schedule back on: its next event (every 15,000 ticks from 7,500).
    ASSERT_TRUE(Json(mSim->Execute("digital schedule on")).value("ok").toBool());
    ASSERT_TRUE(AdvanceTo(40000));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets& all) { return ByStream(all)[dig].size() >= 3; }, 5000));
    d = ByStream(mPeer.Packets())[dig];
    EXPECT_EQ(d[2].Time(), 22500u);
    uint8_t expect[16];
    SimSignal::DigitalEvent(mSim->Model()->Processor(1)->Module(34)->Stream(1)->digital, 22500, expect);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(expect), 16), d[2].bytes.mid(12, 16));
}
