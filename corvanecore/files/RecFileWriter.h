// The file side of one recording, as the file saver runs it on its thread:
// it sorts the selected signals into the NEV, EDF+, NSx and NFx file groups,
// makes one stream reader per recorded stream, names and opens each
// segment's files, moves data from the rings into them (events in time
// order, continuous frames with fill values for missing samples, EDF+
// records), and pauses, resumes, trims and closes them to one common length.
//
// It holds the file groups' records and the writer's clock; what belongs to
// the saver's base (the error list, the latest-data time, the per-reader
// times, the recording's names, the read monitor, the stop request and the
// two signals) is reached through the Host, so the writer runs the same
// under the saver's thread and in a test that drives it directly.
//
// Every write is checked: a file the disk stops taking is cut back to its
// last whole frame, packet or record, keeps its open state and adds an
// error, and the data step returns -1 so that the recording ends and its
// close trims, patches and closes every file.
#pragma once

#include "EdfRecInfo.h"
#include "NFxRecInfo.h"
#include "NSxRecInfo.h"
#include "NevExtHeaders.h"
#include "NevRecInfo.h"
#include "OpenRecordingJournal.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMultiMap>
#include <QStringList>

#include <functional>

class VexaCache;
class VexaReader;

class RecFileWriter
{
public:
    static constexpr float NSX_MIN_DIGITAL = -32768.0f;
    static constexpr float NSX_MAX_DIGITAL = 32767.0f;
    static constexpr float NFX_MIN_VALUE = -32768.0f;
    static constexpr float NFX_MAX_VALUE = 32767.0f;
    static constexpr int NsxCount = 5;
    static constexpr int NfxCount = 7;
    static const int NsxPeriods[NsxCount];
    static const int NfxPeriods[NfxCount];

    // What the writer uses of the saver's base. Pointers point at the
    // base's own fields; the functions may be empty (tests).
    struct Host
    {
        VexaCache* cache = nullptr;
        QStringList* errors = nullptr;
        quint32* latestDataTime = nullptr;
        QHash<VexaReader*, quint64>* readerTimes = nullptr;
        const qint64* elapsedMs = nullptr;
        quint8* largestReaderPeriod = nullptr;
        quint32* errorFlags = nullptr;
        const int* segment = nullptr;
        const quint32* fileFormat = nullptr;
        const QList<quint32>* selectedSignals = nullptr;
        const qint16* nsxFill = nullptr;  // 512 values
        const float* nfxFill = nullptr;   // 512 values
        const int* suffixType = nullptr;  // 1: date-time segment suffix
        std::function<QString()> recordingLabel;
        std::function<QString()> fileDirPath;
        std::function<QString()> comment;
        QString version;
        std::function<void(VexaReader*, int, int, quint32)> monitor;
        std::function<void(quint32)> stopRec;
        std::function<void(int, QString)> error;
        std::function<void(QString, int)> edfMerge;
    };

    explicit RecFileWriter(const Host& host);
    ~RecFileWriter();
    RecFileWriter(const RecFileWriter&) = delete;
    RecFileWriter& operator=(const RecFileWriter&) = delete;

    // ---- Selection and readers ----
    bool Initialize();
    bool SetupReaders(RecInfo& rec, QMultiMap<int, quint32>& keyToStreams,
                      QMap<quint32, quint32>* streamMasks);
    bool SetupEdfReader(EdfRecInfo& rec, QMultiMap<int, quint32>& keyToStreams,
                        QMap<quint32, quint32>* streamMasks);
    bool SetupOpxHrtbtReader();
    bool SyncReaders(quint32* time, quint8 period);

    // ---- Names and start ----
    bool CreateFileInfo();
    int StartFiles(quint32* time, bool* ok);
    void ClearRecordingInfo();
    QStringList CurFileNames() const;

    // ---- Data ----
    int HandleStreamData(bool paused);
    int UpdateNetTime();
    int WriteNewData();
    int BufferNewDataNev();
    int WriteNevBuffer(quint64 holdBack, quint64* now, bool countPending);
    int WriteNewDataNxx(int period, NxxRecInfo& rec);
    quint32 LatestUnreadPktTime(QList<VexaReader*>& readers, bool* ok);
    static QDateTime ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc);

    // ---- Pause, unpause, close ----
    int HandlePauseRequest(quint32* time, bool* ok);
    int HandleUnpauseRequest(quint32* time, bool* ok);
    int CloseFiles(quint32* time, bool* ok);
    bool FlushFiles();
    void ClearState();
    void ClearTimeInfo();
    void ClearInfoOpxHeartbeat();
    int TrimFiles(quint32* stopTime, bool* ok);
    int TrimFileNxx(NxxRecInfo& rec, int points);
    int TrimFileNev(quint64 stopKey, bool* ok);
    // Makes what a killed recording leaves behind readable: due events
    // written, open packet counts and the EDF+ record count patched.
    bool SafetyPatch();

    // ---- EDF+ ----
    bool MakeEdfHeaders(EdfRecInfo& rec);
    int StartFileEdf(const SYSTEMTIME* startTime, quint32 t, EdfRecInfo& rec);
    int WriteNewDataEdf(EdfRecInfo& rec);
    bool EnsureEdfDataReady(EdfRecInfo& rec);
    int HandlePauseEDF(EdfRecInfo& rec);
    int NewUnpauseFileEDF(EdfRecInfo& rec, quint32 t);
    bool CloseFileEdf(EdfRecInfo& rec);
    // Record length of the EDF+ files: the least common multiple of 30
    // ticks and every recorded period.
    static int EdfRecordTicks(const QList<int>& periods);

    // ---- State (the saver and tests read it) ----
    QList<NxxRecInfo*> NxxRecs();
    quint32 StartTime() const { return mStartTime; }
    quint32 ResumeTime() const { return mResumeTime; }
    quint32 NetClock() const { return mNetClock; }
    quint64 NetClockWraps() const { return mNetClockWraps; }
    VexaReader* HeartbeatReader() const { return mOpxHrtbtReader; }
    const SYSTEMTIME& StartSysTime() const { return mStartSysTime; }
    // The journal of the open segment's continuous files.
    QString JournalPath() const { return mJournal.Path(); }

    unsigned char mNevEvtPkt[112];
    SYSTEMTIME mStartSysTime{};
    quint32 mStartTime = 0;
    quint32 mResumeTime = 0;
    quint32 mNetClock = 0;
    quint64 mNetClockWraps = ~quint64(0);
    quint32 mClockResetCnt = ~quint32(0);
    VexaReader* mOpxHrtbtReader = nullptr;
    EdfRecInfo mEdfRec;
    NevRecInfo mNevRec;
    NSxRecInfo mNsxRecs[NsxCount];
    NFxRecInfo mNfxRecs[NfxCount];
    // Electrode id of each NEV reader, kept with the reader it was set up for.
    QVector<quint16> mNevElectrodeIds;
    // Processor time of the last safety patch.
    quint32 mLastSafetyPatch = 0;

private:
    void AddError(const QString& text);
    void Monitor(VexaReader* reader, int result, int index, quint32 time);
    quint64 KeyFor(quint32 t) const;
    void AdvanceLatest(quint32 t);
    void RaisePeriod(quint32 period);
    QString Comment() const;
    // Drops buffered event packets at or after the key.
    void DropBufferedFrom(quint64 key);
    bool OpenNextEdfFile(EdfRecInfo& rec, quint32 t);
    // Names the open continuous files and their open packets in the
    // journal; atFileEnd: where the packets about to begin will lie.
    void WriteJournal(bool atFileEnd);

    Host mHost;
    quint32 mOwnLatest = 0;
    QHash<VexaReader*, quint64> mOwnReaderTimes;
    quint8 mOwnLargestPeriod = 0;
    quint32 mOwnErrorFlags = 0;
    QStringList mOwnErrors;
    bool mWriteFailed = false;
    OpenRecordingJournal mJournal;
};
