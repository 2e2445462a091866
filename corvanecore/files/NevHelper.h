// Static helpers shared by the offline converter's readers and writers:
// error texts of the converter's codes, stream reads and writes with their
// codes, fixed-width text fields, date arithmetic and file names. No Qt
// types beyond the integer typedefs; nothing throws.
#pragma once

#include <QtGlobal>

#include <fstream>
#include <string>

class NevHelper
{
public:
    struct WinSystemTime
    {
        quint16 wYear;
        quint16 wMonth;
        quint16 wDayOfWeek;
        quint16 wDay;
        quint16 wHour;
        quint16 wMinute;
        quint16 wSecond;
        quint16 wMilliseconds;
    };

    static std::string getTextErrorMessage(int code, std::string fileName);
    static int readFromStream(std::ifstream& in, char* buffer, int n);
    static int readFromFstream(std::fstream& in, char* buffer, int n);
    static int writeToStream(std::ofstream& out, char* buffer, int n);
    static int writeToFstream(std::fstream& out, char* buffer, int n);
    static int GetIntFromFixedString(char* field, int width);
    static quint32 GetUnsignedIntFromFixedString(char* field, int width);
    static double GetDoubleFromFixedString(char* field, int width);
    static std::string convertFixedStringToString(char* field, int width);
    static int findFirstPos(char* field, char c, int width);
    static quint64 GetFileSize(std::string path);
    static void BuildOffsetSystemTime(WinSystemTime& from, WinSystemTime& to, double seconds);
    static std::string CreateNewFilename(std::string& path, std::string& extension);
    // An annotation onset in seconds as printf's "%+1.6f" writes it,
    // 0-terminated and cut to `size` as snprintf cuts; its length. Onsets
    // are written for every record and event, so printf's formatting
    // machinery is kept for what is not finite: whole ticks are written
    // from integers, other values with std::to_chars (the same correctly
    // rounded digits). `size` of 48 holds any finite onset below 10^40 s.
    static int FormatOnset(double seconds, char* out, size_t size);
};
