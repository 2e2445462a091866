// Random numbers for randomised stimulation timing: a normal value, a
// uniform value and the waiting time to the next event of a Poisson process.
//
// Every draw comes from the calling thread's own generator, uniform integers
// 0 to 2^31 - 1, which starts from seed 1 in each thread. Gaussian keeps the
// second value of each pair it makes in one process-wide cache without a
// lock: use it from one thread at a time.
#pragma once

#include <QtGlobal>

class RandTools
{
public:
    // A normal value (Marsaglia's polar method: one pair per two calls).
    static double Gaussian(double mean, double sigma);
    // A value in [low, high); NotDrawn when low > high.
    static double Uniform(double low, double high);
    // An exponential waiting time with the given mean, in its unit.
    static double NextPossTime(double mean);

    // Restarts the calling thread's generator.
    static void Seed(quint32 seed);
    // One draw of the calling thread's generator, 0 to 2^31 - 1.
    static quint32 Draw();

    // The answer of Uniform to an empty range, and the empty cache mark.
    static constexpr double NotDrawn = 2147483647.0;
};
