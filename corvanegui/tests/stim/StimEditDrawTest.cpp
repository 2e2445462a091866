// The pattern preview's drawing, read from a recorder that the widget's own
// paint draws into, and pixel probes that the GL path draws the same.
// Patterns are the bank's default biphasic ones (phases of 0, 100, 100,
// 100, 0 and 99700 µs at 0, -3, 0, +3, 0, 0 steps; a 1000 ms train).
#include "StimEditTestSupport.h"

#include "RizavPattern.h"
#include "StimEditView.h"

#include <cfloat>
#include <cmath>
#include <functional>

using namespace StimEditTest;

namespace {

using Op = StimDrawRecorder::Op;
constexpr auto FillOp = StimDrawRecorder::FillOp;
constexpr auto OutlineOp = StimDrawRecorder::OutlineOp;
constexpr auto TextOp = StimDrawRecorder::TextOp;

// Fixture for the drawing tests. Shown() fills w and items, and w is null until then, so a test
// calls Shown() before it uses the widget.
class StimEditDraw : public Fixture
{
protected:
    // n items, the first selected, shown.
    Probe* Shown(int n)
    {
        w = Make();
        items = NewItems(n);
        w->SetItems(items);
        // A fatal assertion cannot be used in a function that returns a value, so a failed show is
        // recorded and the test goes on.
        EXPECT_TRUE(Show(w));
        return w;
    }
    // The cast is unchecked. It holds because the items come from NewItems(), whose patterns are
    // the Rizav ones described at the top.
    RizavPattern* Pattern(int i) const { return static_cast<RizavPattern*>(*items[i].pattern); }

    // Texts of one colour whose start lies right of x.
    static QStringList TextsRightOf(const QList<Op>& ops, const float* rgb, float x)
    {
        QStringList texts;
        // Text in the same colour to the left of x, such as the labels of a vertical axis, is left
        // out; text starting exactly at x counts.
        for (const Op& op : ops)
            if (op.kind == TextOp && op.SameColor(rgb) && op.x >= x)
                texts << op.text;
        return texts;
    }
    static bool HasTextStartingWith(const QList<Op>& ops, const QString& start)
    {
        for (const QString& t : Texts(ops))
            if (t.startsWith(start))
                return true;
        return false;
    }

    Probe* w = nullptr;
    QList<StimItem> items;
};

} // namespace

TEST_F(StimEditDraw, TheDefaultPatternWalksItsPhasesFromTheStartLine)
{
    Shown(1);
    const QList<Op> ops = w->Frame();
    const TRect wave = w->WaveRegion();
    const CorvaneColorScheme* scheme = w->ColorScheme();

    // Phases 1 to 3 filled side by side from x0; phase 4 has no length.
    const QList<Op> phases = Marks(ops, FillOp, StimEditGL::Fill_DEF, wave);
    ASSERT_EQ(phases.size(), 3);
    const QList<Op> start = Marks(ops, FillOp, StimEditGL::PeriodBdr_DEF, wave);
    ASSERT_EQ(start.size(), 1);
    // The start line is one pixel wide and as high as the region. Rectangles are given as left,
    // bottom, right, top.
    EXPECT_EQ(start[0].rect, TRect(start[0].rect.right - 1, wave.bottom, start[0].rect.right, wave.top));
    const float x0 = start[0].rect.right;
    EXPECT_EQ(phases[0].rect.left, x0);
    EXPECT_EQ(phases[1].rect.left, phases[0].rect.right);
    EXPECT_EQ(phases[2].rect.left, phases[1].rect.right);
    // 100 µs of 400: a quarter of the plot each.
    const float quarter = phases[0].rect.right - x0;
    // The plot's width is cut to whole pixels before it is divided: 403.6 pixels would give 403,
    // and 100.75 for each phase.
    EXPECT_FLOAT_EQ(quarter, std::trunc(wave.right - x0) / 4);
    EXPECT_FLOAT_EQ(phases[2].rect.right - x0, 3 * quarter);

    // -3 steps below the zero line, +3 above, the silent interval a pixel
    // high, at 160 µA over the region's height.
    const float yMid = phases[0].rect.bottom;
    // For a step of 1 µA and a region 320 pixels high this gives 3 * 1 * 320 / 160 = 6 pixels.
    const float steps3 = 3 * Pattern(0)->AmpStepSize() * std::trunc(wave.top - wave.bottom) / 160;
    EXPECT_FLOAT_EQ(phases[0].rect.top, yMid - steps3);
    EXPECT_EQ(phases[1].rect, TRect(phases[1].rect.left, yMid, phases[1].rect.right, yMid + 1));
    EXPECT_FLOAT_EQ(phases[2].rect.top, yMid + steps3);
    const QList<Op> outlines = Marks(ops, OutlineOp, StimEditGL::WaveBorder_DEF, wave);
    ASSERT_EQ(outlines.size(), 3);
    // Each outline is open along the zero line. For the negative phase too, SideTop is the edge at
    // the amplitude.
    for (const Op& o : outlines) {
        EXPECT_EQ(o.width, 2.0f);
        EXPECT_TRUE(o.sides & StimDraw::SideTop);
        EXPECT_FALSE(o.sides & StimDraw::SideBottom);
    }
    EXPECT_EQ(outlines[1].sides, unsigned(StimDraw::SideLeft | StimDraw::SideRight | StimDraw::SideTop));

    // The labels are running times, not phase lengths: each is the sum so far, and 400 is the end
    // of the plotted span.
    EXPECT_EQ(TextsRightOf(ops, scheme->xAxesScale, x0), (QStringList{"100", "200", "300", "400"}));
    // This colour is kept for the offset's own label, so without an offset no text may use it.
    EXPECT_EQ(Texts(ops, StimEditGL::PeriodBdr_DEF), QStringList{});
    const QString label = Network()->ChannelPhysLabel(Chan(1));
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("Waveform - ") + label)) << Texts(ops).join('|').toStdString();
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("y = \u00B5A")));
    EXPECT_FALSE(Texts(ops).contains(QStringLiteral("Preview")));
}

TEST_F(StimEditDraw, AnOffsetMovesTheStartAndPrefixesTheTimes)
{
    Shown(1);
    // SetOffset returns the offset in milliseconds, and the factor turns 0.05 into 50 µs. The
    // returned value is used, so the label is compared with what the pattern took.
    const float offset = Pattern(0)->SetOffset(0.05f, true) * 1000;
    ASSERT_GT(offset, 0.0f);
    const QList<Op> ops = w->Frame();
    const TRect wave = w->WaveRegion();
    const CorvaneColorScheme* scheme = w->ColorScheme();

    const QList<Op> phases = Marks(ops, FillOp, StimEditGL::Fill_DEF, wave);
    ASSERT_EQ(phases.size(), 3);
    const float x0 = phases[0].rect.left;
    // With an offset the line at the start gives up its strong colour and is drawn in the grid's
    // grey instead.
    EXPECT_TRUE(Marks(ops, FillOp, StimEditGL::PeriodBdr_DEF, wave).isEmpty());
    // Grid lines share this colour, so the start line is looked for by its exact rectangle among
    // all the marks.
    bool greyStart = false;
    for (const Op& op : Marks(ops, FillOp, scheme->gridMinor, wave))
        greyStart |= op.rect == TRect(x0 - 1, wave.bottom, x0, wave.top);
    EXPECT_TRUE(greyStart);
    // The plus sign tells that the times count from the end of the offset and not from the start
    // of the period.
    EXPECT_EQ(TextsRightOf(ops, scheme->xAxesScale, x0), (QStringList{"+100", "+200", "+300", "+400"}));
    EXPECT_EQ(Texts(ops, StimEditGL::PeriodBdr_DEF), QStringList{QStringLiteral("%1 \u00B5s").arg(double(offset), 0, 'f', 0)});
    EXPECT_EQ(offset, 50.0f);
    // The period shows where the active part starts.
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("0.05 msec")));
}

namespace {

// One variation of the default pattern: the change to make to it and the two titles that must then
// appear.
struct TrainCase
{
    const char* name;
    std::function<void(RizavPattern*)> edit;
    QString periodTitle;
    QString trainTitle;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const TrainCase& c, std::ostream* os)
{
    *os << c.name;
}

class StimEditTrain : public StimEditDraw, public ::testing::WithParamInterface<TrainCase>
{
};

} // namespace

TEST_P(StimEditTrain, PeriodAndTrainShowTheirBars)
{
    const TrainCase& c = GetParam();
    Shown(1);
    RizavPattern* p = Pattern(0);
    // The pattern is changed after the widget is shown, so the frame taken next must read it
    // afresh.
    c.edit(p);
    const QList<Op> ops = w->Frame();
    const QStringList texts = Texts(ops);
    EXPECT_TRUE(texts.contains(c.periodTitle)) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(c.trainTitle)) << texts.join('|').toStdString();

    // The cycle count is the number of whole periods in the train. An endless train has a special
    // value, which the checks below treat apart.
    const int n = p->CycleCount();
    const bool endless = n == Stim::Continuous;
    const TRect R = w->TrainRegion();
    const TRect bar = w->TrainBar();
    // Pixels for one millisecond: a region 800 pixels wide would give 0.5, so a train of 1000 ms
    // would take 500.
    const float px = (R.right - R.left) / 1600.0f;  // the default train span, ms
    // Bars may run past the right edge of their regions.
    auto beyond = [](const TRect& r) { return TRect(r.left, r.bottom, 1e9f, r.top); };
    // The whole-period bar and the train bar only for more than one pulse.
    EXPECT_EQ(Marks(ops, OutlineOp, StimEditGL::PeriodBdr_DEF, beyond(w->PeriodRegion())).size(), n != 1 ? 1 : 0);
    const QList<Op> trainOutline = Marks(ops, OutlineOp, StimEditGL::TrainBdr_DEF, beyond(R));
    ASSERT_EQ(trainOutline.size(), n != 1 ? 1 : 0);
    if (n != 1) {
        EXPECT_EQ(trainOutline[0].rect, bar);
        // The numbers are side flags. A finite train has all four sides; an endless one lacks flag
        // 2 and stops at the region's right edge.
        EXPECT_EQ(trainOutline[0].sides, endless ? 1u | 4u | 8u : 15u);
        EXPECT_EQ(bar.right, endless ? R.right : bar.left + p->TrainLength() * px + 1);
    }
    // A period cell per pulse while they fit, each with its pulse marker.
    const QList<Op> cells = Marks(ops, OutlineOp, StimEditGL::PeriodBdrDim_DEF, beyond(R));
    const QList<Op> pulses = Marks(ops, FillOp, StimEditGL::TrainWav_DEF, R);
    const float pp = p->Period() * px;
    // A pulse that starts inside the region counts even if its period runs past the edge, hence
    // the rounding up. With 750 pixels left and 100 for a period, 8 fit.
    const int fitting = int(std::ceil((R.right - bar.left) / pp));
    EXPECT_EQ(pulses.size(), std::min(n, fitting));
    // A single pulse gets its marker but no cell around it, in the same way as it gets no period
    // or train bar.
    EXPECT_EQ(cells.size(), n >= 2 ? pulses.size() : 0);
    for (int k = 1; k < cells.size(); ++k)
        EXPECT_FLOAT_EQ(cells[k].rect.right - cells[k - 1].rect.right, pp) << k;
    // What is left after the whole periods, in the error colours.
    const QList<Op> rest = Marks(ops, FillOp, StimEditGL::TrainErrBg_DEF, R);
    // For a period of 300 ms and a train of 1000 ms, three periods end at 900 ms, and the last 100
    // ms are marked as the rest.
    if (p->TrainPeriodMismatch(Stim::Magnitude) > 0.05f) {
        ASSERT_EQ(rest.size(), 1);
        // The fill starts where the last whole period ends and stays one pixel inside the train
        // bar on its other sides.
        EXPECT_EQ(rest[0].rect, TRect(bar.left + n * p->Period() * px, bar.bottom + 1, bar.right - 1, bar.top - 1));
        EXPECT_EQ(Marks(ops, OutlineOp, StimEditGL::TrainErrBdr_DEF, R).size(), 1);
    } else {
        EXPECT_TRUE(rest.isEmpty());
    }
}

// A train of 100 ms equals the default period and so holds one pulse, while FLT_MAX is the length
// that makes a train endless.
INSTANTIATE_TEST_SUITE_P(
    Cases, StimEditTrain,
    ::testing::Values(
        TrainCase{"Default", [](RizavPattern*) {}, "Period - 100.00 msec (10.00 Hz)", "Train - 1000 msec (10 pulses)"},
        TrainCase{"SinglePulse", [](RizavPattern* p) { p->SetTrainLength(100); }, "Period - single pulse",
                  "Train - single pulse"},
        TrainCase{"Continuous", [](RizavPattern* p) { p->SetTrainLength(FLT_MAX); },
                  "Period - 100.00 msec (10.00 Hz)", "Train - continuous"},
        TrainCase{"PeriodInSeconds",
                  [](RizavPattern* p) {
                      // A period of 2000 ms is longer than the 1600 ms span, so one of the two
                      // pulses is drawn although the title names both.
                      p->SetPeriod(2000);
                      p->SetTrainLength(4000);
                  },
                  "Period - 2.00 sec (0.50 Hz)", "Train - 4000 msec (2 pulses)"},
        TrainCase{"RemainderAfterWholePeriods",
                  [](RizavPattern* p) {
                      // 1000 / 300 is cut to 3 whole pulses, which leaves the remainder that the
                      // error colours show.
                      p->SetPeriod(300);
                      p->SetTrainLength(1000);
                  },
                  "Period - 300.00 msec (3.33 Hz)", "Train - 1000 msec (3 pulses)"}),
    [](const ::testing::TestParamInfo<TrainCase>& i) { return std::string(i.param.name); });

TEST_F(StimEditDraw, EqualPatternsShowAsMultipleAndDifferentOnesOnlyInTheColumn)
{
    Shown(3);
    // Two of the three items are selected and still have equal patterns, so one waveform can stand
    // for both.
    w->SetSelected(UIntList{Chan(1), Chan(2)});
    QList<Op> ops = w->Frame();
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("Waveform - Multiple")));
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("Preview")));

    Pattern(1)->SetPhase1Amp(2 * Pattern(1)->Phase1Amp());
    // If doubling the amplitude left the patterns equal, the checks below would be testing the
    // wrong case, so the test stops here.
    ASSERT_FALSE(Pattern(1)->Equals(Pattern(0)));
    ops = w->Frame();
    EXPECT_TRUE(Texts(ops).contains(QStringLiteral("Preview")));
    for (const char* region : {"Waveform", "Period", "Train"})
        EXPECT_FALSE(HasTextStartingWith(ops, QLatin1String(region))) << region;
    // Not just the titles go: with differing patterns nothing in the whole widget may be outlined
    // in this border colour.
    EXPECT_TRUE(Marks(ops, OutlineOp, w->ColorScheme()->borderDim, w->WholeRegion()).isEmpty());

    w->SetSelected(UIntList{});
    ops = w->Frame();
    EXPECT_FALSE(HasTextStartingWith(ops, QStringLiteral("Waveform")));
}

TEST_F(StimEditDraw, CellsDrawLessAsTheyShrink)
{
    // The item counts are picked so that the cells fall into three height bands: 25 pixels and
    // more, 15 to 25, and under 15.
    for (int n : {5, 16, 22}) {
        SCOPED_TRACE(n);
        // Each count starts from nothing. The widgets go first, so none is left showing patterns
        // when the score and the bank are cleared.
        mWidgets.clear();
        mScore->Clear();
        mBank->Clear();
        Shown(n);
        w->SetSelected(UIntList{Chan(2)});
        // The score gets the third item while the second is selected, so the marker and the
        // highlight cannot be mistaken for each other.
        mScore->Add(items[2].channel, items[2].pattern);
        const QList<Op> ops = w->Frame();
        const CorvaneColorScheme* scheme = w->ColorScheme();
        const float h = w->Cell(Chan(1)).top - w->Cell(Chan(1)).bottom;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const unsigned int channel = Chan(unsigned(i + 1));
            const TRect cell = w->Cell(channel);
            const bool selected = channel == Chan(2);
            // Phases only from 25 pixels, the outline from 15; below that a
            // selected cell shows itself in its label's colour.
            EXPECT_EQ(Marks(ops, OutlineOp, StimEditGL::WaveBdrThin_DEF, cell).isEmpty(), h < 25);
            const float* outline = selected ? scheme->borderHlght : scheme->border;
            EXPECT_EQ(Marks(ops, OutlineOp, outline, cell).size(), h >= 15 ? 1 : 0);
            const float* labelColor = selected && h < 15 ? scheme->borderHlght : scheme->title;
            // Labels are searched without limits to their place, since the text's start point need
            // not lie in the cell. The channel's own label must then occur exactly once in the
            // expected colour.
            EXPECT_EQ(Texts(Marks(ops, TextOp, labelColor, TRect(-1e9f, -1e9f, 1e9f, 1e9f))).count(
                          Network()->ChannelPhysLabel(channel)),
                      1);
            // The selected cell's background lasts down to 10 pixels, below the 15 at which the
            // outline goes.
            EXPECT_EQ(Marks(ops, FillOp, scheme->bgAlt, cell).size(), selected && h >= 10 ? 1 : 0);
            // The score's pattern carries its marker.
            const QList<Op> marker = Marks(ops, FillOp, StimEditGL::TrainBdr_DEF, cell);
            ASSERT_EQ(marker.size(), i == 2 ? 1 : 0);
            if (i == 2) {
                // The marker is a square of 4 pixels, set 2 pixels in from the cell's top right
                // corner.
                EXPECT_EQ(marker[0].rect, TRect(cell.right - 6, cell.top - 6, cell.right - 2, cell.top - 2));
            }
        }
        // These checks guard the choice of counts: if a layout change moved a count out of its
        // band, that band would otherwise go untested unnoticed.
        if (n == 5) {
            EXPECT_GE(h, 25.0f);
        } else if (n == 16) {
            EXPECT_TRUE(h >= 15 && h < 25) << h;
        } else {
            EXPECT_LT(h, 15.0f);
        }
    }
}

TEST_F(StimEditDraw, ScaleControlsShowOnlyWhileTheCursorIsInside)
{
    Shown(2);
    using S = StimEditGL;
    // Counts the fills that match the body of one of the four scale controls in both colour and
    // exact rectangle.
    auto bodies = [this](const QList<Op>& ops) {
        int found = 0;
        for (const Op& op : ops)
            for (S::Scale s : {S::WaveTime, S::WaveAmp, S::PeriodTime, S::TrainTime})
                found += op.kind == FillOp && op.SameColor(S::Faint_DEF) && op.rect == w->ScaleControl(s).body;
        return found;
    };
    EXPECT_EQ(bodies(w->Frame()), 0);

    // The widget has to settle before the cursor moves in, so that paints still under way do not
    // disturb the count taken below.
    ASSERT_TRUE(Settle(w));
    ASSERT_TRUE(MoveCursor(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2))));
    const int before = w->paints;
    w->Update();
    w->Update();
    // The first update paints because the cursor is now inside. The second finds nothing changed
    // and must not paint again.
    EXPECT_EQ(w->paints, before + 1);
    const QList<Op> ops = w->Frame();
    EXPECT_EQ(bodies(ops), 4);
    // The plus button's glyph: a bar across and one up.
    const S::ScaleCtrl ctrl = w->ScaleControl(S::WaveTime);
    const QList<Op> glyphs = Marks(ops, FillOp, S::TrainBdr_DEF, ctrl.plus);
    ASSERT_EQ(glyphs.size(), 2);
    EXPECT_EQ(glyphs[0].rect.right - glyphs[0].rect.left, 9.0f);
    EXPECT_EQ(glyphs[1].rect.top - glyphs[1].rect.bottom, 9.0f);
    // The minus button has the horizontal bar alone, so one mark is found where the plus button
    // has two.
    EXPECT_EQ(Marks(ops, FillOp, S::TrainBdr_DEF, ctrl.minus).size(), 1);
    w->ManualUpdate();
    Screenshot(w, QStringLiteral("stimedit-cursor-inside"));
}

TEST_F(StimEditDraw, TheGLPathDrawsWhatTheRecorderSaw)
{
    Shown(4);
    // A score pattern and a selected cell give the frame two coloured places to probe: the marker
    // in cell 2 and the phases in the waveform.
    mScore->Add(items[1].channel, items[1].pattern);
    w->SetSelected(UIntList{Chan(1)});
    const QList<Op> ops = w->Frame();
    const QList<Op> phases = Marks(ops, FillOp, StimEditGL::Fill_DEF, w->WaveRegion());
    const QList<Op> marker = Marks(ops, FillOp, StimEditGL::TrainBdr_DEF, w->Cell(Chan(2)));
    ASSERT_EQ(phases.size(), 3);
    ASSERT_EQ(marker.size(), 1);

    // The recorder's frame is not on the screen, so the widget is painted once more through GL.
    // Its context is then made current and the drawing finished before pixels are read.
    w->ManualUpdate();
    w->makeCurrent();
    glFinish();
    const TRect& p = phases[0].rect;
    // The middle of the phase is probed, away from the outline. Averaging the edges works even
    // though this phase has its top below its bottom.
    const QColor phase = GLTest::ReadPixel(int((p.left + p.right) / 2), int((p.bottom + p.top) / 2));
    EXPECT_TRUE(GLTest::Near(phase, 0.2f, 0.2f, 0.2f)) << phase.name().toStdString();
    // Two pixels in from the corner of a marker 4 pixels wide is its middle, so blended edges do
    // not affect the colour.
    const QColor mark = GLTest::ReadPixel(int(marker[0].rect.left) + 2, int(marker[0].rect.bottom) + 2);
    EXPECT_TRUE(GLTest::Near(mark, 0.5f, 0.5f, 0.8f)) << mark.name().toStdString();
    Screenshot(w, QStringLiteral("stimedit-preview"));
}

// Shown in its host the grid is a child window: single-buffered, Mesa's
// software driver crashed painting it.
TEST_F(StimEditDraw, TheHostShowsItsGridDoubleBuffered)
{
    // The host makes its own grid, so Shown() is not called and w stays null; items is still
    // filled because Pattern() reads it.
    StimEditView view(Network(), mScore.get(), false, nullptr, {});
    view.resize(700, 450);
    items = NewItems(6);
    Pattern(3)->SetOffset(0.05f, true);
    view.SetItems(items);
    view.SelectItems({items[3]});
    mScore->Add(items[0].channel, items[0].pattern);
    ASSERT_TRUE(GLTest::ShowAndWait(&view));
    // The update is repeated while waiting, because the grid's GL set-up may take several rounds
    // of events, and what follows needs a grid that is ready.
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        view.Update();
        return view.GL()->IsInitialised();
    }));
    EXPECT_TRUE(view.GL()->format().doubleBuffer());
    view.ManualUpdate();
    Screenshot(&view, QStringLiteral("stimedit-view"));
    // Items count from 0 and channels from 1, so selecting items[3] in the host must reach the
    // grid as channel 4.
    EXPECT_EQ(view.GL()->SelectedChannels(), UIntList{Chan(4)});
}


