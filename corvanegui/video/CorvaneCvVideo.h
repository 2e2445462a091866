// OpenCV's videoio behind the video interface of the cameras: a capture on
// a device index or a file; the writer is FFmpeg's own libraries
// (CorvaneFfmpegVideoOutput), which write a file a crash leaves readable.
// They live in a plugin of their own (CorvaneVideo), which
// CorvaneVideoPlugin loads at the first real open: videoio and what it
// loads (ffmpeg, GStreamer, GDAL) are some two hundred shared libraries
// that no program needs before then.
#pragma once

#include "CorvaneVideoBackend.h"

#include <QtGlobal>

#include <opencv2/videoio.hpp>

#include <mutex>

// A capture shared by the copies of one handle, which may call from
// several threads: every call holds the capture's lock.
class CorvaneCvVideoInput : public CorvaneVideoInput
{
public:
    explicit CorvaneCvVideoInput(cv::VideoCapture&& capture) : mCapture(std::move(capture)) {}

    bool Set(int propId, double value) override;
    double Get(int propId) override;
    bool Grab() override;
    bool Read(cv::Mat& frame) override;

private:
    std::mutex mMutex;
    cv::VideoCapture mCapture;
};

extern "C" {
Q_DECL_EXPORT CorvaneVideoInput* CorvaneOpenVideoDevice(int index, int apiPreference);
Q_DECL_EXPORT CorvaneVideoInput* CorvaneOpenVideoFile(const char* path);
Q_DECL_EXPORT CorvaneVideoOutput* CorvaneOpenVideoWriter(const char* path, int fourcc, double fps, int width,
                                                         int height, bool isColor);
}
