/*
 * Supplies the time the synthetic cameras schedule by: a steady clock that really sleeps, or a
 * manual one that jumps. The current clock is a process-wide atomic pointer.
 */
#include "CorvaneVideoClock.h"

#include <cerrno>
#include <time.h>

namespace {
CorvaneSteadyVideoClock gSteadyClock;
// Null stands for gSteadyClock, which is why SetCurrent can return null.
std::atomic<CorvaneVideoClock*> gCurrentClock{nullptr};
}

CorvaneVideoClock::~CorvaneVideoClock() = default;

CorvaneVideoClock* CorvaneVideoClock::Current()
{
    CorvaneVideoClock* clock = gCurrentClock.load(std::memory_order_acquire);
    return clock ? clock : &gSteadyClock;
}

CorvaneVideoClock* CorvaneVideoClock::SetCurrent(CorvaneVideoClock* clock)
{
    return gCurrentClock.exchange(clock, std::memory_order_acq_rel);
}

qint64 CorvaneSteadyVideoClock::NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void CorvaneSteadyVideoClock::SleepUntilNs(qint64 ns)
{
    if (ns <= 0)
        return;
    timespec until;
    // 1500000000 ns becomes 1 s and 500000000 ns.
    until.tv_sec = time_t(ns / 1000000000LL);
    until.tv_nsec = long(ns % 1000000000LL);
    // An absolute wake-up time: a signal that interrupts the sleep does not
    // stretch it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void CorvaneManualVideoClock::SleepUntilNs(qint64 ns)
{
    // A failed exchange reloads now, so the clock never moves back here: sleeps until 10 and 20 on
    // two threads end at 20, in either order.
    qint64 now = mNowNs.load(std::memory_order_acquire);
    while (now < ns && !mNowNs.compare_exchange_weak(now, ns, std::memory_order_acq_rel)) {
    }
}
