// The continuous view on a GL host over the catalog fixture: synthetic raw
// data binned into 2 ms bins by an extractor of the test's own, folded into
// columns and checked against brute force; time bases, the label, second
// marks, bins that are missing, lost or empty; and the picture read back:
// the history of a new view, scrolled pictures against one drawn from the
// ring, and the threshold overlay's lines.
#include "ContinuousSignalView.h"
#include "GLTestSupport.h"
#include "ThresholdTestSupport.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalSet.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

using namespace SignalViewTest;

namespace {

using R = SignalTestRings;

constexpr quint32 T0 = 3000000;
constexpr quint32 kBinTicks = 60; // 2 ms
constexpr int kUsecPerBin = 2000;
constexpr float kFactor = 0.25f;  // uV per bit of the raw stream

const float Bg[3] = {0, 0, 0.4f};
const float BgAlt[3] = {0, 0.2f, 0.2f};
const float Mark[3] = {0.5f, 0.5f, 0};
const float Signal[3] = {0, 1, 0};
const float Zero[3] = {1, 0.5f, 0};
const float Minor[3] = {0.3f, 0.3f, 0.3f};
const float HostBg[3] = {0, 0, 1};

class ContinuousViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = new Signals(*ThresholdModel()); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    ContinuousViewTest() : fx(sig.Cache()), host(&fx)
    {
        CorvaneColorScheme::SetColor(scheme.bg, Bg);
        CorvaneColorScheme::SetColor(scheme.bgAlt, BgAlt);
        CorvaneColorScheme::SetColor(scheme.timeGrid, Mark);
        CorvaneColorScheme::SetColor(scheme.signal, Signal);
        CorvaneColorScheme::SetColor(scheme.gridMajor, Zero);
        CorvaneColorScheme::SetColor(scheme.gridMinor, Minor);
        sig.Focus(0, 0);
        sig.Rings().lfp = false;
        sig.Rings().spikes = false;
        // Every test writes on from where the last stopped.
        next = std::max(sig.Rings().Next(), T0);
        sig.Rings().SetNext(next);
        host.setFixedSize(520, 222);
        host.signalSet = &set;
    }
    ~ContinuousViewTest() override
    {
        for (SignalView* v : qAsConst(host.views))
            delete v;
        host.views.clear();
    }

    // A 2 ms extractor of the raw stream with a ring of `bins`, synced to
    // the next data.
    VexaSignalExtractor* NewExtractor(quint32 bins = 8192)
    {
        const VexaConfigPacket* pkt = fx.StreamDescPktSHMEM(R::RawStream);
        extractors.emplace_back(new VexaSignalExtractor(
            &fx, &sig.Monitor(), R::RawStream, reinterpret_cast<const VexaOutputStreamDesc*>(&pkt->property),
            fx.NewStreamReader(R::RawStream), bins, kUsecPerBin));
        EXPECT_TRUE(sig.Rings().WriteUntil(next + kBinTicks));
        quint32 t = next;
        extractors.back()->Sync(&t);
        return extractors.back().get();
    }
    // n more 2 ms bins of every extractor, their data written first.
    void Bins(int n)
    {
        while (n > 0) {
            const int now = std::min(n, 200); // well inside the ring's 2 s
            const quint32 to = next + quint32(now) * kBinTicks;
            ASSERT_TRUE(sig.Rings().WriteUntil(to + kBinTicks));
            for (auto& x : extractors)
                ASSERT_TRUE(x->ExtractSignals(now, next, to, false));
            next = to;
            n -= now;
        }
    }
    ContinuousSignalView* NewView(VexaSignalFeed* feed, bool threshold = false, QSizeF size = QSizeF(500, 202))
    {
        // A view of channel 3's LFP signal: its source also feeds spike
        // channel 3.
        VexaSignalMetadata* md = set.Signals().value(R::LfpStream | 3);
        EXPECT_NE(md, nullptr);
        auto* v = new ContinuousSignalView(&fx, md, feed, &scheme, QStringLiteral("cont"), QPointF(10, 10), size,
                                           &host.origin, &host.visibleSize, &host.zoom, false, false, true,
                                           threshold, &host, {});
        host.Adopt(v);
        return v;
    }
    // Brute force: bin b (from `first`) of signal i.
    static R::Bin Ref(quint32 first, qint64 b)
    {
        return R::ContinuousBin(first + quint32(b) * kBinTicks, kBinTicks, 1);
    }

    static ::testing::AssertionResult Is(int x, int y, const float* rgb)
    {
        const QColor c = GLTest::ReadPixel(x, y);
        if (GLTest::Near(c, rgb[0], rgb[1], rgb[2]))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << c.name().toStdString();
    }

    static Signals* shared;
    Signals& sig = *shared;
    VexaCatalogFixture& fx;
    VexaSignalSet set{&fx, VexaSignalSet::AllSelected, {}};
    CorvaneColorScheme scheme;
    TestHost host;
    std::vector<std::unique_ptr<VexaSignalExtractor>> extractors;
    quint32 next = T0;
};

Signals* ContinuousViewTest::shared = nullptr;

} // namespace

TEST_F(ContinuousViewTest, TimeBasesChunksAndTheTimeWindow)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1));
    EXPECT_EQ(v->DisplayModeValue(), ContinuousSignalView::Scroll);
    EXPECT_EQ(v->BinsPerPixelChoices(), QList<int>({1, 2, 4, 10}));
    EXPECT_EQ(v->BinsPerPixel(), 1);
    EXPECT_EQ(v->TimeBaseIndex(), 0);
    ASSERT_EQ(v->width(), 500);
    host.Tick();
    EXPECT_EQ(v->TimeWindowLabel()->text(), QStringLiteral("1.00 s"));

    struct Step
    {
        int bpp, chunk;
        const char* label;
    };
    // The picture moves about every 20 ms of data.
    const Step steps[] = {{2, 5, "2.00 s"}, {4, 2, "4.00 s"}, {10, 1, "10.00 s"}};
    for (const Step& s : steps) {
        v->SetModified(false);
        v->DecreaseSpeedButton()->click();
        EXPECT_EQ(v->BinsPerPixel(), s.bpp);
        EXPECT_EQ(v->ScrollChunk(), s.chunk) << s.bpp;
        EXPECT_EQ(v->TimeWindowLabel()->text(), QLatin1String(s.label));
        EXPECT_FLOAT_EQ(v->WindowDuration(), 500.0f * float(s.bpp) * 0.002f);
        EXPECT_TRUE(v->IsModified());
    }
    // At either end the value stays, and the view is still redrawn.
    v->SetModified(false);
    v->OnDecrSpeed();
    EXPECT_EQ(v->BinsPerPixel(), 10);
    EXPECT_EQ(v->ScrollChunk(), 1);
    EXPECT_TRUE(v->IsModified());
    for (int i = 0; i < 3; ++i)
        v->IncreaseSpeedButton()->click();
    EXPECT_EQ(v->BinsPerPixel(), 1);
    EXPECT_EQ(v->ScrollChunk(), 10);
    v->SetModified(false);
    v->OnIncrSpeed();
    EXPECT_EQ(v->BinsPerPixel(), 1);
    EXPECT_EQ(v->TimeBaseIndex(), 0);
    EXPECT_EQ(v->ScrollChunk(), 10);
    EXPECT_TRUE(v->IsModified());

    // A new width shows at the next tick; 1.024 s shows as 1.02.
    host.setFixedSize(540, 222);
    v->setGeometry(v->x(), v->y(), 512, 202);
    host.Tick();
    EXPECT_EQ(v->TimeWindowLabel()->text(), QStringLiteral("1.02 s"));
}

TEST_F(ContinuousViewTest, ToolBarHasTheTimeWindowAndTheSpeedButtons)
{
    VexaSignalExtractor* x = NewExtractor();
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1));
    QWidget* bar = v->ToolBar(SignalView::ViewControls);
    EXPECT_EQ(v->DecreaseSpeedButton()->objectName(), QStringLiteral("ButtonToDecreaseRasterSpeed"));
    EXPECT_EQ(v->IncreaseSpeedButton()->objectName(), QStringLiteral("ButtonToIncreaseRasterSpeed"));
    EXPECT_EQ(v->DecreaseSpeedButton()->toolTip(), QStringLiteral("Decrease Vovazo Speed"));
    EXPECT_EQ(v->IncreaseSpeedButton()->toolTip(), QStringLiteral("Increase Vovazo Speed"));
    EXPECT_EQ(v->IncreaseSpeedButton()->size(), QSize(24, 24));
    EXPECT_TRUE(v->IncreaseSpeedButton()->text().isEmpty());
    EXPECT_FALSE(v->IncreaseSpeedButton()->icon().isNull());
    EXPECT_TRUE(bar->isAncestorOf(v->IncreaseSpeedButton()));
    EXPECT_TRUE(bar->isAncestorOf(v->TimeWindowLabel()));
    const QList<QLabel*> labels = bar->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QLatin1String("Signal History"); }));
    bar->show();
    EXPECT_TRUE(v->TimeWindowLabel()->isVisible());
    v->ToolBar(SignalView::DataControls);
    EXPECT_FALSE(v->TimeWindowLabel()->isVisible());
    EXPECT_FALSE(v->IncreaseSpeedButton()->isVisible());
    v->SetViewControlsVisible(true);
    EXPECT_TRUE(v->DecreaseSpeedButton()->isVisible());
    bar->hide();
}

TEST_F(ContinuousViewTest, ColumnsFoldTheirBinsAndJoinTheNext)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    const quint32 first = next;
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 5));
    EXPECT_EQ(v->BinsRead(), 0);
    v->ShiftTimeBase(2); // 4 bins a column
    host.Tick();
    Bins(41);
    host.Tick();
    // 41 bins make 11 columns, the last reaching 3 bins past the data.
    EXPECT_EQ(v->ColumnsMade(), 11u);
    EXPECT_EQ(v->BinsRead(), 44);
    EXPECT_EQ(v->ColumnsDrawn(), 10u); // 5 scrolls of 2
    float lastMin = ContinuousSignalView::EmptyMin, lastMax = ContinuousSignalView::EmptyMax;
    for (int c = 0; c < 11; ++c) {
        float lo = lastMin, hi = lastMax;
        for (int b = 4 * c; b < 4 * c + 4 && b < 41; ++b) {
            const R::Bin ref = Ref(first, b);
            lo = std::min(lo, ref.min[5]);
            hi = std::max(hi, ref.max[5]);
            lastMin = ref.min[5];
            lastMax = ref.max[5];
        }
        EXPECT_EQ(v->RingMin(quint32(c)), lo) << c;
        EXPECT_EQ(v->RingMax(quint32(c)), hi) << c;
        EXPECT_EQ(v->RingFactor(quint32(c)), kFactor) << c;
    }
    EXPECT_EQ(v->CarriedMin(), lastMin);
    EXPECT_EQ(v->CarriedMax(), lastMax);

    // The bins taken past the data are waited for: nothing until the
    // write count passes them, then the feed's next bins.
    Bins(3);
    host.Tick();
    EXPECT_EQ(v->ColumnsMade(), 11u);
    Bins(4);
    host.Tick();
    EXPECT_EQ(v->ColumnsMade(), 12u);
    EXPECT_EQ(v->BinsRead(), 48);
}

TEST_F(ContinuousViewTest, SecondMarksFallOnEvery500thBin)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    // Narrow: more columns a pass than the view is wide go on screen in one
    // redraw.
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1), false, QSizeF(60, 50));
    for (int k = 0; k < 6; ++k) {
        Bins(200);
        host.Tick();
    }
    ASSERT_EQ(v->ColumnsMade(), 1200u);
    EXPECT_EQ(v->ColumnsDrawn(), 1200u);
    for (quint32 c = 0; c < 1200; ++c)
        EXPECT_EQ(v->RingMark(c), c % 500 == 0) << c;

    // Ten bins a column: every 50th column.
    v->ShiftTimeBase(3);
    Bins(2000);
    host.Tick();
    ASSERT_EQ(v->ColumnsMade(), 1400u);
    for (quint32 c = 1200; c < 1400; ++c)
        EXPECT_EQ(v->RingMark(c), (c - 1200) % 50 == 30) << c; // bin 1500 lies in column 1230
}

TEST_F(ContinuousViewTest, LostBinsRepeatTheNewestAndEmptyBinsTheLastGood)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    // A ring of 16 bins, 20 written before the view reads: lapped.
    VexaSignalExtractor* small = NewExtractor(16);
    const quint32 first = next;
    ContinuousSignalView* v = NewView(small->GetFeed(R::RawStream | 2));
    Bins(20);
    host.Tick();
    ASSERT_EQ(v->ColumnsMade(), 20u);
    // The lapped read moved the feed to the newest bin and gave nothing.
    EXPECT_EQ(v->RingMin(0), ContinuousSignalView::EmptyMin);
    EXPECT_EQ(v->RingFactor(0), 0.0f);
    const R::Bin newest = Ref(first, 19);
    for (quint32 c = 1; c < 20; ++c) {
        EXPECT_EQ(v->RingMin(c), newest.min[2]) << c;
        EXPECT_EQ(v->RingMax(c), newest.max[2]) << c;
        EXPECT_EQ(v->RingFactor(c), kFactor) << c;
    }
}

TEST_F(ContinuousViewTest, AnEmptyBinRepeatsTheRangeBeforeIt)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    const quint32 first = next;
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 7));
    // A packet of bin 1 and of bin 4 never arrives; bin 4 starts the second pass.
    sig.Rings().raw = true;
    ASSERT_TRUE(sig.Rings().WriteUntil(first + kBinTicks + 50));
    sig.Rings().SetNext(first + kBinTicks + 51);
    ASSERT_TRUE(sig.Rings().WriteUntil(first + 4 * kBinTicks + 20));
    sig.Rings().SetNext(first + 4 * kBinTicks + 21);
    ASSERT_TRUE(x->ExtractSignals(4, first, first + 4 * kBinTicks, false));
    host.Tick();
    ASSERT_EQ(v->ColumnsMade(), 4u);
    const R::Bin b0 = Ref(first, 0);
    EXPECT_EQ(v->RingMin(1), b0.min[7]);
    EXPECT_EQ(v->RingMax(1), b0.max[7]);
    EXPECT_EQ(v->RingFactor(1), kFactor);

    next = first + 4 * kBinTicks;
    Bins(2);
    host.Tick();
    ASSERT_EQ(v->ColumnsMade(), 6u);
    // A pass that starts with an empty bin: the outputs are still 0, and so
    // is the unit factor; the column is a bar on the zero line.
    const R::Bin b3 = Ref(first, 3);
    EXPECT_EQ(v->RingMin(4), b3.min[7]);
    EXPECT_EQ(v->RingMax(4), b3.max[7]);
    EXPECT_EQ(v->RingFactor(4), 0.0f);
    const R::Bin b5 = Ref(first, 5);
    EXPECT_EQ(v->RingMin(5), std::min(0.0f, b5.min[7]));
    EXPECT_EQ(v->RingMax(5), std::max(0.0f, b5.max[7]));
}

TEST_F(ContinuousViewTest, ANewViewShowsItsHistoryOnTheZeroLine)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    Bins(50); // before the feed: never shown
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1));
    host.Render();
    host.Render();
    // The view's rows 0..201 lie at host rows 10..211; its zero line at 101.
    for (int col : {1, 2, 250, 498}) {
        EXPECT_TRUE(Is(10 + col, 10 + 101, Signal)) << col;
        EXPECT_TRUE(Is(10 + col, 10 + 102, Bg)) << col;
        EXPECT_TRUE(Is(10 + col, 10 + 100, Bg) || Is(10 + col, 10 + 100, Minor)) << col;
    }
    EXPECT_TRUE(Is(5, 50, HostBg));
    EXPECT_EQ(v->ColumnsMade(), 0u);

    // The test pattern draws at column bins read modulo the width, without
    // the feed: over the full height, black while the view is hidden.
    const float Black[3] = {0, 0, 0};
    v->FakeSweepOne();
    glFinish();
    EXPECT_EQ(v->BinsRead(), 51);
    // The one-pixel line lies on the edge between view columns 50 and 51:
    // which of the two it lights is the rasteriser's choice (softpipe and
    // llvmpipe differ).
    EXPECT_TRUE(Is(10 + 50, 10 + 25, Black) || Is(10 + 51, 10 + 25, Black));
    EXPECT_TRUE(Is(10 + 49, 10 + 25, Bg));
}

TEST_F(ContinuousViewTest, ScrolledPictureEqualsOneDrawnFromTheRing)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    // The sawtooth (signal 0) within a range that shows it, and the
    // thresholds of its source over it.
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 0), true);
    ASSERT_NE(v->ThresholdOverlay(), nullptr);
    v->SetDisplayRng(4000);
    host.Render();
    host.Render();
    const auto picture = [&] { return GLTest::ReadRect(10, 10, 500, 202); };
    // Passes of whole scroll chunks, so that every column made is on screen.
    for (int bins : {10, 30, 200, 100, 250, 20}) {
        Bins(bins);
        host.Tick();
        ASSERT_EQ(v->ColumnsDrawn(), v->ColumnsMade());
    }
    const auto scrolled = picture();
    v->Redraw();
    host.Tick();
    const auto drawn = picture();
    ASSERT_EQ(scrolled.size(), drawn.size());
    int differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        differ += std::abs(int(scrolled[i]) - int(drawn[i])) > 2;
    EXPECT_EQ(differ, 0);
    // A second mark stands 110 columns left of the newest (bin 500 of 610).
    EXPECT_TRUE(Is(10 + 498 - 109, 10 + 5, Mark));
}

TEST_F(ContinuousViewTest, ThresholdLinesAtTheirRowsAndParkedAtTheEdges)
{
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1), true);
    QSVurizThresholdControl* o = v->ThresholdOverlay();
    ASSERT_NE(o, nullptr);
    const float* lo = o->ColorScheme().Color(QSVurizThresholdControl::LoThreshClrName);
    const float* hi = o->ColorScheme().Color(QSVurizThresholdControl::HiThreshClrName);
    ASSERT_TRUE(lo && hi);
    EXPECT_TRUE(GLTest::Near(QColor::fromRgbF(lo[0], lo[1], lo[2]), 1.0f, 0.4f, 0.4f));
    EXPECT_TRUE(GLTest::Near(QColor::fromRgbF(hi[0], hi[1], hi[2]), 1.0f, 0.0f, 0.0f));
    host.Render(); // Mesa sizes the window's buffers at the first frame

    // h = 200 pixels over +-200 uV: a value v lies at row int(0.5 v + 100).
    struct Case
    {
        const char* name;
        float low, high;
        int lowRow, lowRows, highRow, highRows;
    };
    const Case cases[] = {
        {"BothInUse", -50, 100, 75, 1, 150, 1},
        {"HighOff", -50, kMaximum, 75, 1, 198, 2},
        {"BothOff", kMinimum, kMaximum, 2, 2, 198, 2},
        {"NoNumbers", std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 2, 2, 198, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(InstrumentSets(fx, 3, c.low, c.high)) << c.name;
        host.Tick(); // takes the change and redraws
        for (int col : {1, 250, 498}) {
            const int x0 = 10 + col;
            for (int r = c.lowRow; r < c.lowRow + c.lowRows; ++r)
                EXPECT_TRUE(Is(x0, 10 + r, lo)) << c.name << " low row " << r;
            EXPECT_FALSE(Is(x0, 10 + c.lowRow - 1, lo)) << c.name;
            EXPECT_FALSE(Is(x0, 10 + c.lowRow + c.lowRows, lo)) << c.name;
            for (int r = c.highRow; r < c.highRow + c.highRows; ++r)
                EXPECT_TRUE(Is(x0, 10 + r, hi)) << c.name << " high row " << r;
            EXPECT_FALSE(Is(x0, 10 + c.highRow - 1, hi)) << c.name;
            EXPECT_FALSE(Is(x0, 10 + c.highRow + c.highRows, hi)) << c.name;
        }
        // Not over the border columns.
        EXPECT_FALSE(Is(10, 10 + c.lowRow, lo)) << c.name;
        EXPECT_FALSE(Is(509, 10 + c.highRow, hi)) << c.name;
    }
    EXPECT_FLOAT_EQ(v->DisplayRngMax(), 200.0f);
}

TEST_F(ContinuousViewTest, AViewWiderThanTheRingShowsNoDataBeyondIt)
{
    host.setFixedSize(2120, 80);
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    VexaSignalExtractor* x = NewExtractor();
    // Noise over the whole range: every column with data is a bar from
    // edge to edge.
    ContinuousSignalView* v = NewView(x->GetFeed(R::RawStream | 1), false, QSizeF(2100, 60));
    host.Render();
    Bins(2200);
    host.Tick();
    ASSERT_EQ(v->ColumnsMade(), 2200u);
    // Screen column 2098 shows the newest column, 2098 - 2047 = 51 the
    // oldest the ring holds; left of it no data, never newer columns.
    EXPECT_TRUE(Is(10 + 51, 10 + 5, Signal));
    EXPECT_TRUE(Is(10 + 2098, 10 + 5, Signal));
    for (int col : {1, 25, 50}) {
        EXPECT_TRUE(Is(10 + col, 10 + 5, Bg)) << col;
        EXPECT_TRUE(Is(10 + col, 10 + 30, Signal)) << col; // the bar on the zero line
    }
}
