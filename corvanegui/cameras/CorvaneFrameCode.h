// The codes a synthetic camera draws into each frame, so that a frame read
// back from a ring, a video file or a decoder tells which one it is: its
// serial as a row of black and white blocks at the top and again at the
// bottom (a frame torn between two reads shows two serials), and, when the
// cameras run on a simulator's time base, the processor tick of its capture
// in a second row under the top one.
//
// A row is 40 blocks across the frame: 32 bits, most significant first,
// then a CRC-8 of them whose start value differs between serial and tick
// rows. Blocks are 16 pixels high (fewer on frames under 160 rows) and
// aligned to the encoders' 16-pixel macroblocks on a 640-pixel frame, so
// they survive MJPG and mp4v compression.
#pragma once

#include <QtGlobal>

namespace cv {
class Mat;
}

class CorvaneFrameCode
{
public:
    struct Reading
    {
        bool hasTop = false;
        bool hasBottom = false;
        bool hasTick = false;
        quint32 top = 0;
        quint32 bottom = 0;
        quint32 tick = 0;

        // Both serials read and equal: one whole frame.
        bool Whole() const { return hasTop && hasBottom && top == bottom; }
        // Both serials read and different: parts of two frames.
        bool Torn() const { return hasTop && hasBottom && top != bottom; }
    };

    // Draws the codes into an 8-bit, 3-channel frame.
    static void Stamp(cv::Mat& frame, quint32 serial, bool withTick, quint32 tick);
    // Reads the codes of an 8-bit, 3-channel frame; anything else reads as
    // no code.
    static Reading Read(const cv::Mat& frame);
};
