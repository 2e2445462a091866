// Widths and gaps the stimulator's ticks cannot time: over every first-phase
// width and inter-phase gap from 0 to 200 µs, typed in either order into a
// pattern as the pattern editor does for each of the stimulation model's
// front ends, every edit is either taken, and the words then play the
// phases as the pattern holds them, or refused with a reason and nothing
// changed. A pattern that takes an edit never fails to encode later.
#include "TestPatterns.h"

#include "StimWaveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

using namespace TestPatterns;

namespace {

struct FrontEnd
{
    const char* name;
    float step;        // µA per step (the first resolution, or the typed one)
    float ampMax;      // µA
    float exhaustOhm;  // 0: no exhaust resistor
    float phaseStep;   // µs the form rounds times to; 0: none
    int mode;          // charge balance
};

// How the form shows a time: a whole number, halves up.
long Whole(float us)
{
    return long(std::floor(double(us) + 0.5));
}

// The form's quantising of a typed time to the front end's phase step.
float Asked(float typed, float phaseStep)
{
    if (phaseStep == 0.0f)
        return typed;
    const double q = double(typed) / double(phaseStep);
    return float(double(std::lround(q)) * double(phaseStep));
}

// The words of the pattern against the phases it holds.
std::string PlaysAsHeld(RizavPattern& p)
{
    if (!p.Update())
        return "does not encode";
    uint32_t words[StimPattern::MaxRequestWords];
    const int n = p.WordArray(words);
    if (n < 1)
        return "no words";
    std::vector<std::pair<double, int>> phases;
    for (const StimPattern::phase& ph : p.Phases())
        phases.push_back({double(ph.len), int(std::lround(ph.amp / p.AmpStepSize()))});
    return StimWaveform::Differences(StimWaveform::FromWords(std::vector<uint32_t>(words + 1, words + n)),
                                     StimWaveform::FromPhases(phases));
}

class TimingTable : public ::testing::TestWithParam<FrontEnd>
{
};

} // namespace

TEST_P(TimingTable, EveryWidthAndGapPlaysAsHeldOrIsRefused)
{
    const FrontEnd& fe = GetParam();
    auto made = Rizav(fe.step, StimPattern::MaxRequestWords, fe.ampMax, fe.mode);
    made->SetExhaustResistance(fe.exhaustOhm);
    int taken = 0, moved = 0, refused = 0, failures = 0;
    std::ostringstream first;
    // One edit typed into the pattern: its outcome counted and checked.
    const auto type = [&](RizavPattern& p, bool gap, int typed, const std::string& where) {
        const float asked = Asked(float(typed), fe.phaseStep);
        const std::vector<StimPattern::phase> before = p.Phases();
        const float held = gap ? p.SetIPI(asked, false) : p.SetPhase1Len(asked, false);
        std::string fault;
        if (p.LastRefusal() != RizavPattern::Taken) {
            ++refused;
            if (p.Phases() != before)
                fault = "refused, yet the phases changed";
        } else if (Whole(held) != Whole(asked)) {
            ++moved;  // the pattern's repair moved it onto the tick grid
        } else {
            ++taken;
        }
        if (fault.empty())
            fault = PlaysAsHeld(p);
        if (!fault.empty() && failures++ < 5)
            first << where << ", " << (gap ? "gap " : "width ") << typed << ": " << fault << "\n";
    };
    for (int gapFirst = 0; gapFirst < 2; ++gapFirst) {
        for (int outer = 0; outer <= 200; ++outer) {
            RizavPattern once = *made;
            const std::string where = std::string(gapFirst ? "gap " : "width ") + std::to_string(outer) + " first";
            type(once, gapFirst == 1, outer, where);
            for (int inner = 0; inner <= 200; ++inner) {
                RizavPattern p = once;
                type(p, gapFirst == 0, inner, where);
            }
        }
    }
    EXPECT_EQ(failures, 0) << first.str();
    // Most of the grid plays; what is refused is a change of output that
    // the ticks cannot place within a µs of where the phases put it.
    EXPECT_GT(taken, 10 * refused) << taken << " taken, " << moved << " moved, " << refused << " refused";
    RecordProperty("taken", taken);
    RecordProperty("moved", moved);
    RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(
    StimModel, TimingTable,
    ::testing::Values(FrontEnd{"sorvel2_stim_A2", 1.0f, 15000.0f, 100.0f, 0.0f, 1},
                      FrontEnd{"garrit3_stim_B1", 0.5f, 250.0f, 0.0f, 0.0f, 1},
                      FrontEnd{"garrit2_stim_A3", 1.0f, 1500.0f, 5000.0f, 0.0f, 1},
                      FrontEnd{"sorvel_stim_B2_tick_steps", 5.0f, 15000.0f, 0.0f, 33.33f, 1},
                      FrontEnd{"ulmo32_stim_C1_typed_step", 5.0f, 100000.0f, 0.0f, 0.0f, 1},
                      FrontEnd{"tovik2_stim_hc_C3_open", 1.0f, 1500.0f, 0.0f, 0.0f, 0}),
    [](const ::testing::TestParamInfo<FrontEnd>& i) { return std::string(i.param.name); });

// Entries that once failed to play: each plays as the pattern holds it,
// balances included.
TEST(TimingRows, WhatFailedToPlayPlaysAsHeld)
{
    struct Row
    {
        const char* name;
        float step;
        std::function<void(RizavPattern&)> edit;
        float phase2Len;
        float phase2Amp;
    };
    const auto gap = [](float us) { return [us](RizavPattern& p) { p.SetIPI(us, false); }; };
    const auto width = [](float us) { return [us](RizavPattern& p) { p.SetPhase1Len(us, false); }; };
    const auto balance = [](int mode) {
        return [mode](RizavPattern& p) {
            p.SetPhase1Len(300, false);
            p.SetPhase1Amp(-30);
            p.SetChargeBalanceMode(mode);
        };
    };
    const Row rows[] = {
        {"gap 34", 1.0f, gap(34), 100, 3},
        {"gap 40", 1.0f, gap(40), 100, 3},
        {"gap 50", 1.0f, gap(50), 100, 3},
        {"width 60", 1.0f, width(60), 60, 3},
        {"width 50", 1.0f, width(50), 50, 3},
        {"1:4 at 2 uA", 2.0f, balance(3), 1125, 8},
        {"1:2 at 2 uA", 2.0f, balance(2), 562.5f, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto p = Rizav(r.step, StimPattern::MaxRequestWords, 127.0f * r.step);
        r.edit(*p);
        EXPECT_EQ(p->LastRefusal(), RizavPattern::Taken);
        EXPECT_FLOAT_EQ(p->Phase2Len(), r.phase2Len);
        EXPECT_FLOAT_EQ(p->Phase2Amp(), r.phase2Amp);
        EXPECT_EQ(PlaysAsHeld(*p), "");
    }
}

// A balance the ticks cannot time changes neither phase nor the period, and
// a balance mode that cannot be made is not taken.
TEST(TimingRows, AnUntimeableBalanceChangesNothing)
{
    auto p = Rizav(1.0f, StimPattern::MaxRequestWords, 127.0f, 2);
    p->SetIPI(3, false);
    ASSERT_EQ(p->LastRefusal(), RizavPattern::Taken);
    const std::vector<StimPattern::phase> before = p->Phases();
    const unsigned int changes = p->ChangeCount();
    p->SetPhase1Amp(-47);
    EXPECT_EQ(p->LastRefusal(), RizavPattern::CannotEncode);
    EXPECT_EQ(p->Phases(), before);
    EXPECT_EQ(p->ChangeCount(), changes);
    EXPECT_EQ(PlaysAsHeld(*p), "");

    // The same first phase, open: 1:2 cannot be made, so the mode stays.
    auto open = Rizav(1.0f, StimPattern::MaxRequestWords, 127.0f, 0);
    open->SetIPI(3, false);
    open->SetPhase1Amp(-47);
    ASSERT_EQ(open->Phase1Amp(), -47.0f);
    const std::vector<StimPattern::phase> unbalanced = open->Phases();
    open->SetChargeBalanceMode(2);
    EXPECT_EQ(open->BalanceMode(), 0);
    EXPECT_EQ(open->LastRefusal(), RizavPattern::CannotEncode);
    EXPECT_EQ(open->Phases(), unbalanced);
    // One that fits is taken.
    open->SetChargeBalanceMode(1);
    EXPECT_EQ(open->BalanceMode(), 1);
    EXPECT_EQ(open->Phase2Amp(), 47.0f);
}
