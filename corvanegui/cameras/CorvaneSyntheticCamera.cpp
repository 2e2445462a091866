/*
 * Runs a camera that exists only as a schedule: due times follow from an anchor and a rate, and
 * each picture is computed from its serial. Acquire hands the captures of one index the same
 * device through a registry. Next claims a serial under the device's lock and then waits for its
 * due time unlocked. Render draws the claimed frame from the copy Next filled in, so a mode change
 * in between does not alter it.
 */
#include "CorvaneSyntheticCamera.h"

#include "CorvaneFrameCode.h"
#include "CorvaneVideoClock.h"
#include "VexaClock.h"

#include <QHash>

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
const qint64 kNsPerSecond = 1000000000LL;
const qint64 kNsPerMs = 1000000LL;
// Requests name rates as the device reports them, to a thousandth.
const double kRateTolerance = 1e-3;
// The ramp moves this many pixels a frame, its bands one band every few frames.
const int kRampStep = 8;
const int kBandRows = 32;
const int kBandFrames = 4;

// Guards gDevices. The weak pointers keep the registry from holding a device running; an expired
// one stays until Acquire replaces it.
std::mutex gDevicesMutex;
QHash<int, std::weak_ptr<CorvaneSyntheticCamera>> gDevices;
} // namespace

// mStartNs is declared before mAnchorNs and so is initialised first: one clock reading sets both
// frame 0's due time and the start of the fault window.
CorvaneSyntheticCamera::CorvaneSyntheticCamera(const CorvaneCameraEntry& entry, qint64 clockBaseNs,
                                               CorvaneVideoClock* clock)
    : mEntry(entry), mClockBaseNs(clockBaseNs), mClock(clock), mStartNs(clock->NowNs()), mMode(entry.mode),
      mPending(entry.mode), mRate(entry.rate), mAnchorNs(mStartNs)
{
}

std::shared_ptr<CorvaneSyntheticCamera> CorvaneSyntheticCamera::Acquire(const CorvaneCameraTable& table, int index)
{
    // An alias gives null here too; callers pass the index it points to.
    const CorvaneCameraEntry* entry = table.Entry(index);
    if (!entry || entry->kind != CorvaneCameraEntry::Synthetic)
        return nullptr;
    // Held over both lookup and insertion, so that two captures opening one index at once cannot
    // start two devices.
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    std::shared_ptr<CorvaneSyntheticCamera> device = gDevices.value(index).lock();
    if (!device) {
        // A base of -1 stands for none; Render then stamps no tick row.
        device = std::make_shared<CorvaneSyntheticCamera>(*entry, table.HasClockBase() ? table.ClockBaseNs() : -1,
                                                          CorvaneVideoClock::Current());
        gDevices.insert(index, device);
    }
    return device;
}

QSize CorvaneSyntheticCamera::Mode() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMode;
}

double CorvaneSyntheticCamera::Rate() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRate;
}

// The caller holds mMutex. From 640x480, asking for width 1280 leaves 1280x480 pending; if that is
// unlisted the mode stays. Height 720 then completes 1280x720 and, if listed, switches both at
// once.
bool CorvaneSyntheticCamera::RequestSize(const QSize& pending)
{
    mPending = pending;
    if (mEntry.modes.contains(pending))
        mMode = pending;
    return mMode == pending;
}

bool CorvaneSyntheticCamera::RequestWidth(int width)
{
    std::lock_guard<std::mutex> lock(mMutex);
    RequestSize(QSize(width, mPending.height()));
    return mMode.width() == width;
}

bool CorvaneSyntheticCamera::RequestHeight(int height)
{
    std::lock_guard<std::mutex> lock(mMutex);
    RequestSize(QSize(mPending.width(), height));
    return mMode.height() == height;
}

bool CorvaneSyntheticCamera::RequestRate(double rate)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto listed = std::find_if(mEntry.rates.cbegin(), mEntry.rates.cend(),
                                     [rate](double r) { return std::abs(r - rate) < kRateTolerance; });
    if (listed == mEntry.rates.cend())
        return false;
    if (*listed != mRate) {
        // The frames to come follow the new period from the last one due.
        if (mNextSerial > 0) {
            // Must run before the anchor and mRate change, as DueNs reads them. With serials 0 to
            // 9 taken at 30 fps from time 0, the last was due at 300 ms; at 10 fps serial 10 is
            // then due at 400 ms. Without the new anchor it would be due at 1000 ms.
            const qint64 lastDue = DueNs(mNextSerial - 1);
            mAnchorSerial = mNextSerial;
            mAnchorNs = lastDue + std::llround(double(kNsPerSecond) / *listed);
        }
        mRate = *listed;
    }
    return true;
}

void CorvaneSyntheticCamera::SetMode(const QSize& mode)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Both are set, so that a later width request pairs with this mode's height.
    mMode = mode;
    mPending = mode;
}

qint64 CorvaneSyntheticCamera::DueNs(qint64 serial) const
{
    // Rounds once from the anchor instead of adding rounded periods: at 30 fps, 30 periods of
    // 33333333 ns would fall 10 ns short of a second.
    return mAnchorNs + std::llround(double(serial - mAnchorSerial) * double(kNsPerSecond) / mRate);
}

bool CorvaneSyntheticCamera::Unplugged(qint64 ns) const
{
    if (mEntry.failFromMs < 0)
        return false;
    const qint64 sinceStartMs = (ns - mStartNs) / kNsPerMs;
    // The window includes its start and excludes its end: from 100 to 200 ms, 100 fails and 200
    // works.
    return sinceStartMs >= mEntry.failFromMs && sinceStartMs < mEntry.failUntilMs;
}

bool CorvaneSyntheticCamera::Next(Frame* frame)
{
    std::unique_lock<std::mutex> lock(mMutex);
    const qint64 now = mClock->NowNs();
    // Counts frames handed out, not serials, so skipped frames do not bring the failure nearer; 0
    // fails the first read.
    if (mEntry.failAfterFrames >= 0 && mDelivered >= mEntry.failAfterFrames)
        return false;
    if (Unplugged(now))
        return false;
    qint64 serial = mNextSerial;
    // At 10 fps from time 0 with serial 5 next, a read at 730 ms takes serial 7. At 590 ms it
    // still takes 5, without waiting.
    if (DueNs(serial + 1) <= now) {
        // More than a period late: the newest frame due.
        qint64 newest = mAnchorSerial + qint64(std::floor(double(now - mAnchorNs) * mRate / double(kNsPerSecond)));
        // The floating-point estimate can miss DueNs's rounding by a step; the two loops settle on
        // the last serial due by now.
        while (DueNs(newest + 1) <= now)
            ++newest;
        while (DueNs(newest) > now)
            --newest;
        serial = std::max(serial, newest);
    }
    // No frame is taken while the device is out, nor waited for into that time.
    if (Unplugged(DueNs(serial)))
        return false;
    frame->serial = quint32(serial);
    frame->dueNs = DueNs(serial);
    frame->mode = mMode;
    // Claimed before the lock is dropped, so concurrent readers get different serials.
    mNextSerial = serial + 1;
    ++mDelivered;
    lock.unlock();
    mClock->SleepUntilNs(frame->dueNs);
    return true;
}

void CorvaneSyntheticCamera::Render(const Frame& frame, cv::Mat& image) const
{
    const int w = frame.mode.width();
    const int h = frame.mode.height();
    image.create(h, w, CV_8UC3);
    // Returns before Stamp: black frames carry no codes.
    if (mEntry.black) {
        image.setTo(cv::Scalar::all(0));
        return;
    }
    // A colour ramp across the width that moves with the serial, in bands
    // of two brightnesses that move down: a live picture, never all zero.
    std::vector<uchar> bright(size_t(w) * 3);
    std::vector<uchar> dim(size_t(w) * 3);
    // Widened first, as a large serial times 8 would overflow 32 bits.
    const qint64 shift = qint64(frame.serial) * kRampStep;
    for (int x = 0; x < w; ++x) {
        const int p = int((x + shift) % w);
        uchar* px = &bright[size_t(x) * 3];
        // p stays below w, so the channels stay within 64 to 254 and the dimmed ones never fall
        // below 48.
        px[0] = uchar(64 + p * 191 / w);
        px[1] = uchar(64 + (w - 1 - p) * 191 / w);
        px[2] = uchar(96 + (2 * p % w) * 159 / w);
        for (int c = 0; c < 3; ++c)
            dim[size_t(x) * 3 + c] = uchar(px[c] * 3 / 4);
    }
    // Grows by one row every 4 serials and wraps at 64 rows, one bright and one dim band; serial
    // 128 gives 32, which makes the top row dim.
    const qint64 bandShift = qint64(frame.serial / kBandFrames) % (2 * kBandRows);
    for (int y = 0; y < h; ++y) {
        const bool isBright = ((y + bandShift) / kBandRows) % 2 == 0;
        std::memcpy(image.ptr<uchar>(y), isBright ? bright.data() : dim.data(), size_t(w) * 3);
    }
    // Stays 0 for a frame due at or before the base.
    quint32 tick = 0;
    if (mClockBaseNs >= 0 && frame.dueNs > mClockBaseNs)
        tick = quint32(quint64(VexaClock::TicksOfNs(frame.dueNs - mClockBaseNs)));
    CorvaneFrameCode::Stamp(image, frame.serial, mClockBaseNs >= 0, tick);
}
