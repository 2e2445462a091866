#include "SimClock.h"

#include <time.h>

SimClock::SimClock()
{
    mAnchorNs = MonotonicNs();
}

int64_t SimClock::MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SimClock::Start(int64_t baseNs, double rate, bool startPaused)
{
    std::lock_guard<std::mutex> l(mMutex);
    mRate = rate > 0 ? rate : 1.0;
    mAnchorNs = baseNs >= 0 ? baseNs : MonotonicNs();
    mAnchorTicks = 0;
    mPaused = false;
    if (startPaused) {
        mAnchorTicks = NowLocked(MonotonicNs());
        mPaused = true;
    }
    ++mEpoch;
}

uint64_t SimClock::NowLocked(int64_t ns) const
{
    if (mPaused)
        return mAnchorTicks;
    const int64_t dns = ns - mAnchorNs;
    if (dns <= 0)
        return mAnchorTicks;
    if (mRate == 1.0)
        return mAnchorTicks + uint64_t(dns) * 3 / 100000;
    return mAnchorTicks + uint64_t(double(dns) * mRate * 3e-5);
}

uint64_t SimClock::Now() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return NowLocked(MonotonicNs());
}

bool SimClock::Paused() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mPaused;
}

double SimClock::Rate() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mRate;
}

int64_t SimClock::BaseNs() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mAnchorNs - int64_t(double(mAnchorTicks) / (mRate * 3e-5));
}

void SimClock::Reanchor(uint64_t ticks)
{
    mAnchorTicks = ticks;
    mAnchorNs = MonotonicNs();
}

void SimClock::Pause()
{
    std::lock_guard<std::mutex> l(mMutex);
    if (!mPaused) {
        Reanchor(NowLocked(MonotonicNs()));
        mPaused = true;
    }
}

void SimClock::Resume()
{
    std::lock_guard<std::mutex> l(mMutex);
    if (mPaused) {
        Reanchor(mAnchorTicks);
        mPaused = false;
    }
}

bool SimClock::Advance(uint64_t ticks)
{
    std::lock_guard<std::mutex> l(mMutex);
    if (!mPaused)
        return false;
    mAnchorTicks += ticks;
    return true;
}

void SimClock::Jump(int64_t ticks)
{
    std::lock_guard<std::mutex> l(mMutex);
    const uint64_t now = NowLocked(MonotonicNs());
    Reanchor(ticks < 0 && uint64_t(-ticks) > now ? 0 : now + uint64_t(ticks));
    ++mEpoch;
}

void SimClock::Set(uint64_t ticks)
{
    std::lock_guard<std::mutex> l(mMutex);
    Reanchor(ticks);
    ++mEpoch;
}

void SimClock::SetRate(double rate)
{
    std::lock_guard<std::mutex> l(mMutex);
    if (rate <= 0)
        return;
    Reanchor(NowLocked(MonotonicNs()));
    mRate = rate;
}
