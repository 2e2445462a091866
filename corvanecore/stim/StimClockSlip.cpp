/*
 * Averages the offset between two clocks in blocks of 1,000 samples and publishes each mean to
 * readers without a lock. Add stores the ring entry and the correction first and raises the count
 * last, so a reader that sees the new count through Count also finds its mean.
 */
#include "StimClockSlip.h"

StimClockSlip::StimClockSlip()
{
    for (auto& v : mRing)
        v.store(0.0f, std::memory_order_relaxed);
}

void StimClockSlip::Add(qint64 clockTicks, qint64 ms)
{
    const qint64 s = clockTicks - TicksPerMs * ms;
    if (mReference == 0)
        mReference = s;
    mSum += s - mReference;
    if (++mSamples < SamplesPerMean)
        return;
    const float mean = float(mSum) / float(SamplesPerMean);
    const int n = mCount.load(std::memory_order_relaxed);
    mRing[size_t(n % RingSize)].store(mean, std::memory_order_relaxed);
    // The cast drops the fraction: a mean of 59 ticks gives 1 ms, 60 ticks give 2 ms.
    mCorrectionMs.store(qint64(mean / float(TicksPerMs)), std::memory_order_relaxed);
    mCount.store(n + 1, std::memory_order_release);
    mSum = 0;
    mSamples = 0;
}

void StimClockSlip::Reset()
{
    mSamples = 0;
    mSum = 0;
    mReference = 0;
    mCorrectionMs.store(0, std::memory_order_relaxed);
    for (auto& v : mRing)
        v.store(0.0f, std::memory_order_relaxed);
    mCount.store(0, std::memory_order_release);
}

float StimClockSlip::Diff(int i) const
{
    return i < 0 ? 0.0f : mRing[size_t(i % RingSize)].load(std::memory_order_relaxed);
}
