// The pattern bank makes, replaces and deletes its patterns and drops the
// untouched ones; the score holds bank handles and knows its duration.
#include "StimTestSupport.h"

#include "StimPatternBank.h"
#include "StimScore.h"

#include <cfloat>

using namespace StimTest;

namespace {

constexpr unsigned int kAnalogPin = Chan(3, 0, 3);  // no step: an unlisted part, nothing in the map
constexpr unsigned int kNoFrontEnd = Chan(2, 0, 1);

// The bank works on this very map, not on a copy: tests change steps and the next New or Change
// follows. Members are built in the order they are declared, so steps must stay ahead of bank, and
// bank ahead of the spy that connects to it.
struct Bank
{
    explicit Bank(VexaCache* cache = FullNetwork()) : bank(cache, steps), modified(&bank, &StimContainer::Modified)
    {
    }
    QMap<QString, float> steps;
    StimPatternBank bank;
    QSignalSpy modified;
};

} // namespace

TEST(StimPatternBank, NewAppendsDefaultPatterns)
{
    Bank b;
    StimPattern** first = b.bank.New(kExample, Stim::TypeBiPhasic, true);
    // The last argument asks for the Modified signal. It is false here, which is why the count
    // below stays at 1 after two patterns.
    StimPattern** second = b.bank.New(kExample, Stim::TypeNone, false);  // the kind is not consulted
    ASSERT_TRUE(first && second);
    EXPECT_EQ(b.modified.count(), 1);
    EXPECT_EQ(b.bank.Patterns(kExample), (QList<StimPattern**>{first, second}));
    EXPECT_EQ(b.bank.ChannelCount(), 1);
    EXPECT_EQ(b.bank.LatestPattern(kExample, false, false), second);
    const auto* pattern = dynamic_cast<RizavPattern*>(*second);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->AmpStepSize(), 1.0f);
    EXPECT_EQ(pattern->AmpMax(), 1500.0f);  // garrit2+stim
    EXPECT_EQ(pattern->MaxCmds(), 247);
    EXPECT_EQ(pattern->BalanceMode(), 1);
    EXPECT_EQ(pattern->ChangeCount(), 0u);

    // No step: nothing made, nothing changed, nothing emitted.
    for (unsigned int channel : {kAnalogPin, kNoFrontEnd}) {
        // Announcing is asked for, yet a refused New stays silent, unlike a LatestPattern call
        // that may create (see LatestPatternsMakeWhatIsMissing).
        EXPECT_EQ(b.bank.New(channel, Stim::TypeBiPhasic, true), nullptr);
        EXPECT_EQ(b.bank.LatestPattern(channel, false, true), nullptr);
    }
    EXPECT_EQ(b.bank.PatternCount(), 2);
    EXPECT_EQ(b.modified.count(), 1);
}

TEST(StimPatternBank, UnlistedFrontEndTakesTheEnteredStep)
{
    auto f = Network(*UnlistedModel());
    Bank b(f.get());
    const unsigned int pin = Chan(0, 1, 4);
    EXPECT_EQ(b.bank.New(pin, Stim::TypeBiPhasic, true), nullptr);
    EXPECT_EQ(b.modified.count(), 0);

    b.bank.SetStepSize(kSerialUnlisted, 5.0f, false);
    StimPattern** handle = b.bank.New(pin, Stim::TypeBiPhasic, true);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ((*handle)->AmpStepSize(), 5.0f);
    // A default pattern's first phase is three steps, negative: step 5 gives -15, and the step of
    // 1 used in other tests gives -3.
    EXPECT_EQ((*handle)->PhaseAmp(1), -15.0f);

    // Change takes the same step as New.
    b.steps[kSerialUnlisted] = 2.0f;
    StimPattern* old = *handle;
    EXPECT_TRUE(b.bank.Change(pin, handle, Stim::TypeBiPhasic, false));
    EXPECT_NE(*handle, old);
    EXPECT_EQ((*handle)->AmpStepSize(), 2.0f);
    // With the step gone, Change refuses even TypeNone, which needs no new pattern, and the handle
    // keeps what it had.
    b.steps.remove(kSerialUnlisted);
    old = *handle;
    EXPECT_FALSE(b.bank.Change(pin, handle, Stim::TypeBiPhasic, false));
    EXPECT_FALSE(b.bank.Change(pin, handle, Stim::TypeNone, false));
    EXPECT_EQ(*handle, old);
}

TEST(StimPatternBank, PinWithoutStimulationWordsGetsNoPattern)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SimModuleDef* m1 = model->Processor(1)->Module(1);
    // The model's stim entries count from 0 and pins from 1, so stim[4] belongs to pin 5, which is
    // kExample. The edit has to come before Network builds the cache from the model.
    m1->props[m1->names.value(QStringLiteral("stim[4]"))].clear();
    auto f = Network(*model);
    // Makes sure the edit reached the cache; otherwise the refusals below would have another
    // cause.
    ASSERT_EQ(f->ChannelStimCmd32Max(kExample), 0xFFFFFFFFu);

    Bank b(f.get());
    EXPECT_EQ(b.bank.New(kExample, Stim::TypeBiPhasic, true), nullptr);
    EXPECT_EQ(b.bank.LatestPattern(kExample, true, false), nullptr);
    // One refused channel does not spoil the batch: pin 6 still gets its pattern, and the refused
    // pin leaves no empty channel behind in the bank.
    const auto latest = b.bank.LatestPatterns({kExample, Chan(0, 0, 6)}, true, false);
    EXPECT_EQ(latest.value(kExample), nullptr);
    EXPECT_NE(latest.value(Chan(0, 0, 6)), nullptr);
    EXPECT_EQ(b.bank.Channels(), QList<unsigned int>{Chan(0, 0, 6)});

    QMap<QString, float> steps{{kSerialA1, 1.0f}};
    QString error;
    QString warning;
    // The text is valid, having been written from pin 6's pattern, so the null result comes from
    // the pin alone. The error text stays empty, so a caller has to test the pointer.
    EXPECT_EQ(StimContainer::PatternFromString(f.get(), kExample, StimContainer::PatternToString(latest.value(Chan(0, 0, 6))),
                                               steps, error, warning),
              nullptr);
    EXPECT_EQ(error, QString());

    // Change keeps the handle and its pattern when it cannot make a new one.
    OwnedHandle held(NewPattern(1.0f));
    StimPattern* old = *held.handle;
    b.bank.Add(kExample, held.handle, false);
    for (int type : {1, 0}) {
        EXPECT_FALSE(b.bank.Change(kExample, held.handle, type, true));
        EXPECT_EQ(*held.handle, old);
        EXPECT_EQ(old->PhaseAmp(1), -3.0f);
    }
    // The bank deletes what it still holds when it goes, and this handle belongs to held, so it is
    // taken out first.
    b.bank.Remove(held.handle, false);
}

TEST(StimPatternBank, ChangeReplacesThePatternInTheHandle)
{
    Bank b;
    StimScore score(FullNetwork(), b.steps);
    StimPattern** handle = b.bank.New(kExample, Stim::TypeBiPhasic, false);
    ASSERT_NE(handle, nullptr);
    // Moves the amplitude away from the default of -3, so that the check after Change can tell the
    // new pattern from the old one.
    static_cast<RizavPattern*>(*handle)->SetPhase1Amp(-20.0f);
    score.Add(kExample, handle, false);

    EXPECT_TRUE(b.bank.Change(kExample, handle, Stim::TypeBiPhasic, true));
    EXPECT_EQ(b.modified.count(), 1);
    EXPECT_EQ((*handle)->PhaseAmp(1), -3.0f);  // the score plays the new default
    // The score stores the handle and not the pattern, so it follows the replacement without being
    // told.
    EXPECT_EQ(*score.Patterns(kExample)[0], *handle);

    // TypeNone empties the handle but leaves it in the bank's list. Code that walks Patterns must
    // therefore expect a handle that points to null; ToString writes nothing for it.
    EXPECT_TRUE(b.bank.Change(kExample, handle, Stim::TypeNone, false));
    EXPECT_EQ(*handle, nullptr);
    EXPECT_EQ(b.bank.Patterns(kExample), QList<StimPattern**>{handle});
    EXPECT_EQ(b.bank.ToString(), QString());
    EXPECT_FALSE(b.bank.Change(kExample, nullptr, Stim::TypeBiPhasic, true));
}

TEST(StimPatternBank, LatestPatternsMakeWhatIsMissing)
{
    Bank b;
    StimPattern** older = b.bank.New(kExample, Stim::TypeBiPhasic, false);
    StimPattern** newest = b.bank.New(kExample, Stim::TypeBiPhasic, false);
    // Creating is allowed here but not needed, so the existing pattern comes back and no signal is
    // sent.
    EXPECT_EQ(b.bank.LatestPattern(kExample, true, true), newest);
    EXPECT_EQ(b.modified.count(), 0);
    EXPECT_NE(older, newest);

    StimPattern** made = b.bank.LatestPattern(Chan(1, 1, 3), true, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(b.modified.count(), 1);
    EXPECT_EQ(b.bank.LatestPattern(kAnalogPin, true, true), nullptr);
    EXPECT_EQ(b.modified.count(), 2);  // an attempt is announced, too

    const QList<unsigned int> channels{kExample, Chan(0, 1, 1), Chan(1, 0, 32), kAnalogPin};
    // The batch sends one signal for all its channels: two patterns are made and one pin is
    // refused, and the count goes from 2 to 3.
    const QMap<unsigned int, StimPattern**> latest = b.bank.LatestPatterns(channels, true, true);
    EXPECT_EQ(latest.size(), 4);
    EXPECT_EQ(latest.value(kExample), newest);
    EXPECT_NE(latest.value(Chan(0, 1, 1)), nullptr);
    EXPECT_NE(latest.value(Chan(1, 0, 32)), nullptr);
    // value() gives null for an absent key too, so contains() is needed to show that the refused
    // pin has an entry of its own.
    EXPECT_TRUE(latest.contains(kAnalogPin));
    EXPECT_EQ(latest.value(kAnalogPin), nullptr);
    EXPECT_EQ(b.modified.count(), 3);
    // Two on kExample, one from the single call on Chan(1, 1, 3) and two from the batch.
    EXPECT_EQ(b.bank.PatternCount(), 5);

    // Without create nothing is made and nothing announced.
    EXPECT_EQ(b.bank.LatestPatterns({Chan(0, 0, 30)}, false, true).value(Chan(0, 0, 30), nullptr), nullptr);
    EXPECT_EQ(b.modified.count(), 3);
}

TEST(StimPatternBank, DeleteTempsKeepsTouchedPatterns)
{
    Bank b;
    StimScore score(FullNetwork(), b.steps);
    // Nothing touches this channel's pattern; it survives only because the channel is passed to
    // DeleteTemps.
    const unsigned int selected = Chan(0, 0, 1);
    StimPattern** keptBySelection = b.bank.New(selected, Stim::TypeBiPhasic, false);
    StimPattern** untouched1 = b.bank.New(Chan(0, 0, 2), Stim::TypeBiPhasic, false);
    StimPattern** edited = b.bank.New(Chan(0, 0, 3), Stim::TypeBiPhasic, false);
    StimPattern** untouched2 = b.bank.New(Chan(0, 0, 3), Stim::TypeBiPhasic, false);
    StimPattern** scored = b.bank.New(Chan(0, 0, 4), Stim::TypeBiPhasic, false);
    StimPattern** written = b.bank.New(Chan(1, 1, 4), Stim::TypeBiPhasic, false);
    ASSERT_TRUE(keptBySelection && untouched1 && edited && untouched2 && scored && written);
    (*edited)->SetTrainLength(300.0f);
    (*scored)->Touch();
    score.Add(Chan(0, 0, 4), scored, false);
    StimScore writer(FullNetwork(), b.steps);
    writer.Add(Chan(1, 1, 4), written, false);
    // The returned text is not needed. The pattern was neither edited nor given a Touch call, and
    // must still survive once a score has written it out.
    writer.ToString();

    // The two untouched patterns go. One of them shares its channel with the edited pattern, so
    // the choice is made per pattern and not per channel.
    EXPECT_EQ(b.bank.DeleteTemps({selected}, true), 2);
    EXPECT_EQ(b.modified.count(), 1);
    EXPECT_EQ(b.bank.Patterns(selected), QList<StimPattern**>{keptBySelection});
    EXPECT_FALSE(b.bank.Contains(Chan(0, 0, 2)));
    EXPECT_EQ(b.bank.Patterns(Chan(0, 0, 3)), QList<StimPattern**>{edited});
    EXPECT_EQ(b.bank.Patterns(Chan(0, 0, 4)), QList<StimPattern**>{scored});
    EXPECT_TRUE(b.bank.Contains(Chan(1, 1, 4), written));
    // Five channels had patterns. Chan(0, 0, 2) lost its only one and is dropped with it.
    EXPECT_EQ(b.bank.ChannelCount(), 4);
    // A second pass finds nothing to delete and therefore sends no signal.
    EXPECT_EQ(b.bank.DeleteTemps({selected}, true), 0);
    EXPECT_EQ(b.modified.count(), 1);
}

TEST(StimPatternBank, DeleteAndClear)
{
    Bank b;
    StimPattern** a = b.bank.New(kExample, Stim::TypeBiPhasic, false);
    StimPattern** c = b.bank.New(Chan(1, 1, 9), Stim::TypeBiPhasic, false);
    StimPattern** d = b.bank.New(Chan(1, 1, 9), Stim::TypeBiPhasic, false);
    ASSERT_TRUE(a && c && d);

    OwnedHandle stranger(NewPattern(1.0f));
    // A handle the bank does not hold is refused, and its pattern is left alone for its owner.
    EXPECT_FALSE(b.bank.Delete(stranger.handle, true));
    EXPECT_FALSE(b.bank.Delete(static_cast<StimPattern**>(nullptr), true));
    EXPECT_NE(*stranger.handle, nullptr);
    EXPECT_FALSE(b.bank.Delete(Chan(0, 0, 20), true));
    EXPECT_EQ(b.modified.count(), 0);

    EXPECT_TRUE(b.bank.Delete(a, true));
    EXPECT_EQ(b.bank.ChannelCount(), 1);
    EXPECT_EQ(b.modified.count(), 1);
    // Deleting by channel takes both of its patterns with a single signal.
    EXPECT_TRUE(b.bank.Delete(Chan(1, 1, 9), true));
    EXPECT_EQ(b.bank.ChannelCount(), 0);
    EXPECT_EQ(b.modified.count(), 2);

    b.bank.Clear(true);  // empty: nothing to announce
    EXPECT_EQ(b.modified.count(), 2);
    b.bank.New(kExample, Stim::TypeBiPhasic, false);
    b.bank.New(Chan(0, 0, 6), Stim::TypeBiPhasic, false);
    b.bank.Clear(true);
    EXPECT_EQ(b.modified.count(), 3);
    EXPECT_EQ(b.bank.PatternCount(), 0);

    // Destruction deletes everything without a word to former receivers.
    auto bank = std::make_unique<StimPatternBank>(FullNetwork(), b.steps);
    bank->New(kExample, Stim::TypeBiPhasic, false);
    int heard = 0;
    QObject::connect(bank.get(), &StimContainer::Modified, [&] { ++heard; });
    bank.reset();
    EXPECT_EQ(heard, 0);
}

// ---- Score duration ----

struct DurationRow
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Per channel (1.A.1.01, 1.A.1.02, ...) its patterns: cycles of a 10 ms
    // period, Stim::Continuous for an endless train, 0 for a null pattern.
    QList<QList<int>> channels;
    QList<unsigned int> skip;
    // When true, an endless train makes the result FLT_MAX; when false, endless trains are left
    // out and the finite ones still add up.
    bool continuousAsMax;
    // In milliseconds; -1 when a pattern is invalid, with the reason in errors.
    float duration;
    QStringList errors;
};

class StimScoreDuration : public testing::TestWithParam<DurationRow>
{
};

TEST_P(StimScoreDuration, Table)
{
    const DurationRow& row = GetParam();
    QMap<QString, float> steps;
    StimScore score(FullNetwork(), steps);
    // The score is given bare handles, so their owners are kept here until Duration has run. Each
    // sits behind a unique_ptr and stays in place when the vector grows.
    std::vector<std::unique_ptr<OwnedHandle>> handles;
    for (int c = 0; c < row.channels.size(); ++c) {
        for (int cycles : row.channels[c]) {
            // For 0 cycles this stays null, and the score gets a valid handle that points to no
            // pattern.
            RizavPattern* pattern = nullptr;
            if (cycles != 0) {
                pattern = NewPattern(1.0f);
                pattern->SetPeriod(10.0f);
                if (cycles == Stim::Continuous)
                    pattern->SetTrainLength(FLT_MAX);
                else
                    pattern->SetCycleCount(cycles);
            }
            handles.push_back(std::make_unique<OwnedHandle>(pattern));
            // Pins count from 1, hence the shift: the first list goes to pin 1.
            score.Add(Chan(0, 0, unsigned(c) + 1), handles.back()->handle, false);
        }
    }
    QStringList errors;
    EXPECT_FLOAT_EQ(score.Duration(errors, row.skip, row.continuousAsMax), row.duration);
    EXPECT_EQ(errors, row.errors);
}

// Patterns on one channel play one after the other and channels play side by side, so the sums are
// compared: {2} is 20 ms, {1, 2} is 10 + 20 = 30 ms, and 30 wins. With endless trains left out,
// {Continuous, 1} counts 10 ms and {4} wins with 40. An endless train taken as the maximum ends
// the walk, so a null pattern on a later channel goes unreported. The message counts patterns from
// 1 within their channel.
INSTANTIATE_TEST_SUITE_P(
    Table, StimScoreDuration,
    testing::Values(
        DurationRow{"longest_channel", {{2}, {1, 2}}, {}, true, 30.0f, {}},
        DurationRow{"empty", {}, {}, true, 0.0f, {}},
        DurationRow{"continuous_as_max", {{2}, {1, Stim::Continuous}}, {}, true, FLT_MAX, {}},
        DurationRow{"continuous_stops_before_a_later_fault", {{Stim::Continuous}, {0}}, {}, true, FLT_MAX, {}},
        DurationRow{"continuous_not_as_max_counts_every_finite_train",
                    {{Stim::Continuous, 1}, {4}, {2}}, {}, false, 40.0f, {}},
        DurationRow{"skipped_channel_does_not_count", {{2}, {Stim::Continuous}, {3}}, {Chan(0, 0, 2)}, true, 30.0f, {}},
        DurationRow{"null_pattern", {{2}, {1, 0}}, {}, true, -1.0f,
                    {QStringLiteral("Pattern [2] on chan[1.A.1.02] is invalid")}},
        DurationRow{"skipped_null_pattern", {{2}, {0}}, {Chan(0, 0, 2)}, true, 20.0f, {}}),
    [](const testing::TestParamInfo<DurationRow>& info) { return info.param.name; });
