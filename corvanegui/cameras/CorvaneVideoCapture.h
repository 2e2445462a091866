// A capture of the cameras and the video player: a device opened by index,
// or a video file, read frame by frame. It stands where OpenCV's
// cv::VideoCapture would, with the same calls and property numbers
// (cv::CAP_PROP_FRAME_WIDTH, _FRAME_HEIGHT, _FPS, _FRAME_COUNT), so that
// the library links only OpenCV's core: files and real devices open
// through the CorvaneVideo plugin, loaded at the first real open
// (CorvaneVideoPlugin); devices by index come from the camera table
// (CorvaneCameraTable) when CORVANE_CAMERAS is set.
//
// Copies share one opened device or file, as copies of cv::VideoCapture
// do: a copy handed to a function that sets sizes or reads frames changes
// the device of the original. release() lets go of this copy's share; the
// device closes with the last share. Copies may be used from several
// threads; one copy is used by one thread at a time.
#pragma once

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <memory>

class CorvaneVideoInput;

class CorvaneVideoCapture
{
public:
    CorvaneVideoCapture();
    ~CorvaneVideoCapture();
    CorvaneVideoCapture(const CorvaneVideoCapture&);
    CorvaneVideoCapture& operator=(const CorvaneVideoCapture&);

    // A device by index (-1: any camera) with a back-end preference
    // (cv::CAP_ANY, 0, for any); a table's synthetic cameras take any
    // preference. Releases what was open first.
    bool open(int index, int apiPreference = cv::CAP_ANY);
    // A video file.
    bool open(const QString& path);
    bool isOpened() const;
    void release();

    // False (set) and 0 (get) when nothing is open or the property is not
    // the device's.
    bool set(int propId, double value);
    double get(int propId) const;

    // The next frame, without decoding it.
    bool grab();
    // The next frame, 8-bit BGR; empty when none could be read.
    bool read(cv::Mat& frame);

private:
    std::shared_ptr<CorvaneVideoInput> mInput;
};
