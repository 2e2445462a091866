// The panel's scale, height, range, fit, viewport, mode and auto-fit
// commands over the full model's catalog, with the signals they emit; the
// panel is not shown (its label and window arithmetic run as after GL
// set-up).
#include "RasterTestSupport.h"

#include <QSignalSpy>

namespace {

// The index is OR-ed into the low byte, so it must stay below 256 or it would alter the byte
// above: Analog(3) is 0x01210103.
constexpr quint32 Analog(int i)
{
    return 1u << 24 | 33u << 16 | 1u << 8 | quint32(i);
}

class RasterCommandTest : public RasterFullModel
{
protected:
    // The base set-up has to run before MakePanel, and the fields come last because they belong to
    // the new panel. The fixed sizes give every test the same arithmetic; a test that needs
    // another viewport overwrites them.
    void SetUp() override
    {
        RasterFullModel::SetUp();
        MakePanel();
        panel->mGLReady = true;
        panel->mPanelWidth = 1100;
        panel->mVportHeight = 600;
    }
    // Selecting leaves new-line and reveal state pending; it is dropped here so that it cannot
    // influence the heights or offsets a test sets. The cache is rebuilt last, which brings
    // mGroupTops in line with the selection.
    void Add(const QList<quint32>& guids)
    {
        Select(guids);
        panel->mNewLines.clear();
        panel->mLineToReveal = nullptr;
        panel->UpdateDisplayCache();
    }
    // Clears first, so the highlight ends up as exactly the groups of these signals. An empty list
    // leaves nothing highlighted.
    void Highlight(const QList<quint32>& guids)
    {
        panel->SetGroupsHighlighted(false);
        for (quint32 g : guids)
            panel->SetGroupHighlighted(panel->GroupFromSignalGUID(g), true, false);
    }
    RasterLine* L(quint32 guid) { return panel->Line(guid); }
    // Every slot of the line's ring holds [lo, hi].
    static void FillRing(RasterLine* line, float lo, float hi)
    {
        for (int i = 0; i < RasterLineBinCount; ++i) {
            line->mBinMin[i] = lo;
            line->mBinMax[i] = hi;
            // With scale 1 the written lo and hi are themselves the values that the range commands
            // measure.
            line->mBinScale[i] = 1.0f;
        }
    }
};

TEST_F(RasterCommandTest, TimeScaleStepsAndTheTimeWindow)
{
    panel->mSignalRegionWidth = 1000;
    QSignalSpy window(panel.get(), &RasterGLPanel::TimeWindowChanged);
    QSignalSpy widths(panel.get(), &RasterGLPanel::SignalRegionWidthChanged);
    // 1000 columns at 40 ms each span 40 s. The width list holds the same product for the seven
    // scales, 2 to 80 ms, and 40 ms is index 5 of them.
    panel->mMsecPerBin = 40;
    panel->UpdateTimeWindow();
    ASSERT_EQ(window.size(), 1);
    EXPECT_EQ(window.at(0).at(0).toFloat(), 40.0f);
    ASSERT_EQ(widths.size(), 1);
    EXPECT_EQ(widths.at(0).at(0).value<QList<float>>(), (QList<float>{2, 4, 6, 10, 20, 40, 80}));
    EXPECT_EQ(widths.at(0).at(1).toInt(), 5);
    // Nothing has changed since the first call, so neither signal may be sent again.
    panel->UpdateTimeWindow();
    EXPECT_EQ(window.size(), 1);
    EXPECT_EQ(widths.size(), 1);

    // Each case sets its own starting scale, so the order does not matter. Both ends of the table
    // hold: 80 stays 80 and 2 stays 2.
    const struct
    {
        int from;
        void (RasterGLPanel::*command)();
        int to;
    } steps[] = {
        {40, &RasterGLPanel::OnIncreaseTimeScale, 80},
        {80, &RasterGLPanel::OnIncreaseTimeScale, 80},
        {2, &RasterGLPanel::OnDecreaseTimeScale, 2},
        {7, &RasterGLPanel::OnIncreaseTimeScale, 4},  // not in the table: from index 0
        {10, &RasterGLPanel::OnDecreaseTimeScale, 6},
    };
    for (const auto& s : steps) {
        panel->mMsecPerBin = s.from;
        (panel.get()->*s.command)();
        EXPECT_EQ(panel->mMsecPerBin, s.to) << s.from;
    }
    // 7 ms counts as index 0, so asking for index 0 changes nothing. Index 7 is past the end and
    // is ignored; index 6, the last, gives 80 ms and with 1000 columns an 80 s window.
    panel->mMsecPerBin = 7;
    panel->OnSetTimeScaleIndex(0);
    EXPECT_EQ(panel->mMsecPerBin, 7);
    panel->OnSetTimeScaleIndex(7);
    EXPECT_EQ(panel->mMsecPerBin, 7);
    panel->OnSetTimeScaleIndex(6);
    EXPECT_EQ(panel->mMsecPerBin, 80);
    EXPECT_EQ(panel->mTimeWindowSec, 80.0f);
}

TEST_F(RasterCommandTest, HeightCommandsStepEqualiseFitAndKeepTheTopRow)
{
    Add({Raw(0), Raw(1), Raw(2), Raw(3), Raw(4), Raw(5), Raw(6), Raw(7), Spike(0)});
    // Off the table: both steps go to 9.
    Highlight({Raw(0)});
    for (bool increase : {true, false}) {
        // Set again for each direction, because the previous pass has already moved the line to 9.
        L(Raw(0))->SetHeightGridUnits(50);
        panel->ChangeHeightOfHighlighted(increase, false);
        EXPECT_EQ(L(Raw(0))->Height(), 9) << increase;
    }
    // 9 and 31 average 20: 21 for both.
    Highlight({Raw(0), Raw(1)});
    // The other line is still at 9 from the loop above; this test carries its heights on from step
    // to step.
    L(Raw(1))->SetHeightGridUnits(31);
    panel->OnLineHeightSetEqual();
    EXPECT_EQ(L(Raw(0))->Height(), 21);
    EXPECT_EQ(L(Raw(1))->Height(), 21);
    // Only limited lines: 9, each within its limit.
    L(Raw(2))->SetMaxHeight(13);
    Highlight({Raw(2), Spike(0)});
    panel->OnLineHeightSetEqual();
    EXPECT_EQ(L(Raw(2))->Height(), 9);
    EXPECT_EQ(L(Spike(0))->Height(), 9);

    // A row at the viewport top stays there when a row above it grows.
    panel->mVportHeight = 60;
    // Raw(0) grows from 21 to 31, which pushes the later rows down by 10 pixels. The offset has to
    // move by the same 10, hence the comparison with the top as it is after the command.
    panel->mVportOffsetY = panel->mGroupTops.at(3);
    Highlight({Raw(0)});
    panel->OnLineHeightIncrease();
    EXPECT_EQ(L(Raw(0))->Height(), 31);
    EXPECT_EQ(panel->mVportOffsetY, panel->mGroupTops.at(3));

    // Four rows fit into 600 pixels at 101 (150 each at most), first.
    panel->mVportHeight = 600;
    Highlight({Raw(3), Raw(5), Raw(6), Raw(7)});
    panel->OnLineGroupAndFitToScreen();
    for (quint32 g : {Raw(3), Raw(5), Raw(6), Raw(7)})
        EXPECT_EQ(L(g)->Height(), 101);
    // The highlighted rows become neighbours from index 3 on, so Raw(4) no longer stands between
    // Raw(3) and Raw(5).
    EXPECT_EQ(panel->RowGUIDs().mid(3, 4), (QList<quint32>{Raw(3), Raw(5), Raw(6), Raw(7)}));
}

TEST_F(RasterCommandTest, OverAHundredRowsFitAtTheSmallestHeight)
{
    QList<quint32> guids;
    // 3 * 32 + 4 makes 100 signals. Shared out over 600 pixels that is 6 each, less than the
    // smallest height, so the rows stay at 9 and run past the viewport.
    for (int i = 0; i < 32; ++i)
        guids << Raw(i) << Lfp(i) << Spike(i);
    for (int i = 0; i < 4; ++i)
        guids << Analog(i);
    Add(guids);
    // Spike signals bring their previews along.
    ASSERT_GE(panel->mGroups.size(), 100);
    panel->SetGroupsHighlighted(true);
    panel->OnLineGroupAndFitToScreen();
    for (const RasterLine* line : panel->mGroupOfLine.keys())
        EXPECT_EQ(line->Height(), 9) << std::hex << line->mMetadata->mGUID;
}

TEST_F(RasterCommandTest, RangeCommands)
{
    Add({Raw(0), Raw(1), Spike(0)});
    L(Raw(0))->SetDisplayRange(100);
    L(Raw(1))->SetDisplayRange(1000);
    Highlight({Raw(0), Raw(1), Spike(0)});
    ASSERT_TRUE(L(Spike(0))->mDisplayRangeIsFixed);
    // 550 on average: 1000; the fixed line neither counts nor changes.
    const int before = panel->mRangeChangeCount;
    panel->OnLineDisplayRangeSetEqual();
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 1000);
    EXPECT_EQ(L(Raw(1))->mHalfDisplayRange, 1000);
    EXPECT_EQ(L(Spike(0))->mHalfDisplayRange, 500);
    EXPECT_EQ(panel->mRangeChangeCount, before + 1);
    // Steps change it; smaller traces take the next larger range.
    panel->OnLineDisplayRangeDecrease();
    EXPECT_EQ(L(Spike(0))->mHalfDisplayRange, 1000);
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 2000);
    // Far more steps than the table has; the range stops at its lowest entry, 1.
    panel->ChangeRangeOfHighlighted(-100);
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 1);

    // Auto-adjust to the recent maximum magnitude, fixed lines too.
    FillRing(L(Raw(0)), -10.0f, 73.9f);
    FillRing(L(Raw(1)), 0.0f, 0.0f);
    FillRing(L(Spike(0)), -6.0e7f, 1.0f);
    panel->OnLineDisplayRangeAutoAdjust();
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 100);
    EXPECT_EQ(L(Raw(1))->mHalfDisplayRange, 1);
    EXPECT_EQ(L(Spike(0))->mHalfDisplayRange, 50000000);

    // Auto-fit: half the span, up the table; nothing without a highlight.
    FillRing(L(Raw(0)), 0.0f, 3000.0f);
    FillRing(L(Raw(1)), 0.0f, 1.0f);
    panel->HandleAutoFitMode();
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 2000);
    EXPECT_EQ(L(Raw(1))->mHalfDisplayRange, 1);
    EXPECT_TRUE(L(Raw(0))->mCenterOnAverage);
    panel->HandleAutoFitReset();
    EXPECT_FALSE(L(Raw(0))->mCenterOnAverage);
    EXPECT_EQ(L(Raw(0))->mHalfDisplayRange, 2000);

    panel->SetGroupsHighlighted(false);
    // Cleared after the highlights are removed, so that a request found below could only come from
    // HandleAutoFitMode.
    panel->mRedrawRequested = false;
    const int count = panel->mRangeChangeCount;
    panel->HandleAutoFitMode();
    EXPECT_FALSE(panel->mRedrawRequested);
    EXPECT_EQ(panel->mRangeChangeCount, count);
    EXPECT_FALSE(L(Raw(0))->mCenterOnAverage);
}

TEST_F(RasterCommandTest, ViewportClippingModesPauseAndMeasureTool)
{
    panel->mSignalRegionWidth = 800;
    QSignalSpy measure(panel.get(), &RasterGLPanel::MeasureToolToggled);
    // In this state the toggle is refused: the tool stays off and no signal reports a change.
    panel->OnToggleMeasureTool();
    EXPECT_EQ(measure.size(), 0);
    EXPECT_FALSE(panel->mMeasureToolOn);

    panel->mTotalHeight = 2000;
    panel->mVportHeight = 500;
    panel->mRedrawRequested = false;
    // Offsets are clamped to 0 and to total minus viewport height, 2000 - 500 = 1500. Repeating
    // the request clamps to the same place, and an unmoved view asks for no redraw.
    panel->OnSignalViewportTranslationRequested(-5, 10000);
    EXPECT_EQ(panel->mVportOffsetX, 0);
    EXPECT_EQ(panel->mVportOffsetY, 1500);
    EXPECT_TRUE(panel->mRedrawRequested);
    panel->mRedrawRequested = false;
    panel->OnSignalViewportTranslationRequested(-5, 10000);
    EXPECT_FALSE(panel->mRedrawRequested);

    QSignalSpy clipping(panel.get(), &RasterGLPanel::ClippingChanged);
    // Setting the present value is silent; only a real change is signalled.
    panel->SetSignalsClipped(panel->mClipping);
    EXPECT_EQ(clipping.size(), 0);
    panel->SetSignalsClipped(!panel->mClipping);
    EXPECT_EQ(clipping.size(), 1);

    QSignalSpy modes(panel.get(), &RasterGLPanel::RasterModeToggled);
    QSignalSpy pauses(panel.get(), &RasterGLPanel::RasterPauseToggled);
    // Changing the mode during a pause gives 2, which is reported once and saved in the settings.
    // Ending the pause returns to 1, so the next toggle reaches 0 and the drawing column starts
    // again at the right edge of the labels.
    panel->mRasterMode = 1;
    panel->OnToggleRasterPaused();
    panel->OnToggleRasterMode();
    ASSERT_EQ(modes.size(), 1);
    EXPECT_EQ(modes.at(0).at(0).toInt(), 2);
    EXPECT_EQ(panel->mRasterMode, 2);
    EXPECT_EQ(panel->Settings().value(RasterGLPanel::KEY_RasterMode).toInt(), 2);
    panel->OnToggleRasterPaused();
    EXPECT_EQ(panel->mRasterMode, 1);
    ASSERT_EQ(pauses.size(), 2);
    EXPECT_TRUE(pauses.at(0).at(0).toBool());
    EXPECT_FALSE(pauses.at(1).at(0).toBool());
    panel->OnToggleRasterMode();
    EXPECT_EQ(panel->mRasterMode, 0);
    EXPECT_EQ(panel->mDrawX, panel->mLabelWidth);
}

} // namespace
