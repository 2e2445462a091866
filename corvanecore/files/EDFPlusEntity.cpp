/*
 * Builds the headers and one data record of an EDF+ file in memory and writes them piece by piece.
 * The constructor fills the headers with spaces and defaults, setters overwrite single fields, and
 * Initialize turns the sample counts into offsets within one buffer that all signals share. Each
 * record then starts with SetAnotationStartOnset, takes samples and annotation lists, and leaves
 * through WriteRecordData. That method counts the records, and SetNumberRecordsWritten patches the
 * count into the file. ResetAfterUnpause starts the count again under new headers.
 */
#include "EDFPlusEntity.h"

#include "VexaClock.h"

#include <QDebug>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

const char* const EDF_DEFAULT16_MIN = "-32768";
const char* const EDF_DEFAULT16_MAX = "32767";
const char* const EDF_ANNOTATION_LABEL_STR = "EDF Annotations";
const char* const EDF_UNKNOWN_SUBFIELD = "X";
const char* const EDF_LOCAL_RECORDING_PREFIX = "Startdate";
const char* const EDF_CONTINUOS_STREAM_ID = "EDF+C";
// Indexed by the month number itself, so entry 0 is only a filler for the month that does not
// exist.
const char* const EDF_MONTH_3CHAR[13] = {"INVALID", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL",     "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const EDF_FLOATING_POINT_PHYSICAL_DIMENSION_STR = "Filtered";
const char* const EDF_FLOATING_POINT_PREFILTERING = "sign*LN[sign*(%s)/(%s)]/(%s)";

namespace {
// Offsets and widths of the fixed header's fields.
constexpr int kVersion = 0, kVersionW = 8;
// Each offset is the one before plus its width, for example 8 + 80 = 88, and the last field ends
// at 252 + 4 = 256, which is FixedHeaderBytes. Changing one width shifts all that follow.
constexpr int kPatient = 8, kPatientW = 80;
constexpr int kRecording = 88, kRecordingW = 80;
constexpr int kStartDate = 168, kStartTime = 176, kDateW = 8;
constexpr int kHeaderBytes = 184, kHeaderBytesW = 8;
constexpr int kReserved = 192, kReservedW = 44;
constexpr int kRecords = 236, kRecordsW = 8;
constexpr int kDuration = 244, kDurationW = 8;
constexpr int kSignals = 252, kSignalsW = 4;
} // namespace

// The annotation signal is added behind the caller's signals: 2 signals give a count of 3,
// annotation index 2 and a header of 256 + 3 x 256 = 1024 bytes. A negative count is taken as 0
// and leaves the annotation signal alone.
EDFPlusEntity::EDFPlusEntity(int signalCount, int recordTicks)
{
    const int signals_ = qMax(0, signalCount);
    mSignalCount = signals_ + 1;
    mAnnotationIndex = signals_;
    mRecordTicks = qMax(1, recordTicks);
    mRecordDuration = float(1.0 / (double(VexaClock::TicksPerSecond) / double(mRecordTicks)));
    mPatientSex = mPatientCode = mPatientBirthdate = mPatientName = EDF_UNKNOWN_SUBFIELD;
    std::memset(mFixedHeader, ' ', sizeof(mFixedHeader));
    // Must come after mSignalCount is set and before the first signal field is written, because it
    // allocates the table and works out the column starts that those writes use.
    AllocateSignalHeaderData();
    SetIntToFixedString(qint64(FixedHeaderBytes) + qint64(SignalHeaderBytes) * mSignalCount,
                        mFixedHeader + kHeaderBytes, kHeaderBytesW, false, ' ');
    SetFixedString(EDF_CONTINUOS_STREAM_ID, mFixedHeader + kReserved, kReservedW, ' ', false);
    mSignalInfo.reset(new EdfSignalInfo[size_t(mSignalCount)]);
    // -1 marks a sample count not yet set, and Initialize refuses to run while one is left. The
    // annotation signal gets its default of 30 samples (60 bytes) below, so only the caller's
    // signals remain open.
    mSamplesPerRecord.fill(-1, mSignalCount);
    for (int s = 0; s < mSignalCount; ++s) {
        SetFixedString(EDF_DEFAULT16_MIN, s, PhysicalDimensionMin, ' ', false);
        SetFixedString(EDF_DEFAULT16_MAX, s, PhysicalDimensionMax, ' ', false);
        SetFixedString(EDF_DEFAULT16_MIN, s, DigitalDimensionMin, ' ', false);
        SetFixedString(EDF_DEFAULT16_MAX, s, DigitalDimensionMax, ' ', false);
    }
    SetNumberSamples(mAnnotationIndex, 30);
    SetSignalLabel(mAnnotationIndex, EDF_ANNOTATION_LABEL_STR);
    SetNumberRecords(0);
    SetFixedString("0", mFixedHeader + kVersion, kVersionW, ' ', false);
    SetFloatToFixedString(double(mRecordTicks) / double(VexaClock::TicksPerSecond), mFixedHeader + kDuration, kDurationW,
                          false, ' ');
    SetIntToFixedString(mSignalCount, mFixedHeader + kSignals, kSignalsW, false, ' ');
}

EDFPlusEntity::~EDFPlusEntity() = default;

// The table is stored by column: one field for all signals, then the next field for all signals. A
// 16-byte field with 3 signals takes 48 bytes, so the next column starts 48 bytes later. The
// widths of one signal must not add up to more than SignalHeaderBytes, or the last columns would
// run past the block.
void EDFPlusEntity::AllocateSignalHeaderData()
{
    const int bytes = SignalHeaderBytes * mSignalCount;
    mSignalHeaders.reset(new char[size_t(bytes)]);
    std::memset(mSignalHeaders.get(), ' ', size_t(bytes));
    int start = 0;
    for (int k = 0; k < SignalDataTypeCount; ++k) {
        mColumnStart[k] = start;
        start += mSignalTypeInfo[k].width * mSignalCount;
    }
}

void EDFPlusEntity::EdfError(const QString& text, bool fatal)
{
    qDebug() << text;
    mLastError = text;
    // The flag is only ever set here and nothing in the class clears it, so one fatal error marks
    // the entity for the rest of its life. Non-fatal errors just replace the last error text.
    if (fatal)
        mFailed = true;
}

// ---- Field helpers ----

void EDFPlusEntity::SetFixedString(const QByteArray& text, char* dest, int width, char pad,
                                   bool replaceSpaces)
{
    if (!dest || width <= 0)
        return;
    std::memset(dest, pad, size_t(width));
    // Stops at the first 0 byte or at the field width. No closing 0 is written, so a caller that
    // wants a C string must add it after the field.
    const int n = qMin(width, int(qstrnlen(text.constData(), uint(text.size()))));
    std::memcpy(dest, text.constData(), size_t(n));
    // Covers just the n copied bytes, so the padding behind the text stays as it is.
    if (replaceSpaces)
        ReplaceInvalidCharacters(dest, n);
}

void EDFPlusEntity::SetFixedString(const QByteArray& text, int signal, int kind, char pad,
                                   bool replaceSpaces)
{
    if (signal < 0 || signal >= mSignalCount)
        return;
    char* dest = SignalHeaderPtr(signal, kind);
    if (dest)
        SetFixedString(text, dest, mSignalTypeInfo[kind].width, pad, replaceSpaces);
}

// Writes the number left-aligned and pads the rest. A number wider than the field is logged and
// only its first characters are copied, so the neighbouring field is never touched.
void EDFPlusEntity::SetIntToFixedString(qint64 value, char* dest, int width, bool plus, char pad)
{
    if (!dest || width <= 0)
        return;
    if (width > 1000)
        EdfError("Destination maxLength too large for temp space in SetIntToFixedString()", false);
    std::memset(dest, pad, size_t(width));
    char tmp[32];
    const int n = std::snprintf(tmp, sizeof(tmp), plus ? "+%lld" : "%lld", static_cast<long long>(value));
    if (n > width)
        EdfError("Float string too long in SetIntToFixedString()", false);
    std::memcpy(dest, tmp, size_t(qMin(n, width)));
}

void EDFPlusEntity::SetIntToFixedString(qint64 value, int signal, int kind, bool plus, char pad)
{
    if (signal < 0 || signal >= mSignalCount)
        return;
    char* dest = SignalHeaderPtr(signal, kind);
    if (dest)
        SetIntToFixedString(value, dest, mSignalTypeInfo[kind].width, plus, pad);
}

void EDFPlusEntity::SetFloatToFixedString(double value, char* dest, int width, bool plus, char pad)
{
    if (!dest || width <= 0)
        return;
    std::memset(dest, pad, size_t(width));
    // Large enough for the longest double in %f form: a sign, 309 digits, the point and 6
    // decimals, 317 characters in all.
    char tmp[512];
    const int n = std::snprintf(tmp, sizeof(tmp), plus ? "+%f" : "%f", value);
    const int m = qMin(qMax(n, 0), width);
    std::memcpy(dest, tmp, size_t(m));
    // The cut at the field width can fall right behind the decimal point: 1234567.5 in 8
    // characters gives "1234567.", and the point is then replaced by the pad.
    if (m > 0 && dest[m - 1] == '.')
        dest[m - 1] = pad;
}

void EDFPlusEntity::ReplaceInvalidCharacters(char* text, int width)
{
    for (int i = 0; text && i < width && text[i]; ++i)
        if (text[i] == ' ')
            text[i] = '_';
}

void EDFPlusEntity::FloatToString(char* dest, double value, int width)
{
    char tmp[64];
    const int n = std::snprintf(tmp, sizeof(tmp), "%g", value);
    // Neither pads nor closes the text. A number that would fill the whole width or more is not
    // written, and dest keeps its old content.
    if (dest && n >= 0 && n < width)
        std::memcpy(dest, tmp, size_t(n));
}

int EDFPlusEntity::GetLastCharInFixedString(const char* area, int width, char byte)
{
    // Searches from the right, so the last occurrence is found; a null area, a width of 0 or a
    // missing byte gives -1.
    for (int i = width - 1; area && i >= 0; --i)
        if (area[i] == byte)
            return i;
    return -1;
}

// Finds a field as column start plus signal times field width: signal 2 in a 16-byte column lies
// 32 bytes into it. The kind is checked first because it indexes both tables. The const_cast lets
// this const method record an error, so even a lookup can change LastError().
char* EDFPlusEntity::SignalHeaderPtr(int signal, int kind) const
{
    if (kind < 0 || kind >= SignalDataTypeCount) {
        const_cast<EDFPlusEntity*>(this)->EdfError("Invalid SignalDataType", false);
        return nullptr;
    }
    if (signal < 0 || signal >= mSignalCount) {
        const_cast<EDFPlusEntity*>(this)->EdfError("Invalid number of Signals in SignalHeaderPtr()",
                                                    false);
        return nullptr;
    }
    return mSignalHeaders.get() + mColumnStart[kind] + signal * mSignalTypeInfo[kind].width;
}

char* EDFPlusEntity::GetArrayPtr(char* base, int index, int width, int count)
{
    if (!base || index < 0 || index >= count) {
        qDebug() << QString("Invalid number of Signals in GetArrayPtr()");
        return nullptr;
    }
    return base + index * width;
}

// ---- Identification and times ----

void EDFPlusEntity::SetPatientCode(const QString& code)
{
    // Spaces separate the subfields of the patient field, so a space inside a code or name would
    // split it in two.
    mPatientCode = QString(code).replace(' ', '_');
}

void EDFPlusEntity::SetPatientName(const QString& name)
{
    mPatientName = QString(name).replace(' ', '_');
}

void EDFPlusEntity::SetPatientSex(char sex)
{
    const QChar c = QChar(sex).toUpper();
    mPatientSex = (c == 'F' || c == 'M' || c == 'X') ? QString(c) : QString(EDF_UNKNOWN_SUBFIELD);
}

void EDFPlusEntity::SetPatientBirthdate(int year, int month, int day)
{
    mPatientBirthdate = Build_ddMMMyyyy(year, month, day);
}

// Checks ranges and not the calendar, so day 31 passes for each month. If one part is out of range
// the whole date is replaced, which also keeps the month within the name table. Day 5, month 3,
// year 2020 gives 05-MAR-2020.
QString EDFPlusEntity::Build_ddMMMyyyy(int year, int month, int day)
{
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        qDebug() << QString("Invalid date in Build_ddMMMyyyy() - defaulting to 01-JAN_2019");
        year = 2019;
        month = 1;
        day = 1;
    }
    return QString("%1%2-%3-%4")
        .arg(day < 10 ? "0" : "")
        .arg(day)
        .arg(EDF_MONTH_3CHAR[month])
        .arg(year);
}

// Called by the first successful pass through Initialize's count check, so patient setters used
// after that no longer reach the header.
void EDFPlusEntity::BuildPatientID()
{
    // The 3 stands for the spaces between the four subfields. Code and name are given up when the
    // sum exceeds 80, while sex and birthdate stay.
    if (mPatientCode.size() + mPatientSex.size() + mPatientBirthdate.size() + mPatientName.size() +
            3 >
        kPatientW) {
        EdfError("patientID is too long in BuildPatientID() - Changing patientCode and patientName to 'X'",
                 false);
        mPatientCode = mPatientName = EDF_UNKNOWN_SUBFIELD;
    }
    const QByteArray id =
        QString("%1 %2 %3 %4").arg(mPatientCode, mPatientSex, mPatientBirthdate, mPatientName).toLatin1().left(kPatientW);
    SetFixedString(id, mFixedHeader + kPatient, kPatientW, ' ', false);
}

void EDFPlusEntity::SetLocalRecordingID(int month, int day, int year, const QString* admin,
                                        const QString* technician, const QString* equipment)
{
    // A null pointer becomes "X", so the field keeps its five subfields, and inner spaces become
    // underscores for the same reason.
    const auto sub = [](const QString* t) {
        return (t ? QString(*t) : QString(EDF_UNKNOWN_SUBFIELD)).replace(' ', '_');
    };
    const QString date = Build_ddMMMyyyy(year, month, day);
    QByteArray id = QString("%1 %2 %3 %4 %5")
                        .arg(EDF_LOCAL_RECORDING_PREFIX, date, sub(admin), sub(technician), sub(equipment))
                        .toLatin1();
    // Measured after the Latin-1 conversion, in bytes. If too long, all three optional subfields
    // go at once and the date stays; that short form has 27 characters and always fits in 80.
    if (id.size() > kRecordingW)
        id = QString("%1 %2 X X X").arg(EDF_LOCAL_RECORDING_PREFIX, date).toLatin1();
    SetFixedString(id, mFixedHeader + kRecording, kRecordingW, ' ', false);
}

// Writes the date as dd.mm.yy, so 5 March 2024 becomes 05.03.24. A value out of range is a fatal
// error and leaves the old date and time in the header.
bool EDFPlusEntity::SetStartDateTime(int month, int day, int year, int hour, int minute,
                                     int second, int msec)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || year % 100 < 0) {
        EdfError("Invalid start time in SetStartDateTime()", true);
        return false;
    }
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%02d.%02d.%02d", day, month, year % 100);
    SetFixedString(tmp, mFixedHeader + kStartDate, kDateW, ' ', false);
    std::snprintf(tmp, sizeof(tmp), "%02d.%02d.%02d", hour, minute, second);
    SetFixedString(tmp, mFixedHeader + kStartTime, kDateW, ' ', false);
    // The header time has whole seconds only; the milliseconds reach the file through the
    // annotation of the first record.
    mStartMsec = msec;
    return true;
}

// Changes the header in memory only. A header already in the file gets the count through
// SetNumberRecordsWritten.
void EDFPlusEntity::SetNumberRecords(qint64 count)
{
    SetIntToFixedString(count, mFixedHeader + kRecords, kRecordsW, false, ' ');
}

// ---- Signal headers ----

void EDFPlusEntity::SetNumberSamples(int signal, quint16 count)
{
    if (signal < 0 || signal >= mSignalCount)
        return;
    // The count is kept twice and both must agree: the array drives the record layout, the header
    // field tells a reader how to split the record.
    mSamplesPerRecord[signal] = count;
    SetIntToFixedString(count, signal, NumberSamples, false, ' ');
}

void EDFPlusEntity::SetAnnotationBytes(quint16 bytes)
{
    // Samples are 2 bytes wide, so an odd size is rounded up: 61 bytes become 31 samples, or 62
    // bytes.
    SetNumberSamples(mAnnotationIndex, quint16((int(bytes) + 1) / 2));
}

void EDFPlusEntity::SetSignalLabel(int signal, const QString& text)
{
    SetFixedString(text.toLatin1(), signal, Label, ' ', false);
}

void EDFPlusEntity::SetSignalLabel(int signal, const char* text)
{
    SetFixedString(QByteArray(text ? text : ""), signal, Label, ' ', false);
}

void EDFPlusEntity::SetSignalTransducerType(int signal, const QString& text)
{
    SetFixedString(text.toLatin1(), signal, TransducerType, ' ', false);
}

void EDFPlusEntity::SetSignalPhysicalDimension(int signal, const QString& text)
{
    SetFixedString(text.toLatin1(), signal, PhysicalDimension, ' ', true);
}

void EDFPlusEntity::SetSignalPrefiltering(int signal, const QString& text)
{
    SetFixedString(text.toLatin1(), signal, Prefiltering, ' ', false);
}

void EDFPlusEntity::SetPhysicalMinMax(int signal, qint16 min, qint16 max)
{
    SetIntToFixedString(min, signal, PhysicalDimensionMin, false, ' ');
    SetIntToFixedString(max, signal, PhysicalDimensionMax, false, ' ');
}

QByteArray EDFPlusEntity::LimitText(double value, int signal)
{
    // The largest values whose text has 8 characters; the minus sign costs the lower limit one
    // digit.
    constexpr double kMax = 99999999.0, kMin = -9999999.0;
    if (!std::isfinite(value) || value > kMax || value < kMin) {
        // NaN and minus infinity go to the lower limit, plus infinity to the upper one.
        const double clamped = (std::isnan(value) || value < 0) ? kMin : kMax;
        EdfError(QString("Physical limit %1 of signal %2 does not fit its field; %3 is written")
                     .arg(value)
                     .arg(signal)
                     .arg(clamped, 0, 'f', 0),
                 false);
        value = clamped;
    }
    // As many decimals as fit in 8 characters, trailing zeros dropped.
    for (int decimals = 6; decimals >= 0; --decimals) {
        // Tries fewer decimals until the text fits: -1234.56789 passes through -1234.5679 (10
        // characters) and -1234.568 (9) and is returned as -1234.57 (8).
        QByteArray t = QByteArray::number(value, 'f', decimals);
        // Without a decimal point the zeros belong to the number: dropping them would turn 100
        // into 1.
        if (decimals > 0) {
            while (t.endsWith('0'))
                t.chop(1);
            if (t.endsWith('.'))
                t.chop(1);
        }
        // A tiny negative value such as -0.0000001 rounds to -0.000000, which the trimming leaves
        // as "-0".
        if (t == "-0")
            t = "0";
        if (t.size() <= 8)
            return t;
    }
    return QByteArray::number(qint64(value));
}

void EDFPlusEntity::SetPhysicalMinMax(int signal, double min, double max)
{
    // Checked before LimitText, so a wrong signal number does not log a clamped limit for a signal
    // that does not exist.
    if (signal < 0 || signal >= mSignalCount)
        return;
    SetFixedString(LimitText(min, signal), signal, PhysicalDimensionMin, ' ', false);
    SetFixedString(LimitText(max, signal), signal, PhysicalDimensionMax, ' ', false);
}

void EDFPlusEntity::SetDigitalMinMax(int signal, qint16 min, qint16 max)
{
    SetIntToFixedString(min, signal, DigitalDimensionMin, false, ' ');
    SetIntToFixedString(max, signal, DigitalDimensionMax, false, ' ');
}

// Stores a and b for SetSampleFloat and GetSampleFloat, which need them set first, and describes
// the same transform in the header. The real unit moves into the prefiltering text, as the
// dimension field must hold "Filtered". With uV, b = 1 and a = 0.001 that text ends in
// "/(1.000000)]/(0.001000)".
void EDFPlusEntity::SetSignalAsFloat(int signal, const QString& unit, float a, float b)
{
    if (signal < 0 || signal >= mSignalCount)
        return;
    mSignalInfo[signal].logStep = a;
    mSignalInfo[signal].logFloor = b;
    SetFixedString("-32767", signal, PhysicalDimensionMin, ' ', false);
    SetFixedString("32767", signal, PhysicalDimensionMax, ' ', false);
    SetFixedString("-32767", signal, DigitalDimensionMin, ' ', false);
    SetFixedString("32767", signal, DigitalDimensionMax, ' ', false);
    // One byte more than the 8-character fields, for the closing 0 that the field helpers do not
    // write and snprintf needs.
    char u[9], bs[9], as[9];
    SetFixedString(unit.toLatin1(), u, 8, ' ', false);
    u[8] = 0;
    SetFloatToFixedString(double(b), bs, 8, false, ' ');
    bs[8] = 0;
    SetFloatToFixedString(double(a), as, 8, false, ' ');
    as[8] = 0;
    char text[160];
    std::snprintf(text, sizeof(text), EDF_FLOATING_POINT_PREFILTERING, u, bs, as);
    SetFixedString(text, signal, Prefiltering, ' ', false);
    SetFixedString(EDF_FLOATING_POINT_PHYSICAL_DIMENSION_STR, signal, PhysicalDimension, ' ', true);
}

// ---- Record ----

bool EDFPlusEntity::Initialize()
{
    mRecordsWritten = 0;
    // The layout is made once. A second call only sets the record count back to 0; sample counts
    // changed in between do not move the offsets or resize the buffer.
    if (mInitialized)
        return true;
    for (int n : qAsConst(mSamplesPerRecord)) {
        if (n < 0) {
            EdfError("Not all sample sizes have been set before calling Initialize()", true);
            return false;
        }
    }
    BuildPatientID();
    qint64 total = 0;
    for (int s = 0; s < mSignalCount; ++s) {
        // Signals lie one behind the other: counts of 100, 50 and 30 give offsets 0, 100 and 150
        // and a total of 180 samples. The total is 64-bit and checked before it sizes the buffer.
        mSignalInfo[s].recordOffset = int(total);
        total += mSamplesPerRecord[s];
    }
    if (total > MaxRecordSamples) {
        EdfError(QString("A data record of %1 samples exceeds the EDF+ limit of %2").arg(total).arg(MaxRecordSamples),
                 true);
        return false;
    }
    mRecordSamples = int(total);
    // The trailing () sets the samples to 0.
    mRecordData.reset(new qint16[size_t(qMax<qint64>(total, 1))]());
    mInitialized = true;
    return true;
}

// Starts the annotation area of a new record and must run before anything is appended to it. The
// result tells whether this was the first record, so false is the normal answer for later ones.
bool EDFPlusEntity::SetAnotationStartOnset(double onset)
{
    if (!mInitialized)
        return false;
    char* area = reinterpret_cast<char*>(GetSignalAddress(mAnnotationIndex));
    const int bytes = mSamplesPerRecord[mAnnotationIndex] * 2;
    // Removes the lists of the record before; the zeros also mark the free space that
    // AppendToAnnotation checks for.
    std::memset(area, 0, size_t(bytes));
    char tmp[64];
    // The time-keeping list is the onset followed by two 20 bytes, with no text between them. An
    // onset of 0 gives "+0.000000" and the two bytes, 11 in all, and at least one 0 byte is left
    // behind it.
    const int n = std::snprintf(tmp, sizeof(tmp), "%+1.6lf%c%c", onset, 20, 20);
    std::memcpy(area, tmp, size_t(qMin(n, qMax(0, bytes - 1))));
    // The first record also carries the start tick and the milliseconds that the header time
    // cannot show. If the area is too small for them, they are logged and left out.
    if (mRecordsWritten == 0) {
        AppendToAnnotation(float(onset),
                           QString("[%1] %2 MS offset").arg(mStartTimestamp).arg(mStartMsec));
        return true;
    }
    return false;
}

bool EDFPlusEntity::AppendToAnnotation(float onset, const QString& text, const float* duration)
{
    // The temporary Latin-1 text lives until the call returns, so the pointer stays valid for as
    // long as it is used.
    return AppendToAnnotation(onset, text.toLatin1().constData(), duration);
}

// Adds one list: onset, optional duration after a 21 byte, a 20 byte, the text, another 20 byte
// and a 0. It finds the end of the lists by searching and keeps no position of its own. A list
// that does not fit is dropped whole, so the area never ends in half a list.
bool EDFPlusEntity::AppendToAnnotation(float onset, const char* text, const float* duration)
{
    if (!mInitialized || !text)
        return false;
    QByteArray t(text);
    if (t.size() >= 1000) {
        EdfError("Annotation too long in AppendToAnnotation(), truncating", false);
        t.truncate(999);
    }
    char* area = reinterpret_cast<char*>(GetSignalAddress(mAnnotationIndex));
    const int bytes = mSamplesPerRecord[mAnnotationIndex] * 2;
    const int last = GetLastCharInFixedString(area, bytes, 20);
    if (last < 0) {
        EdfError("Invalid annotation in AppendToAnnotation() - Has SetAnotationStartOnset() been set?, Ignoring appended annotation",
                 false);
        return false;
    }
    // A finished list ends in 20 and 0. If the 0 is missing or lies outside the area, there is no
    // valid place to go on.
    if (last + 1 >= bytes || area[last + 1] != 0)
        return false;
    QByteArray tal;
    // Fits the longest floats: 47 characters for a signed onset, 46 for a positive duration, two
    // separators and the closing 0 make 96.
    char head[96];
    if (duration)
        std::snprintf(head, sizeof(head), "%+1.6f%c%1.6f%c", double(onset), 21, double(*duration), 20);
    else
        std::snprintf(head, sizeof(head), "%+1.6f%c", double(onset), 20);
    tal.append(head);
    tal.append(t);
    tal.append(char(20));
    // Skips the 20 byte and its 0. After the 11-byte list of onset 0 the last 20 is at index 10,
    // so the next list starts at 12.
    const int at = last + 2;
    // The 1 is the closing 0 byte; a list that fills the area to its last byte is still accepted.
    if (at + tal.size() + 1 > bytes) {
        EdfError("Annotation record too small in in AppendToAnnotation(), Ignoring", false);
        return false;
    }
    std::memcpy(area + at, tal.constData(), size_t(tal.size()));
    area[at + tal.size()] = 0;
    return true;
}

bool EDFPlusEntity::SetSample(int signal, int index, qint16 value)
{
    if (!mInitialized || signal < 0 || signal > mSignalCount - 1 || index < 0 ||
        index >= mSamplesPerRecord[signal])
        return false;
    mRecordData[size_t(mSignalInfo[signal].recordOffset + index)] = value;
    return true;
}

// Logarithmic code of a sample: ln(|x| / b) / a, rounded, with the sign of x. With a = 0.001 and b
// = 1, 2.71828 gives 1000 and -2.71828 gives -1000. Values from -b to b, and NaN, give 0. Both a
// and b must be greater than 0.
int EDFPlusEntity::SignalFloatToInteger(float a, float x, float b)
{
    if (x > b)
        return int(std::lround(std::log(double(x) / double(b)) / double(a)));
    if (x < -b)
        return -int(std::lround(std::log(double(-x) / double(b)) / double(a)));
    return 0;
}

// The inverse, b x exp(a x |v|) with the sign of v: code 1000 with a = 0.001 and b = 1 gives about
// 2.718. Code 0 gives 0, so values within the floor are not recovered.
float EDFPlusEntity::SignalIntegerToFloat(float a, int v, float b)
{
    if (v > 0)
        return float(double(b) * std::exp(double(a) * v));
    if (v < 0)
        return float(-double(b) * std::exp(-double(a) * v));
    return 0.0f;
}

// Returns the code, and 0 for a rejected index as well, so a 0 does not tell a refused sample from
// one within the floor.
int EDFPlusEntity::SetSampleFloat(int signal, int index, float value)
{
    if (!mInitialized || signal < 0 || signal > mSignalCount - 1 || index < 0 ||
        index >= mSamplesPerRecord[signal])
        return 0;
    const EdfSignalInfo& info = mSignalInfo[signal];
    const int code = SignalFloatToInteger(info.logStep, value, info.logFloor);
    mRecordData[size_t(info.recordOffset + index)] = qint16(quint16(code & 0xFFFF));
    return code;
}

float EDFPlusEntity::GetSampleFloat(int signal, int index) const
{
    if (!mInitialized || signal < 0 || signal > mSignalCount - 1 || index < 0 ||
        index >= mSamplesPerRecord[signal])
        return 0.0f;
    const EdfSignalInfo& info = mSignalInfo[signal];
    return SignalIntegerToFloat(info.logStep, mRecordData[size_t(info.recordOffset + index)],
                                info.logFloor);
}

qint16 EDFPlusEntity::FloatToDigital(float value, float scale)
{
    if (!std::isfinite(value) || value == std::numeric_limits<float>::max())
        return -32768;
    // With a scale of 10, 0.25 becomes 2.5 and rounds to 3, and -0.25 rounds to -3.
    const double v = std::round(double(value) * double(scale));  // half away from zero
    // The product of two finite floats cannot overflow a double, so the finite test is there for a
    // scale that is infinite or NaN.
    if (!std::isfinite(v) || v <= -32768.0)
        return -32768;
    if (v >= 32767.0)
        return 32767;
    return qint16(v);
}

int EDFPlusEntity::GetSampleSize(int signal) const
{
    // -1 stands both for a wrong signal number and for a count not yet set.
    return (signal >= 0 && signal < mSignalCount) ? mSamplesPerRecord[signal] : -1;
}

// Null until Initialize has made the buffer. The pointer leads to GetSampleSize(signal) samples;
// the next signal follows directly behind them.
qint16* EDFPlusEntity::GetSignalAddress(int signal) const
{
    if (!mRecordData || signal < 0 || signal >= mSignalCount)
        return nullptr;
    return mRecordData.get() + mSignalInfo[signal].recordOffset;
}

// ---- Files ----

int EDFPlusEntity::WriteHeader(QFile* file)
{
    // Writes at the current position of the file, so the caller must have it at the start.
    if (!file || !file->isOpen())
        return -1;
    return file->write(mFixedHeader, FixedHeaderBytes) == FixedHeaderBytes ? FixedHeaderBytes : -1;
}

int EDFPlusEntity::WriteVariableHeaders(QFile* file)
{
    if (!file || !file->isOpen())
        return -1;
    const int n = GetSignalHeaderLength();
    return file->write(mSignalHeaders.get(), n) == n ? n : -1;
}

int EDFPlusEntity::WriteHeaders(QFile* file)
{
    const int a = WriteHeader(file);
    const int b = a < 0 ? -1 : WriteVariableHeaders(file);
    if (file && file->isOpen())
        file->flush();
    if (a < 0 || b < 0) {
        EdfError("Error writing EDF+ headers", true);
        return -1;
    }
    return a + b;
}

// Appends at the current position. The buffer is not cleared afterwards, so a sample not set again
// goes out with its old value in the next record.
int EDFPlusEntity::WriteRecordData(QFile* file)
{
    const qint64 n = RecordBytes();
    if (mInitialized && file && file->isOpen() &&
        file->write(reinterpret_cast<const char*>(mRecordData.get()), n) == n) {
        ++mRecordsWritten;
        return int(n);
    }
    EdfError("Error writing Record Data signal ", true);
    // Keep the file readable: only whole records stay.
    if (file && file->isOpen()) {
        // With a 1024-byte header, 180-byte records and 5 of them written, the file is cut to 1024
        // + 900 = 1924 bytes. This relies on the file holding the headers and exactly the records
        // counted since the last reset.
        const qint64 whole = HeaderBytes() + qint64(mRecordsWritten) * n;
        file->resize(whole);
        // Moves the position back from the partial record, and never beyond the end of the file.
        file->seek(qMin(whole, file->size()));
    }
    return -1;
}

bool EDFPlusEntity::SetNumberRecordsWritten(QFile* file)
{
    SetNumberRecords(mRecordsWritten);
    if (!file || !file->isOpen()) {
        EdfError("Error writing number reocrds ", false);
        return false;
    }
    // The data end is remembered and restored even when the patch fails; otherwise the next record
    // would overwrite the headers.
    const qint64 end = file->pos();
    const bool ok = file->seek(kRecords) && file->write(mFixedHeader + kRecords, kRecordsW) == kRecordsW;
    file->seek(end);
    if (!ok)
        EdfError("Error writing number reocrds ", false);
    return ok;
}

// Starts a new run with the same layout, patient data and signal fields. The headers go to the
// file's current position. The start tick is not changed here, so SetStartTimestamp must be called
// before the next SetAnotationStartOnset if it differs.
int EDFPlusEntity::ResetAfterUnpause(QFile* file, int month, int day, int year, int hour,
                                     int minute, int second, int msec)
{
    if (!mInitialized) {
        EdfError("Calling ResetAfterUnpause() before calling Initialize()", true);
        return -1;
    }
    // Back at 0, the next SetAnotationStartOnset writes the first-record annotation again, and a
    // cut in WriteRecordData counts from the new headers.
    mRecordsWritten = 0;
    if (!SetStartDateTime(month, day, year, hour, minute, second, msec))
        return -1;
    SetNumberRecords(0);
    const int r = WriteHeaders(file);
    // Samples from before the pause must not appear in the first new record. This runs even when
    // the headers could not be written.
    std::memset(mRecordData.get(), 0, size_t(RecordBytes()));
    return r;
}
