// StimContainer: channel lists keep the order of addition, duplicates are
// refused, counts and labels follow the table of operations; steps and
// exhaust resistance come from the instrument or the shared map by part
// number; pattern edits surface as one Modified().
#include "StimTestSupport.h"

#include "StimScore.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace StimTest;

namespace {

constexpr unsigned int kOther = Chan(1, 1, 1);  // 1.B.2.01

// Four handles the test owns: h0, h1, h2 on the example channel, h1 also on
// the other channel, h3 held nowhere.
struct Held
{
    // Adds without notification. The tests make their signal spies after this object, so the
    // counts start from the filled container in any case.
    Held(StimContainer& c)
    {
        for (auto& h : owned)
            h = std::make_unique<OwnedHandle>(NewPattern(1.0f));
        c.Add(kExample, h(0), false);
        c.Add(kExample, h(1), false);
        c.Add(kExample, h(2), false);
        c.Add(kOther, h(1), false);
    }
    // The container did not make these handles, so they stay valid after a Remove or Clear, and
    // tests can still look them up or add them again.
    StimPattern** h(int i) const { return owned[i]->handle; }
    // The handles' indexes.
    QList<int> Indexes(const QList<StimPattern**>& handles) const
    {
        QList<int> out;
        for (StimPattern** handle : handles) {
            int i = 0;
            // A handle that is none of the four ends as index 4, which no row expects, so a stray
            // handle fails the comparison instead of reading past the array.
            while (i < 4 && h(i) != handle)
                ++i;
            out.append(i);
        }
        return out;
    }
    // Pointers, because the array exists before the constructor makes the four handles.
    std::unique_ptr<OwnedHandle> owned[4];
};

// One operation on the container as Held fills it, and the state it must leave. The numbers in the
// lists are indexes into Held, in the order the channel holds them.
struct MembershipRow
{
    const char* name;
    // Receives the base class, so the operations go through StimContainer's interface, although
    // the test passes a StimScore.
    std::function<bool(StimContainer&, const Held&)> act;
    bool result;
    QList<int> example;  // handles left on the example channel
    QList<int> other;    // and on the other
    int modified;        // Modified() emitted
};

class StimContainerMembership : public testing::TestWithParam<MembershipRow>
{
};

// Runs the operation once, then checks the counts and lookups against the same two lists, so the
// different queries must agree with each other.
TEST_P(StimContainerMembership, Table)
{
    const MembershipRow& row = GetParam();
    QMap<QString, float> steps;
    StimScore c(FullNetwork(), steps);
    Held held(c);
    QSignalSpy modified(&c, &StimContainer::Modified);
    EXPECT_EQ(row.act(c, held), row.result);
    EXPECT_EQ(held.Indexes(c.Patterns(kExample)), row.example);
    EXPECT_EQ(held.Indexes(c.Patterns(kOther)), row.other);
    EXPECT_EQ(modified.count(), row.modified);
    // A channel left without handles must not count. In remove_handle_everywhere the other channel
    // loses its only handle, so 1 + 0 = 1 is expected.
    EXPECT_EQ(c.ChannelCount(), int(!row.example.isEmpty()) + int(!row.other.isEmpty()));
    // Counts places, not distinct patterns: h1 sits on both channels, so the untouched container
    // gives 3 + 1 = 4.
    EXPECT_EQ(c.PatternCount(), row.example.size() + row.other.size());
    EXPECT_EQ(c.Contains(kExample), !row.example.isEmpty());
    EXPECT_EQ(c.Patterns().size(), c.PatternCount());
    for (int i = 0; i < row.example.size(); ++i)
        EXPECT_EQ(c.PatternIdx(kExample, held.h(row.example[i])), i);
}

// Refused operations return false and emit nothing. A removal that reaches several channels still
// emits once: h1 leaves two channels in remove_handle_everywhere with one Modified().
INSTANTIATE_TEST_SUITE_P(
    Operations, StimContainerMembership,
    testing::Values(
        MembershipRow{"nothing", [](StimContainer&, const Held&) { return true; }, true, {0, 1, 2}, {1}, 0},
        MembershipRow{"remove_middle",
                      [](StimContainer& c, const Held& h) { return c.Remove(kExample, h.h(1), true); },
                      true, {0, 2}, {1}, 1},
        MembershipRow{"readd_goes_last",
                      [](StimContainer& c, const Held& h) {
                          // The list goes from 0, 1, 2 to 1, 2 and then to 1, 2, 0. The removal is
                          // silent, so the one expected signal is the one from Add.
                          return c.Remove(kExample, h.h(0), false) && c.Add(kExample, h.h(0), true);
                      },
                      true, {1, 2, 0}, {1}, 1},
        MembershipRow{"duplicate_refused", [](StimContainer& c, const Held& h) { return c.Add(kExample, h.h(2), true); },
                      false, {0, 1, 2}, {1}, 0},
        MembershipRow{"new_handle_appended", [](StimContainer& c, const Held& h) { return c.Add(kOther, h.h(3), true); },
                      true, {0, 1, 2}, {1, 3}, 1},
        MembershipRow{"remove_handle_everywhere",
                      [](StimContainer& c, const Held& h) { return c.Remove(h.h(1), true); }, true, {0, 2}, {}, 1},
        MembershipRow{"remove_handle_not_held",
                      [](StimContainer& c, const Held& h) { return c.Remove(h.h(3), true); }, false, {0, 1, 2}, {1},
                      0},
        MembershipRow{"remove_from_channel_not_held",
                      [](StimContainer& c, const Held& h) { return c.Remove(Chan(0, 0, 9), h.h(0), true); }, false,
                      {0, 1, 2}, {1}, 0},
        MembershipRow{"remove_from_wrong_channel",
                      [](StimContainer& c, const Held& h) { return c.Remove(kOther, h.h(0), true); }, false,
                      {0, 1, 2}, {1}, 0},
        MembershipRow{"remove_channel", [](StimContainer& c, const Held&) { return c.Remove(kExample, true); }, true,
                      {}, {1}, 1},
        MembershipRow{"remove_channel_silently",
                      [](StimContainer& c, const Held&) { return c.Remove(kExample, false); }, true, {}, {1}, 0},
        MembershipRow{"clear",
                      [](StimContainer& c, const Held&) {
                          // Clear gives no result to compare, so the row supplies true itself and
                          // rests on the empty lists and the signal count.
                          c.Clear(true);
                          return true;
                      },
                      true, {}, {}, 1}),
    [](const testing::TestParamInfo<MembershipRow>& info) { return info.param.name; });

// The steps build on each other: later checks depend on which handles and labels the earlier
// removals left behind.
TEST(StimContainer, QueriesAndLabels)
{
    QMap<QString, float> steps;
    StimScore c(FullNetwork(), steps);
    Held held(c);

    EXPECT_EQ(c.Channels(), (QList<unsigned int>{kExample, kOther}));
    // Items run channel by channel, so the three of the example channel come first and h1 appears
    // twice, at 1 and at 3.
    const QList<StimItem> items = c.Items();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], StimItem(kExample, held.h(0)));
    EXPECT_EQ(items[2], StimItem(kExample, held.h(2)));
    EXPECT_EQ(items[3], StimItem(kOther, held.h(1)));
    EXPECT_EQ(c.Items(kOther), QList<StimItem>{StimItem(kOther, held.h(1))});
    EXPECT_TRUE(c.Contains(StimItem(kOther, held.h(1))));
    EXPECT_FALSE(c.Contains(kOther, held.h(0)));
    EXPECT_EQ(c.PatternIdx(kOther, held.h(0)), -1);  // held on another channel
    EXPECT_EQ(c.Channel(held.h(0)), kExample);
    // 0 is the answer for a handle that no channel holds, and for null.
    EXPECT_EQ(c.Channel(held.h(3)), 0u);
    EXPECT_EQ(c.Channel(nullptr), 0u);
    EXPECT_EQ(c.PatternCount(kExample), 3);

    // Labels come from the instrument and outlive the channel's last handle.
    EXPECT_EQ(c.Label(kExample), QStringLiteral("elec5"));
    EXPECT_EQ(c.Label(kOther), QStringLiteral("elec97"));
    // Takes h1 off both channels. The other one loses its last handle and no longer counts, but
    // its label is kept.
    EXPECT_TRUE(c.Remove(held.h(1), false));
    EXPECT_EQ(c.ChannelCount(), 1);
    EXPECT_EQ(c.Label(kOther), QStringLiteral("elec97"));
    EXPECT_TRUE(c.Add(kOther, held.h(3), false));
    EXPECT_EQ(c.Label(kOther), QStringLiteral("elec97"));
    // Removing the channel itself also drops its label, unlike removing its last handle as above.
    EXPECT_TRUE(c.Remove(kOther, false));
    EXPECT_EQ(c.Label(kOther), QString());

    // A receiver of Clear's Modified() sees the container empty.
    int seen = -1;
    // Reads the container from inside the signal. If Clear emitted before emptying its lists, seen
    // would hold the old channel count.
    QObject::connect(&c, &StimContainer::Modified, [&] { seen = c.ChannelCount(); });
    c.Clear(true);
    EXPECT_EQ(seen, 0);
    // Set back to -1 so that the 0 expected next can only come from a second signal: clearing an
    // empty container still emits.
    seen = -1;
    c.Clear(true);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(c.Label(kExample), QString());
}

// Edits to a pattern do not reach the container at once. Update() adds up the patterns' change
// counts and emits when the sum differs from the last one, so several edits between two calls give
// one signal.
TEST(StimContainer, PatternEditsShowAsOneModifiedAtUpdate)
{
    QMap<QString, float> steps;
    StimScore c(FullNetwork(), steps);
    Held held(c);
    QSignalSpy modified(&c, &StimContainer::Modified);
    EXPECT_EQ(c.Update(), 0u);  // new patterns are untouched
    EXPECT_EQ(modified.count(), 0);

    (*held.h(2))->SetLabel("edited");
    (*held.h(0))->Touch();
    (*held.h(1))->Touch();
    const unsigned int sum = c.Update();
    // One change each for h2 and h0, and one for h1 counted on two channels: 1 + 1 + 2 = 4.
    EXPECT_EQ(sum, 4u);  // h1 counts on both channels
    EXPECT_EQ(modified.count(), 1);
    // Gives the same sum without a further signal, as the count checked next shows.
    EXPECT_EQ(c.ChangeCount(), sum);
    EXPECT_EQ(modified.count(), 1);

    // A null pattern counts nothing; removing a pattern moves the sum.
    OwnedHandle empty;
    // The handle is valid but points at no pattern, so Update() has to skip it. The sum stays at 4
    // and nothing is emitted.
    c.Add(kExample, empty.handle, false);
    EXPECT_EQ(c.Update(), sum);
    c.Remove(kExample, held.h(2), false);
    // h2 had been changed once, so the sum falls from 4 to 3. A fall counts as a difference like a
    // rise, hence the second signal, although Remove itself was silent.
    EXPECT_EQ(c.Update(), sum - 1);
    EXPECT_EQ(modified.count(), 2);
}

// The step of a listed front end is read from the instrument, that of an unlisted one from the map
// which the containers share by reference.
TEST(StimContainer, StepAndExhaustByPartNumber)
{
    auto model = UnlistedModel();
    auto f = Network(*model);
    const QString serialA2 = kSerialUnlisted;
    // The checks on unlisted front ends mean something only if the network really has this serial
    // at A.2.
    ASSERT_EQ(f->FrontEndAddrToSerial(kFeA2), serialA2);

    // 9 differs from the instrument's 1, so an answer taken from the map would be noticed.
    QMap<QString, float> steps{{kSerialB2, 9.0f}, {kSerialA1, 9.0f}};
    StimScore c(f.get(), steps);

    // Listed: the instrument's setting, whatever the map holds.
    EXPECT_EQ(c.StepSize(kSerialB2), 1.0f);
    EXPECT_EQ(c.StepSize(Chan(1, 1, 7)), 1.0f);
    EXPECT_EQ(c.ExhaustResistance(kSerialB2), 10000.0f);
    EXPECT_EQ(c.ExhaustResistance(Chan(1, 1, 7)), 10000.0f);
    EXPECT_EQ(c.StepSize(kSerialA1), 1.0f);
    EXPECT_EQ(c.ExhaustResistance(kSerialA1), 0.0f);
    ASSERT_TRUE(SetComboItem(*f, 7, *model, "stimRes", 3));
    ASSERT_TRUE(SetComboItem(*f, 7, *model, "exhaust", 2));
    // The container was not told of the change, so the value must be looked up when asked for and
    // not kept from construction.
    EXPECT_EQ(c.StepSize(kSerialB2), 10.0f);
    EXPECT_EQ(c.ExhaustResistance(Chan(1, 1, 7)), 100000.0f);

    // Unlisted: the shared map, 0 when it has none; never an exhaust value.
    EXPECT_EQ(c.StepSize(serialA2), 0.0f);
    EXPECT_EQ(c.StepSize(Chan(0, 1, 3)), 0.0f);
    EXPECT_EQ(c.ExhaustResistance(serialA2), 0.0f);
    // Built on the same map object: a step set through one container must show in the other and in
    // steps itself.
    StimScore second(f.get(), steps);
    c.SetStepSize(serialA2, 20.0f, false);
    EXPECT_EQ(second.StepSize(Chan(0, 1, 3)), 20.0f);
    EXPECT_EQ(steps.value(serialA2), 20.0f);
    EXPECT_EQ(second.StepSizes(), steps);
    second.SetStepSize(serialA2, 5.0f, false);
    EXPECT_EQ(c.StepSize(serialA2), 5.0f);

    // A serial no present front end has is not stored.
    c.SetStepSize(QStringLiteral("K70990-0999v1.1"), 3.0f, true);
    EXPECT_FALSE(steps.contains(QStringLiteral("K70990-0999v1.1")));
}

// A new step keeps the number of steps and changes the amplitude. It reaches the patterns on the
// channels of that front end and no others.
TEST(StimContainer, SetStepSizeRequantisesEveryPatternOfThatFrontEnd)
{
    QMap<QString, float> steps;
    StimScore c(FullNetwork(), steps);
    OwnedHandle first(NewPattern(1.0f));
    OwnedHandle second(NewPattern(1.0f));
    OwnedHandle elsewhere(NewPattern(1.0f));
    // A null pattern on the same front end, which the walk over its patterns must step over.
    OwnedHandle empty;
    c.Add(Chan(0, 0, 2), first.handle, false);
    c.Add(Chan(0, 0, 2), second.handle, false);
    c.Add(Chan(0, 0, 3), empty.handle, false);
    c.Add(Chan(0, 1, 2), elsewhere.handle, false);
    QSignalSpy stepChanged(&c, &StimContainer::StimStepChanged);
    QSignalSpy exhaustChanged(&c, &StimContainer::StimExhaustResistanceChanged);

    c.SetStepSize(kSerialA1, 2.0f, true);
    // One signal for the front end, not one for each of its two patterns.
    EXPECT_EQ(stepChanged.count(), 1);
    EXPECT_EQ(steps.value(kSerialA1), 2.0f);  // stored for a listed front end too
    for (StimPattern** h : {first.handle, second.handle}) {
        EXPECT_EQ((*h)->AmpStepSize(), 2.0f);
        // The pattern held -3 at a step of 1, that is 3 steps down. At a step of 2 this is 3 * -2
        // = -6.
        EXPECT_EQ((*h)->PhaseAmp(1), -6.0f);
        EXPECT_EQ((*h)->PhaseAmp(3), 6.0f);
        // Requantising does not count as an edit of the pattern, so it adds nothing to the sum
        // that Update() compares.
        EXPECT_EQ((*h)->ChangeCount(), 0u);
    }
    EXPECT_EQ((*elsewhere.handle)->PhaseAmp(1), -3.0f);

    // The same step, and steps not above 0, do nothing.
    c.SetStepSize(kSerialA1, 2.0f, true);
    c.SetStepSize(kSerialA1, 0.0f, true);
    c.SetStepSize(kSerialA1, -1.0f, true);
    EXPECT_EQ(stepChanged.count(), 1);
    EXPECT_EQ((*first.handle)->PhaseAmp(1), -6.0f);

    c.SetExhaustValue(kSerialA1, 2500.0f, true);
    // Sent once. The zero resistance and the serial that is not present, tried further down, must
    // not raise this count.
    EXPECT_EQ(exhaustChanged.count(), 1);
    EXPECT_EQ((*second.handle)->ExhaustResistance(), 2500.0f);
    EXPECT_EQ((*elsewhere.handle)->ExhaustResistance(), 0.0f);
    c.SetExhaustValue(kSerialA1, 0.0f, true);
    c.SetExhaustValue(QStringLiteral("K70116-9999v1.1"), 10.0f, true);
    EXPECT_EQ(exhaustChanged.count(), 1);
}


// Steps that are not finite and above 0 change nothing: not the map, not a
// pattern's amplitudes, step or words, whether they come through the
// container or straight to a pattern; finite steps above 0, however small,
// requantise.
struct StepRow
{
    const char* name;
    float step;
    bool taken;
};

class StimStepSizes : public testing::TestWithParam<StepRow>
{
};

// Gives the same step to a pattern in the container and to one outside it, as both ways in must
// refuse the same values. A check for steps of 0 or less alone would let NaN and plus infinity
// through.
TEST_P(StimStepSizes, OnlyFiniteStepsAboveZeroRequantise)
{
    const StepRow& row = GetParam();
    QMap<QString, float> steps;
    StimScore c(FullNetwork(), steps);
    OwnedHandle held(NewPattern(1.0f));
    OwnedHandle alone(NewPattern(1.0f));
    c.Add(Chan(0, 0, 2), held.handle, false);
    // Amplitudes, step and command words are kept together, so a refused step that changed just
    // one of them is still found.
    struct Seen
    {
        std::vector<float> amps;
        std::vector<uint32_t> words;
        float step;
    };
    auto seen = [](StimPattern* p) {
        Seen s{{}, std::vector<uint32_t>(1024, 0), p->AmpStepSize()};
        for (int i = 0; i < p->PhaseCount(); ++i)
            s.amps.push_back(p->PhaseAmp(i));
        p->Touch();  // the words built anew from what the pattern holds now
        // WordArray returns how many words it wrote into the buffer of 1024. The vector is cut to
        // that count, and a negative result becomes 0 instead of a huge size.
        s.words.resize(size_t(qMax(p->WordArray(s.words.data()), 0)));
        return s;
    };
    // Taken from one pattern but used for both, which works because NewPattern built them with the
    // same argument.
    const Seen before = seen(*held.handle);
    // Without words, the later comparison of words would pass on two empty lists.
    ASSERT_FALSE(before.words.empty());
    QSignalSpy stepChanged(&c, &StimContainer::StimStepChanged);

    c.SetStepSize(kSerialA1, row.step, true);
    (*alone.handle)->SetAmpStepSize(row.step, true);
    for (StimPattern* p : {*held.handle, *alone.handle}) {
        const Seen after = seen(p);
        if (!row.taken) {
            EXPECT_EQ(after.amps, before.amps);
            EXPECT_EQ(after.step, before.step);
            EXPECT_EQ(after.words, before.words);
            continue;
        }
        // The words are not compared for a step that was taken; step and amplitudes are.
        EXPECT_EQ(after.step, row.step);
        ASSERT_EQ(after.amps.size(), before.amps.size());
        // The starting step is 1, so the old amplitude is also the count of steps: -3 becomes -6
        // at a step of 2, and about -3e-30 at 1e-30, not 0.
        for (size_t i = 0; i < after.amps.size(); ++i)
            EXPECT_EQ(after.amps[i], before.amps[i] * row.step) << "phase " << i;  // the same count of steps
    }
    EXPECT_EQ(stepChanged.count(), row.taken ? 1 : 0);
    // The map starts empty, so the key is there only if the step was stored. A refused value must
    // not stay behind for other containers on the same map.
    EXPECT_EQ(steps.contains(kSerialA1), row.taken);
}

// 1e-30 is tiny but still an ordinary float, so it stands for the smallest end of what is
// accepted, while infinity passes a plain test for above 0 and needs the finite check.
INSTANTIATE_TEST_SUITE_P(Steps, StimStepSizes,
                         testing::Values(StepRow{"zero", 0.0f, false}, StepRow{"negative", -1.0f, false},
                                         StepRow{"nan", std::numeric_limits<float>::quiet_NaN(), false},
                                         StepRow{"plus_infinity", std::numeric_limits<float>::infinity(), false},
                                         StepRow{"minus_infinity", -std::numeric_limits<float>::infinity(), false},
                                         StepRow{"tiny", 1e-30f, true}, StepRow{"two_microamps", 2.0f, true}),
                         [](const testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });

} // namespace
