/*
 * Builds a line by appending pieces to a fixed buffer, then hands text and newline to the
 * descriptor together. The number, pointer and date forms make their digits in local arrays and
 * pass them to the Text overload with a length, which alone enforces the capacity and keeps the
 * terminating zero. Nothing here holds static state: the caller owns the Line and the descriptor.
 */
#include "VexaSignalSafe.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace VexaSignalSafe {

void WriteAll(int fd, const char* text, size_t n)
{
    if (fd < 0)
        return;
    // A short write moves text forward and the loop sends the rest. A result of 0 ends it as an
    // error does, since retrying could spin forever.
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        text += w;
        n -= size_t(w);
    }
}

int FormatDecimal(long long v, char* buf)
{
    // Digits come out lowest first and are then copied in reverse: -120 yields 0, 2, 1 and becomes
    // "-120", length 4. The do-while gives 0 its one digit. No terminating zero is written, so
    // callers must use the count.
    char digits[21];
    int n = 0;
    const bool negative = v < 0;
    // Through unsigned, so that the most negative value has its digits too.
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    int len = 0;
    if (negative)
        buf[len++] = '-';
    while (n > 0)
        buf[len++] = digits[--n];
    return len;
}

long long NowMsec()
{
    struct timespec ts;
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return 0;
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CopyText(char* to, size_t size, const char* text)
{
    if (size == 0)
        return;
    size_t n = 0;
    // A null text gives an empty string.
    for (; text && n + 1 < size && text[n]; ++n)
        to[n] = text[n];
    to[n] = '\0';
}

void YieldThread()
{
    ::sched_yield();
}

Line& Line::Text(const char* text)
{
    return text ? Text(text, std::strlen(text)) : *this;
}

Line& Line::Text(const char* text, size_t n)
{
    // mLen never exceeds Capacity, so this cannot wrap. With 1020 bytes held, a piece of 10 is cut
    // to 4; the buffer's extra byte takes the zero.
    const size_t room = Capacity - mLen;
    if (n > room)
        n = room;
    std::memcpy(mBuf + mLen, text, n);
    mLen += n;
    mBuf[mLen] = '\0';
    return *this;
}

Line& Line::Dec(long long v)
{
    char buf[24];
    return Text(buf, size_t(FormatDecimal(v, buf)));
}

Line& Line::Pointer(const void* p)
{
    if (!p)
        return *this;
    char buf[18] = {'0', 'x'};
    auto v = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
    // Filled from the right, lowest four bits first, so short addresses keep their leading zeros.
    for (int i = 17; i >= 2; --i) {
        buf[i] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    }
    return Text(buf, sizeof buf);
}

namespace {

// Two digits, zero-padded.
void Two(Line& line, long v)
{
    const char buf[2] = {char('0' + v / 10 % 10), char('0' + v % 10)};
    line.Text(buf, 2);
}

} // namespace

Line& Line::DateTime(long long msec, long offsetSec)
{
    // Civil date from a day count (Howard Hinnant's days-to-civil), since
    // localtime_r may take the time-zone lock.
    long long secs = msec / 1000 + offsetSec;
    // Division truncates towards zero, so -1 ms would land on second 0; stepping down makes it
    // 23:59:59 of the day before.
    if (msec < 0 && msec % 1000)
        --secs;
    long long days = secs / 86400;
    long long rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, which puts the leap day last in its year. Day 0 becomes
    // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1970/01/01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long day = long(doy - (153 * mp + 2) / 5 + 1);
    const long month = long(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    char y[24];
    int n = FormatDecimal(year, y);
    for (int pad = n; pad < 4; ++pad)
        Text("0", 1);
    Text(y, size_t(n));
    Text("/", 1);
    Two(*this, month);
    Text("/", 1);
    Two(*this, day);
    Text(" @ ", 3);
    Two(*this, long(rest / 3600));
    Text(":", 1);
    Two(*this, long(rest / 60 % 60));
    Text(":", 1);
    Two(*this, long(rest % 60));
    return *this;
}

void Line::WriteTo(int fd) const
{
    // One write for the line and its newline, so lines of threads writing
    // to the same descriptor never interleave within a line.
    char buf[Capacity + 2];
    // A full line of 1024 bytes still has room for its newline.
    std::memcpy(buf, mBuf, mLen);
    buf[mLen] = '\n';
    WriteAll(fd, buf, mLen + 1);
}

} // namespace VexaSignalSafe
