// How the pattern preview draws itself: the preview column, the wave,
// period and train regions of the shown pattern and the scale controls,
// all through the widget's StimDraw.
#include "StimEditGL.h"

#include "StimPattern.h"
#include "StimScore.h"
#include "StimTypes.h"

#include <QFontMetrics>

#include <algorithm>
#include <cfloat>
#include <cmath>

// Red, green and blue parts from 0 to 1. InitColors() loads these defaults into the matching
// members, which nearly all the drawing below reads instead of the constants.
const float StimEditGL::Fill_DEF[3] = {0.2f, 0.2f, 0.2f};
const float StimEditGL::WaveBorder_DEF[3] = {1.0f, 1.0f, 0.8f};
const float StimEditGL::WaveBdrThin_DEF[3] = {0.7f, 0.7f, 0.45f};
const float StimEditGL::PeriodBdr_DEF[3] = {0.3f, 0.7f, 0.3f};
const float StimEditGL::PeriodBdrDim_DEF[3] = {0.2f, 0.5f, 0.2f};
const float StimEditGL::PeriodWav_DEF[3] = {1.0f, 1.0f, 0.8f};
const float StimEditGL::TrainBdr_DEF[3] = {0.5f, 0.5f, 0.8f};
const float StimEditGL::TrainWav_DEF[3] = {1.0f, 1.0f, 0.8f};
const float StimEditGL::TrainErrBdr_DEF[3] = {0.7f, 0.1f, 0.1f};
const float StimEditGL::TrainErrBg_DEF[3] = {0.4f, 0.2f, 0.2f};
const float StimEditGL::Faint_DEF[3] = {0.12f, 0.12f, 0.12f};

namespace {

constexpr int TitlePoints = 11;
constexpr int AxisPixels = 11;
constexpr int StartPixels = 12;
constexpr int ScalePixels = 10;
// One tick of the processor's 30 kHz clock, µs.
constexpr float TickUsec = 33.333332f;
// A train longer than this (ms) counts as continuous.
constexpr float EndlessTrainMs = 1.7014117e38f;
// Time over the preview cells: this many µs per ms of the longest period,
// that is 1.2 times that period.
constexpr float PreviewSpanPerMs = 1200.0f;
// Cell heights from which a preview cell shows more than its label.
constexpr float CellPhasesMin = 25.0f;
// The three cell thresholds build on each other: at 25 pixels a cell shows phases, outline and
// background, at 15 to 24 it loses the phases, at 10 to 14 also the outline, and below 10 a
// selected cell is told apart by its label colour alone.
constexpr float CellOutlineMin = 15.0f;
constexpr float CellAltBgMin = 10.0f;
// A rectangle this high doubles its zero line.
constexpr float DoubleZeroLineMin = 120.0f;

int TextWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

int TextHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

// Puts the zero line on a whole pixel, so that the one-pixel lines placed around it stay sharp.
// Halves go up: 10.5 gives 11, and -2.5 gives -2.
float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

// Repeated marks at `spacing` pixels: the index step that keeps them at
// least a pixel apart, so that a span of thousands of sub-pixel periods or
// steps costs at most one mark per pixel and still covers every column.
// 0 when the marks would not advance.
qint64 Stride(double spacing)
{
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // spacings. Callers must treat the 0 as "draw no marks", because a loop that steps by 0 would
    // not end.
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return 0;
    if (spacing >= 1.0)
        return 1;
    // A spacing of 0.3 pixels gives ceil(3.33) = 4, so marks land 1.2 pixels apart. The cap keeps
    // the quotient of a tiny spacing within what a qint64 can hold, since converting a larger
    // double is undefined.
    return qint64(std::min(std::ceil(1.0 / spacing), 1e15));
}

} // namespace

void StimEditGL::InitColors()
{
    // Sets just part of the base's scheme. The drawing also reads bg, bgAlt, gridMinor and title,
    // which keep whatever values they already have.
    CorvaneColorScheme& s = mColorScheme;
    CorvaneColorScheme::SetColor(s.borderHlght, 1.0f, 0.8f, 0.2f);
    CorvaneColorScheme::SetColor(s.borderDim, 0.3f, 0.3f, 0.3f);
    CorvaneColorScheme::SetColor(s.border, 0.5f, 0.5f, 0.5f);
    CorvaneColorScheme::SetColor(s.yAxesScale, 0.8f, 0.8f, 0.8f);
    CorvaneColorScheme::SetColor(s.xAxesScale, 0.8f, 0.8f, 0.8f);
    CorvaneColorScheme::SetColor(mFill, Fill_DEF);
    CorvaneColorScheme::SetColor(mWaveBorder, WaveBorder_DEF);
    CorvaneColorScheme::SetColor(mWaveBdrThin, WaveBdrThin_DEF);
    CorvaneColorScheme::SetColor(mPeriodBdr, PeriodBdr_DEF);
    CorvaneColorScheme::SetColor(mPeriodBdrDim, PeriodBdrDim_DEF);
    CorvaneColorScheme::SetColor(mPeriodWav, PeriodWav_DEF);
    CorvaneColorScheme::SetColor(mTrainBdr, TrainBdr_DEF);
    CorvaneColorScheme::SetColor(mTrainWav, TrainWav_DEF);
    CorvaneColorScheme::SetColor(mTrainErrBdr, TrainErrBdr_DEF);
    CorvaneColorScheme::SetColor(mTrainErrBg, TrainErrBg_DEF);
    CorvaneColorScheme::SetColor(mFaint, Faint_DEF);
}

// ---- The shown pattern ----

bool StimEditGL::PatternsShown(const QList<StimPattern**>& patterns) const
{
    // A single handle counts as shown even when its pattern is absent, so callers must still test
    // the pointer. Several handles count only when all patterns are present and equal. An empty
    // list gives false, which lets callers use first() after a true result.
    return patterns.size() == 1 || (patterns.size() > 1 && PatternsEqual(patterns));
}

StimPattern* StimEditGL::ShownPattern() const
{
    // The order of the tests matters: PatternsShown() rules out the empty list before first() is
    // read, and the handle is tested before it is followed.
    const QList<StimPattern**> patterns = SelectedPatterns();
    if (!PatternsShown(patterns) || !patterns.first())
        return nullptr;
    return *patterns.first();
}

bool StimEditGL::PatternsEqual(QList<StimPattern**> patterns) const
{
    // An empty list or an absent pattern is never equal to anything, not even to another absent
    // one. A list with one present pattern gives true without any comparison.
    if (patterns.isEmpty() || !patterns.first() || !*patterns.first())
        return false;
    const StimPattern* first = *patterns.first();
    // Comparing each pattern with the first is enough, as long as Equals() is transitive.
    for (int i = 1; i < patterns.size(); ++i)
        if (!patterns.at(i) || !*patterns.at(i) || !first->Equals(*patterns.at(i)))
            return false;
    return true;
}

float StimEditGL::MaxPeriod(QList<StimItem> items) const
{
    // In milliseconds, as DrawPat() multiplies the same quantity by 1000 to get µs. Absent
    // patterns are skipped, and with none present the result is 0, which callers must accept as
    // "no scale".
    float longest = 0.0f;
    for (const StimItem& item : items.isEmpty() ? mItems : items)
        if (item.pattern && *item.pattern)
            longest = std::max(longest, (*item.pattern)->PeriodTrimmed(1));
    return longest;
}

float StimEditGL::MaxAbsPatAmp(QList<StimItem> items) const
{
    // Amplitudes count by size, so a pattern of -80 and +50 contributes 80. The result is 0 when
    // no pattern is present.
    float largest = 0.0f;
    for (const StimItem& item : items.isEmpty() ? mItems : items)
        if (item.pattern && *item.pattern)
            largest = std::max(largest, (*item.pattern)->MaxAbsAmp());
    return largest;
}

float StimEditGL::PatLblFontSz(float height)
{
    // Grows by one for each 40 pixels of height, from 9 up to a limit of 20 that is reached at 440
    // pixels. A height of 100 gives 11.5.
    return std::min(height / 40.0f + 9.0f, 20.0f);
}

float StimEditGL::PrevLabelsWthMax(float height) const
{
    if (mItems.isEmpty())
        return 0.0f;
    // The size must follow the same formula as the channel label in DrawPat(), truncation
    // included, or the measured width would not fit the drawn text. A height of 100 gives 11
    // pixels in both places.
    const QFont font = PixelFont(int(std::min(20.0f, std::trunc(height / 40.0f + 9.0f))));
    int widest = 0;
    for (const StimItem& item : mItems)
        widest = std::max(widest, TextWidth(font, mLabels.value(item.channel)));
    return float(widest);
}

// ---- Frame ----

void StimEditGL::DrawAll()
{
    // The background goes first because everything else is painted over it, and the scale controls
    // go last so that they lie on top of the regions.
    DrawBG();
    if (mItems.size() >= 2)
        DrawPrev();
    if (mSelection.isEmpty())
        return;
    // With several channels selected whose patterns differ, or of which one is absent, the frame
    // ends here: background and preview column, but none of the three regions.
    if (!PatternsShown(SelectedPatterns()))
        return;
    DrawWave();
    DrawPeriod();
    DrawTrain();
    if (mMouseInside)
        DrawScaleCtrls();
}

void StimEditGL::DrawBorder()
{
    mDraw->Outline(mWhole, StimDraw::SidesAll, 1.0f, mColorScheme.border);
}

void StimEditGL::DrawPrev()
{
    DrawTitle(mPreview, tr("Preview"));

    // All cells share this time span, so their phase widths can be compared with each other. A
    // longest period of 2 ms gives 2400 µs. The amplitude span passed below is 0, so each cell is
    // scaled in height to its own pattern.
    const float span = PreviewSpanPerMs * MaxPeriod(QList<StimItem>());
    for (auto cell = mCells.cbegin(); cell != mCells.cend(); ++cell) {
        const TRect& r = cell.key();
        const StimItem& item = cell.value();
        const float w = std::max(0.0f, r.right - r.left);
        const float h = std::max(0.0f, r.top - r.bottom);
        const bool selected = mSelection.contains(item.channel);
        unsigned int flags = PatChannelLabel;
        if (h >= CellPhasesMin)
            flags |= PatOutlines;
        if (selected && h >= CellAltBgMin)
            flags |= PatAltBackground;
        if (selected)
            flags |= PatSelected;
        // The margin grows with the cell, 10 pixels for a width of 100. A line width of 0.1
        // selects the thin border colour in DrawPat(), which still draws lines one pixel wide. The
        // outline and the marker follow this call so that the cell's background cannot cover them.
        DrawPat(item.channel, item.pattern, r, flags, w / 20.0f + 5.0f, 5.0f, 0.1f, span, 0.0f);
        if (h >= CellOutlineMin)
            mDraw->Outline(r, StimDraw::SidesAll, 1.0f, selected ? mColorScheme.borderHlght : mColorScheme.border);
        // A square of 4 by 4 pixels, set 2 pixels in from the top-right corner. The score is asked
        // for the channel and the handle together, not for an equal pattern.
        if (mScore->Contains(item.channel, item.pattern))
            mDraw->Fill(TRect(r.right - 6, r.top - 6, r.right - 2, r.top - 2), mTrainBdr);
    }
}

// ---- One pattern in a rectangle ----

void StimEditGL::DrawPat(unsigned int channel, StimPattern** handle, const TRect& rect, unsigned int flags,
                         float leftMargin, float rightMargin, float lineWidth, float timeSpan, float ampSpan)
{
    // Without a pattern, or with an amplitude step that is not positive (NaN included), nothing is
    // drawn, not even the channel label or the selected background.
    if (!handle || !*handle || !((*handle)->AmpStepSize() > 0.0f))
        return;
    const StimPattern* pat = *handle;
    const float rectWidth = rect.right - rect.left;

    // Exactly 0 is the request to choose a span. A trimmed period of 0.4 ms gives 480 µs, which
    // leaves a sixth of the axis free after the pattern, and the left margin grows by 5 % of the
    // width.
    if (timeSpan == 0.0f) {
        timeSpan = pat->PeriodTrimmed(1) * 1000.0f * 1.2f;
        leftMargin += 0.05f * rectWidth;
    }
    // Twice the largest amplitude, because the span covers both signs, plus 20 %. A peak of 100 µA
    // gives 240 µA, so it reaches 100/120 of the half height.
    if (ampSpan == 0.0f)
        ampSpan = std::fabs(2.0f * pat->MaxAbsAmp() * 1.2f);

    const QFont axisFont = PixelFont(AxisPixels);
    QStringList ampLabels[2];
    // The amplitude labels are made before anything is placed, because their width can widen the
    // left margin on which every time position depends. They stand at 1/8, 2/8 and 3/8 of the
    // span: 800 µA gives 100, 200 and 300.
    if (flags & PatAxisLabels) {
        int widest = 0;
        for (int k = 1; k <= 3; ++k) {
            const QString v = QString::number(double(k * ampSpan / 8.0f), 'g', -1);
            ampLabels[0] << v;
            ampLabels[1] << QStringLiteral("-") + v;
            widest = std::max({widest, TextWidth(axisFont, ampLabels[0].last()), TextWidth(axisFont, ampLabels[1].last())});
        }
        // Six pixels more than the widest label: the text ends 3 pixels before the axis, which
        // leaves 3 at the rectangle's edge.
        leftMargin = std::max(leftMargin, float(widest + 6));
    }

    const float w = std::max(0.0f, rectWidth);
    const float yMid = RoundHalfUp(rect.bottom + std::max(0.0f, (rect.top - rect.bottom) / 2.0f));
    const float hp = std::max(0.0f, std::trunc(rect.top - rect.bottom));
    // A span of 0 (a pattern whose trimmed period is 0, or all silent)
    // leaves its axis without a scale: nothing is placed along it.
    const float px = timeSpan > 0.0f ? std::trunc(w - leftMargin - rightMargin) / timeSpan : 0.0f;
    const float py = ampSpan > 0.0f ? hp / ampSpan : 0.0f;
    // False also when the margins use up the whole width and px is zero or negative. All loops
    // along the time axis depend on it, so a rectangle that is too narrow shows no phases, ticks
    // or time labels.
    const bool timeScaled = px > 0.0f && std::isfinite(px);
    const float x0 = rect.left + leftMargin;

    // Drawing starts at phase 0 or 1 and no later: a first active phase of 3 still starts at 1, so
    // the silent phases between stay visible. A negative value means that there is no active
    // phase, and time then starts at 0.
    const int firstActive = std::min(pat->FirstActivePhase(), 1);
    // The final phase is included only if it is active. With 5 phases of which phase 1 is the last
    // active one, drawing ends at phase 3. The fallback serves a pattern of one silent phase,
    // where both values can be negative.
    int last = std::max(pat->LastActivePhase(), pat->PhaseCount() - 2);
    if (last < 0)
        last = pat->PhaseCount() - 1;
    // From here on x0 stands for time t0 and not for time 0, so absolute times must have t0
    // subtracted before they are scaled.
    const float t0 = firstActive < 0 ? 0.0f : pat->PhaseStart(firstActive);

    if (flags & PatAltBackground)
        mDraw->Fill(rect, mColorScheme.bgAlt);

    if ((flags & PatTickLines) && rect.right > 0.0f && timeScaled) {
        const qint64 stride = Stride(double(TickUsec) * px);
        // Ticks lie at whole multiples of the clock counted from time 0, starting with the first
        // one after t0. For t0 = 50 µs, k starts at 2, so the first line is at 66.7 µs, 16.7 µs to
        // the right of x0.
        for (qint64 k = qint64(std::floor(t0 / TickUsec)) + 1; stride > 0; k += stride) {
            const float x = float(x0 + (double(k) * TickUsec - t0) * px);
            // Negated so that a NaN position ends the loop as well.
            if (!(x < rect.right))
                break;
            if (x > x0)
                mDraw->Fill(TRect(x, rect.bottom, x + 1, mWave.top), mFaint);
        }
    }

    if ((flags & PatStepLines) && py > 0.0f) {
        const float step = pat->AmpStepSize();
        const qint64 stride = Stride(double(step) * py);
        // Testing the upper line is enough to end the loop, as the lower one mirrors it about the
        // zero line. With a step of 10 µA at 0.05 pixels per µA the spacing is 0.5, so every
        // second step gets a line.
        for (qint64 k = 1; stride > 0 && yMid + float(k) * step * py < rect.top; k += stride) {
            const float d = float(k) * step * py;
            mDraw->Fill(TRect(rect.left, yMid + d, rect.right, yMid + d + 1), mFaint);
            mDraw->Fill(TRect(rect.left, yMid - d, rect.right, yMid - d - 1), mFaint);
        }
    }

    if (flags & PatGrid) {
        // The same eighths as the amplitude labels, so each label belongs to a line. The fourth
        // would fall on the rectangle's edge and is left out.
        for (int k = 1; k <= 3; ++k) {
            const float d = k * ampSpan / 8.0f * py;
            mDraw->Fill(TRect(rect.left, yMid + d, rect.right, yMid + d + 1), mColorScheme.gridMinor);
            mDraw->Fill(TRect(rect.left, yMid - d, rect.right, yMid - d - 1), mColorScheme.gridMinor);
        }
        for (int k = 0; timeScaled && k <= 4; ++k) {
            const float x = x0 + k * timeSpan / 4.0f * px;
            mDraw->Fill(TRect(x, rect.bottom, x + 1, rect.top), mColorScheme.gridMinor);
        }
    }

    if (flags & (PatOutlines | PatFilled)) {
        // The zero line is painted before the phases, which then cover it where they have a fill
        // or an outline.
        mDraw->Fill(TRect(rect.left, yMid, rect.right, yMid + 1), mColorScheme.gridMinor);
        if (rect.top - rect.bottom > DoubleZeroLineMin)
            mDraw->Fill(TRect(rect.left, yMid, rect.right, yMid - 1), mColorScheme.gridMinor);
        // Counted from the first drawn phase, whose start is at x0, so t0 must not be subtracted
        // again.
        float t = 0.0f;
        for (int i = std::max(firstActive, 0); timeScaled && i <= last; ++i) {
            const float len = pat->PhaseLen(i);
            const float amp = pat->PhaseAmp(i);
            if (len <= 0.0f) {
                t += len;
                continue;
            }
            // A silent phase gets a height of one pixel, so that it remains visible as a stretch
            // along the zero line.
            const float yEnd = amp == 0.0f ? yMid + 1.0f : yMid + amp * py;
            // yEnd is kept beside the clipped yC because comparing the two tells later whether the
            // phase was cut off at the rectangle's edge.
            const float yC = std::max(std::min(yEnd, rect.top), rect.bottom);
            const float xL = std::max(std::min(x0 + t * px, rect.right), rect.left);
            const float xR = std::max(std::min(x0 + (t + len) * px, rect.right), rect.left);
            if (flags & PatFilled)
                mDraw->Fill(TRect(xL, yMid, xR, yC), mFill);
            if (flags & PatOutlines) {
                // Moves the outline's base relative to the zero line: a phase going up with line
                // width 2 starts one pixel below it, one with width 0.1 exactly on it. A phase
                // going down starts one pixel above, a silent one on the line.
                float o = std::ceil(-lineWidth / 2.0f);
                if (yC < yMid)
                    o = 1.0f;
                else if (yC <= yMid + 1.0f)
                    o = 0.0f;
                unsigned int sides = 0;
                if (yC != yMid)
                    sides |= StimDraw::SideLeft | StimDraw::SideRight;
                // A phase that exceeds the amplitude span gets no closing side, so it looks open
                // at the edge and is not mistaken for one that ends there. The side along the zero
                // line is never requested.
                if (yC == yEnd)
                    sides |= StimDraw::SideTop;
                // Phase index 4 has its own colour whatever the line width. For the others the
                // width decides: the preview cells' 0.1 gives the thin colour, the wave region's 2
                // the full one.
                const float* color = i == 4 ? PeriodBdr_DEF : lineWidth < 1.0f ? mWaveBdrThin : mWaveBorder;
                mDraw->Outline(TRect(xL, yMid + o, xR, yC), sides, std::max(1.0f, lineWidth), color);
            }
            t += len;
        }
    }

    // The line changes to the grid colour when the axis starts later than time 0, so the period
    // colour marks a true start of the pattern.
    if (flags & PatStartLine)
        mDraw->Fill(TRect(x0 - 1, rect.bottom, x0, rect.top), t0 > 0.0f ? mColorScheme.gridMinor : mPeriodBdr);

    if (flags & PatAxisLabels) {
        const int axisHeight = TextHeight(axisFont);
        for (int k = 1; k <= 3; ++k) {
            const float v = k * ampSpan / 8.0f;
            const QString& up = ampLabels[0].at(k - 1);
            const QString& down = ampLabels[1].at(k - 1);
            mDraw->Text(x0 - TextWidth(axisFont, up) - 3, yMid + v * py + 3, up, axisFont, mColorScheme.yAxesScale);
            mDraw->Text(x0 - TextWidth(axisFont, down) - 3, yMid - v * py - axisHeight, down, axisFont,
                        mColorScheme.yAxesScale);
        }
        // With a later start the axis shows its offset here and the time labels become relative.
        // For t0 = 200 and a span of 400 µs, this text reads 200 and the labels +100, +200, +300
        // and +400.
        if (t0 > 0.0f) {
            const QFont startFont = PixelFont(StartPixels);
            mDraw->Text(std::trunc(rect.left + 4 + leftMargin), rect.top - TextHeight(startFont) - 1,
                        QStringLiteral("%1 %2").arg(double(t0), 0, 'f', 0).arg(uS), startFont, mPeriodBdr);
        }
        const QString prefix = t0 > 0.0f ? QStringLiteral("+") : QString();
        for (int k = 1; timeScaled && k <= 4; ++k) {
            const QString label = QStringLiteral("%1%2").arg(prefix).arg(double(k * timeSpan / 4.0f), 0, 'f', 0);
            // Each label ends 2 pixels before its grid line, which keeps the last one inside the
            // rectangle although its line is at the end of the span.
            mDraw->Text(std::trunc(x0 + k * timeSpan / 4.0f * px - TextWidth(axisFont, label) - 2),
                        rect.top - axisHeight, label, axisFont, mColorScheme.xAxesScale);
        }
    }

    if (flags & PatChannelLabel) {
        const float h = std::max(0.0f, rect.top - rect.bottom);
        const QFont labelFont = PixelFont(int(std::min(20.0f, std::trunc(h / 40.0f + 9.0f))));
        const QString label = ChannelLabel(channel);
        // A selected cell too low for its outline shows it in its label.
        const bool highlighted = (flags & PatSelected) && h < CellOutlineMin;
        float x = rect.left + 6;
        if (flags & PatLabelCentred)
            x = rect.left + std::max(0.0f, w / 2.0f) - TextWidth(labelFont, label) / 2.0f;
        // Moves the text up as the cell gets lower, because the font does not shrink below 9
        // pixels.
        const float e = h >= CellOutlineMin ? -2.0f : h >= CellAltBgMin ? 0.0f : 2.0f;
        mDraw->Text(x, rect.top - TextHeight(labelFont) + e, label, labelFont,
                    highlighted ? mColorScheme.borderHlght : mColorScheme.title);
    }
}

// ---- The three regions ----

void StimEditGL::DrawWave()
{
    const float titleY = std::trunc(mWave.top + 4.0f);
    QString text = tr("Waveform");
    const QList<StimPattern**> patterns = SelectedPatterns();
    // Handles found for the selection imply that the selection is not empty, so reading its first
    // channel below is allowed. Without a present pattern the region keeps its plain title and
    // outline.
    if (PatternsShown(patterns) && patterns.first() && *patterns.first()) {
        const unsigned int channel = mSelection.first();
        text = tr("Waveform - %2").arg(mSelection.size() == 1 ? ChannelLabel(channel) : tr("Multiple"));
        const QFont axisFont = PixelFont(AxisPixels);
        mDraw->Text(mWave.left + 2, titleY, QStringLiteral("y = %1").arg(uA), axisFont, mColorScheme.title);
        const QString x = QStringLiteral("x = %1").arg(uS);
        mDraw->Text(mWave.right - TextWidth(axisFont, x) - 2, titleY, x, axisFont, mColorScheme.title);
        const unsigned int flags = PatGrid | PatAxisLabels | PatStartLine | PatLabelCentred | PatOutlines |
                                   PatFilled | PatTickLines | PatStepLines;
        // The left margin of 28 is a minimum that wide amplitude labels extend. Equal patterns
        // look alike, so drawing the first handle stands for all selected channels.
        DrawPat(channel, patterns.first(), mWave, flags, 28, 0, 2, TimeRanges.at(mScaleIdx[WaveTime]),
                VoltRanges.at(mScaleIdx[WaveAmp]));
    }
    DrawTitle(mWave, text);
    // Drawn last, since fills and grid lines reach the region's edges and would otherwise cover
    // it.
    mDraw->Outline(mWave, StimDraw::SidesAll, 1.0f, mColorScheme.borderDim);
}

void StimEditGL::DrawPeriod()
{
    const TRect& P = mPeriod;
    const float w = std::max(0.0f, P.right - P.left);
    const float height = P.top - P.bottom;
    DrawStripFrame(P);

    const QFont scaleFont = PixelFont(ScalePixels);
    QString text = tr("Period");
    QString start;  // the start of the active part, when it is not at 0
    float startX = 0.0f;
    const StimPattern* pat = ShownPattern();
    if (pat) {
        const int span = TimeRanges.at(mScaleIdx[PeriodTime]);
        // Pixels per millisecond: the same list that the wave reads as µs is read as ms here.
        const float px = w / float(span);
        const int n = pat->CycleCount();
        const float per = pat->Period();
        const float trim = pat->PeriodTrimmed(1);
        // The same start rule as in DrawPat(), so that the active box begins where the wave's axis
        // does, here converted from µs to ms.
        const int first = std::min(pat->FirstActivePhase(), 1);
        const float s = first < 0 ? 0.0f : pat->PhaseStart(first) / 1000.0f;
        const float x1 = P.left + 1;
        const float y1 = P.bottom + 1;
        const float hb = std::max(0.0f, height) - 2.0f;
        // The box of the whole period is left out for a single pulse, which does not repeat.
        if (n != 1) {
            const TRect whole(x1, y1, x1 + 3 + per * px, y1 + hb);
            mDraw->Fill(whole, mFill);
            mDraw->Outline(whole, StimDraw::SidesAll, 1.0f, mPeriodBdr);
        }
        const float xa = P.left + 2 + s * px;
        // Takes the middle half of the strip's height, so it stands out inside the whole-period
        // box. With 50 pixels per ms, a start at 0.2 ms and a trimmed period of 0.5 ms, it begins
        // 12 pixels from the left edge and is 25 wide. Very short pulses keep one pixel.
        const TRect active(xa, y1 + hb / 4, xa + std::max(1.0f, trim * px), y1 + hb / 4 + hb / 2);
        mDraw->Fill(active, mFill);
        mDraw->Outline(active, StimDraw::SidesAll, 1.0f, mPeriodWav);

        if (n == 1)
            text += tr(" - single pulse");
        else if (per >= FLT_MAX)
            text += tr(" - inf");
        else if (per > 1000.0f)
            text += tr(" - %1 %2 (%3 Hz)")
                        .arg(double(per / 1000.0f), 0, 'f', 2)
                        .arg(tr("sec"))
                        .arg(double(pat->Frequency()), 0, 'f', 2);
        else
            text += tr(" - %1 %2 (%3 Hz)")
                        .arg(double(per), 0, 'f', 2)
                        .arg(tr("msec"))
                        .arg(double(pat->Frequency()), 0, 'f', 2);

        if (s > 0.0f) {
            start = tr("%1 msec").arg(double(s), 0, 'f', 2);
            const float tw = float(TextWidth(scaleFont, start));
            // The start time goes to the right of the active box if it fits with 4 pixels on both
            // sides, otherwise to its left. The next line keeps it from leaving the strip on the
            // left.
            startX = tw <= P.right - active.right - 8 ? active.right + 4 : active.left - tw - 6;
            startX = std::max(startX, P.left + 9);
        }
    }
    DrawStripLabels(P, text, PeriodTime, pat != nullptr);
    if (!start.isEmpty())
        mDraw->Text(startX, P.bottom + std::max(0.0f, height / 2.0f) - TextHeight(scaleFont) / 2.0f, start, scaleFont,
                    mColorScheme.title);
}

void StimEditGL::DrawTrain()
{
    const TRect& R = mTrain;
    const float w = std::max(0.0f, R.right - R.left);
    DrawStripFrame(R);

    QString text = tr("Train");
    const StimPattern* pat = ShownPattern();
    if (pat) {
        const float px = w / float(TimeRanges.at(mScaleIdx[TrainTime]));
        const int n = pat->CycleCount();
        const float len = pat->TrainLength();
        const float per = pat->Period();
        const bool endless = n == Stim::Continuous || len > EndlessTrainMs;

        // A reference to the member, so the bar drawn here is also what TrainBar() returns.
        // Without a shown pattern this method leaves the earlier rectangle in place.
        TRect& bar = mTrainBar;
        bar.left = R.left + 1;
        bar.bottom = R.bottom + 1;
        bar.top = bar.bottom + std::max(0.0f, R.top - R.bottom) - 2;
        // An endless train runs to the region's edge, and its outline below omits the right side
        // to show that it goes on.
        bar.right = endless ? R.right : bar.left + len * px + 1;
        const float barHeight = std::max(0.0f, bar.top - bar.bottom);

        if (n != 1) {
            mDraw->Fill(bar, mFill);
            mDraw->Outline(bar, endless ? StimDraw::SideLeft | StimDraw::SideTop | StimDraw::SideBottom
                                        : StimDraw::SidesAll,
                           1.0f, mTrainBdr);
            // Marks the stretch of the train that whole periods do not fill: 3 periods of 30 ms in
            // a train of 100 ms leave 90 to 100 ms marked.
            if (pat->TrainPeriodMismatch(Stim::Magnitude) > 0.05f) {
                const TRect rest(bar.left + n * per * px, bar.bottom + 1, bar.right - 1, bar.top - 1);
                mDraw->Fill(rest, mTrainErrBg);
                mDraw->Outline(rest, StimDraw::SidesAll, 1.0f, mTrainErrBdr);
            }
        }

        QString info;
        if (n == 1)
            info = tr("single pulse");
        else if (n == 0)
            info = tr("no pulses");
        else if (endless)
            info = tr("continuous");
        else
            info = tr("%1 msec (%2 pulses)").arg(double(len), 0, 'g', -1).arg(n);
        text += tr(" - %1").arg(info);

        // A period of 0 would never advance along the bar.
        const float pp = per * px;
        const qint64 stride = Stride(pp);
        if (n > 0 && stride > 0) {
            const float fa = pat->FirstActiveTime() / 1000.0f;
            for (qint64 k = 0; k < n; k += stride) {
                const float x = bar.left + float(k) * pp;
                // Ends the loop at the region's edge, so together with the stride even a huge
                // pulse count costs about one cell per pixel at most.
                if (!(x < R.right))
                    break;
                // Later cells start one pixel early and so share their border with the cell
                // before. The first starts one pixel late, to stay inside the bar's outline.
                const TRect cell(k == 0 ? x + 1 : x - 1, bar.bottom + 2, x + pp, bar.bottom + 2 + (barHeight - 4));
                if (n >= 2)
                    mDraw->Outline(cell, StimDraw::SidesAll, 1.0f, mPeriodBdrDim);
                // Marks where the pulse becomes active within its period. A start of up to 0.5 ms
                // is moved one pixel off the cell's border, and the upper limit keeps the mark
                // inside a narrow cell.
                const float xm = std::min(cell.left + fa * px + (fa <= 0.5f ? 1.0f : 0.0f), cell.right - 2);
                mDraw->Fill(TRect(xm, bar.bottom + barHeight / 4, xm + 1, bar.bottom + barHeight / 4 + barHeight / 2),
                            mTrainWav);
            }
        }
    }
    DrawStripLabels(R, text, TrainTime, pat != nullptr);
}

void StimEditGL::DrawTitle(const TRect& r, const QString& text)
{
    const QFont title = PointFont(TitlePoints);
    const float w = std::max(0.0f, r.right - r.left);
    // Whole pixels keep the text sharp. A title wider than its region extends equally beyond both
    // sides, as nothing is clipped here.
    mDraw->Text(std::trunc(r.left + w / 2.0f - TextWidth(title, text) / 2.0f), std::trunc(r.top + 4.0f), text, title,
                mColorScheme.title);
}

void StimEditGL::DrawStripFrame(const TRect& r)
{
    // Fills the strip completely, so it has to run before the bars and boxes are drawn.
    mDraw->Fill(r, mColorScheme.bg);
    mDraw->Outline(r, StimDraw::SidesAll, 1.0f, mColorScheme.borderDim);
}

void StimEditGL::DrawStripLabels(const TRect& r, const QString& text, Scale scale, bool patternShown)
{
    DrawTitle(r, text);
    const float titleY = std::trunc(r.top + 4.0f);
    if (!patternShown)
        return;
    const QFont scaleFont = PixelFont(ScalePixels);
    // The end label names the chosen span and not the pattern's length, so it changes with the
    // scale controls.
    const QString span = tr("%1 msec").arg(double(TimeRanges.at(mScaleIdx[scale])), 0, 'f', 0);
    mDraw->Text(r.left + 2, titleY, tr("0 msec"), scaleFont, mColorScheme.title);
    mDraw->Text(r.right - TextWidth(scaleFont, span) - 2, titleY, span, scaleFont, mColorScheme.title);
}

// ---- Scale controls ----

void StimEditGL::DrawScaleCtrls()
{
    for (Scale scale : {WaveTime, WaveAmp, PeriodTime, TrainTime}) {
        const ScaleCtrl& c = mScaleCtrls[scale];
        // The amplitude scale is the one that runs vertically; the other three lie along their
        // time axes.
        if (scale == WaveAmp)
            DrawVScaleCtrl(c.body, c.minus, c.plus);
        else
            DrawHScaleCtrl(c.body, c.minus, c.plus);
    }
}

void StimEditGL::DrawHScaleCtrl(TRect body, TRect minus, TRect plus)
{
    mDraw->Fill(body, mFaint);
    mDraw->Outline(body, StimDraw::SidesAll, 1.0f, mFill);
    // Both buttons get the horizontal stroke, inset by 2 pixels, so a button 12 wide has a stroke
    // of 8. The plus gets its upright stroke after the loop.
    for (const TRect& b : {minus, plus}) {
        mDraw->Fill(b, mFill);
        mDraw->Outline(b, StimDraw::SidesAll, 1.0f, mTrainBdr);
        const float bw = b.right - b.left;
        const float y = b.bottom + std::max(0.0f, (b.top - b.bottom) / 2.0f) - 1.0f;
        mDraw->Fill(TRect(b.left + 2, y, b.left + 2 + (bw - 4), y + 1), mTrainBdr);
    }
    const float bw = plus.right - plus.left;
    const float x = plus.left + std::max(0.0f, bw / 2.0f);
    // The stroke's height is taken from the button's width, so the sign is centred only in a
    // square button.
    mDraw->Fill(TRect(x, plus.bottom + 2, x + 1, plus.bottom + 2 + (bw - 4)), mTrainBdr);
}

void StimEditGL::DrawVScaleCtrl(TRect body, TRect minus, TRect plus)
{
    // The orientation lies entirely in the rectangles passed in, and the signs look the same in
    // both directions.
    DrawHScaleCtrl(body, minus, plus);
}
