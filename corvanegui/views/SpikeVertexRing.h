// Where the spike view's vertices go in its 65,536-vertex ring, and which
// runs of the ring hold its most recent spikes. Spikes are written one
// after the other; when fewer than 64 vertices are left before the end,
// writing restarts at 0 and the position where it stopped is kept as the
// wrap mark, so that the spikes just before it can still be drawn. A spike
// that would not fit before the end starts at 0 the same way. The runs
// never reach outside the ring, nor into what newer spikes overwrote.
//
// Plain arithmetic on two numbers; owned by its view, GUI thread.
#pragma once

#include <QtGlobal>

class SpikeVertexRing
{
public:
    static constexpr int Vertices = 65536;
    static constexpr int Margin = 64;

    struct Run
    {
        int first;
        int count;
    };

    int WriteIndex() const { return mWrite; }
    int WrapMark() const { return mWrap; }
    // Empty: write index 0, no wrap mark.
    void Reset();
    // Where a spike of `count` vertices is written: the write index, or 0
    // when it would not fit before the end (the wrap mark then stands at
    // the write index).
    int Place(int count);
    // Moves past `count` vertices and wraps within the margin of the end;
    // returns the room left before the end at the new position, before
    // wrapping.
    int Advance(int count);
    // The runs that hold the last `spikes` spikes of `stride` vertices,
    // oldest first: the part before the wrap mark and the part from 0.
    // Returns how many (0 to 2) were written to `runs`.
    int Window(int stride, qint64 spikes, Run runs[2]) const;

private:
    int mWrite = 0;
    int mWrap = -1;
};
