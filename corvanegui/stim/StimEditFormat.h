// How the pattern editor writes numbers into its fields and reads entries
// back: free values in the general format, frequencies with two decimals,
// lengths as whole numbers. An entry is taken only when its whole text is a
// finite number.
#pragma once

#include <QString>

#include <cfloat>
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

// An entry as a number: true, with its value, when the whole text (white
// space aside) is a finite number that a float holds. Qt reads "nan" and
// "inf" as numbers, which no range check would stop.
inline bool ParseEntry(const QString& text, float* value)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::fabs(number) > double(FLT_MAX))
        return false;
    *value = float(number);
    return true;
}

// A text the program wrote as a number; 0 for one that is none.
inline float Entry(const QString& text)
{
    float value = 0.0f;
    return ParseEntry(text, &value) ? value : 0.0f;
}

} // namespace StimEditFormat
