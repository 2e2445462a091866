#include "CorvaneCvVideo.h"

#include "CorvaneFfmpegVideoOutput.h"

#include <opencv2/videoio/registry.hpp>

#include <exception>
#include <vector>

// OpenCV may throw where a device or a file misbehaves; nothing is thrown
// across the plugin's edge: a failed call is reported as its result.
namespace {
template <typename Call, typename Result>
Result Guarded(Call call, Result failed)
{
    try {
        return call();
    } catch (const std::exception&) {
        return failed;
    }
}
} // namespace

bool CorvaneCvVideoInput::Set(int propId, double value)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return Guarded([&] { return mCapture.set(propId, value); }, false);
}

double CorvaneCvVideoInput::Get(int propId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return Guarded([&] { return mCapture.get(propId); }, 0.0);
}

bool CorvaneCvVideoInput::Grab()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return Guarded([&] { return mCapture.grab(); }, false);
}

bool CorvaneCvVideoInput::Read(cv::Mat& frame)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const bool ok = Guarded([&] { return mCapture.read(frame); }, false);
    if (!ok)
        frame.release();
    return ok;
}

namespace {
// OpenCV's back-ends of a kind in their order of preference, but for
// gPhoto2 (still cameras over USB): its search walks the USB bus on every
// open, device or file, and leaks there (some 20 kB each, ten device probes
// a camera search), and it finds no video camera that V4L2 does not.
std::vector<cv::VideoCaptureAPIs> WithoutGphoto(const std::vector<cv::VideoCaptureAPIs>& all)
{
    std::vector<cv::VideoCaptureAPIs> backends;
    for (cv::VideoCaptureAPIs api : all)
        if (api != cv::CAP_GPHOTO2)
            backends.push_back(api);
    return backends;
}
} // namespace

CorvaneVideoInput* CorvaneOpenVideoDevice(int index, int apiPreference)
{
    const std::vector<cv::VideoCaptureAPIs> backends =
        apiPreference == cv::CAP_ANY ? WithoutGphoto(cv::videoio_registry::getCameraBackends())
                                     : std::vector<cv::VideoCaptureAPIs>{cv::VideoCaptureAPIs(apiPreference)};
    for (cv::VideoCaptureAPIs api : backends) {
        cv::VideoCapture capture;
        if (Guarded([&] { return capture.open(index, api); }, false))
            return new CorvaneCvVideoInput(std::move(capture));
    }
    return nullptr;
}

CorvaneVideoInput* CorvaneOpenVideoFile(const char* path)
{
    for (cv::VideoCaptureAPIs api : WithoutGphoto(cv::videoio_registry::getStreamBackends())) {
        cv::VideoCapture capture;
        if (Guarded([&] { return capture.open(path, api); }, false))
            return new CorvaneCvVideoInput(std::move(capture));
    }
    return nullptr;
}

CorvaneVideoOutput* CorvaneOpenVideoWriter(const char* path, int fourcc, double fps, int width, int height,
                                           bool isColor)
{
    // Colour frames only: the cameras' frames are 8-bit BGR.
    if (!isColor)
        return nullptr;
    return CorvaneFfmpegVideoOutput::Open(path, fourcc, fps, width, height);
}
