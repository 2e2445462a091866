// The recording thread of one trial and the static operations on its block of
// 198 properties (the saver property block).
//
// A saver's settings and live state are 198 protocol config packets laid end
// to end in one block, in named shared memory ("FileSaverMem_<uuid>") or on
// the owner's heap. Only the owning process writes the block; every other
// process maps it read-only and reads it through a property table (property
// id -> packet in the block). One change counter, the trial descriptor's
// chngCnt, guards the whole block: the static accessors below either hand out
// a pointer into the live block (no buffer) or make a consistent copy into
// the caller's buffer, waiting at most one second for a writer.
//
// The thread follows the trial descriptor in the block: it starts, pauses,
// resumes, segments and stops a recording at processor-clock times, watches
// the clock and the disk, and keeps the statistics and file lists in the
// block. It owns no file format: a writer derives from it and fills in the
// pure virtual file operations, which the loop calls on this thread.
//
// Every owner-side write into one block (this thread and the core thread
// both write it) goes through that block's one in-process mutex, held only
// around the writes.
#pragma once

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

#include "FileSaverRecords.h"

class QSettings;
class QSharedMemory;
class VexaCache;
class VexaClient;
class VexaReader;
struct VexaBool;
struct VexaInt;
struct VexaString;

class FileSaver : public QThread
{
    Q_OBJECT
public:
    static QString NoDataAtStart() { return QStringLiteral("Could not access data for specified time"); }
    // Property id -> packet in a mapped block; does not own the packets.
    typedef QHash<quint16, VexaConfigPacket*> PropTable;

    // Throws CorvaneException for a null cache. An empty uuid becomes a new
    // braced UUID text.
    FileSaver(VexaCache* cache, quint16 trialId, QString uuid, QString label,
              Corvane::MemLocation memLoc, QObject* parent = nullptr);
    // Releases the block. Does not stop the thread: the owner calls
    // StopThread first and never deletes a saver whose thread still runs.
    ~FileSaver() override;

    QString UUID() const { return mUuid; }
    QString Label() const { return mLabel; }
    quint16 TrialID() const { return mTrialId; }
    Corvane::MemLocation MemLoc() const { return mMemLoc; }
    VexaCache* Cache() const { return mCache; }
    // The thread loop's run flag.
    bool RunFlag() const { return mRun.load(std::memory_order_acquire); }
    const PropTable& Props() const { return mProps; }

    // "FileSaverMem_<uuid>": the key of the block's shared-memory segment.
    QString MemBlockName() const;

    // Pointers into the saver's own block (no copy); null when absent.
    VexaConfigPacket* TrialDescPkt() const;
    VexaRecordTrialDesc* TrialDesc() const;

    void StartThread(QThread::Priority priority);
    // Ends a running recording (up to 3 s), then clears the run flag and
    // waits up to 3 s for the thread to end; true when it no longer runs.
    bool StopThread();

    // ---- The recording thread ----
    // How a segmented recording's files are named: 1 appends the local date
    // and time "_yyyyMMddhhmmss", anything else "(<segment>)".
    static int AutoSegSuffixType;
    static const QString FileSaveAutoSegSuffix_KEY;

    // Called by the writer's constructor once mProps is filled: checks the
    // block (throws CorvaneException when it is invalid), fills the
    // missing-sample rows and binds the three counter properties.
    void InitBase();
    // A direct start in this process; true once the first segment started.
    bool StartRec(quint32 startTime);
    void StopRec(quint32 stopTime);
    void PauseRec(quint32 pauseTime);
    void UnpauseRec(quint32 unpauseTime);
    void SetVexaClient(VexaClient* client);
    void ResetTrialFlags();
    void ResetTrialStats();
    // The three counters a watcher compares (overruns, data gaps, data-source
    // errors, in that order) and how often each was cleared, read together
    // under the block's mutex: a watcher that remembers what it last saw
    // starts again from 0 when the clear count moved. The thread clears all
    // three at a recording's start and the data-source errors at every
    // segment's start.
    enum WatchedCounter { OverrunCount = 0, DataGapCount = 1, DataSourceErrorCount = 2, WatchedCounterCount = 3 };
    struct WatchedCounts
    {
        quint32 value[WatchedCounterCount] = {0, 0, 0};
        quint32 clears[WatchedCounterCount] = {0, 0, 0};
    };
    WatchedCounts LoadWatchedCounts() const;
    bool InRecBlock() const { return mInRecBlock.load(); }
    bool Paused() const { return mPaused.load(); }
    QList<quint32> SelectedSignals() const { return mSelectedSigs; }

    virtual void SaveSettings(QSettings* settings);
    virtual void LoadSettings(QSettings* settings);

    // The in-process mutex of the block whose trial descriptor packet this
    // is; every owner-side write of that block is made under it, and so is
    // every read in this process of what a write may change meanwhile. A
    // standard mutex, so that the thread sanitizer sees each hand-over.
    static std::mutex* BlockWriteMutex(const VexaConfigPacket* trialPkt);
    std::mutex* BlockWriteMutex() const { return BlockWriteMutex(TrialDescPkt()); }
    // The descriptor's status (0 for none), read under its block's mutex:
    // the recording thread of this process writes it under that mutex.
    static quint32 LoadStatus(const VexaRecordingTrialDescriptor* desc);
    // True when a saver of this process owns the block (set by InitBase).
    static bool OwnsBlock(const VexaConfigPacket* trialPkt);
    // The trial descriptor's change counter (aligned in every block).
    static quint32* CounterOf(const VexaRecordingTrialDescriptor* desc)
    {
        return reinterpret_cast<quint32*>(const_cast<char*>(reinterpret_cast<const char*>(desc)) + 8);
    }

    // ---- Paths, names and validation ----
    // The descriptor's path field (512 bytes) takes a path whole, with its
    // terminating NUL, or says that it could not: a path of more than 511
    // bytes fills the field to its end without a NUL, which the path check
    // refuses ("File path is too long"), so that no path is ever cut into
    // another one. True when the path fit.
    static constexpr int FilePathBytes = 512;
    static bool SetFilePathField(char* field, const QByteArray& utf8);
    static bool FilePathFieldOverflows(const char* field);

    static QString FilePathBase(quint16 trialId, const PropTable& props, bool* keepTrying);
    QString FilePathBase(bool withNumber) const;
    static QString FileDirPath(quint16 trialId, const PropTable& props, bool* keepTrying);
    static QString FileErrMsg(quint16 trialId, const PropTable& props, bool* keepTrying);
    static bool FilePathIsValid(const VexaRecordingTrialDescriptor* desc);
    // The path is usable or only its name is refused (taken, too long): the
    // folder is there and its free space measured.
    static bool FolderIsUsable(const VexaRecordingTrialDescriptor* desc);
    static QString CurPath(quint16 trialId, const PropTable& props);
    static QFileInfo CurPathInfo(quint16 trialId, const PropTable& props);
    static QString RecordingPathBase(quint16 trialId, const PropTable& props);
    static QString RecordingDirPath(quint16 trialId, const PropTable& props);
    static QString RecordingLabel(quint16 trialId, const PropTable& props);
    static QString RecordingLabelPath(quint16 trialId, const PropTable& props);
    static QString InstrumentCfgFilePath(quint16 trialId, const PropTable& props);
    static QString InstrumentCfgFileName(quint16 trialId, const PropTable& props);
    static QStringList CurNames(quint16 trialId, const PropTable& props);
    static QStringList PrevPaths(quint16 trialId, const PropTable& props);
    virtual QStringList RecFileNames();
    virtual QStringList RecFilePaths();
    // Files that others write beside the recording's own while it runs (its
    // cameras' videos and their metadata files): listed with its files, in
    // Current Files, in Recent Files and in the box of a recording that
    // stopped by itself. Each call names those of the segment now written;
    // the names it replaces go to Recent Files. Any thread; names given
    // before the recording began (with its start request) are listed once
    // its files are, when they carry its label.
    void SetCompanionFiles(const QStringList& names);

    bool ValidateBaseSettings();
    bool ValidateFilePathBase(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt);
    bool ValidateAutoSeg(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt);
    bool ValidateAutoIncr(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt);
    static int NextAvailableFileSuffix(QString path, int first, int unused = 0);
    bool SetErrorMsg(QString msg, VexaConfigPacket* pkt, bool send);
    bool SetCurrFileProps(QStringList paths);
    bool AddPrevFileProps(QStringList paths);
    bool SetRecPath(QString path);
    quint32 ErrCode() const { return mErrCode; }

    // ---- Signal selection ----
    static void InitSigSelectionProps(quint16 trialId, const PropTable& props, VexaCache* cache, quint8 proc);
    static void ClearSigSelectionProps(quint16 trialId, const PropTable& props);
    static void SetSignalSelectionDescs(quint16 trialId, const PropTable& props,
                                        const QMap<quint32, VexaConfigPacket*>& saved);
    static void SetAllSigsSelected(quint16 trialId, const PropTable& props, bool selected);
    void SetAllSigsSelected(bool selected);
    // The selected signals; the owner applies the default raw-signal
    // selection to its live block, any other process lists from a copy.
    static QList<quint32> SelectedSigs(quint16 trialId, const PropTable& props, VexaCache* cache);
    QList<VexaConfigPacket*> SelectionDescPkts() const;
    static QHash<quint32, VexaConfigPacket*> SelectionDescPktsBySig(quint16 trialId, const PropTable& props);
    static QHash<quint32, const VexaBool*> PublishPropsBySig(VexaCache* cache, quint16 trialId,
                                                             const PropTable& props);
    static bool HasRecordableSignals(VexaCache* cache, const QHash<quint32, const VexaBool*>& published,
                                     quint16 trialId, const PropTable& props);

    // ---- A recording that ended by itself ----
    // What the files of a recording hold that an error ended (or that did
    // not start): why, and per segment its files and seconds of data. The
    // recording thread keeps one before it emits Error(RecErrorEnded, ...),
    // for the receiver of that signal to take.
    struct StoppedSegment
    {
        QStringList names;
        double seconds = 0;
    };
    struct StoppedRecording
    {
        QString label;
        QString dir;
        QStringList reasons;
        QList<StoppedSegment> segments;  // empty: no segment started
        quint32 stopTime = 0;            // where the files end
    };
    // The oldest one not taken yet; an empty one (no label) when none.
    StoppedRecording TakeStoppedRecording();

    // ---- Disk space, safe time and reader watch ----
    quint64 DiskSpace() const;
    static quint64 DiskSpace(QString path);
    quint64 DiskTime() const;
    static QString DiskTimeAsString(float bytesPerSec, quint64 freeBytes);
    void UpdateDiskStats(VexaRecordingTrialDescriptor* desc);
    quint32 SafeTime() const;
    quint64 EarliestReaderTime() const;
    void MonitorStreamReadResult(VexaReader* reader, int result, int index, quint32 time);
    void SendPropChngNotice();

public slots:
    // Builds and drops an offline converter; converts nothing.
    void HandleEDFConvert(QStringList files);

    // ---- The block: sizes and tables ----
    static int PropCnt() { return 198; }
    static int PropBlockSize() { return 96812; }
    static QStringList PropNames();
    static QList<quint8> PropTypes();
    static QList<quint16> PropOffsets();
    static QList<quint8> PropBlkItmTypes();
    static QList<quint8> PropBlkCounts();

    // Writes the 198 default packets into block (PropBlockSize() bytes,
    // cleared first) and returns their table; empty for a null argument.
    static PropTable WriteProps(quint16 trialId, quint8* block, VexaCache* cache);
    // The problems of a block's table; empty when it is valid.
    static QStringList VerifyProps(const PropTable& props, quint16 trialId);
    // A new table (the caller's) over a mapped block; null for null data.
    // Only packets that lie wholly inside the data are taken.
    static PropTable* PropsFromData(quint8* data, int size, quint16 trialId);
    // The entries T ... T+197 of a larger table (null where absent).
    static PropTable FileSavePropsOnly(quint16 trialId, const PropTable& props);
    // Copies size bytes guarded by *counter: no odd value during the copy and
    // the same value after it (and equal to expected unless that is 0), within
    // one second; false otherwise.
    static bool CopyVolatileMem(const quint8* src, quint8* dst, int size, const quint32* counter,
                                quint32 expected);

    // ---- Accessors: no buffer -> pointer into the block; with a buffer ->
    // consistent copy into it, or null when that fails. ----
    static VexaRecordTrialDesc* TrialDesc(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaConfigPacket* TrialDescPkt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);

    static VexaInt* IntProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);
    static VexaInt* OverrunCnt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaInt* DataGapCnt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaInt* DataSrcErrCnt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);

    static CorvaneRemoteRecSyncCfg* SyncConfig(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);

    static VexaBool* BoolProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);
    static VexaBool* PlayTone(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaBool* RemoteEnable(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaBool* TrigEnable(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaBool* SaveInstConfig(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);

    static VexaPropertyBlock* BlkProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);
    static VexaPropertyBlock* CurFilesBlk(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaPropertyBlock* PrevFilesBlk(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaPropertyBlock* FeSigSelectnsBlk(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaConfigPacket* BlkPropPkt(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);
    static VexaConfigPacket* CurFilesBlkPkt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);
    static VexaConfigPacket* PrevFilesBlkPkt(quint16 trialId, const PropTable& props, quint8* buffer = nullptr);

    // String copies take the maximum length + 8 bytes, never more than the
    // packet holds nor more than the largest string of the block (520).
    static VexaString* StringProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);
    static VexaConfigPacket* StringPropPkt(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer = nullptr);

    // Items of the blocks; an index outside the block's capacity gives null.
    static VexaString* ExtInfo(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);
    static VexaString* CurFileName(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);
    static VexaString* PrevFilePath(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);
    static VexaConfigPacket* CurFileNamePkt(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);
    static VexaConfigPacket* PrevFilePathPkt(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);
    static QsFeSignalSelectionDesc* FeSigSelectionDesc(quint16 trialId, const PropTable& props, int index,
                                                       quint8* buffer = nullptr);
    static VexaConfigPacket* FeSigSelectionDescPkt(quint16 trialId, const PropTable& props, int index,
                                                   quint8* buffer = nullptr);
    static QSDigitalTriggerDesc* DigTrig(quint16 trialId, const PropTable& props, int index, quint8* buffer = nullptr);

    // The selection descriptors 0 ... count-1 of the block at T+12 (count
    // bounded by the capacity), as pointers into the block.
    static QList<QsFeSignalSelectionDesc*> AllFeSigSelectionDescs(quint16 trialId, const PropTable& props);
    static QList<VexaConfigPacket*> AllFeSigSelectionDescPkts(quint16 trialId, const PropTable& props);

    // ---- Ids ----
    static quint16 PlayToneID(quint16 trialId) { return quint16(trialId + 5); }
    static quint16 RemoteEnabledID(quint16 trialId) { return quint16(trialId + 6); }
    static quint16 TrigEnabledID(quint16 trialId) { return quint16(trialId + 7); }
    static quint16 SaveInstConfigID(quint16 trialId) { return quint16(trialId + 8); }
    // firstID of the block that the trial descriptor names; 0 when absent.
    static quint16 FirstExtInfoID(quint16 trialId, const PropTable& props);
    static quint16 FirstFileNameID(quint16 trialId, const PropTable& props);
    static quint16 FirstPrevPathID(quint16 trialId, const PropTable& props);
    static quint16 FirstSigSelectID(quint16 trialId, const PropTable& props);
    static quint16 FirstDigTrigID(quint16 trialId, const PropTable& props);

signals:
    void ThreadStarted();
    void ThreadStopped();
    void Error(int code, QString msg = QString());
    void Warning(int code, QString msg = QString());
    void AutoStopped(quint16 trialDescID, quint32 netTime);
    void WroteWFG(QString filePath);
    void StartingSavingSegment(quint32 segment);
    void EDFMerge(QString pathName, int numFiles);

protected:
    void run() override;

    // ---- The writer's operations ----
    virtual QString RecordingLabel() = 0;
    virtual QStringList CurFileNames() = 0;
    virtual void ClearState() = 0;
    virtual bool ValidateSettings() = 0;
    virtual bool Initialize() = 0;
    // The earliest start at or after asked that every stream recorded can
    // give (their data may begin later: a stream started since).
    virtual quint32 EarliestStart(quint32 asked) { return asked; }
    // -1 with errors; among them NoDataAtStart() when no file was opened
    // for a stream had no data at the time, so a later start may be tried.
    virtual int StartFiles(quint32* time, bool* ok) = 0;
    virtual int HandleStreamData(bool paused) = 0;
    virtual int HandlePauseRequest(quint32* time, bool* ok) = 0;
    virtual int HandleUnpauseRequest(quint32* time, bool* ok) = 0;
    virtual int HandleConfigChange() = 0;
    virtual int FlushFiles() = 0;
    virtual int CloseFiles(quint32* time, bool* ok) = 0;

    quint32 mErrCode = 0;
    // The last verdict of the path check on its folder (the fault and the
    // folder; empty when usable), under its mutex: a fault is logged when
    // the verdict turns to it. A name already taken is not a fault of the
    // folder and counts as usable.
    QString mPathVerdict;
    std::mutex mPathVerdictMutex;
    qint16 mNsxMissing[512] = {};
    float mNfxMissing[512] = {};

    QString mUuid;
    quint8* mPropHeap = nullptr;   // the block on the heap; owned
    QString mLabel;
    QSharedMemory* mPropShmem = nullptr;  // the block in shared memory; owned
    Corvane::MemLocation mMemLoc;
    VexaCache* mCache;
    quint8 mProcId = 0;
    quint16 mTrialId;
    std::atomic<quint32> mLastChngCnt{0};  // the change count the thread has taken
    PropTable mProps;
    qint64 mRecMsec = 0;
    quint64 mBytesTotal = 0;
    float mDataRate = 0;
    quint64 mSegBytes = 0;
    qint32 mSegCnt = 0;
    std::atomic<bool> mRun{false};
    std::atomic<bool> mEnded{true};  // set with release order as run() ends
    std::atomic<bool> mRecord{false};
    std::atomic<bool> mInRecBlock{false};
    std::atomic<bool> mPaused{false};
    bool mOfflinePause = false;
    quint32 mFileFormat = 0;
    quint32 mWriterOpt = 0;
    std::atomic<bool> mPauseReq{false};
    std::atomic<bool> mUnpauseReq{false};
    std::atomic<quint32> mStopTime{0};
    std::atomic<quint32> mPauseTime{0};
    std::atomic<quint32> mUnpauseTime{0};
    std::atomic<bool> mRecIsOk{true};
    // The disk watch stopped the recording for lack of room (recording
    // thread only).
    bool mOutOfRoom = false;
    QStringList mErrors;
    QStringList mWarnings;
    // The values of the three counter properties in the block (bound by
    // InitBase; until then they point at a local zero).
    quint32* mOverrunCnt = nullptr;
    quint32* mDataGapCnt = nullptr;
    quint32* mDataSrcErrCnt = nullptr;
    // Clears of the three counters, under the block's mutex.
    quint32 mCounterClears[WatchedCounterCount] = {0, 0, 0};
    QList<quint32> mSelectedSigs;
    quint32 mSigSelInitCnt = 0;
    std::atomic<bool> mRecBlockEntered{false};
    std::atomic<bool> mRecBlockOk{false};
    std::atomic<bool> mStartAttempted{false};
    quint8 mWriterMax = 0;
    quint32 mLatestDataTime = 0;
    QHash<VexaReader*, quint64> mReaderTimes;
    QHash<VexaReader*, bool> mOverrunFlagged;
    QHash<VexaReader*, bool> mGapFlagged;
    QStringList mCurFiles;
    QStringList mCompanionFiles;  // among mCurFiles, under mFilesMutex
    std::mutex mFilesMutex;
    QList<StoppedRecording> mStopped;
    std::mutex mStoppedMutex;

private:
    // After the thread has ended: its writes are seen.
    void SeeThreadEnd() const;
    // One recording, from the start request to status 1, as its phases:
    // begin, then per segment start, passes (watch clock and disk, limits,
    // pause, resume, data, requests) and close, then end.
    struct TrialRun;
    void TakeDescriptorChange(const VexaRecordTrialDesc* desc, quint32 cnt);
    void RecordTrial();
    void BeginTrial(TrialRun& run);
    void StartSegment(TrialRun& run);
    void PublishSegmentStart(const TrialRun& run, int bytes);
    // The open segment's file names (with the configuration file in the
    // first segment), and the current-files block updated to them when a
    // file began since (an EDF+ file after a resume).
    QStringList SegmentFileNames(const TrialRun& run);
    void RefreshFileNames(const TrialRun& run);
    void FailSegmentStart(const TrialRun& run, quint32 startedAt);
    // One pass; false when the segment ends.
    bool RecordPass(TrialRun& run);
    void WatchClock(TrialRun& run, qint64 now, quint32 clock);
    void WatchDisk(TrialRun& run, qint64 now);
    bool SegmentLimitReached(TrialRun& run, qint64 now);
    bool Pause(TrialRun& run, quint32 safeNow);
    bool Resume(TrialRun& run, quint32 safeNow);
    void WritePauseTime(quint32 status, quint32 t);
    // Ends the recording with the message as its error; false.
    bool FailRequest(const QString& message);
    void WriteData();
    void TakeRequests(const TrialRun& run);
    quint32 StopTimeNow(const TrialRun& run);
    quint32 CloseTime(const TrialRun& run) const;
    void CloseSegment(TrialRun& run);
    void WarnSegmentIncomplete();
    bool NextSegmentFollows(const TrialRun& run) const;
    void EndTrial(const TrialRun& run);
    // The names of the recording's files, or none when its folder is gone
    // (they went with it).
    QStringList FilesLeft(const QStringList& names) const;
    // Adds to the recording's and the segment's byte counts.
    void AddBytes(int bytes);
    // Writes into the saver's own descriptor under the block mutex.
    template <typename F>
    void WriteDesc(F f);
    // The watched counter's property in the block; null when absent.
    VexaInt* WatchedCounterProp(WatchedCounter which) const;
    // Clears one watched counter and counts the clear.
    void ClearCounter(WatchedCounter which);
    void AddToCounter(quint32* value);
    // The clock minus the 600-tick safety lag.
    quint32 Clock() const;
    // Forgets that this process owns the block (destructor).
    void ReleaseBlock();
};
