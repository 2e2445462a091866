// The hoop model on records of its own: which spikes a hoop passes, which a
// unit claims, the set's counts and look-ups, the edits of the desired
// records and what an acknowledgement makes of them, and how much of a
// descriptor packet becomes units.
#include "CorvaneException.h"
#include "QSHoop.h"
#include "QSHoopSet.h"
#include "QSHoopSortingControl.h"
#include "VexaPropertyRecords.h"
#include "VexaSegment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The list length becomes the sample count and the memset leaves every slot past the list at 0.
// The copy loop has no bound of its own, so a list must hold at most VexaSegment::MaxSamples
// values.
VexaSegment Spike(std::initializer_list<qint16> samples)
{
    VexaSegment s;
    std::memset(&s, 0, sizeof(s));
    s.sampleCount = quint16(samples.size());
    int i = 0;
    for (qint16 v : samples)
        s.samples[i++] = v;
    return s;
}

// Two copies of one unit's records.
struct Records
{
    // Both arrays start zeroed, so a hoop that a test doesn't set is off in both records. A
    // QSHoopSet built on them works through pointers to these arrays, so the Records object must
    // outlive the set.
    VexaHoop current[4] = {};
    VexaHoop desired[4] = {};
    void Set(int h, VexaHoop r, bool both = true)
    {
        desired[h] = r;
        if (both)
            current[h] = r;
    }
};

// The records are written as on, sample, min, max: {1, 2, 20, 25} is a hoop in use that tests
// sample 2 against 20 to 25.
struct HoopCase
{
    const char* name;
    VexaHoop current;
    VexaHoop desired;
    QSHoop::HoopUiState state;
    bool passes; // the spike 0, 10, 20, 30, 40
};

class HoopTest : public ::testing::TestWithParam<HoopCase>
{
};

TEST_P(HoopTest, PassesBetweenItsDesiredEnds)
{
    const HoopCase& c = GetParam();
    // The hoop takes pointers to mutable records, so it gets copies and the shared parameter stays
    // as it is.
    VexaHoop current = c.current, desired = c.desired;
    QSHoop hoop(nullptr, &current, &desired);
    // The constructor derives a state from the records; this call replaces it, so a case can pair
    // off records with UnderConstruction.
    hoop.SetUiState(c.state);
    const VexaSegment spike = Spike({0, 10, 20, 30, 40});
    EXPECT_EQ(hoop.BoundsEvent(&spike), c.passes);
}

// Both ends are inclusive: sample 2 is 20, which passes 20 to 25 and 15 to 20 but fails 21 to 25
// and 10 to 19. An off desired record exempts an Active hoop from the test, whereas one under
// construction is still tested, so 20 fails 0 to 5 there. The spike has 5 samples, so offset 4 is
// the last valid one; offset 5 fails even with the full 16-bit range, which shows that the offset
// decides and not the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoopTest,
    ::testing::Values(HoopCase{"OnTheMinimum", {1, 2, 20, 25}, {1, 2, 20, 25}, QSHoop::Active, true},
                      HoopCase{"OnTheMaximum", {1, 2, 15, 20}, {1, 2, 15, 20}, QSHoop::Active, true},
                      HoopCase{"BelowTheMinimum", {1, 2, 21, 25}, {1, 2, 21, 25}, QSHoop::Active, false},
                      HoopCase{"AboveTheMaximum", {1, 2, 10, 19}, {1, 2, 10, 19}, QSHoop::Active, false},
                      // The desired record sorts: a drag shows before the instrument has it.
                      HoopCase{"DesiredMovedOntoTheSample", {1, 2, 0, 5}, {1, 2, 18, 22}, QSHoop::Active, true},
                      HoopCase{"DesiredMovedOffTheSample", {1, 2, 18, 22}, {1, 2, 0, 5}, QSHoop::Active, false},
                      HoopCase{"DesiredOffDoesNotConstrain", {1, 2, 0, 5}, {0, 2, 0, 5}, QSHoop::Active, true},
                      HoopCase{"DesiredOffWhilePlacedIsTested", {0, 0, 0, 0}, {0, 2, 0, 5},
                               QSHoop::UnderConstruction, false},
                      HoopCase{"PlacedOverTheSample", {0, 0, 0, 0}, {0, 4, 35, 45}, QSHoop::UnderConstruction,
                               true},
                      HoopCase{"LastSample", {1, 4, 40, 40}, {1, 4, 40, 40}, QSHoop::Active, true},
                      HoopCase{"OffsetAtTheSampleCountFails", {1, 5, -32768, 32767}, {1, 5, -32768, 32767},
                               QSHoop::Active, false},
                      HoopCase{"OffsetFarPastTheSlotFails", {1, 60000, -32768, 32767},
                               {1, 60000, -32768, 32767}, QSHoop::Active, false}),
    [](const ::testing::TestParamInfo<HoopCase>& info) { return std::string(info.param.name); });

TEST(HoopModel, AHoopWithoutRecordsNeverPassesAndANullSpikePasses)
{
    QSHoop bare(nullptr, nullptr, nullptr);
    const VexaSegment spike = Spike({0, 0});
    EXPECT_FALSE(bare.BoundsEvent(&spike));
    // Missing records decide before the missing spike does: the same null spike passes the hoop
    // below, which has records.
    EXPECT_FALSE(bare.BoundsEvent(nullptr));
    EXPECT_EQ(bare.Enabled(), 1);
    EXPECT_EQ(bare.Offset(), 0);
    // Without records the getters give a range with its minimum above its maximum, which no sample
    // can satisfy.
    EXPECT_EQ(bare.Min(), 1);
    EXPECT_EQ(bare.Max(), -1);
    EXPECT_EQ(bare.MaxDesired(), -1);
    VexaHoop r{1, 0, 0, 0};
    QSHoop hoop(nullptr, &r, &r);
    EXPECT_TRUE(hoop.BoundsEvent(nullptr));
}

TEST(HoopModel, ACountBeyondTheSlotReadsOnlyTheSlot)
{
    VexaSegment spike = Spike({});
    // The raw count is overwritten after the samples are zeroed, so it claims far more than the
    // slot holds. SampleCount() limits it to MaxSamples, and the hoop's offset check must use that
    // limited count, or offset MaxSamples would read past the array.
    spike.sampleCount = 60000;
    EXPECT_EQ(spike.SampleCount(), VexaSegment::MaxSamples);
    VexaHoop r{1, quint16(VexaSegment::MaxSamples), -32768, 32767};
    QSHoop hoop(nullptr, &r, &r);
    hoop.SetUiState(QSHoop::Active);
    EXPECT_FALSE(hoop.BoundsEvent(&spike));
    // The hoop reads its records afresh at each test, so this edit takes effect without a new
    // hoop. The last slot holds 0, which lies in the range.
    r.sample = quint16(VexaSegment::MaxSamples - 1);
    EXPECT_TRUE(hoop.BoundsEvent(&spike));
}

TEST(HoopModel, StatesFollowTheRecords)
{
    VexaHoop on{1, 3, -5, 5}, off{0, 3, -5, 5};
    EXPECT_EQ(QSHoop(nullptr, &on, &on).UiState(), QSHoop::Active);
    EXPECT_EQ(QSHoop(nullptr, &off, &off).UiState(), QSHoop::Disabled);

    // A placed hoop waits under construction until both records are on.
    VexaHoop current = off, desired = off;
    QSHoop placed(nullptr, &current, &desired);
    placed.SetUiState(QSHoop::UnderConstruction);
    // Enable() turns on only the desired record. Update() then reports that the two records
    // differ, and the state can't advance while the current one is still off.
    placed.Enable();
    EXPECT_TRUE(placed.Update());
    placed.HandlePropertyChange();
    EXPECT_EQ(placed.UiState(), QSHoop::UnderConstruction);
    // This plays the instrument's acknowledgement. It copies the contents into the record the hoop
    // already points to; the state changes only at the HandlePropertyChange() that follows.
    current = desired;
    EXPECT_FALSE(placed.Update());
    placed.HandlePropertyChange();
    EXPECT_EQ(placed.UiState(), QSHoop::Active);

    // Taken off elsewhere: both records off, nothing left to show.
    current.on = 0;
    desired.on = 0;
    placed.HandlePropertyChange();
    EXPECT_EQ(placed.UiState(), QSHoop::Disabled);
    // A hoop being placed keeps its state whatever the records say.
    placed.SetUiState(QSHoop::Inactive);
    placed.HandlePropertyChange();
    EXPECT_EQ(placed.UiState(), QSHoop::Inactive);
}

TEST(HoopModel, DesiredEditsKeepOrSetTheEnabledWord)
{
    VexaHoop current{1, 3, -5, 5}, desired = current;
    QSHoop hoop(nullptr, &current, &desired);
    hoop.SetDesiredParameters(7, -9, 9);
    EXPECT_EQ(desired.on, 1);
    EXPECT_EQ(desired.sample, 7);
    EXPECT_EQ(desired.min, -9);
    EXPECT_EQ(desired.max, 9);
    EXPECT_EQ(current.sample, 3); // the current record is the instrument's
    // The overload with a leading flag writes the enabled word; the one with three numbers keeps
    // it, so the hoop stays off through the next call.
    hoop.SetDesiredParameters(false, 1, 2, 3);
    EXPECT_EQ(desired.on, 0);
    hoop.SetDesiredParameters(4, 5, 6);
    EXPECT_EQ(desired.on, 0);
    // Keeping the word means keeping its truth, not its bits: any nonzero value such as 7 is
    // written back as 1.
    desired.on = 7;
    hoop.SetDesiredParameters(4, 5, 6);
    EXPECT_EQ(desired.on, 1);
}

TEST(HoopSet, AUnitClaimsASpikeThatPassesEveryHoopInUse)
{
    Records r;
    r.Set(0, {1, 0, -10, 10});
    r.Set(1, {1, 2, 15, 25});
    r.Set(3, {0, 4, 100, 200}); // off: not tested
    QSHoopSet set(2, 4, r.current, r.desired);
    EXPECT_EQ(set.UnitID(), 2);
    EXPECT_EQ(set.MaxCount(), 4);
    EXPECT_EQ(set.EnabledCount(), 2);
    EXPECT_EQ(set.NonDisabledCount(), 2);
    // In the first spike sample 0 is 0 and sample 2 is 20, so both hoops in use pass. In the
    // second, sample 2 is 26, above 25, and one failing hoop is enough to refuse the spike.
    const VexaSegment in = Spike({0, 10, 20, 30, 40});
    const VexaSegment out = Spike({0, 10, 26, 30, 40});
    EXPECT_TRUE(set.BoundsEvent(&in));
    EXPECT_FALSE(set.BoundsEvent(&out));
    // A set refuses a null spike, although a single hoop with records passes it.
    EXPECT_FALSE(set.BoundsEvent(nullptr));
}

TEST(HoopSet, AUnitWithEveryHoopOffClaimsNothing)
{
    Records r;
    // With no hoop taking part there is nothing to fail, so the set has to refuse this case
    // explicitly or it would claim every spike.
    QSHoopSet set(1, 4, r.current, r.desired);
    const VexaSegment spike = Spike({0, 0, 0, 0, 0});
    EXPECT_EQ(set.EnabledCount(), 0);
    EXPECT_FALSE(set.BoundsEvent(&spike));
    // A hoop being placed makes it take part.
    set.At(1)->SetDesiredParameters(false, 2, -1, 1);
    set.At(1)->SetUiState(QSHoop::UnderConstruction);
    EXPECT_TRUE(set.BoundsEvent(&spike));
    // The desired record is still off, yet the placed hoop is tested: sample 2 is 0, inside -1 to
    // 1 before and outside 5 to 6 now.
    set.At(1)->SetDesiredParameters(false, 2, 5, 6);
    EXPECT_FALSE(set.BoundsEvent(&spike));
}

TEST(HoopSet, TheUnclassifiedSetNeverClaims)
{
    // Unit 0 is the one that may be built without records. Its single hoop is Active but has
    // nothing to test against, so it fails every spike and the set never claims.
    QSHoopSet unclassified(0, 1, nullptr, nullptr);
    ASSERT_EQ(unclassified.Hoops().size(), 1);
    EXPECT_EQ(unclassified.At(0)->UiState(), QSHoop::Active);
    EXPECT_FALSE(unclassified.Update());
    const VexaSegment spike = Spike({0, 0, 0});
    EXPECT_FALSE(unclassified.BoundsEvent(&spike));
}

TEST(HoopSet, LookUpsOverTheHoops)
{
    Records r;
    r.Set(0, {1, 1, 0, 0});
    r.Set(2, {1, 3, 0, 0});
    QSHoopSet set(1, 4, r.current, r.desired);
    EXPECT_EQ(set.EnabledAt(0), set.At(0));
    // EnabledAt() counts only hoops in use, while At() takes the slot: the second enabled hoop
    // sits in slot 2 because slot 1 is off.
    EXPECT_EQ(set.EnabledAt(1), set.At(2));
    EXPECT_EQ(set.EnabledAt(2), nullptr);
    EXPECT_EQ(set.FirstUnusedHoop(), set.At(1));
    EXPECT_EQ(set.At(-1), nullptr);
    EXPECT_EQ(set.At(4), nullptr);
    set.At(1)->SetUiState(QSHoop::Inactive);
    set.At(3)->SetUiState(QSHoop::UnderConstruction);
    EXPECT_EQ(set.InactiveCount(), 1);
    EXPECT_EQ(set.UnderConstructionCount(), 1);
    // Two active hoops, one inactive and one under construction make 4; only Disabled is left out
    // of this count.
    EXPECT_EQ(set.NonDisabledCount(), 4);
}

TEST(HoopSet, ClearingTouchesOnlyItsOwnHoops)
{
    Records a, b;
    a.Set(0, {1, 1, -3, 3});
    b.Set(0, {1, 2, -4, 4});
    QSHoopSet one(1, 4, a.current, a.desired);
    QSHoopSet two(2, 4, b.current, b.desired);
    EXPECT_FALSE(one.ClearHoop(two.At(0)));
    EXPECT_FALSE(one.ClearHoop(nullptr));
    EXPECT_EQ(b.desired[0].on, 1);
    EXPECT_EQ(two.At(0)->UiState(), QSHoop::Active);
    EXPECT_FALSE(two.Update());

    // Clearing zeroes the desired record and disables the hoop at once, but leaves the current
    // record on. That difference is what Update() reports until the instrument follows.
    EXPECT_TRUE(two.ClearHoop(two.At(0)));
    EXPECT_EQ(b.desired[0].on, 0);
    EXPECT_EQ(b.desired[0].sample, 0);
    EXPECT_EQ(b.desired[0].max, 0);
    EXPECT_EQ(b.current[0].on, 1);
    EXPECT_EQ(two.At(0)->UiState(), QSHoop::Disabled);
    EXPECT_TRUE(two.Update());

    one.ClearAllHoops();
    EXPECT_EQ(one.NonDisabledCount(), 0);
    EXPECT_TRUE(one.Update());
}

TEST(HoopSet, AUnitNeedsItsRecords)
{
    VexaHoop r[1] = {};
    // The message is checked as well as the type, hence the explicit catch here. The last line
    // covers the other null argument by type alone.
    try {
        QSHoopSet set(1, 1, r, nullptr);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral(
                                    "[QSHoopSet::QSHoopSet(quint16, quint16, VexaHoop *, VexaHoop *)] - the hoop "
                                    "descriptors arg is NULL")});
        EXPECT_EQ(e.Location(), QString());
    }
    EXPECT_THROW(QSHoopSet(2, 1, nullptr, r), CorvaneException);
}

// A descriptor packet: U units of H hoops in `bytes` bytes (its size byte).
QByteArray Descriptor(int units, int hoops, int bytes)
{
    QByteArray pkt(1024, '\0');
    // The size byte counts 4-byte words, so `bytes` must be a multiple of 4 and at most 1020 (255
    // words). The buffer is always 1024 bytes, so the limit under test comes from this byte and
    // not from the allocation.
    pkt[0] = char(bytes / 4);
    quint16 u = quint16(units), h = quint16(hoops);
    std::memcpy(pkt.data() + 16, &u, 2);
    std::memcpy(pkt.data() + 18, &h, 2);
    return pkt;
}

struct FitCase
{
    const char* name;
    int units, hoops, bytes;
    int fit;
};

class DescriptorFit : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(DescriptorFit, OnlyWholeUnitsInsideThePacketBecomeSets)
{
    const FitCase& c = GetParam();
    QByteArray current = Descriptor(c.units, c.hoops, c.bytes);
    QByteArray desired = current;
    EXPECT_EQ(QSHoopSortingControl::UnitsThatFit(reinterpret_cast<const quint8*>(current.constData())), c.fit);
    // The non-const data() calls detach the two byte arrays, which shared one buffer after the
    // copy, so current and desired records are separate. The sets point into these buffers, and
    // the caller deletes the sets.
    const QList<QSHoopSet*> sets = QSHoopSortingControl::MakeUnitSets(reinterpret_cast<quint8*>(current.data()),
                                                                      reinterpret_cast<quint8*>(desired.data()));
    ASSERT_EQ(sets.size(), c.fit);
    for (int u = 0; u < sets.size(); ++u) {
        // Units are numbered from 1, since 0 belongs to the unclassified set.
        EXPECT_EQ(sets.at(u)->UnitID(), u + 1);
        EXPECT_EQ(sets.at(u)->MaxCount(), c.hoops);
    }
    qDeleteAll(sets);
}

// Hoop records start at byte 24 and take 8 bytes each. In the cut case the packet is 128 bytes,
// leaving 104 for units of 32: three fit and the last 8 bytes are ignored. With one hoop a unit,
// (1020 - 24) / 8 rounds down to 124. The 65535 by 65535 case needs more than 32 bits for its
// total size, and zero hoops must give no units rather than a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorFit,
    ::testing::Values(FitCase{"SixUnitsOfFour", 6, 4, 24 + 6 * 4 * 8, 6},
                      FitCase{"CutToTheWholeUnitsThatFit", 6, 4, 24 + 3 * 4 * 8 + 8, 3},
                      FitCase{"MoreRoomThanUnits", 2, 4, 1020, 2},
                      FitCase{"ClaimsMoreThanAnyPacket", 65535, 65535, 1020, 0},
                      FitCase{"ManyOneHoopUnits", 65535, 1, 1020, (1020 - 24) / 8},
                      FitCase{"NoHoopsPerUnit", 6, 0, 1020, 0},
                      FitCase{"ShorterThanItsHeader", 6, 4, 20, 0},
                      FitCase{"NeverRead", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(HoopSorting, TheLowestUnitThatClaimsASpikeGetsIt)
{
    QByteArray current = Descriptor(3, 1, 24 + 3 * 8);
    const VexaHoop wide{1, 1, -100, 100}, narrow{1, 1, 20, 30};
    // The three one-hoop units lie back to back at bytes 24, 32 and 40. Each tests sample 1: units
    // 1 and 3 take -100 to 100, unit 2 takes 20 to 30.
    std::memcpy(current.data() + 24, &wide, 8);
    std::memcpy(current.data() + 32, &narrow, 8);
    std::memcpy(current.data() + 40, &wide, 8);
    QByteArray desired = current;
    QList<QSHoopSet*> sets = QSHoopSortingControl::MakeUnitSets(reinterpret_cast<quint8*>(current.data()),
                                                                reinterpret_cast<quint8*>(desired.data()));
    // With the unclassified set in front, a set's list index equals its unit number, so at(1)
    // below is unit 1. It never claims, so it can't take a spike from the units behind it.
    sets.prepend(new QSHoopSet(0, 1, nullptr, nullptr));
    const VexaSegment both = Spike({0, 50});   // units 1 and 3
    const VexaSegment all = Spike({0, 25});    // units 1, 2 and 3
    const VexaSegment none = Spike({0, 500});
    EXPECT_EQ(QSHoopSortingControl::Classify(sets, &both), 1);
    EXPECT_EQ(QSHoopSortingControl::Classify(sets, &all), 1);
    EXPECT_EQ(QSHoopSortingControl::Classify(sets, &none), 0);
    // Unit 1 cleared in the edit, not yet at the instrument: it claims
    // nothing, rather than everything.
    sets.at(1)->ClearAllHoops();
    EXPECT_EQ(QSHoopSortingControl::Classify(sets, &none), 0);
    // Sample 1 is 50: unit 1 is now out, unit 2 ends at 30, and so unit 3 gets the spike.
    EXPECT_EQ(QSHoopSortingControl::Classify(sets, &both), 3);
    qDeleteAll(sets);
}

} // namespace
