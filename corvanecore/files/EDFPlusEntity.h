// The EDF+ writer of a live recording: the fixed header and the signal
// header table of one EDF+ file as space-padded ASCII images, one data
// record of 16-bit samples, and the "EDF Annotations" signal that ends every
// record with its time-keeping annotation and any appended annotation lists.
// It writes the headers, appends records and patches the record count.
//
// Problems are reported through EdfError; a fatal one marks the entity as
// failed and makes the operation return failure, never ending the process:
// the recording ends with an error and its files stay whole.
#pragma once

#include "EdfSignalFields.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class QFile;

extern const char* const EDF_DEFAULT16_MIN;
extern const char* const EDF_DEFAULT16_MAX;
extern const char* const EDF_ANNOTATION_LABEL_STR;
extern const char* const EDF_UNKNOWN_SUBFIELD;
extern const char* const EDF_LOCAL_RECORDING_PREFIX;
extern const char* const EDF_CONTINUOS_STREAM_ID;
extern const char* const EDF_MONTH_3CHAR[13];
extern const char* const EDF_FLOATING_POINT_PHYSICAL_DIMENSION_STR;
extern const char* const EDF_FLOATING_POINT_PREFILTERING;

struct EdfSignalInfo
{
    float logStep = 0.0f;   // a of the log-transformed representation
    float logFloor = 0.0f;  // b
    int recordOffset = 0;   // first sample of the signal within a record
};

class EDFPlusEntity : public EdfSignalFields
{
public:
    static constexpr int FixedHeaderBytes = 256;
    static constexpr int SignalHeaderBytes = 256;
    // A record holds at most this many samples over all its signals.
    static constexpr int MaxRecordSamples = 65535;
    // The largest count the 8-character record-count field holds.
    static constexpr qint64 MaxRecords = 99999999;

    EDFPlusEntity(int signalCount, int recordTicks);
    ~EDFPlusEntity();
    EDFPlusEntity(const EDFPlusEntity&) = delete;
    EDFPlusEntity& operator=(const EDFPlusEntity&) = delete;

    void SetPatientCode(const QString& code);
    void SetPatientName(const QString& name);
    void SetPatientSex(char sex);
    void SetPatientBirthdate(int year, int month, int day);
    static QString Build_ddMMMyyyy(int year, int month, int day);
    void SetLocalRecordingID(int month, int day, int year, const QString* admin,
                             const QString* technician, const QString* equipment);
    bool SetStartDateTime(int month, int day, int year, int hour, int minute, int second,
                          int msec);
    void SetStartTimestamp(quint32 ticks) { mStartTimestamp = ticks; }
    void SetNumberRecords(qint64 count);
    void SetNumberSamples(int signal, quint16 count);
    void SetAnnotationBytes(quint16 bytes);
    void SetSignalLabel(int signal, const QString& text);
    void SetSignalLabel(int signal, const char* text);
    void SetSignalTransducerType(int signal, const QString& text);
    void SetSignalPhysicalDimension(int signal, const QString& text);
    void SetSignalPrefiltering(int signal, const QString& text);
    void SetPhysicalMinMax(int signal, qint16 min, qint16 max);
    // Physical limits with their decimals, in at most 8 characters each;
    // a limit that does not fit is clamped, with a log line.
    void SetPhysicalMinMax(int signal, double min, double max);
    void SetDigitalMinMax(int signal, qint16 min, qint16 max);
    void SetSignalAsFloat(int signal, const QString& unit, float a, float b);

    // Lays out the record; false (with an error) when a sample count is
    // missing or the record would exceed 65,535 samples.
    bool Initialize();
    bool SetAnotationStartOnset(double onset);
    bool AppendToAnnotation(float onset, const QString& text, const float* duration = nullptr);
    bool AppendToAnnotation(float onset, const char* text, const float* duration = nullptr);
    bool SetSample(int signal, int index, qint16 value);
    int SetSampleFloat(int signal, int index, float value);
    float GetSampleFloat(int signal, int index) const;
    static int SignalFloatToInteger(float a, float x, float b);
    static float SignalIntegerToFloat(float a, int v, float b);
    // A float sample as a 16-bit value: value x scale rounded half away from
    // zero and clamped to the digital range; missing (the largest float) and
    // non-finite samples give the digital minimum.
    static qint16 FloatToDigital(float value, float scale);

    int GetSampleSize(int signal) const;
    qint16* GetSignalAddress(int signal) const;
    int GetSignalHeaderLength() const { return SignalHeaderBytes * mSignalCount; }
    char* SignalHeaderPtr(int signal, int kind) const;
    static char* GetArrayPtr(char* base, int index, int width, int count);

    int WriteHeaders(QFile* file);
    int WriteHeader(QFile* file);
    int WriteVariableHeaders(QFile* file);
    // Appends the record: its bytes, or -1 when the disk took less (the
    // file is cut back to its last whole record and the entity fails).
    int WriteRecordData(QFile* file);
    // Patches the record count in place and puts the position back where it
    // was (the end of the data).
    bool SetNumberRecordsWritten(QFile* file);
    int ResetAfterUnpause(QFile* file, int month, int day, int year, int hour, int minute,
                          int second, int msec);

    void EdfError(const QString& text, bool fatal);

    // ---- State for the writer and tests ----
    int SignalCount() const { return mSignalCount; }
    int AnnotationIndex() const { return mAnnotationIndex; }
    int RecordTicks() const { return mRecordTicks; }
    int RecordsWritten() const { return mRecordsWritten; }
    int RecordSamples() const { return mRecordSamples; }
    qint64 RecordBytes() const { return qint64(mRecordSamples) * 2; }
    qint64 HeaderBytes() const { return FixedHeaderBytes + GetSignalHeaderLength(); }
    bool IsInitialized() const { return mInitialized; }
    bool Failed() const { return mFailed; }
    QString LastError() const { return mLastError; }
    const char* FixedHeader() const { return mFixedHeader; }

    // Fixed-width field helpers.
    static void SetFixedString(const QByteArray& text, char* dest, int width, char pad,
                               bool replaceSpaces);
    void SetFixedString(const QByteArray& text, int signal, int kind, char pad, bool replaceSpaces);
    void SetIntToFixedString(qint64 value, char* dest, int width, bool plus, char pad);
    void SetIntToFixedString(qint64 value, int signal, int kind, bool plus, char pad);
    static void SetFloatToFixedString(double value, char* dest, int width, bool plus, char pad);
    static void ReplaceInvalidCharacters(char* text, int width);
    static void FloatToString(char* dest, double value, int width);
    static int GetLastCharInFixedString(const char* area, int width, char byte);

private:
    void AllocateSignalHeaderData();
    void BuildPatientID();
    // Text of a physical limit in at most 8 characters.
    QByteArray LimitText(double value, int signal);

    char mFixedHeader[FixedHeaderBytes];
    int mStartMsec = 0;
    std::unique_ptr<char[]> mSignalHeaders;
    QString mPatientSex;
    QString mPatientCode;
    QString mPatientBirthdate;
    QString mPatientName;
    QVector<int> mSamplesPerRecord;
    std::unique_ptr<EdfSignalInfo[]> mSignalInfo;
    std::unique_ptr<qint16[]> mRecordData;
    int mRecordSamples = 0;
    int mRecordsWritten = 0;
    int mSignalCount = 0;
    int mAnnotationIndex = 0;
    float mRecordDuration = 0.0f;
    int mRecordTicks = 0;
    quint32 mStartTimestamp = 0;
    bool mInitialized = false;
    bool mFailed = false;
    QString mLastError;
    int mColumnStart[SignalDataTypeCount] = {};
};
