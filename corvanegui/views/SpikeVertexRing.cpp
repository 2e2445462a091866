/*
 * Hands out vertex positions and works out which index runs hold the latest spikes. For each
 * spike, Place fixes the start and Advance then commits its length; Window derives its runs from
 * the write index and wrap mark they leave.
 */
#include "SpikeVertexRing.h"

#include <algorithm>

void SpikeVertexRing::Reset()
{
    mWrite = 0;
    mWrap = -1;
}

int SpikeVertexRing::Place(int count)
{
    if (mWrite + count > Vertices) {
        mWrap = mWrite;
        mWrite = 0;
    }
    return mWrite;
}

int SpikeVertexRing::Advance(int count)
{
    mWrite += count;
    const int room = Vertices - mWrite;
    if (room < Margin) {
        mWrap = mWrite;
        mWrite = 0;
    }
    return room;
}

int SpikeVertexRing::Window(int stride, qint64 spikes, Run runs[2]) const
{
    if (stride <= 0 || spikes <= 0)
        return 0;
    const qint64 total = qint64(stride) * spikes;
    if (total <= mWrite) {
        runs[0] = Run{int(mWrite - total), int(total)};
        return 1;
    }
    int n = 0;
    const int newer = mWrite / stride;
    // Older spikes lie before the wrap mark, down to where the newer ones
    // overwrote them.
    if (mWrap > mWrite) {
        // Counts whole spikes not yet overwritten. With write index 200, mark 65500 and stride
        // 100, five spikes give runs {65200, 300} and {0, 200}.
        const qint64 held = (mWrap - mWrite) / stride;
        const qint64 older = std::min(spikes - newer, held) * stride;
        if (older > 0)
            runs[n++] = Run{int(mWrap - older), int(older)};
    }
    if (newer > 0)
        runs[n++] = Run{0, newer * stride};
    return n;
}
