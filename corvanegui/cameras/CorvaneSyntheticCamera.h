// One synthetic camera device (see CorvaneCameraTable): its mode, its rate
// and its frame schedule, shared by every capture open on its index or on an
// alias of it. The device starts when the first capture opens it (frame 0
// is due then, frame k k periods later) and ends when the last one is
// released.
//
// A read takes the next frame: it waits until that frame is due; a reader
// more than a period late gets the newest frame due, as a camera that keeps
// only its latest frame, so serials then skip. Frames are 8-bit BGR of the
// current mode, drawn with their codes (CorvaneFrameCode).
//
// Size and rate requests follow what a device's driver does with them:
// width and height are kept as a pending pair, starting from the current
// mode, and the device switches whenever the pair is a listed mode; a rate
// request switches to a listed rate and otherwise changes nothing.
//
// Any thread may call; the state is kept under the device's lock, which is
// never held while a read waits.
#pragma once

#include "CorvaneCameraTable.h"

#include <QSize>

#include <memory>
#include <mutex>

class CorvaneVideoClock;

namespace cv {
class Mat;
}

class CorvaneSyntheticCamera
{
public:
    // A frame handed out: drawn by Render, outside the device's lock.
    struct Frame
    {
        quint32 serial = 0;
        qint64 dueNs = 0;
        QSize mode;
    };

    CorvaneSyntheticCamera(const CorvaneCameraEntry& entry, qint64 clockBaseNs, CorvaneVideoClock* clock);

    // The running device of a synthetic index of the table, started on the
    // current clock when no capture has it open.
    static std::shared_ptr<CorvaneSyntheticCamera> Acquire(const CorvaneCameraTable& table, int index);

    QSize Mode() const;
    double Rate() const;
    // True when the device now has the width (height) asked for.
    bool RequestWidth(int width);
    bool RequestHeight(int height);
    // True when the device now runs at the rate asked for.
    bool RequestRate(double rate);
    // Switches to a mode whether listed or not: an alias's own mode.
    void SetMode(const QSize& mode);

    // Waits for the next frame; false at once while the device fails.
    bool Next(Frame* frame);
    // Draws a frame handed out by Next.
    void Render(const Frame& frame, cv::Mat& image) const;

private:
    bool RequestSize(const QSize& pending);
    qint64 DueNs(qint64 serial) const;
    // Inside the fail-during window.
    bool Unplugged(qint64 ns) const;

    const CorvaneCameraEntry mEntry;
    const qint64 mClockBaseNs;
    CorvaneVideoClock* const mClock;
    const qint64 mStartNs;

    // A standard mutex: its hand-overs are visible to ThreadSanitizer.
    mutable std::mutex mMutex;
    QSize mMode;
    QSize mPending;
    double mRate;
    // The schedule: frame k is due at mAnchorNs + (k - mAnchorSerial) periods.
    qint64 mAnchorSerial = 0;
    qint64 mAnchorNs;
    qint64 mNextSerial = 0;
    qint64 mDelivered = 0;
};
