// The three magnitude codes that an impedance front end reports in place of
// a measured value, and their words. They pass unchanged from the
// instrument to every view and file, and are told by bit pattern, never by
// value: +0.0 (open electrode), 0x7F7F0002 (too low to measure) and
// 0x7F7F0001 (too high to measure).
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstring>

namespace ImpedanceCodes {

constexpr quint32 kOpenBits = 0x00000000u;
constexpr quint32 kTooHighBits = 0x7F7F0001u;
constexpr quint32 kTooLowBits = 0x7F7F0002u;

inline quint32 Bits(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool IsOpen(float value) { return Bits(value) == kOpenBits; }
inline bool IsTooHigh(float value) { return Bits(value) == kTooHighBits; }
inline bool IsTooLow(float value) { return Bits(value) == kTooLowBits; }
inline bool IsCode(float value) { return IsOpen(value) || IsTooHigh(value) || IsTooLow(value); }

// The word for a code; a null text for a measured value.
inline QString Text(float value)
{
    if (IsOpen(value))
        return QStringLiteral("Open Electrode");
    if (IsTooLow(value))
        return QStringLiteral("Too Low To Measure");
    if (IsTooHigh(value))
        return QStringLiteral("Too High To Measure");
    return QString();
}

} // namespace ImpedanceCodes
