// The processor clock's units, for every library that reads or writes its
// times: ticks at 30 kHz in a 32-bit counter that wraps about every 39.8
// hours. Differences of two times are taken modulo 2^32 (quint32
// subtraction); a 64-bit time counts the wraps above the 32-bit tick.
#pragma once

#include <QtGlobal>

namespace VexaClock {

constexpr quint32 TicksPerSecond = 30000;
constexpr quint32 TicksPerMs = TicksPerSecond / 1000;
constexpr quint32 TicksPerMinute = 60 * TicksPerSecond;
constexpr quint32 TicksPerHour = 60 * TicksPerMinute;
constexpr quint32 TicksPerDay = 24 * TicksPerHour;
// The 32-bit counter's wrap.
constexpr quint64 WrapTicks = quint64(1) << 32;

static_assert(TicksPerDay == 2592000000u, "a day of ticks fits the 32-bit counter");

// A span of ticks in nanoseconds (3 ticks are 100,000 ns), and a span of
// nanoseconds in whole ticks, rounded down; either sign, 64-bit spans of up
// to some thousands of years.
constexpr qint64 NsOfTicks(qint64 ticks)
{
    return ticks * 100000 / 3;
}
constexpr qint64 TicksOfNs(qint64 ns)
{
    return ns >= 0 ? ns * 3 / 100000 : -((-ns * 3 + 99999) / 100000);
}

// The 64-bit time of a tick after the given number of wraps.
constexpr quint64 Unwrapped(quint64 wraps, quint32 ticks)
{
    return (wraps << 32) | ticks;
}

} // namespace VexaClock
