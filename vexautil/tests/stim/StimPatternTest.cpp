// The pattern as a value: phases, train and cycles, amplitudes, change
// tracking and the shared item record.
#include "MonoPattern.h"
#include "PatternHelper.h"
#include "PausePattern.h"
#include "SinePattern.h"
#include "StimItem.h"
#include "TestPatterns.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <exception>
#include <set>
#include <type_traits>

using namespace TestPatterns;

TEST(StimPattern, ConstructionAndIdentity)
{
    EXPECT_THROW(PlainPattern(0), std::exception);
    EXPECT_THROW(PlainPattern(-1), std::exception);  // a channel without stimulation words

    PlainPattern p(1);
    EXPECT_EQ(p.MaxCmds(), 0);
    EXPECT_EQ(p.PhaseCount(), 0);
    EXPECT_EQ(p.ChangeCount(), 0u);
    EXPECT_EQ(p.UpdateCount(), 0u);
    EXPECT_FALSE(p.ArrayIsCurrent());  // a new pattern is never current
    EXPECT_EQ(p.WordCount(), 0);
    EXPECT_EQ(p.TrainLength(), 0.0f);
    EXPECT_EQ(p.ExhaustResistance(), 0.0f);

    PatternHelper helper;
    EXPECT_EQ(p.TypeID(&helper), 4);
    EXPECT_EQ(p.TypeID(nullptr), -1);
    EXPECT_EQ(Rizav()->TypeID(&helper), Stim::TypeBiPhasic);
    EXPECT_EQ(Rizav()->TypeID(nullptr), -1);
    EXPECT_STREQ(Stim::TypeLabels[Stim::TypeBiPhasic], "Bi-Phasic");
    EXPECT_STREQ(Stim::TypeLabels[Stim::TypeNone], " ");
    EXPECT_EQ(Stim::Continuous, 2147483647);

    // The other kinds exist only as shells that nobody can instantiate.
    EXPECT_TRUE(std::is_abstract_v<SinePattern>);
    EXPECT_TRUE(std::is_abstract_v<MonoPattern>);
    EXPECT_TRUE(std::is_abstract_v<PausePattern>);

    p.SetLabel("a");
    p.SetLabel("a");
    EXPECT_EQ(p.Label(), "a");
    EXPECT_EQ(p.ChangeCount(), 1u);
}

TEST(StimPattern, PhaseEditingAndCounting)
{
    PlainPattern p;
    EXPECT_EQ(p.AppendPhase(100, 3), 1);
    EXPECT_EQ(p.AppendPhase(200, 500), 2);  // appends without clamping
    EXPECT_EQ(p.PhaseAmp(1), 500.0f);
    EXPECT_EQ(p.ChangeCount(), 2u);

    // A negative index counts as 0; an index at the count inserts nothing
    // but still counts a change.
    EXPECT_EQ(p.InsertPhase(-2, 50, 0), 3);
    EXPECT_EQ(p.PhaseLen(0), 50.0f);
    EXPECT_EQ(p.InsertPhase(3, 1, 1), 3);
    EXPECT_EQ(p.ChangeCount(), 4u);

    // Removing beyond the count changes and counts nothing.
    EXPECT_EQ(p.RemovePhase(3), 3);
    EXPECT_EQ(p.ChangeCount(), 4u);
    EXPECT_EQ(p.RemovePhase(-1), 2);
    EXPECT_EQ(p.PhaseLen(0), 100.0f);
    EXPECT_EQ(p.ChangeCount(), 5u);

    EXPECT_EQ(p.PhaseLen(-1), 0.0f);
    EXPECT_EQ(p.PhaseAmp(9), 0.0f);
    EXPECT_EQ(p.Phase(2), nullptr);
    ASSERT_NE(p.Phase(1), nullptr);
    EXPECT_EQ(p.Phase(1)->len, 200.0f);

    // Guarded edits refuse bad indexes and negative lengths, and clamp
    // amplitudes to the maximum.
    EXPECT_FALSE(p.SetPhaseLen(2, 10));
    EXPECT_FALSE(p.SetPhaseLen(0, -1));
    EXPECT_FALSE(p.SetPhaseAmp(-1, 1));
    EXPECT_EQ(p.ChangeCount(), 5u);
    EXPECT_TRUE(p.SetPhaseAmp(1, -900));
    EXPECT_EQ(p.PhaseAmp(1), -127.0f);
    EXPECT_TRUE(p.SetPhase(0, {300, 900}));
    EXPECT_EQ(p.PhaseAmp(0), 127.0f);
    EXPECT_EQ(p.ChangeCount(), 7u);

    // Amplitude changes that the counter does not see.
    p.SetAmpsToZero();
    p.SetAmpMax(-50);
    p.SetExhaustResistance(1000);
    EXPECT_EQ(p.AmpMax(), 50.0f);
    EXPECT_EQ(p.ExhaustResistance(), 1000.0f);
    EXPECT_EQ(p.MaxAmp(), 0.0f);
    EXPECT_EQ(p.ChangeCount(), 7u);

    p.ClearPhases();
    EXPECT_EQ(p.ChangeCount(), 8u);
    p.ClearPhases();
    EXPECT_EQ(p.ChangeCount(), 8u);
}

TEST(StimPattern, SetPhasesValidatesComparesAndClamps)
{
    PlainPattern p(248, 1.0f, 10.0f);
    const Phases list = Lengths({100, 100}, {20, -3});
    p.SetPhases(list);
    EXPECT_EQ(p.PhaseAmp(0), 10.0f);
    EXPECT_EQ(p.PhaseAmp(1), -3.0f);
    EXPECT_EQ(p.ChangeCount(), 1u);

    p.SetPhases(p.Phases());  // equal: nothing
    EXPECT_EQ(p.ChangeCount(), 1u);

    // Two active phases inside one tick cannot be encoded: refused.
    p.SetPhases(Lengths({50, 50}, {3, -3}));
    EXPECT_EQ(p.PhaseCount(), 2);
    EXPECT_EQ(p.PhaseLen(0), 100.0f);
    EXPECT_EQ(p.ChangeCount(), 1u);

    // More words than the channel takes: refused.
    PlainPattern small(3);
    small.SetPhases(Lengths({100, 100, 100}, {1, 0, 1}));
    EXPECT_EQ(small.PhaseCount(), 0);
}

TEST(StimPattern, CycleCountRounding)
{
    PlainPattern p;
    EXPECT_EQ(p.CycleCount(), Stim::Continuous);  // no phases, whatever the train
    p.SetTrainLength(1000);
    EXPECT_EQ(p.CycleCount(), Stim::Continuous);

    p.AppendPhase(1000, 1);  // period 1 ms
    struct Case
    {
        const char* name;
        float trainMs;
        int cycles;
    };
    const Case cases[] = {
        {"exact", 3.0f, 3},       {"half", 2.5f, 2},         {"just below", 2.995f, 3},
        {"just above", 3.004f, 3}, {"below one", 1.0f, 1},    {"long", 10000.0f, 10000},
    };
    for (const Case& c : cases) {
        p.SetTrainLength(c.trainMs);
        EXPECT_EQ(p.CycleCount(), c.cycles) << c.name;
    }
    // A train shorter than one period stores one period.
    p.SetTrainLength(0.3f);
    EXPECT_EQ(p.TrainLength(), 1.0f);
    EXPECT_EQ(p.CycleCount(), 1);

    // A period whose division gives 2.9999998 still counts 3 cycles.
    PlainPattern q;
    q.AppendPhase(13309.1f, 1);
    q.SetCycleCount(3);
    volatile float train = q.TrainLength() * 1000.0f;
    ASSERT_LT(train / q.PeriodUsec(), 3.0f);
    EXPECT_EQ(q.CycleCount(), 3);
    q.SetCycleCount(0);
    EXPECT_EQ(q.CycleCount(), 1);

    p.SetTrainLength(FLT_MAX);
    EXPECT_TRUE(p.IsContinuous());
    p.SetTrainLength(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(p.IsContinuous());
    EXPECT_EQ(p.TrainPeriodMismatch(Stim::KeepSign), 0.0f);
    EXPECT_EQ(p.TrainPeriodMismatchPct(), 0.0f);
    // Cycles beyond what an int holds are an endless train.
    p.SetTrainLength(3.0e9f);
    EXPECT_EQ(p.CycleCount(), Stim::Continuous);
}

TEST(StimPattern, TrainChangesAreCountedOnlyWhenTheyDiffer)
{
    PlainPattern p;
    p.AppendPhase(1000, 1);
    const unsigned before = p.ChangeCount();
    p.SetTrainLength(5);
    p.SetTrainLength(5);
    p.SetCycleCount(5);  // the same 5 ms
    EXPECT_EQ(p.ChangeCount(), before + 1);
}

TEST(StimPattern, PeriodFrequencyAndMismatch)
{
    PlainPattern p;
    EXPECT_EQ(p.Frequency(), 0.0f);  // no period, no division by zero
    EXPECT_EQ(p.TrainPeriodMismatch(Stim::KeepSign), 0.0f);
    EXPECT_EQ(p.PeriodTrimmed(1), 0.0f);

    p.SetPhases(Lengths({200, 100, 100, 100, 9500}, {0, -5, 0, 5, 0}));
    EXPECT_FLOAT_EQ(p.Period(), 10.0f);
    EXPECT_FLOAT_EQ(p.PeriodUsec(), 10000.0f);
    EXPECT_FLOAT_EQ(p.Frequency(), 100.0f);
    EXPECT_FLOAT_EQ(p.PhaseStart(0), 0.0f);
    EXPECT_FLOAT_EQ(p.PhaseStart(2), 300.0f);
    EXPECT_FLOAT_EQ(p.PhaseStart(99), 10000.0f);
    EXPECT_FLOAT_EQ(p.FirstActiveTime(), 200.0f);
    EXPECT_EQ(p.FirstActivePhase(), 1);
    EXPECT_EQ(p.LastActivePhase(), 3);

    // Trimming the silent start and end: 1 phase each, all of them, or none.
    EXPECT_NEAR(p.PeriodTrimmed(1), 0.3f, 1e-5);
    EXPECT_NEAR(p.PeriodTrimmed(-1), 0.3f, 1e-5);
    EXPECT_NEAR(p.PeriodTrimmed(0), 10.0f, 1e-5);

    // 2.5 periods: half a period over two whole ones.
    p.SetTrainLength(25);
    EXPECT_FLOAT_EQ(p.TrainPeriodMismatch(Stim::KeepSign), 5.0f);
    EXPECT_FLOAT_EQ(p.TrainPeriodMismatchPct(), 0.2f);
    // Just short of 3 periods: negative, as a magnitude positive.
    p.SetTrainLength(29.95f);
    EXPECT_NEAR(p.TrainPeriodMismatch(Stim::KeepSign), -0.05f, 1e-4);
    EXPECT_NEAR(p.TrainPeriodMismatch(Stim::Magnitude), 0.05f, 1e-4);

    // Silent phases only: trimming never counts a phase twice.
    PlainPattern silent;
    silent.SetPhases(Lengths({100, 200, 300}, {0, 0, 0}));
    EXPECT_NEAR(silent.PeriodTrimmed(-1), 0.0f, 1e-5);
    EXPECT_NEAR(silent.PeriodTrimmed(1), 0.2f, 1e-5);
    EXPECT_EQ(silent.FirstActivePhase(), -1);
    EXPECT_EQ(silent.FirstActiveTime(), 0.0f);
}

TEST(StimPattern, AmplitudeExtremes)
{
    PlainPattern p;
    EXPECT_EQ(p.MaxAmp(), -FLT_MAX);
    EXPECT_EQ(p.MinAmp(), FLT_MAX);
    EXPECT_EQ(p.MaxAbsAmp(), 0.0f);
    EXPECT_EQ(p.MaxAmplitude(StimPattern::LargestMagnitude), 0.0f);

    p.SetPhases(Lengths({100, 100, 100}, {-3, 0, 3}));
    EXPECT_EQ(p.MaxAmp(), 3.0f);
    EXPECT_EQ(p.MinAmp(), -3.0f);
    EXPECT_EQ(p.MaxAbsAmp(), -3.0f);  // the first on ties
    EXPECT_EQ(p.MaxAmplitude(StimPattern::LargestMagnitude), 3.0f);  // the last on ties
    EXPECT_EQ(p.MaxAmplitude(StimPattern::MostNegative), -3.0f);
    EXPECT_EQ(p.MaxAmplitude(StimPattern::MostPositive), 3.0f);
}

TEST(StimPattern, RequantisingToANewStep)
{
    PlainPattern p(248, 2.0f, 100.0f);
    p.SetPhases(Lengths({100, 100, 100, 100}, {5, -5, 4, 0}));  // 2.5, -2.5, 2 steps
    const unsigned count = p.ChangeCount();
    p.SetAmpStepSize(10.0f, true);
    EXPECT_EQ(p.PhaseAmp(0), 30.0f);  // halves away from zero
    EXPECT_EQ(p.PhaseAmp(1), -30.0f);
    EXPECT_EQ(p.PhaseAmp(2), 20.0f);
    EXPECT_EQ(p.PhaseAmp(3), 0.0f);
    EXPECT_EQ(p.AmpStepSize(), 10.0f);
    EXPECT_EQ(p.ChangeCount(), count);

    // Steps beyond the maximum are clamped.
    p.SetAmpStepSize(60.0f, true);
    EXPECT_EQ(p.PhaseAmp(0), 100.0f);

    // Without a requantise, or from a step of 0, the amplitudes stay.
    p.SetAmpStepSize(1.0f, false);
    EXPECT_EQ(p.PhaseAmp(2), 100.0f);
    PlainPattern zero(248, 0.0f, 100.0f);
    zero.SetPhases(Lengths({100}, {7}));
    zero.SetAmpStepSize(2.0f, true);
    EXPECT_EQ(zero.PhaseAmp(0), 7.0f);
    EXPECT_EQ(zero.AmpStepSize(), 2.0f);
}

TEST(StimPattern, EqualsAndEquality)
{
    PlainPattern a;
    PlainPattern b;
    EXPECT_FALSE(a.Equals(nullptr));
    a.SetPhases(Lengths({100, 900}, {3, 0}));
    b.SetPhases(Lengths({100, 900}, {3, 0}));
    a.SetTrainLength(10);
    b.SetTrainLength(20);
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_TRUE(a == b);
    b.SetTrainLength(10);
    EXPECT_TRUE(a.Equals(&b));
    b.SetPhaseAmp(0, 2);
    EXPECT_FALSE(a == b);
}

TEST(StimItem, EqualityAndOrder)
{
    StimPattern* cells[2] = {nullptr, nullptr};
    const StimItem a(5, &cells[0]);
    const StimItem b(5, &cells[1]);
    const StimItem c(4, &cells[1]);
    EXPECT_EQ(a, StimItem(5, &cells[0]));
    EXPECT_NE(a, b);
    EXPECT_TRUE(c < a);  // channel first
    EXPECT_TRUE(a < b);  // then the handle's address
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    // Channels are unsigned.
    EXPECT_TRUE(StimItem(1, &cells[0]) < StimItem(0x80000000u, &cells[0]));
    const std::set<StimItem> sorted = {b, a, c};
    EXPECT_EQ(*sorted.begin(), c);
}
