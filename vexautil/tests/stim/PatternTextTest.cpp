// The one-line text form of patterns: grammar, quantisation while reading,
// error and warning texts, what a partly wrong line leaves behind, and
// write-then-read.
#include "TestPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace TestPatterns;

namespace {

using Texts = std::vector<std::string>;

// Each pair is a length in microseconds and an amplitude in microamperes. The lengths add up to
// 100000 us, a period of 100 ms, so 1000 ms make 10 cycles.
const char* DefaultLine =
    "Bi-Phasic:(0.000000,0.000000)(100.000000,-3.000000)(100.000000,0.000000)"
    "(100.000000,3.000000)(0.000000,0.000000)(99700.000000,0.000000)"
    ":DurationMsec=[1000.000000]:ChargeBalanceIdx=[1]";

} // namespace

TEST(PatternText, WritesTheDefaultPattern)
{
    auto p = Rizav();
    // ToString leaves out the kind label, so callers must put it in front to get a line that
    // FromString accepts.
    EXPECT_EQ("Bi-Phasic:" + p->ToString(), DefaultLine);

    // FLT_MAX is the in-memory mark of an endless train; the text form writes it as inf instead of
    // a long number.
    p->SetTrainLength(FLT_MAX);
    const std::string endless = p->ToString();
    EXPECT_NE(endless.find(":DurationMsec=[inf]:"), std::string::npos) << endless;
}

TEST(PatternText, ReadsAPatternLine)
{
    // With a step of 0.5 the amplitude 4.5 is exactly nine steps, so reading it needs no rounding
    // and gives no warning.
    auto p = Rizav(0.5f);
    Texts errors, warnings;
    // The fifth field is there to show that text after the balance field is ignored.
    const std::string line =
        "Bi-Phasic:(10,0)(200,-4.5)(50,0)(200,4.5)(33,0)(19507,0):DurationMsec=[100]"
        ":ChargeBalanceIdx=[1]:whatever comes later";
    ASSERT_TRUE(p->FromString(line, 0.5f, errors, warnings));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(p->Phases(),
              Lengths({10, 200, 50, 200, 33, 19507}, {0, -4.5f, 0, 4.5f, 0, 0}));
    EXPECT_FLOAT_EQ(p->TrainLength(), 100.0f);
    // The six lengths add up to 20000 us, so a 100 ms train holds 100 / 20 = 5 cycles.
    EXPECT_EQ(p->CycleCount(), 5);
    EXPECT_EQ(p->ExhaustResistance(), 33.0f);  // the exhaust length stands in for it
    // An accepted line raises the change count; a refused one leaves it at 0, as
    // BadLinesChangeNothing checks.
    EXPECT_GT(p->ChangeCount(), 0u);
}

TEST(PatternText, MixedAmplitudesAreQuantisedWithWarnings)
{
    // PlainPattern takes the phases without balancing them, so only the rounding shows: 2.4 goes
    // to 2 and -2.6 to -3, the nearest whole steps.
    PlainPattern p;
    Texts errors, warnings;
    ASSERT_TRUE(p.FromString("Bi-Phasic:(100,2.4)(100,-2.6):DurationMsec=[10]", 1.0f, errors,
                             warnings));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(p.Phases(), Lengths({100, 100}, {2, -3}));
    EXPECT_EQ(warnings, (Texts{"Phase[0]: Original amplitude [2.400000 uA] is now [2.000000 uA].\n",
                               "Phase[1]: Original amplitude [-2.600000 uA] is now [-3.000000 uA].\n"}));
}

TEST(PatternText, PhaseFieldCases)
{
    struct Case
    {
        const char* name;
        std::string field;
        Phases phases;
        Texts warnings;
        // Says whether an error is expected. The returned phases are compared in either case,
        // because good pieces are still returned beside a bad one.
        bool error;
    };
    // Rounding alone would turn 0.2 into 0 and silence the phase, so a nonzero amplitude gets at
    // least one step. Beyond 127 steps it is cut to 127 with its sign kept, which gives two
    // warnings: one for the step count, one for the amplitude. Lengths are rounded before the sign
    // matters: -0.4 becomes 0 and passes, while -5 is an error. For 1e30 the step count is held at
    // 2147483647 before the cut to 127.
    const std::vector<Case> cases = {
        {"small amplitude becomes one step", "(100,0.2)", Lengths({100}, {1}),
         {"Phase[0]: Original amplitude [0.200000 uA] is now [1.000000 uA].\n"}, false},
        {"zero stays zero", "(100,0)", Lengths({100}, {0}), {}, false},
        {"positive beyond 127 steps", "(100,300)", Lengths({100}, {127}),
         {"Phase[0]: Number of ADC stim output steps reduced from [300] to [127].\n",
          "Phase[0]: Original amplitude [300.000000 uA] is now [127.000000 uA].\n"},
         false},
        {"negative beyond 127 steps", "(100,-300)", Lengths({100}, {-127}),
         {"Phase[0]: Number of ADC stim output steps reduced from [-300] to [-127].\n",
          "Phase[0]: Original amplitude [-300.000000 uA] is now [-127.000000 uA].\n"},
         false},
        {"length to the whole microsecond", "(33.6,1)(33.4,0)(-0.4,0)",
         Lengths({34, 33, 0}, {1, 0, 0}), {}, false},
        {"spaces and leading text", "( 100 , 2 ) (5x,1.5e1)", Lengths({100, 5}, {2, 15}),
         {"Phase[1]: Length [5x] is not a plain number and was read as [5.000000 us] in "
          "[( 100 , 2 ) (5x,1.5e1)].\n"},
         false},
        {"no number reads as 0", "(abc,def)", Lengths({0}, {0}),
         {"Phase[0]: Length [abc] holds no number and was read as [0.000000 us] in [(abc,def)].\n",
          "Phase[0]: Amplitude [def] holds no number and was read as [0.000000 uA] in [(abc,def)].\n"},
         false},
        {"three parts", "(1,2,3)", {}, {}, true},
        {"one part", "(100)", {}, {}, true},
        {"trailing blank piece", "(100,1) ", Lengths({100}, {1}), {}, true},
        // What the encoder cannot count, or no number at all, is no phase.
        {"negative length", "(-5,1)", {}, {}, true},
        {"length not a number", "(nan,1)", {}, {}, true},
        {"infinite length", "(inf,1)", {}, {}, true},
        {"length beyond 2^31 ticks", "(72000000000,0)", {}, {}, true},
        {"length overflowing a float", "(1e39,0)", {}, {}, true},
        {"amplitude not a number", "(100,nan)", {}, {}, true},
        {"infinite amplitude", "(100,-inf)", {}, {}, true},
        {"huge amplitude", "(100,1e30)", Lengths({100}, {127}),
         {"Phase[0]: Number of ADC stim output steps reduced from [2147483647] to [127].\n",
          "Phase[0]: Original amplitude [1000000015047466219876688855040.000000 uA] is now "
          "[127.000000 uA].\n"},
         false},
        {"index counts bad pieces", "(1,2,3)(100,0.5)", Lengths({100}, {1}),
         {"Phase[1]: Original amplitude [0.500000 uA] is now [1.000000 uA].\n"}, true},
    };
    PlainPattern p;
    for (const Case& c : cases) {
        Texts errors, warnings;
        // A result that is not empty does not mean success: "(1,2,3)(100,0.5)" returns one phase
        // and also an error, so callers have to look at errors.
        const Phases got = p.PhasesFromStr(c.field, 1.0f, errors, warnings);
        EXPECT_EQ(got, c.phases) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        if (c.error) {
            // Has to stop the test here, since errors[0] on an empty vector would be undefined
            // behaviour.
            ASSERT_FALSE(errors.empty()) << c.name;
            // The message quotes the whole field rather than the piece that failed.
            EXPECT_EQ(errors[0], "Invalid phase specification string: [" + c.field + "]")
                << c.name;
        } else {
            EXPECT_TRUE(errors.empty()) << c.name;
        }
    }
}

TEST(PatternText, AmplitudesWithoutAStepStayAsWritten)
{
    // A step of 0 turns quantising off: 2.5 is neither rounded nor reported.
    PlainPattern p(248, 0.0f);
    Texts errors, warnings;
    EXPECT_EQ(p.PhasesFromStr("(100,2.5)", 0.0f, errors, warnings), Lengths({100}, {2.5f}));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(warnings.empty());
}

TEST(PatternText, DurationFieldCases)
{
    struct Case
    {
        const char* name;
        const char* field;
        float ms;
        bool valid;
    };
    // Only the bracketed value counts: the name before "[" is not checked, and a missing "]" is
    // accepted here. Any spelling of inf in capitals or small letters gives FLT_MAX.
    const Case cases[] = {
        {"plain", "DurationMsec=[10]", 10.0f, true},
        {"endless", "DurationMsec=[inf]", FLT_MAX, true},
        {"endless in capitals", "DurationMsec=[INF]", FLT_MAX, true},
        {"no closing bracket", "Whatever=[5", 5.0f, true},
        {"zero", "DurationMsec=[0]", 0.0f, false},
        {"negative", "DurationMsec=[-5]", -5.0f, false},
        {"no bracket", "DurationMsec=5", 0.0f, false},
        {"two brackets", "DurationMsec=[5][6]", 0.0f, false},
        {"no number", "DurationMsec=[x]", 0.0f, false},
    };
    for (const Case& c : cases) {
        Texts errors;
        // The value comes back even when it is refused, as with -5, so the error list and not the
        // result tells whether the duration is valid.
        EXPECT_EQ(StimPattern::DurationFromStr(c.field, errors), c.ms) << c.name;
        if (c.valid) {
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            EXPECT_EQ(errors, Texts{"invalid train duration specification string ["
                                    + std::string(c.field) + "]"})
                << c.name;
        }
    }
    // NaN is tested apart from the table because it never compares equal, not even to itself.
    Texts errors;
    EXPECT_TRUE(std::isnan(StimPattern::DurationFromStr("D=[nan]", errors)));
    EXPECT_EQ(errors.size(), 1u);
}

// Number fields read as leniently as ever, but a field with text after its
// number, or without one, says so, naming the field and the line; a number
// that is not finite is an error of its line.
TEST(PatternText, NumberFieldsThatAreNotPlainNumbers)
{
    struct Read
    {
        // Expected result of FromString for the whole line; when false, value and warning do not
        // apply.
        bool ok;
        float value;
        const char* warning;  // what follows the field's name, or null for none
    };
    struct Case
    {
        const char* text;
        Read amplitude;  // as the first phase's amplitude
        Read duration;   // as the train duration (ms)
    };
    // Each text is tried in two places because the rules differ. Zero or a negative number is a
    // fine amplitude but no duration, and inf is an endless duration but no amplitude. In "5e" the
    // exponent has no digits, so the number ends after the 5. "1e999" overflows and is refused
    // even as a duration, where a written inf is accepted.
    const Case cases[] = {
        {"-5x0", {true, -5, "is not a plain number and was read as [-5.000000 uA]"}, {false, 0, nullptr}},
        {"abc", {true, 0, "holds no number and was read as [0.000000 uA]"}, {false, 0, nullptr}},
        {" 5 ", {true, 5, nullptr}, {true, 5, nullptr}},
        {"5e", {true, 5, "is not a plain number and was read as [5.000000 uA]"},
         {true, 5, "is not a plain number and was read as [5.000000 ms]"}},
        {"1e999", {false, 0, nullptr}, {false, 0, nullptr}},
        {"nan", {false, 0, nullptr}, {false, 0, nullptr}},
        {"infx", {false, 0, nullptr}, {true, FLT_MAX, "is not a plain number and was read as [inf]"}},
        {"inf", {false, 0, nullptr}, {true, FLT_MAX, nullptr}},
        {"INF", {false, 0, nullptr}, {true, FLT_MAX, nullptr}},
    };
    // Builds a new pattern for each line and expects the return value and the error list to agree:
    // true exactly when no error was added.
    const auto check = [](const std::string& line, const std::string& field, const Read& r,
                          const std::function<float(RizavPattern&)>& value, const std::string& name) {
        // Balance mode 0 matters here: these lines have no balance field, and a balancing mode
        // would change the second phase and add warnings of its own.
        auto p = Rizav(1.0f, 248, 127.0f, 0);
        Texts errors, warnings;
        EXPECT_EQ(p->FromString(line, 1.0f, errors, warnings), r.ok) << line;
        EXPECT_EQ(errors.empty(), r.ok) << line;
        // A refused line sets nothing, so the value is compared only after a successful read.
        if (r.ok) {
            EXPECT_EQ(value(*p), r.value) << line;
        }
        if (r.warning)
            EXPECT_EQ(warnings, Texts{name + " [" + field + "] " + r.warning + " in [" + line + "].\n"}) << line;
        else
            EXPECT_TRUE(warnings.empty()) << line;
    };
    // The duration line has a period of 1000 us, so 5 ms is exactly 5 cycles and reads back as 5.
    for (const Case& c : cases) {
        // Amplitudes of one step each way leave no quantising warning.
        check("Bi-Phasic:(0,0)(100," + std::string(c.text) + ")(100,0)(100,1)(0,0)(99700,0):DurationMsec=[1000]",
              c.text, c.amplitude, [](RizavPattern& p) { return p.Phase1Amp(); }, "Phase[1]: Amplitude");
        std::string trimmed = c.text;
        // Works in place, which is why the text is copied into a string first. The duration
        // warning quotes the field without its surrounding blanks.
        StimPattern::trim(trimmed);
        // The getter folds anything from FLT_MAX upwards, infinity included, into FLT_MAX, so that
        // an endless train compares equal to the table.
        check("Bi-Phasic:(0,0)(100,-1)(100,0)(100,1)(0,0)(700,0):DurationMsec=[" + std::string(c.text) + "]",
              trimmed, c.duration, [](RizavPattern& p) { return p.TrainLength() >= FLT_MAX ? FLT_MAX : p.TrainLength(); },
              "Train duration");
    }

    // The other number fields, and a field a cut line left without its "]".
    auto p = Rizav(1.0f, 248, 127.0f, 0);
    Texts errors, warnings;
    // The line breaks off inside the duration field: 100 is still read, and the missing "]" earns
    // a warning, not an error.
    const std::string line = "Bi-Phasic:(0,0)(100us,-1)(100,0)(100,1)(0,0)(99700,0):DurationMsec=[100";
    ASSERT_TRUE(p->FromString(line, 1.0f, errors, warnings));
    // Warnings come in field order, phases before duration. The last "]" around the quoted field
    // belongs to the message, not to the line.
    EXPECT_EQ(warnings, (Texts{"Phase[1]: Length [100us] is not a plain number and was read as [100.000000 us] in [" + line
                                   + "].\n",
                               "Train duration field [DurationMsec=[100] has no closing ']' in [" + line + "].\n"}));
    const std::string mode = "Bi-Phasic:(0,0)(100,-1)(100,0)(100,1)(0,0)(99700,0):DurationMsec=[100]:B=[1x";
    // FromString only appends, so without clearing, the warnings of the line before would be
    // compared again.
    warnings.clear();
    // One field can give two warnings, for the text after its number and for the missing bracket.
    // Mode 1 finds 1 uA * 100 us on both sides, so balancing adds no third.
    ASSERT_TRUE(p->FromString(mode, 1.0f, errors, warnings));
    EXPECT_EQ(p->BalanceMode(), 1);
    EXPECT_EQ(warnings, (Texts{"Charge balance index [1x] is not a plain number and was read as [1] in [" + mode
                                   + "].\n",
                               "Charge balance field [B=[1x] has no closing ']' in [" + mode + "].\n"}));
    // The list was not cleared between the two reads, so this covers both of them.
    EXPECT_TRUE(errors.empty());
}

TEST(PatternText, EndlessTrainReadsAndWritesBack)
{
    auto p = Rizav();
    Texts errors, warnings;
    // Fewer phases than the six of the default line are accepted; the period here is 100 + 100 +
    // 9800 us = 10 ms.
    ASSERT_TRUE(p->FromString("Bi-Phasic:(100,-3)(100,3)(9800,0):DurationMsec=[inf]", 1.0f,
                              errors, warnings));
    EXPECT_TRUE(p->IsContinuous());
    const std::string text = p->ToString();
    EXPECT_NE(text.find(":DurationMsec=[inf]"), std::string::npos) << text;

    // A new pattern starts with a finite train, so being endless afterwards can only come from the
    // text.
    auto q = Rizav();
    ASSERT_TRUE(q->FromString("Bi-Phasic:" + text, 1.0f, errors, warnings));
    EXPECT_TRUE(q->IsContinuous());
    EXPECT_TRUE(errors.empty());
}

TEST(PatternText, BadLinesChangeNothing)
{
    struct Case
    {
        const char* name;
        std::string line;
        std::string error;
    };
    // A line needs at least a label, a phase field and a duration field. The label itself is not
    // checked, so X serves as well as Bi-Phasic.
    const std::vector<Case> cases = {
        {"too few fields", "X:(100,1)", "Invalid pattern specification string: [X:(100,1)]"},
        {"empty", "", "Invalid pattern specification string: []"},
        {"bad phase", "X:(1,2,3):DurationMsec=[10]",
         "Invalid phase specification string: [(1,2,3)]"},
        {"bad duration", "X:(100,1):DurationMsec=[0]",
         "invalid train duration specification string [DurationMsec=[0]]"},
        {"non-finite phase", "X:(nan,1)(100,0):DurationMsec=[inf]",
         "Invalid phase specification string: [(nan,1)(100,0)]"},
        // Phases that this channel cannot encode would otherwise leave the
        // old phases under the new duration.
        {"unencodable phases", "X:(50,3)(50,-3):DurationMsec=[10]",
         "Phases cannot be encoded for this channel: [(50,3)(50,-3)]"},
    };
    for (const Case& c : cases) {
        auto p = Rizav();
        const std::string before = p->ToString();
        // The entry already in the list shows that messages are added behind those of earlier
        // lines.
        Texts errors{"earlier"}, warnings;
        EXPECT_FALSE(p->FromString(c.line, 1.0f, errors, warnings)) << c.name;
        EXPECT_EQ(errors, (Texts{"earlier", c.error})) << c.name;  // appended, never cleared
        EXPECT_EQ(p->ToString(), before) << c.name;
        // The text alone could not tell an untouched pattern from one that was changed and set
        // back; a count of 0 can.
        EXPECT_EQ(p->ChangeCount(), 0u) << c.name;
    }

    // A line without phases, or with too many words for the channel.
    auto p = Rizav(1.0f, 3);
    // The second argument limits the command words of the channel to 3, too few for the three
    // phases read below.
    Texts errors, warnings;
    EXPECT_FALSE(p->FromString("X:()", 1.0f, errors, warnings));
    EXPECT_FALSE(p->FromString("X:(100,1)(100,0)(100,1):DurationMsec=[10]", 1.0f, errors,
                               warnings));
    EXPECT_EQ(p->ChangeCount(), 0u);

    // Warnings of a refused line stay.
    warnings.clear();
    // Phases are read before the duration, so raising 0.2 to one step is already reported when the
    // duration of 0 refuses the line.
    EXPECT_FALSE(p->FromString("X:(100,0.2):DurationMsec=[0]", 1.0f, errors, warnings));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(PatternText, ChargeBalanceField)
{
    struct Case
    {
        const char* name;
        const char* field;
        int mode;
        bool ok;
    };
    // The pattern starts in mode 1, which is what an ignored or unreadable field leaves in place.
    // An empty pair of brackets is different: it reads as 0 and switches balancing off.
    const Case cases[] = {
        {"mode 3", "ChargeBalanceIdx=[3]", 3, true},
        {"above 4 counts as 4", "ChargeBalanceIdx=[9]", 4, true},
        {"negative ignored", "ChargeBalanceIdx=[-1]", 1, true},
        {"no number reads 0", "ChargeBalanceIdx=[]", 0, true},
        {"huge", "ChargeBalanceIdx=[99999999999999999999]", 4, true},
        {"no bracket", "ChargeBalanceIdx=2", 1, false},
    };
    for (const Case& c : cases) {
        auto p = Rizav();
        Texts errors, warnings;
        const std::string line = "Bi-Phasic:(0,0)(100,-8)(100,0)(100,3)(0,0)(99700,0)"
                                 ":DurationMsec=[500]:"
                                 + std::string(c.field);
        // A false result here does not mean an unchanged pattern: the balance field is read last,
        // after phases and duration have been applied. Bad phase or duration fields, in contrast,
        // change nothing.
        EXPECT_EQ(p->FromString(line, 1.0f, errors, warnings), c.ok) << c.name;
        EXPECT_EQ(p->BalanceMode(), c.mode) << c.name;
        // The phases and duration of the line stay applied either way.
        EXPECT_FLOAT_EQ(p->TrainLength(), 500.0f) << c.name;
        EXPECT_EQ(p->Phase1Amp(), -8.0f) << c.name;
        if (!c.ok) {
            // This message ends with a full stop after the bracket, unlike the one for the
            // duration.
            EXPECT_EQ(errors, Texts{"invalid charge balance specification string ["
                                    + std::string(c.field) + "]."});
        }
    }

    // A mode that differs from the pattern's rebalances the second phase,
    // and so does the same mode again: what is read is what plays.
    auto p = Rizav();
    // The second read meets a pattern already in mode 2. The line brings back its own (100,3), so
    // the phase has to be balanced again although the mode does not change.
    for (int read = 0; read < 2; ++read) {
        Texts errors, warnings;
        ASSERT_TRUE(p->FromString("Bi-Phasic:(0,0)(100,-8)(100,0)(100,3)(0,0)(99700,0)"
                                  ":DurationMsec=[500]:ChargeBalanceIdx=[2]",
                                  1.0f, errors, warnings));
        // Mode 2 halves the current and doubles the length: the charge of 8 uA * 100 us = 800 is
        // returned as 4 uA * 200 us.
        EXPECT_EQ(p->Phase2Amp(), 4.0f) << read;
        EXPECT_FLOAT_EQ(p->Phase2Len(), 200.0f) << read;
        // One warning for the amplitude, 3 to 4, and one for the length, 100 to 200.
        EXPECT_EQ(warnings.size(), 2u) << read;
    }
    EXPECT_TRUE(p->ToString().find(":ChargeBalanceIdx=[2]") != std::string::npos);
}

// A line read with a balance mode on has its second phase balanced against
// its first, as a change of mode balances it: the editor shows the mode,
// the player sends the phases, and the two must agree.
TEST(PatternText, BalanceModeBalancesWhatIsRead)
{
    struct Case
    {
        const char* name;
        int lineLen3;         // the line's second phase
        int lineAmp3;
        const char* balance;  // the charge-balance field, or "" for none
        int mode;
        float len3;
        float amp3;
        Texts warnings;
    };
    const std::string amp10 = "Phase[3]: Original amplitude [10.000000 uA] is now ";
    // The first phase carries 50 uA * 200 us = 10000. At 1:4 the current of 12.5 is rounded to 13,
    // and the length follows from it: 10000 / 13 = 769.23 us. At 1:8, 6.25 becomes 6 and the
    // length 1666.67 us. The amplitude warning comes before the length warning. A written 769 is
    // put back to 769.23 without a warning, since that is only the rounding of the text.
    const std::vector<Case> cases = {
        {"open keeps an unbalanced line", 200, 10, ":ChargeBalanceIdx=[0]", 0, 200, 10, {}},
        {"1:1 balances an unbalanced line", 200, 10, ":ChargeBalanceIdx=[1]", 1, 200, 50,
         {amp10 + "[50.000000 uA].\n"}},
        {"1:1 leaves a balanced line", 200, 50, ":ChargeBalanceIdx=[1]", 1, 200, 50, {}},
        {"1:1 turns a phase of the same sign", 200, -50, ":ChargeBalanceIdx=[1]", 1, 200, 50,
         {"Phase[3]: Original amplitude [-50.000000 uA] is now [50.000000 uA].\n"}},
        {"1:1 with the length alone wrong", 100, 50, ":ChargeBalanceIdx=[1]", 1, 200, 50,
         {"Phase[3]: Original length [100.000000 us] is now [200.000000 us].\n"}},
        {"1:2", 200, 10, ":ChargeBalanceIdx=[2]", 2, 400, 25,
         {amp10 + "[25.000000 uA].\n", "Phase[3]: Original length [200.000000 us] is now [400.000000 us].\n"}},
        {"1:4 rounds the current to a step", 200, 10, ":ChargeBalanceIdx=[3]", 3, 10000.0f / 13.0f, 13,
         {amp10 + "[13.000000 uA].\n", "Phase[3]: Original length [200.000000 us] is now [769.230774 us].\n"}},
        {"1:8", 200, 10, ":ChargeBalanceIdx=[4]", 4, 10000.0f / 6.0f, 6,
         {amp10 + "[6.000000 uA].\n", "Phase[3]: Original length [200.000000 us] is now [1666.666626 us].\n"}},
        {"1:4 as written to the whole microsecond", 769, 13, ":ChargeBalanceIdx=[3]", 3, 10000.0f / 13.0f, 13, {}},
        {"no field keeps the pattern's 1:1", 200, 10, "", 1, 200, 50, {amp10 + "[50.000000 uA].\n"}},
    };
    for (const Case& c : cases) {
        auto p = Rizav();
        Texts errors, warnings;
        // Only the second phase varies. The other lengths add up to 200 + 100 + 99500 = 99800 us,
        // the constant in the period check below.
        const std::string line = "Bi-Phasic:(0,0)(200,-50)(100,0)(" + std::to_string(c.lineLen3) + ","
                                 + std::to_string(c.lineAmp3) + ")(0,0)(99500,0):DurationMsec=[1000]" + c.balance;
        ASSERT_TRUE(p->FromString(line, 1.0f, errors, warnings)) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
        EXPECT_EQ(p->BalanceMode(), c.mode) << c.name;
        // Balancing changes the second phase only; the first is the reference and stays as read.
        EXPECT_EQ(p->Phase1Amp(), -50.0f) << c.name;
        EXPECT_EQ(p->Phase1Len(), 200.0f) << c.name;
        EXPECT_EQ(p->Phase2Amp(), c.amp3) << c.name;
        EXPECT_FLOAT_EQ(p->Phase2Len(), c.len3) << c.name;
        // The rest gives way: the period and the train stay the line's.
        EXPECT_FLOAT_EQ(p->Period(), (99800.0f + float(c.lineLen3)) / 1000.0f) << c.name;
        // The duration stays as written even when it is no whole number of periods, as with the
        // 99.9 ms period of the 100 us case.
        EXPECT_FLOAT_EQ(p->TrainLength(), 1000.0f) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        // Mode 0 is left out because its line keeps unequal charges: -10000 against 2000.
        if (c.mode != 0) {
            // Equal charge at the mode's ratio.
            EXPECT_NEAR(p->Phase1Amp() * p->Phase1Len() + p->Phase2Amp() * p->Phase2Len(), 0.0f, 0.01f) << c.name;
        }
    }

    // A balance that does not fit the period is no line to load.
    auto p = Rizav();
    Texts errors, warnings;
    // The period is 200 + 100 + 200 + 40 = 540 us, while 1:8 needs a second phase of about 1667
    // us. Shrinking the rest cannot make room for it, so the line is refused.
    const std::string tight = "Bi-Phasic:(0,0)(200,-50)(100,0)(200,10)(0,0)(40,0):DurationMsec=[10]"
                              ":ChargeBalanceIdx=[4]";
    EXPECT_FALSE(p->FromString(tight, 1.0f, errors, warnings));
    EXPECT_EQ(errors, Texts{"Phase[3]: The second phase cannot be balanced 1:8 against the first within the period: ["
                            + tight + "]"});
}

TEST(PatternText, SplitAndTrim)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool keepEmpty;
        Texts pieces;
    };
    // Even with keepEmpty a delimiter at the end adds no empty last piece, and an empty text gives
    // no pieces at all; a leading or doubled delimiter does give one.
    const std::vector<Case> cases = {
        {"plain", "a:b:c", false, {"a", "b", "c"}},
        {"empty dropped", "a::b", false, {"a", "b"}},
        {"empty kept", "a::b", true, {"a", "", "b"}},
        {"leading delimiter kept", ":a", true, {"", "a"}},
        {"trailing delimiter", "a:b:", true, {"a", "b"}},
        {"no delimiter", "abc", false, {"abc"}},
        {"empty text", "", true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StimPattern::Split(c.text, ':', c.keepEmpty), c.pieces) << c.name;
        Texts appended{"x"};
        // This overload adds to the caller's vector, so the "x" already there has to survive in
        // front of the pieces.
        StimPattern::Split(c.text, ':', appended, c.keepEmpty);
        Texts expected{"x"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(appended, expected) << c.name;
    }

    std::string s = " \t a b \n";
    StimPattern::trim(s);
    EXPECT_EQ(s, "a b");
    // Text made of white space alone has no character to stop at and must end up empty.
    s = " \t\r\n ";
    StimPattern::trim(s);
    EXPECT_EQ(s, "");
    // Where char is signed these bytes are negative, and passing them to isspace unconverted would
    // be undefined. The blank after each \xE9 also ends the hex escape.
    s = "\xE9 x \xE9";  // bytes above 127 are no white space
    StimPattern::trim(s);
    EXPECT_EQ(s, "\xE9 x \xE9");
}

// Random valid patterns with whole-microsecond lengths and whole-step
// amplitudes read back from their text as they were written.
TEST(PatternText, WriteThenReadRoundTrips)
{
    // A fixed seed repeats the same run on one library. The distributions are not specified bit
    // for bit, so another standard library may draw other patterns.
    std::mt19937 rng(1811);
    // Steps such as 0.1 and 0.7 have no exact float value, so they test whether the written
    // decimals lead back to the very same amplitude.
    const float steps[] = {1.0f, 0.5f, 2.0f, 10.0f, 0.25f, 5.0f, 0.1f, 0.7f};
    std::uniform_int_distribution<int> stepIdx(0, 7);
    std::uniform_int_distribution<int> len(0, 3000);
    std::uniform_int_distribution<int> longLen(0, 2000000);
    // Stays within 127 steps either way, so no amplitude is cut while reading.
    std::uniform_int_distribution<int> amp(-127, 127);
    std::uniform_int_distribution<int> mode(0, 4);
    std::uniform_int_distribution<int> cycles(1, 20000);
    std::uniform_int_distribution<int> trainMs(1, 5000000);
    std::uniform_int_distribution<int> coin(0, 3);
    int checked = 0;
    // Many draws are skipped below, hence up to 3000 tries for 500 checked patterns. A further
    // skip condition could make the final count fail.
    for (int iter = 0; iter < 3000 && checked < 500; ++iter) {
        const float step = steps[stepIdx(rng)];
        const int m = mode(rng);
        auto p = Rizav(step, 248, 127.0f * step, 0);
        Phases phases;
        for (int i = 0; i < 6; ++i) {
            const float l = static_cast<float>(i == 5 ? longLen(rng) : len(rng));
            // The two stimulating phases, 1 and 3, take a random amplitude each time; the others
            // get one in about a quarter of the draws and are 0 otherwise.
            const float a = (i == 1 || i == 3 || coin(rng) == 0) ? amp(rng) * step : 0.0f;
            phases.push_back({l, a});
        }
        // Draws that the channel cannot encode are dropped here, so that SetPhases below has to
        // take the phases exactly as given.
        if (!p->PhasesValid(phases, p->MaxCmds()))
            continue;
        p->SetPhases(phases);
        ASSERT_EQ(p->Phases(), phases);
        // A balanced mode reads its second phase balanced: write it so.
        p->SetChargeBalanceMode(m);
        // Returns false when the second phase cannot be balanced; such a pattern would be refused
        // on reading, so it is skipped.
        if (m != 0 && !p->BalancePhases(m, RizavPattern::Phase1, RizavPattern::ParamAmplitude, p->Phase1Amp(), false))
            continue;
        // The text holds whole microseconds (a fractional balance is the
        // balance case's own).
        const Phases balanced = p->Phases();
        if (std::any_of(balanced.begin(), balanced.end(), [](const StimPattern::phase& ph) {
                return ph.len != std::round(ph.len);
            }))
            continue;
        // About a quarter of the trains are endless and a quarter have a length in ms; the default
        // case takes both 2 and 3, so half are set by cycle count.
        switch (coin(rng)) {
        case 0: p->SetTrainLength(FLT_MAX); break;
        case 1: p->SetTrainLength(static_cast<float>(trainMs(rng))); break;
        default: p->SetCycleCount(cycles(rng)); break;
        }
        const std::string line = "Bi-Phasic:" + p->ToString();

        // The step is not part of the text, so the reader needs the same one as the writer to get
        // the same amplitudes.
        auto q = Rizav(step, 248, 127.0f * step, m);
        Texts errors, warnings;
        ASSERT_TRUE(q->FromString(line, step, errors, warnings)) << line;
        EXPECT_TRUE(errors.empty()) << line;
        // Exact comparison on purpose: the text must bring back the same floats, not just close
        // ones.
        EXPECT_EQ(q->Phases(), p->Phases()) << line;
        EXPECT_EQ(q->TrainLength(), p->TrainLength()) << line;
        EXPECT_EQ(q->CycleCount(), p->CycleCount()) << line;
        EXPECT_EQ(q->BalanceMode(), m) << line;
        // Writing the read pattern again must give the same line, so repeated saving and loading
        // does not change it.
        EXPECT_EQ("Bi-Phasic:" + q->ToString(), line);
        ++checked;
    }
    // Guards against a run that passes because nearly every draw was skipped.
    EXPECT_EQ(checked, 500);
}
