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
    QPoint cursor{-1, -1};

protected:
    QPoint MeasureCursorPos() const override { return cursor; }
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
    // Starts the server over a clock of 900 (its first bins end at 300: no
    // time base), then fixes the time base at 35 bins and takes them in.
    void Start()
    {
        ASSERT_TRUE(rings.WriteUntil(900));
        clockNow = 900;
        panel->Update();
        ASSERT_TRUE(panel->mSignalServer.isRunning());
        ASSERT_TRUE(WaitFor([&] { return panel->mSignalServer.CurrentBinEnd() == 300; }));
        panel->Update();
        EXPECT_EQ(panel->mPrevClock, 0u);
        EXPECT_EQ(panel->mCurClock, 0u);
        binsNow = 35;
        WriteTo(3000, binsNow);
        panel->Update();
        EXPECT_EQ(panel->mPrevClock, 2100u);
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

    // A jump of 10,000 bins is not drawn; counting goes on after it.
    rings.raw = false;
    const quint32 prevClock = panel->mPrevClock;
    const quint64 received = panel->mBinsReceived;
    binsNow += 5000;
    WriteTo(clockNow + 5000 * kBinTicks, binsNow);
    binsNow += 5000;
    WriteTo(clockNow + 5000 * kBinTicks, binsNow);
    panel->Update();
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

} // namespace
