// What the video tests share: the camera table of one test, a test clock
// set for one test, and reading a frame's serial.
#pragma once

#include "CorvaneCameraTable.h"
#include "CorvaneFrameCode.h"
#include "CorvaneVideoClock.h"

#include <QByteArray>

#include <opencv2/core/mat.hpp>

#include <cstdint>

// Sets CORVANE_CAMERAS for one test; unset again afterwards.
class CameraTableScope
{
public:
    explicit CameraTableScope(const QByteArray& text) { Set(text); }
    ~CameraTableScope()
    {
        qunsetenv(CorvaneCameraTable::Variable);
        CorvaneCameraTable::Reload();
    }
    void Set(const QByteArray& text)
    {
        qputenv(CorvaneCameraTable::Variable, text);
        CorvaneCameraTable::Reload();
    }
};

// The synthetic cameras opened in its life run on a test clock that starts
// at a whole second and jumps to whatever time a read waits for.
class ManualClockScope
{
public:
    static constexpr qint64 kStartNs = 1000000000LL;
    ManualClockScope() : mBefore(CorvaneVideoClock::SetCurrent(&mClock)) {}
    ~ManualClockScope() { CorvaneVideoClock::SetCurrent(mBefore); }
    CorvaneManualVideoClock& Clock() { return mClock; }
    qint64 SinceStartNs() { return mClock.NowNs() - kStartNs; }

private:
    CorvaneManualVideoClock mClock{kStartNs};
    CorvaneVideoClock* mBefore;
};

// The serial of a frame whose two codes agree; -1 otherwise.
inline int64_t SerialOf(const cv::Mat& frame)
{
    const CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(frame);
    return r.Whole() ? int64_t(r.top) : -1;
}
