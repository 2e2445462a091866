// The time the synthetic cameras run on. By default the steady clock
// (CLOCK_MONOTONIC, the time base a simulator's --clock-base is given in),
// so that frames can be placed on a simulated processor's clock. A test may
// set a clock of its own (CorvaneManualVideoClock) that jumps to whatever
// time a camera waits for: a frame schedule is then read without waiting
// and every frame time is exact.
//
// Any thread may read the current clock; tests set it before they open a
// camera and take it back after the last one is released.
#pragma once

#include <QtGlobal>

#include <atomic>

class CorvaneVideoClock
{
public:
    virtual ~CorvaneVideoClock();

    // Nanoseconds on the clock's time line.
    virtual qint64 NowNs() = 0;
    // Returns once the clock reads ns or later.
    virtual void SleepUntilNs(qint64 ns) = 0;

    // The clock set last, else the steady clock.
    static CorvaneVideoClock* Current();
    // The caller keeps ownership; null returns to the steady clock. Returns
    // the clock set before (null for the steady one).
    static CorvaneVideoClock* SetCurrent(CorvaneVideoClock* clock);
};

class CorvaneSteadyVideoClock : public CorvaneVideoClock
{
public:
    qint64 NowNs() override;
    void SleepUntilNs(qint64 ns) override;
};

// A test's clock: it reads what the test set, and a sleep moves it to the
// time slept until, so that waiting costs nothing.
class CorvaneManualVideoClock : public CorvaneVideoClock
{
public:
    explicit CorvaneManualVideoClock(qint64 startNs = 0) : mNowNs(startNs) {}

    qint64 NowNs() override { return mNowNs.load(std::memory_order_acquire); }
    void SleepUntilNs(qint64 ns) override;

    void Set(qint64 ns) { mNowNs.store(ns, std::memory_order_release); }
    void Advance(qint64 ns) { mNowNs.fetch_add(ns, std::memory_order_acq_rel); }

private:
    std::atomic<qint64> mNowNs;
};
