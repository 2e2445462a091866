/*
 * Turns 31-bit draws from a per-thread generator into uniform, normal and exponential values. Draw
 * is the one source; Unit scales it below 1 for Uniform and Gaussian, while NextPossTime scales it
 * itself.
 */
#include "RandTools.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

constexpr double kDrawRange = 2147483648.0;  // 2^31

QRandomGenerator& ThreadGenerator()
{
    thread_local QRandomGenerator generator(1u);
    return generator;
}

// A draw mapped into [0, 1).
double Unit()
{
    return RandTools::Draw() / kDrawRange;
}

} // namespace

void RandTools::Seed(quint32 seed)
{
    ThreadGenerator().seed(seed);
}

quint32 RandTools::Draw()
{
    return ThreadGenerator().bounded(quint32(1) << 31);
}

double RandTools::Gaussian(double mean, double sigma)
{
    static double cached = NotDrawn;
    if (cached != NotDrawn) {
        // The cache holds a value without mean or sigma, so this call's own arguments apply.
        const double z = cached;
        cached = NotDrawn;
        return mean + sigma * z;
    }
    double x = 0.0;
    double y = 0.0;
    double s = 0.0;
    do {
        x = 2.0 * Unit() - 1.0;
        y = 2.0 * Unit() - 1.0;
        s = x * x + y * y;
    } while (s == 0.0 || s >= 1.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    cached = x * f;
    return mean + sigma * y * f;
}

double RandTools::Uniform(double low, double high)
{
    if (low > high)
        return NotDrawn;
    return low + (high - low) * Unit();
}

double RandTools::NextPossTime(double mean)
{
    // Adding 1 keeps the logarithm's argument in (0, 1]: a draw of 0 gives a finite time, about
    // 21.5 means.
    return -mean * std::log((Draw() + 1.0) / kDrawRange);
}
