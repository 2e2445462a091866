// Thresholds, mirroring, auto-thresholds and hoop sorting of the small
// model's processing module, seen from a plain UDP socket: requests go in,
// acknowledgements and spike packets come back, and the spikes streamed in
// each stretch of a paused-and-advanced clock equal what SimSignal says the
// stored settings send.
#include "SimSignal.h"
#include "SimTestSession.h"
#include "SimWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <array>
#include <functional>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

constexpr uint8_t kProc = 1, kMod = 2;
constexpr uint8_t kFirstSpike = 3;        // stream of channel 0's "Spike"
constexpr uint8_t kFirstPreview = 35;     // and of its "SpkPreview"
constexpr uint32_t kStretch = 45000;      // ticks per check: 15 spikes of a channel

bool SameSpikes(const std::vector<SimSignal::SentSpike>& a, const std::vector<SimSignal::SentSpike>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].unit != b[i].unit)
            return false;
    return true;
}

std::string Describe(const std::vector<SimSignal::SentSpike>& s)
{
    std::string out;
    for (const SimSignal::SentSpike& x : s)
        out += std::to_string(x.time) + "/u" + std::to_string(x.unit) + " ";
    return out;
}

} // namespace

class SimSpikeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(mS.Start("small", 0, &error)) << error.toStdString();
        // Previews of two channels published beside every channel's spikes.
        SetBool("prevOn[0]", true);
        SetBool("prevOn[7]", true);
    }

    const SimModuleDef& Module() const { return mS.Module(kMod); }
    uint16_t Id(const QString& name) const { return mS.Id(kMod, name); }
    uint16_t Id(const char* block, int channel) const { return Id(QStringLiteral("%1[%2]").arg(block).arg(channel)); }
    std::vector<SimTestPeer::Packet> Acks(uint16_t id) const { return mS.Acks(kMod, id); }
    SimTestPeer::Packet Request(uint16_t id, const std::function<void(uint8_t*)>& edit, size_t answers = 1)
    {
        return mS.Request(kMod, id, edit, answers);
    }

    void SetBool(const QString& name, bool on)
    {
        Request(Id(name), [on](uint8_t* p) { p[16] = on ? 1 : 0; });
    }

    SimTestPeer::Packet SetThresholds(int channel, float low, float high)
    {
        return Request(Id("thresh", channel), [&](uint8_t* p) {
            W::PutF32(p, 32, low);
            W::PutF32(p, 36, high);
        });
    }

    // Hoop set of a channel: sorting flags and (unit, hoop, sample, min, max) records switched on.
    void SetHoops(int channel, uint32_t flags, const std::vector<std::array<int, 5>>& on)
    {
        Request(Id("hoops", channel), [&](uint8_t* p) {
            std::memset(p + 24, 0, 8 * 24);
            W::Put32(p, 20, flags);
            for (const auto& h : on) {
                const int o = 24 + 8 * ((h[0] - 1) * 4 + h[1]);
                W::Put16(p, o, 1);
                W::Put16(p, o + 2, uint16_t(h[2]));
                W::Put16(p, o + 4, uint16_t(int16_t(h[3])));
                W::Put16(p, o + 6, uint16_t(int16_t(h[4])));
            }
        });
    }

    // Spike packets of a stream stamped in the last stretch.
    std::vector<SimSignal::SentSpike> Streamed(uint8_t stream) const
    {
        std::vector<SimSignal::SentSpike> s;
        for (const SimTestPeer::Packet& p : mS.Peer().Packets())
            if (!p.IsConfig() && p.Mod() == kMod && p.Stream() == stream && p.Time() > mS.From() && p.Time() <= mS.To()) {
                EXPECT_EQ(p.bytes.size(), 120);
                s.push_back({p.Time(), p.data()[12]});
            }
        return s;
    }

    // What the stored settings of a channel send in the last stretch.
    std::vector<SimSignal::SentSpike> Expected(int channel)
    {
        const SimSpikeChannelDef& c = Module().spikeChannels[size_t(channel)];
        SimPropertyStore& store = mS.Sim().Store();
        const SimSpikeRules rules = SimSpikeRules::FromProperties(store.Stored(kProc, kMod, c.thresholdId),
                                                                  store.Stored(kProc, kMod, c.hoopId), c.factor);
        return SimSignal::SentSpikes(mS.Sim().Model()->waveforms[size_t(c.source)], mS.From() + 1, mS.To() + 1, rules);
    }

    // Channels 0 and 7 (spikes and previews) and 3 (spikes) stream what
    // the ground truth says; returns channel 0's spikes.
    std::vector<SimSignal::SentSpike> CheckStretch()
    {
        EXPECT_TRUE(mS.Advance(kStretch));
        for (int c : {0, 3, 7}) {
            SCOPED_TRACE(c);
            const std::vector<SimSignal::SentSpike> want = Expected(c);
            EXPECT_TRUE(SameSpikes(Streamed(uint8_t(kFirstSpike + c)), want))
                << "streamed " << Describe(Streamed(uint8_t(kFirstSpike + c))) << "\nexpected " << Describe(want);
            if (c != 3) {
                EXPECT_TRUE(SameSpikes(Streamed(uint8_t(kFirstPreview + c)), want));
            }
        }
        return Streamed(kFirstSpike);
    }

    SimTestSession mS;
};

TEST_F(SimSpikeTest, TheModelsDefaultsSendEverySeededSpikeWithItsRecipesUnit)
{
    ASSERT_EQ(Module().spikeChannels.size(), 32u);
    for (int c : {0, 31}) {
        const SimSpikeChannelDef& d = Module().spikeChannels[size_t(c)];
        EXPECT_EQ(Module().Stream(uint8_t(kFirstSpike + c))->spikeChannel, c);
        EXPECT_EQ(Module().Stream(uint8_t(kFirstPreview + c))->spikeChannel, c);
        EXPECT_EQ(d.thresholdId, Id("thresh", c));
        EXPECT_EQ(d.hoopId, Id("hoops", c));
        EXPECT_EQ(d.factor, 0.25f);
    }
    const std::vector<SimSignal::SentSpike> sent = CheckStretch();
    ASSERT_EQ(sent.size(), 15u);
    const SimWaveform& w = mS.Sim().Model()->waveforms[size_t(Module().spikeChannels[0].source)];
    uint32_t t = 0;
    for (const SimSignal::SentSpike& s : sent) {
        uint8_t unit = 0;
        ASSERT_TRUE(SimSignal::NextSpike(w, t, &t));
        EXPECT_EQ(s.time, t);
        ASSERT_TRUE(SimSignal::SpikeStart(w, t, &unit));
        EXPECT_EQ(s.unit, unit);
        ++t;
    }
}

TEST_F(SimSpikeTest, ThresholdsDecideWhichSpikesGoOut)
{
    // A low threshold below every trough of channel 0: nothing; the other
    // channels go on.
    SetThresholds(0, -2000, 8191.75f);
    EXPECT_TRUE(CheckStretch().empty());
    EXPECT_FALSE(Streamed(kFirstSpike + 3).empty());
    // Both off: nothing either.
    SetThresholds(0, -8192, 8191.75f);
    EXPECT_TRUE(CheckStretch().empty());
    // Between the troughs of units 1 and 3: some pass, as the ground truth says.
    SetThresholds(0, -290, 8191.75f);
    const std::vector<SimSignal::SentSpike> some = CheckStretch();
    EXPECT_GT(some.size(), 0u);
    EXPECT_LT(some.size(), 15u);
    // A high threshold in use alone.
    SetThresholds(0, -8192, 60);
    CheckStretch();
    // A request outside the limits is refused and changes nothing.
    const SimTestPeer::Packet refused = SetThresholds(0, -9000, 60);
    EXPECT_EQ(W::GetF32(refused.data(), 32), -8192.0f);
    CheckStretch();
}

TEST_F(SimSpikeTest, SortingStampsTheFirstUnitWhoseHoopsAllPass)
{
    // A hoop around every trough (sample 12, negative) makes each spike unit 1.
    SetHoops(0, 1, {{1, 0, 12, -32768, -1}});
    std::vector<SimSignal::SentSpike> s = CheckStretch();
    ASSERT_EQ(s.size(), 15u);
    for (const SimSignal::SentSpike& x : s)
        EXPECT_EQ(x.unit, 1);
    // Unit 1's hoop switched off: a unit without enabled hoops claims none;
    // unit 3's hoop takes only the deeper troughs.
    SetHoops(0, 1, {{3, 1, 12, -32768, -1150}});
    s = CheckStretch();
    int three = 0, none = 0;
    for (const SimSignal::SentSpike& x : s) {
        three += x.unit == 3;
        none += x.unit == 0;
    }
    EXPECT_GT(three, 0);
    EXPECT_GT(none, 0);
    EXPECT_EQ(three + none, 15);
    // Flags 0: the recipe's units again, hoops or not.
    SetHoops(0, 0, {{1, 0, 12, -32768, -1}});
    CheckStretch();
    // More units than the property holds: refused.
    const SimTestPeer::Packet refused = Request(Id("hoops", 0), [](uint8_t* p) { W::Put16(p, 16, 7); });
    EXPECT_EQ(W::Get16(refused.data(), 16), 6);
}

TEST_F(SimSpikeTest, MirroringAcknowledgesTheOtherThresholdAsTheNegative)
{
    SetBool("threshMirror[0]", true);
    // The low one moved: the high one follows.
    SimTestPeer::Packet ack = SetThresholds(0, -80, 8191.75f);
    EXPECT_EQ(W::GetF32(ack.data(), 32), -80.0f);
    EXPECT_EQ(W::GetF32(ack.data(), 36), 80.0f);
    CheckStretch();
    // The high one moved: the low one follows.
    ack = SetThresholds(0, -80, 120);
    EXPECT_EQ(W::GetF32(ack.data(), 32), -120.0f);
    EXPECT_EQ(W::GetF32(ack.data(), 36), 120.0f);
    // Off mirrors as off.
    ack = SetThresholds(0, -8192, 120);
    EXPECT_EQ(W::GetF32(ack.data(), 36), 8191.75f);
    CheckStretch();
    // Another channel without mirroring keeps what it is sent.
    ack = SetThresholds(3, -80, 8191.75f);
    EXPECT_EQ(W::GetF32(ack.data(), 36), 8191.75f);
}

TEST_F(SimSpikeTest, AutoThresholdSetsBothFromTheSeededNoise)
{
    const uint16_t trigger = Id("autoThresh", 0), thresh = Id("thresh", 0);
    const size_t before = Acks(thresh).size();
    // The trigger is acknowledged, the thresholds announced, the trigger reset.
    const SimTestPeer::Packet reset = Request(trigger, [](uint8_t* p) { p[16] = 1; }, 2);
    ASSERT_EQ(Acks(thresh).size(), before + 1);
    const Packets acks = Acks(trigger);
    EXPECT_EQ(acks[acks.size() - 2].data()[16], 1);
    EXPECT_EQ(reset.data()[16], 0);
    const SimWaveform& w = mS.Sim().Model()->waveforms[size_t(Module().spikeChannels[0].source)];
    const float t = SimSpikeRules::kAutoThresholdNoiseMultiple * float(w.noise) * 0.25f;
    const SimTestPeer::Packet values = Acks(thresh).back();
    EXPECT_EQ(W::GetF32(values.data(), 32), -t);
    EXPECT_EQ(W::GetF32(values.data(), 36), t);
    EXPECT_LT(acks[acks.size() - 2].Time(), reset.Time());
    CheckStretch();
}

TEST_F(SimSpikeTest, DroppedAndRefusedThresholdRequests)
{
    // Dropped: no answer and the spikes go on as before; refused: the
    // stored value comes back.
    ASSERT_TRUE(mS.Run("change drop 2 thresh[0]").value("ok").toBool());
    const size_t before = Acks(Id("thresh", 0)).size();
    QByteArray pkt = mS.Sim().Store().Stored(kProc, kMod, Id("thresh", 0));
    W::PutF32(reinterpret_cast<uint8_t*>(pkt.data()), 32, -2000);
    ASSERT_TRUE(mS.Peer().SendUdp(0x7F000001, 2047, SimTestPeer::Change(kProc, kMod, Id("thresh", 0), pkt.mid(12))));
    EXPECT_EQ(CheckStretch().size(), 15u);
    EXPECT_EQ(Acks(Id("thresh", 0)).size(), before);
    ASSERT_TRUE(mS.Run("change refuse 2 thresh[0]").value("ok").toBool());
    const SimTestPeer::Packet refused = SetThresholds(0, -2000, 8191.75f);
    EXPECT_EQ(W::GetF32(refused.data(), 32), -50.0f);
    EXPECT_EQ(CheckStretch().size(), 15u);
}
