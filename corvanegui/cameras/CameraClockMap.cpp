#include "CameraClockMap.h"

#include "VexaClock.h"

#include <algorithm>

void CameraClockMap::Sample(qint64 nowNs, quint32 procClock)
{
    if (procClock == 0)
        return;
    if (!mHasLast) {
        mHasLast = true;
        mLastRaw = procClock;
        mLastTicks = procClock;
        Reseed(nowNs, nowNs - VexaClock::NsOfTicks(mLastTicks));
        return;
    }
    // A clock that stood still since the last reading says nothing of now.
    if (procClock == mLastRaw)
        return;
    const qint32 step = qint32(procClock - mLastRaw);
    // Packets out of order step back by a few ms; a reset by more.
    if (VexaClock::NsOfTicks(-qint64(step)) > AgreeNs)
        mSteppedBack = true;
    mLastTicks += step;
    mLastRaw = procClock;
    Take(nowNs, nowNs - VexaClock::NsOfTicks(mLastTicks));
}

void CameraClockMap::Take(qint64 nowNs, qint64 offsetNs)
{
    if (mBuckets.empty() || nowNs - mBuckets.back().startNs >= BucketNs)
        mBuckets.push_back({nowNs, offsetNs});
    else
        mBuckets.back().leastOffsetNs = std::min(mBuckets.back().leastOffsetNs, offsetNs);
    while (mBuckets.size() > 1 && nowNs - mBuckets.front().startNs > WindowNs)
        mBuckets.pop_front();
    qint64 least = mBuckets.front().leastOffsetNs;
    for (const Bucket& b : mBuckets)
        least = std::min(least, b.leastOffsetNs);
    // A course ahead is taken at once; one behind only at a drift's pace.
    const qint64 drift = std::max<qint64>(0, nowNs - mCourseAtNs) * MaxDriftPpm / 1000000;
    mCourseNs = least <= mCourseNs ? least : std::min(least, mCourseNs + drift);
    mCourseAtNs = nowNs;

    if (offsetNs - mCourseNs <= AgreeNs) {
        mConfirmedNs = nowNs;
        mOtherSinceNs = -1;
        mSteppedBack = false;
        return;
    }
    // Behind the course: late news, or, far behind, a clock on another
    // course, which is followed once it has kept to it for long.
    if (offsetNs - mCourseNs < OtherCourseNs || !mSteppedBack)
        return;
    if (mOtherSinceNs < 0) {
        mOtherSinceNs = nowNs;
        mOtherOffsetNs = offsetNs;
    } else {
        mOtherOffsetNs = std::min(mOtherOffsetNs, offsetNs);
    }
    if (nowNs - mOtherSinceNs >= ReseedNs)
        Reseed(nowNs, mOtherOffsetNs);
}

void CameraClockMap::Reseed(qint64 nowNs, qint64 offsetNs)
{
    mBuckets.clear();
    mBuckets.push_back({nowNs, offsetNs});
    mCourseNs = offsetNs;
    mCourseAtNs = nowNs;
    mSteppedBack = false;
    mConfirmedNs = nowNs;
    mOtherSinceNs = -1;
    // A clock restarted: its times start over.
    mHasStamp = false;
}

quint32 CameraClockMap::Ticks(qint64 ns, bool* estimated) const
{
    if (!mHasLast) {
        *estimated = true;
        return 0;
    }
    *estimated = ns - mConfirmedNs > ConfirmedNs;
    return quint32(quint64(VexaClock::TicksOfNs(ns - mCourseNs)));
}

quint32 CameraClockMap::Stamp(qint64 ns, bool* estimated)
{
    const quint32 ticks = Ticks(ns, estimated);
    if (!mHasLast)
        return ticks;
    qint64 unwrapped = VexaClock::TicksOfNs(ns - mCourseNs);
    if (mHasStamp && unwrapped < mLastStampTicks) {
        unwrapped = mLastStampTicks;
        *estimated = true;
    }
    mHasStamp = true;
    mLastStampTicks = unwrapped;
    return quint32(quint64(unwrapped));
}
