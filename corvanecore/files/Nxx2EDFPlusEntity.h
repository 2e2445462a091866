// The offline converter's EDF+ entity, Nxx2EDF::EDFPlusEntity: the same
// file layout as the live recording's EDFPlusEntity (fixed header, field-
// major signal header table, data records with the annotation signal last),
// with standard strings and its own file streams, and a reading side that
// the live writer lacks: the headers and the records of an EDF+ file, one
// record at a time.
//
// Nothing here ends the process or throws: every failure is a negative
// converter code (texts in NevHelper::getTextErrorMessage). A read header
// is checked against the file's size and sane limits before any buffer is
// sized on its word.
#pragma once

#include "EdfSignalFields.h"

#include "NevHelper.h"
#include "VexaClock.h"

#include <QtGlobal>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Nxx2EDF {

struct EdfSignalInfo
{
    int recordOffset = 0;  // first sample of the signal within a record
};

class EDFPlusEntity : public EdfSignalFields
{
public:
    static const char* const EDF_DEFAULT16_MIN;
    static const char* const EDF_DEFAULT16_MAX;
    static const char* const EDF_ANNOTATION_LABEL_STR;
    static const char* const EDF_UNKNOWN_SUBFIELD;
    static const char* const EDF_LOCAL_RECORDING_PREFIX;
    static const char* const EDF_CONTINUOS_STREAM_ID;
    static const char* const EDF_MONTH_3CHAR[13];
    static const char* const EDF_SPACE_REPLACEMENT_CHAR;
    static constexpr int EDF_HDR_STATIC_BYTES_IN_HEADER_LEN = 8;
    static constexpr int EDF_HDR_STATIC_RESERVED_LEN = 44;
    static constexpr int EDF_HDR_STATIC_VERSION_LEN = 8;
    static constexpr int EDF_HDR_STATIC_DURATION_LEN = 8;
    static constexpr int EDF_HDR_STATIC_NUM_SIGNALS_LEN = 4;
    static constexpr int EDF_HDR_STATIC_NUM_DATA_RECORDS_LEN = 8;
    static constexpr int EDF_HDR_SIGNAL_LABEL_LEN = 16;
    static constexpr int EDF_HDR_TRANSDUCER_LEN = 80;
    static constexpr int EDF_HDR_SIGNAL_PHY_DIG_LEN = 8;
    static constexpr int EDF_HDR_SIGNAL_PREFILTER_LEN = 80;
    static constexpr int EDF_HDR_NUM_SAMPLES_LEN = 8;
    static constexpr int EDF_HDR_RESERVED_LEN = 32;
    static constexpr int EDF_HDR_PATIENTID_LEN = 80;
    static constexpr int EDF_HDR_LOCALRECORDINGID_LEN = 80;
    static constexpr int EDF_HDR_VERSION = 0;
    static constexpr int EDF_DEFAULT_ANNOTATION_BYTE_LENGTH = 60;
    static constexpr char EDF_ANNOTATION_SEPARATOR = 20;
    static constexpr char EDF_ANNOTATION_DURATION_SEPARATOR = 21;
    static constexpr int EDF_TEMP_STRING_LEN = 1000;
    static constexpr int EDF_FLOATING_POINT_ANALOG_DIGITAL_MAX = 32767;
    static constexpr int EDF_FLOATING_POINT_ANALOG_DIGITAL_MIN = -32767;

    static constexpr int FixedHeaderBytes = 256;
    static constexpr int SignalHeaderBytes = 256;
    // A record holds at most this many samples over all its signals.
    static constexpr int MaxRecordSamples = 65535;
    // The largest count the 8-character record-count field holds.
    static constexpr qint64 MaxRecords = 99999999;
    // Sane limits of a read header: signals, and a record of at most one
    // hour.
    static constexpr int MaxReadSignals = 4096;
    static constexpr qint64 MaxRecordTicks = VexaClock::TicksPerHour;

    // Reading: the file's path; everything else comes from ReadHeaderData.
    explicit EDFPlusEntity(const std::string& path);
    // Writing: ordinary signal count and record ticks; the annotation
    // signal (30 samples) is added last.
    EDFPlusEntity(int signalCount, int recordTicks);
    ~EDFPlusEntity();
    EDFPlusEntity(const EDFPlusEntity&) = delete;
    EDFPlusEntity& operator=(const EDFPlusEntity&) = delete;

    // ---- Identification and times ----
    void SetPatientCode(const std::string& code);
    void SetPatientName(const std::string& name);
    void SetPatientSex(char sex);
    void SetPatientBirthdate(int year, int month, int day);
    static std::string Build_ddMMMyyyy(int year, int month, int day);
    void SetLocalRecordingID(int month, int day, int year, const std::string* admin,
                             const std::string* technician, const std::string* equipment);
    // False (nothing written) for a date or time out of range.
    bool SetStartDateTime(quint16 month, quint16 day, quint16 year, quint16 hour, quint16 minute,
                          quint16 second, quint16 msec);
    bool SetStartDateTime(const NevHelper::WinSystemTime& t);
    void SetNumberRecords(qint64 count);

    // ---- Signal headers ----
    void SetNumberSamples(int signal, quint16 count);
    int SetAnnotationBytes(int bytes);
    int IncreaseAnnotationBytes(int bytes);
    void SetSignalLabel(int signal, const std::string& text);
    void SetSignalTransducerType(int signal, const std::string& text);
    void SetSignalPhysicalDimension(int signal, const std::string& text);
    void SetSignalPrefiltering(int signal, const std::string& text);
    void SetPhysicalMinMax(int signal, qint16 min, qint16 max);
    void SetDigitalMinMax(int signal, qint16 min, qint16 max);

    // ---- Record ----
    // Lays out the record; false when a sample count is missing or the
    // record would exceed 65,535 samples.
    bool Initialize();
    // Starts the record's annotation signal with its time-keeping TAL; on
    // the file's first record also the start-offset TAL (true then).
    bool SetAnotationStartOnset(double onset);
    bool AppendToAnnotation(double onset, const std::string& text, const double* duration = nullptr);
    bool SetSample(int signal, int index, qint16 value);
    int GetSampleSize(int signal) const;
    qint16* GetSignalAddress(int signal) const;
    void InitRecordData();
    qint16* CreateRecordDataBlock();
    int GetDataBlockSize() const { return mRecordSamples * 2; }

    // ---- Writing ----
    int GetHeadersSize() const { return int(mHeaderBytes); }
    int GetSignalHeaderLength() const { return SignalHeaderBytes * mSignalCount; }
    char* SignalHeaderPtr(int signal, int kind) const;
    int WriteHeaders(const std::string& path);
    int WriteHeaders();
    int WriteHeader();
    int WriteVariableHeaders();
    // Appends the record to the records waiting for one large write (a
    // record is a few kilobytes): its bytes, or -3 when the disk took less
    // of the last block. The count patch and Close write what waits.
    int WriteRecordData();
    bool SetNumberRecordsWritten();
    int ResetAfterUnpause(const std::string& path, quint16 month, quint16 day, quint16 year,
                          quint16 hour, quint16 minute, quint16 second, quint16 msec);
    void Close();

    // ---- Reading ----
    int ReadHeaderData();
    int ReadNextDataRecord();
    static quint32 GetTimestampFromAnnotation(const char* text, int length, bool& found);

    static std::string IntToString(qint64 value);
    static std::string FloatToString(double value);
    void EdfError(const std::string& text, bool fatal);

    // ---- State ----
    const char* FixedHeader() const { return mFixedHeader; }
    const char* SignalHeaders() const { return mSignalHeaders.get(); }
    const char* RecordData() const { return reinterpret_cast<const char*>(mRecordData.get()); }
    int SignalCount() const { return mSignalCount; }
    int AnnotationIndex() const { return mAnnotationIndex; }
    int AnnotationSamples() const { return mAnnotationSamples; }
    int RecordSamples() const { return mRecordSamples; }
    int RecordTicks() const { return mRecordTicks; }
    double RecordDuration() const { return mRecordDuration; }
    int RecordsWritten() const { return mRecordsWritten; }
    quint32 RecordsRead() const { return mRecordsRead; }
    quint32 RecordsInFile() const { return mRecordsInFile; }
    float ReadProgress() const { return mReadProgress; }
    quint32 FirstTimestamp() const { return mFirstTimestamp; }
    quint32 MaxSamplesPerRecord() const { return mMaxSamplesPerRecord; }
    bool Failed() const { return mFailed; }
    const std::string& LastError() const { return mLastError; }

private:
    void AllocateSignalHeaderData();
    void BuildPatientID();
    void SetFixedString(const std::string& text, char* dest, int width, bool replaceSpaces);
    void SetFixedString(const std::string& text, int signal, int kind, bool replaceSpaces);
    void SetIntToFixedString(qint64 value, char* dest, int width);
    void SetIntToFixedString(qint64 value, int signal, int kind);
    static void SetDoubleToFixedString(double value, char* dest, int width);
    void LayOutRecord();
    // Writes the records waiting in the block; false when the disk took
    // less.
    bool FlushRecords();
    void CloseOutput();

    char mFixedHeader[FixedHeaderBytes];
    int mStartMsec = 0;
    std::unique_ptr<char[]> mSignalHeaders;
    std::string mPatientSex;
    std::string mPatientCode;
    std::string mPatientBirthdate;
    std::string mPatientName;
    std::vector<qint32> mSamplesPerRecord;
    quint32 mHeaderBytes = 0;
    std::unique_ptr<EdfSignalInfo[]> mSignalInfo;
    std::unique_ptr<qint16[]> mRecordData;
    int mRecordSamples = 0;
    int mRecordsWritten = 0;
    int mSignalCount = 0;
    int mAnnotationIndex = 0;
    double mRecordDuration = 0.0;
    int mRecordTicks = 0;
    int mAnnotationSamples = 30;
    bool mInitialized = false;
    // Records wait here for one write of about a megabyte: the stream
    // writes anything over a kilobyte at once, a system call per record.
    static constexpr size_t kRecordBlockBytes = 1 << 20;
    std::vector<char> mRecordBlock;
    std::ofstream mOutFile;
    std::string mFileName;
    std::ifstream mInFile;
    quint32 mRecordsRead = 0;
    quint32 mRecordsInFile = 0;
    float mReadProgress = 0.0f;
    quint32 mFirstTimestamp = 0;
    quint32 mMaxSamplesPerRecord = 0;
    bool mFailed = false;
    std::string mLastError;
    int mColumnStart[SignalDataTypeCount] = {};
};

} // namespace Nxx2EDF
