// Widths, gaps and exhaust intervals the stimulator's ticks cannot time:
// over every first-phase width and inter-phase gap from 0 to 200 µs, and
// every exhaust interval from 0 to 200 µs with every width and gap, typed in
// either order into a pattern as the pattern editor does for each of the
// stimulation model's front ends, every edit is either taken, and the words
// then play the phases as the pattern holds them, or refused with a reason
// and nothing changed. The words' fast settle is on exactly over the exhaust
// interval the pattern holds (and the form shows), from a tick no current
// shares, and nowhere without one. A pattern that takes an edit never fails
// to encode later.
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

// The words' fast settle against the exhaust interval the pattern holds:
// on within a µs of where the exhaust starts and off within a µs of where it
// ends, over no current, the width the form shows; none without an exhaust
// or a resistor to apply it.
std::string SettlesAsHeld(const RizavPattern& p, const std::vector<uint32_t>& words)
{
    const std::vector<StimWaveform::Stretch> settle = StimWaveform::FastSettle(words);
    const bool resistor = p.ExhaustResistance() > 0.0f && p.ExhaustResistance() < 1e9f;
    if (!resistor || !(p.Exhaust() > 0.0f))
        return settle.empty() ? std::string() : "fast settle without an exhaust: " + StimWaveform::List(settle);
    double start = 0.0;
    for (int i = 0; i < 4; ++i)
        start += double(p.PhaseLen(i));
    const double end = start + double(p.Exhaust());
    std::ostringstream o;
    if (settle.size() != 1)
        o << "fast settle in " << settle.size() << " stretches: " << StimWaveform::List(settle);
    else if (settle[0].steps != 0)
        o << "fast settle over current: " << StimWaveform::List(settle);
    else if (std::fabs(settle[0].start - start) >= 1.0 || std::fabs(settle[0].end - end) >= 1.0
             || Whole(float(settle[0].end - settle[0].start)) != Whole(p.Exhaust()))
        o << "fast settle " << StimWaveform::List(settle) << "against the exhaust [" << start << "," << end << ")";
    return o.str();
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
    const std::vector<uint32_t> cycle(words + 1, words + n);
    const std::string output =
        StimWaveform::Differences(StimWaveform::FromWords(cycle), StimWaveform::FromPhases(phases));
    return output.empty() ? SettlesAsHeld(p, cycle) : output;
}

enum Field { Width, Gap, Exhaust };
const char* const FieldNames[] = {"width ", "gap ", "exhaust "};

// Edits typed into patterns as the form types them, each counted as taken,
// moved (onto the tick grid by the pattern's repair) or refused, with the
// first faults found: a refusal that changed the phases, a moved value
// movedFault finds wrong, words that do not play as the pattern holds.
struct Edits
{
    const FrontEnd& fe;
    std::function<std::string(Field, float held, float asked)> movedFault;
    int taken = 0, moved = 0, refused = 0, failures = 0;
    std::ostringstream first;

    void Type(RizavPattern& p, Field field, int typed, const std::string& where)
    {
        const float asked = Asked(float(typed), fe.phaseStep);
        const std::vector<StimPattern::phase> before = p.Phases();
        const float held = field == Width ? p.SetPhase1Len(asked, false)
                           : field == Gap ? p.SetIPI(asked, false)
                                          : p.SetExhaustLen(asked, false);
        std::string fault;
        if (p.LastRefusal() != RizavPattern::Taken) {
            ++refused;
            if (p.Phases() != before)
                fault = "refused, yet the phases changed";
        } else if (Whole(held) != Whole(asked)) {
            ++moved;
            if (movedFault)
                fault = movedFault(field, held, asked);
        } else {
            ++taken;
        }
        if (fault.empty())
            fault = PlaysAsHeld(p);
        if (!fault.empty() && failures++ < 5)
            first << where << ", " << FieldNames[field] << typed << ": " << fault << "\n";
    }
    // Every value 0 to 200 of the outer field typed into a new pattern, each
    // followed by every value 0 to 200 of the inner one.
    void Grid(const RizavPattern& made, Field outerField, Field innerField)
    {
        for (int outer = 0; outer <= 200; ++outer) {
            RizavPattern once = made;
            const std::string where = FieldNames[outerField] + std::to_string(outer) + " first";
            Type(once, outerField, outer, where);
            for (int inner = 0; inner <= 200; ++inner) {
                RizavPattern p = once;
                Type(p, innerField, inner, where);
            }
        }
    }
    std::string Counts() const
    {
        return std::to_string(taken) + " taken, " + std::to_string(moved) + " moved, " + std::to_string(refused) +
               " refused";
    }
    void Record() const
    {
        ::testing::Test::RecordProperty("taken", taken);
        ::testing::Test::RecordProperty("moved", moved);
        ::testing::Test::RecordProperty("refused", refused);
    }
};

class TimingTable : public ::testing::TestWithParam<FrontEnd>
{
};

} // namespace

TEST_P(TimingTable, EveryWidthAndGapPlaysAsHeldOrIsRefused)
{
    const FrontEnd& fe = GetParam();
    auto made = Rizav(fe.step, StimPattern::MaxRequestWords, fe.ampMax, fe.mode);
    made->SetExhaustResistance(fe.exhaustOhm);
    Edits edits{fe, {}};
    edits.Grid(*made, Width, Gap);
    edits.Grid(*made, Gap, Width);
    EXPECT_EQ(edits.failures, 0) << edits.first.str();
    // Most of the grid plays; what is refused is a change of output that
    // the ticks cannot place within a µs of where the phases put it.
    EXPECT_GT(edits.taken, 10 * edits.refused) << edits.Counts();
    edits.Record();
}

// Every exhaust interval with every width and every gap, typed in either
// order: an exhaust is taken in whole ticks (at least one), the nearest to
// the one typed; where the pulse ends inside a tick, the pattern moves the
// pulse onto the tick's end (its offset, or else its gap) and says so by
// the moved value, or refuses the edit.
class ExhaustTable : public TimingTable
{
};

TEST_P(ExhaustTable, EveryExhaustWithEveryWidthAndGapSettlesAsHeldOrIsRefused)
{
    const FrontEnd& fe = GetParam();
    auto made = Rizav(fe.step, StimPattern::MaxRequestWords, fe.ampMax, fe.mode);
    made->SetExhaustResistance(fe.exhaustOhm);
    const bool resistor = fe.exhaustOhm > 0.0f;
    const float T = 33.333332f;
    // An exhaust moves to the nearest whole tick, never to none.
    Edits edits{fe, [&](Field field, float held, float asked) {
                    if (field == Exhaust && resistor
                        && (std::fabs(held - T * std::round(held / T)) > 0.01f || !(held > 0.0f)
                            || std::fabs(held - asked) > std::max(T / 2.0f + 0.01f, T - asked)))
                        return "exhaust moved to " + std::to_string(held) + ", not the nearest tick";
                    return std::string();
                }};
    for (const Field other : {Width, Gap}) {
        edits.Grid(*made, other, Exhaust);
        edits.Grid(*made, Exhaust, other);
    }
    EXPECT_EQ(edits.failures, 0) << edits.first.str();
    // What is refused is mostly a width too short for its tick, with any
    // exhaust.
    EXPECT_GT(edits.taken + edits.moved, 5 * edits.refused) << edits.Counts();
    edits.Record();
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

// The front ends with an exhaust resistor, balanced and open.
INSTANTIATE_TEST_SUITE_P(
    StimModel, ExhaustTable,
    ::testing::Values(FrontEnd{"sorvel2_stim_A2", 1.0f, 15000.0f, 100.0f, 0.0f, 1},
                      FrontEnd{"garrit2_stim_A3_open", 1.0f, 1500.0f, 5000.0f, 0.0f, 0}),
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

// One rule for a width: typed after any other width, it is taken or refused
// as it is typed into a new pattern, and taken as typed (the gap a repair
// moved for the width before is first put back to the one asked for; the
// repair may then move it its own way, and says so).
TEST(TimingRows, AWidthIsTakenOrRefusedWhateverWidthCameBefore)
{
    int differ = 0;
    std::ostringstream first;
    for (const int mode : {1, 0}) {
        auto made = Rizav(1.0f, StimPattern::MaxRequestWords, 127.0f, mode);
        for (int to = 0; to <= 200; ++to) {
            RizavPattern direct = *made;
            direct.SetPhase1Len(float(to), false);
            for (int from = 0; from <= 200; ++from) {
                RizavPattern p = *made;
                p.SetPhase1Len(float(from), false);
                p.SetPhase1Len(float(to), false);
                if (p.LastRefusal() == direct.LastRefusal()
                    && (p.LastRefusal() != RizavPattern::Taken || p.Phase1Len() == direct.Phase1Len()))
                    continue;
                if (differ++ < 5)
                    first << "mode " << mode << ", " << from << " then " << to << ": "
                          << (p.LastRefusal() == RizavPattern::Taken ? "taken" : "refused") << " as "
                          << p.ToString() << ", typed alone "
                          << (direct.LastRefusal() == RizavPattern::Taken ? "taken" : "refused") << " as "
                          << direct.ToString() << "\n";
            }
        }
    }
    EXPECT_EQ(differ, 0) << first.str();
}

// Exhaust intervals on a front end with a 100 ohm resistor: each settles in
// whole ticks, the nearest to the one typed, and never in a tick the
// current shares: after a 60 us first phase (the pulse ends at 220 us, in
// the tick from 200 us) the pulse moves onto that tick's end by its offset.
TEST(TimingRows, ExhaustsSettleInWholeTicksAfterTheCurrent)
{
    struct Row
    {
        const char* name;
        float width;  // 0: left at 100
        float typed;
        float held;
        float offset;
        float settleOn;  // µs of the cycle
    };
    const float T = 33.333332f;
    const Row rows[] = {
        {"100", 0, 100, 3 * T, 0, 9 * T},        {"50 to two ticks", 0, 50, 2 * T, 0, 9 * T},
        {"40 to one tick", 0, 40, T, 0, 9 * T},  {"20 to one tick", 0, 20, T, 0, 9 * T},
        {"17 to one tick", 0, 17, T, 0, 9 * T},  {"after a 60 us width", 60, 100, 3 * T, T - 20, 7 * T},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool widthFirst : {true, false}) {
            auto p = Rizav(1.0f, StimPattern::MaxRequestWords, 127.0f);
            p->SetExhaustResistance(100.0f);
            if (r.width > 0 && widthFirst)
                p->SetPhase1Len(r.width, false);
            p->SetExhaustLen(r.typed, false);
            if (r.width > 0 && !widthFirst)
                p->SetPhase1Len(r.width, false);
            EXPECT_EQ(p->LastRefusal(), RizavPattern::Taken);
            EXPECT_NEAR(p->Exhaust(), r.held, 0.01f);
            EXPECT_NEAR(p->PhaseLen(0), r.offset, 0.01f);
            uint32_t words[StimPattern::MaxRequestWords];
            const int n = p->WordArray(words);
            ASSERT_GT(n, 1);
            const auto settle = StimWaveform::FastSettle(std::vector<uint32_t>(words + 1, words + n));
            ASSERT_EQ(settle.size(), 1u) << StimWaveform::List(settle);
            EXPECT_NEAR(settle[0].start, r.settleOn, 0.01);
            EXPECT_NEAR(settle[0].end - settle[0].start, r.held, 0.01);
            EXPECT_EQ(settle[0].steps, 0);
            EXPECT_EQ(PlaysAsHeld(*p), "");
        }
    }

    // A line of a file with an exhaust the ticks cannot time does not play
    // as written (its holder refuses it); one they can time does.
    for (const auto& line : {std::make_pair("20", false), std::make_pair("33", true), std::make_pair("67", true)}) {
        auto p = Rizav();
        std::vector<std::string> errors, warnings;
        ASSERT_TRUE(p->FromString(std::string("Bi-Phasic:(0,0)(100,-3)(100,0)(100,3)(") + line.first
                                      + ",0)(99000,0):DurationMsec=[1000]:ChargeBalanceIdx=[1]",
                                  1.0f, errors, warnings));
        EXPECT_EQ(p->PhasesPlayable(p->Phases(), p->MaxCmds()), line.second) << line.first;
    }
}
