// Turns one spike into the vertices the spike view draws it with, in the
// view's own pixels (x from the left edge, y upward from the bottom edge),
// before they are mapped into the host and uploaded. With fewer samples
// than pixel columns a spike is one line strip of its samples between two
// transparent copies of its ends (so that spikes drawn with one call are
// not joined visibly); with at least one sample per column it is one
// vertical segment per column, from the column's minimum to its maximum,
// each column starting where the one before ended so that the trace has no
// gaps.
//
// The pixel width is the view's width less its two border columns. Spikes
// of fewer than two samples, and views without a pixel column, make no
// vertices. No GL; any thread.
#pragma once

#include "VexaPacket.h"
#include "VexaSegment.h"

class SpikeVertexBuilder
{
public:
    enum Mode { LineStrip, MinMaxColumns };

    struct Point
    {
        int x;
        int y;
        bool joint; // a transparent copy that joins spikes
    };

    // The most samples a spike data packet can carry (its payload after the
    // packet header and the segment's own 8 bytes).
    static constexpr int PacketSamples = (kVexaMaxPacketBytes - kVexaHeaderBytes - 8) / 2;
    // Room for the vertices of any spike in either mode.
    static constexpr int MaxVertices = 2 * PacketSamples + 2;
    static_assert(VexaSegment::MaxSamples <= PacketSamples, "a segment holds no more than a packet carries");

    SpikeVertexBuilder(int width, int height, float pixelsPerBit);

    int PixelWidth() const { return mPixelWidth; }
    // Line strip below one sample per column.
    Mode ModeFor(int samples) const;
    // Vertices of a spike of that many samples drawn in that mode.
    int VertexCount(int samples, Mode mode) const;
    int VertexCount(int samples) const { return VertexCount(samples, ModeFor(samples)); }
    // Writes the spike's vertices (its samples bounded by its slot) and
    // returns their number, at most `capacity`.
    int Build(const VexaSegment* spike, Mode mode, Point* out, int capacity) const;
    // The row of a sample value.
    int Row(int sample) const;

private:
    int BuildStrip(const VexaSegment* spike, int n, Point* out, int capacity) const;
    int BuildColumns(const VexaSegment* spike, int n, Point* out, int capacity) const;

    int mPixelWidth;
    float mPixelsPerBit;
    float mCentre;
};
