// The simulated processor clock: a shared time base, pausing, advancing,
// jumps and rates.
#include "SimClock.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SimClock, TwoClocksWithOneBaseShowOneTime)
{
    const int64_t base = SimClock::MonotonicNs() - 1000000000LL;   // a second ago
    SimClock a, b;
    a.Start(base, 1.0, false);
    b.Start(base, 1.0, false);
    const uint64_t ta = a.Now(), tb = b.Now();
    EXPECT_GE(ta, 30000u);
    EXPECT_LT(ta, 30000u + 30000u);   // well within the next second
    EXPECT_LE(std::llabs(int64_t(ta) - int64_t(tb)), 30);
    EXPECT_EQ(a.BaseNs(), base);
}

TEST(SimClock, PauseAdvanceJumpSetAndRate)
{
    SimClock c;
    c.Start(-1, 1.0, true);
    EXPECT_TRUE(c.Paused());
    const uint64_t t0 = c.Now();
    EXPECT_EQ(c.Now(), t0);
    EXPECT_TRUE(c.Advance(300));
    EXPECT_EQ(c.Now(), t0 + 300);
    const uint32_t epoch = c.Epoch();
    c.Resume();
    EXPECT_FALSE(c.Advance(1));          // only while paused
    EXPECT_GE(c.Now(), t0 + 300);
    EXPECT_EQ(c.Epoch(), epoch);         // advancing and resuming are no discontinuities
    c.Set(9000000);
    EXPECT_GE(c.Now(), 9000000u);
    EXPECT_NE(c.Epoch(), epoch);
    c.Jump(-100000000);
    EXPECT_LT(c.Now(), 30000u);          // not below 0
    c.Pause();
    c.Set(0);
    c.SetRate(10);
    c.Resume();
    const int64_t start = SimClock::MonotonicNs();
    while (SimClock::MonotonicNs() - start < 20000000) {
    }
    EXPECT_GE(c.Now(), 5000u);           // 20 ms at ten times: 6,000 ticks
}
