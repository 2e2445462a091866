// How far the processor clock drifts from the computer's clock while the
// stimulation player plays. A sample is the processor clock in ticks minus
// 30 times a time in ms (the processor counts 30 ticks per ms), so it stays
// constant while both clocks run at one rate; the first sample of a play is
// the reference, and every 1,000 samples the mean difference from it is
// stored in a ring of 1,024 and becomes the correction, in ms, that the
// player adds to the computer's time wherever it times a play.
//
// One thread adds samples at a time (the owner's pattern timer or the player
// thread); Reset runs while none does. The count, the ring and the correction
// are atomics, so the score panel reads them from its own thread.
#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>

class StimClockSlip
{
public:
    static constexpr int SamplesPerMean = 1000;
    static constexpr int RingSize = 1024;
    static constexpr int TicksPerMs = 30;

    StimClockSlip();

    // One sample of clockTicks against ms.
    void Add(qint64 clockTicks, qint64 ms);
    void Reset();

    // Means stored since the last reset; counts on past the ring's size.
    int Count() const { return mCount.load(std::memory_order_acquire); }
    // Mean i (ring index i mod 1,024), in ticks; 0 for a negative index.
    float Diff(int i) const;
    qint64 CorrectionMs() const { return mCorrectionMs.load(std::memory_order_relaxed); }

private:
    // The writer's own running sums.
    int mSamples = 0;
    qint64 mSum = 0;
    qint64 mReference = 0;  // 0: no sample yet

    std::atomic<int> mCount{0};
    std::array<std::atomic<float>, RingSize> mRing;
    std::atomic<qint64> mCorrectionMs{0};
};
