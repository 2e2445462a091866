// Which seeded spikes a processing module sends and with which unit, from
// the stored threshold and hoop-set packets: one spike shape judged under a
// table of settings, and packets too short for what they claim.
#include "SimSignal.h"
#include "SimSpikeRules.h"
#include "SimWire.h"

#include <gtest/gtest.h>

#include <vector>

using W = SimWire;

namespace {

constexpr float kOffLow = -8192.0f, kOffHigh = 8191.75f;

// A float-array packet [low, high] as the models store thresholds.
QByteArray Thresholds(float low, float high, int length = 2)
{
    QByteArray a(40, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(a.data());
    p[0] = 10;
    p[13] = W::FloatArray;
    W::Put16(p, 16, 2);
    W::Put16(p, 18, uint16_t(length));
    W::PutF32(p, 24, kOffLow);
    W::PutF32(p, 28, kOffHigh);
    W::PutF32(p, 32, low);
    W::PutF32(p, 36, high);
    return a;
}

struct HoopAt
{
    int unit, hoop, sample, min, max;
};

// A hoop-set packet of 6 units x 4 hoops with the hoops given switched on.
QByteArray HoopSet(uint32_t flags, const std::vector<HoopAt>& on)
{
    QByteArray a(24 + 8 * 24, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(a.data());
    p[0] = uint8_t(a.size() / 4);
    p[13] = W::HoopSortSetDesc;
    W::Put16(p, 16, 6);
    W::Put16(p, 18, 4);
    W::Put32(p, 20, flags);
    for (const HoopAt& h : on) {
        const int o = 24 + 8 * ((h.unit - 1) * 4 + h.hoop);
        W::Put16(p, o, 1);
        W::Put16(p, o + 2, uint16_t(h.sample));
        W::Put16(p, o + 4, uint16_t(int16_t(h.min)));
        W::Put16(p, o + 6, uint16_t(int16_t(h.max)));
    }
    return a;
}

// Flat, a trough of -400 bits (-100 uV) at sample 12 and a peak of 140
// bits (35 uV) at sample 21.
std::vector<int16_t> Spike()
{
    std::vector<int16_t> w(W::kSpikeSamples, 0);
    w[12] = -400;
    w[21] = 140;
    return w;
}

struct Case
{
    const char* name;
    QByteArray thresholds;
    QByteArray hoops;
    bool sent;
    uint8_t unit;   // the recipe's unit is 2
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class SimSpikeRulesTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(SimSpikeRulesTest, JudgesTheSpike)
{
    const Case& c = GetParam();
    const SimSpikeRules r = SimSpikeRules::FromProperties(c.thresholds, c.hoops, 0.25f);
    const std::vector<int16_t> wave = Spike();
    uint8_t unit = 99;
    EXPECT_EQ(r.Judge(wave.data(), int(wave.size()), 2, &unit), c.sent);
    if (c.sent) {
        EXPECT_EQ(unit, c.unit);
    }
}

const QByteArray kPass = Thresholds(-50, kOffHigh);

INSTANTIATE_TEST_SUITE_P(
    Table, SimSpikeRulesTest,
    ::testing::Values(
        Case{"NoThresholdPropertySendsEverySpike", QByteArray(), QByteArray(), true, 2},
        Case{"LowAboveTheTrough", kPass, QByteArray(), true, 2},
        Case{"LowExactlyAtTheTrough", Thresholds(-100, kOffHigh), QByteArray(), true, 2},
        Case{"LowBelowTheTrough", Thresholds(-100.25f, kOffHigh), QByteArray(), false, 0},
        Case{"BothOff", Thresholds(kOffLow, kOffHigh), QByteArray(), false, 0},
        Case{"HighAtThePeak", Thresholds(kOffLow, 35), QByteArray(), true, 2},
        Case{"HighAboveThePeak", Thresholds(kOffLow, 35.25f), QByteArray(), false, 0},
        Case{"HighCrossedLowNot", Thresholds(-200, 30), QByteArray(), true, 2},
        Case{"StoredLengthOneLeavesHighOff", Thresholds(-200, 30, 1), QByteArray(), false, 0},
        Case{"SortingOffKeepsTheRecipesUnit", kPass, HoopSet(0, {{1, 0, 12, -500, -300}}), true, 2},
        Case{"HoopAroundTheTroughClaimsUnit1", kPass, HoopSet(1, {{1, 0, 12, -500, -300}}), true, 1},
        Case{"HoopEndsAreInside", kPass, HoopSet(1, {{3, 2, 12, -400, -400}}), true, 3},
        Case{"FirstUnitWhoseHoopsAllPass", kPass,
             HoopSet(1, {{1, 0, 12, -300, -200}, {2, 0, 12, -500, -300}, {2, 3, 21, 100, 200}, {3, 0, 12, -500, 0}}),
             true, 2},
        Case{"OneFailingHoopRejectsTheUnit", kPass, HoopSet(1, {{1, 0, 12, -500, -300}, {1, 1, 21, 0, 100}}), true, 0},
        Case{"NoEnabledHoopsClaimNothing", kPass, HoopSet(1, {}), true, 0},
        Case{"HoopPastTheLastSamplePassesNothing", kPass, HoopSet(1, {{1, 0, 52, -32768, 32767}}), true, 0},
        Case{"RecordsBeyondThePacketAreOff", kPass, HoopSet(1, {{1, 0, 12, -500, -300}, {2, 0, 12, -500, -300}}).left(32),
             true, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The ground truth the tests compare streams with: every seeded spike that
// passes, in order, with the unit the rules give.
TEST(SimSpikeRules, SentSpikesFollowTheRules)
{
    SimWaveform w;
    w.spikeInterval = 3000;
    w.spikeOffset = 100;
    w.spikeAmplitude = -900;   // troughs -900, -1080, -1260 bits: -225, -270, -315 uV
    w.spikeUnits = 3;
    const auto times = [](const std::vector<SimSignal::SentSpike>& s) {
        std::vector<uint32_t> t;
        for (const SimSignal::SentSpike& x : s)
            t.push_back(x.time);
        return t;
    };
    const std::vector<SimSignal::SentSpike> all = SimSignal::SentSpikes(w, 0, 30000, SimSpikeRules());
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0].time, 100u);
    EXPECT_EQ(all[4].unit, 2);
    // A low threshold between the troughs of units 2 and 3 keeps unit 3 only.
    const auto deep = SimSignal::SentSpikes(w, 0, 30000, SimSpikeRules::FromProperties(Thresholds(-300, kOffHigh), {}, 0.25f));
    EXPECT_EQ(times(deep), (std::vector<uint32_t>{6100, 15100, 24100}));
    // The window is half open and a spike at its start counts.
    EXPECT_EQ(times(SimSignal::SentSpikes(w, 3100, 6100, SimSpikeRules())), (std::vector<uint32_t>{3100}));
    // A sorted unit is stamped into what is sent.
    const SimSpikeRules sorted =
        SimSpikeRules::FromProperties(QByteArray(), HoopSet(1, {{4, 0, 12, -1100, -1000}}), 0.25f);
    const auto units = SimSignal::SentSpikes(w, 0, 9100, sorted);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].unit, 0);
    EXPECT_EQ(units[1].unit, 4);
    EXPECT_EQ(units[2].unit, 0);
}
