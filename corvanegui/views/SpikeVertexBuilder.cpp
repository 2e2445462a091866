/*
 * Converts a spike's samples to integer pixel points in one of two shapes. ModeFor proposes the
 * shape and VertexCount the room it needs; Build takes both decisions as arguments and hands over
 * to the matching private writer. Both writers get their heights from Row and spread samples over
 * columns by carrying the fraction, so rounding does not accumulate.
 */
#include "SpikeVertexBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows far beyond any screen; a row is clamped to them before it becomes
// an int (the host clamps it into the view).
constexpr float kRowLimit = 1.0e6f;

} // namespace

SpikeVertexBuilder::SpikeVertexBuilder(int width, int height, float pixelsPerBit)
    : mPixelWidth(std::max(0, width - 2)), mPixelsPerBit(pixelsPerBit), mCentre(float(height - 2) * 0.5f)
{
}

SpikeVertexBuilder::Mode SpikeVertexBuilder::ModeFor(int samples) const
{
    return samples < mPixelWidth ? LineStrip : MinMaxColumns;
}

int SpikeVertexBuilder::VertexCount(int samples, Mode mode) const
{
    // Requiring two samples also protects BuildStrip, which divides by n - 1.
    if (samples < 2 || mPixelWidth < 1)
        return 0;
    return mode == LineStrip ? samples + 2 : 2 * mPixelWidth;
}

int SpikeVertexBuilder::Row(int sample) const
{
    const float v = float(sample) * mPixelsPerBit + mCentre;
    // Written as a negation so that NaN takes this branch too instead of reaching the int
    // conversion, which is undefined for it.
    if (!(v > -kRowLimit))
        return -int(kRowLimit);
    return v < kRowLimit ? int(v) : int(kRowLimit);
}

int SpikeVertexBuilder::Build(const VexaSegment* spike, Mode mode, Point* out, int capacity) const
{
    if (!spike || !out)
        return 0;
    const int n = spike->SampleCount();
    if (VertexCount(n, mode) == 0)
        return 0;
    return mode == LineStrip ? BuildStrip(spike, n, out, capacity) : BuildColumns(spike, n, out, capacity);
}

int SpikeVertexBuilder::BuildStrip(const VexaSegment* spike, int n, Point* out, int capacity) const
{
    // A strip is written whole or not at all, whereas BuildColumns makes do with fewer columns
    // when the buffer is short.
    if (capacity < n + 2)
        return 0;
    // With 100 pixels and 41 samples the step is 2.5, and carrying the half puts the samples at
    // columns 1, 3, 6, 8 and so on.
    const float step = float(mPixelWidth) / float(n - 1);
    float carried = 0.0f;
    int column = 1;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        carried += step;
        const int whole = int(carried);
        carried -= float(whole);
        const Point p{column, Row(spike->samples[i]), false};
        if (i == 0)
            out[k++] = Point{p.x, p.y, true};
        out[k++] = p;
        column += whole;
    }
    out[k] = out[k - 1];
    out[k].joint = true;
    return k + 1;
}

int SpikeVertexBuilder::BuildColumns(const VexaSegment* spike, int n, Point* out, int capacity) const
{
    const int columns = std::min(mPixelWidth, capacity / 2);
    const float perColumn = float(n) / float(mPixelWidth);
    float carried = 0.0f;
    // Inverted extremes let the first column's own samples set both ends.
    int runMin = 32767;
    int runMax = -32768;
    int next = 0;
    int k = 0;
    for (int c = 0; c < columns && next < n; ++c) {
        carried += perColumn;
        const int whole = int(carried);
        carried -= float(whole);
        // The last column takes what single-precision rounding left over,
        // so that every sample is drawn inside the view.
        const int take = c == columns - 1 ? n - next : std::min(whole, n - next);
        // These start from the previous column's extremes, swapped. After a column of 10 to 50,
        // samples of 60 to 80 give lo = min(50, 60) = 50 and hi = max(10, 80) = 80, so the segment
        // reaches back to 50 and closes the gap.
        int lo = runMin;
        int hi = runMax;
        for (int i = next; i < next + take; ++i) {
            lo = std::min(lo, int(spike->samples[i]));
            hi = std::max(hi, int(spike->samples[i]));
        }
        next += take;
        out[k++] = Point{c + 1, Row(lo), false};
        out[k++] = Point{c + 2, Row(hi), false};
        // The next column's segment starts where this one ended.
        runMin = hi;
        runMax = lo;
    }
    return k;
}
