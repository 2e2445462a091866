// Raster lines and line groups over real feeds: the small model's rings,
// binned through a signal server on the test's thread, give the lines their
// bins; the pixel coding and joining are checked as tables.
#include "CorvaneException.h"
#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "SignalTestRings.h"
#include "VexaSignalFeed.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalServer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using R = SignalTestRings;

// The rings begin at this tick while `next` starts 600 ticks later, so data already stand in front
// of the first bin a test asks for.
constexpr quint32 T0 = 3000000;
constexpr quint32 kBinTicks = 60;

class RasterLineTest : public ::testing::Test
{
protected:
    // Puts the ring writer at T0. `next` starts at T0 + 600, which gives the first WriteUntil at
    // least ten bin widths to fill before the first binned tick.
    RasterLineTest() : server(&rings.Fixture()) { rings.SetNext(T0); }

    // Metadata of a small-model signal: stream type, units, 1 unit per raw.
    VexaSignalMetadata* Md(quint32 guid, quint8 streamType, const QString& label = QStringLiteral("sig"))
    {
        // The fixture owns the metadata and hands out a bare pointer. It sits behind a unique_ptr,
        // so the address stays good when the vector grows on a later call.
        metadata.emplace_back(new VexaSignalMetadata(guid, 0x01010000 | (guid & 0xFF), 2, QString(), 1, streamType,
                                                     QString(), QString(), QString(), QString(), label, true, false,
                                                     true, 0, -8192.0f, 8191.0f, 1e-6f));
        // With a factor of 1 the raw values are the units, and the pixel numbers expected in the
        // tests can be read straight from the bin values.
        metadata.back()->mBitsToUnits = 1.0f;
        metadata.back()->mUnits = QStringLiteral("uV");
        return metadata.back().get();
    }
    // A line of height 100 and half range 50: one pixel per raw unit.
    std::unique_ptr<RasterLine> MakeLine(quint32 guid, quint8 streamType)
    {
        VexaSignalFeed* feed = server.CreateFeed(guid);
        // ASSERT_NE needs a function returning void, so a missing feed is noted here and the
        // constructor below then runs with the null pointer.
        EXPECT_NE(feed, nullptr);
        auto line = std::make_unique<RasterLine>(&rings.Fixture(), Md(guid, streamType), feed, nullptr, 50,
                                                 QString(), QPoint(), QSize(100, 100), nullptr, nullptr, nullptr,
                                                 false, false);
        return line;
    }
    // Writes the rings up to the end of the next `bins` bins and bins them.
    void Pass(int bins)
    {
        // Writes 600 ticks past the last bin asked for, so that bin is not at the edge of the
        // written data when the server reads it.
        ASSERT_TRUE(rings.WriteUntil(next + quint32(bins) * kBinTicks + 600));
        ASSERT_TRUE(server.Update(bins, next, next + quint32(bins) * kBinTicks, false));
        // Reached after both asserts have passed; on a failure `next` keeps its value. Successive
        // passes therefore join without a gap: Pass(10) covers 600 ticks and the following one
        // starts at the tick where it ended.
        next += quint32(bins) * kBinTicks;
    }
    void Sync()
    {
        // Sync takes a pointer, so it gets a copy: whatever it writes back does not move `next`,
        // from which the tests reckon their bin starts.
        quint32 s = next;
        ASSERT_TRUE(server.Sync(&s));
    }
    // Puts a bin into the ring as Advance stores it.
    static void Store(RasterLine& line, float min, float max, int count = 1)
    {
        // mBinCount is the running total and is not wrapped; masking gives the slot. This relies
        // on a power of two: with 2048 slots, bin 2050 lands in slot 2.
        const quint32 slot = line.mBinCount & (RasterLineBinCount - 1);
        line.mBinMin[slot] = min;
        line.mBinMax[slot] = max;
        line.mBinSampleCount[slot] = count;
        line.mBinScale[slot] = 1.0f;
        // Counted after the slot is filled, since the old count names the slot being written and
        // count - 1 is the newest bin.
        ++line.mBinCount;
    }

    // Declared before the server, which is built on the rings' fixture: members are built in this
    // order and destroyed in reverse, so the rings outlive the server.
    SignalTestRings rings;
    VexaSignalServer server;
    quint32 next = T0 + 600;
    std::vector<std::unique_ptr<VexaSignalMetadata>> metadata;
};

TEST_F(RasterLineTest, ConstructionChecksMetadataFirstAndTakesTheSignalLabel)
{
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream | 1);
    ASSERT_NE(feed, nullptr);
    // The full signature is part of the expected text, so a changed parameter list of the
    // constructor must be followed here.
    const QString where = QStringLiteral(
        "RasterLine::RasterLine(const VexaCache *, const VexaSignalMetadata *, VexaSignalFeed *, "
        "CorvaneColorScheme *, int, QString, QPoint, QSize, QPoint *, QSize *, float *, bool, bool)");
    // Gives the exception's messages joined by a bar, or an empty string when nothing was thrown,
    // so a missing throw shows up as a text mismatch.
    const auto thrown = [&](const VexaSignalMetadata* md, VexaSignalFeed* f) {
        try {
            RasterLine line(nullptr, md, f, nullptr, 500, QString(), QPoint(), QSize(100, 100), nullptr, nullptr,
                            nullptr, false, false);
        } catch (const CorvaneException& e) {
            return e.Messages().join(QLatin1Char('|'));
        }
        return QString();
    };
    // Both pointers are null, yet the message names the metadata; that is what proves the order of
    // the two checks.
    EXPECT_EQ(thrown(nullptr, nullptr), where + QStringLiteral(" - VexaSignalMetadata was NULL!"));
    EXPECT_EQ(thrown(Md(R::RawStream | 1, 1), nullptr), where + QStringLiteral(" - VexaSignalFeed was NULL!"));

    // The cache and the colour scheme may be null here. The label argument loses to the one in the
    // metadata.
    RasterLine line(nullptr, Md(R::RawStream | 1, 1, QStringLiteral("elec2 raw")), feed, nullptr, 500,
                    QStringLiteral("ignored"), QPoint(3, 4), QSize(100, 31), nullptr, nullptr, nullptr, false, false);
    EXPECT_EQ(line.mLabel, QStringLiteral("elec2 raw"));
    EXPECT_EQ(line.mUnits, QStringLiteral("uV"));
    EXPECT_TRUE(line.mIsContinuous);
    EXPECT_EQ(line.mMaxHeight, 2147483647);
    // Unset bins hold the largest float as minimum and its negative as maximum, so the first real
    // value replaces either one in a min/max search. First and last slot stand for the whole ring.
    EXPECT_EQ(line.mBinMin[0], FLT_MAX);
    EXPECT_EQ(line.mBinMax[2047], -FLT_MAX);

    // Height within 0 .. the maximum, width not below 0.
    line.SetHeightGridUnits(-5);
    EXPECT_EQ(line.Height(), 0);
    // The limit takes effect on the following height: 31 is asked for and 21 is kept.
    line.SetMaxHeight(21);
    line.SetHeightGridUnits(31);
    EXPECT_EQ(line.Height(), 21);
    line.SetWidthGridUnits(-1);
    EXPECT_EQ(line.Width(), 0);
}

struct PixCase
{
    const char* name;
    quint8 kind;  // 1 continuous (raw stream), 2 spike
    // For a continuous signal the extremes of the bin; for a spike signal `min` carries the mask
    // and `max` the event count.
    float min, max;
    bool centerOnAverage;
    float average;
    int low, height;
};

class RasterBinToPixTest : public RasterLineTest, public ::testing::WithParamInterface<PixCase>
{
};

TEST_P(RasterBinToPixTest, PixelCoding)
{
    const PixCase& c = GetParam();
    // The guid and the stream type have to agree, so the kind picks both: a raw feed for 1, a
    // spike feed for 2.
    auto line = MakeLine(c.kind == 1 ? (R::RawStream | 1) : R::SpikeStream(0), c.kind);
    line->mCenterOnAverage = c.centerOnAverage;
    line->mRecentAvg = c.average;
    // Preset to a value that no case expects, so an output BinToPix leaves unwritten fails the
    // check.
    int low = -99;
    int height = -99;
    line->BinToPix(c.min, c.max, 1.0f, &low, &height);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(height, c.height);
}

// At one pixel per unit, -2.5 .. 7.2 starts at pixel -3 and is 10 high. With centring, 10 .. 12
// less the average 10 becomes 0 .. 2, height 2. An average of 3.0e30 would overflow an int, so the
// low pixel is held at -1000000000. A spike bin keeps its mask 5 as low and codes 3 events as
// height 4, while no events give height 0, which draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterBinToPixTest,
    ::testing::Values(PixCase{"FlatBinDrawsOnePixel", 1, 0.4f, 0.4f, false, 0, 0, 1},
                      PixCase{"EmptyStoredBinMarksTheCentreLine", 1, 0.0f, 0.0f, false, 0, 0, 1},
                      PixCase{"SpanRoundsOutward", 1, -2.5f, 7.2f, false, 0, -3, 10},
                      PixCase{"MissingMinimumDrawsNothing", 1, FLT_MAX, 3.0f, false, 0, 0, 0},
                      PixCase{"AverageIsTakenOff", 1, 10.0f, 12.0f, true, 10.0f, 0, 2},
                      PixCase{"HugeAverageStaysAnInt", 1, 0.0f, 1.0f, true, 3.0e30f, -1000000000, 1},
                      PixCase{"SpikeMaskAndEventCount", 2, 5.0f, 3.0f, false, 0, 5, 4},
                      PixCase{"SpikeBinWithoutEvents", 2, 5.0f, 0.0f, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PixCase>& info) { return std::string(info.param.name); });

TEST_F(RasterLineTest, SegmentsJoinThePreviousBinAndReportMissingBins)
{
    auto line = MakeLine(R::RawStream | 1, 1);
    // Preset to 7 to show that a call without a bin still clears both outputs.
    int low = 7;
    int height = 7;
    // The first argument is the age of a bin, 0 being the newest. An age at or above the bin count
    // gives -2, as here with no bins at all.
    EXPECT_EQ(line->LineSegment(0, &low, &height), -2);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(height, 0);

    Store(*line, 0.0f, 5.0f);    // pixels 0 .. 4, ending at 5
    Store(*line, 10.0f, 10.0f);  // 5 px above that end
    Store(*line, -9.0f, -8.0f);  // below the one before
    EXPECT_EQ(line->LineSegment(2, &low, &height), 1);  // the oldest is not joined
    EXPECT_EQ(low, 0);
    EXPECT_EQ(height, 5);
    // The bin alone is one pixel at 10. The bin before it ended at 5, so the segment is stretched
    // down to 5 and covers 5 .. 10, six pixels.
    EXPECT_EQ(line->LineSegment(1, &low, &height), 1);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(height, 6);
    // This time the join goes upward: the bin starts at -9 and the one before it at 10, so 19
    // pixels fill -9 .. 9 and meet it without a gap.
    EXPECT_EQ(line->LineSegment(0, &low, &height), 1);
    EXPECT_EQ(low, -9);
    EXPECT_EQ(height, 19);
    EXPECT_EQ(line->LineSegment(3, &low, &height), -2);

    // Event lines are not joined.
    auto spikes = MakeLine(R::SpikeStream(1), 2);
    Store(*spikes, 1.0f, 1.0f);
    Store(*spikes, 0.0f, 0.0f);
    // The previous bin holds an event, but the newest stays at height 0; a join would draw a mark
    // where nothing fired.
    EXPECT_EQ(spikes->LineSegment(0, &low, &height), 1);
    EXPECT_EQ(height, 0);

    // A bin code of -2 counts as drawable here, unlike the -2 that LineSegment returns for a
    // missing bin. The two code sets overlap in numbers but not in meaning.
    for (int code : {1, -2, 7})
        EXPECT_EQ(RasterLine::PixCodeFromBinCode(code), 1) << code;
    const int codes[][2] = {{0, -1}, {-1, -4}, {-3, 0}, {-4, -2}, {-5, -3}, {-6, -5}};
    for (const auto& c : codes)
        EXPECT_EQ(RasterLine::PixCodeFromBinCode(c[0]), c[1]) << c[0];
}

TEST_F(RasterLineTest, BinsWithoutSamplesTakeNoSlotAndABadFeedIsReported)
{
    rings.spikes = false;
    auto line = MakeLine(R::RawStream | 3, 1);
    // Bin 1 of the first pass loses one packet, and bin 1 of the second,
    // its last.
    const quint32 s = next;
    // Writing up to `gap` and resuming at `gap + 1` leaves out that one tick. The gaps are at s +
    // 90 and s + 270, in the middle of bins s + 60 .. s + 120 and s + 240 .. s + 300.
    for (quint32 gap : {s + kBinTicks + 30, s + 4 * kBinTicks + 30}) {
        ASSERT_TRUE(rings.WriteUntil(gap));
        rings.SetNext(gap + 1);
    }
    ASSERT_TRUE(rings.WriteUntil(s + 6000));
    Sync();
    ASSERT_TRUE(server.Update(3, s, s + 3 * kBinTicks, false));
    // One Advance more than the pass has bins; the extra call must not store anything. Of the
    // three bins the middle one is lost, which leaves a count of 2.
    for (int i = 0; i < 4; ++i)
        line->Advance();
    EXPECT_EQ(line->mBinCount, 2u);
    int low = 0;
    int height = 0;
    // The lost bin was followed by a good one, so the newest segment is drawable again.
    EXPECT_EQ(line->LineSegment(0, &low, &height), 1);
    EXPECT_EQ(line->mBinScale[1], 1.0f) << "the metadata's scale, not the bin's";

    ASSERT_TRUE(server.Update(2, s + 3 * kBinTicks, s + 5 * kBinTicks, false));
    line->Advance();
    line->Advance();
    EXPECT_EQ(line->mBinCount, 3u);
    // Here the lost bin is the last one met. The count stays at 3, and instead of repeating the
    // older stored bin the newest segment gives -6 with both outputs cleared.
    EXPECT_EQ(line->LineSegment(0, &low, &height), -6);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(height, 0);
}

TEST_F(RasterLineTest, TheRingKeepsTheNewest2048Bins)
{
    rings.raw = false;
    rings.lfp = true;
    rings.spikes = false;
    auto line = MakeLine(R::LfpStream | 5, 1);
    Sync();
    constexpr int kExtra = 5;
    // LFP bins of 60 ticks hold two samples; one pass at a time, so the
    // rings never lap.
    for (int pass = 0; pass < (RasterLineBinCount + kExtra) / 10 + 1; ++pass) {
        Pass(10);
        for (int i = 0; i < 10; ++i)
            line->Advance();
    }
    const quint32 stored = line->mBinCount;
    ASSERT_GE(stored, quint32(RasterLineBinCount + kExtra));
    // The newest bin is bin stored - 1; 2047 bins before it the oldest kept.
    const quint32 newestStart = next - kBinTicks;
    const R::Bin newest = R::ContinuousBin(newestStart, 2, 30);
    // With 2060 bins stored the newest is in slot 2059 & 2047 = 11, and slot 12, the next to be
    // overwritten, holds the oldest.
    EXPECT_EQ(line->mBinMax[(stored - 1) & 2047], newest.max[5]);
    const R::Bin oldest = R::ContinuousBin(newestStart - 2047 * kBinTicks, 2, 30);
    EXPECT_EQ(line->mBinMin[stored & 2047], oldest.min[5]);
    int low = 0;
    int height = 0;
    EXPECT_EQ(line->LineSegment(2047, &low, &height), 1);
    // Beyond the ring, still below the count: the wrapped (newer) slots.
    int wrappedLow = 0;
    int wrappedHeight = 0;
    // Age 2051 is below the count of 2060, so it is not refused; masking brings it to the slot of
    // age 3.
    EXPECT_EQ(line->LineSegment(2048 + 3, &wrappedLow, &wrappedHeight), 1);
    int sameLow = 0;
    int sameHeight = 0;
    line->LineSegment(3, &sameLow, &sameHeight);
    EXPECT_EQ(wrappedLow, sameLow);
    EXPECT_EQ(wrappedHeight, sameHeight);
    EXPECT_EQ(line->LineSegment(stored, &low, &height), -2);

    // Over a full ring: the peak magnitude and the spread.
    float hi = -FLT_MAX;
    float lo = FLT_MAX;
    for (int i = 0; i < RasterLineBinCount; ++i) {
        hi = std::max(hi, line->mBinMax[i]);
        lo = std::min(lo, line->mBinMin[i]);
    }
    EXPECT_EQ(line->RecentSignalMax(), std::max(std::fabs(hi), std::fabs(lo)));
    EXPECT_EQ(line->RecentMaxMinDiff(), hi - lo);
}

TEST_F(RasterLineTest, RecentAverageCountsOnlySetValues)
{
    auto line = MakeLine(R::RawStream | 1, 1);
    // A stale value, to show that the call overwrites the average even without any bins.
    line->mRecentAvg = 5.0f;
    line->CalcRecentSignalAvg();
    EXPECT_EQ(line->mRecentAvg, 0.0f) << "no set bins: 0, not a division by zero";
    Store(*line, 2.0f, 6.0f);
    Store(*line, 4.0f, 8.0f);
    line->CalcRecentSignalAvg();
    // The minima and maxima sum to 20; over two bins and halved, that is 5.
    EXPECT_FLOAT_EQ(line->mRecentAvg, 5.0f);
    // A stored empty bin is a set value of 0 on both sides.
    Store(*line, 0.0f, 0.0f, 0);
    line->CalcRecentSignalAvg();
    // The empty bin adds nothing to the sum but counts as a third bin: 20 / 3 / 2, about 3.33. It
    // also supplies the minimum 0 for the spread of 8 below.
    EXPECT_FLOAT_EQ(line->mRecentAvg, (2.0f + 4.0f + 6.0f + 8.0f) / 3.0f * 0.5f);
    EXPECT_FLOAT_EQ(line->RecentSignalMax(), 8.0f);
    EXPECT_FLOAT_EQ(line->RecentMaxMinDiff(), 8.0f);
}

// ---------------------------------------------------------------------------
// Line groups

class RasterLineGroupTest : public RasterLineTest
{
protected:
    // The base fixture is complete by now, so its server can make the feed, which the lines of a
    // test then share.
    RasterLineGroupTest() : feed(server.CreateFeed(R::RawStream | 1)) {}

    RasterLine* Line(int height, const QString& label = QStringLiteral("line"), bool fixed = false)
    {
        lines.emplace_back(new RasterLine(nullptr, Md(R::RawStream | 1, 1, label), feed, nullptr, 500, QString(),
                                          QPoint(), QSize(100, height), nullptr, nullptr, nullptr, false, fixed));
        return lines.back().get();
    }

    VexaSignalFeed* feed;
    // The fixture owns the lines and groups take bare pointers. A group local to a test is gone
    // before its lines are, and the lines go before the metadata and the server in the base class.
    std::vector<std::unique_ptr<RasterLine>> lines;
};

TEST_F(RasterLineGroupTest, AGroupHoldsSixteenLinesAndKeepsTheirKeys)
{
    QList<RasterLine*> twenty;
    for (int i = 0; i < 20; ++i)
        twenty << Line(10 + i);
    // The list is longer than a group, so the first sixteen lines get key 7 and the last four must
    // stay without a key.
    RasterLineGroup group(twenty, 7, nullptr);
    EXPECT_EQ(group.mLineCount, RasterLineGroupCapacity);
    EXPECT_EQ(group.mLabel, QStringLiteral("Multiple Signals"));
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(group.mLines[i], twenty.at(i));
        EXPECT_EQ(twenty.at(i)->mGroupKeys, QList<quint32>{7});
        sum += 10 + i;
    }
    // Building from a list adds the heights up: 10 + 11 + ... + 25 = 280.
    EXPECT_EQ(group.mHeight, sum);
    EXPECT_EQ(group.mWidth, 100);
    for (int i = 16; i < 20; ++i)
        EXPECT_TRUE(twenty.at(i)->mGroupKeys.isEmpty()) << i;
    EXPECT_FALSE(group.Add(twenty.at(16)));
    EXPECT_TRUE(twenty.at(16)->mGroupKeys.isEmpty());
}

TEST_F(RasterLineGroupTest, HeightsLabelsAndRemoval)
{
    RasterLineGroup group(3, nullptr);
    EXPECT_EQ(group.mLabel, QStringLiteral("No Signals"));
    // With no line in it a group counts as fixed. Further down, the unfixed line `a` beside the
    // fixed `b` makes the answer false.
    EXPECT_TRUE(group.DisplayRangeIsFixed());

    RasterLine* a = Line(31, QStringLiteral("elec1 raw"));
    RasterLine* b = Line(21, QStringLiteral("elec1 spike"), true);
    ASSERT_TRUE(group.Add(a));
    EXPECT_EQ(group.mLabel, QStringLiteral("No Signals")) << "this form does not relabel";
    group.UpdateLabel();
    EXPECT_EQ(group.mLabel, QStringLiteral("elec1 raw"));
    ASSERT_TRUE(group.Add(b));
    // Adding a single line does not sum the heights; RefreshHeight has to be called for 31 + 21 =
    // 52.
    EXPECT_EQ(group.mHeight, 31) << "the tallest line";
    group.RefreshHeight();
    EXPECT_EQ(group.mHeight, 52);
    group.UpdateLabel();
    EXPECT_EQ(group.mLabel, QStringLiteral("Multiple Signals"));
    EXPECT_FALSE(group.DisplayRangeIsFixed());

    // A label set by hand survives a removal, which would otherwise relabel the group; ClearLabel
    // returns to the label made from the lines.
    group.SetLabel(QStringLiteral("mine"));
    EXPECT_TRUE(group.Remove(b));
    EXPECT_EQ(group.mLabel, QStringLiteral("mine"));
    EXPECT_TRUE(b->mGroupKeys.isEmpty());
    EXPECT_EQ(group.mHeight, 31);
    group.ClearLabel();
    EXPECT_EQ(group.mLabel, QStringLiteral("elec1 raw"));

    EXPECT_FALSE(group.Remove(b));
    // The integer form takes a position. One line is left, so 0 is the valid one.
    EXPECT_FALSE(group.Remove(1));
    EXPECT_FALSE(group.Remove(-1));
    EXPECT_TRUE(group.Remove(0));
    EXPECT_EQ(group.mHeight, 0);
    EXPECT_EQ(group.mWidth, 0);
    EXPECT_EQ(group.mLabel, QStringLiteral("No Signals"));
    EXPECT_TRUE(a->mGroupKeys.isEmpty());

    // A null in a list stops the adding there.
    RasterLine* c = Line(9);
    // What was added before the null stays: `c` is in the group, `a` is not, and the result is
    // false. Unlike the single form, the list form relabels.
    EXPECT_FALSE(group.Add(QList<RasterLine*>{c, nullptr, a}));
    EXPECT_EQ(group.mLineCount, 1);
    EXPECT_EQ(group.mLabel, QStringLiteral("line"));
    // An empty list is a success, as nothing failed to be added.
    EXPECT_TRUE(group.Add(QList<RasterLine*>{}));
}

} // namespace
