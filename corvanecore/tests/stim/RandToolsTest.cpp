// RandTools: the edges of Uniform, Gaussian's pairs and the mean of the
// Poisson waiting times, all from a seeded generator.
#include "RandTools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Leaves Gaussian's cache empty: a call that draws nothing emptied it, a
// call that draws filled it and the next one empties it.
void EmptyGaussianCache()
{
    RandTools::Seed(99);
    RandTools::Gaussian(0.0, 1.0);
    const quint32 after = RandTools::Draw();
    RandTools::Seed(99);
    if (after != RandTools::Draw())
        RandTools::Gaussian(0.0, 1.0);
}

} // namespace

TEST(RandTools, UniformEdges)
{
    EXPECT_EQ(RandTools::Uniform(5.0, 5.0), 5.0);
    EXPECT_EQ(RandTools::Uniform(6.0, 5.0), 2147483647.0);
    RandTools::Seed(7);
    for (int i = 0; i < 1000; ++i) {
        const double v = RandTools::Uniform(-2.0, 3.0);
        ASSERT_GE(v, -2.0);
        ASSERT_LT(v, 3.0);
    }
}

TEST(RandTools, GaussianReturnsBothHalvesOfOnePair)
{
    EmptyGaussianCache();
    const quint32 seed = 12345;
    RandTools::Seed(seed);
    const double first = RandTools::Gaussian(10.0, 2.0);
    const double second = RandTools::Gaussian(-1.0, 0.5);  // scaled by its own call
    const quint32 next = RandTools::Draw();

    // The same pair worked out from the same draws.
    RandTools::Seed(seed);
    double x = 0.0;
    double y = 0.0;
    double s = 0.0;
    for (int tries = 0; tries < 1000; ++tries) {
        x = 2.0 * RandTools::Draw() / 2147483648.0 - 1.0;
        y = 2.0 * RandTools::Draw() / 2147483648.0 - 1.0;
        s = x * x + y * y;
        if (s > 0.0 && s < 1.0)
            break;
    }
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    EXPECT_DOUBLE_EQ(first, 10.0 + 2.0 * y * f);
    EXPECT_DOUBLE_EQ(second, -1.0 + 0.5 * x * f);
    // The second call drew nothing.
    EXPECT_EQ(RandTools::Draw(), next);
}

TEST(RandTools, PoissonWaitingTimesHaveTheirMean)
{
    RandTools::Seed(2024);
    const int n = 100000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = RandTools::NextPossTime(10.0);
        ASSERT_GE(t, 0.0);
        sum += t;
    }
    EXPECT_NEAR(sum / n, 10.0, 0.2);
}
