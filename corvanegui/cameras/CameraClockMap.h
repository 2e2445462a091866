// Carries a camera's capture times onto processor 1's clock. The devices
// stamp their frames on the video clock (CLOCK_MONOTONIC, as V4L2 buffers
// are); the processor's clock reaches this process as the latest time stamp
// the server received (VexaCache::ProcClock), which is never ahead of the
// processor: it lags by the packet's way here and the age of the latest
// packet. Each reading, taken on the video clock, thus bounds the offset
// between the two clocks from above, and the least bound of the last
// seconds is the course a capture time is carried on.
//
// A reading of a clock that did not move since the one before tells nothing
// of now (an instrument silent: an outage, a cable out) and is not taken;
// readings far behind the course (this process held: a stop, a busy
// machine catching up on its packets) leave the course as it was. A time
// carried more than ConfirmedNs past the last reading that agreed with the
// course is an estimate, and says so. A clock that keeps a course a second
// or more behind for ReseedNs of readings (a processor reset) is followed
// from then on.
//
// The least reading of the window can expire for a later one only as a
// crystal drifts: the course moves back by no more than MaxDriftPpm of the
// time since (readings that keep late for longer than the window, a starved
// server, leave the course where it was). A clock moved back by a reset is
// told by its readings stepping back, and only such a clock is followed to
// a course that far behind. A camera's stamps (Stamp) never go back but
// for a reset.
//
// One thread: the camera's polling thread.
#pragma once

#include <QtGlobal>

#include <deque>

class CameraClockMap
{
public:
    static constexpr qint64 NsPerMs = 1000000;
    // The readings the course is the least of, kept in buckets of a second:
    // seconds enough for a reading within a packet's age of the processor,
    // few enough for a crystal's drift to stay well under a millisecond.
    static constexpr qint64 WindowNs = 8000 * NsPerMs;
    static constexpr qint64 BucketNs = 1000 * NsPerMs;
    // A reading this close to the course confirms it.
    static constexpr qint64 AgreeNs = 20 * NsPerMs;
    // Times further than this past the last confirmation are estimates.
    static constexpr qint64 ConfirmedNs = 500 * NsPerMs;
    // Readings this far behind the course, for this long, are a clock on
    // another course: the server takes a move of half a second for a reset.
    static constexpr qint64 OtherCourseNs = 1000 * NsPerMs;
    static constexpr qint64 ReseedNs = 2000 * NsPerMs;
    // Two crystals drift apart by less than this, in parts per million.
    static constexpr qint64 MaxDriftPpm = 100;

    // A reading of processor 1's clock (0: none) at nowNs on the video clock.
    void Sample(qint64 nowNs, quint32 procClock);
    // True once a reading gave a course.
    bool HasCourse() const { return mHasLast; }
    // The processor time of a moment on the video clock, modulo 2^32;
    // *estimated when it is not confirmed (always without a course, when
    // the result is 0).
    quint32 Ticks(qint64 ns, bool* estimated) const;
    // Ticks for the next frame of a camera: never before the frame before
    // (then estimated) unless the processor's clock restarted since.
    quint32 Stamp(qint64 ns, bool* estimated);

private:
    struct Bucket
    {
        qint64 startNs;
        qint64 leastOffsetNs;
    };
    void Take(qint64 nowNs, qint64 offsetNs);
    void Reseed(qint64 nowNs, qint64 offsetNs);

    bool mHasLast = false;
    quint32 mLastRaw = 0;
    // The last reading's clock, unwrapped past 2^32.
    qint64 mLastTicks = 0;
    std::deque<Bucket> mBuckets;
    qint64 mCourseNs = 0;
    // When the course was last set.
    qint64 mCourseAtNs = 0;
    // The readings stepped back since the course was last confirmed.
    bool mSteppedBack = false;
    // The last stamp given, in processor ticks unwrapped.
    bool mHasStamp = false;
    qint64 mLastStampTicks = 0;
    qint64 mConfirmedNs = 0;
    // Since when the readings keep another course (-1: they do not), and
    // the least of their offsets.
    qint64 mOtherSinceNs = -1;
    qint64 mOtherOffsetNs = 0;
};
