/*
 * Multiplies the complex responses of the stages at one frequency and returns the size of the
 * product.
 */
#include "SimSosFilter.h"

#include "SimWire.h"

#include <cmath>
#include <complex>

using W = SimWire;

bool SimSosFilter::Magnitude(const QByteArray& pkt, double rate, double hz, double* magnitude)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pkt.constData());
    // Written as !(rate > 0) so that a NaN rate is refused too.
    if (pkt.size() < 164 || p[13] != W::SosFilterDesc || !(rate > 0))
        return false;
    const int stages = p[163];
    // The stages in use must fit both the declared maximum and the packet: two need 196 bytes.
    if (stages > p[162] || 164 + 16 * stages > pkt.size())
        return false;
    const double w = 2.0 * M_PI * hz / rate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> h = 1.0;
    for (int s = 0; s < stages; ++s) {
        const int o = 164 + 16 * s;
        const double b0 = W::GetF32(p, o), b1 = W::GetF32(p, o + 4), a1 = W::GetF32(p, o + 8),
                     a2 = W::GetF32(p, o + 12);
        h *= (b0 + b1 * z1 + b0 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
    *magnitude = std::abs(h);
    return true;
}
