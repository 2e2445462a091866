// The simulated processor clock: 30,000 ticks per second of the host's
// monotonic clock (times a rate), which can be paused, advanced while
// paused, jumped and set. Two simulators given the same base share one time
// base. Every discontinuity (jump, set) raises the epoch, so that the data
// engine restarts its schedules instead of filling the gap.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class SimClock
{
public:
    SimClock();

    // baseNs: the monotonic time (ns) at which the clock read 0, or -1 for
    // now. The clock runs unless startPaused.
    void Start(int64_t baseNs, double rate, bool startPaused);

    uint64_t Now() const;        // ticks since 0, never wrapping
    uint32_t Epoch() const { return mEpoch.load(); }
    bool Paused() const;
    double Rate() const;
    int64_t BaseNs() const;      // monotonic ns at which the clock read 0

    void Pause();
    void Resume();
    bool Advance(uint64_t ticks);  // paused clocks only; keeps the epoch
    void Jump(int64_t ticks);      // forwards or backwards (not below 0)
    void Set(uint64_t ticks);
    void SetRate(double rate);

    static int64_t MonotonicNs();

private:
    uint64_t NowLocked(int64_t ns) const;
    void Reanchor(uint64_t ticks);

    mutable std::mutex mMutex;
    int64_t mAnchorNs = 0;
    uint64_t mAnchorTicks = 0;
    double mRate = 1.0;
    bool mPaused = false;
    std::atomic<uint32_t> mEpoch{0};
};
