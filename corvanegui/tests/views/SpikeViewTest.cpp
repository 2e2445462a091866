// The spike view: the vertices a spike becomes (line strips, min/max
// columns, spikes that make none), where they go in the 65,536-vertex ring
// and which runs of it a batch draws; persistence, heat levels and the rate
// measurement; the tool bar; construction failures; and the picture read
// back from a GL host: unit colours, hidden units in grey, the title and
// the heat colour.
//
// A view 520 x 402 pixels over +-200 uV at 0.25 uV a bit shows a sample of
// b bits at row 200 + b / 4.
#include "CorvaneException.h"
#include "GLTestSupport.h"
#include "HoopTestSupport.h"
#include "LogCapture.h"
#include "QSHoopSet.h"
#include "QSHoopSortingControl.h"
#include "QSVurizThresholdControl.h"
#include "SpikeUnitColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace SignalViewTest;

namespace {

// The shared feed, the spike writer and the threshold test work on this one channel, so a spike
// added for another channel would not reach the views made here.
constexpr int kChannel = 5;

// Makes a spike from the given samples. A negative count takes the number of samples; a given
// count may claim more than was filled in, which lets a test hand over a sampleCount beyond the
// slot.
VexaSegment Segment(const std::vector<qint16>& samples, quint8 unit = 0, int count = -1)
{
    VexaSegment s;
    // Slots past the given samples stay zero, so a spike with an overlong count still has defined
    // contents.
    std::memset(&s, 0, sizeof(s));
    s.unit = unit;
    s.sampleCount = quint16(count < 0 ? int(samples.size()) : count);
    // The copy stops at the slot's capacity whatever sampleCount says, so a long vector cannot
    // write past the array.
    for (size_t i = 0; i < samples.size() && i < size_t(VexaSegment::MaxSamples); ++i)
        s.samples[i] = samples[i];
    return s;
}

// Samples that climb by 37 and fall back by 163, all within -100..99: -100, -63, -26, 11, 48, 85,
// -78 and so on. As 37 and 200 share no factor, no value repeats within 200 samples, so a shifted
// or skipped sample shows up as a wrong row.
std::vector<qint16> Ramp(int n)
{
    std::vector<qint16> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = qint16((i * 37) % 200 - 100);
    return s;
}

// ---------------------------------------------------------------- vertices

TEST(SpikeVertices, FewerSamplesThanColumnsMakeOneStripBetweenJoints)
{
    // 202 pixels: 200 columns for 52 samples, 200 / 51 pixels a sample.
    const SpikeVertexBuilder b(202, 402, 0.25f);
    const std::vector<qint16> samples = Ramp(52);
    const VexaSegment s = Segment(samples);
    ASSERT_EQ(b.ModeFor(52), SpikeVertexBuilder::LineStrip);
    // One vertex a sample plus a joint at either end: 52 + 2.
    ASSERT_EQ(b.VertexCount(52), 54);
    SpikeVertexBuilder::Point p[SpikeVertexBuilder::MaxVertices];
    ASSERT_EQ(b.Build(&s, SpikeVertexBuilder::LineStrip, p, SpikeVertexBuilder::MaxVertices), 54);
    // The joints double the first and last sample's position, so consecutive spikes can lie in one
    // strip while the stretch between them is told apart by the joint flag.
    EXPECT_TRUE(p[0].joint);
    EXPECT_TRUE(p[53].joint);
    EXPECT_EQ(p[0].x, p[1].x);
    EXPECT_EQ(p[0].y, p[1].y);
    EXPECT_EQ(p[53].x, p[52].x);
    EXPECT_EQ(p[53].y, p[52].y);
    // Repeats the builder's stepping: the fraction of a pixel left over is carried to the next
    // sample. At 3.92 pixels a sample the first step is 3 (0.92 kept) and the next 4 (4.84, 0.84
    // kept), so the samples land at x = 1, 4, 8.
    float carried = 0.0f;
    int column = 1;
    for (int i = 0; i < 52; ++i) {
        carried += 200.0f / 51.0f;
        const int step = int(carried);
        carried -= float(step);
        EXPECT_FALSE(p[i + 1].joint);
        EXPECT_EQ(p[i + 1].x, column) << i;
        // The conversion cuts the fraction off: sample 0 gives -25 + 200 = 175, sample 1 gives
        // -15.75 + 200 = 184.25 and so row 184.
        EXPECT_EQ(p[i + 1].y, int(float(samples[size_t(i)]) * 0.25f + 200.0f)) << i;
        column += step;
    }
    EXPECT_EQ(p[1].x, 1);
    // The steps add up to about 200 pixels, but float rounding may leave the last one a pixel
    // short, hence a limit and not an exact column.
    EXPECT_LE(p[52].x, 201);
}

TEST(SpikeVertices, AtLeastASampleAColumnMakesJoinedMinMaxColumns)
{
    // 42 pixels: 40 columns, 1.3 samples a column.
    const SpikeVertexBuilder b(42, 402, 1.0f);
    const std::vector<qint16> samples = Ramp(52);
    const VexaSegment s = Segment(samples);
    ASSERT_EQ(b.ModeFor(52), SpikeVertexBuilder::MinMaxColumns);
    // Two vertices for each of the 40 columns, the low and the high one; this mode adds no joint
    // vertices to the count.
    ASSERT_EQ(b.VertexCount(52), 80);
    SpikeVertexBuilder::Point p[SpikeVertexBuilder::MaxVertices];
    ASSERT_EQ(b.Build(&s, SpikeVertexBuilder::MinMaxColumns, p, SpikeVertexBuilder::MaxVertices), 80);
    float carried = 0.0f;
    // The starting extremes are the wrong way round on purpose: any sample replaces both, so the
    // first column depends on its own samples alone.
    int next = 0, runMin = 32767, runMax = -32768;
    for (int c = 0; c < 40; ++c) {
        carried += 52.0f / 40.0f;
        const int whole = int(carried);
        carried -= float(whole);
        // 1.3 samples a column gives 1, 1, 1 and then 2, as the carry reaches 2.2. The last column
        // takes whatever remains, so that rounding in the carry cannot drop the final samples.
        const int take = c == 39 ? 52 - next : std::min(whole, 52 - next);
        int lo = runMin, hi = runMax;
        for (int i = next; i < next + take; ++i) {
            lo = std::min(lo, int(samples[size_t(i)]));
            hi = std::max(hi, int(samples[size_t(i)]));
        }
        next += take;
        // The high vertex sits one pixel to the right of the low one, so neighbouring columns
        // share an x: column 0 runs from 1 to 2, column 1 from 2 to 3.
        EXPECT_EQ(p[2 * c].x, c + 1);
        EXPECT_EQ(p[2 * c + 1].x, c + 2);
        EXPECT_EQ(p[2 * c].y, lo + 200) << c;
        EXPECT_EQ(p[2 * c + 1].y, hi + 200) << c;
        // Each segment reaches the one before: no gap in the trace.
        if (c > 0) {
            EXPECT_LE(p[2 * c].y, p[2 * c - 1].y) << c;
            EXPECT_GE(p[2 * c + 1].y, p[2 * c - 2].y) << c;
        }
        // The extremes are handed on swapped, so the next low is at most this high and the next
        // high at least this low. Column 0 holds -100 alone; column 1 holds -63 and therefore
        // spans -100..-63, touching its neighbour even though no sample of its own is -100.
        runMin = hi;
        runMax = lo;
    }
    EXPECT_EQ(next, 52); // every sample inside the view
}

// Widths and sample counts that leave nothing to draw. A line strip spaces its samples by columns
// / (samples - 1), which has no value for a single sample, and two of the pixels are not columns,
// so a width of 2 leaves none.
struct NoVertexCase
{
    const char* name;
    int width;
    int samples;
};

class NoVertices : public ::testing::TestWithParam<NoVertexCase>
{
};

TEST_P(NoVertices, DrawNothing)
{
    const NoVertexCase& c = GetParam();
    const SpikeVertexBuilder b(c.width, 402, 0.25f);
    const VexaSegment s = Segment(Ramp(c.samples));
    SpikeVertexBuilder::Point p[SpikeVertexBuilder::MaxVertices];
    EXPECT_EQ(b.VertexCount(c.samples), 0);
    // Build is told its mode by the caller, so it has to refuse these inputs itself in both modes
    // and not rely on VertexCount having been asked first.
    EXPECT_EQ(b.Build(&s, SpikeVertexBuilder::LineStrip, p, SpikeVertexBuilder::MaxVertices), 0);
    EXPECT_EQ(b.Build(&s, SpikeVertexBuilder::MinMaxColumns, p, SpikeVertexBuilder::MaxVertices), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoVertices,
                         ::testing::Values(NoVertexCase{"NoSamples", 202, 0}, NoVertexCase{"OneSample", 202, 1},
                                           NoVertexCase{"TwoPixelsWide", 2, 52}, NoVertexCase{"NoWidth", 0, 52},
                                           NoVertexCase{"NegativeWidth", -5, 52}),
                         [](const ::testing::TestParamInfo<NoVertexCase>& info) {
                             // GoogleTest accepts letters and digits here and needs the names
                             // unique within the suite, which is why the cases are named in one
                             // word.
                             return std::string(info.param.name);
                         });

TEST(SpikeVertices, TheLargestSpikesFitTheStaging)
{
    // Staging of the size a caller would use; the builds below must stay within it even for a
    // spike whose count is false.
    SpikeVertexBuilder::Point p[SpikeVertexBuilder::MaxVertices];
    // A count beyond the slot draws the slot's samples.
    const VexaSegment huge = Segment(Ramp(VexaSegment::MaxSamples), 0, 65535);
    const SpikeVertexBuilder wide(1000, 402, 0.25f);
    EXPECT_EQ(wide.Build(&huge, SpikeVertexBuilder::LineStrip, p, SpikeVertexBuilder::MaxVertices),
              VexaSegment::MaxSamples + 2);
    // MaxSamples + 2 pixels give exactly MaxSamples columns. That is the widest view in which a
    // full slot still has a sample for each column, and so the largest min/max output.
    const SpikeVertexBuilder narrow(VexaSegment::MaxSamples + 2, 402, 0.25f);
    EXPECT_EQ(narrow.Build(&huge, SpikeVertexBuilder::MinMaxColumns, p, SpikeVertexBuilder::MaxVertices),
              2 * VexaSegment::MaxSamples);
    EXPECT_GE(SpikeVertexBuilder::MaxVertices, 2 * VexaSegment::MaxSamples + 2);
    // Rows far off the view stay ints.
    const SpikeVertexBuilder steep(202, 402, 1.0e9f);
    // 32767 * 1e9 is far beyond an int, and converting such a float is undefined in C++, so Row
    // limits the result to a million either way before converting.
    EXPECT_EQ(steep.Row(32767), 1000000);
    EXPECT_EQ(steep.Row(-32768), -1000000);
    // NaN compares false with everything, so a limit built on comparisons can let it through to
    // the conversion; the row has to come out as a fixed, finite number here too.
    const SpikeVertexBuilder nan(202, 402, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.Row(1), -1000000);
}

// ---------------------------------------------------------------- ring

TEST(SpikeRing, WrapsWithinSixtyFourVerticesOfTheEnd)
{
    SpikeVertexRing ring;
    for (int i = 0; i < 1212; ++i)
        ring.Advance(54);
    // 1212 * 54 = 65448, which leaves 88 vertices. That is more than 64, so the ring has not
    // wrapped yet.
    EXPECT_EQ(ring.WriteIndex(), 65448);
    EXPECT_EQ(ring.WrapMark(), -1);
    EXPECT_EQ(ring.Place(54), 65448);
    // 65448 + 54 = 65502 leaves 34 vertices, within the last 64: the write index returns to 0 and
    // the mark keeps 65502, the end of the valid vertices. The return value is the room that was
    // left before the wrap.
    EXPECT_EQ(ring.Advance(54), 34);
    EXPECT_EQ(ring.WrapMark(), 65502);
    EXPECT_EQ(ring.WriteIndex(), 0);
}

TEST(SpikeRing, ASpikeThatWouldNotFitStartsAtZero)
{
    SpikeVertexRing ring;
    // 136 vertices remain, just enough above 64 that Advance does not wrap by itself; the wrap
    // below is therefore the work of Place.
    ring.Advance(65400);
    EXPECT_EQ(ring.WriteIndex(), 65400);
    EXPECT_EQ(ring.Place(126), 65400); // fits: 10 to spare
    // 250 vertices do not fit in the remaining 136. Place moves the write index itself and leaves
    // the mark at 65400, so the unused tail is not drawn; Advance then counts on from 0. Calling
    // Advance without Place would run over the end.
    EXPECT_EQ(ring.Place(250), 0);
    EXPECT_EQ(ring.WrapMark(), 65400);
    ring.Advance(250);
    EXPECT_EQ(ring.WriteIndex(), 250);
    ring.Reset();
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.WrapMark(), -1);
}

// One question to the ring: after so many spikes written, which runs hold the last so many. The
// runs are listed older first, so drawing them in order keeps newer spikes on top.
struct WindowCase
{
    const char* name;
    int writes;    // spikes of 54 written from an empty ring
    qint64 spikes; // asked for
    int runs;
    SpikeVertexRing::Run first, second;
};

class SpikeRingWindow : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(SpikeRingWindow, CoversOnlyWhatTheRingHolds)
{
    const WindowCase& c = GetParam();
    SpikeVertexRing ring;
    for (int i = 0; i < c.writes; ++i) {
        // Place comes before Advance for each spike, the order a writer has to keep: the first
        // settles where the vertices go, the second claims them.
        ring.Place(54);
        ring.Advance(54);
    }
    // The -1 values make a run that Window counts but does not fill in fail the comparisons below.
    SpikeVertexRing::Run runs[2] = {{-1, -1}, {-1, -1}};
    ASSERT_EQ(ring.Window(54, c.spikes, runs), c.runs);
    if (c.runs > 0) {
        EXPECT_EQ(runs[0].first, c.first.first);
        EXPECT_EQ(runs[0].count, c.first.count);
    }
    if (c.runs > 1) {
        EXPECT_EQ(runs[1].first, c.second.first);
        EXPECT_EQ(runs[1].count, c.second.count);
    }
    // Whatever the case, a run must lie inside the buffer, since its first and count are what a
    // draw call would read.
    for (int i = 0; i < c.runs; ++i) {
        EXPECT_GE(runs[i].first, 0);
        EXPECT_LE(runs[i].first + runs[i].count, SpikeVertexRing::Vertices);
    }
}

// 1213 spikes end at 65502, so of 1220 the last 7 lie at the start. Asking for 50 then takes 43
// from the end of the first lap, up to the mark and not to 65536, and 7 from index 0. Unlimited
// skips the 7 oldest, which were overwritten: the first run begins at 378 and both together hold
// 1213 spikes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpikeRingWindow,
    ::testing::Values(WindowCase{"Empty", 0, 50, 0, {}, {}},
                      WindowCase{"FewerThanAsked", 10, 50, 1, {0, 540}, {}},
                      WindowCase{"TheLastFifty", 100, 50, 1, {2700, 2700}, {}},
                      WindowCase{"JustAfterTheWrap", 1213, 50, 1, {65502 - 2700, 2700}, {}},
                      WindowCase{"AcrossTheWrap", 1220, 50, 2, {65502 - 43 * 54, 43 * 54}, {0, 7 * 54}},
                      // Unlimited: everything the newer spikes have not overwritten.
                      WindowCase{"UnlimitedAcrossTheWrap", 1220, 0x7FFFFFFF, 2, {7 * 54, 65502 - 7 * 54},
                                 {0, 7 * 54}},
                      WindowCase{"UnlimitedBeforeAnyWrap", 100, 0x7FFFFFFF, 1, {0, 5400}, {}},
                      WindowCase{"NothingAsked", 100, 0, 0, {}, {}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the view

const float kBg[3] = {0.0f, 0.0f, 0.0f};
const float kSignal[3] = {0.0f, 1.0f, 1.0f};
// Pure red, which neither the background nor the signal colour contains, so TitlePixels can find
// the title by its red alone.
const float kTitle[3] = {1.0f, 0.0f, 0.0f};
// Grid, labels and border get this near black, far below the red level TitlePixels looks for.
const float kDim[3] = {0.1f, 0.1f, 0.1f};

// Fixture with one catalog for the whole suite and a writer, host, colour scheme and feed for each
// test. What a test writes to the catalog stays there for the next one; views and their settings
// do not.
class SpikeViewTest : public ::testing::Test
{
protected:
    // Runs before the first test of a suite, as the fixture's sig reference is bound to *shared on
    // construction. SpikePersistence inherits both functions and so gets a catalog of its own,
    // which is why the pointer is reset to null afterwards.
    static void SetUpTestSuite() { shared = new Signals(*HoopModel(1, {{1, 0, 1, 10, -200, 200}})); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    SpikeViewTest() : writer(sig), host(&sig.Cache())
    {
        // 480 high, as the overlay's tests: the test display's software GL
        // reads other heights back offset.
        host.setFixedSize(560, 480);
        CorvaneColorScheme::SetColor(scheme.bg, kBg);
        CorvaneColorScheme::SetColor(scheme.signal, kSignal);
        CorvaneColorScheme::SetColor(scheme.title, kTitle);
        for (float* slot : {scheme.gridMajor, scheme.gridMinor, scheme.timeGrid, scheme.labels, scheme.border})
            CorvaneColorScheme::SetColor(slot, kDim);
        feed = writer.NewFeed(kChannel);
    }
    // The views go first, while everything they point to still exists. Left to the host as their
    // parent, they would be deleted after the scheme, a later member that is destroyed before the
    // host.
    ~SpikeViewTest() override
    {
        for (SignalView* v : qAsConst(host.views))
            delete v;
        host.views.clear();
    }

    // Makes a view at grid position (10, 10) and gives it to the host, which deletes it with the
    // others at the end of the test. Views of one test share the feed, so a delivered spike
    // reaches each of them.
    EventSignalView* NewView(QSizeF size, bool sorting = false, bool toolBar = false, bool threshold = false,
                             const QString& title = QString())
    {
        // A source of its own: the focus record names none.
        VexaSignalMetadata* md = sig.Metadata(SpikeSignal(kChannel), 0x01010005);
        // The scale and the title have to be in the metadata before the view is built from it.
        md->mBitsToUnits = kMicrovoltsPerBit;
        md->mSourceLabel = title;
        auto* v = new EventSignalView(&sig.Cache(), md, feed, &scheme, QStringLiteral("spk"), toolBar,
                                      QPointF(10, 10), size, &host.origin, &host.visibleSize, &host.zoom, false, false,
                                      true, threshold, sorting, &host, {});
        host.Adopt(v);
        return v;
    }
    // A fatal assertion in a helper leaves the helper, not the test that called it; the test runs
    // on with the failure recorded. The same holds for Spikes.
    void Show() { ASSERT_TRUE(GLTest::ShowAndWait(&host)); }
    // n spikes at `value` bits of that unit, read by the views at the
    // next tick.
    void Spikes(int n, qint16 value = 0, quint8 unit = 0)
    {
        // The spikes are gathered first and delivered together, so the next tick meets them as one
        // batch.
        for (int i = 0; i < n; ++i)
            writer.Add(kChannel, unit, Flat(value));
        ASSERT_TRUE(writer.Deliver());
    }
    // View coordinates to host pixels: 10 is the view's corner. Rows count upwards from the
    // bottom, as OpenGL reads them, so a larger sample has a larger y.
    QColor At(int x, int y) { return GLTest::ReadPixel(10 + x, 10 + y); }
    // A line at view row y in that colour: a line on whole pixel
    // coordinates lands on the row below or above.
    ::testing::AssertionResult Line(int x, int y, float r, float g, float b)
    {
        // The row itself and one neighbour on each side are tried; the failure text reports the
        // colour of the middle row.
        for (int row = y - 1; row <= y + 1; ++row)
            if (GLTest::Near(At(x, row), r, g, b))
                return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "row " << y << " at " << x << ": " << At(x, y).name().toStdString();
    }

    static Signals* shared;
    // These members are initialised in the order written: writer and host are built from sig, so
    // it has to stay above them.
    Signals& sig = *shared;
    SpikeWriter writer;
    PanelHost host;
    CorvaneColorScheme scheme;
    VexaSignalFeed* feed = nullptr;
};

Signals* SpikeViewTest::shared = nullptr;

TEST_F(SpikeViewTest, StartsWithItsDefaults)
{
    EventSignalView* v = NewView(QSizeF(520, 402));
    EXPECT_EQ(v->PersistCount(), 50);
    EXPECT_EQ(v->Shown(), 0);
    EXPECT_EQ(v->WriteIndex(), 0);
    EXPECT_EQ(v->WrapMark(), -1);
    EXPECT_EQ(v->DisplayStyleValue(), EventSignalView::Waveforms);
    EXPECT_EQ(v->HeatRefresh(), 500);
    // Ten seconds in milliseconds, the value held until a rate has been measured. It lies beyond
    // the default cold bound of 1000, so an unmeasured view starts at the coldest colour.
    EXPECT_EQ(v->MeanInterval(), 10000.0);
    EXPECT_EQ(v->UnitScale(), kMicrovoltsPerBit);
    EXPECT_EQ(v->SortingControl(), nullptr);
    EXPECT_EQ(v->ThresholdOverlay(), nullptr);
    EXPECT_FALSE(v->SortingOn());
    // Heat map: blue up, green up, red up and blue down, green down, red down.
    EXPECT_EQ(EventSignalView::HeatMap[0][2], 0.5625f);
    // Each level adds 1/16 to the colour in motion: blue starts at 9/16 and is full 7 levels
    // later, then green takes levels 8 to 23 and red 24 to 39. Green is gone by 55, and red falls
    // back to one half at 63.
    EXPECT_EQ(EventSignalView::HeatMap[7][2], 1.0f);
    EXPECT_EQ(EventSignalView::HeatMap[23][1], 1.0f);
    EXPECT_EQ(EventSignalView::HeatMap[39][0], 1.0f);
    EXPECT_EQ(EventSignalView::HeatMap[39][2], 0.0f);
    EXPECT_EQ(EventSignalView::HeatMap[55][1], 0.0f);
    EXPECT_EQ(EventSignalView::HeatMap[63][0], 0.5f);
}

// An index into the persistence list with the count it stands for. Indices outside the list are
// held at its ends: -4 gives the first entry, 40 the last.
struct PersistCase
{
    const char* name;
    int index;
    int count;
    bool clears; // with 50 shown
};

class SpikePersistence : public SpikeViewTest, public ::testing::WithParamInterface<PersistCase>
{
};

TEST_P(SpikePersistence, IndexPicksTheCountAndALowerOneClears)
{
    const PersistCase& c = GetParam();
    EventSignalView* v = NewView(QSizeF(520, 402));
    Show();
    // Ten more than the default of 50, so the view is at its limit when the index changes.
    Spikes(60);
    host.Tick();
    ASSERT_EQ(v->Shown(), 50);
    v->SetPersistIdx(c.index);
    EXPECT_EQ(v->PersistCount(), c.count);
    // A lower count empties the view and does not trim it to the newest spikes: going from 50 to
    // 10 shows 0, not 10. An equal or higher count leaves the 50 in place.
    EXPECT_EQ(v->Shown(), c.clears ? 0 : 50);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpikePersistence,
    ::testing::Values(PersistCase{"Three", 3, 10, true}, PersistCase{"Five", 5, 50, false},
                      PersistCase{"Seven", 7, 200, false}, PersistCase{"Negative", -4, 1, true},
                      PersistCase{"Nine", 9, EventSignalView::PersistUnlimited, false},
                      PersistCase{"Beyond", 40, EventSignalView::PersistUnlimited, false}),
    [](const ::testing::TestParamInfo<PersistCase>& info) { return std::string(info.param.name); });

TEST_F(SpikeViewTest, PersistCountTakesTheNextEntry)
{
    EventSignalView* v = NewView(QSizeF(520, 402), false, true);
    // A count that is not in the list goes up to the next entry: 75 becomes 100, 21 becomes 50.
    // Requests above 500 stop at 500 and do not turn into the unlimited entry; zero and negative
    // ones become 1.
    const std::pair<int, int> cases[] = {{75, 100}, {1000, 500}, {0, 1}, {-9, 1}, {1, 1}, {21, 50}, {500, 500}};
    for (const auto& c : cases) {
        v->SetPersistCount(c.first);
        EXPECT_EQ(v->PersistCount(), c.second) << c.first;
        // The combo box has to follow a count set from code, or the tool bar would show a
        // persistence that is not in force.
        EXPECT_EQ(v->PersistenceComboBox()->currentText(), QString::number(c.second)) << c.first;
    }
    // After SetPersistIdx(3) clears 50 shown, 7 does not clear.
}

TEST_F(SpikeViewTest, ABatchDrawsTheNewestUpToThePersistenceInOneCall)
{
    EventSignalView* v = NewView(QSizeF(202, 402));
    Show();
    v->SetPersistIdx(4); // 20
    // The counters run on from whatever showing the view has already drawn, so the test compares
    // differences and not absolute values.
    const quint64 uploads = v->Uploads();
    const quint64 calls = v->DrawCalls();
    Spikes(30);
    host.Tick();
    EXPECT_EQ(v->Shown(), 20);
    EXPECT_EQ(v->Uploads(), uploads + 30); // one upload a spike
    EXPECT_EQ(v->DrawCalls(), calls + 1);
    // Spikes beyond the persistence still go into the ring: 30 * 54 = 1620 vertices are written
    // although 20 spikes are drawn.
    EXPECT_EQ(v->WriteIndex(), 30 * 54);

    // The same through the call itself: the last 20 of 30.
    host.makeCurrent();
    // The list holds plain pointers into this vector, so the vector must keep its size and outlive
    // the calls.
    std::vector<VexaSegment> segments(30, Segment(Flat(0)));
    QList<VexaSegment*> list;
    for (VexaSegment& s : segments)
        list.append(&s);
    // DrawWaves returns the vertices drawn, not those written: 20 spikes of 54 make 1080.
    EXPECT_EQ(v->DrawWaves(list, 20), 20 * 54);
    EXPECT_EQ(v->DrawWaves(list, 1), 54);
    EXPECT_EQ(v->DrawWaves({}, 20), 0);
}

TEST_F(SpikeViewTest, TheRingWrapsAsItsExamplesSay)
{
    host.makeCurrent();
    EventSignalView* v = NewView(QSizeF(202, 402));
    Show();
    host.makeCurrent();
    std::vector<VexaSegment> segments(1213, Segment(Ramp(52)));
    QList<VexaSegment*> list;
    for (VexaSegment& s : segments)
        list.append(&s);
    // Starts the ring at 0, so that the positions below follow from the spikes written here alone.
    v->Clear();
    EXPECT_EQ(v->DrawWaves(list.mid(0, 1212), 50), 50 * 54);
    EXPECT_EQ(v->WriteIndex(), 65448);
    // Advancing by nothing leaves the index alone and returns the room left: 65536 - 65448 = 88.
    EXPECT_EQ(v->UpdateVBOIdx(0), 88);
    const quint64 calls = v->DrawCalls();
    // The spike that fills the ring to 65502. The window of 50 still ends at the mark and is one
    // run, so one draw call does.
    v->DrawWaves(list.mid(0, 1), 50);
    EXPECT_EQ(v->WrapMark(), 65502);
    EXPECT_EQ(v->WriteIndex(), 0);
    EXPECT_EQ(v->DrawCalls(), calls + 1);
    // Across the wrap: two calls.
    v->DrawWaves(list.mid(0, 3), 50);
    // Three spikes now lie at the start and the other 47 of the window before the mark. Those are
    // two runs and two calls, which with the single call before makes three.
    EXPECT_EQ(v->DrawCalls(), calls + 3);

    // 42 pixels: 80-vertex columns.
    EventSignalView* narrow = NewView(QSizeF(42, 402));
    host.makeCurrent();
    // This view was made after the host was shown, so its GL state is set up here, with the
    // context current, before DrawWaves uses it.
    narrow->initializeGL();
    EXPECT_EQ(narrow->DrawWaves(list.mid(0, 2), 50), 160);
    // Under 3 pixels: nothing.
    EventSignalView* thin = NewView(QSizeF(2, 402));
    host.makeCurrent();
    thin->initializeGL();
    EXPECT_EQ(thin->DrawWaves(list.mid(0, 2), 50), 0);
    // A spike without vertices must not move the write index, or later windows would include
    // vertices that were not written.
    EXPECT_EQ(thin->WriteIndex(), 0);
}

TEST_F(SpikeViewTest, AFullRedrawDrawsEveryShownSpikeTheFeedHolds)
{
    EventSignalView* v = NewView(QSizeF(520, 402));
    Show();
    Spikes(5);
    host.Tick();
    ASSERT_EQ(v->Shown(), 5);
    host.makeCurrent();
    // DrawAllEvents counts spikes, where DrawWaves counts vertices.
    EXPECT_EQ(v->DrawAllEvents(), 5);

    // Cleared spikes stay away: two new ones are all a redraw shows.
    v->ClearView();
    Spikes(2);
    host.Tick();
    EXPECT_EQ(v->Shown(), 2);
    host.makeCurrent();
    EXPECT_EQ(v->DrawAllEvents(), 2);

    // Unlimited: what the feed still holds.
    v->SetPersistIdx(9);
    // Raising the limit did not clear the view, so the 2 spikes already there count: 2 + 400 + 400
    // = 802.
    Spikes(400);
    host.Tick();
    Spikes(400);
    host.Tick();
    EXPECT_EQ(v->Shown(), 802);
    host.makeCurrent();
    // Shown may exceed what the feed keeps. A redraw reads the spikes back from the feed, so it is
    // limited to the feed's slots and draws fewer than the 802 counted.
    EXPECT_EQ(v->DrawAllEvents(), int(VexaSignalExtractor::EventSlots));
    // -1 would mean that the ring has not wrapped; the redraw has to work past that point too.
    EXPECT_GE(v->WrapMark(), 0);
}

TEST_F(SpikeViewTest, HeatLevels)
{
    EventSignalView* v = NewView(QSizeF(520, 402));
    // The scale is logarithmic between the bounds, by default 1000 ms cold and 10 ms hot: level =
    // 63 * log(cold / interval) / log(cold / hot), cut to an int. 100 ms lies half way in the
    // logarithm, 31.5, and gives 31; 11 ms gives 61.7 and so 61.
    const std::pair<double, int> defaults[] = {{1000.0, 0},  {5000.0, 0},  {std::numeric_limits<double>::infinity(), 0},
                                               {100.0, 31},  {10.0, 63},   {1.0, 63},
                                               {999.0, 0},   {11.0, 61}};
    for (const auto& c : defaults)
        EXPECT_EQ(v->HeatLevel(c.first), c.second) << c.first;
    v->SetHeatMapColdBound(50.0f);
    v->SetHeatMapHotBound(50.0f);
    // Equal bounds leave no range to divide by, so the scale becomes a step: at the bound or
    // slower is coldest, anything faster is hottest.
    EXPECT_EQ(v->HeatLevel(49.0), 63);
    EXPECT_EQ(v->HeatLevel(50.0), 0);
    v->SetHeatMapHotBound(60.0f); // hot above cold: the cold bound first
    EXPECT_EQ(v->HeatLevel(55.0), 0);
    EXPECT_EQ(v->HeatLevel(45.0), 63);
    v->SetHeatMapColdBound(-5.0f);
    // A negative bound is held at 0. With the cold bound at 0 any interval counts as cold, and the
    // logarithm of zero is not reached.
    EXPECT_EQ(v->ColdBound(), 0.0f);
    v->SetHeatMapHotBound(0.0f);
    EXPECT_EQ(v->HeatLevel(30.0), 0);
    v->SetHeatMapRefresh(50);
    // The refresh period has a floor of 100 ms; longer ones are taken as given.
    EXPECT_EQ(v->HeatRefresh(), 100);
    v->SetHeatMapRefresh(700);
    EXPECT_EQ(v->HeatRefresh(), 700);
}

TEST_F(SpikeViewTest, EverySpikeCountsInTheRefreshPeriodItArrivedIn)
{
    EventSignalView* v = NewView(QSizeF(520, 402));
    v->SetDisplayStyle(EventSignalView::Heat);
    qint64 now = 1000;
    // The view reads this variable through the reference, so assigning now moves its time and the
    // test need not wait.
    v->SetClock([&] { return now; });
    Show();
    Spikes(4); // came before the first period began: in none
    host.Tick();
    EXPECT_EQ(v->SpikesCounted(), 0);
    Spikes(10);
    now = 1200;
    host.Tick();
    EXPECT_EQ(v->SpikesCounted(), 10);
    Spikes(3); // read by the tick that ends the period: in that period
    now = 1600;
    host.Tick();
    // 600 ms have passed since the period began at 1000, more than the refresh period of 500. The
    // mean uses the time that really went by: 600 / 13 = 46.15 ms.
    EXPECT_EQ(v->MeanInterval(), 600.0 / 13);
    EXPECT_EQ(v->SpikesCounted(), 0);
    // The heat colour is that of the same count: level 42 (60 ms, the
    // last batch left out, would be 38).
    ASSERT_EQ(v->HeatLevel(v->MeanInterval()), 42);
    host.Render();
    const float* hot = EventSignalView::HeatMap[42];
    EXPECT_TRUE(GLTest::Near(At(260, 200), hot[0], hot[1], hot[2])) << At(260, 200).name().toStdString();
    // The next period starts empty.
    Spikes(2);
    now = 1700;
    host.Tick();
    EXPECT_EQ(v->SpikesCounted(), 2);
    now = 2200;
    host.Tick();
    // The period began at 1600, when the last one ended, so it also ran for 600 ms.
    EXPECT_EQ(v->MeanInterval(), 600.0 / 2);
    now = 2800;
    host.Tick();
    // A period without spikes divides by zero, which in floating point is infinity and not an
    // error; HeatLevel has to take it as the coldest.
    EXPECT_TRUE(std::isinf(v->MeanInterval()));
    EXPECT_EQ(v->HeatLevel(v->MeanInterval()), 0);
}

TEST_F(SpikeViewTest, TheToolBar)
{
    EventSignalView* v = NewView(QSizeF(520, 402), true, true);
    QComboBox* combo = v->PersistenceComboBox();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectName(), QStringLiteral("PersistenceComboBox"));
    ASSERT_EQ(combo->count(), 10);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(combo->itemText(9), QStringLiteral("Inf"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("50"));
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Set Auto Clear Threshold"));
    EXPECT_EQ(v->PersistCount(), 50);
    EXPECT_EQ(v->ClearButton()->objectName(), QStringLiteral("ClearSpikesButton"));
    EXPECT_EQ(v->ClearButton()->text(), QStringLiteral("Clear Spikes"));
    EXPECT_EQ(v->ClearButton()->size(), QSize(70, 18));
    QCheckBox* box = v->SortingCheckBox();
    EXPECT_EQ(box->objectName(), QStringLiteral("SortingEnable"));
    EXPECT_EQ(box->text(), QStringLiteral("Enable"));
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
    // ToolBar returns the one bar of the view and also switches which group of controls it shows,
    // so the call matters even where its result is not used.
    QWidget* bar = v->ToolBar(SignalView::DataControls);
    EXPECT_EQ(bar->objectName(), QStringLiteral("widget_EventSignalWidgetToolbar"));
    EXPECT_TRUE(bar->isAncestorOf(v->HoopOverlay()->Toolbar()));
    EXPECT_TRUE(bar->isAncestorOf(v->HoopOverlay()->ResetButton()));
    // A child widget reports itself visible while its parents are shown, so without this the
    // checks below would fail for every control.
    bar->show();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(combo->isVisible());
    v->ToolBar(SignalView::ViewControls);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(combo->isVisible());
    EXPECT_TRUE(v->ClearButton()->isVisible());
    // The combo box and the clear button drive the view.
    combo->setCurrentIndex(9);
    EXPECT_EQ(v->PersistCount(), EventSignalView::PersistUnlimited);
    QSignalSpy sorting(v, &EventSignalView::SpikeSortingEnabled);
    // The box was ticked, so the click turns sorting off: the signal carries 0 and the overlay has
    // to agree.
    box->click();
    ASSERT_EQ(sorting.count(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(v->HoopOverlay()->SortingEnabled());
    bar->hide();
}

TEST_F(SpikeViewTest, WithoutAHoopOverlaySortingStaysOff)
{
    EventSignalView* v = NewView(QSizeF(520, 402), false, true);
    EXPECT_FALSE(v->SortingCheckBox()->isEnabled());
    EXPECT_FALSE(v->SortingCheckBox()->isChecked());
    QSignalSpy sorting(v, &EventSignalView::SpikeSortingEnabled);
    // With no overlay there is nothing to switch, yet the signal is still sent with 0, so
    // listeners learn that sorting is off.
    v->ToggleSortEnabled();
    ASSERT_EQ(sorting.count(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toInt(), 0);
    v->SetSortMethod(1);
    EXPECT_FALSE(v->SortingOn());
    EXPECT_FALSE(v->ShowHoopsUntilHovered());
    // The signal passes on the method asked for, 1, although SortingOn stays false.
    EXPECT_EQ(sorting.at(1).at(0).toInt(), 1);
    // The instrument's units and their colours; beyond 6 they come round.
    VexaSegment s = Segment(Flat(0), 2);
    quint8 rgb[3];
    v->SpikeColor(&s, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 220);
    EXPECT_EQ(rgb[2], 0);
    for (const int unit : {7, 13, 255}) {
        s.unit = quint8(unit);
        v->SpikeColor(&s, rgb);
        // Entry 0 of the table is left out of the cycle: units 7 and 13 both take entry 1, and 255
        // takes 1 + 254 % 6 = 3.
        const float* expected = SpikeUnitColors::DefaultUnitColors[1 + (unit - 1) % 6];
        EXPECT_EQ(rgb[0], quint8(expected[0] * 255.0f)) << unit;
        EXPECT_EQ(rgb[1], quint8(expected[1] * 255.0f)) << unit;
    }
    // Unit 0 stands outside the cycle and comes out in the cyan of the scheme's signal colour.
    s.unit = 0;
    v->SpikeColor(&s, rgb);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[0], 0);
}

TEST_F(SpikeViewTest, ResortingFollowsTheHoops)
{
    EventSignalView* v = NewView(QSizeF(520, 402), true);
    Show();
    // Sample 10 at 0: inside unit 1's hoop; the instrument said unit 4.
    Spikes(3, 0, 4);
    host.Tick();
    ASSERT_EQ(v->Shown(), 3);
    // PreviousEvent counts back from the newest spike, so 1 is the last one delivered.
    EXPECT_EQ(feed->PreviousEvent(1)->unit, 4);
    // Changes the unit in the feed's own spikes, not in a copy for drawing, which is why the feed
    // can be asked for the result.
    v->ResortVisibleEvents();
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(feed->PreviousEvent(quint32(k))->unit, 1) << k;
}

TEST_F(SpikeViewTest, ConstructionFailuresAreThrownWithTheirTexts)
{
    // The failures are expected both as an exception and in the log, so the log is captured before
    // the first attempt.
    LogCapture log;
    // A raw signal has no hoops and no spike thresholds. The first view asks for sorting and the
    // second for a threshold overlay, so each constructor fails in a different step.
    VexaSignalMetadata* raw = sig.Metadata(RawSignal(1), 0);
    try {
        EventSignalView v(&sig.Cache(), raw, sig.Feed(RawSignal(1)), &scheme, QStringLiteral("spk"), false,
                          QPointF(0, 0), QSizeF(100, 100), nullptr, nullptr, nullptr, false, false, true, false, true,
                          nullptr, {});
        // Reached when the constructor does not throw; without this line the test would pass in
        // silence.
        ADD_FAILURE() << "made for a raw signal";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(),
                  QStringList{QStringLiteral("Could not Initialize QSHoopSortingControl - invalid spike stream index.")});
        EXPECT_EQ(e.Location(), QStringLiteral("void EventSignalView::InitSortCtrls()"));
    }
    EXPECT_TRUE(log.Has("invalid spike stream index"));
    try {
        EventSignalView v(&sig.Cache(), raw, sig.Feed(RawSignal(1)), &scheme, QStringLiteral("spk"), false,
                          QPointF(0, 0), QSizeF(100, 100), nullptr, nullptr, nullptr, false, false, true, true, false,
                          nullptr, {});
        ADD_FAILURE() << "made for a raw signal";
    } catch (const CorvaneException& e) {
        ASSERT_EQ(e.Messages().size(), 1);
        // Only the start is compared, as the text goes on with the reason of the inner failure in
        // brackets.
        EXPECT_TRUE(e.Messages().first().startsWith(QStringLiteral("Failed to create threshold ctrl because: [")));
        EXPECT_EQ(e.Location(), QStringLiteral("void EventSignalView::InitThreshCtrls()"));
    }
    EXPECT_TRUE(log.Has("Failed to create threshold ctrl because"));

    // A model without the hoop blocks.
    Signals bare(*ThresholdModel([](QJsonArray& blocks) { RemoveBlock(blocks, kHoopBlock); }));
    try {
        EventSignalView v(&bare.Cache(), bare.Metadata(SpikeSignal(2), 0), bare.Feed(SpikeSignal(2)), &scheme,
                          QStringLiteral("spk"), false, QPointF(0, 0), QSizeF(100, 100), nullptr, nullptr, nullptr,
                          false, false, true, false, true, nullptr, {});
        ADD_FAILURE() << "made without hoop blocks";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral(
                                    "Could not Initialize QSHoopSortingControl - invlalid descriptor block property.")});
    }
    // Without a view the base refuses.
    try {
        // The descriptor block is one that exists, so the null view is what makes this constructor
        // throw.
        QSHoopSortingControl none(&sig.Cache(), BlockGUID(sig.Cache(), kHoopBlock, 1), nullptr, nullptr, {});
        ADD_FAILURE() << "made without a view";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("EventSignalView was NULL!")});
    }
}

TEST_F(SpikeViewTest, ADescriptorThatCannotBeReadHasNoUnits)
{
    EventSignalView* v = NewView(QSizeF(520, 402), true);
    // The property of another channel beyond the block: nothing to read.
    QSHoopSortingControl none(&sig.Cache(), 0x0102FFF0u, v, nullptr, {});
    // The control is still built and keeps one set, but without a descriptor sorting cannot be
    // turned on, even by an explicit request; Update has to go on working all the same.
    EXPECT_EQ(none.Sets().size(), 1);
    EXPECT_FALSE(none.HasDescriptor());
    EXPECT_FALSE(none.SortingEnabled());
    none.SetSortingEnabled(true);
    EXPECT_FALSE(none.SortingEnabled());
    EXPECT_TRUE(none.Update(false));
}

TEST_F(SpikeViewTest, AThresholdChangeClearsTheView)
{
    EventSignalView* v = NewView(QSizeF(520, 402), false, false, true);
    ASSERT_NE(v->ThresholdOverlay(), nullptr);
    Show();
    host.Tick();
    Spikes(4);
    host.Tick();
    ASSERT_EQ(v->Shown(), 4);
    // The change is written to the catalog, not to the view; the view finds it at its next tick
    // and drops the spikes caught under the old threshold.
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -60.0f, kMaximum));
    host.Tick();
    EXPECT_EQ(v->Shown(), 0);
    // The ring restarts together with the count, or a later window could bring the cleared spikes
    // back.
    EXPECT_EQ(v->WriteIndex(), 0);
    // The catalog is shared by the suite, so the value written here is the one that later tests
    // find.
    ASSERT_TRUE(InstrumentSets(sig.Cache(), kChannel, -50.0f, kMaximum));
    host.Tick();
}

// ---------------------------------------------------------------- pictures

TEST_F(SpikeViewTest, SpikesShowInTheirUnitsColours)
{
    NewView(QSizeF(520, 402));
    Show();
    // Paints the empty view first; Tick then adds the spikes to that picture without a full
    // redraw.
    host.Render();
    // Unit 0 at +100 uV, unit 1 at -100 uV, unit 2 at +50 uV, unit 9 (as
    // unit 3) at -50 uV: rows 300, 100, 250, 150.
    for (const auto& c : {std::pair<qint16, quint8>{400, 0}, {-400, 1}, {200, 2}, {-200, 9}})
        writer.Add(kChannel, c.second, Flat(c.first));
    ASSERT_TRUE(writer.Deliver());
    host.Tick();
    EXPECT_TRUE(Line(260, 300, 0.0f, 1.0f, 1.0f));
    // The row follows from 200 + b / 4: -400 bits give row 100, and 400 bits give row 300 above.
    EXPECT_TRUE(Line(260, 100, 1.0f, 0.2f, 0.8f));
    EXPECT_TRUE(Line(260, 250, 1.0f, 220.0f / 255.0f, 0.0f));
    // Unit 9 takes entry 1 + 8 % 6 = 3, the green of unit 3.
    EXPECT_TRUE(Line(260, 150, 0.0f, 200.0f / 255.0f, 0.0f));
    // The joints between spikes draw nothing: between the rows, background.
    EXPECT_TRUE(GLTest::Near(At(260, 225), 0.0f, 0.0f, 0.0f)) << At(260, 225).name().toStdString();
    EXPECT_TRUE(GLTest::Near(At(260, 125), 0.0f, 0.0f, 0.0f)) << At(260, 125).name().toStdString();
}

TEST_F(SpikeViewTest, AHiddenUnitsSpikesAreGrey)
{
    EventSignalView* v = NewView(QSizeF(520, 402), true);
    Show();
    // Hiding the unit leaves its spikes in the picture: they are still drawn, in grey instead of
    // the unit's colour.
    v->HoopOverlay()->Sets().at(1)->SetVisible(false);
    writer.Add(kChannel, 1, Flat(-400));
    writer.Add(kChannel, 2, Flat(400));
    ASSERT_TRUE(writer.Deliver());
    host.Tick();
    EXPECT_TRUE(Line(300, 100, 0.2f, 0.2f, 0.2f));
    EXPECT_TRUE(Line(300, 300, 1.0f, 220.0f / 255.0f, 0.0f));
}

// Columns and rows of title-coloured pixels.
QRect TitlePixels(int x0, int y0, int w, int h)
{
    const std::vector<unsigned char> rgb = GLTest::ReadRect(x0, y0, w, h);
    // Starts as a null rectangle, which a union ignores, so the result is the bounding box of the
    // red pixels, or null if there are none. Its y counts from the bottom, as the pixels are read.
    QRect found;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[size_t((y * w + x) * 3)];
            // Limits and not an exact match, so that the blended edge pixels of smoothed letters
            // count as well.
            if (p[0] > 150 && p[1] < 80 && p[2] < 80)
                found |= QRect(x, y, 1, 1);
        }
    return found;
}

TEST_F(SpikeViewTest, TheTitleFollowsItsAlignmentAndNeedsSeventyFivePixels)
{
    EventSignalView* v = NewView(QSizeF(300, 200), false, false, false, QStringLiteral("chan-5"));
    v->SetTitleAlignment(Qt::AlignLeft | Qt::AlignTop);
    Show();
    host.Render();
    QRect t = TitlePixels(10, 10, 300, 200);
    ASSERT_FALSE(t.isNull());
    EXPECT_LE(t.left(), 6);
    EXPECT_GE(t.top() + t.height(), 190); // near the top edge
    EXPECT_LT(t.right(), 150);

    v->SetTitleAlignment(Qt::AlignRight | Qt::AlignBottom);
    // A full redraw, so that the title at its former place is painted over before the search.
    host.Render();
    t = TitlePixels(10, 10, 300, 200);
    ASSERT_FALSE(t.isNull());
    EXPECT_GE(t.right(), 300 - 8);
    EXPECT_LE(t.right(), 300 - 3);
    EXPECT_LT(t.top(), 10);

    // 74 pixels wide: no title; 75: one.
    v->setGeometry(v->geometry().x(), v->geometry().y(), 74, 200);
    QSizeF narrow(74, 200);
    // The widget's geometry and the grid size are changed together to keep the two in step.
    v->SetSizeGridUnits(narrow);
    host.Render();
    EXPECT_TRUE(TitlePixels(10, 10, 74, 200).isNull());
    v->setGeometry(v->geometry().x(), v->geometry().y(), 75, 200);
    QSizeF enough(75, 200);
    v->SetSizeGridUnits(enough);
    host.Render();
    EXPECT_FALSE(TitlePixels(10, 10, 75, 200).isNull());
}

TEST_F(SpikeViewTest, TheHeatStylePaintsTheRateColour)
{
    EventSignalView* v = NewView(QSizeF(300, 200));
    v->SetDisplayStyle(EventSignalView::Heat);
    Show();
    host.Render();
    // No measurement yet (10 s between spikes): the coldest colour.
    EXPECT_TRUE(GLTest::Near(At(150, 100), 0.0f, 0.0f, 0.5625f)) << At(150, 100).name().toStdString();
    // 10 s between spikes against a cold bound of 20 s: level 5.
    v->SetHeatMapColdBound(20000.0f);
    // 63 * log(20000 / 10000) / log(20000 / 10) = 5.7, so level 5, whose blue is 0.5625 + 5/16 =
    // 0.875.
    EXPECT_EQ(v->HeatLevel(v->MeanInterval()), 5);
    host.Render();
    EXPECT_TRUE(GLTest::Near(At(150, 100), 0.0f, 0.0f, 0.875f)) << At(150, 100).name().toStdString();
    // Spikes do not draw in the heat style.
    Spikes(3, 400);
    host.Tick();
    EXPECT_TRUE(GLTest::Near(At(150, 100), 0.0f, 0.0f, 0.875f));
}

} // namespace

