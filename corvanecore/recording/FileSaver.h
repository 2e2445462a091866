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
// The thread's recording loop and its file-format operations are added by
// the recording thread's own code; this class holds the identity, the block
// and the thread start/stop that the file-save cache relies on.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "FileSaverRecords.h"

class QSharedMemory;
class VexaCache;
struct VexaBool;
struct VexaInt;
struct VexaString;

class FileSaver : public QThread
{
    Q_OBJECT
public:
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
    // Clears the run flag and waits up to 3 s for the thread to end; true
    // when it no longer runs.
    bool StopThread();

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

protected:
    QString mUuid;
    quint8* mPropHeap = nullptr;   // the block on the heap; owned
    QString mLabel;
    QSharedMemory* mPropShmem = nullptr;  // the block in shared memory; owned
    Corvane::MemLocation mMemLoc;
    VexaCache* mCache;
    quint16 mTrialId;
    PropTable mProps;
    std::atomic<bool> mRun{false};
};
