// Encoding patterns into the cycle-count word and 32-bit command words: the
// exact words for known patterns, the word budget, and the cached array.
#include "StimAtom.h"
#include "TestPatterns.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace TestPatterns;

namespace {

std::vector<uint32_t> Words(StimPattern& p)
{
    std::vector<uint32_t> out(StimPattern::MaxRequestWords, 0xDEADBEEFu);
    const int n = p.WordArray(out.data());
    out.resize(n < 0 ? 0 : n);
    return out;
}

unsigned Ticks(uint32_t w)
{
    return w >> 16;
}

} // namespace

TEST(StimAtom, Packing)
{
    struct Case
    {
        const char* name;
        StimAtom atom;
        uint32_t word;
    };
    const Case cases[] = {
        {"defaults", StimAtom(), 0x0001C000u},
        {"negative", StimAtom(-3, 3, true, 0, true, false), 0x0003A003u},
        {"positive with delay", StimAtom(3, 1, true, 16, true, false), 0x0001B083u},
        {"amplitude beyond 127", StimAtom(-200, 1, false, 0, false, false), 0x0001007Fu},
        {"most negative int", StimAtom(INT32_MIN, 1, false, 0, false, false), 0x0001007Fu},
        {"all flags", StimAtom(127, 65535, true, 31, true, true), 0xFFFFFFFFu},
        // Fields beyond their width stop at their largest value and never
        // reach the neighbouring bits.
        {"delay beyond 31", StimAtom(0, 1, false, 40, false, false), 0x00011F00u},
        {"length beyond 65535", StimAtom(0, 70000, false, 0, false, false), 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        uint32_t w = 0;
        EXPECT_TRUE(c.atom.WriteCmd(&w)) << c.name;
        EXPECT_EQ(w, c.word) << c.name << std::hex << " got 0x" << w;
    }
    EXPECT_FALSE(StimAtom().WriteCmd(nullptr));

    StimAtom a(5, 9, true, 3, false, false);
    a.Reset();
    EXPECT_EQ(a.mAmplitude, 0);
    EXPECT_EQ(a.mLength, 1u);
    EXPECT_FALSE(a.mTransition);
    EXPECT_EQ(a.mDelay, 0u);
    EXPECT_TRUE(a.mAmplifier);
    EXPECT_TRUE(a.mFastSettle);
}

TEST(StimCommandWords, DefaultBiphasicPattern)
{
    auto p = Rizav();
    EXPECT_EQ(Words(*p),
              (std::vector<uint32_t>{10, 0x0003A003u, 0x00038000u, 0x0003A083u, 0x0BAF0000u}));
    EXPECT_EQ(p->WordCount(), 5);
    EXPECT_TRUE(p->ArrayIsCurrent());
}

TEST(StimCommandWords, SubTickTransitions)
{
    auto p = Rizav();
    p->SetPhases(Lengths({0, 50, 100, 50, 0, 99800}, {0, -3, 0, 3, 0, 0}));
    EXPECT_EQ(Words(*p), (std::vector<uint32_t>{10, 0x0001A003u, 0x00019003u, 0x00028000u,
                                                 0x0001B083u, 0x0001A083u, 0x0BB20000u}));
}

TEST(StimCommandWords, KnownWords)
{
    struct Case
    {
        const char* name;
        Phases phases;
        float exhaustOhms;
        std::vector<uint32_t> words;
    };
    const std::vector<Case> cases = {
        // 65,535 + 54,465 ticks; a silent last phase leaves the neural
        // amplifier on.
        {"long silent last phase",
         Lengths({100, 4000000}, {3, 0}),
         0,
         {0x0003A083u, 0xFFFF0000u, 0xD4C10000u}},
        {"exhaust phase with fast settle",
         Lengths({0, 100, 100, 100, 100, 99600}, {0, -3, 0, 3, 0, 0}),
         1000,
         {0x0003A003u, 0x00038000u, 0x0003A083u, 0x0003C000u, 0x0BAC0000u}},
        {"exhaust resistance out of range",
         Lengths({0, 100, 100, 100, 100, 99600}, {0, -3, 0, 3, 0, 0}),
         1.0e9f,
         {0x0003A003u, 0x00038000u, 0x0003A083u, 0x00038000u, 0x0BAC0000u}},
        // A 32.5 µs remainder: the delay stops at 31 and the transition bit
        // stays clear (the active phase switches off after the delay).
        {"remainder of 32.5 us",
         Lengths({32.5f, 100}, {3, 0}),
         0,
         {0x00019F83u, 0x00020000u, 0x00011F00u}},
        // Remainder after the last phase: one more tick with the delay.
        {"final sub-tick word",
         Lengths({50}, {-4}),
         0,
         {0x0001A004u, 0x00019004u}},
        // Short of a whole tick by less than 0.015 tick: rounded up.
        {"rounded up",
         Lengths({33, 99967}, {2, 0}),
         0,
         {0x0001A082u, 0x0BB70000u}},
    };
    for (const Case& c : cases) {
        PlainPattern p;
        p.SetPhases(c.phases);
        ASSERT_EQ(p.PhaseCount(), static_cast<int>(c.phases.size())) << c.name;
        p.SetExhaustResistance(c.exhaustOhms);
        p.SetTrainLength(FLT_MAX);
        std::vector<uint32_t> words = Words(p);
        ASSERT_FALSE(words.empty()) << c.name;
        EXPECT_EQ(words[0], 4095u) << c.name << ": an endless train writes 4095";
        words.erase(words.begin());
        EXPECT_EQ(words, c.words) << c.name;
    }
}

TEST(StimCommandWords, CycleCountWord)
{
    auto p = Rizav();
    uint32_t w = 0;
    EXPECT_FALSE(p->WriteOpxCmd(nullptr));
    p->SetCycleCount(3);
    EXPECT_TRUE(p->WriteOpxCmd(&w));
    EXPECT_EQ(w, 3u);
    p->SetCycleCount(10000);
    p->WriteOpxCmd(&w);
    EXPECT_EQ(w, 4095u);
    p->SetTrainLength(FLT_MAX);
    p->WriteOpxCmd(&w);
    EXPECT_EQ(w, 4095u);
}

TEST(StimCommandWords, SilentAndOverriddenPatternsKeepOnlyLengths)
{
    auto p = Rizav();
    p->SetPhaseAmp(1, 0);
    p->SetPhaseAmp(3, 0);
    const std::vector<uint32_t> silent = Words(*p);
    ASSERT_EQ(silent.size(), 5u);
    for (size_t i = 1; i < silent.size(); ++i)
        EXPECT_EQ(silent[i] & 0xFFFFu, 0u) << i;
    EXPECT_EQ(Ticks(silent[1]), 3u);
    EXPECT_EQ(Ticks(silent[4]), 2991u);

    // The engine's pause items: the override with 0 silences an active
    // pattern, without counting a change.
    auto q = Rizav();
    const unsigned count = q->ChangeCount();
    q->SetCmdOverride(true, 0);
    EXPECT_EQ(q->ChangeCount(), count);
    EXPECT_TRUE(q->ArrayIsCurrent());
    const std::vector<uint32_t> paused = Words(*q);
    EXPECT_EQ(paused, silent);
    const unsigned updates = q->UpdateCount();
    q->SetCmdOverride(true, 0);  // unchanged: no rebuild
    EXPECT_EQ(q->UpdateCount(), updates);
    q->SetCmdOverride(true, 0x1234);
    EXPECT_EQ(Words(*q)[1], 0x00031234u);
    q->SetCmdOverride(false, 0);
    EXPECT_EQ(Words(*q)[1], 0x0003A003u);
}

TEST(StimCommandWords, DebugSequence)
{
    PlainPattern p;
    uint32_t out[5] = {77, 0, 0, 0, 0};
    EXPECT_EQ(p.WriteDebugCmds(nullptr), 0);
    EXPECT_EQ(p.WriteDebugCmds(out), 5);
    EXPECT_EQ(out[0], 77u);
    EXPECT_EQ(out[1], 0x0003E02Fu);
    EXPECT_EQ(out[2], 0x0003E000u);
    EXPECT_EQ(out[3], 0x0003E0AFu);
    EXPECT_EQ(out[4], 0x0FFFE000u);
}

TEST(StimCommandWords, NearestAmplitude)
{
    PlainPattern p(248, 1.0f);
    EXPECT_EQ(p.NearestAmplitude(0.0f), 0.0f);
    EXPECT_EQ(p.NearestAmplitude(0.2f), 1.0f);  // never rounds a request to none
    EXPECT_EQ(p.NearestAmplitude(-0.2f), -1.0f);
    EXPECT_EQ(p.NearestAmplitude(-2.5f), -3.0f);
    EXPECT_EQ(p.NearestAmplitude(2.4f), 2.0f);
    PlainPattern half(248, 0.5f);
    EXPECT_EQ(half.NearestAmplitude(1.3f), 1.5f);
    PlainPattern none(248, 0.0f);
    EXPECT_EQ(none.NearestAmplitude(5.0f), 0.0f);  // no step, no current
}

// An amplitude that is not a number, or not finite, sets no current, on
// every path by which one reaches a pattern; negative zero is zero.
struct OddAmplitude
{
    const char* name;
    float value;
    const char* text;
};

class OddAmplitudes : public ::testing::TestWithParam<OddAmplitude>
{
protected:
    // A biphasic pattern without current, so any amplitude in a word came
    // from the value under test.
    static std::unique_ptr<RizavPattern> Silent(int mode)
    {
        auto p = Rizav(1.0f, 248, 127.0f, mode);
        p->SetChargeBalanceMode(0);
        p->SetPhase1Amp(0.0f);
        p->SetPhase2Amp(0.0f);
        p->SetChargeBalanceMode(mode);
        return p;
    }
    static void ExpectNoCurrent(RizavPattern& p, const std::string& how)
    {
        const std::vector<uint32_t> words = Words(p);
        ASSERT_FALSE(words.empty()) << how;
        for (size_t i = 1; i < words.size(); ++i)
            EXPECT_EQ(words[i] & 0x7Fu, 0u) << how << ": word " << i << std::hex << " 0x" << words[i];
        for (const StimPattern::phase& ph : p.Phases())
            EXPECT_EQ(ph.amp, 0.0f) << how;
    }
};

TEST_P(OddAmplitudes, SendNoCurrent)
{
    const OddAmplitude c = GetParam();
    for (int mode : {0, 1, 4}) {
        const std::string in = " (balance mode " + std::to_string(mode) + ")";
        auto p = Silent(mode);
        p->SetPhase1Amp(c.value);
        ExpectNoCurrent(*p, "SetPhase1Amp" + in);
        p = Silent(mode);
        p->SetPhase2Amp(c.value);
        ExpectNoCurrent(*p, "SetPhase2Amp" + in);
    }
    auto p = Silent(0);
    p->SetPhaseAmp(1, c.value);
    ExpectNoCurrent(*p, "SetPhaseAmp");
    p->SetPhase(3, {100.0f, c.value});
    ExpectNoCurrent(*p, "SetPhase");
    EXPECT_EQ(p->NearestAmplitude(c.value) == 0.0f, c.value == 0.0f);

    std::vector<std::string> errors, warnings;
    const std::string line = std::string("Bi-Phasic:(0,0)(100,") + c.text
                             + ")(100,0)(100,0)(0,0)(99700,0):DurationMsec=[1000]";
    p->FromString(line, 1.0f, errors, warnings);
    ExpectNoCurrent(*p, line);
}

INSTANTIATE_TEST_SUITE_P(StimCommandWords, OddAmplitudes,
                         ::testing::Values(OddAmplitude{"NaN", NAN, "nan"},
                                           OddAmplitude{"PlusInfinity", INFINITY, "inf"},
                                           OddAmplitude{"MinusInfinity", -INFINITY, "-inf"},
                                           OddAmplitude{"NegativeZero", -0.0f, "-0"}),
                         [](const ::testing::TestParamInfo<OddAmplitude>& info) { return info.param.name; });

TEST(StimCommandWords, ValidationRefusesWhatTheHardwareCannotDo)
{
    PlainPattern p;
    struct Case
    {
        const char* name;
        Phases phases;
        int maxWords;
        bool valid;
    };
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"empty", {}, 0, true},
        {"empty with no room at all", {}, -1, false},
        {"fits exactly", Lengths({100, 100, 100}, {1, 0, 1}), 3, true},
        {"one word too many", Lengths({100, 100, 100}, {1, 0, 1}), 2, false},
        {"two active phases inside one tick", Lengths({50, 50}, {3, -3}), 10, false},
        {"short silent phase after a remainder", Lengths({50, 100, 10}, {0, 3, 0}), 10, true},
        {"active phase too short for the shared tick", Lengths({50, 10, 100}, {0, 3, 0}), 10,
         false},
        {"silent phase between", Lengths({50, 100, 50}, {3, 0, -3}), 10, true},
        {"long phase splits", Lengths({4000000}, {0}), 1, false},
        {"long phase fits two", Lengths({4000000}, {0}), 2, true},
        {"negative length", Lengths({100, -100}, {1, 0}), 10, false},
        {"length not a number", Lengths({nan}, {1}), 10, false},
        {"infinite length", Lengths({inf}, {0}), 10, false},
        {"amplitude not a number", Lengths({100}, {nan}), 10, false},
        {"beyond 2^31 ticks", Lengths({7.2e10f}, {0}), 100000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.PhasesValid(c.phases, c.maxWords), c.valid) << c.name;

    // A silent phase that, with the remainder before it, is shorter than a
    // whole tick passes validation but cannot be written.
    PlainPattern q;
    q.AppendPhase(50, 3);
    q.AppendPhase(10, 0);
    uint32_t out[8];
    EXPECT_TRUE(q.PhasesValid(q.Phases(), 8));
    EXPECT_EQ(q.WriteStimCmds(out, 8), -1);
    EXPECT_FALSE(q.Update());
    EXPECT_EQ(q.WordCount(), 0);
    EXPECT_EQ(q.WordArray(out), -1);
    EXPECT_EQ(q.WriteStimCmds(nullptr, 8), -1);
}

TEST(StimCommandWords, WordBudgetOfOneRequest)
{
    // A channel that claims more than one request can carry is held to 248
    // words, cycle-count word included.
    auto big = Rizav(1.0f, 1024);
    EXPECT_EQ(big->MaxCmds(), StimPattern::MaxRequestWords - 1);
    EXPECT_EQ(Rizav(1.0f, 248)->MaxCmds(), 247);
    EXPECT_EQ(Rizav(1.0f, 20)->MaxCmds(), 19);

    // 247 one-tick phases of alternating current fit; 248 do not.
    PlainPattern p(1024);
    Phases phases;
    for (int i = 0; i < 247; ++i)
        phases.push_back({100, i % 2 ? 0.0f : 5.0f});
    p.SetPhases(phases);
    ASSERT_EQ(p.PhaseCount(), 247);
    EXPECT_EQ(p.WordArray(std::vector<uint32_t>(248).data()), 248);
    phases.push_back({100, 5});
    p.SetPhases(phases);
    EXPECT_EQ(p.PhaseCount(), 247);  // refused
    p.AppendPhase(100, 5);           // unchecked edit
    std::vector<uint32_t> out(248, 0);
    EXPECT_EQ(p.WordArray(out.data()), -1);
}

TEST(StimCommandWords, ArrayRebuiltOnlyWhenChanged)
{
    auto p = Rizav();
    EXPECT_FALSE(p->ArrayIsCurrent());
    uint32_t out[StimPattern::MaxRequestWords];
    EXPECT_EQ(p->WordArray(nullptr), -1);
    EXPECT_EQ(p->UpdateCount(), 0u);  // a null buffer does not update

    EXPECT_EQ(p->WordArray(out), 5);
    EXPECT_EQ(p->UpdateCount(), 1u);
    EXPECT_EQ(p->WordArray(out), 5);
    EXPECT_EQ(p->UpdateCount(), 1u);

    p->Touch();
    EXPECT_FALSE(p->ArrayIsCurrent());
    EXPECT_TRUE(p->Update());
    EXPECT_EQ(p->UpdateCount(), 2u);
    EXPECT_EQ(p->UpdateWordArray(), 5);
    EXPECT_EQ(p->UpdateCount(), 3u);

    // A rebuild that fails leaves the array stale.
    PlainPattern q;
    q.AppendPhase(50, 3);
    EXPECT_TRUE(q.Update());
    q.AppendPhase(10, 0);  // cannot be written
    EXPECT_FALSE(q.Update());
    EXPECT_EQ(q.UpdateWordArray(), 0);
    EXPECT_FALSE(q.ArrayIsCurrent());
    EXPECT_EQ(q.WordArray(out), -1);
}

// Random phase lists, valid or not: the encoder never writes past the room
// it was given, and what it writes lasts as long as the phases, each phase
// boundary within half a microsecond plus the closing tick.
TEST(StimCommandWords, RandomPatternsStayInBudgetAndTime)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> phaseCount(0, 12);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<float> frac(0.0f, 1.0f);
    std::uniform_int_distribution<int> amp(-130, 130);
    std::uniform_int_distribution<int> room(0, 40);
    int encoded = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        PlainPattern p(1024);
        const int n = phaseCount(rng);
        for (int i = 0; i < n; ++i) {
            float len = 0.0f;
            switch (kind(rng)) {
            case 0: len = 0.0f; break;
            case 1: len = std::round(frac(rng) * 200.0f); break;
            case 2: len = frac(rng) * 100.0f; break;
            case 3: len = std::round(frac(rng) * 5.0e6f); break;
            default: len = Tick * std::round(frac(rng) * 20.0f); break;
            }
            p.AppendPhase(len, kind(rng) < 2 ? 0.0f : static_cast<float>(amp(rng)));
        }
        const int maxWords = room(rng);
        std::vector<uint32_t> out(maxWords + 8, 0xA5A5A5A5u);
        const int k = p.WriteStimCmds(out.data(), maxWords);
        ASSERT_LE(k, maxWords);
        for (size_t i = static_cast<size_t>(maxWords); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5A5A5A5u) << "written past the words at " << i;
        if (k <= 0)
            continue;
        ++encoded;
        double ticks = 0.0;
        for (int i = 0; i < k; ++i) {
            ASSERT_GE(Ticks(out[i]), 1u);
            ticks += Ticks(out[i]);
        }
        const double usec = ticks * Tick;
        EXPECT_NEAR(usec, p.PeriodUsec(), 0.5 * n + Tick) << "iteration " << iter;
    }
    EXPECT_GT(encoded, 200);  // the table reaches the encoder, not only refusals
}
