// The biphasic charge-balanced pattern: defaults, length setters that keep
// the period, charge balance, polarity, and the repair of phase lists that
// cannot be encoded.
#include "TestPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

using namespace TestPatterns;

namespace {

Phases DefaultPhases(float step = 1.0f)
{
    return Lengths({0, 100, 100, 100, 0, 99700}, {0, -3 * step, 0, 3 * step, 0, 0});
}

// The charge of the two stimulating phases, µA·µs.
float Charge(const RizavPattern& p)
{
    return p.Phase1Amp() * p.Phase1Len() + p.Phase2Amp() * p.Phase2Len();
}

} // namespace

TEST(RizavPattern, Defaults)
{
    auto p = Rizav();
    EXPECT_EQ(p->Phases(), DefaultPhases());
    EXPECT_FLOAT_EQ(p->Period(), 100.0f);
    EXPECT_FLOAT_EQ(p->TrainLength(), 1000.0f);
    EXPECT_EQ(p->CycleCount(), 10);
    EXPECT_EQ(p->ChangeCount(), 0u);
    EXPECT_EQ(p->BalanceMode(), 1);
    EXPECT_TRUE(p->BalanceEnabled());
    EXPECT_EQ(p->ChargeBalMult(), 1);
    EXPECT_TRUE(p->PhaseCountFixed());
    EXPECT_TRUE(p->AutoAdjustEnabled());
    EXPECT_EQ(p->Polarity(), 0);
    EXPECT_NEAR(p->MaxOffset(), 99666.67f, 0.01f);

    // Amplitudes follow the step and never exceed the channel's maximum.
    EXPECT_EQ(Rizav(2.5f)->Phases(), DefaultPhases(2.5f));
    auto limited = Rizav(1.0f, 248, 2.0f);
    EXPECT_EQ(limited->Phase1Amp(), -2.0f);
    EXPECT_EQ(limited->Phase2Amp(), 2.0f);

    // Resetting counts one change.
    p->SetIPI(200, false);
    p->Defaults();
    EXPECT_EQ(p->Phases(), DefaultPhases());
}

// A copy plays what the original held when it was made, whatever the
// original becomes; the base kind cannot be copied.
TEST(RizavPattern, CloneIsIndependent)
{
    auto p = Rizav(2.0f, 100, 127.0f, 2);
    p->SetPeriod(5.0f);
    p->SetCycleCount(7);
    p->SetCmdOverride(true, 0);
    uint32_t before[StimPattern::MaxRequestWords];
    const int n = p->WordArray(before);
    ASSERT_GT(n, 1);
    std::unique_ptr<RizavPattern> copy(p->Clone());
    ASSERT_TRUE(copy);
    p->SetPeriod(9.0f);
    p->SetCmdOverride(false, 0);
    p.reset();
    EXPECT_EQ(copy->Phases(), Lengths({0, 100, 100, 100, 0, 4700}, {0, -6, 0, 6, 0, 0}));
    EXPECT_EQ(copy->CycleCount(), 7);
    EXPECT_EQ(copy->BalanceMode(), 2);
    EXPECT_EQ(copy->MaxCmds(), 99);
    uint32_t after[StimPattern::MaxRequestWords];
    ASSERT_EQ(copy->WordArray(after), n);
    EXPECT_TRUE(std::equal(before, before + n, after));
    EXPECT_EQ(PlainPattern().Clone(), nullptr);
}

TEST(RizavPattern, LengthSettersKeepThePeriod)
{
    struct Case
    {
        const char* name;
        int phase;
        float us;
        bool grow;
        float expectLen;
        float expectPeriodMs;
    };
    const Case cases[] = {
        {"inter-phase interval", 2, 200, false, 200, 100},
        {"too long without grow", 2, 200000, false, 100, 100},
        {"too long with grow", 2, 200000, true, 200000, 200.23333f},
        {"exhaust", 4, 100, false, 100, 100},
        {"offset", 0, 5000, false, 5000, 100},
        {"negative counts as 0", 2, -50, false, 0, 100},
    };
    for (const Case& c : cases) {
        auto p = RizavPattern(248, Tick, Tick, Subtick, 1.0f, 0, 127.0f);
        float got = 0.0f;
        switch (c.phase) {
        case 0: got = p.SetOffset(c.us / 1000.0f, c.grow) * 1000.0f; break;
        case 2: got = p.SetIPI(c.us, c.grow); break;
        case 4: got = p.SetExhaustLen(c.us, c.grow); break;
        }
        EXPECT_NEAR(got, c.expectLen, 0.01f) << c.name;
        EXPECT_NEAR(p.PhaseLen(c.phase), c.expectLen, 0.01f) << c.name;
        EXPECT_NEAR(p.Period(), c.expectPeriodMs, 0.001f) << c.name;
        EXPECT_GE(p.EndLen(), Tick - 0.1f) << c.name << ": the rest keeps a tick";
        EXPECT_TRUE(p.Update()) << c.name;
    }

    // With balancing off both stimulating phases are set on their own.
    auto p = RizavPattern(248, Tick, Tick, Subtick, 1.0f, 0, 127.0f);
    EXPECT_FLOAT_EQ(p.SetPhase1Len(200, false), 200.0f);
    EXPECT_FLOAT_EQ(p.SetPhase2Len(300, false), 300.0f);
    EXPECT_FLOAT_EQ(p.EndLen(), 99400.0f);
    p.SetPhase1Amp(-7.4f);
    p.SetPhase2Amp(2.2f);
    EXPECT_EQ(p.Phase1Amp(), -7.0f);
    EXPECT_EQ(p.Phase2Amp(), 2.0f);

    // SetPeriod takes the time from the rest and raises a shorter train.
    EXPECT_FLOAT_EQ(p.SetPeriod(10.0f), 10.0f);
    EXPECT_FLOAT_EQ(p.EndLen(), 9400.0f);
    EXPECT_FLOAT_EQ(p.TrainLength(), 1000.0f);
    EXPECT_FLOAT_EQ(p.SetPeriod(2000.0f), 2000.0f);
    EXPECT_FLOAT_EQ(p.TrainLength(), 2000.0f);
    // A period shorter than the pulse leaves no rest, never a negative one.
    EXPECT_FLOAT_EQ(p.SetPeriod(0.1f), 0.6f);
    EXPECT_EQ(p.EndLen(), 0.0f);
    EXPECT_FLOAT_EQ(p.SetFrequency(100.0f), 100.0f);
    EXPECT_FLOAT_EQ(p.SetFrequency(0.0f), 100.0f);  // no division by zero, no change
}

TEST(RizavPattern, ChargeBalance)
{
    auto p = Rizav();
    p->SetPhase1Amp(-10);
    EXPECT_EQ(p->Phase1Amp(), -10.0f);
    EXPECT_EQ(p->Phase2Amp(), 10.0f);
    EXPECT_FLOAT_EQ(p->Phase2Len(), 100.0f);

    // Mode 3 balances at a ratio of 4: NearestAmplitude(2.5) is 3.
    p->SetChargeBalanceMode(3);
    EXPECT_EQ(p->BalanceMode(), 3);
    EXPECT_EQ(p->ChargeBalMult(), 0);
    EXPECT_EQ(p->Phase2Amp(), 3.0f);
    EXPECT_NEAR(p->Phase2Len(), 333.33f, 0.01f);
    EXPECT_NEAR(Charge(*p), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(p->Period(), 100.0f);

    // Out of range modes are ignored.
    p->SetChargeBalanceMode(5);
    p->SetChargeBalanceMode(-1);
    EXPECT_EQ(p->BalanceMode(), 3);

    // With balancing on the second phase follows the first only.
    const Phases before = p->Phases();
    p->SetPhase2Amp(50);
    p->SetPhase2Len(1000, true);
    EXPECT_EQ(p->Phases(), before);

    // Lengthening the first phase lengthens the second at the same ratio.
    p->SetPhase1Len(200, false);
    EXPECT_FLOAT_EQ(p->Phase1Len(), 200.0f);
    EXPECT_NEAR(p->Phase2Len(), 666.67f, 0.01f);
    EXPECT_NEAR(Charge(*p), 0.0f, 0.01f);

    // A pulse that does not fit the period changes nothing without grow and
    // lengthens the period with it.
    const Phases fitting = p->Phases();
    p->SetPhase1Len(30000, false);
    EXPECT_EQ(p->Phases(), fitting);
    p->SetPhase1Len(30000, true);
    EXPECT_FLOAT_EQ(p->Phase1Len(), 30000.0f);
    EXPECT_NEAR(p->Phase2Len(), 100000.0f, 0.1f);
    EXPECT_GT(p->Period(), 130.0f);
    EXPECT_GE(p->EndLen(), Tick - 0.1f);
    EXPECT_NEAR(Charge(*p), 0.0f, 1.0f);

    // A first phase of 0 µA gives a silent second phase k times as long.
    auto q = Rizav();
    q->SetChargeBalanceMode(2);
    q->BalancePhases(2, RizavPattern::Phase1, RizavPattern::ParamAmplitude, 0.0f, false);
    EXPECT_EQ(q->Phase2Amp(), 0.0f);
    EXPECT_FALSE(std::signbit(q->Phase2Amp()));
    EXPECT_FLOAT_EQ(q->Phase2Len(), 200.0f);

    auto open = Rizav();
    open->SetChargeBalanceMode(0);
    EXPECT_FALSE(open->BalanceEnabled());
    EXPECT_EQ(open->Phases(), DefaultPhases());
}

TEST(RizavPattern, Polarity)
{
    auto p = Rizav();
    p->SetPolarity(Stim::Negative);  // already negative first
    EXPECT_EQ(p->Phases(), DefaultPhases());
    p->SetPolarity(Stim::Positive);
    EXPECT_EQ(p->Phase1Amp(), 3.0f);
    EXPECT_EQ(p->Phase2Amp(), -3.0f);
    EXPECT_EQ(p->Polarity(), 1);

    // Lengths travel with the amplitudes.
    p->SetChargeBalanceMode(2);
    p->SetPolarity(Stim::Negative);
    EXPECT_EQ(p->Phase1Amp(), -2.0f);
    EXPECT_FLOAT_EQ(p->Phase1Len(), 150.0f);
    EXPECT_EQ(p->Phase2Amp(), 3.0f);
    EXPECT_FLOAT_EQ(p->Phase2Len(), 100.0f);
}

TEST(RizavPattern, RepairShiftsJoinsOntoTheTickGrid)
{
    // A 50 µs first phase ends mid-tick; an inter-phase interval of 10 µs
    // would put the second phase's start inside the same tick. The repair
    // moves the interval's end so that the edit goes through, taking the
    // time from the rest.
    auto p = RizavPattern(248, Tick, Tick, Subtick, 1.0f, 0, 127.0f);
    ASSERT_TRUE(p.SetPhaseLen(1, 50));
    const Phases before = p.Phases();
    ASSERT_TRUE(p.SetPhaseLen(2, 10));
    EXPECT_TRUE(p.PhasesValid(p.Phases(), p.MaxCmds()));
    EXPECT_NE(p.IPI(), 10.0f);
    EXPECT_LT(std::fabs(p.IPI() - 10.0f), Tick);
    EXPECT_FLOAT_EQ(p.PeriodUsec(), 100000.0f - 50.0f - 90.0f);
    EXPECT_EQ(p.Phase1Amp(), before[1].amp);
    EXPECT_EQ(p.Phase2Amp(), before[3].amp);
    EXPECT_TRUE(p.Update());

    // Random edits through the guarded setters: every accepted list passes
    // validation, a refused one leaves the phases as they were, and the
    // stimulating phases keep their current. (A silent phase shorter than
    // the tick it shares passes validation yet cannot be written; Update
    // then reports false and the pattern is not played.)
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> which(0, 5);
    std::uniform_real_distribution<float> len(0.0f, 400.0f);
    int accepted = 0;
    int repaired = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        const int i = std::min(which(rng), 4);
        const Phases was = p.Phases();
        Phases asked = was;
        asked[i].len = std::round(len(rng));
        const bool ok = p.SetPhaseLen(i, asked[i].len);
        if (ok) {
            ++accepted;
            repaired += p.Phases() != asked;
            ASSERT_EQ(p.PhaseCount(), 6);
            ASSERT_TRUE(p.PhasesValid(p.Phases(), p.MaxCmds())) << iter;
        } else {
            ASSERT_EQ(p.Phases(), was) << iter;
        }
        ASSERT_EQ(p.Phase1Amp(), -3.0f);
        ASSERT_EQ(p.Phase2Amp(), 3.0f);
        if (p.EndLen() < 1000.0f)
            p.SetPhaseLen(5, 90000.0f);
    }
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(repaired, 20);  // the walk reaches the repair, not only valid edits
}

TEST(RizavPattern, RepairNeverCutsThePattern)
{
    // Four words fit the defaults. With room for three, the repair must not
    // drop the rest phase to make them fit: a cut pattern would run at
    // 3.3 kHz instead of 10 Hz.
    auto p = Rizav(1.0f, 4);
    EXPECT_EQ(p->MaxCmds(), 3);
    EXPECT_FALSE(p->Update());
    EXPECT_EQ(p->PhaseCount(), 6);
    EXPECT_FLOAT_EQ(p->Period(), 100.0f);
    uint32_t out[StimPattern::MaxRequestWords];
    EXPECT_EQ(p->WordArray(out), -1);
    EXPECT_FALSE(p->SetPhaseLen(2, 150));
    EXPECT_EQ(p->Phases(), DefaultPhases());

    auto fits = Rizav(1.0f, 5);
    EXPECT_EQ(fits->WordArray(out), 5);
}

TEST(RizavPattern, AdjustPhaseLenAndOffsetShift)
{
    auto p = Rizav();
    Phases list = p->Phases();
    // Lengthening the interval takes from the rest.
    EXPECT_TRUE(p->AdjustPhaseLen(list, 2, false, 20.0f));
    EXPECT_FLOAT_EQ(list[2].len, 120.0f);
    EXPECT_FLOAT_EQ(list[5].len, 99680.0f);
    // Shortening gives to the rest.
    EXPECT_TRUE(p->AdjustPhaseLen(list, 2, false, -120.0f));
    EXPECT_FLOAT_EQ(list[2].len, 0.0f);
    EXPECT_FLOAT_EQ(list[5].len, 99800.0f);
    // Below zero, beyond the silent time, too few phases or a bad index.
    EXPECT_FALSE(p->AdjustPhaseLen(list, 2, false, -1.0f));
    EXPECT_FALSE(p->AdjustPhaseLen(list, 2, false, 99700.0f));
    Phases shortList(list.begin(), list.begin() + 5);
    EXPECT_FALSE(p->AdjustPhaseLen(shortList, 2, false, 1.0f));
    EXPECT_FALSE(p->AdjustPhaseLen(list, 6, false, 1.0f));
    // With amplitude scaling the charge stays.
    EXPECT_TRUE(p->AdjustPhaseLen(list, 1, true, 100.0f));
    EXPECT_FLOAT_EQ(list[1].len, 200.0f);
    EXPECT_FLOAT_EQ(list[1].amp, -1.5f);
    EXPECT_FALSE(p->AdjustPhaseLen(list, 1, true, -200.0f));  // no length to carry it

    // A first phase shifted to start and end inside one tick, more than a
    // tenth into it, is the one shift that is not ok.
    const Phases shortPulse = Lengths({10, 10, 0, 0, 0, 1000}, {0, 3, 0, 0, 0, 0});
    EXPECT_FALSE(p->OffsetShiftOk(shortPulse, 0.0f));
    EXPECT_TRUE(p->OffsetShiftOk(shortPulse, -10.0f));  // starts on a tick
    EXPECT_TRUE(p->OffsetShiftOk(shortPulse, 20.0f));   // crosses a tick
    EXPECT_TRUE(p->OffsetShiftOk(p->Phases(), 0.0f));   // longer than a tick
    EXPECT_FALSE(p->OffsetShiftOk(Phases{}, 0.0f));
}
