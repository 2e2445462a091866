// The stimulation configuration text: what a bank and a score write, that a
// written pair loads back onto the same front ends with the same channels,
// order, patterns and shared handles, and what every fault of a text
// reports. Pattern faults carry the pattern parser's own texts.
#include "StimTestSupport.h"

#include "StimPatternBank.h"
#include "StimScore.h"

using namespace StimTest;

namespace {

// The phase lengths add up to the whole period: 0 + 100 + 100 + 100 + 0 + 99700 = 100000. The
// six-decimal form matters, because the tests compare this text with what a container writes,
// character by character.
const QString kDefaultBody = QStringLiteral(
    "Bi-Phasic:(0.000000,0.000000)(100.000000,-3.000000)(100.000000,0.000000)(100.000000,3.000000)"
    "(0.000000,0.000000)(99700.000000,0.000000):DurationMsec=[1000.000000]:ChargeBalanceIdx=[1]");

// Starts with a line break and ends with one, so two entries joined by + leave an empty line
// between them. The long form, such as 1.A.1.05, is what a text carries; the reports expected
// further down name the same channel A.1.05 or A-1-05.
QString Header(unsigned int channel, const QString& longForm)
{
    return QStringLiteral("\n#####\nChannel{%1} ## %2 ##\n").arg(channel).arg(longForm);
}

// An index of -1 is what a score writes for a handle that its reference bank does not hold. The
// closing line break is part of the expected text, also after the last pattern.
QString Line(int index, const QString& body)
{
    return QStringLiteral("Pattern[%1]: %2\n").arg(index).arg(body);
}

// Step sizes of the two front ends the texts below use.
QMap<QString, float> Steps()
{
    // With a step of 1 whole amplitudes load unchanged, while -2.4 comes back as -2. A front end
    // left out of this map, such as A.2, is the subject of the no_step_for_front_end row.
    return {{kSerialA1, 1.0f}, {kSerialB2, 1.0f}};
}

} // namespace

// The change count tells a temporary from a written pattern, so the order of the checks matters:
// PatternToString leaves the count at 0, the bank's own ToString raises it to 1, and DeleteTemps
// then finds nothing to delete.
TEST(StimConfigText, DefaultPatternWritesTheExampleLine)
{
    QMap<QString, float> steps;
    StimPatternBank bank(FullNetwork(), steps);
    EXPECT_EQ(bank.ToString(), QString());

    StimPattern** handle = bank.New(kExample, Stim::TypeBiPhasic, false);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(StimContainer::PatternToString(handle), kDefaultBody);
    EXPECT_EQ((*handle)->ChangeCount(), 0u);
    EXPECT_EQ(bank.ToString(), Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kDefaultBody));
    EXPECT_EQ((*handle)->ChangeCount(), 1u);  // written patterns are not temporaries
    EXPECT_EQ(bank.DeleteTemps({}, false), 0);

    // A channel holding only a null pattern writes nothing.
    ASSERT_TRUE(bank.Change(kExample, handle, Stim::TypeNone, false));
    // Changing to TypeNone keeps the handle on its channel and leaves it pointing at null. The
    // bank must then leave out the channel header too, or a reader would meet an entry without
    // patterns, which is reported as an error.
    EXPECT_EQ(bank.ToString(), QString());
    EXPECT_EQ(StimContainer::PatternToString(handle), QString());
    EXPECT_EQ(StimContainer::PatternToString(nullptr), QString());
}

// A score line carries the index of its pattern in the reference bank, not its place in the score:
// p1 comes first in the score but is written as Pattern[1].
TEST(StimConfigText, ScoreLinesNameTheBankPosition)
{
    QMap<QString, float> steps;
    StimPatternBank bank(FullNetwork(), steps);
    StimScore score(FullNetwork(), steps);
    StimPattern** p0 = bank.New(kExample, Stim::TypeBiPhasic, false);
    StimPattern** p1 = bank.New(kExample, Stim::TypeBiPhasic, false);
    ASSERT_TRUE(p0 && p1);
    (*p1)->SetTrainLength(20.0f);
    // Taken after the train length of p1 was changed, so the two bodies differ and a line with the
    // wrong pattern cannot pass.
    const QString body0 = StimContainer::PatternToString(p0);
    const QString body1 = StimContainer::PatternToString(p1);
    EXPECT_EQ(bank.ToString(), Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, body0) + Line(1, body1));

    // This handle is never added to the bank, so it has no position there and is written with
    // index -1 and its full body.
    OwnedHandle outside(NewPattern(1.0f));
    score.Add(kExample, p1, false);
    score.Add(kExample, outside.handle, false);
    EXPECT_EQ(score.ToString(&bank), Header(kExample, QStringLiteral("1.A.1.05")) + Line(1, body1)
                                         + Line(-1, StimContainer::PatternToString(outside.handle)));
    // Without a reference, positions in the score's own list.
    EXPECT_EQ(score.ToString(), Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, body1)
                                    + Line(1, StimContainer::PatternToString(outside.handle)));
}

// Writes a bank and a score, loads both into fresh containers and compares patterns, order,
// handles and finally the texts again. The handles of the second pair are new, so patterns are
// compared by content, and sharing is checked between score2 and bank2.
TEST(StimConfigText, BankAndScoreLoadBackWithSharedHandles)
{
    QMap<QString, float> steps = Steps();
    StimPatternBank bank(FullNetwork(), steps);
    StimScore score(FullNetwork(), steps);
    const unsigned int b2 = Chan(1, 1, 17);
    StimPattern** a = bank.New(kExample, Stim::TypeBiPhasic, false);
    StimPattern** b = bank.New(kExample, Stim::TypeBiPhasic, false);
    StimPattern** c = bank.New(b2, Stim::TypeBiPhasic, false);
    ASSERT_TRUE(a && b && c);
    // The setters used below belong to RizavPattern, so this cast relies on New with TypeBiPhasic
    // having made one. The unchecked cast would not notice another type.
    auto* rb = static_cast<RizavPattern*>(*b);
    // The three patterns get different values, so two handles swapped during loading would show up
    // in the comparisons.
    rb->SetIPI(200.0f, false);
    rb->SetPhase1Amp(-10.0f);
    rb->SetTrainLength(55.0f);
    auto* rc = static_cast<RizavPattern*>(*c);
    rc->SetChargeBalanceMode(0);
    rc->SetPhase2Amp(7.0f);
    rc->SetTrainLength(FLT_MAX);  // endless
    // The score takes b before a, the reverse of the bank's order on that channel. Its lines there
    // therefore read Pattern[1], then Pattern[0], and a load that used the score's own positions
    // would swap them.
    score.Add(b2, c, false);
    score.Add(kExample, b, false);
    score.Add(kExample, a, false);

    // Both texts are taken with the bank in the same state. A change to the bank between the two
    // calls could shift the indexes in the score text away from the lines of the bank text.
    const QString bankText = bank.ToString();
    const QString scoreText = score.ToString(&bank);

    QMap<QString, float> steps2 = Steps();
    StimPatternBank bank2(FullNetwork(), steps2);
    StimScore score2(FullNetwork(), steps2);
    QSignalSpy loaded(&score2, &StimContainer::ConfigLoaded);
    QStringList errors;
    QStringList warnings;
    // The bank has to be loaded before the score, because the score looks up its line indexes in
    // bank2. With an empty bank2 the score would read patterns of its own from the line bodies,
    // and the sharing checks below would fail.
    ASSERT_TRUE(bank2.LoadConfig(bankText, IdentityMap(), errors, warnings, nullptr, false));
    ASSERT_TRUE(score2.LoadConfig(scoreText, IdentityMap(), errors, warnings, &bank2, false));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(warnings, QStringList());
    // One signal for the whole text, although it holds two channels and three lines.
    EXPECT_EQ(loaded.count(), 1);

    EXPECT_EQ(bank2.Channels(), bank.Channels());
    for (unsigned int channel : bank.Channels()) {
        const QList<StimPattern**> was = bank.Patterns(channel);
        const QList<StimPattern**> now = bank2.Patterns(channel);
        ASSERT_EQ(now.size(), was.size());
        for (int i = 0; i < was.size(); ++i) {
            EXPECT_TRUE((*now[i])->Equals(*was[i])) << channel << " " << i;
            EXPECT_TRUE(**now[i] == **was[i]);
            // The balance mode is compared by itself: c was set to 0 while a and b kept the mode
            // New gave them, so the value has to travel with the line.
            EXPECT_EQ(static_cast<RizavPattern*>(*now[i])->BalanceMode(),
                      static_cast<RizavPattern*>(*was[i])->BalanceMode());
        }
    }
    // The score plays the new bank's own handles, in the score's order.
    EXPECT_EQ(score2.Patterns(kExample), (QList<StimPattern**>{bank2.Patterns(kExample)[1], bank2.Patterns(kExample)[0]}));
    EXPECT_EQ(score2.Patterns(b2), bank2.Patterns(b2));
    // FLT_MAX stands for an endless train, so it must come through being written as decimal text
    // and read back and still count as continuous.
    EXPECT_TRUE((*score2.Patterns(b2)[0])->IsContinuous());
    // The label comes from the network, not from the text. Channel 1 of this front end is elec97,
    // so channel 17 is 97 + 16 = 113.
    EXPECT_EQ(score2.Label(b2), QStringLiteral("elec113"));
    // Everything loaded was touched.
    EXPECT_EQ(bank2.DeleteTemps({}, false), 0);
    // And writing the loaded pair gives the same texts.
    EXPECT_EQ(bank2.ToString(), bankText);
    // Written against bank2, the score gives the old indexes again, which holds only if its
    // handles are those of bank2 at the same positions.
    EXPECT_EQ(score2.ToString(&bank2), scoreText);
}

// A score line whose index is no number, too large or negative still loads: the score reads the
// body and keeps a pattern of its own. No error is reported for it.
TEST(StimConfigText, ScoreLineThatTheBankDoesNotResolve)
{
    QMap<QString, float> steps = Steps();
    StimPatternBank bank(FullNetwork(), steps);
    StimPattern** p0 = bank.New(kExample, Stim::TypeBiPhasic, false);
    ASSERT_NE(p0, nullptr);
    // Five phases, without the zero-length phase that stands before the rest in the default body.
    // They add up to 100 + 100 + 100 + 49700 = 50000. The amplitude of 4 tells this pattern from
    // the bank's, which has 3.
    QString five = QStringLiteral("Bi-Phasic:(0,0)(100,-4)(100,0)(100,4)(49700,0):DurationMsec=[100]:"
                                  "ChargeBalanceIdx=[0]");
    // The bank holds one pattern, so only index 0 resolves. The second Pattern[0] names a handle
    // the score already holds and is refused, which leaves 1 + 3 = 4 patterns out of five lines.
    const QString text = Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kDefaultBody) + Line(0, kDefaultBody)
                         + QStringLiteral("Pattern[x]: ") + kDefaultBody + QStringLiteral("\nPattern[7]: ") + five
                         + QStringLiteral("\nPattern[-1]: ") + five + QLatin1Char('\n');
    {
        // Held by pointer inside this block, so the score is destroyed before the bank is looked
        // at again below.
        auto score = std::make_unique<StimScore>(FullNetwork(), steps);
        QStringList errors;
        QStringList warnings;
        ASSERT_TRUE(score->LoadConfig(text, IdentityMap(), errors, warnings, &bank, false));
        EXPECT_EQ(errors, QStringList());
        const QList<StimPattern**> held = score->Patterns(kExample);
        // The bank pattern once, then three patterns read from their bodies.
        ASSERT_EQ(held.size(), 4);
        EXPECT_EQ(held[0], p0);
        // held[1] comes from the Pattern[x] line. Its body is the same as that of p0, so only the
        // handle shows that it was read anew and not taken from the bank.
        EXPECT_FALSE(bank.Contains(kExample, held[1]));
        // A five-phase body gains the empty exhaust phase before its rest.
        const StimPattern* read = *held[2];
        ASSERT_EQ(read->PhaseCount(), 6);
        // The inserted phase has length 0, so the timing stays that of the text, and the rest of
        // 49700 moves from index 4 to index 5.
        EXPECT_EQ(read->PhaseLen(4), 0.0f);
        EXPECT_EQ(read->PhaseAmp(3), 4.0f);
        EXPECT_EQ(read->PhaseLen(5), 49700.0f);

        // Removing and clearing delete what the score answers for; the
        // bank's pattern stays.
        EXPECT_TRUE(score->Remove(kExample, held[3], false));
        score->Clear(true);
        EXPECT_EQ((*p0)->PhaseCount(), 6);
        ASSERT_TRUE(score->LoadConfig(text, IdentityMap(), errors, warnings, &bank, false));
        // Loading on top without clearing would give 4 + 3 = 7 patterns, as p0 would be refused
        // and the three bodies read again. The count of 4 shows that the old ones went first.
        ASSERT_TRUE(score->LoadConfig(text, IdentityMap(), errors, warnings, &bank, true));
        EXPECT_EQ(score->PatternCount(), 4);
        // Destroyed still holding some: LeakSanitizer reports what stays.
    }
    // The score is gone by now. Reading through p0 shows that its destructor left the bank's
    // pattern alone.
    EXPECT_EQ(bank.PatternCount(), 1);
    EXPECT_EQ((*p0)->PhaseCount(), 6);
}

// One text with the reports and the number of patterns it must give. The lists hold only what the
// load adds, as the test puts "earlier" in front of both itself.
struct LoadRow
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    QString text;
    // The key is the front end present now, the value the front end named in the text.
    // {FrontEnd(2, 0), kFeA1} thus sends the text's A.1 to another front end.
    QMap<unsigned int, unsigned int> frontEnds;
    QStringList errors;    // after "earlier"
    QStringList warnings;  // after "earlier"
    int loaded;            // patterns added
};

// Empty, as it exists only to carry the LoadRow parameter to TEST_P.
class StimConfigLoad : public testing::TestWithParam<LoadRow>
{
};

// Runs one row against a new, empty bank, so the pattern count afterwards is exactly what the text
// added.
TEST_P(StimConfigLoad, Reports)
{
    const LoadRow& row = GetParam();
    QMap<QString, float> steps = Steps();
    StimPatternBank bank(FullNetwork(), steps);
    QSignalSpy modified(&bank, &StimContainer::Modified);
    QSignalSpy loaded(&bank, &StimContainer::ConfigLoaded);
    // The lists start with an entry, so a load that cleared or replaced them instead of appending
    // would fail the comparisons below.
    QStringList errors{QStringLiteral("earlier")};
    QStringList warnings{QStringLiteral("earlier")};
    // The result says whether a pattern was loaded, not whether the text was free of faults:
    // line_cut_short reports an error and still returns true, while blank reports nothing and
    // returns false.
    EXPECT_EQ(bank.LoadConfig(row.text, row.frontEnds, errors, warnings, nullptr, false), row.loaded > 0);
    EXPECT_EQ(errors, QStringList{QStringLiteral("earlier")} + row.errors);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("earlier")} + row.warnings);
    EXPECT_EQ(bank.PatternCount(), row.loaded);
    // Modified() comes once per load even when nothing was added; ConfigLoaded() comes only when
    // at least one pattern was.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(loaded.count(), row.loaded > 0 ? 1 : 0);
}

// Objects at namespace scope are initialised from top to bottom within a file, so this must stay
// below kDefaultBody, and the table below the strings it uses.
const QString kEntry = Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kDefaultBody);
// Three numbers in one pair of brackets, where a phase is a length and an amplitude.
const QString kBadPhases = QStringLiteral("Bi-Phasic:(1,2,3):DurationMsec=[10]");
// The phases are readable and the duration of 0 is the fault, so the report must name the duration
// part alone.
const QString kBadDuration = QStringLiteral("Bi-Phasic:(100,-3)(100,3):DurationMsec=[0]");
// The balance part has its name but no =[...] value. The phases before it are well formed, so the
// report must come from this last part.
const QString kBadBalance = QStringLiteral(
    "Bi-Phasic:(0,0)(100,-3)(100,0)(100,3)(0,0)(99700,0):DurationMsec=[10]:ChargeBalanceIdx");
// With a step of 1 the amplitude of -2.4 becomes -2, which is a warning and not an error: the
// pattern is loaded with the changed value.
const QString kOddAmplitude = QStringLiteral(
    "Bi-Phasic:(0,0)(100,-2.4)(100,0)(100,3)(0,0)(99700,0):DurationMsec=[1000]:ChargeBalanceIdx=[0]");
// Opens the one string that collects the pattern faults of a channel; the parser's own lines
// follow it. Faults of the entry itself, such as a missing brace, are expected without it.
const QString kErrorsA105 = QStringLiteral("Errors Parsing Configuration For Channel[A.1.05]\n");
// Phases the ticks cannot time as written: a 5 µs silent phase inside the
// tick the phase before it ends in, which no word can write; two currents
// inside one tick, which the pattern reader refuses.
const QString kUnwritable = QStringLiteral(
    "Bi-Phasic:(0,0)(60,-3)(100,0)(100,3)(5,0)(99735,0):DurationMsec=[1000]:ChargeBalanceIdx=[0]");
// The current turns from -3 to 3 at 50 µs with no silent phase between. The total is again 50 + 50
// + 100 + 99800 = 100000.
const QString kTwoInOneTick = QStringLiteral(
    "Bi-Phasic:(0,0)(50,-3)(50,3)(100,0)(0,0)(99800,0):DurationMsec=[1000]:ChargeBalanceIdx=[0]");
// The text quotes the body as it stood in the line, not in the six-decimal form, so the same
// constant serves for the input and the report. The two line breaks at the end belong to the
// warning.
QString NotLoaded(int index, const QString& body)
{
    return QStringLiteral("Warnings Parsing Configuration For Channel[A.1.05]\nPattern[%1] was not loaded: the "
                          "stimulator's command words cannot time its phases as written: [%2]\n\n")
        .arg(index)
        .arg(body);
}

// Faults in an entry's form or channel give one list entry each, so front_end_not_mapped, with the
// same entry twice, expects its warning twice. Faults in pattern bodies are gathered into one
// string for the whole text: pattern_errors_joined expects a single error that covers A.1.05 and
// B.2.02. A front end missing from the map gives a warning, a channel that is absent, invalid or
// unable to stimulate gives an error, and a front end without a step is passed over with no
// report. None of these stops the entries after it, as good_entry_among_faults shows.
INSTANTIATE_TEST_SUITE_P(
    Table, StimConfigLoad,
    testing::Values(
        LoadRow{"one_word", QStringLiteral("garbage"), IdentityMap(),
                {QStringLiteral("Channel entry contains no patterns [garbage]")}, {}, 0},
        LoadRow{"blank", QStringLiteral(" \n ##### \n"), IdentityMap(), {}, {}, 0},
        LoadRow{"closing_brace_missing",
                QStringLiteral("#####\nChannel{16777221 ## 1.A.1.05 ##\nPattern[0]: ") + kDefaultBody, IdentityMap(),
                {QStringLiteral("Channel entry format is invalid [Channel{16777221 ## 1.A.1.05 ##\nPattern[0]: ")
                 + kDefaultBody + QLatin1Char(']')},
                {}, 0},
        LoadRow{"opening_brace_missing",
                QStringLiteral("#####\nChannel16777221} ## 1.A.1.05 ##\nPattern[0]: ") + kDefaultBody, IdentityMap(),
                {QStringLiteral("Channel specifier string is invalid [Channel16777221]")}, {}, 0},
        LoadRow{"front_end_not_mapped", kEntry + kEntry, {{kFeB2, kFeB2}}, {},
                {QStringLiteral("Patterns stored in configuration for front end channel [A-1-05] will not be loaded.\n"),
                 QStringLiteral("Patterns stored in configuration for front end channel [A-1-05] will not be loaded.\n")},
                0},
        LoadRow{"channel_not_present", kEntry, {{FrontEnd(2, 0), kFeA1}},
                {QStringLiteral("The configuration specifies stim patterns for channel [A.1.05], but this channel is "
                                "not present.")},
                {}, 0},
        LoadRow{"channel_invalid", kEntry, {{FrontEnd(9, 0), kFeA1}},
                {QStringLiteral("The configuration specifies stim patterns for channel [A.1.05], but this channel is "
                                "invalid.")},
                {}, 0},
        LoadRow{"channel_cannot_stimulate", Header(Chan(3, 0, 3), QStringLiteral("1.D.1.03")) + Line(0, kDefaultBody),
                {{FrontEnd(3, 0), FrontEnd(3, 0)}},
                {QStringLiteral("The configuration specifies stim patterns for channel [D.1.03], but this channel "
                                "does not have stim capabilities.")},
                {}, 0},
        LoadRow{"no_step_for_front_end", Header(Chan(0, 1, 2), QStringLiteral("1.A.2.02")) + Line(0, kDefaultBody),
                IdentityMap(), {}, {}, 0},
        LoadRow{"invalid_pattern_string",
                Header(kExample, QStringLiteral("1.A.1.05")) + QStringLiteral("Pattern[0]:") + kDefaultBody,
                IdentityMap(), {QStringLiteral("Invalid pattern string [[0]:") + kDefaultBody + QLatin1Char(']')}, {},
                0},
        LoadRow{"phase_error", Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kBadPhases), IdentityMap(),
                {kErrorsA105 + QStringLiteral("Invalid phase specification string: [(1,2,3)]\n")}, {}, 0},
        LoadRow{"pattern_errors_joined",
                Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kBadDuration) + Line(1, kDefaultBody)
                    + Header(Chan(1, 1, 2), QStringLiteral("1.B.2.02")) + Line(0, kBadBalance),
                IdentityMap(),
                {kErrorsA105 + QStringLiteral("invalid train duration specification string [DurationMsec=[0]]\n\n\n")
                 + QStringLiteral("Errors Parsing Configuration For Channel[B.2.02]\n"
                                  "invalid charge balance specification string [ChargeBalanceIdx].\n")},
                {}, 1},
        // A file cut in the middle of a line, or before a line's body.
        LoadRow{"line_cut_short",
                kEntry + QStringLiteral("Pattern[1]: Bi-Phasic:(0.000000,0.000000)(100.00"), IdentityMap(),
                {kErrorsA105
                 + QStringLiteral("Invalid pattern specification string: [Bi-Phasic:(0.000000,0.000000)(100.00]\n")},
                {}, 1},
        LoadRow{"line_cut_before_its_body", kEntry + QStringLiteral("Pattern[1"), IdentityMap(),
                {QStringLiteral("Invalid pattern string [[1]")}, {}, 1},
        LoadRow{"kind_not_made_here", Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, QStringLiteral("Sine:(1,2):D=[5]")),
                IdentityMap(), {kErrorsA105 + QStringLiteral("Invalid pattern specification string: [Sine:(1,2):D=[5]]\n")},
                {}, 0},
        LoadRow{"amplitude_warning", Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kOddAmplitude),
                IdentityMap(), {},
                {QStringLiteral("Warnings Parsing Configuration For Channel[A.1.05]\n"
                                "Phase[1]: Original amplitude [-2.400000 uA] is now [-2.000000 uA].\n\n")},
                1},
        // What the stimulator cannot time is not loaded, and the warning
        // names the line; the rest of the text loads.
        LoadRow{"untimeable_lines_not_loaded",
                Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kUnwritable) + Line(1, kDefaultBody)
                    + Line(2, kTwoInOneTick),
                IdentityMap(), {}, {NotLoaded(0, kUnwritable), NotLoaded(2, kTwoInOneTick)}, 1},
        LoadRow{"good_entry_among_faults",
                QStringLiteral("stray") + Header(Chan(3, 0, 3), QStringLiteral("1.D.1.03")) + Line(0, kDefaultBody)
                    + kEntry + Header(Chan(1, 0, 4), QStringLiteral("1.B.1.04")) + Line(0, kDefaultBody),
                {{kFeA1, kFeA1}, {FrontEnd(3, 0), FrontEnd(3, 0)}},
                {QStringLiteral("Channel entry contains no patterns [stray]"),
                 QStringLiteral("The configuration specifies stim patterns for channel [D.1.03], but this channel "
                                "does not have stim capabilities.")},
                {QStringLiteral("Patterns stored in configuration for front end channel [B-1-04] will not be loaded.\n")},
                1}),
    [](const testing::TestParamInfo<LoadRow>& info) { return info.param.name; });

// Two present front ends claim the text's A.1. The pattern is made for one of them and keeps its
// channel number, so A.1.05 becomes B.1.05.
TEST(StimConfigText, LoadMapsFrontEndsOntoThosePresentNow)
{
    // The text's A.1 is now plugged in as B.1 or B.2: the smaller one takes it.
    QMap<QString, float> steps = Steps();
    // The front end that takes the entry needs a step size. Without one the load would add nothing
    // and report nothing, as in the no_step_for_front_end row.
    steps.insert(QStringLiteral("K70179-0103v3.17"), 1.0f);
    StimPatternBank bank(FullNetwork(), steps);
    QStringList errors;
    QStringList warnings;
    // B.2 is listed first, yet B.1 must win: a QMap goes by key order, not by the order of
    // insertion.
    ASSERT_TRUE(bank.LoadConfig(kEntry, {{kFeB2, kFeA1}, {kFeB1, kFeA1}}, errors, warnings));
    EXPECT_EQ(bank.Channels(), QList<unsigned int>{Chan(1, 0, 5)});
    EXPECT_EQ(StimContainer::PatternToString(bank.Patterns(Chan(1, 0, 5)).value(0)), kDefaultBody);
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(warnings, QStringList());

    // Clear-first drops what was held before; a caller's own handle is left
    // to the caller.
    OwnedHandle mine(NewPattern(1.0f));
    bank.Add(kExample, mine.handle, false);
    // The bank holds the pattern on B.1.05 and the caller's handle at this point. Without clearing
    // first the count below would be 3 instead of 1.
    ASSERT_TRUE(bank.LoadConfig(kEntry, IdentityMap(), errors, warnings, nullptr, true));
    EXPECT_FALSE(bank.Contains(kExample, mine.handle));
    EXPECT_EQ(bank.PatternCount(), 1);
    // Reads through the handle after the bank dropped it, which is valid only because the bank
    // does not delete handles that came in through Add.
    EXPECT_NE(*mine.handle, nullptr);
}

// Load after load, clear-first: each container deletes what it made itself
// (the bank's new and read patterns, the score's patterns read from lines
// the bank does not resolve), which LeakSanitizer holds it to; the bank's
// handles a score holds, and a caller's own handle, stay valid.
TEST(StimConfigText, ClearFirstLoadsDeleteOnlyWhatTheContainerMade)
{
    QMap<QString, float> steps = Steps();
    StimPatternBank bank(FullNetwork(), steps);
    StimScore score(FullNetwork(), steps);
    OwnedHandle mine(NewPattern(1.0f));
    // Index 0 resolves to the bank's pattern. Index 5 is past the end of a bank with one pattern,
    // so the score makes its own from the body. Each score load thus ends with one shared and one
    // own pattern.
    const QString scoreText =
        Header(kExample, QStringLiteral("1.A.1.05")) + Line(0, kDefaultBody) + Line(5, kDefaultBody);
    QStringList errors;
    QStringList warnings;
    // The first round starts with empty containers; the later ones clear what a previous load
    // read, which is where a double deletion or a leak would show.
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        // Gives the bank a pattern made by New beside the one read from text, so the clear below
        // meets both kinds as well as the caller's handle. It has to be made again in each round,
        // as the load removes it.
        ASSERT_NE(bank.New(Chan(0, 0, 6), Stim::TypeBiPhasic, false), nullptr);
        bank.Add(kExample, mine.handle, false);
        ASSERT_TRUE(bank.LoadConfig(kEntry, IdentityMap(), errors, warnings, nullptr, true));
        EXPECT_FALSE(bank.Contains(kExample, mine.handle));
        EXPECT_FALSE(bank.Contains(Chan(0, 0, 6)));
        ASSERT_EQ(bank.PatternCount(), 1);
        // Must be fetched anew after each bank load, because the clear before it deleted the
        // pattern the last round's pointer named.
        StimPattern** fromBank = bank.Patterns(kExample)[0];

        // The second pass clears a score that holds one shared and one own pattern. It may delete
        // only its own, or the read through fromBank after this loop would use freed memory.
        for (int again = 0; again < 2; ++again) {
            ASSERT_TRUE(score.LoadConfig(scoreText, IdentityMap(), errors, warnings, &bank, true));
            ASSERT_EQ(score.PatternCount(), 2);
            EXPECT_EQ(score.Patterns(kExample)[0], fromBank);
            EXPECT_NE(score.Patterns(kExample)[1], fromBank);
        }
        EXPECT_EQ(StimContainer::PatternToString(fromBank), kDefaultBody);
        // An amplitude is read, not just the pointer, so the caller's pattern itself has to be
        // alive.
        EXPECT_EQ((*mine.handle)->PhaseAmp(1), -3.0f);
        // The score lets go of the bank's handles before the bank does.
        score.Clear(false);
    }
    EXPECT_EQ(errors, QStringList());
}

// A bank line that could not be read leaves the bank's list shorter: the
// score's lines still name the patterns their indexes named in the file,
// and a line whose bank pattern is missing names none of the others.
TEST(StimConfigText, ScoreIndexesNameTheBankLinesOfTheText)
{
    QMap<QString, float> steps = Steps();
    // Amplitude 7 and duration 500 set this body apart from the default one, so the checks can
    // tell which line a pattern came from.
    const QString body1 = QStringLiteral(
        "Bi-Phasic:(0.000000,0.000000)(100.000000,-7.000000)(100.000000,0.000000)(100.000000,7.000000)"
        "(0.000000,0.000000)(99700.000000,0.000000):DurationMsec=[500.000000]:ChargeBalanceIdx=[1]");
    const QString head = Header(kExample, QStringLiteral("1.A.1.05"));
    StimPatternBank bank(FullNetwork(), steps);
    StimScore score(FullNetwork(), steps);
    QStringList errors;
    QStringList warnings;
    ASSERT_TRUE(bank.LoadConfig(head + Line(0, kBadDuration) + Line(1, body1), IdentityMap(), errors, warnings,
                                nullptr, true));
    ASSERT_EQ(bank.PatternCount(kExample), 1);
    StimPattern** second = bank.Patterns(kExample)[0];
    ASSERT_TRUE(score.LoadConfig(head + Line(1, body1) + Line(0, kDefaultBody), IdentityMap(), errors, warnings,
                                 &bank, true));
    const QList<StimPattern**> held = score.Patterns(kExample);
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0], second);
    EXPECT_FALSE(bank.Contains(kExample, held[1]));
    EXPECT_EQ(StimContainer::PatternToString(held[1]), kDefaultBody);

    // A bank changed since it was read goes by its positions again.
    ASSERT_NE(bank.New(kExample, Stim::TypeBiPhasic, false), nullptr);
    ASSERT_TRUE(score.LoadConfig(head + Line(1, body1), IdentityMap(), errors, warnings, &bank, true));
    EXPECT_EQ(score.Patterns(kExample), QList<StimPattern**>{bank.Patterns(kExample)[1]});
    score.Clear(false);
}
