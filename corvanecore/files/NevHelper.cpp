/*
 * Maps negative result codes to message text, wraps blocking stream transfers so that each reports
 * a byte count or such a code, parses fixed-width header fields, and builds times, file names and
 * annotation onsets. The functions keep no state between calls; the only shared data is the
 * constant message table. Both stream directions go through two templates, and the field parsers
 * go through Terminated, so a change in one of these reaches every overload. Failure is signalled
 * by return value: a negative code, zero, an empty string, or all bits set for a file size.
 */
#include "NevHelper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {
// Indexed by the negated code, so the position of an entry is its meaning: insert nothing in the
// middle. The array size must stay in step with the lower bound tested in getTextErrorMessage.
const char* const kErrorTexts[31] = {
    nullptr,
    "Invalid EDF+ Header Size!",        // -1
    "Unable to Write EDF+ Header!",     // -2
    "Unable to Write EDF+ Record!",     // -3
    "EDF+ File Unopened!",              // -4
    "EDF+ Merge File Unopened!",        // -5
    "Nev File Unopened!",               // -6
    "Unable to Read Nev Header!",       // -7
    "Annotation File Unopened!",        // -8
    "No Files Available to Convert!",   // -9
    nullptr,                            // -10
    "Nxx File Headers Out of Sync!",    // -11
    "Nxx Data Packets Out of Sync!",    // -12
    "Nxx Timestamps Out of Sync!",      // -13
    "Nxx File Unopened!",               // -14
    "Unable to Read Nxx File Header!",  // -15
    "Unable to Read Nxx File Packet!",  // -16
    "Invalid NEV Header!",              // -17
    "File Stream Unopened!",            // -18
    "Unable to Read File Stream!",      // -19
    "Unable to Write File Stream!",     // -20
    "NEV File Already Exists!",         // -21
    "An Unknown Error Has Occurred!",   // -22
    "Nxx Header Data Invalid!",         // -23
    "Electrode Types Out of Sync!",     // -24
    "Nxx File Unable to Open!",         // -25
    "Unable to Read EDF+ Header",       // -26
    "EDF+ Period Mismatch",             // -27
    "Unable to Read EDF+ Record",       // -28
    "EDF+ File Already Opened",         // -29
    "Unexpected End of EDF+ File",      // -30
};
} // namespace

std::string NevHelper::getTextErrorMessage(int code, std::string fileName)
{
    if (code >= 0)
        return std::string();
    std::string text;
    // The range test comes first because it guards the index. -5 reads entry 5; -10 has a null
    // entry and -31 lies outside the table, so both fall back to the numeric text.
    if (code >= -30 && kErrorTexts[-code]) {
        text = kErrorTexts[-code];
    } else {
        char tmp[32];
        std::snprintf(tmp, sizeof(tmp), "Error Code %d", code);
        text = tmp;
    }
    if (!fileName.empty())
        text += "\nFile: " + fileName;
    return text;
}

namespace {
// The four stream overloads share one rule: -18 for a bad argument or a
// closed stream, -19 for a failed read, -20 for a failed write.
template <class Stream>
int ReadInto(Stream& in, char* buffer, int n)
{
    if (n <= 0 || !buffer || !in.is_open())
        return -18;
    in.read(buffer, n);
    // A read that meets the end of the file early sets failbit too, so a partial block counts as
    // failed even though some bytes reached the buffer.
    if (in.fail() || in.bad())
        return -19;
    return n;
}

template <class Stream>
int WriteFrom(Stream& out, char* buffer, int n)
{
    if (n <= 0 || !buffer || !out.is_open())
        return -18;
    out.write(buffer, n);
    // The stream buffers, so success here does not prove the bytes are on disk; a late error shows
    // at flush or close.
    if (out.fail() || out.bad())
        return -20;
    return n;
}
} // namespace

int NevHelper::readFromStream(std::ifstream& in, char* buffer, int n)
{
    return ReadInto(in, buffer, n);
}

int NevHelper::readFromFstream(std::fstream& in, char* buffer, int n)
{
    return ReadInto(in, buffer, n);
}

int NevHelper::writeToStream(std::ofstream& out, char* buffer, int n)
{
    return WriteFrom(out, buffer, n);
}

int NevHelper::writeToFstream(std::fstream& out, char* buffer, int n)
{
    return WriteFrom(out, buffer, n);
}

namespace {
std::string Terminated(const char* field, int width)
{
    if (!field || width <= 0)
        return std::string();
    // The sized copy supplies a terminator that a full field lacks, which keeps sscanf out of the
    // neighbouring field. Going through c_str() then cuts the text at the first zero byte. The
    // field must have width readable bytes.
    return std::string(field, size_t(width)).c_str();
}
} // namespace

int NevHelper::GetIntFromFixedString(char* field, int width)
{
    // Stays 0 when the field holds no number, so a blank field and a real zero look alike.
    // Trailing padding is ignored: "768     " gives 768.
    int v = 0;
    std::sscanf(Terminated(field, width).c_str(), "%d", &v);
    return v;
}

quint32 NevHelper::GetUnsignedIntFromFixedString(char* field, int width)
{
    unsigned int v = 0;
    std::sscanf(Terminated(field, width).c_str(), "%u", &v);
    return v;
}

double NevHelper::GetDoubleFromFixedString(char* field, int width)
{
    double v = 0.0;
    std::sscanf(Terminated(field, width).c_str(), "%lf", &v);
    return v;
}

std::string NevHelper::convertFixedStringToString(char* field, int width)
{
    return Terminated(field, width);
}

int NevHelper::findFirstPos(char* field, char c, int width)
{
    if (!field || width < 1)
        return -1;
    for (int i = 0; i < width; ++i)
        if (field[i] == c)
            return i;
    return -1;
}

quint64 NevHelper::GetFileSize(std::string path)
{
    struct stat st;
    // All bits set, not 0, marks failure, so an empty file stays distinct; the converter uses this
    // value to detect an absent annotation file.
    if (::stat(path.c_str(), &st) != 0)
        return ~quint64(0);
    return quint64(st.st_size);
}

void NevHelper::BuildOffsetSystemTime(WinSystemTime& from, WinSystemTime& to, double seconds)
{
    // The milliseconds join the offset before the split, so their carry reaches the seconds: 500
    // ms plus 1.75 s is 2.25, giving 2 whole seconds and 250 ms.
    const double s = from.wMilliseconds / 1000.0 + seconds;
    const double whole = std::trunc(s);
    const double fraction = s - whole;
    std::tm tm = {};
    tm.tm_year = from.wYear - 1900;
    tm.tm_mon = from.wMonth - 1;
    tm.tm_mday = from.wDay;
    tm.tm_hour = from.wHour;
    tm.tm_min = from.wMinute;
    // May pass 59; mktime normalizes it and carries into minutes, hours and the date.
    tm.tm_sec = from.wSecond + int(whole);
    // Lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm out = {};
    localtime_r(&t, &out);
    to.wYear = quint16(out.tm_year + 1900);
    to.wMonth = quint16(out.tm_mon + 1);
    to.wDay = quint16(out.tm_mday);
    to.wHour = quint16(out.tm_hour);
    to.wMinute = quint16(out.tm_min);
    to.wSecond = quint16(out.tm_sec);
    to.wMilliseconds = quint16(fraction * 1000.0);
}

std::string NevHelper::CreateNewFilename(std::string& path, std::string& extension)
{
    const size_t dot = path.rfind('.');
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    // The extension brings its own dot and may bring a suffix: "rec.nev" with "_1.ano" becomes
    // "rec_1.ano".
    return stem + extension;
}

int NevHelper::FormatOnset(double seconds, char* out, size_t size)
{
    if (!std::isfinite(seconds) || size < 2) {
        const int n = std::snprintf(out, size, "%+1.6f", seconds);
        // snprintf returns the length the whole text would have had, so it is bounded to what was
        // stored.
        return qBound(0, n, int(size) - 1);
    }
    char* p = out;
    *p++ = std::signbit(seconds) ? '-' : '+';
    // Onsets are nearly always whole ticks over 30,000 (a double within
    // 2^-53 of n / 30000): their microseconds are n x 100 / 3, whose
    // fraction is 0, 1/3 or 2/3, never near a rounding tie, so printf's
    // digits are those of the rounded integer. Far cheaper than formatting
    // the double, and done for every record and event.
    constexpr double kTicks = 30000.0;
    // Below this limit the scaled ticks fit easily in 64 bits, and sign, eight digits, point, six
    // decimals and terminator take 17 bytes, so the writes below need no further bounds checks.
    if (std::fabs(seconds) < 1e8 && size >= 32) {
        const qint64 ticks = std::llround(seconds * kTicks);
        if (double(ticks) / kTicks == seconds) {
            // Adding 1 before dividing by 3 rounds to nearest: 1 tick gives 101 / 3 = 33 and 2
            // ticks give 201 / 3 = 67 microseconds.
            const quint64 micro = (quint64(ticks < 0 ? -ticks : ticks) * 100 + 1) / 3;
            p = std::to_chars(p, out + size, micro / 1000000).ptr;
            *p++ = '.';
            quint64 fraction = micro % 1000000;
            // Filled from the right so that leading zeros are kept: 1500 ticks are 50000
            // microseconds, written as +0.050000.
            for (int i = 5; i >= 0; --i, fraction /= 10)
                p[i] = char('0' + fraction % 10);
            p[6] = 0;
            return int(p + 6 - out);
        }
    }
    // to_chars writes a minus itself but never a plus, so a negative value starts over at out. It
    // adds no terminator, hence the byte held back.
    const std::to_chars_result r =
        std::to_chars(std::signbit(seconds) ? out : p, out + size - 1, seconds, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) {
        *r.ptr = 0;
        return int(r.ptr - out);
    }
    // Reached when the text does not fit; to_chars leaves the buffer unspecified then, so the cut
    // text is written afresh.
    const int n = std::snprintf(out, size, "%+1.6f", seconds);
    return qBound(0, n, int(size) - 1);
}
