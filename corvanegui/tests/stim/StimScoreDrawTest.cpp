// The score view's drawing, read from a recorder that the widget's own
// paint draws into, and pixel probes that the GL path draws the same.
// Patterns are the bank's default biphasic ones (first current at 100 µs,
// a 100 ms period unless a test sets another).
#include "StimScoreTestSupport.h"

#include <cfloat>
#include <cmath>

using namespace StimScoreTest;

namespace {

using Op = StimDrawRecorder::Op;
constexpr auto FillOp = StimDrawRecorder::FillOp;
constexpr auto OutlineOp = StimDrawRecorder::OutlineOp;

// Visible span 1000 ms; the all-time span follows the score.
const QMap<QString, QVariant> kOneSecond{{"KEY_PatternViewTimeScaleIndex", 3}, {"KEY_TimeSliderTimeScaleIndex", 3}};

class StimScoreDraw : public Fixture
{
protected:
    Probe* Shown(QMap<QString, QVariant> settings = kOneSecond)
    {
        w = Make(settings);
        EXPECT_TRUE(Show(w));
        return w;
    }
    // The item body of the only pattern of a channel: its fill.
    Op Body(const QList<Op>& ops) const
    {
        const QList<Op> fills = Marks(ops, FillOp, StimScoreGL::Fill_DEF, w->PanelRgn());
        EXPECT_FALSE(fills.isEmpty());
        return fills.isEmpty() ? Op() : fills.first();
    }
    Op BodyOutline(const QList<Op>& ops) const
    {
        const QList<Op> o = Marks(ops, OutlineOp, StimScoreGL::TrainBdr_DEF, w->PanelRgn());
        EXPECT_EQ(o.size(), 1);
        return o.isEmpty() ? Op() : o.first();
    }
    QList<Op> PulseMarks(const QList<Op>& ops) const
    {
        return Marks(ops, FillOp, StimScoreGL::TrainWav_DEF, w->PanelRgn());
    }

    Probe* w = nullptr;
};

} // namespace

TEST_F(StimScoreDraw, UnfinishedPeriodShowsRedAtTheEnd)
{
    Add(Chan(1), 1000, 300);
    Shown({{"KEY_PatternViewTimeScaleIndex", 4}, {"KEY_TimeSliderTimeScaleIndex", 4}});
    const QList<Op> ops = w->Frame();
    const float k = w->PxPerMs();
    const Op body = Body(ops);
    EXPECT_FLOAT_EQ(body.rect.left, w->TimeToX(0) + 1);  // clipped to the panel's left + 1
    EXPECT_FLOAT_EQ(body.rect.right, w->TimeToX(1000));

    const QList<Op> tail = Marks(ops, FillOp, StimScoreGL::TrainErrBg_DEF, w->PanelRgn());
    ASSERT_EQ(tail.size(), 1);
    EXPECT_NEAR(tail[0].rect.right - tail[0].rect.left, 100 * k - 1, 0.01);
    EXPECT_FLOAT_EQ(tail[0].rect.right, body.rect.right - 1);
    const QList<Op> border = Marks(ops, OutlineOp, StimScoreGL::TrainErrBdr_DEF, w->PanelRgn());
    ASSERT_EQ(border.size(), 1);
    EXPECT_EQ(border[0].rect, tail[0].rect);
    EXPECT_EQ(border[0].sides, unsigned(StimDraw::SidesAll));
    // Three whole cycles of 300 ms: a mark at the first current of each.
    const QList<Op> marks = PulseMarks(ops);
    ASSERT_EQ(marks.size(), 3);
    EXPECT_FLOAT_EQ(marks[1].rect.left - marks[0].rect.left, 300 * k - 1);

    // The GL path draws the same.
    w->ManualUpdate();
    w->makeCurrent();
    glFinish();
    const QColor fill = GLTest::ReadPixel(int(body.rect.left) + 5, int(body.rect.bottom) + 2);
    EXPECT_TRUE(GLTest::Near(fill, 0.12f, 0.12f, 0.12f)) << fill.name().toStdString();
    const TRect& t = tail[0].rect;
    const QColor red = GLTest::ReadPixel(int((t.left + t.right) / 2), int((t.bottom + t.top) / 2));
    EXPECT_TRUE(GLTest::Near(red, 0.4f, 0.2f, 0.2f)) << red.name().toStdString();
    Screenshot(w, QStringLiteral("stimscore-view"));
}

TEST_F(StimScoreDraw, TrainEdgesFollowTheWindow)
{
    // 300 ms on pin 1, continuous on pin 2; the window at 100 to 1100 ms.
    Add(Chan(1), 300);
    Add(Chan(2), FLT_MAX, 300);
    Shown();
    ASSERT_EQ(w->VisTime(), 1000.0f);
    w->SetTimeOffset(100);
    ASSERT_EQ(w->TimeOffset(), 100.0f);
    const QList<Op> ops = w->Frame();
    const TRect panel = w->PanelRgn();

    const QList<Op> outlines = Marks(ops, OutlineOp, StimScoreGL::TrainBdr_DEF, panel);
    ASSERT_EQ(outlines.size(), 2);
    const float yEndless = w->ScoreHeightToY(w->LineRects().value(Chan(2)).bottom + 2);
    for (const Op& o : outlines) {
        const bool isEndless = o.rect.bottom == yEndless;
        SCOPED_TRACE(isEndless);
        // Cut by the window: no left side; the endless one stays open right.
        EXPECT_EQ(o.rect.left, panel.left + 1);
        EXPECT_EQ(o.rect.right, isEndless ? panel.right - 2 : w->TimeToX(300));
        EXPECT_EQ(o.sides, unsigned(StimDraw::SideTop | StimDraw::SideBottom | (isEndless ? 0 : StimDraw::SideRight)));
    }
    // The endless train's marks run to the panel's edge, one per period.
    QList<float> xs;
    const float yEndlessTop = w->ScoreHeightToY(w->LineRects().value(Chan(2)).top);
    for (const Op& m : PulseMarks(ops))
        if (m.rect.bottom > yEndless && m.rect.top < yEndlessTop)
            xs << m.rect.left;
    ASSERT_EQ(xs.size(), 3);  // at 300, 600 and 900 ms
    const float last = xs.last();
    EXPECT_LT(last + 1, panel.right - 2);
    EXPECT_GT(last + 1, panel.right - 2 - 300 * w->PxPerMs());

    // Silent patterns draw no marks.
    for (StimPattern** h : mScore->Patterns())
        (*h)->SetAmpsToZero();
    EXPECT_TRUE(PulseMarks(w->Frame()).isEmpty());
}

TEST_F(StimScoreDraw, TimeTextsInSecondsOrMilliseconds)
{
    struct Case
    {
        float trainMs;
        QStringList texts;
    };
    const Case cases[] = {
        {500, {"0.00  msec", "1000.00  msec", "0  msec", "1000  msec"}},
        {1000, {"0.00  sec", "1.00  sec", "0  msec", "2  sec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trainMs);
        mScore->Clear();
        Add(Chan(1), c.trainMs);
        Shown();
        QStringList texts = Texts(w->Frame());
        texts.removeAll(mScore->Label(Chan(1)));
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(StimScoreDraw, PlayLineAtElapsedModuloTheScore)
{
    Add(Chan(1), 2000);
    Add(Chan(2), 1000);
    Shown();
    ASSERT_EQ(w->ScoreDuration(), 2000.0f);
    const auto line = [&](const QList<Op>& ops) {
        return Marks(ops, FillOp, w->ColorScheme()->borderFocus, w->PanelRgn());
    };
    EXPECT_TRUE(line(w->Frame()).isEmpty());

    // The second loop, 500 ms in.
    w->fakePlay = 2500;
    w->Update();
    ASSERT_EQ(w->VisTime(), 2000.0f);  // widened to the score at play start
    QList<Op> marks = line(w->Frame());
    ASSERT_EQ(marks.size(), 1);
    EXPECT_FLOAT_EQ(marks[0].rect.left, w->TimeToX(500) + 1);
    EXPECT_EQ(marks[0].rect.bottom, w->PanelRgn().bottom + 1);
    EXPECT_EQ(marks[0].rect.top, w->PanelRgn().top - 1);

    // Before the window: none.
    w->SetTimeOffset(1000);
    ASSERT_EQ(w->TimeOffset(), 1000.0f);
    EXPECT_TRUE(line(w->Frame()).isEmpty());
}

TEST_F(StimScoreDraw, EveryPlayFrameIsWholeWithLabels)
{
    Add(Chan(1), 2000);
    Add(Chan(2), 2000);
    Shown();
    StimDrawRecorder recorder;
    w->SetDraw(&recorder);
    w->fakePlay = 0;
    const TRect whole(0, 0, float(w->width()), float(w->height()));
    int frames = 0;
    for (qint64 t = 100; t <= 4100; t += 400) {
        w->fakePlay = t;
        recorder.Clear();
        w->Update();
        QCoreApplication::processEvents();
        ASSERT_FALSE(recorder.ops.isEmpty()) << t;  // each tick of a finite play paints
        ++frames;
        // Starts over the whole widget in the background colour.
        EXPECT_EQ(recorder.ops.first().kind, FillOp);
        EXPECT_EQ(recorder.ops.first().rect, whole);
        EXPECT_TRUE(recorder.ops.first().SameColor(w->ColorScheme()->bg));
        const QStringList texts = Texts(recorder.ops);
        EXPECT_TRUE(texts.contains(mScore->Label(Chan(1))) && texts.contains(mScore->Label(Chan(2))))
            << texts.join('|').toStdString();
    }
    w->SetDraw(nullptr);
    EXPECT_EQ(frames, 11);
}

// A continuous train scrolled far right draws the marks of its window, as
// many as at the start; marks closer than a pixel merge into one band over
// the same pixels.
TEST_F(StimScoreDraw, MarksOfAFarWindowCostWhatTheyShow)
{
    struct Case
    {
        const char* name;
        float periodMs;
        int visIdx;  // 1000 ms: 10 ms apart is ~5 px; 100000 ms: 1 ms is ~0.005 px
    };
    const Case cases[] = {{"sparse", 10, 3}, {"dense", 1, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mScore->Clear();
        Add(Chan(1), FLT_MAX, c.periodMs);
        Shown({{"KEY_PatternViewTimeScaleIndex", c.visIdx}, {"KEY_TimeSliderTimeScaleIndex", 12}});
        const TRect panel = w->PanelRgn();
        const float span = w->VisTime();
        ASSERT_EQ(w->AllTime(), 1000000.0f);
        QList<int> counts;
        for (float offset : {0.0f, 1000000.0f - span, 500000.0f + c.periodMs / 3}) {
            w->SetTimeOffset(offset);
            ASSERT_EQ(w->TimeOffset(), offset);
            const QList<Op> marks = PulseMarks(w->Frame());
            ASSERT_FALSE(marks.isEmpty());
            counts << marks.size();
            EXPECT_GT(marks.first().rect.left, panel.left);
            EXPECT_LT(marks.last().rect.right, panel.right - 2 + 0.01f);
            // The first and last marks lie within a period of the window's
            // edges.
            EXPECT_LT(marks.first().rect.left - panel.left, c.periodMs * w->PxPerMs() + 1.01f);
            EXPECT_GT(marks.last().rect.right, panel.right - 2 - c.periodMs * w->PxPerMs() - 1.01f);
        }
        if (c.periodMs < 5) {
            EXPECT_EQ(counts, (QList<int>{1, 1, 1}));
        } else {
            EXPECT_NEAR(counts[1], counts[0], 1);
            EXPECT_NEAR(counts[2], counts[0], 1);
        }
    }
}
