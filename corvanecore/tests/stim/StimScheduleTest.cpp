// A score turned into the schedule the player thread plays: the timing
// rules and their messages, the send windows of each entry, silent fillers
// in loop mode, channels left out, and copies that outlive the score's
// patterns. Also the validation report that the score panel shows.
#include "StimTestSupport.h"

#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreSchedule.h"
#include "VexaHardwareAddress.h"

#include <cfloat>
#include <memory>
#include <vector>

using namespace StimTest;

namespace {

constexpr unsigned int kA = Chan(0, 0, 1);  // A.1.01
constexpr unsigned int kB = Chan(0, 0, 2);  // A.1.02
constexpr unsigned int kAnalogPin = Chan(3, 0, 3);

// A pattern of a score: period and cycles (a fraction misses whole
// periods); a negative count is an endless train, a zero period no pattern.
struct Shape
{
    float periodMs;
    double cycles;
};
constexpr Shape kNull{0, 0};
constexpr double kEndless = -1;

StimPattern* Make(const Shape& s)
{
    if (s.periodMs == 0)
        return nullptr;
    StimPattern* p = NewPattern(1.0f);
    p->SetPeriod(s.periodMs);
    if (s.cycles < 0)
        p->SetTrainLength(FLT_MAX);
    else
        p->SetTrainLength(float(s.cycles * double(s.periodMs)));
    return p;
}

class ScoreBuilder
{
public:
    ScoreBuilder() : score(FullNetwork(), steps) {}
    ScoreBuilder& Add(unsigned int channel, const std::vector<Shape>& shapes)
    {
        for (const Shape& s : shapes) {
            handles.push_back(std::make_unique<OwnedHandle>(Make(s)));
            score.Add(channel, handles.back()->handle, false);
        }
        return *this;
    }

    QMap<QString, float> steps;
    StimScore score;
    std::vector<std::unique_ptr<OwnedHandle>> handles;
};

QString Addr(unsigned int channel)
{
    return VexaHardwareAddress::ToString(channel, false);
}

// The messages as the score panel shows them.
QString WholePeriods(unsigned int ch, int k, const char* train, const char* period)
{
    return QStringLiteral("Error on electrode [%1] pattern [%2].\nThe duration of the pattern (currently %3 msec) is "
                          "invalid. It must be changed to an integer multiple of the period (currently %4 msec).")
        .arg(Addr(ch))
        .arg(k)
        .arg(QLatin1String(train), QLatin1String(period));
}
QString ShortPattern(unsigned int ch)
{
    return QStringLiteral("Error on electrode [%1].\nIt is not possible to guarantee correct timing of stimulation in "
                          "a score containing patterns less than [10] msec long, when the score is in loop mode or "
                          "when patterns this short are followed by other patterns.")
        .arg(Addr(ch));
}
QString ShortBlockOfLongPattern(unsigned int ch)
{
    return QStringLiteral("Error on electrode [%1].\nBecause of how this pattern is represented internally it is not "
                          "possible to guarantee correct timing of subsequent stimulation in a score, when the score "
                          "is in loop mode or when it is followed by other patterns.")
        .arg(Addr(ch));
}
QString EndlessLooped(unsigned int ch)
{
    return QStringLiteral("Error on electrode [%1]<br>It is not possible play multiple loops of a continuous train.")
        .arg(Addr(ch));
}
QString EndlessNotLast(unsigned int ch)
{
    return QStringLiteral("Error on electrode [%1].\nWhen playing multiple patterns on a channel there can be at most "
                          "one continuous train, and the continuous train must be the last pattern for that channel.")
        .arg(Addr(ch));
}
QString LoopFiller(unsigned int ch)
{
    return QStringLiteral("Error on electrode [%1].\nBecause of how this score is represented internally, it is not "
                          "possible to guarantee correct timing of stimulation when the score is in loop mode.")
        .arg(Addr(ch));
}
const QString kNothing = QStringLiteral("The StimScore has no patterns to play");

struct RuleCase
{
    const char* name;
    std::vector<std::pair<unsigned int, std::vector<Shape>>> channels;
    int loops;
    QList<unsigned int> leaveOut;
    QStringList messages;  // empty: accepted
    qint64 totalMs;
};

class StimScheduleRules : public ::testing::TestWithParam<RuleCase>
{
};

} // namespace

TEST_P(StimScheduleRules, Table)
{
    const RuleCase& c = GetParam();
    ScoreBuilder b;
    for (const auto& ch : c.channels)
        b.Add(ch.first, ch.second);
    StimScoreSchedule schedule;
    QStringList msgs{QStringLiteral("earlier")};
    const bool built = schedule.Build(FullNetwork(), b.score, c.loops, c.leaveOut, msgs);
    EXPECT_EQ(msgs, QStringList{QStringLiteral("earlier")} + c.messages);
    EXPECT_EQ(built, c.messages.isEmpty());
    if (built) {
        EXPECT_EQ(schedule.TotalLengthMs(), c.totalMs);
    } else {
        EXPECT_TRUE(schedule.Entries().isEmpty());
        EXPECT_EQ(schedule.TotalLengthMs(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StimScheduleRules,
    ::testing::Values(
        RuleCase{"mismatch_followed", {{kA, {{10, 2.5}, {10, 5}}}}, 1, {}, {WholePeriods(kA, 1, "25", "10")}, 0},
        // Whole periods play: 50 + 20 ms.
        RuleCase{"mismatch_last_accepted", {{kA, {{10, 5}, {10, 2.5}}}}, 1, {}, {}, 70},
        RuleCase{"mismatch_looped", {{kA, {{10, 2.5}}}}, 2, {}, {WholePeriods(kA, 1, "25", "10")}, 0},
        RuleCase{"short_followed", {{kA, {{1, 5}, {10, 5}}}}, 1, {}, {ShortPattern(kA)}, 0},
        RuleCase{"short_last_accepted", {{kA, {{10, 5}, {1, 5}}}}, 1, {}, {}, 55},
        RuleCase{"short_looped", {{kB, {{1, 5}}}}, 3, {}, {ShortPattern(kB)}, 0},
        // 4095 cycles leave a last block of 0 (4095 mod 4095).
        RuleCase{"block_4095_followed", {{kA, {{1, 4095}, {10, 5}}}}, 1, {}, {ShortBlockOfLongPattern(kA)}, 0},
        RuleCase{"block_4094_passes", {{kA, {{1, 4094}, {10, 5}}}}, 1, {}, {}, 4144},
        RuleCase{"endless_looped", {{kA, {{100, kEndless}}}}, 2, {}, {EndlessLooped(kA)}, 0},
        RuleCase{"endless_not_last", {{kA, {{100, kEndless}, {10, 5}}}}, 1, {}, {EndlessNotLast(kA)}, 0},
        RuleCase{"empty_slot", {{kA, {{10, 5}, kNull}}}, 1, {}, {QStringLiteral("Pattern [2] on electrode [A.1.01] is invalid")}, 0},
        RuleCase{"empty_first_slot",
                 {{kA, {kNull}}},
                 1,
                 {},
                 {QStringLiteral("Pattern [1] on electrode [A.1.01] is invalid"), kNothing},
                 0},
        RuleCase{"all_left_out", {{kA, {{10, 5}}}}, 1, {kA}, {kNothing}, 0},
        // Whole ms of the period: 2 x 4 = 8 ms cannot be followed by a filler.
        RuleCase{"filler_after_short_last_block", {{kA, {{2.5, 4}}}, {kB, {{10, 5}}}}, 2, {}, {LoopFiller(kA)}, 0},
        RuleCase{"filler_needs_stimulation",
                 {{kAnalogPin, {{10, 2}}}, {kA, {{10, 5}}}},
                 2,
                 {},
                 {QStringLiteral("Invalid stim channel [%1]").arg(VexaHardwareAddress::ToString(kAnalogPin, true))},
                 0},
        RuleCase{"loops_below_one_play_once", {{kA, {{10, 5}}}}, 0, {}, {}, 50}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST(StimScoreSchedule, ThreeLoopsPadTheShorterChannel)
{
    ScoreBuilder b;
    b.Add(kA, {{10, 10}}).Add(kB, {{10, 6}});
    StimScoreSchedule s;
    QStringList msgs;
    ASSERT_TRUE(s.Build(FullNetwork(), b.score, 3, {}, msgs));
    EXPECT_EQ(s.LoopLengthMs(), 100);
    EXPECT_EQ(s.TotalLengthMs(), 300);
    EXPECT_EQ(s.Loops(), 3);
    // Each channel's first pattern becomes due 2 ms after the last block of
    // its final entry in the previous loop starts; the filler 2 ms after
    // the channel's own pattern starts.
    const QVector<ScoredItemPlay>& e = s.Entries();
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e[0].channel, kA);
    EXPECT_EQ(e[0].earliestMs, -98);
    EXPECT_EQ(e[0].deadlineMs, -3);
    EXPECT_EQ(e[1].channel, kB);
    EXPECT_EQ(e[1].earliestMs, -38);
    EXPECT_EQ(e[1].deadlineMs, -3);
    EXPECT_EQ(e[2].channel, kB);
    EXPECT_EQ(e[2].earliestMs, 2);
    EXPECT_EQ(e[2].deadlineMs, 57);

    // The filler: four silent 10 ms periods whose words keep their lengths.
    StimPattern* filler = *e[2].pattern;
    EXPECT_FLOAT_EQ(filler->Period(), 10.0f);
    EXPECT_EQ(filler->CycleCount(), 4);
    uint32_t words[StimPattern::MaxRequestWords];
    const int n = filler->WordArray(words);
    ASSERT_GT(n, 1);
    quint32 ticks = 0;
    for (int k = 1; k < n; ++k) {
        EXPECT_EQ(words[k] & 0xFFFFu, 0u) << k;
        ticks += words[k] >> 16;
    }
    EXPECT_EQ(ticks, 300u);

    // The schedule plays copies, not the score's patterns.
    EXPECT_NE(e[0].pattern, b.handles[0]->handle);
    EXPECT_NE(*e[0].pattern, *b.handles[0]->handle);
}

TEST(StimScoreSchedule, GapOfTwentyFiveMsGetsTwoPeriods)
{
    ScoreBuilder b;
    b.Add(kA, {{10, 10}}).Add(kB, {{15, 5}});
    StimScoreSchedule s;
    QStringList msgs;
    ASSERT_TRUE(s.Build(FullNetwork(), b.score, 2, {}, msgs));
    const QVector<ScoredItemPlay>& e = s.Entries();
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ((*e[2].pattern)->CycleCount(), 2);
    EXPECT_EQ(e[2].earliestMs, 2);   // 75 + 2 - 75
    EXPECT_EQ(e[2].deadlineMs, 72);  // 75 - 3
    EXPECT_EQ(e[1].earliestMs, -18);  // 2 - 20: after the filler's last block
}

// The next pattern is due once the last block of a long train has started:
// 86,014 cycles end with a block of 19 (86,014 mod 4,095), not of 4,094
// (the low 12 bits), which would send the next pattern ahead of that block.
TEST(StimScoreSchedule, NextPatternWaitsForTheLastBlockOfALongTrain)
{
    ScoreBuilder b;
    b.Add(kA, {{1, 86014}, {10, 5}});
    StimScoreSchedule s;
    QStringList msgs;
    ASSERT_TRUE(s.Build(FullNetwork(), b.score, 1, {}, msgs));
    ASSERT_EQ(s.Entries().size(), 2);
    EXPECT_EQ(s.Entries()[1].earliestMs, 86014 - 19 + 2);
    EXPECT_EQ(s.Entries()[1].deadlineMs, 86014 - 3);
    EXPECT_EQ(StimScoreSchedule::LastBlockCycles(4095), 4095);
    EXPECT_EQ(StimScoreSchedule::LastBlockCycles(8190), 4095);
    EXPECT_EQ(StimScoreSchedule::LastBlockCycles(10000), 1810);
}

TEST(StimScoreSchedule, LeftOutChannelsNeitherPlayNorCount)
{
    ScoreBuilder b;
    b.Add(kA, {{10, 10}}).Add(kB, {{10, 20}});
    StimScoreSchedule s;
    QStringList msgs;
    ASSERT_TRUE(s.Build(FullNetwork(), b.score, 3, {kB}, msgs));
    EXPECT_EQ(s.LoopLengthMs(), 100);
    EXPECT_EQ(s.TotalLengthMs(), 300);
    ASSERT_EQ(s.Entries().size(), 1);
    EXPECT_EQ(s.Entries()[0].channel, kA);
}

TEST(StimScoreSchedule, CopiesOutliveTheScoresPatterns)
{
    StimScoreSchedule s;
    {
        ScoreBuilder b;
        b.Add(kA, {{10, 5}, {10, 6}});
        QStringList msgs;
        ASSERT_TRUE(s.Build(FullNetwork(), b.score, 1, {}, msgs));
    }
    ASSERT_EQ(s.Entries().size(), 2);
    EXPECT_EQ((*s.Entries()[1].pattern)->CycleCount(), 6);
    uint32_t words[StimPattern::MaxRequestWords];
    EXPECT_GT((*s.Entries()[1].pattern)->WordArray(words), 1);
}

// ---------------------------------------------------------------------------
// Validation

namespace {

const QString kTooShort1 = QStringLiteral("The Pulse Wright cannot<br>play scores with patterns<br>less than 10 msec long.<br>");
const QString kTooShort2 = QStringLiteral("The following patterns are<br>too short.<br>");
const QString kWarn1 =
    QStringLiteral("The Pulse Wright may<br>have trouble playing scores<br>with patterns less than 50<br>msec long.<br>");
const QString kWarn2 = QStringLiteral("The following patterns are<br>shorter than 50 msec.<br>");
const QString kMismatch =
    QStringLiteral("Train duration is not an even<br>multiple of period for the<br>following patterns:<br>");
const QString kSeparator = QStringLiteral("<br>---------------------------<br>");

} // namespace

TEST(StimPlayerValidateScore, ReportListsEveryDoubtfulItem)
{
    ScoreBuilder b;
    // A.1.01: too short, no pattern (still counted), exactly 10 ms (a warning).
    b.Add(kA, {{1, 9}, kNull, {1, 10}});
    // A.1.02: exactly 50 ms, 20.06 ms (a warning that misses whole periods),
    // endless, 5.06 ms (too short and missing whole periods).
    b.Add(kB, {{10, 5}, {10, 2.006}, {100, kEndless}, {1, 5.06}});
    StimPlayer player(FullNetwork());
    QStringList msgs{QStringLiteral("kept")};
    QList<StimItem> warnings;
    QList<StimItem> bad;
    EXPECT_FALSE(player.ValidateScore(&b.score, msgs, warnings, bad));
    const QList<StimItem> a = b.score.Items(kA);
    const QList<StimItem> c = b.score.Items(kB);
    EXPECT_EQ(msgs, (QStringList{QStringLiteral("kept"), kTooShort1, kTooShort2,
                                 QStringLiteral("Channel [1.A.1.01] pattern [1]"),
                                 QStringLiteral("Channel [1.A.1.02] pattern [4]"), kSeparator, kWarn1, kWarn2,
                                 QStringLiteral("Channel [1.A.1.01] pattern [3]"),
                                 QStringLiteral("Channel [1.A.1.02] pattern [2]"), kSeparator, kMismatch,
                                 QStringLiteral("Channel [1.A.1.02] pattern [2]"),
                                 QStringLiteral("Channel [1.A.1.02] pattern [4]")}));
    EXPECT_EQ(warnings, (QList<StimItem>{a[2], c[1]}));
    EXPECT_EQ(bad, (QList<StimItem>{a[0], c[1], c[3], c[3]}));
}

TEST(StimPlayerValidateScore, SingleGroupsAndNothing)
{
    StimPlayer player(FullNetwork());
    QStringList msgs;
    QList<StimItem> warnings;
    QList<StimItem> bad;
    EXPECT_FALSE(player.ValidateScore(nullptr, msgs, warnings, bad));
    EXPECT_TRUE(msgs.isEmpty() && warnings.isEmpty() && bad.isEmpty());

    ScoreBuilder empty;
    EXPECT_TRUE(player.ValidateScore(&empty.score, msgs, warnings, bad));
    EXPECT_TRUE(msgs.isEmpty());

    // A mismatch alone makes the item bad but leaves the result true; one
    // group has no separator.
    ScoreBuilder b;
    b.Add(kA, {{10, 6.006}, {100, kEndless}});
    EXPECT_TRUE(player.ValidateScore(&b.score, msgs, warnings, bad));
    EXPECT_EQ(msgs, (QStringList{kMismatch, QStringLiteral("Channel [1.A.1.01] pattern [1]")}));
    EXPECT_EQ(bad.size(), 1);
    EXPECT_TRUE(warnings.isEmpty());
}

// Phases the stimulator's ticks cannot time as drawn (here a 5 µs silent
// phase inside the tick the phase before it ends in, which the words cannot
// write): the report lists the item among the bad ones, and a play of the
// score is refused before anything is sent, rather than stopped when the
// item's turn comes.
TEST(StimPlayerValidateScore, PhasesTheTicksCannotTimeAreBadAndNotPlayed)
{
    ScoreBuilder b;
    b.Add(kA, {{10, 5}, {10, 5}});
    StimPattern* untimed = *b.score.Items(kA)[1].pattern;
    untimed->SetPhases({{0, 0}, {60, -3}, {100, 0}, {100, 3}, {5, 0}, {9735, 0}});
    ASSERT_FLOAT_EQ(untimed->Phase(4)->len, 5.0f);
    ASSERT_FALSE(untimed->Update());

    StimPlayer player(FullNetwork());
    QStringList msgs;
    QList<StimItem> warnings;
    QList<StimItem> bad;
    EXPECT_TRUE(player.ValidateScore(&b.score, msgs, warnings, bad));
    EXPECT_EQ(msgs, (QStringList{QStringLiteral("The Pulse Wright cannot time<br>the phases of the following<br>"
                                                "patterns as drawn:<br>"),
                                 QStringLiteral("Channel [1.A.1.01] pattern [2]")}));
    EXPECT_EQ(bad, QList<StimItem>{b.score.Items(kA)[1]});

    StimScoreSchedule schedule;
    msgs.clear();
    EXPECT_FALSE(schedule.Build(FullNetwork(), b.score, 1, {}, msgs));
    const QStringList refusal{QStringLiteral("Error on electrode [%1] pattern [2].\nThe stimulator's command words "
                                             "cannot time its phases as drawn.")
                                  .arg(Addr(kA))};
    EXPECT_EQ(msgs, refusal);
    QStringList errs;
    EXPECT_LT(player.Play(&b.score, errs, 1, {}), 0.0f);
    EXPECT_EQ(errs, refusal);
}
