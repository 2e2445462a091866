/*
 * Writes EDF+ files record by record and reads them back, with one annotation signal placed last
 * in each record. For writing, the signal sizes and header fields are set first, Initialize()
 * fixes the record layout, and WriteHeaders() starts the file. Each record then takes its onset,
 * its samples and any further annotations before WriteRecordData() copies it into a block that
 * reaches the disk later. SetNumberRecordsWritten() finally puts the true record count into the
 * header. For reading, ReadHeaderData() checks the header against the file size before
 * ReadNextDataRecord() fills the same record buffer.
 */
#include "Nxx2EDFPlusEntity.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Nxx2EDF {

const char* const EDFPlusEntity::EDF_DEFAULT16_MIN = "-32768";
const char* const EDFPlusEntity::EDF_DEFAULT16_MAX = "32767";
const char* const EDFPlusEntity::EDF_ANNOTATION_LABEL_STR = "EDF Annotations";
const char* const EDFPlusEntity::EDF_UNKNOWN_SUBFIELD = "X";
const char* const EDFPlusEntity::EDF_LOCAL_RECORDING_PREFIX = "Startdate";
const char* const EDFPlusEntity::EDF_CONTINUOS_STREAM_ID = "EDF+C";
const char* const EDFPlusEntity::EDF_MONTH_3CHAR[13] = {"INVALID", "JAN", "FEB", "MAR", "APR",
                                                        "MAY",     "JUN", "JUL", "AUG", "SEP",
                                                        "OCT",     "NOV", "DEC"};
const char* const EDFPlusEntity::EDF_SPACE_REPLACEMENT_CHAR = "_";

namespace {
// The time-keeping annotation of every record: its onset and two
// separators.
int OnsetTal(double onset, char* out, size_t size)
{
    int n = NevHelper::FormatOnset(onset, out, size - 2);
    // Leaves room for both separators and the final zero: with a 64-byte buffer the onset may take
    // 61 bytes, and the rest fill 61, 62 and 63.
    n = qBound(0, n, int(size) - 3);
    out[n++] = EDFPlusEntity::EDF_ANNOTATION_SEPARATOR;
    out[n++] = EDFPlusEntity::EDF_ANNOTATION_SEPARATOR;
    out[n] = 0;
    return n;
}

// Offsets of the fixed header's fields.
constexpr int kVersion = 0;
constexpr int kPatient = 8;
constexpr int kRecording = 88;
constexpr int kStartDate = 168, kStartTime = 176, kDateW = 8;
constexpr int kHeaderBytes = 184;
constexpr int kReserved = 192;
constexpr int kRecords = 236;
constexpr int kDuration = 244;
constexpr int kSignals = 252;

// A whole-field decimal integer: optional spaces, sign, digits, then only
// spaces. A field that is not one reads as invalid, not as 0.
bool ParseInt(const char* field, int width, qint64& out)
{
    // Header fields have no terminator, so each step checks the width first. "12  " gives 12,
    // while "1 2" and an all-blank field are refused.
    int i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < width && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    const int digitsAt = i;
    qint64 v = 0;
    while (i < width && field[i] >= '0' && field[i] <= '9') {
        v = v * 10 + (field[i] - '0');
        ++i;
    }
    if (i == digitsAt)
        return false;
    while (i < width && field[i] == ' ')
        ++i;
    if (i != width)
        return false;
    out = negative ? -v : v;
    return true;
}

bool ParseDouble(const char* field, int width, double& out)
{
    // strtod() needs a terminated string, so the field is copied into a zeroed buffer that keeps
    // its last byte free.
    char tmp[32] = {};
    std::memcpy(tmp, field, size_t(qMin(width, int(sizeof(tmp)) - 1)));
    char* end = nullptr;
    // strtod() sets errno on a range error but does not reset it, so an old value would make a
    // good number look bad.
    errno = 0;
    out = std::strtod(tmp, &end);
    if (end == tmp || errno != 0)
        return false;
    while (*end == ' ')
        ++end;
    // Only spaces may follow the number. The finite check is needed because strtod() also accepts
    // "inf" and "nan".
    return *end == 0 && std::isfinite(out);
}
} // namespace

EDFPlusEntity::EDFPlusEntity(const std::string& path) : mFileName(path)
{
    std::memset(mFixedHeader, ' ', sizeof(mFixedHeader));
}

EDFPlusEntity::EDFPlusEntity(int signalCount, int recordTicks)
{
    // One signal is added for the annotations, behind the ordinary ones. With three ordinary
    // signals the count is 4, the annotation index 3, and the header five blocks long: one fixed
    // and one per signal.
    const int ordinary = qMax(0, signalCount);
    mSignalCount = ordinary + 1;
    mAnnotationIndex = ordinary;
    mRecordTicks = qMax(1, recordTicks);
    mRecordDuration = 1.0 / (double(VexaClock::TicksPerSecond) / double(mRecordTicks));
    mHeaderBytes = quint32(SignalHeaderBytes) * quint32(mSignalCount + 1);
    mPatientSex = mPatientCode = mPatientBirthdate = mPatientName = EDF_UNKNOWN_SUBFIELD;
    std::memset(mFixedHeader, ' ', sizeof(mFixedHeader));
    // Must come before any per-signal field is set, since those setters silently do nothing while
    // the table does not exist.
    AllocateSignalHeaderData();
    SetIntToFixedString(mHeaderBytes, mFixedHeader + kHeaderBytes, EDF_HDR_STATIC_BYTES_IN_HEADER_LEN);
    SetFixedString(EDF_CONTINUOS_STREAM_ID, mFixedHeader + kReserved, EDF_HDR_STATIC_RESERVED_LEN, false);
    mSignalInfo.reset(new EdfSignalInfo[size_t(mSignalCount)]);
    // A size of -1 means not yet set. Initialize() fails until SetNumberSamples() has replaced it
    // for every signal.
    mSamplesPerRecord.assign(size_t(mSignalCount), -1);
    for (int s = 0; s < mSignalCount; ++s) {
        SetFixedString(EDF_DEFAULT16_MIN, s, PhysicalDimensionMin, false);
        SetFixedString(EDF_DEFAULT16_MAX, s, PhysicalDimensionMax, false);
        SetFixedString(EDF_DEFAULT16_MIN, s, DigitalDimensionMin, false);
        SetFixedString(EDF_DEFAULT16_MAX, s, DigitalDimensionMax, false);
    }
    SetNumberSamples(mAnnotationIndex, quint16(mAnnotationSamples));
    SetSignalLabel(mAnnotationIndex, EDF_ANNOTATION_LABEL_STR);
    SetNumberRecords(0);
    SetIntToFixedString(EDF_HDR_VERSION, mFixedHeader + kVersion, EDF_HDR_STATIC_VERSION_LEN);
    SetDoubleToFixedString(double(mRecordTicks) / double(VexaClock::TicksPerSecond), mFixedHeader + kDuration,
                           EDF_HDR_STATIC_DURATION_LEN);
    SetIntToFixedString(mSignalCount, mFixedHeader + kSignals, EDF_HDR_STATIC_NUM_SIGNALS_LEN);
}

EDFPlusEntity::~EDFPlusEntity()
{
    Close();
}

// EDF groups the signal headers by field, not by signal: one field for all signals, then the next
// field. With 4 signals a field 16 wide fills 64 bytes, so the following column starts 64 further
// on. mColumnStart keeps these starts for SignalHeaderPtr().
void EDFPlusEntity::AllocateSignalHeaderData()
{
    const size_t bytes = size_t(SignalHeaderBytes) * size_t(mSignalCount);
    mSignalHeaders.reset(new char[bytes]);
    std::memset(mSignalHeaders.get(), ' ', bytes);
    int start = 0;
    for (int k = 0; k < SignalDataTypeCount; ++k) {
        mColumnStart[k] = start;
        start += mSignalTypeInfo[k].width * mSignalCount;
    }
}

// Keeps only the latest text. A fatal error also sets mFailed, which later successful calls and
// ResetAfterUnpause() leave set.
void EDFPlusEntity::EdfError(const std::string& text, bool fatal)
{
    // The converter shows nothing; the caller gets the failure as a code.
    mLastError = text;
    if (fatal)
        mFailed = true;
}

// ---- Field helpers ----

void EDFPlusEntity::SetFixedString(const std::string& text, char* dest, int width, bool replaceSpaces)
{
    if (!dest || width <= 0)
        return;
    std::memset(dest, ' ', size_t(width));
    // The text ends at its first zero byte or at the field width, whichever comes first. No
    // terminator is written, as the padding is spaces.
    const int n = qMin(width, int(std::strlen(text.c_str())));
    std::memcpy(dest, text.data(), size_t(n));
    // Only spaces inside the text are replaced, not the padding: "u V" in a field of 8 becomes
    // "u_V" and five spaces.
    if (replaceSpaces)
        for (int i = 0; i < n; ++i)
            if (dest[i] == ' ')
                dest[i] = EDF_SPACE_REPLACEMENT_CHAR[0];
}

void EDFPlusEntity::SetFixedString(const std::string& text, int signal, int kind, bool replaceSpaces)
{
    char* dest = SignalHeaderPtr(signal, kind);
    if (dest)
        SetFixedString(text, dest, mSignalTypeInfo[kind].width, replaceSpaces);
}

void EDFPlusEntity::SetIntToFixedString(qint64 value, char* dest, int width)
{
    if (!dest || width <= 0)
        return;
    const std::string t = IntToString(value);
    if (int(t.size()) > width)
        EdfError("Float string too long in SetIntToFixedString()", false);
    SetFixedString(t, dest, width, false);
}

void EDFPlusEntity::SetIntToFixedString(qint64 value, int signal, int kind)
{
    char* dest = SignalHeaderPtr(signal, kind);
    if (dest)
        SetIntToFixedString(value, dest, mSignalTypeInfo[kind].width);
}

void EDFPlusEntity::SetDoubleToFixedString(double value, char* dest, int width)
{
    if (!dest || width <= 0)
        return;
    std::memset(dest, ' ', size_t(width));
    // Large enough for any double, as "%lf" writes the largest with 309 digits before the point.
    char tmp[512];
    const int n = std::snprintf(tmp, sizeof(tmp), "%lf", value);
    const int m = qMin(qMax(n, 0), width);
    std::memcpy(dest, tmp, size_t(m));
    // Cutting to the width may leave a bare point at the end. 1234567.5 prints as
    // "1234567.500000", is cut to "1234567." in 8 characters, and loses the point here.
    if (m > 0 && dest[m - 1] == '.')
        dest[m - 1] = ' ';
}

std::string EDFPlusEntity::IntToString(qint64 value)
{
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%lld", static_cast<long long>(value));
    return tmp;
}

std::string EDFPlusEntity::FloatToString(double value)
{
    char tmp[64];
    std::snprintf(tmp, sizeof(tmp), "%g", value);
    return tmp;
}

// Finds a field as column start plus signal times field width. Null for an unknown signal or kind,
// which the setters take as nothing to do.
char* EDFPlusEntity::SignalHeaderPtr(int signal, int kind) const
{
    if (!mSignalHeaders || kind < 0 || kind >= SignalDataTypeCount || signal < 0 ||
        signal >= mSignalCount)
        return nullptr;
    return mSignalHeaders.get() + mColumnStart[kind] + signal * mSignalTypeInfo[kind].width;
}

// ---- Identification and times ----

namespace {
// Spaces separate the subfields of the identification texts, so one inside a subfield would split
// it in two: "A B" becomes "A_B".
std::string Underscored(std::string s)
{
    for (char& c : s)
        if (c == ' ')
            c = '_';
    return s;
}
} // namespace

void EDFPlusEntity::SetPatientCode(const std::string& code)
{
    mPatientCode = Underscored(code);
}

void EDFPlusEntity::SetPatientName(const std::string& name)
{
    mPatientName = Underscored(name);
}

void EDFPlusEntity::SetPatientSex(char sex)
{
    // The cast is needed because toupper() is undefined for negative char values. Lower case is
    // accepted, and any letter other than F, M or X is stored as X.
    const char c = char(std::toupper(static_cast<unsigned char>(sex)));
    mPatientSex = (c == 'F' || c == 'M' || c == 'X') ? std::string(1, c) : std::string(EDF_UNKNOWN_SUBFIELD);
}

void EDFPlusEntity::SetPatientBirthdate(int year, int month, int day)
{
    mPatientBirthdate = Build_ddMMMyyyy(year, month, day);
}

std::string EDFPlusEntity::Build_ddMMMyyyy(int year, int month, int day)
{
    // One part out of range replaces the whole date by 01-JAN-2019. The check also keeps the month
    // a valid index into the name table, whose entry 0 is only a filler. 7 March 2024 gives
    // "07-MAR-2024".
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        year = 2019;
        month = 1;
        day = 1;
    }
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%02d-%s-%d", day, EDF_MONTH_3CHAR[month], year);
    return tmp;
}

// Joins the four subfields into the fixed header. Initialize() calls this once, so patient data
// has to be set before it.
void EDFPlusEntity::BuildPatientID()
{
    // The 3 stands for the separating spaces. Sex and birthdate are short by construction, so
    // giving up code and name is enough to make the text fit.
    if (mPatientCode.size() + mPatientSex.size() + mPatientBirthdate.size() + mPatientName.size() + 3 >
        size_t(EDF_HDR_PATIENTID_LEN)) {
        EdfError("patientID is too long in BuildPatientID() - Changing patientCode and patientName to 'X'",
                 false);
        mPatientCode = mPatientName = EDF_UNKNOWN_SUBFIELD;
    }
    const std::string id = mPatientCode + " " + mPatientSex + " " + mPatientBirthdate + " " + mPatientName;
    SetFixedString(id, mFixedHeader + kPatient, EDF_HDR_PATIENTID_LEN, false);
}

void EDFPlusEntity::SetLocalRecordingID(int month, int day, int year, const std::string* admin,
                                        const std::string* technician, const std::string* equipment)
{
    // A null pointer means the subfield is unknown and gives X.
    const auto sub = [](const std::string* t) {
        return Underscored(t ? *t : std::string(EDF_UNKNOWN_SUBFIELD));
    };
    const std::string date = Build_ddMMMyyyy(year, month, day);
    std::string id = std::string(EDF_LOCAL_RECORDING_PREFIX) + " " + date + " " + sub(admin) + " " +
                     sub(technician) + " " + sub(equipment);
    // Cutting the text could lose a subfield, so all three are given up together and the line
    // keeps its five parts.
    if (id.size() > size_t(EDF_HDR_LOCALRECORDINGID_LEN))
        id = std::string(EDF_LOCAL_RECORDING_PREFIX) + " " + date + " X X X";
    SetFixedString(id, mFixedHeader + kRecording, EDF_HDR_LOCALRECORDINGID_LEN, false);
}

bool EDFPlusEntity::SetStartDateTime(quint16 month, quint16 day, quint16 year, quint16 hour,
                                     quint16 minute, quint16 second, quint16 msec)
{
    // Checked before anything is stored, so a refused time leaves the header's old date and time
    // in place.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        EdfError("Invalid start time in SetStartDateTime()", true);
        return false;
    }
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%02d.%02d.%02d", int(day), int(month), int(year % 100));
    SetFixedString(tmp, mFixedHeader + kStartDate, kDateW, false);
    std::snprintf(tmp, sizeof(tmp), "%02d.%02d.%02d", int(hour), int(minute), int(second));
    SetFixedString(tmp, mFixedHeader + kStartTime, kDateW, false);
    // The header holds whole seconds only. The milliseconds are kept for the first record's
    // annotation, written by SetAnotationStartOnset().
    mStartMsec = msec;
    return true;
}

bool EDFPlusEntity::SetStartDateTime(const NevHelper::WinSystemTime& t)
{
    return SetStartDateTime(t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// Changes only the header in memory. SetNumberRecordsWritten() is what updates a file already
// begun.
void EDFPlusEntity::SetNumberRecords(qint64 count)
{
    SetIntToFixedString(count, mFixedHeader + kRecords, EDF_HDR_STATIC_NUM_DATA_RECORDS_LEN);
}

// ---- Signal headers ----

void EDFPlusEntity::SetNumberSamples(int signal, quint16 count)
{
    if (signal < 0 || signal >= mSignalCount)
        return;
    mSamplesPerRecord[size_t(signal)] = count;
    if (signal == mAnnotationIndex)
        mAnnotationSamples = count;
    SetIntToFixedString(count, signal, NumberSamples);
}

int EDFPlusEntity::SetAnnotationBytes(int bytes)
{
    // A sample has two bytes, so an odd request is rounded up: 101 bytes become 51 samples, and
    // 102 is returned.
    SetNumberSamples(mAnnotationIndex, quint16(qBound(0, (bytes + 1) / 2, 65535)));
    return mAnnotationSamples * 2;
}

int EDFPlusEntity::IncreaseAnnotationBytes(int bytes)
{
    SetNumberSamples(mAnnotationIndex, quint16(qBound(0, mAnnotationSamples + (bytes + 1) / 2, 65535)));
    return mAnnotationSamples * 2;
}

void EDFPlusEntity::SetSignalLabel(int signal, const std::string& text)
{
    SetFixedString(text, signal, Label, false);
}

void EDFPlusEntity::SetSignalTransducerType(int signal, const std::string& text)
{
    SetFixedString(text, signal, TransducerType, false);
}

void EDFPlusEntity::SetSignalPhysicalDimension(int signal, const std::string& text)
{
    SetFixedString(text, signal, PhysicalDimension, true);
}

void EDFPlusEntity::SetSignalPrefiltering(int signal, const std::string& text)
{
    SetFixedString(text, signal, Prefiltering, false);
}

void EDFPlusEntity::SetPhysicalMinMax(int signal, qint16 min, qint16 max)
{
    SetIntToFixedString(min, signal, PhysicalDimensionMin);
    SetIntToFixedString(max, signal, PhysicalDimensionMax);
}

void EDFPlusEntity::SetDigitalMinMax(int signal, qint16 min, qint16 max)
{
    SetIntToFixedString(min, signal, DigitalDimensionMin);
    SetIntToFixedString(max, signal, DigitalDimensionMax);
}

// ---- Record ----

void EDFPlusEntity::LayOutRecord()
{
    int total = 0;
    for (int s = 0; s < mSignalCount; ++s) {
        mSignalInfo[size_t(s)].recordOffset = total;
        total += qMax(0, mSamplesPerRecord[size_t(s)]);
    }
    mRecordSamples = total;
}

bool EDFPlusEntity::Initialize()
{
    // Reset even when already initialized, so a repeated call starts the record count again but
    // keeps the layout and the buffer.
    mRecordsWritten = 0;
    if (mInitialized)
        return true;
    qint64 total = 0;
    for (qint32 n : mSamplesPerRecord) {
        if (n < 0) {
            EdfError("Not all sample sizes have been set before calling Initialize()", true);
            return false;
        }
        total += n;
    }
    if (total > MaxRecordSamples) {
        EdfError("A data record exceeds 65535 samples", true);
        return false;
    }
    BuildPatientID();
    LayOutRecord();
    mRecordData.reset(new qint16[size_t(qMax(mRecordSamples, 1))]());
    mInitialized = true;
    return true;
}

void EDFPlusEntity::InitRecordData()
{
    if (mRecordData)
        std::memset(mRecordData.get(), 0, size_t(mRecordSamples) * 2);
}

qint16* EDFPlusEntity::CreateRecordDataBlock()
{
    // Used when reading, where Initialize() is not called. A new buffer replaces the old one, so
    // addresses from GetSignalAddress() are no longer valid afterwards.
    if (!mSignalInfo)
        return nullptr;
    LayOutRecord();
    mRecordData.reset(new qint16[size_t(qMax(mRecordSamples, 1))]());
    return mRecordData.get();
}

// Starts the annotation area of a record and must come before any AppendToAnnotation() for it. The
// onset is written for every record, but the result is true only for the first one and only if
// that step was reached.
bool EDFPlusEntity::SetAnotationStartOnset(double onset)
{
    char* area = reinterpret_cast<char*>(GetSignalAddress(mAnnotationIndex));
    const int bytes = mAnnotationSamples * 2;
    if (!mInitialized || !area || bytes <= 0)
        return false;
    // The whole area is cleared because AppendToAnnotation() finds its place by the last separator
    // and the zero behind it. Text left from the previous record would mislead it.
    std::memset(area, 0, size_t(bytes));
    char tmp[64];
    const int n = OnsetTal(onset, tmp, sizeof(tmp));
    std::memcpy(area, tmp, size_t(qMin(n, qMax(0, bytes - 1))));
    // The count grows in WriteRecordData(), so it is still 0 while the first record is being
    // filled. With 250 ms stored, that record gets the extra text "250 MS offset".
    if (mRecordsWritten == 0) {
        AppendToAnnotation(onset, IntToString(mStartMsec) + " MS offset");
        return true;
    }
    return false;
}

bool EDFPlusEntity::AppendToAnnotation(double onset, const std::string& text, const double* duration)
{
    char* area = reinterpret_cast<char*>(GetSignalAddress(mAnnotationIndex));
    const int bytes = mAnnotationSamples * 2;
    if (!mInitialized || !area)
        return false;
    std::string t = text.c_str();
    if (t.size() >= size_t(EDF_TEMP_STRING_LEN)) {
        EdfError("Annotation too long in AppendToAnnotation(), truncating", false);
        t.resize(EDF_TEMP_STRING_LEN - 1);
    }
    int last = -1;
    // Searches from the end for the last separator, which closes the newest annotation in the
    // area.
    for (int i = bytes - 1; i >= 0; --i)
        if (area[i] == EDF_ANNOTATION_SEPARATOR) {
            last = i;
            break;
        }
    if (last < 0) {
        EdfError("Invalid annotation in AppendToAnnotation() - Has SetAnotationStartOnset() been set?, Ignoring appended annotation",
                 false);
        return false;
    }
    // The separator must be followed by a zero, the end mark of its annotation list. The new list
    // starts behind that zero: with the separator at byte 5 and the zero at 6, it starts at 7.
    if (last + 1 >= bytes || area[last + 1] != 0)
        return false;
    char head[96];
    if (duration)
        std::snprintf(head, sizeof(head), "%+1.6f%c%1.6f%c", onset, EDF_ANNOTATION_DURATION_SEPARATOR,
                      *duration, EDF_ANNOTATION_SEPARATOR);
    else {
        const int n = NevHelper::FormatOnset(onset, head, sizeof(head) - 1);
        head[n] = EDF_ANNOTATION_SEPARATOR;
        head[n + 1] = 0;
    }
    const std::string tal = std::string(head) + t + EDF_ANNOTATION_SEPARATOR;
    const int at = last + 2;
    // The extra 1 is for the closing zero. In a 60-byte area, starting at 7, 52 bytes just fit and
    // 53 are refused with the area unchanged.
    if (at + int(tal.size()) + 1 > bytes) {
        EdfError("Annotation record too small in in AppendToAnnotation(), Ignoring", false);
        return false;
    }
    std::memcpy(area + at, tal.data(), tal.size());
    area[at + int(tal.size())] = 0;
    return true;
}

bool EDFPlusEntity::SetSample(int signal, int index, qint16 value)
{
    // The index is checked against the signal's own size, so a sample cannot land in the next
    // signal's part of the record.
    if (!mInitialized || signal < 0 || signal >= mSignalCount || index < 0 ||
        index >= mSamplesPerRecord[size_t(signal)])
        return false;
    mRecordData[size_t(mSignalInfo[size_t(signal)].recordOffset + index)] = value;
    return true;
}

int EDFPlusEntity::GetSampleSize(int signal) const
{
    // A result of -1 stands for an unknown signal as well as for a size not yet set.
    return (signal >= 0 && signal < mSignalCount) ? mSamplesPerRecord[size_t(signal)] : -1;
}

qint16* EDFPlusEntity::GetSignalAddress(int signal) const
{
    if (!mRecordData || signal < 0 || signal >= mSignalCount)
        return nullptr;
    return mRecordData.get() + mSignalInfo[size_t(signal)].recordOffset;
}

// ---- Writing ----

int EDFPlusEntity::WriteHeaders(const std::string& path)
{
    // Closing first sends records still in the block to the old file, not to the one about to be
    // opened.
    CloseOutput();
    // Error flags left by the earlier file would otherwise stand in the way of the new one.
    mOutFile.clear();
    mOutFile.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!mOutFile.is_open())
        return -4;
    return WriteHeaders();
}

int EDFPlusEntity::WriteHeaders()
{
    const int a = WriteHeader();
    const int b = a < 0 ? -2 : WriteVariableHeaders();
    if (a < 0 || b < 0)
        return -2;
    mOutFile.flush();
    return mOutFile.fail() ? -2 : a + b;
}

int EDFPlusEntity::WriteHeader()
{
    // Records still waiting go first: the file takes everything in call
    // order.
    if (!FlushRecords())
        return -2;
    return NevHelper::writeToStream(mOutFile, mFixedHeader, FixedHeaderBytes) == FixedHeaderBytes ? FixedHeaderBytes
                                                                                                 : -2;
}

int EDFPlusEntity::WriteVariableHeaders()
{
    const int n = GetSignalHeaderLength();
    if (!FlushRecords())
        return -2;
    return n > 0 && NevHelper::writeToStream(mOutFile, mSignalHeaders.get(), n) == n ? n : -2;
}

// Copies the current record into the block, so the caller may refill the record buffer at once. A
// positive result means the record was taken, not that it is on disk: a full disk may show only at
// a later flush.
int EDFPlusEntity::WriteRecordData()
{
    const int n = GetDataBlockSize();
    // The block is flushed only when the next record would not fit. A record larger than the whole
    // block still passes, because an empty block flushes as true and the vector grows on insert.
    if (!mInitialized || !mRecordData || !mOutFile.is_open() ||
        (mRecordBlock.size() + size_t(n) > kRecordBlockBytes && !FlushRecords())) {
        EdfError("Error writing Record Data signal ", true);
        return -3;
    }
    if (mRecordBlock.capacity() < kRecordBlockBytes)
        mRecordBlock.reserve(kRecordBlockBytes);
    const char* record = reinterpret_cast<const char*>(mRecordData.get());
    mRecordBlock.insert(mRecordBlock.end(), record, record + n);
    ++mRecordsWritten;
    return n;
}

bool EDFPlusEntity::FlushRecords()
{
    if (mRecordBlock.empty())
        return true;
    const int n = int(mRecordBlock.size());
    const bool ok = NevHelper::writeToStream(mOutFile, mRecordBlock.data(), n) == n;
    // Emptied even after a failure, so a later flush does not write the same bytes again behind a
    // partial write.
    mRecordBlock.clear();
    return ok;
}

void EDFPlusEntity::CloseOutput()
{
    if (!mOutFile.is_open())
        return;
    // There is no return value, so a failed last flush shows only in mFailed and the error text.
    if (!FlushRecords())
        EdfError("Error writing Record Data signal ", true);
    mOutFile.close();
}

bool EDFPlusEntity::SetNumberRecordsWritten()
{
    SetNumberRecords(mRecordsWritten);
    if (!mOutFile.is_open()) {
        EdfError("Error writing number reocrds ", false);
        return false;
    }
    // mRecordsWritten includes records still in the block. They must reach the file before its
    // header claims them.
    if (!FlushRecords()) {
        EdfError("Error writing Record Data signal ", true);
        return false;
    }
    mOutFile.flush();
    // Only the count field is overwritten. The position then goes back to the end, so further
    // records can follow and this can be called in the middle of a recording.
    const std::streampos end = mOutFile.tellp();
    mOutFile.seekp(kRecords);
    mOutFile.write(mFixedHeader + kRecords, EDF_HDR_STATIC_NUM_DATA_RECORDS_LEN);
    mOutFile.seekp(end);
    mOutFile.flush();
    if (mOutFile.fail()) {
        EdfError("Error writing number reocrds ", false);
        return false;
    }
    return true;
}

// Goes on in a new file with the same signals and layout. If the finished file needs its record
// count, SetNumberRecordsWritten() must run before this, because the count is zeroed here and the
// old file is closed when the new one opens.
int EDFPlusEntity::ResetAfterUnpause(const std::string& path, quint16 month, quint16 day, quint16 year,
                                     quint16 hour, quint16 minute, quint16 second, quint16 msec)
{
    if (!mInitialized) {
        EdfError("Calling ResetAfterUnpause() before calling Initialize()", true);
        return -2;
    }
    // With the count at 0, the first record of the new file gets its own millisecond text again.
    mRecordsWritten = 0;
    if (!SetStartDateTime(month, day, year, hour, minute, second, msec))
        return -2;
    SetNumberRecords(0);
    const int r = WriteHeaders(path);
    InitRecordData();
    return r;
}

void EDFPlusEntity::Close()
{
    CloseOutput();
    if (mInFile.is_open())
        mInFile.close();
}

// ---- Reading ----

int EDFPlusEntity::ReadHeaderData()
{
    if (mInFile.is_open())
        return -29;
    mInFile.clear();
    mInFile.open(mFileName, std::ios::in | std::ios::binary);
    if (!mInFile.is_open())
        return -26;
    mInFile.seekg(0, std::ios::end);
    const std::streamoff size = mInFile.tellg();
    mInFile.seekg(0, std::ios::beg);
    if (size < FixedHeaderBytes || NevHelper::readFromStream(mInFile, mFixedHeader, FixedHeaderBytes) < 0)
        return -26;

    // Every count and size the header states must be a number within sane
    // limits and agree with the file's size before anything is sized on it.
    qint64 signals_ = 0, records = 0, headerBytes = 0;
    double duration = 0.0;
    if (!ParseInt(mFixedHeader + kSignals, EDF_HDR_STATIC_NUM_SIGNALS_LEN, signals_) || signals_ < 1 ||
        signals_ > MaxReadSignals)
        return -26;
    // The stated header size must be exactly one block for the fixed part plus one per signal, so
    // the table read below ends where the records begin.
    if (!ParseInt(mFixedHeader + kHeaderBytes, EDF_HDR_STATIC_BYTES_IN_HEADER_LEN, headerBytes) ||
        headerBytes != qint64(SignalHeaderBytes) * (signals_ + 1) || headerBytes > size)
        return -26;
    // A negative count is refused too. EDF uses -1 for a recording whose number of records is not
    // yet known.
    if (!ParseInt(mFixedHeader + kRecords, EDF_HDR_STATIC_NUM_DATA_RECORDS_LEN, records) || records < 0 ||
        records > MaxRecords)
        return -26;
    if (!ParseDouble(mFixedHeader + kDuration, EDF_HDR_STATIC_DURATION_LEN, duration) || duration <= 0.0)
        return -26;
    // The duration is decimal text and may be slightly off a whole tick, hence the rounding. The
    // range is checked while still a double, before the cast to int.
    const double ticks = std::round(duration * double(VexaClock::TicksPerSecond));
    if (ticks < 1.0 || ticks > double(MaxRecordTicks))
        return -26;

    // The table and sizes stay in local variables until every check has passed, so a bad file does
    // not replace the signal layout held so far.
    const int count = int(signals_);
    std::unique_ptr<char[]> table(new char[size_t(SignalHeaderBytes) * size_t(count)]);
    if (NevHelper::readFromStream(mInFile, table.get(), SignalHeaderBytes * count) < 0)
        return -26;
    std::vector<qint32> samples;
    qint64 total = 0;
    quint32 maxSamples = 0;
    // mColumnStart still describes the earlier layout here, so the start of the sample counts is
    // added up from the fields ahead of it.
    const int column = [&] {
        int start = 0;
        for (int k = 0; k < NumberSamples; ++k)
            start += mSignalTypeInfo[k].width * count;
        return start;
    }();
    for (int s = 0; s < count; ++s) {
        qint64 n = 0;
        if (!ParseInt(table.get() + column + s * EDF_HDR_NUM_SAMPLES_LEN, EDF_HDR_NUM_SAMPLES_LEN, n) || n < 1 ||
            n > MaxRecordSamples)
            return -26;
        samples.push_back(qint32(n));
        total += n;
        // The last signal is taken to be the annotations and does not count towards the largest
        // signal size.
        if (s != count - 1)
            maxSamples = qMax(maxSamples, quint32(n));
    }
    // The file must hold all records the header claims: with 10 records of 180 samples, at least
    // 3600 bytes after the header. Extra bytes at the end are accepted.
    if (total > MaxRecordSamples || headerBytes + records * total * 2 > size)
        return -26;

    mSignalCount = count;
    mAnnotationIndex = count - 1;
    mRecordsInFile = quint32(records);
    mRecordTicks = int(ticks);
    mHeaderBytes = quint32(headerBytes);
    mSignalHeaders = std::move(table);
    int start = 0;
    for (int k = 0; k < SignalDataTypeCount; ++k) {
        mColumnStart[k] = start;
        start += mSignalTypeInfo[k].width * mSignalCount;
    }
    // Dropping the old buffer makes ReadNextDataRecord() lay out and allocate the record anew from
    // the sizes just read.
    mRecordSamples = 0;
    mRecordData.reset();
    mSignalInfo.reset(new EdfSignalInfo[size_t(mSignalCount)]);
    mSamplesPerRecord = samples;
    mAnnotationSamples = samples.back();
    mMaxSamplesPerRecord = maxSamples;
    return SignalHeaderBytes * mSignalCount;
}

// Reads one record into the shared buffer, overwriting the one before. Returns its bytes, -4
// without a file and header, -30 once all records are read, or -28 when the read fails.
int EDFPlusEntity::ReadNextDataRecord()
{
    if (!mInFile.is_open() || !mSignalInfo)
        return -4;
    if (mRecordsRead >= mRecordsInFile)
        return -30;
    if (!mRecordData)
        CreateRecordDataBlock();
    const int n = GetDataBlockSize();
    if (NevHelper::readFromStream(mInFile, reinterpret_cast<char*>(mRecordData.get()), n) < 0)
        return -28;
    if (mRecordsRead == 0) {
        bool found = false;
        const char* area = reinterpret_cast<const char*>(GetSignalAddress(mAnnotationIndex));
        // If the first record has no bracketed number, the timestamp is 0.
        mFirstTimestamp = GetTimestampFromAnnotation(area, mAnnotationSamples * 2, found);
    }
    ++mRecordsRead;
    // A percentage: 3 of 10 records give 30. The check above ensures that the number of records is
    // not 0 here.
    mReadProgress = float(double(mRecordsRead) * 100.0 / double(mRecordsInFile));
    return n;
}

quint32 EDFPlusEntity::GetTimestampFromAnnotation(const char* text, int length, bool& found)
{
    found = false;
    if (!text || length <= 0)
        return 0;
    int open = -1, close = -1;
    for (int i = 0; i < length && (open < 0 || close < 0); ++i) {
        if (text[i] == '[' && open < 0)
            open = i;
        else if (text[i] == ']' && close < 0)
            close = i;
    }
    // Refuses a missing bracket, an empty pair and a closing bracket ahead of the opening one,
    // since the difference is then below 2.
    if (open < 0 || close < 0 || close - open < 2)
        return 0;
    char field[32];
    // The copy takes in the closing bracket and at most 32 bytes. With brackets at 4 and 10 it is
    // 6 bytes, five of them between the brackets.
    const int width = qMin(close - open, int(sizeof(field)));
    std::memcpy(field, text + open + 1, size_t(width));
    found = true;
    return NevHelper::GetUnsignedIntFromFixedString(field, width);
}

} // namespace Nxx2EDF
