// The gain of a second-order-section filter description (property type
// 26) at one frequency, as the processor runs it: every stage is
// (b0 + b1 z^-1 + b0 z^-2) / (1 + a1 z^-1 + a2 z^-2), with b2 equal to b0
// as the canonical form stores it, and the stages in cascade. Zero stages
// is a filter that is off: gain 1.
#pragma once

#include <QByteArray>

class SimSosFilter
{
public:
    // |H| at `hz` for sampling rate `rate`; false when the packet is not a
    // filter description or its stages do not fit it.
    static bool Magnitude(const QByteArray& pkt, double rate, double hz, double* magnitude);
};
