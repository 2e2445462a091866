// Number conversions shared by the property controls: display values are
// floats, while slider positions, validator bounds and integer properties
// are integers. A float outside the integer range (or not a number) must
// not reach a conversion, whose result would be undefined.
#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace CorvaneControlMath {

// Truncated toward zero and clamped to the 32-bit range; 0 for NaN.
inline qint32 TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(std::trunc(v));
}

// The nearest whole number, halves upward (2.5 -> 3, -2.5 -> -2).
inline double RoundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// A display scale or slider factor that can be divided by.
inline bool UsableScale(double scale)
{
    return std::isfinite(scale) && scale != 0.0;
}

} // namespace CorvaneControlMath
