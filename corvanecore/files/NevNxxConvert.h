// The offline converter: turns a finished recording's NSx/NFx continuous
// files, with the events of its NEV file as EDF+ annotations, into one EDF+
// file per recording segment (Convert), and merges a recording's NEV events
// into copies of the EDF+ files that the recording itself wrote
// (PerformPostProcessNevMerge).
//
// Plain class for the caller's thread: no Qt objects, paths as byte
// strings, progress through an optional status callback. Every failure is a
// negative code whose text getTextErrorMessage gives; nothing throws and
// nothing ends the process.
#pragma once

#include <QtGlobal>

#include <fstream>
#include <string>
#include <vector>

class NEVFileData;
class NxxFileData;
namespace Nxx2EDF {
class EDFPlusEntity;
}

// The 12-byte header of one annotation group in an .ano file.
struct AnnotationHeader
{
    quint32 time;     // NEV time of the group's first event
    quint32 size;     // 12 + text bytes
    quint32 segment;  // recording segment (EDF+ file) of the group
};
static_assert(sizeof(AnnotationHeader) == 12, "AnnotationHeader");

// How far the annotation groups of one segment have been placed: the bytes
// of its annotation file taken, the first record still free for a group,
// and the warnings of the groups taken that the merge has yet to give.
struct AnnotationPlacement
{
    bool started = false;
    quint64 consumed = 0;
    qint64 nextFree = 0;
    std::vector<std::string> warnings;
};

class NevNxxConvert
{
public:
    using StatusCallback = void (*)(void* context, std::string text, qint32 percentage);

    // Codes beyond the shared table of the converter's readers: a data
    // record over the EDF+ limit of 65,535 samples, and a segment needing
    // more records than the 8-character record count holds.
    static constexpr int EDF_RECORD_TOO_LARGE = -33;
    static constexpr int EDF_TOO_MANY_RECORDS = -34;
    // A merge into EDF+ files that hold NEV events already (merged before):
    // refused, nothing written, as each event would be annotated twice.
    static constexpr int EDF_ALREADY_MERGED = -35;
    // A merge whose copies the volume has no room for: refused before any
    // is written, so that a full disk never holds a copy cut short.
    static constexpr int EDF_NO_ROOM = -36;

    NevNxxConvert();
    ~NevNxxConvert();
    NevNxxConvert(const NevNxxConvert&) = delete;
    NevNxxConvert& operator=(const NevNxxConvert&) = delete;

    int AddNxxFile(const std::string& path);
    int AddNxxFiles(const std::vector<std::string>& paths);
    int AddNevFile(const std::string& path);
    void SetDestinationEDFFile(const std::string& path);
    void SetStatusCallback(void* context, StatusCallback callback);

    // The number of segments (EDF+ files) written, or a negative code.
    int Convert();
    static std::string getTextErrorMessage(int code, const std::string& fileName);
    // Merged copies of the recorded EDF+ files <base>.edf, <base>_<i>.edf
    // with the events of <base>.nev: the records written, 0 when the NEV
    // file holds no event, or a negative code.
    int PerformPostProcessNevMerge(const std::string& base, int count);

    // ---- Steps of Convert ----
    int PerformSanityCheck();
    int ComputePeriodChannelCounts();
    int BuildSignalHeaders();
    int SkipDataPacketHeaders(quint32 segment);
    int WriteSegments(const NxxFileData* first, quint32 segments);
    // One EDF+ data record of the segment into the writer; true when no
    // source had a point left (nothing was read).
    bool GetNextRecordBlock(quint32 segment);
    std::string CreateNextEdfFilename(int segment) const;
    // Places the annotation groups that the writing of the records left,
    // and gives the warnings of those it placed or dropped: when the
    // groups come in record order (the rule) nothing is left, and no
    // record is read back.
    int MergeAnnoWithEDF();
    // The groups of a segment's annotation file from `from` on, each into
    // its record of the written file.
    int PlaceSegmentAnnotations(std::fstream& edf, std::ifstream& ano, quint64 anoBytes, qint64 headerBytes,
                                qint64 records, const std::string& edfName,
                                const AnnotationPlacement& from = AnnotationPlacement());
    // ---- Steps of PerformPostProcessNevMerge ----
    int ReadMergeSegments(const std::string& base, int count);
    int MergeSegment(const std::string& base, int i, qint64* written);
    // EDF_NO_ROOM when the merged copies would not fit the volume (a
    // little room left over), else 0.
    int CheckMergeRoom(const std::string& base, int count) const;
    bool PlaceAnnotation(std::ifstream& ano, AnnotationHeader& h, char* area, int areaBytes,
                         const std::string& mergedName);
    bool SendStatusUpdate(const std::string& text, qint32 percentage);
    static bool ReadNextAnnotationHeader(std::ifstream& in, AnnotationHeader& header);
    static bool ReadNextAnnotation(std::ifstream& in, char* buffer, quint32 length);

    // ---- State ----
    int RecordPeriod() const { return mRecordPeriod; }
    int MinPeriod() const { return mMinPeriod; }
    int ChannelCount() const { return mChannelCount; }
    const std::vector<qint32>& SamplesPerRecord() const { return mSamplesPerRecord; }
    const std::vector<quint32>& SegmentTimes() const { return mSegmentTimes; }
    const std::vector<float>& SampleScale() const { return mSampleScale; }
    int AnnotationBytes() const { return mAnnotationBytes; }
    bool Failed() const { return mFailed; }
    bool HasEdfWriter() const { return mEdfWriter != nullptr; }
    bool HasStatusCallback() const { return mStatusCallback != nullptr; }
    Nxx2EDF::EDFPlusEntity* EdfWriter() const { return mEdfWriter; }
    // Annotation groups that found no record (after a file's last one, or
    // without room), one text each; also sent through the status callback.
    const std::vector<std::string>& Warnings() const { return mWarnings; }

private:
    class GroupPlacer;
    // A source's points read ahead in one large read, and where each of its
    // channels goes in the writer's record (a channel the writer has no
    // signal for goes to `discard`).
    struct SourceBlock
    {
        std::vector<char> bytes;
        size_t at = 0;
        size_t end = 0;
        std::vector<qint16*> rows;
        std::vector<qint16> discard;
    };

    void Warn(const std::string& text);
    std::string AnnotationFileName(const std::string& path, int segment) const;
    std::string SegmentEdfName(quint32 segment) const;
    // Refills a source's block with up to `left` points; false when none
    // came.
    bool ReadBlock(size_t source, quint64 left);
    void MapRows(size_t source, int firstSignal, int channels, int samples);

    std::vector<NxxFileData*> mNxxFiles;
    Nxx2EDF::EDFPlusEntity* mEdfWriter = nullptr;
    NEVFileData* mNevFile = nullptr;
    std::string mDestinationEdfFile;
    std::string mNevFileName;
    qint32 mRecordPeriod = 0;
    qint32 mMinPeriod = 0;
    qint32 mChannelCount = 0;
    std::vector<qint32> mSamplesPerRecord;
    std::vector<qint32> mPointsRead;
    std::vector<quint32> mSegmentTimes;
    qint32 mAnnotationBytes = 0;
    std::vector<Nxx2EDF::EDFPlusEntity*> mMergeFiles;
    std::vector<float> mSampleScale;
    StatusCallback mStatusCallback = nullptr;
    void* mStatusContext = nullptr;
    bool mFailed = false;
    // The NEV reader's result: a file that did not read is not annotated.
    int mNevResult = 0;
    std::vector<std::string> mWarnings;
    std::vector<SourceBlock> mBlocks;
    // Per segment: the groups placed while its records were written.
    std::vector<AnnotationPlacement> mPlaced;
};
