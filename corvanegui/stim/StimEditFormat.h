// How the pattern editor writes numbers into its fields and reads entries
// back: free values in the general format, frequencies with two decimals,
// lengths as whole numbers, and entries that are no finite number as 0.
#pragma once

#include <QString>

#include <cmath>

namespace StimEditFormat {

// The shorter of fixed and exponent notation, six significant digits.
inline QString General(double value)
{
    return QString::number(value, 'g', 6);
}

// Rounded to the nearest integer, halves up (-2.5 gives -2).
inline double Whole(double value)
{
    return std::floor(value + 0.5);
}

inline QString WholeText(double value)
{
    return QString::number(Whole(value), 'f', 0);
}

inline QString Hz(double value)
{
    return QString::number(value, 'f', 2);
}

// The nearest multiple of step, halves away from zero.
inline double Quantised(double value, double step)
{
    return std::round(value / step) * step;
}

// An entry as a number. Text that is no number reads as 0, and so does
// "nan" or "inf", which Qt reads as numbers: no range check would stop them.
inline float Entry(const QString& text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace StimEditFormat
