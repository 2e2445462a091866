// The front ends of the full model seen from a plain UDP socket: outputs
// that take a source, the gain of the processing modules' filters, the
// wireless transceiver's implant search and link packets, and impedance
// measurements paced by the clock.
#include "SimImpedance.h"
#include "SimTestSession.h"
#include "SimWire.h"
#include "SimWireless.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

constexpr uint8_t kAnalogIo = 33, kDigitalIo = 34, kWireless = 11, kFrontEnd = 1, kProcessing = 2;

QString LastResult(SimTestSession& s)
{
    const QJsonArray log = s.Run("requests 0 100000").value("entries").toArray();
    return log.isEmpty() ? QString() : log.last().toObject().value("result").toString();
}

// |H| of a stored filter description, every stage taken as
// (b0 + b1 z^-1 + b0 z^-2) / (1 + a1 z^-1 + a2 z^-2).
double Reference(const QByteArray& pkt, double rate, double hz)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pkt.constData());
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> h = 1;
    for (int s = 0; s < p[163]; ++s) {
        const double b0 = W::GetF32(p, 164 + 16 * s), b1 = W::GetF32(p, 168 + 16 * s),
                     a1 = W::GetF32(p, 172 + 16 * s), a2 = W::GetF32(p, 176 + 16 * s);
        h *= (b0 + b1 * z + b0 * z * z) / (1.0 + a1 * z + a2 * z * z);
    }
    return std::abs(h);
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

class SimFrontEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(mS.Start("full", 0, &error)) << error.toStdString();
    }

    SimTestSession mS;
};

TEST_F(SimFrontEndTest, OutputsTakeOnlyTheirSourceOtherConnectionsAreReadOnly)
{
    const struct
    {
        const char* name;
        uint8_t mod;
        const char* output;
        uint8_t streamType;
        const char* label;
        uint8_t source[3];
        uint16_t index;
    } rows[] = {
        {"audio", kAnalogIo, "outputs[0]", 1, "Audio Out 1", {1, 2, 1}, 5},
        {"analog", kAnalogIo, "outputs[5]", 1, "Analog Out 4", {1, 8, 2}, 31},
        {"digital", kDigitalIo, "outputs[3]", 2, "Digital Out 4", {1, 34, 1}, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const uint16_t id = mS.Id(r.mod, r.output);
        const QByteArray before = mS.Sim().Store().Stored(1, r.mod, id);
        EXPECT_EQ(W::Get32(reinterpret_cast<const uint8_t*>(before.constData()), 16) >> 8, 0u);   // unrouted
        // The request changes every field; only the source may move.
        const SimTestPeer::Packet ack = mS.Request(r.mod, id, [&](uint8_t* p) {
            p[16] = 7;
            std::memcpy(p + 17, r.source, 3);
            W::Put16(p, 20, 99);
            W::Put16(p, 22, r.index);
            W::PutText(p, 24, 128, "renamed");
        });
        EXPECT_EQ(LastResult(mS), "applied");
        EXPECT_EQ(ack.data()[16], r.streamType);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ack.data() + 17), 3), QByteArray(reinterpret_cast<const char*>(r.source), 3));
        EXPECT_EQ(W::Get16(ack.data(), 20), W::Get16(reinterpret_cast<const uint8_t*>(before.constData()), 20));
        EXPECT_EQ(W::Get16(ack.data(), 22), r.index);
        EXPECT_EQ(W::GetText(ack.data(), 24, 128), QByteArray(r.label));
        EXPECT_EQ(ack.bytes.size(), before.size());
    }
    // A processing module's input connection describes its wiring: refused,
    // answered with what it is.
    const uint16_t input = mS.Id(kProcessing, "input[0]");
    const SimTestPeer::Packet refused = mS.Request(kProcessing, input, [](uint8_t* p) { p[18] = 5; });
    EXPECT_TRUE(LastResult(mS).startsWith("refused")) << LastResult(mS).toStdString();
    EXPECT_EQ(refused.data()[18], kFrontEnd);
    // An output request too short for the source fields: refused.
    const uint16_t audio = mS.Id(kAnalogIo, "outputs[1]");
    ASSERT_TRUE(mS.Peer().SendUdp(0x7F000001, 2047, SimTestPeer::Change(1, kAnalogIo, audio, QByteArray(8, '\x01'))));
    ASSERT_TRUE(mS.Peer().WaitFor([&](const Packets&) { return mS.Acks(kAnalogIo, audio).size() == 1; }, 5000));
    EXPECT_EQ(mS.Acks(kAnalogIo, audio)[0].data()[18], 0);
}

TEST_F(SimFrontEndTest, FilterGainIsTheCanonicalFormsAndOnlyTheCustomFiltersTakeRequests)
{
    const struct
    {
        const char* name;
        double rate;
        std::vector<double> hz;
    } rows[] = {
        {"filters[1]", 1000, {1, 10, 100, 250, 400}},         // 250 Hz low-pass
        {"filters[2]", 1000, {0.1, 0.3, 10, 250, 499}},       // 0.3 Hz - 250 Hz
        {"filters[7]", 30000, {100, 250, 1000, 5000, 14000}}, // 250 Hz - 5 kHz
        {"filters[11]", 1000, {10, 49, 50, 100, 150}},        // 50 Hz notch and harmonics
        {"filters[0]", 30000, {1, 1000}},                     // no stages: off
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QString cmd = QStringLiteral("filter %1 %2 %3").arg(kProcessing).arg(r.name).arg(r.rate);
        for (double f : r.hz)
            cmd += QStringLiteral(" %1").arg(f);
        const QJsonObject reply = mS.Run(cmd);
        ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
        const QJsonArray gains = reply.value("magnitudes").toArray();
        ASSERT_EQ(gains.size(), int(r.hz.size()));
        const QByteArray pkt = mS.Sim().Store().Stored(1, kProcessing, mS.Id(kProcessing, r.name));
        for (size_t k = 0; k < r.hz.size(); ++k)
            EXPECT_NEAR(gains[int(k)].toDouble(), Reference(pkt, r.rate, r.hz[k]), 1e-6) << r.hz[k];
    }
    // The designs do what their labels say.
    auto gain = [&](const char* name, double rate, double hz) {
        return mS.Run(QStringLiteral("filter 2 %1 %2 %3").arg(name).arg(rate).arg(hz)).value("magnitudes").toArray()[0].toDouble();
    };
    EXPECT_NEAR(gain("filters[1]", 1000, 10), 1.0, 1e-3);
    EXPECT_NEAR(gain("filters[1]", 1000, 250), std::sqrt(0.5), 1e-3);
    EXPECT_LT(gain("filters[11]", 1000, 50), 1e-3);
    EXPECT_NEAR(gain("filters[0]", 1000, 123), 1.0, 1e-12);

    // The custom description takes stages; a fixed one refuses them.
    const uint16_t custom = mS.Id(kProcessing, "lfpCustom");
    const SimTestPeer::Packet ack = mS.Request(kProcessing, custom, [](uint8_t* p) {
        p[163] = 2;
        const float stages[8] = {0.25f, 0.5f, -0.1f, 0.2f, 1.0f, -2.0f, -1.9f, 0.91f};
        for (int k = 0; k < 8; ++k)
            W::PutF32(p, 164 + 4 * k, stages[k]);
    });
    EXPECT_EQ(ack.data()[163], 2);
    EXPECT_EQ(ack.data()[162], 53);
    EXPECT_NEAR(gain("lfpCustom", 1000, 20), Reference(ack.bytes, 1000, 20), 1e-6);
    const SimTestPeer::Packet fixed = mS.Request(kProcessing, mS.Id(kProcessing, "filters[1]"), [](uint8_t* p) { p[163] = 0; });
    EXPECT_EQ(fixed.data()[163], 2);
    EXPECT_TRUE(LastResult(mS).startsWith("refused")) << LastResult(mS).toStdString();
    EXPECT_FALSE(mS.Run("filter 2 rawOn[0] 1000 10").value("ok").toBool());
    EXPECT_FALSE(mS.Run("filter 2 filters[1] 0 10").value("ok").toBool());
}

TEST_F(SimFrontEndTest, ImplantSearchLinksWithinASecondAndTheLinkPacketsCount)
{
    const uint16_t status = mS.Id(kWireless, "implantStatus"), search = mS.Id(kWireless, "implantSearch");
    const uint8_t hws = 2;   // the transceiver's "HW Status" stream
    auto servo = [](const SimTestPeer::Packet& p) { return p.data()[28 + 12] & 3; };
    auto linkPackets = [&] {
        Packets out;
        for (const SimTestPeer::Packet& p : mS.Peer().Packets())
            if (!p.IsConfig() && p.Mod() == kWireless && p.Stream() == hws)
                out.push_back(p);
        return out;
    };
    // A request to the status is answered with the current status, not stored.
    SimTestPeer::Packet st = mS.Request(kWireless, status, [](uint8_t* p) { W::Put16(p, 28 + 6, 999); });
    EXPECT_TRUE(LastResult(mS).startsWith("refused")) << LastResult(mS).toStdString();
    EXPECT_EQ(W::Get16(st.data(), 28 + 6), 128);   // the transceiver's part number
    EXPECT_EQ(servo(st), 0);
    EXPECT_GE(W::Get16(st.data(), 18), SimWireless::kStatusWords);
    ASSERT_TRUE(mS.Advance(1500));
    EXPECT_TRUE(linkPackets().empty());

    // Search on: through 1 or 2 to 3 within 30,000 ticks, never back.
    const uint32_t on = mS.To();
    mS.Request(kWireless, search, [](uint8_t* p) { p[16] = 1; });
    int last = 0;
    std::vector<int> states;
    while (mS.To() - on < 30000) {
        ASSERT_TRUE(mS.Advance(1500));
        st = mS.Request(kWireless, status, [](uint8_t*) {});
        EXPECT_GE(servo(st), last);
        last = servo(st);
        states.push_back(last);
    }
    EXPECT_TRUE(states.front() == 1 || states.front() == 2);
    EXPECT_EQ(states.back(), 3);
    EXPECT_EQ(W::Get16(st.data(), 28 + 24), 131);   // the implant answers while linked
    // Link packets only while linked, their counter running 0..255 and wrapping.
    ASSERT_TRUE(mS.Advance(45000));
    Packets link = linkPackets();
    ASSERT_GT(link.size(), 256u);
    EXPECT_GE(link.front().Time() - on, SimWireless::kSearchingTicks);
    for (size_t k = 1; k < link.size(); ++k) {
        ASSERT_EQ(link[k].bytes.size(), 16);
        EXPECT_EQ(W::Get16(link[k].data(), 12), (W::Get16(link[k - 1].data(), 12) + 1) % 256) << k;
    }
    // A skip leaves exactly one gap of that many values.
    ASSERT_TRUE(mS.Run("hwstatus skip 5").value("ok").toBool());
    const size_t before = link.size();
    ASSERT_TRUE(mS.Advance(15000));
    link = linkPackets();
    int gaps = 0;
    for (size_t k = before - 1; k + 1 < link.size(); ++k) {
        const int step = (W::Get16(link[k + 1].data(), 12) - W::Get16(link[k].data(), 12) + 256) % 256;
        if (step != 1) {
            ++gaps;
            EXPECT_EQ(step, 6);
        }
    }
    EXPECT_EQ(gaps, 1);
    // Search off: the link drops at once and the packets stop.
    mS.Request(kWireless, search, [](uint8_t* p) { p[16] = 0; });
    EXPECT_EQ(servo(mS.Request(kWireless, status, [](uint8_t*) {})), 0);
    const size_t stopped = linkPackets().size();
    ASSERT_TRUE(mS.Advance(4500));
    EXPECT_LE(linkPackets().size(), stopped + 1);   // at most the one due as the request landed
    EXPECT_FALSE(mS.Run("hwstatus skip 0").value("ok").toBool());
    EXPECT_FALSE(mS.Run("proc 1 hwstatus skip 3 1").value("ok").toBool());   // module 1 has no link packets
}

class SimImpedanceTest : public SimFrontEndTest
{
protected:
    uint16_t Control() const { return mS.Id(kFrontEnd, "impControl"); }
    uint16_t Cycle() const { return mS.Id(kFrontEnd, "impCycle"); }
    uint16_t Measurements() const { return mS.Id(kFrontEnd, "impMeas"); }

    // Records (channel, frequency code, current code, cycles) as the
    // impedance checker writes them.
    SimTestPeer::Packet SetRecords(const std::vector<std::array<uint16_t, 4>>& records)
    {
        return mS.Request(kFrontEnd, Control(), [&](uint8_t* p) {
            W::Put16(p, 18, uint16_t(4 * records.size()));
            for (size_t k = 0; k < records.size(); ++k)
                for (int w = 0; w < 4; ++w)
                    W::Put16(p, 28 + 8 * int(k) + 2 * w, records[k][size_t(w)]);
        });
    }

    // Triggers a run and advances until the cycle reads 0 again; returns
    // the measurement updates of the run.
    Packets Measure(uint32_t step)
    {
        const size_t from = mS.Acks(kFrontEnd, Measurements()).size();
        const SimTestPeer::Packet ack = mS.Request(kFrontEnd, Cycle(), [](uint8_t* p) { p[16] = 1; });
        EXPECT_EQ(ack.data()[16], 1);
        for (int k = 0; k < 100 && mS.Acks(kFrontEnd, Cycle()).back().data()[16] != 0; ++k)
            EXPECT_TRUE(mS.Advance(step));
        const Packets all = mS.Acks(kFrontEnd, Measurements());
        return Packets(all.begin() + long(from), all.end());
    }
};

TEST_F(SimImpedanceTest, ResultsArriveRecordByRecordPacedByTheirCyclesAndRepeatWithTheSeed)
{
    std::vector<std::array<uint16_t, 4>> records;
    for (uint16_t c = 0; c < 32; ++c)
        records.push_back({c, 0, uint16_t(c % 4), 30});   // 30 cycles at 1000 Hz: 900 ticks
    const SimTestPeer::Packet control = SetRecords(records);
    EXPECT_EQ(W::Get16(control.data(), 18), 128);
    const uint32_t start = mS.To();
    const Packets updates = Measure(4500);
    ASSERT_EQ(updates.size(), 32u);
    int open = 0, high = 0, low = 0;
    for (size_t k = 0; k < updates.size(); ++k) {
        const uint8_t* p = updates[k].data();
        ASSERT_EQ(W::Get16(p, 18), 2 * (k + 1)) << k;   // cumulative
        EXPECT_EQ(updates[k].Time(), start + 900 * (k + 1));
        float m = 0, ph = 0;
        SimImpedance::Result(mS.Sim().Model()->seed, SimModel::Guid(1, kFrontEnd, 0), int(k), 32, &m, &ph);
        EXPECT_EQ(Bits(W::GetF32(p, 32 + 8 * int(k))), Bits(m)) << k;
        EXPECT_EQ(W::GetF32(p, 36 + 8 * int(k)), ph);
        for (size_t j = 0; j < k; ++j)   // earlier results stay as they were
            EXPECT_EQ(W::Get32(p, 32 + 8 * int(j)), W::Get32(updates[j].data(), 32 + 8 * int(j)));
        const uint32_t bits = Bits(m);
        open += bits == 0;
        high += bits == SimImpedance::kTooHigh;
        low += bits == SimImpedance::kTooLow;
        if (bits && bits != SimImpedance::kTooHigh && bits != SimImpedance::kTooLow) {
            EXPECT_GE(m, 50e3f);
            EXPECT_LE(m, 1e6f);
            EXPECT_LE(ph, -40.0f);
            EXPECT_GE(ph, -75.0f);
        }
    }
    EXPECT_EQ(open, SimImpedance::kOpenElectrodes);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, 1);
    // The same seed, the same results; fast pacing brings them at once.
    ASSERT_TRUE(mS.Run("impedance fast on").value("ok").toBool());
    const Packets again = Measure(150);
    ASSERT_EQ(again.size(), 32u);
    EXPECT_EQ(again.back().bytes.mid(16), updates.back().bytes.mid(16));
    EXPECT_LT(again.back().Time() - again.front().Time(), 32u);
}

TEST_F(SimImpedanceTest, RecordsNamingAPinOrCodeOutOfRangeAreRefused)
{
    SetRecords({{3, 0, 1, 30}, {4, 0, 2, 30}});
    const struct
    {
        const char* name;
        std::array<uint16_t, 4> record;
    } rows[] = {
        {"pin beyond the front end", {32, 0, 0, 30}},
        {"frequency code", {5, 1, 0, 30}},
        {"current code", {5, 0, 4, 30}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const SimTestPeer::Packet ack = SetRecords({{1, 0, 0, 30}, r.record});
        EXPECT_TRUE(LastResult(mS).startsWith("refused")) << LastResult(mS).toStdString();
        EXPECT_EQ(W::Get16(ack.data(), 18), 8);
        EXPECT_EQ(W::Get16(ack.data(), 28), 3);   // the stored records stay
    }
    // A length that is not whole records, or past the request: refused.
    const SimTestPeer::Packet partial = mS.Request(kFrontEnd, Control(), [](uint8_t* p) { W::Put16(p, 18, 6); });
    EXPECT_EQ(W::Get16(partial.data(), 18), 8);
    const QByteArray shortReq = mS.Sim().Store().Stored(1, kFrontEnd, Control()).mid(12, 20);
    ASSERT_TRUE(mS.Peer().SendUdp(0x7F000001, 2047, SimTestPeer::Change(1, kFrontEnd, Control(), shortReq)));
    // The stored two records are what a trigger measures; measurements take no requests.
    ASSERT_TRUE(mS.Run("impedance fast on").value("ok").toBool());
    const Packets updates = Measure(150);
    ASSERT_EQ(updates.size(), 2u);
    float m = 0, ph = 0;
    SimImpedance::Result(mS.Sim().Model()->seed, SimModel::Guid(1, kFrontEnd, 0), 4, 32, &m, &ph);
    EXPECT_EQ(Bits(W::GetF32(updates[1].data(), 40)), Bits(m));
    mS.Request(kFrontEnd, Measurements(), [](uint8_t* p) { W::Put16(p, 18, 0); });
    EXPECT_TRUE(LastResult(mS).startsWith("refused")) << LastResult(mS).toStdString();
    const QByteArray stored = mS.Sim().Store().Stored(1, kFrontEnd, Measurements());
    EXPECT_EQ(W::Get16(reinterpret_cast<const uint8_t*>(stored.constData()), 18), 4);
}
