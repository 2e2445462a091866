// How the score view draws itself: lines, items with their pulse marks and
// unfinished periods, labels, time texts, the time slider, the scale
// buttons and the play line, all through the widget's StimDraw.
#include "StimScoreGL.h"

#include "StimDrawGL.h"
#include "StimPattern.h"
#include "StimScore.h"
#include "StimTypes.h"

#include <QFontMetrics>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

// Default colours as three floats each; InitColors copies them into the widget's own arrays, and
// Copy relies on that length.
const float StimScoreGL::Fill_DEF[3] = {0.12f, 0.12f, 0.12f};
const float StimScoreGL::TrainBdr_DEF[3] = {0.4f, 0.4f, 0.65f};
const float StimScoreGL::TrainWav_DEF[3] = {1.0f, 1.0f, 0.8f};
const float StimScoreGL::TrainErrBdr_DEF[3] = {0.7f, 0.1f, 0.1f};
const float StimScoreGL::TrainErrBg_DEF[3] = {0.4f, 0.2f, 0.2f};
const float StimScoreGL::Slider_DEF[3] = {0.6f, 0.4f, 0.4f};
const float StimScoreGL::Faint_DEF[3] = {0.06f, 0.06f, 0.06f};

namespace {

constexpr int TimePixels = 10;
constexpr int SliderPixels = 9;
// One tick of the processor's 30 kHz clock, ms: no shorter period draws marks.
constexpr float TickMs = 3.3333334e-5f;
// A pattern whose largest absolute amplitude does not exceed this gets a body but no pulse marks.
constexpr float NoAmplitude = 0.01f;
// A shorter unfinished period is rounding, not a mismatch.
constexpr float MismatchMinMs = 0.05f;

void Copy(float* to, const float* from)
{
    std::copy(from, from + 3, to);
}

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

} // namespace

// Three colours of the scheme are replaced for this view, and the rest of the scheme stays as it
// was.
void StimScoreGL::InitColors()
{
    CorvaneColorScheme::SetColor(mColorScheme.bgAlt, 0.08f, 0.08f, 0.08f);
    CorvaneColorScheme::SetColor(mColorScheme.borderHlght, 0.8f, 0.64f, 0.1f);
    CorvaneColorScheme::SetColor(mColorScheme.borderDim, 0.3f, 0.3f, 0.3f);
    Copy(mFill, Fill_DEF);
    Copy(mTrainBdr, TrainBdr_DEF);
    Copy(mTrainWav, TrainWav_DEF);
    Copy(mTrainErrBdr, TrainErrBdr_DEF);
    Copy(mTrainErrBg, TrainErrBg_DEF);
    Copy(mSlider, Slider_DEF);
    Copy(mFaint, Faint_DEF);
}

void StimScoreGL::initializeGL()
{
    CorvaneGLWidget::initializeGL();
    // Smoothed lines get their soft edges through alpha, so GL_LINE_SMOOTH has no proper effect
    // unless blending is on with this blend function.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

void StimScoreGL::paintGL()
{
    if (!mInitialised)
        return;
    // The layout is brought up to date before anything is drawn, because the drawing reads the
    // line and item rectangles. mPainting is raised around the call so that code under Update can
    // tell that it runs inside a paint.
    if (mLayoutDirty) {
        mPainting = true;
        Update();
        mPainting = false;
    }
    if (mResized) {
        HandleResize();
        mResized = false;
    }
    // Whole frames only: the window system's paints (an expose after the
    // widget was covered or hidden) find no marked redraw, yet need one.
    DrawAll();
    mRedrawRequested = false;
}

// The order of the calls does the clipping. Items and labels may spill over the edges of their
// regions, and later background fills cover the spill, so moving a call changes what stays
// visible. A score without channels shows the background alone.
void StimScoreGL::DrawAll()
{
    DrawBG();
    if (!mScore->Channels().isEmpty()) {
        DrawTrains();
        // Every frame: a swapped back buffer holds no earlier labels.
        DrawLabels();
        mLabelsDirty = false;
        DrawTime();
        if (mMouseInside)
            DrawScaleCtrls();
        if (ScoreIsPlaying())
            DrawPlayLine();
    }
}

void StimScoreGL::DrawBG()
{
    // The clear goes to the GL framebuffer, so it is skipped when mDraw points to another drawing
    // target; the fill below covers the area in both cases.
    if (mDraw == mGLDraw.get())
        glClear(GL_COLOR_BUFFER_BIT);
    mDraw->Fill(TRect(0.0f, 0.0f, float(width()), float(height())), mColorScheme.bg);
}

void StimScoreGL::DrawTrains()
{
    const float w = float(width());
    const float h = float(height());
    // Channel lines come first, so that items lie over the selection bands. Y grows upward here:
    // the fill up to h hides what sticks out above the panel, and the later one clears the 22
    // pixels under it for the time texts.
    DrawChanLines();
    DrawChanItems();
    mDraw->Fill(TRect(0.0f, mPanel.top, w, h), mColorScheme.bg);
    mDraw->Outline(mPanel, StimDraw::SidesAll, 1.0f, mColorScheme.border);
    mDraw->Fill(TRect(0.0f, mPanel.bottom - 22.0f, w, mPanel.bottom), mColorScheme.bg);

    const QFont font = PixelFont(TimePixels);
    const QFontMetrics metrics(font);
    const float fh = float(metrics.height());
    // Both texts share one unit, chosen by the total time and not by the values shown. With 10000
    // ms in all, an offset of 2500 and 1000 visible, they read "2.50  sec" and "3.50  sec"; a
    // total of exactly 1000 still reads in msec.
    const bool seconds = AllTime() > 1000.0f;
    const QString unit = seconds ? QStringLiteral("sec") : QStringLiteral("msec");
    const float div = seconds ? 1000.0f : 1.0f;
    const QString left = QStringLiteral("%1  %2").arg(QString::number(double(mTimeOffset / div), 'f', 2), unit);
    const QString right =
        QStringLiteral("%1  %2").arg(QString::number(double((VisTime() + mTimeOffset) / div), 'f', 2), unit);
    const float y = mPanel.bottom - 2.0f - fh;
    mDraw->Text(mPanel.left - 2.0f, y, left, font, mColorScheme.labels);
    // The text's own width is subtracted, so it ends two pixels past the panel's right edge
    // whatever its length.
    mDraw->Text(mPanel.right - float(metrics.horizontalAdvance(right)) + 2.0f, y, right, font, mColorScheme.labels);
}

void StimScoreGL::DrawChanLines()
{
    for (auto line = mLineRects.cbegin(); line != mLineRects.cend(); ++line) {
        const TRect& r = line.value();
        const bool selected = mSelLines.contains(line.key());
        // Line rectangles hold score heights, which VisRngY tests as they are; ScoreHeightToY
        // turns them into widget coordinates for drawing.
        const float m = r.bottom + mLineHeight / 2.0f;
        if (VisRngY(m, 1.0f)) {
            // Rounding to a whole pixel keeps the thin line from changing its look while the view
            // scrolls by fractions.
            const float y = RoundHalfUp(ScoreHeightToY(m)) - 1.0f;
            mDraw->Outline(TRect(mPanel.left, y, mPanel.right, y - 1.0f), StimDraw::SidesAll, 1.0f,
                           selected ? mColorScheme.border : mColorScheme.borderDim);
        }
        // The band goes on after the centre line and so lies over it. An inverted rectangle counts
        // as having no height in the visibility test.
        if (selected && VisRngY(r.bottom, std::max(0.0f, r.top - r.bottom))) {
            const TRect band(r.left, ScoreHeightToY(r.bottom), r.right, ScoreHeightToY(r.top));
            mDraw->Fill(band, mColorScheme.bgAlt);
            mDraw->Outline(band, StimDraw::SidesAll, 1.0f, mColorScheme.border);
        }
    }
}

void StimScoreGL::DrawChanItems()
{
    for (auto it = mScoreItems.cbegin(); it != mScoreItems.cend(); ++it)
        DrawItem(it.value());
}

void StimScoreGL::DrawItem(const ScoreItem& item)
{
    const TRect& r = item.rect;
    // Items scrolled out vertically are dropped before their pattern is touched.
    if (!VisRngY(r.bottom, std::max(0.0f, r.top - r.bottom)))
        return;
    // The item holds a pointer to a pattern pointer, so both levels are checked before the double
    // dereference below.
    if (!item.item.pattern || !*item.item.pattern)
        return;
    const StimPattern* p = *item.item.pattern;
    const TRect v = ItemToVport(r);
    const int cycles = p->CycleCount();
    // The body is cut to the inside of the panel border. With a panel from 100 to 500 the limits
    // are 101 and 498, so an item from 40 to 700 is drawn from 101 to 498 with neither a left nor
    // a right side.
    const float cl = mPanel.left + 1.0f;
    const float cr = mPanel.right - 2.0f;
    const float left = std::max(cl, v.left);
    const float right = std::min(cr, std::max(v.right, cl));
    const bool rightClipped = v.right > cr || v.right < cl;
    const bool selected = mSelItems.contains(item.item);

    const TRect body(left, v.bottom, right, v.top);
    mDraw->Fill(body, mFill);
    unsigned int sides = StimDraw::SideTop | StimDraw::SideBottom;
    // An edge cut off by the panel gets no side line, which shows that the train goes on beyond
    // it.
    if (cl <= v.left)
        sides |= StimDraw::SideLeft;
    // A continuous train stays open to the right.
    if (cycles != INT_MAX && !rightClipped)
        sides |= StimDraw::SideRight;
    mDraw->Outline(body, sides, 1.0f, selected ? mColorScheme.borderHlght : mTrainBdr);

    const float k = PxPerMs();
    const float period = p->Period();
    if (std::fabs(p->MaxAbsAmp()) > NoAmplitude && period > TickMs && cycles > 0) {
        // A selected item with a single cycle has its one mark highlighted along with its border.
        const float* color = selected && cycles == 1 ? mColorScheme.borderHlght : mTrainWav;
        const float height = v.top < v.bottom ? 0.0f : v.top - v.bottom;
        // Marks fill the middle half of the item: at a height of 20 they run from 5 to 15 above
        // its bottom.
        const float q = height / 4.0f;
        const float half = height / 2.0f;
        // Positions are computed in double, because a late cycle's index times the step would lose
        // whole pixels in float.
        const double step = double(period) * double(k);
        // PxPerMs is per millisecond, so the division by 1000 turns the first active time from
        // microseconds into milliseconds.
        const double x0 = double(v.left) + double(p->FirstActiveTime()) / 1000.0 * double(k);
        const double pl = double(mPanel.left);
        const double end = double(mPanel.right) - 2.0;
        // Left edge of mark i, counted from 1. The first mark sits one pixel further right, so
        // below a step of one pixel it can pass its successors: with x0 100 and step 0.25, marks 1
        // to 3 lie at 101, 100.25 and 100.5.
        const auto at = [&](long long i) { return x0 + double(i - 1) * step + (i == 1 ? 1.0 : 0.0); };
        if (step > 0.0 && step < 1.0) {
            // Marks closer than a pixel make one band: the same pixels at the
            // cost of one rectangle, however many cycles a pixel holds.
            long long first = 1, last = 0;
            // If the first mark does not fit, nothing is drawn, just as the loop in the other
            // branch stops at once.
            if (at(1) + 1.0 < end) {
                // stop is the first index from 2 on whose mark no longer fits before end. The
                // division gives an estimate and the two loops correct its rounding. With x0 100,
                // step 0.5 and end 200 it is 199, whose mark at 199 would end exactly on 200.
                long long stop = std::max(2LL, (long long)std::ceil((end - 1.0 - x0) / step) + 1);
                while (stop > 2 && at(stop - 1) + 1.0 >= end)
                    --stop;
                while (at(stop) + 1.0 < end)
                    ++stop;
                // A continuous train has INT_MAX cycles, so for it the panel's edge sets the
                // limit.
                last = std::min((long long)cycles, stop - 1);
                if (!(pl < at(1))) {
                    // Finds the first mark strictly right of the panel's left edge, again by
                    // estimate and correction. With pl 50, x0 40 and step 0.5 the estimate is 21,
                    // which lies on 50 itself, so the result is 22.
                    first = std::max(2LL, (long long)std::floor((pl - x0) / step) + 1);
                    while (first > 2 && pl < at(first - 1))
                        --first;
                    while (first <= last && !(pl < at(first)))
                        ++first;
                }
            }
            if (first <= last) {
                // Because mark 1 is shifted, it can be the rightmost one. For marks at 101, 100.25
                // and 100.5 the band starts at 100.25 and ends at 101 plus the mark's own pixel.
                const double lo = last >= 2 && first == 1 ? std::min(at(1), at(2)) : at(first);
                const double hi = last == 1 ? at(1) : std::max(at(last), first == 1 ? at(1) : at(last));
                mDraw->Fill(TRect(float(lo), v.bottom + q, float(hi) + 1.0f, v.bottom + q + half), color);
            }
        } else {
            // Start at the first cycle that can show: a long train scrolled
            // far right costs what its visible marks cost.
            long long first = 1;
            if (step > 0.0 && pl > x0)
                first = std::max(1LL, (long long)std::floor((pl - x0) / step));
            // The start is an underestimate on purpose, and the test against pl skips what is
            // still hidden: with x0 0, step 10 and pl 500 it begins at 50 and first draws 52. The
            // wide counter can pass an INT_MAX cycle count without overflowing.
            for (long long i = first; i <= cycles; ++i) {
                const double x = at(i);
                if (x + 1.0 >= end)
                    break;
                if (pl < x) {
                    const float fx = float(x);
                    mDraw->Fill(TRect(fx, v.bottom + q, fx + 1.0f, v.bottom + q + half), color);
                }
            }
        }
    }

    const float m = p->TrainPeriodMismatch(Stim::Magnitude);
    if (m > MismatchMinMs) {
        // The tail is the mismatch in pixels, 2 ms at 5 pixels per ms being 10, and lies over the
        // marks. It keeps one pixel off the right border, except where the clipped body has none.
        const TRect tail(right - m * k, v.bottom + 1.0f, right - (rightClipped ? 0.0f : 1.0f), v.top - 1.0f);
        mDraw->Fill(tail, mTrainErrBg);
        mDraw->Outline(tail, StimDraw::SidesAll, 1.0f, mTrainErrBdr);
    }
}

void StimScoreGL::DrawLabels()
{
    const QFont font = PixelFont(mLabelFontSize);
    const float fh = float(QFontMetrics(font).height());
    for (auto line = mLineRects.cbegin(); line != mLineRects.cend(); ++line) {
        // Lower edge of the text, centred on the line: with bottom 100, line height 30 and font
        // height 12 it is 109.
        const float s = line.value().bottom + mLineHeight / 2.0f - fh / 2.0f;
        if (!VisRngY(s, fh))
            continue;
        const bool selected = mSelLines.contains(line.key());
        mDraw->Text(6.0f, ScoreHeightToY(s), ChannelLabel(line.key()), font,
                    selected ? mColorScheme.borderHlght : mColorScheme.labels);
    }
    // Has to follow the texts, since it covers the parts of labels that reach above the label
    // region.
    mDraw->Fill(TRect(0.0f, mLabelRgn.top, mLabelRgn.right, float(height())), mColorScheme.bg);
}

void StimScoreGL::DrawTime()
{
    const TRect& a = mTimeAxis;
    // Covers items and labels that reach below the panel, so it must come after both have been
    // drawn.
    mDraw->Fill(TRect(0.0f, 0.0f, float(width()), a.top + 5.0f), mColorScheme.bg);
    mDraw->Fill(TRect(0.0f, mPanel.bottom - 22.0f, mPanel.left - 2.0f, mPanel.bottom), mColorScheme.bg);

    // Track and thumb are stored as members because mousePressEvent tests the thumb; a press is
    // therefore judged against the last frame drawn.
    mSliderTrack = TRect(a.left - 1.0f, a.top - 17.0f, a.left - 1.0f + (a.right >= a.left ? a.right - a.left + 2.0f : 2.0f),
                         a.top);
    mDraw->Fill(mSliderTrack, mFaint);
    mDraw->Outline(mSliderTrack, StimDraw::SidesAll, 1.0f, mColorScheme.borderDim);

    // Pixels per millisecond of the total time, not of the visible part. On a 400 pixel axis for
    // 10000 ms, an offset of 2500 with 1000 visible puts the thumb from 100 to 140.
    const float k = std::max(0.0f, a.right - a.left) / AllTime();
    const float left = a.left + mTimeOffset * k;
    const float right = std::min(a.right, left + VisTime() * k);
    const float g = (mSliderTrack.top - mSliderTrack.bottom - 15.0f) / 2.0f;
    const float bottom = mSliderTrack.bottom + g;
    mSliderThumb = TRect(left, bottom, right, bottom + 15.0f);
    mDraw->Fill(mSliderThumb, mFill);
    mDraw->Outline(mSliderThumb, StimDraw::SidesAll, 1.0f, mColorScheme.border);
    // The three grip lines need some room, so a narrow thumb goes without them.
    if (right - left > 24.0f) {
        const float c = (left + right) / 2.0f;
        for (float x : {c - 4.0f, c, c + 4.0f})
            mDraw->Fill(TRect(x, mSliderThumb.bottom + 4.0f, x + 1.0f, mSliderThumb.top - 4.0f),
                        mColorScheme.borderDim);
    }

    const QFont font = PixelFont(SliderPixels);
    const QFontMetrics metrics(font);
    const float y = mSliderTrack.bottom - float(metrics.height()) - 2.0f;
    mDraw->Text(a.left - 4.0f, y, QStringLiteral("0  msec"), font, mColorScheme.labels);
    const bool seconds = AllTime() > 1000.0f;
    // Six significant digits without trailing zeros: 1500 ms reads "1.5  sec".
    const QString end = QStringLiteral("%1  %2").arg(QString::number(double(seconds ? AllTime() / 1000.0f : AllTime()), 'g', 6),
                                                     seconds ? QStringLiteral("sec") : QStringLiteral("msec"));
    mDraw->Text(a.right - float(metrics.horizontalAdvance(end)) + 4.0f, y, end, font, mColorScheme.labels);
}

void StimScoreGL::DrawScaleCtrls()
{
    DrawHScaleCtrl(mScalePlate, mZoomOut, mZoomIn);
}

void StimScoreGL::DrawHScaleCtrl(TRect plate, TRect zoomOut, TRect zoomIn)
{
    mDraw->Fill(plate, mFaint);
    mDraw->Outline(plate, StimDraw::SidesAll, 1.0f, mFill);
    for (const TRect& b : {zoomOut, zoomIn}) {
        mDraw->Fill(b, mFill);
        mDraw->Outline(b, StimDraw::SidesAll, 1.0f, mTrainBdr);
    }
    // Pointers to the parameters let the loop tell the two buttons apart: both get a horizontal
    // bar, and zoomIn also a vertical one, making minus and plus. A button 16 wide gets bars of
    // 12; an inverted rectangle is treated as having no size.
    for (const TRect* b : {&zoomOut, &zoomIn}) {
        const bool inverted = b->right < b->left || b->top < b->bottom;
        const float bw = b->right - b->left;
        const float bh = b->top - b->bottom;
        const float inner = inverted ? -4.0f : bw - 4.0f;
        const float halfW = inverted ? 0.0f : bw / 2.0f;
        const float halfH = inverted ? 0.0f : bh / 2.0f;
        mDraw->Fill(TRect(b->left + 2.0f, b->bottom + halfH - 1.0f, b->left + 2.0f + inner, b->bottom + halfH),
                    mTrainBdr);
        if (b == &zoomIn)
            mDraw->Fill(TRect(b->left + halfW, b->bottom + 2.0f, b->left + halfW + 1.0f, b->bottom + 2.0f + inner),
                        mTrainBdr);
    }
}

void StimScoreGL::DrawRgnBdrs()
{
    mDraw->Outline(mLabelRgn, StimDraw::SidesAll, 1.0f, mColorScheme.borderDim);
    mDraw->Outline(mPanel, StimDraw::SidesAll, 1.0f, mColorScheme.borderDim);
    const TRect& a = mTimeAxis;
    const float edge = a.right >= a.left ? a.left + 1.0f : a.left - 1.0f;
    mDraw->Fill(TRect(a.left, a.bottom, edge, a.top), mColorScheme.borderDim);
}

void StimScoreGL::DrawPlayLine()
{
    const float d = mScoreDuration;
    // Written as a negated range so that NaN is turned away too. FLT_MAX and infinity must not
    // reach the cast below, which cannot hold them.
    if (!(d > 0.0f && d < FLT_MAX))
        return;
    const qint64 span = qint64(d);
    // A duration under one millisecond truncates to 0, and the modulo below would divide by it.
    if (span <= 0)
        return;
    // Restarts at 0 on every loop of the score.
    const qint64 p = ScorePlayElapsed() % span;
    // With 12500 ms elapsed and a span of 5000 the position is 2500; at an offset of 2000 and 0.1
    // pixels per ms that is 51 pixels from the panel's left edge. A line outside the panel is not
    // drawn.
    const float x = mPanel.left + (float(p) - mTimeOffset) * PxPerMs() + 1.0f;
    if (mPanel.left < x && x + 1.0f < mPanel.right - 2.0f)
        mDraw->Fill(TRect(x, mPanel.bottom + 1.0f, x + 1.0f, mPanel.top - 1.0f), mColorScheme.borderFocus);
}
