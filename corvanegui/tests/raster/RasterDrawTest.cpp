// The panel's timed update and drawing on the Xvfb display, over rings the
// test writes (the small model's catalog fixture): the server's clock and
// bin count follow what the test wrote, so every tick's count is known.
// Pictures are read back from the panel's kept framebuffer.
#include "GLTestSupport.h"
#include "RasterProbePanel.h"
#include "SignalTestRings.h"
#include "VexaGlobals.h"
#include "VexaSignalSet.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using R = SignalTestRings;

constexpr quint32 Raw(int i)
{
    return R::RawStream | quint32(i);
}

// 60 processor ticks per 2 ms bin.
constexpr quint32 kBinTicks = 60;

class DrawProbe : public ProbePanel
{
public:
    using ProbePanel::ProbePanel;
    QPoint pointer{-1, -1};

protected:
    QPoint MeasureCursorPos() const override { return pointer; }
};

class RasterDrawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        RegisterSignalMetatypes();
    }
    RasterDrawTest() : set(&rings.Fixture(), VexaSignalSet::NoneSelected, {})
    {
        rings.spikes = false;
        rings.SetNext(1);
    }
    void TearDown() override { panel.reset(); }

    // A panel at 2 ms per bin, shown; the server is not started.
    void Make(int w, int h)
    {
        panel = std::make_unique<DrawProbe>(&rings.Fixture(), &set, false, nullptr, nullptr,
                                            QMap<QString, QVariant>{{RasterGLPanel::KEY_RasterSpeed, 2}});
        panel->setFixedSize(w, h);
        ASSERT_TRUE(GLTest::ShowAndWait(panel.get()));
    }
    template <typename F> static bool WaitFor(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 20000)
                return false;
            QThread::msleep(2);
        }
        return true;
    }
    // Writes the rings up to `clock` and waits until the server has binned
    // `bins` in all.
    void WriteTo(quint32 clock, quint64 bins)
    {
        ASSERT_TRUE(rings.WriteUntil(clock));
        ASSERT_TRUE(WaitFor([&] { return panel->mSignalServer.BinCount() >= bins; }))
            << panel->mSignalServer.BinCount() << " of " << bins;
        ASSERT_EQ(panel->mSignalServer.BinCount(), bins);
        clockNow = clock;
    }
    // n more bins, then one tick.
    void Bins(quint32 n)
    {
        binsNow += n;
        WriteTo(clockNow + n * kBinTicks, binsNow);
        panel->Update();
    }
    // Starts the server over a clock below 900 (its first bins end at 300
    // or less: no time base), then fixes the time base at 35 bins and takes
    // them in.
    void Start()
    {
        ASSERT_TRUE(rings.WriteUntil(900));
        clockNow = 900;
        panel->Update();
        ASSERT_TRUE(panel->mSignalServer.isRunning());
        ASSERT_TRUE(WaitFor([&] { return panel->mSignalServer.CurrentBinEnd() != 0; }));
        ASSERT_LE(panel->mSignalServer.CurrentBinEnd(), 300u);
        panel->Update();
        EXPECT_EQ(panel->mPrevClock, 0u);
        EXPECT_EQ(panel->mCurClock, 0u);
        binsNow = 35;
        WriteTo(3000, binsNow);
        const quint32 end = panel->mSignalServer.CurrentBinEnd();
        ASSERT_GT(end, 300u);
        panel->Update();
        EXPECT_EQ(panel->mPrevClock, end - 300);
        panel->Update();
        EXPECT_EQ(panel->mServerBinCount, 35u);
    }
    QImage Picture() { return panel->Picture(); }
    static QRgb Rgb(const float* c) { return QColor::fromRgbF(c[0], c[1], c[2]).rgb(); }
    static bool Near(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
               && std::abs(qBlue(a) - qBlue(b)) <= 1;
    }
    // Pixel at GL (x, y).
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, image.height() - 1 - y); }
    // Draws a marker into the kept picture's label area.
    void Mark()
    {
        panel->makeCurrent();
        panel->mFramebuffer->bind();
        glColor3f(1.0f, 0.0f, 1.0f);
        glRecti(2, 2, 4, 4);
        panel->mFramebuffer->release();
    }
    bool Marked() { return Near(At(Picture(), 2, 2), qRgb(255, 0, 255)); }

    SignalTestRings rings;
    VexaSignalSet set;
    std::unique_ptr<DrawProbe> panel;
    quint32 clockNow = 0;
    quint64 binsNow = 0;
};

TEST_F(RasterDrawTest, TicksCountBinsMarkSecondsAndPlaceNewLines)
{
    Make(400, 200);
    ASSERT_TRUE(set.SetSelected(Raw(1), true, true));
    ASSERT_NE(panel->Line(Raw(1)), nullptr);
    Start();
    // The first line is 9 pixels high after its tick, and nothing has been
    // drawn before half a second of bins.
    EXPECT_EQ(panel->Line(Raw(1))->Height(), 9);
    EXPECT_EQ(panel->mBinsReceived, 0u);
    ASSERT_TRUE(set.SetSelected(Raw(2), true, true));
    Bins(10);
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(1), Raw(2)}));
    EXPECT_EQ(panel->Line(Raw(2))->Height(), 9);

    QSignalSpy reports(panel.get(), &RasterGLPanel::HighlightChng);
    // Ten bins a tick; a mark about every fifty ticks.
    QList<int> markTicks;
    for (int k = 0; k < 110; ++k) {
        const quint64 before = panel->mServerBinCount;
        const quint64 mark = panel->mNextMarkMs;
        Bins(10);
        ASSERT_EQ(panel->mServerBinCount - before, 10u) << k;
        if (panel->mNextMarkMs != mark)
            markTicks << k;
    }
    EXPECT_GT(panel->mBinsReceived, 0u);
    ASSERT_EQ(markTicks.size(), 2);
    EXPECT_NEAR(markTicks.at(1) - markTicks.at(0), 50, 1);
    EXPECT_EQ(reports.size(), 0);

    // One report per change; a change of the total height alone counts.
    panel->SetGroupsHighlighted(true);
    Bins(10);
    Bins(10);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).at(0).value<QList<quint32>>(), (QList<quint32>{Raw(1), Raw(2)}));
    panel->OnLineHeightIncrease();
    Bins(10);
    Bins(10);
    EXPECT_EQ(reports.size(), 2);

    // A new line clears the highlights; the rows fit: the view at the top.
    ASSERT_TRUE(set.SetSelected(Raw(3), true, true));
    Bins(10);
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
    EXPECT_EQ(panel->mVportOffsetY, 0);

    // A jump of 10,000 bins since the last tick is not drawn; counting
    // goes on after it. (The panel is made to have last taken bins 9,990
    // before the server's count: ten more make the jump.)
    const quint32 prevClock = panel->mPrevClock;
    const quint64 received = panel->mBinsReceived;
    panel->mServerBinCount -= 9990;
    Bins(10);
    EXPECT_EQ(panel->mNewBinCount, 0u);
    EXPECT_EQ(panel->mPrevClock, prevClock);
    EXPECT_EQ(panel->mBinsReceived, received);
    EXPECT_EQ(panel->mServerBinCount, binsNow);
    Bins(10);
    EXPECT_EQ(panel->mBinsReceived, received + 10);
}

TEST_F(RasterDrawTest, ScrollShiftsSweepWrapsAndBacklogsRedraw)
{
    Make(400, 120);
    ASSERT_TRUE(set.SetSelected(Raw(1), true, true));
    Start();
    panel->OnToggleRasterMode();
    ASSERT_EQ(panel->mRasterMode, 1);
    for (int k = 0; k < 30; ++k)
        Bins(10);
    ASSERT_GT(panel->mBinsReceived, 0u);
    const int left = panel->mLabelWidth;
    const int width = panel->mSignalRegionWidth;
    ASSERT_GT(width, 100);

    // 25 new bins: the picture moves left by exactly 25 columns and 25 new
    // columns hold the signal.
    const QImage a = Picture();
    Bins(25);
    const QImage b = Picture();
    const QRgb signal = Rgb(panel->ColorScheme()->signal);
    for (int y = 0; y < b.height(); ++y)
        for (int x = left; x < left + width - 25; ++x)
            ASSERT_EQ(At(b, x, y), At(a, x + 25, y)) << x << "," << y;
    for (int x = left + width - 25; x < left + width; ++x) {
        bool drawn = false;
        for (int y = 0; y < b.height() && !drawn; ++y)
            drawn = Near(At(b, x, y), signal);
        EXPECT_TRUE(drawn) << x;
    }
    // 1000 pending bins: 1000 columns, no full redraw; 1001: a full redraw.
    Mark();
    panel->mBinsDrawn = panel->mBinsReceived - 999;
    Bins(1);
    EXPECT_EQ(panel->mBinsDrawn, panel->mBinsReceived);
    EXPECT_TRUE(Marked());
    panel->mBinsDrawn = panel->mBinsReceived - 1000;
    Bins(1);
    EXPECT_EQ(panel->mBinsDrawn, panel->mBinsReceived);
    EXPECT_FALSE(Marked());

    // Sweeping: the column wraps to the left edge; the arm and its 4-pixel
    // band follow the newest column.
    panel->OnToggleRasterMode();
    ASSERT_EQ(panel->mRasterMode, 0);
    Bins(1);
    panel->mDrawX = left + width - 3;
    Bins(5);
    EXPECT_EQ(panel->mDrawX, left + 2);
    const QImage c = Picture();
    const QRgb arm = Rgb(panel->ColorScheme()->sweepArm);
    const QRgb bg = Rgb(panel->ColorScheme()->bg);
    for (int y = 0; y < c.height(); y += 7) {
        EXPECT_TRUE(Near(At(c, left + 2, y), arm)) << y;
        for (int x = left + 3; x < left + 7; ++x)
            EXPECT_TRUE(Near(At(c, x, y), bg)) << x << "," << y;
    }
}

// Clipping of a sawtooth that leaves the display range on both sides: a
// row of up to 42 pixels shows out-of-range bins as its edge pixel, a taller
// row leaves them out, and without clipping the line runs past the row.
TEST_F(RasterDrawTest, ClippingKeepsLinesInTheirRows)
{
    Make(400, 200);
    ASSERT_TRUE(set.SetSelected(Raw(0), true, true));
    Start();
    // About 0.65 s more: the region's 0.7 s hold the sawtooth's crossing of
    // the 400-bit range at clock 30,000 and bins well outside it.
    for (int k = 0; k < 4; ++k)
        Bins(155);
    ASSERT_GT(panel->mBinsReceived, quint64(panel->mSignalRegionWidth));
    RasterLine* line = panel->Line(Raw(0));
    line->SetDisplayRange(100);
    // Scrolling: a full redraw leaves only the leftmost column.
    panel->OnToggleRasterMode();
    ASSERT_EQ(panel->mRasterMode, 1);
    const int left = panel->mLabelWidth;
    const QRgb signal = Rgb(panel->ColorScheme()->signal);
    struct Case
    {
        int height;
        bool clipping;
        const char* what;
    };
    for (const Case& c : {Case{42, true, "42, clipped"}, Case{43, true, "43, clipped"}, Case{43, false, "43"}}) {
        SCOPED_TRACE(c.what);
        line->SetHeightGridUnits(c.height);
        panel->UpdateDisplayCache();
        panel->SetSignalsClipped(c.clipping);
        panel->mRedrawRequested = true;
        panel->updateGL();
        const QImage p = Picture();
        const int top = panel->height() - 1;  // the line's top edge (exclusive)
        const int bottom = top - c.height;
        int empty = 0;
        int outside = 0;
        for (int x = left + 1; x < left + panel->mSignalRegionWidth; ++x) {
            bool in = false;
            for (int y = 0; y < p.height(); ++y) {
                if (!Near(At(p, x, y), signal))
                    continue;
                in = in || (y >= bottom && y < top);
                outside += y < bottom || y >= top;
            }
            empty += !in;
        }
        if (c.clipping)
            EXPECT_EQ(outside, 0);
        else
            EXPECT_GT(outside, 0);
        if (c.height <= 42)
            EXPECT_EQ(empty, 0) << "out of range at the edge";
        else
            EXPECT_GT(empty, panel->mSignalRegionWidth / 2) << "out of range left out";
        EXPECT_LT(empty, panel->mSignalRegionWidth - 10) << "the crossing drawn";
    }
}

// Labels, range texts, row frames and the measure read-out of one full
// redraw, without the server: the time base is set by hand.
TEST_F(RasterDrawTest, LabelsRangeTextsIconsFramesAndReadout)
{
    Make(600, 800);
    EXPECT_EQ(panel->mLabelWidth, 40);
    for (const char* text : {"elec1", "Analog (30k) 12"}) {
        QFont small = panel->font();
        small.setPixelSize(8);
        QFont large = panel->font();
        large.setPixelSize(11);
        EXPECT_EQ(panel->LabelWidth(QString::fromLatin1(text), 14), QFontMetrics(small).horizontalAdvance(text));
        EXPECT_EQ(panel->LabelWidth(QString::fromLatin1(text), 15), QFontMetrics(large).horizontalAdvance(text));
    }

    // Rows of 42, 43, 301 and 401 pixels; the source of the 43-pixel row
    // is heard on outputs 1 and 3.
    const int heights[] = {42, 43, 301, 401};
    for (int i : {1, 2, 3, 4})
        ASSERT_TRUE(set.SetSelected(Raw(i), true, true));
    panel->mNewLines.clear();
    for (int i : {1, 2, 3, 4}) {
        panel->Line(Raw(i))->SetHeightGridUnits(heights[i - 1]);
        panel->Line(Raw(i))->SetDisplayRange(100);
    }
    const quint32 source = panel->Line(Raw(2))->mMetadata->mSourceGUID;
    ASSERT_NE(source, panel->Line(Raw(1))->mMetadata->mSourceGUID);
    panel->mAudioSignalGUIDs = {Raw(2), 0, Raw(2)};
    panel->mAudioSourceGUIDs = {source, 0, source};
    EXPECT_EQ(panel->AudioChannelIDsInherited(panel->Line(Raw(2))->mMetadata), (QList<int>{1, 3}));
    EXPECT_EQ(panel->AudioLabel(panel->Line(Raw(2))->mMetadata), QStringLiteral("   (1) (3)"));
    panel->UpdateDisplayCache();
    panel->UpdateWidths(true);
    panel->mCurTimeMs = 1;
    panel->mRedrawRequested = true;
    panel->updateGL();
    const QImage p = Picture();
    const int left = panel->mLabelWidth;
    const int h = panel->height();
    const auto inked = [&](int x1, int x2, int y1, int y2, QRgb bg) {
        for (int y = qMax(0, y1); y < qMin(h, y2); ++y)
            for (int x = qMax(0, x1); x < x2; ++x)
                if (!Near(At(p, x, y), bg))
                    return true;
        return false;
    };
    const QRgb cell = Rgb(panel->Line(Raw(1))->mColorScheme.bg);
    const QRgb sep = Rgb(panel->ColorScheme()->yAxesScale);
    int tops[4];
    tops[0] = h;
    for (int i = 1; i < 4; ++i)
        tops[i] = tops[i - 1] - heights[i - 1];
    // Range texts right-aligned at the top of rows over 42 pixels; the
    // middle two a quarter down only on rows over 400 pixels.
    const auto topText = [&](int r) { return inked(left - 40, left - 2, tops[r] - 14, tops[r] - 3, cell); };
    const auto middleText = [&](int r) {
        const int y = tops[r] - heights[r] / 4;
        return inked(left - 40, left - 2, y - 2, y + 6, cell);
    };
    EXPECT_FALSE(topText(0));
    EXPECT_TRUE(topText(1));
    EXPECT_TRUE(topText(2));
    EXPECT_FALSE(middleText(2));
    EXPECT_TRUE(middleText(3));
    // Separators around rows of 43 pixels and more, none on the 42-pixel
    // row's top.
    EXPECT_FALSE(Near(At(p, left + 50, tops[0] - 1), sep));
    for (int r : {1, 2, 3})
        EXPECT_TRUE(Near(At(p, left + 50, tops[r] - 1), sep)) << r;
    // Two loudspeakers 15 pixels apart in the 43-pixel row's label.
    const QRgb icon = Rgb(panel->ColorScheme()->gridMajor);
    const int b = tops[2] + 43 / 2 - 11 / 2;
    int first = -1;
    for (int x = 0; x < left && first < 0; ++x)
        if (Near(At(p, x, b + 5), icon))
            first = x;
    ASSERT_GE(first, 0);
    EXPECT_TRUE(Near(At(p, first + 15, b + 5), icon));
    EXPECT_FALSE(Near(At(p, first + 30, b + 5), icon));

    // The read-out over a 101-pixel row of half range 100, 40 pixels below
    // its top; over the labels the tool shows nothing.
    panel->Line(Raw(1))->SetHeightGridUnits(101);
    panel->UpdateDisplayCache();
    panel->OnToggleMeasureTool();
    ASSERT_TRUE(panel->mMeasureToolOn);
    panel->pointer = QPoint(left + 20, panel->mGroupTops.at(0) + 40);
    panel->mRedrawRequested = true;
    panel->updateGL();
    EXPECT_EQ(panel->mMeasureText, QStringLiteral(" 21.78 uV"));
    EXPECT_EQ(panel->cursor().shape(), Qt::CrossCursor);
    panel->pointer = QPoint(left / 2, 20);
    panel->mRedrawRequested = true;
    panel->updateGL();
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
