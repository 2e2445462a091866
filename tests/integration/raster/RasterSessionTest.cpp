// The chart-recorder panel against a live instrument network: the
// simulator (the full model for the lines, the small one for the picture)
// and the server host run as child processes; this process is an
// application whose panel follows a signal set over the server's shared
// memory, with its own signal server making the feeds.
#include "GLTestSupport.h"
#include "LiveNetwork.h"
#include "RasterProbePanel.h"
#include "SimSignal.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class RasterSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
        cache = net.client.get();
        set = std::make_unique<VexaSignalSet>(cache, VexaSignalSet::NoneSelected, QList<quint32>());
        ASSERT_FALSE(set->Signals().isEmpty());
        panel = std::make_unique<ProbePanel>(cache, set.get(), false, nullptr, nullptr, QMap<QString, QVariant>());
    }
    void TearDown() override
    {
        panel.reset();
        set.reset();
    }

    static quint32 Guid(quint32 m, quint32 s, quint32 i) { return 1u << 24 | m << 16 | s << 8 | i; }
    const VexaSignalMetadata* Md(quint32 guid) const { return set->Signals().value(guid); }

    TestUtil::LiveNetwork net;
    VexaCache* cache = nullptr;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<ProbePanel> panel;
};

} // namespace

TEST_F(RasterSession, EverySelectedSignalGetsOneLineWithItsKindsDefaultsAndUnselectingReleasesEveryFeed)
{
    // Three shown, then ten of which those three: seven more rows.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(panel->AddSignal(Md(Guid(2, 1, quint32(i)))));
    SigMDataList ten;
    for (int i = 0; i < 10; ++i)
        ten << set->Signals().value(Guid(2, 1, quint32(i)));
    EXPECT_TRUE(panel->AddSignals(ten));
    EXPECT_EQ(panel->mGroups.size(), 10);

    ASSERT_TRUE(set->SetAllSelected(true));
    ASSERT_EQ(panel->mGroupOfLine.size(), set->Signals().size());
    EXPECT_EQ(panel->mGroups.size(), set->Signals().size());
    int spikes = 0;
    int millivolts = 0;
    for (const VexaSignalMetadata* md : set->Signals()) {
        SCOPED_TRACE(md->GUIDString().toStdString());
        const RasterLine* line = panel->Line(md->mGUID);
        ASSERT_NE(line, nullptr);
        const bool continuous = md->mStreamType == Vexa::StreamContinuous || md->mStreamType == Vexa::StreamFloat;
        EXPECT_EQ(line->Height(), continuous ? 31 : 21);
        EXPECT_EQ(line->mDisplayRangeIsFixed, !continuous);
        EXPECT_EQ(line->mMaxHeight, continuous ? 2147483647 : 21);
        EXPECT_EQ(line->mHalfDisplayRange, md->mUnits == QLatin1String("mV") ? 1000 : 500);
        spikes += md->mStreamType == Vexa::StreamSpike;
        if ((md->mGUID >> 16 & 0xFF) == 33) {
            EXPECT_EQ(line->mHalfDisplayRange, 1000);
            ++millivolts;
        }
    }
    EXPECT_GT(spikes, 0);
    EXPECT_EQ(millivolts, 32) << "module 33's inputs at two rates";

    ASSERT_TRUE(set->SetAllSelected(false));
    EXPECT_TRUE(panel->mGroupOfLine.isEmpty());
    EXPECT_TRUE(panel->mGroups.isEmpty());
    EXPECT_EQ(panel->mSignalServer.MonitorCount(), 0) << "no feed left with the signal server";
}

TEST_F(RasterSession, SavedSettingsGiveANewPanelTheSameLines)
{
    QList<quint32> shown;
    for (int i = 0; i < 4; ++i)
        shown << Guid(2, 1, quint32(i)) << Guid(4, 2, quint32(i));
    shown << Guid(34, 1, 0) << Guid(34, 1, 4);
    for (quint32 g : shown) {
        ASSERT_TRUE(cache->SignalIsPublished(g)) << std::hex << g;
        ASSERT_TRUE(set->SetSelected(g, true, true));
    }
    panel->Line(shown.at(1))->SetHeightGridUnits(101);
    panel->Line(shown.at(2))->SetDisplayRange(20000);
    panel->Line(shown.at(3))->mRecentAvg = 3.25f;
    panel->Line(shown.at(3))->mCenterOnAverage = true;
    panel->Line(shown.at(8))->SetHeightGridUnits(9);
    panel->OnSortSignalsBySource();
    panel->UpdateDisplayCache();
    const QMap<QString, QVariant> saved = panel->Settings();
    ASSERT_EQ(saved.value(RasterGLPanel::KEY_SelectedSigs).toList().size(), shown.size());

    panel.reset();
    panel = std::make_unique<ProbePanel>(cache, set.get(), false, nullptr, nullptr, saved);
    EXPECT_EQ(panel->Settings(), saved);
    EXPECT_EQ(panel->mSortCriteria, 2);
}

TEST_F(RasterSession, LinesOfSignalsTheSetDropsGoWithThemWhileTheServerRuns)
{
    panel->mSignalServer.start(QThread::HighestPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel->mSignalServer.CurrentBinEnd() != 0; }, 10000));
    QList<quint32> shown;
    for (int i = 0; i < 6; ++i)
        shown << Guid(2, 1, quint32(i)) << Guid(4, 1, quint32(i)) << Guid(6, 2, quint32(i));
    set->SetSelected(shown, true);  // one list: made while the server pauses
    ASSERT_EQ(panel->mGroupOfLine.size(), shown.size());

    // A line added and removed before the next tick leaves nothing behind.
    ASSERT_TRUE(set->SetSelected(Guid(8, 3, 0), true, true));
    ASSERT_TRUE(set->SetSelected(Guid(8, 3, 0), false, true));
    EXPECT_EQ(panel->Line(Guid(8, 3, 0)), nullptr);
    EXPECT_EQ(panel->mLineToReveal, nullptr);
    EXPECT_EQ(panel->mNewLines.size(), shown.size());

    // The set is told to leave out module 4: its lines go with its metadata.
    ASSERT_TRUE(set->SetModIDFilterMode(VexaSignalSet::FilterExclude));
    ASSERT_TRUE(set->AddModIDFilter(4));
    EXPECT_EQ(panel->mGroupOfLine.size(), 12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel->Line(Guid(4, 1, quint32(i))), nullptr);
    EXPECT_EQ(panel->mNewLines.size(), 12);

    // Every walk over the lines still finds sound ones.
    panel->OnSortSignalsBySourceOverlaid();
    panel->SetGroupsHighlighted(true);
    panel->ReassignLineColors();
    EXPECT_EQ(panel->Settings().value(RasterGLPanel::KEY_SelectedSigs).toList().size(), 12);
    // The bins keep coming for the lines that stayed.
    RasterLine* line = panel->Line(Guid(2, 1, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            line->Advance();
            return line->mBinCount >= 5;
        },
        10000));
}

// ---------------------------------------------------------------------------
// The picture against what the simulator sent: the small model's channels
// carry known sines and spikes, the clock is paused and advanced by the
// test, so the server's bins and the panel's columns are known to the tick.

namespace {

constexpr quint32 kBinTicks = 60;  // 2 ms bins at 30 kHz

class RasterPictureSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("small"), &why)) << why;
        model = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(model);
        const QJsonObject paused = net.sim.Run(QStringLiteral("clock pause"));
        ASSERT_TRUE(paused.value("ok").toBool());
        clock = quint32(net.sim.Run(QStringLiteral("status")).value("clock").toDouble());
        set = std::make_unique<VexaSignalSet>(net.client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        panel = std::make_unique<ProbePanel>(net.client.get(), set.get(), false, nullptr, nullptr,
                                             QMap<QString, QVariant>{{RasterGLPanel::KEY_RasterSpeed, 2}});
        panel->setFixedSize(1280, 720);
        ASSERT_TRUE(GLTest::ShowAndWait(panel.get()));
    }
    void TearDown() override
    {
        panel.reset();
        set.reset();
    }

    static quint32 Lfp(int ch) { return 1u << 24 | 2u << 16 | 2u << 8 | quint32(ch); }
    static quint32 Spikes(int ch) { return 1u << 24 | 2u << 16 | quint32(3 + ch) << 8; }
    const SimWaveform& Wave(quint32 guid) const
    {
        const SimStreamDef* s = model->Processor(1)->Module(2)->Stream(quint8(guid >> 8));
        return model->waveforms[size_t(s->sources[size_t(guid & 0xFF)])];
    }
    // The clock moves on by `ticks`; once the server has binned up to 600
    // ticks behind it, one tick of the panel.
    bool Advance(quint32 ticks)
    {
        if (!net.sim.Run(QStringLiteral("clock advance %1").arg(ticks)).value("ok").toBool())
            return false;
        clock += ticks;
        const bool binned = TestUtil::WaitUntil(
            [&] { return panel->mSignalServer.CurrentBinEnd() + VexaSignalServer::LatencyTicks + kBinTicks > clock; },
            20000);
        panel->Update();
        return binned;
    }
    static QRgb Rgb(const float* c) { return QColor::fromRgbF(c[0], c[1], c[2]).rgb(); }
    static bool Near(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
               && std::abs(qBlue(a) - qBlue(b)) <= 1;
    }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, image.height() - 1 - y); }
    // GL y of the top of the row holding a signal's line.
    int RowTop(quint32 guid) const
    {
        return panel->mVportHeight + panel->mVportOffsetY
               - panel->mGroupTops.at(panel->GroupIndexFromSignalGUID(guid));
    }

    TestUtil::LiveNetwork net;
    SimModelPtr model;
    quint32 clock = 0;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<ProbePanel> panel;
};

} // namespace

TEST_F(RasterPictureSession, ScrolledPictureTracesTheSentSignalsAndEqualsAFullRedraw)
{
    // Continuous rows of 121 and 200 pixels (the centre line their only
    // guide), spike rows at the 9 pixels new lines take.
    const QList<int> channels{0, 1, 2, 3};
    const QMap<int, int> heights{{0, 121}, {1, 200}, {2, 121}, {3, 200}};
    for (int ch : channels)
        ASSERT_TRUE(set->SetSelected(Lfp(ch), true, true)) << ch;
    for (int ch : {0, 1})
        ASSERT_TRUE(set->SetSelected(Spikes(ch), true, true)) << ch;
    panel->Update();  // starts the server
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel->mSignalServer.CurrentBinEnd() != 0; }, 20000));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(Advance(30 * kBinTicks));
    for (int ch : channels) {
        panel->Line(Lfp(ch))->SetHeightGridUnits(heights.value(ch));
        panel->Line(Lfp(ch))->SetDisplayRange(200);
    }
    panel->UpdateDisplayCache();
    panel->OnToggleRasterMode();
    ASSERT_EQ(panel->mRasterMode, 1);
    ASSERT_EQ(panel->mVportOffsetY, 0) << "every row in view";

    // Three seconds in steps of 150 bins fill the signal region; then fifty
    // paints of 10 columns each.
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(Advance(150 * kBinTicks));
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(Advance(10 * kBinTicks));
    ASSERT_EQ(panel->mBinsDrawn, panel->mBinsReceived);
    ASSERT_GT(panel->mBinsReceived, quint64(panel->mSignalRegionWidth));
    const QImage scrolled = panel->Picture();

    const int left = panel->mLabelWidth;
    const int right = panel->mPanelWidth;  // exclusive
    ASSERT_GT(right - left, 1000) << "room for two seconds";
    const quint32 end = panel->mSignalServer.CurrentBinEnd();
    const QRgb signal = Rgb(panel->ColorScheme()->signal);
    // Bin of column x: [start, start + 60).
    const auto binStart = [&](int x) { return end - quint32(right - x) * kBinTicks; };

    // Continuous lines: every column spans the sent samples of its bin and
    // reaches the previous bin's, within a pixel.
    for (int ch : channels) {
        SCOPED_TRACE(ch);
        const SimWaveform& w = Wave(Lfp(ch));
        const RasterLine* line = panel->Line(Lfp(ch));
        const int h = line->Height();
        const int lineTop = RowTop(Lfp(ch)) - 1;
        const int lineBottom = lineTop - h;
        const double centre = lineBottom + h / 2;
        const double p = h * double(line->mMetadata->mBitsToUnits) / (2.0 * line->mHalfDisplayRange);
        const auto extremes = [&](quint32 s, int* lo, int* hi) {
            *lo = 32767;
            *hi = -32768;
            for (quint32 t = (s + 29) / 30 * 30; t < s + kBinTicks; t += 30) {
                const int v = SimSignal::Sample(w, t, true);
                *lo = qMin(*lo, v);
                *hi = qMax(*hi, v);
            }
        };
        int worst = 0;
        for (int x = left + 1; x < right; ++x) {
            int lo, hi, prevLo, prevHi;
            extremes(binStart(x), &lo, &hi);
            extremes(binStart(x) - kBinTicks, &prevLo, &prevHi);
            const double y1 = centre + qMin(lo, prevHi) * p;
            const double y2 = centre + qMax(hi, prevLo) * p;
            int drawnLow = -1;
            int drawnHigh = -1;
            for (int y = lineBottom; y <= lineTop; ++y)
                if (Near(At(scrolled, x, y), signal)) {
                    if (drawnLow < 0)
                        drawnLow = y;
                    drawnHigh = y + 1;
                }
            ASSERT_GE(drawnLow, 0) << "column " << x;
            EXPECT_LE(std::abs(drawnLow - y1), 1.0) << "column " << x << ": " << drawnLow << " for " << y1;
            EXPECT_LE(std::abs(drawnHigh - y2), 1.0) << "column " << x << ": " << drawnHigh << " for " << y2;
            worst = qMax(worst, drawnHigh - drawnLow);
        }
        EXPECT_GT(worst, 1) << "the sine moves the line";
    }

    // Spike lines: a mark in exactly the columns whose bins hold a sent
    // spike.
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        const SimWaveform& w = Wave(Spikes(ch));
        const RasterLine* line = panel->Line(Spikes(ch));
        const int lineTop = RowTop(Spikes(ch)) - 1;
        const int mark = lineTop - line->Height() + line->Height() / 2 + 1;
        QList<int> expected;
        quint32 t = binStart(left + 1);
        quint32 s = 0;
        while (SimSignal::NextSpike(w, t, &s) && s < end) {
            expected << right - int((end - s + kBinTicks - 1) / kBinTicks);
            t = s + 1;
        }
        QList<int> marked;
        for (int x = left + 1; x < right; ++x)
            if (Near(At(scrolled, x, mark), signal))
                marked << x;
        EXPECT_GE(expected.size(), 20);
        EXPECT_EQ(marked, expected);
    }

    // Time grid bars a processor second (500 columns) apart, across the
    // rows.
    const QRgb grid = Rgb(panel->ColorScheme()->timeGrid);
    const int probeY = RowTop(Lfp(1)) - 3;
    QList<int> bars;
    for (int x = left + 1; x < right; ++x)
        if (Near(At(scrolled, x, probeY), grid))
            bars << x;
    ASSERT_GE(bars.size(), 2) << "region of " << right - left;
    for (int i = 1; i < bars.size(); ++i)
        EXPECT_NEAR(bars.at(i) - bars.at(i - 1), 500, 1);
    // In a spike row the bars show in its lowest pixel: the marks, drawn
    // over the bars, start at the row's middle, and a spike falls in the
    // column of a bar whenever the clock's phase puts it there (its
    // interval divides the second).
    const int spikeRowLow = RowTop(Spikes(0)) - panel->Line(Spikes(0))->Height();
    for (int x : bars)
        EXPECT_TRUE(Near(At(scrolled, x, spikeRowLow), grid)) << x;

    // A full redraw of the same state: the same signal region, the leftmost
    // column aside.
    panel->mRedrawRequested = true;
    panel->updateGL();
    const QImage full = panel->Picture();
    int differing = 0;
    QString first;
    for (int y = 0; y < full.height(); ++y)
        for (int x = left + 1; x < right; ++x)
            if (At(full, x, y) != At(scrolled, x, y) && differing++ == 0)
                first = QStringLiteral("(%1, %2): %3 against %4")
                            .arg(x)
                            .arg(y)
                            .arg(At(scrolled, x, y), 0, 16)
                            .arg(At(full, x, y), 0, 16);
    EXPECT_EQ(differing, 0) << first.toStdString();

    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        scrolled.save(QDir(dir).filePath(QStringLiteral("raster-session.png")));
    }
}
