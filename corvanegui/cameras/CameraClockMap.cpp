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
    mLastTicks += qint32(procClock - mLastRaw);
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
    mCourseNs = mBuckets.front().leastOffsetNs;
    for (const Bucket& b : mBuckets)
        mCourseNs = std::min(mCourseNs, b.leastOffsetNs);

    if (offsetNs - mCourseNs <= AgreeNs) {
        mConfirmedNs = nowNs;
        mOtherSinceNs = -1;
        return;
    }
    // Behind the course: late news, or, far behind, a clock on another
    // course, which is followed once it has kept to it for long.
    if (offsetNs - mCourseNs < OtherCourseNs)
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
    mConfirmedNs = nowNs;
    mOtherSinceNs = -1;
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
