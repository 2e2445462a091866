// What a capture (CorvaneVideoCapture) and a writer (CorvaneVideoWriter)
// stand on: an opened device or file, and an opened video file being
// written. The synthetic cameras implement the input in this library;
// OpenCV's videoio implements both in the CorvaneVideo plugin, which
// CorvaneVideoPlugin loads at the first real open.
//
// Property numbers are OpenCV's (cv::CAP_PROP_FRAME_WIDTH and so on). An
// input is used by the copies of one capture, possibly from several threads;
// each implementation keeps its own calls apart.
#pragma once

#include <opencv2/core/mat.hpp>

class CorvaneVideoInput
{
public:
    virtual ~CorvaneVideoInput();

    // True when the device took the value.
    virtual bool Set(int propId, double value) = 0;
    // 0 for a property the input does not have.
    virtual double Get(int propId) = 0;
    // Takes the next frame without decoding it.
    virtual bool Grab() = 0;
    // The next frame (8-bit BGR); on failure the frame is left empty.
    virtual bool Read(cv::Mat& frame) = 0;
};

class CorvaneVideoOutput
{
public:
    // Finishes the file.
    virtual ~CorvaneVideoOutput();

    // False once the file could not be written (it stays so).
    virtual bool Write(const cv::Mat& frame) = 0;
    // Hands what the writer holds to the file, so that a crash after it
    // leaves a video that holds every frame written before it.
    virtual bool Flush() = 0;
};

// The plugin's entry points; each returns null when the device or file does
// not open. Paths are in the file system's encoding.
extern "C" {
using CorvaneOpenVideoDeviceFn = CorvaneVideoInput* (*)(int index, int apiPreference);
using CorvaneOpenVideoFileFn = CorvaneVideoInput* (*)(const char* path);
using CorvaneOpenVideoWriterFn = CorvaneVideoOutput* (*)(const char* path, int fourcc, double fps, int width,
                                                        int height, bool isColor);
}
