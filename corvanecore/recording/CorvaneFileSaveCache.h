// The per-process controller of every file saver of the suite: the savers
// this process created (local savers, owned), the saver catalog in shared
// memory through which it sees every other saver, the property blocks of
// other processes' savers mapped read-only on first use, and the requests
// to the catalog server. The core process's CorvaneFileSaveServer and every
// other process's CorvaneFileSaveManager implement registration and the
// periodic pass. Used from its owner's thread only; the savers' thread
// signals arrive queued.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

#include <map>

#include "FileSaver.h"
#include "FileSaverCtlgEntry.h"

class QSettings;
class VexaCache;
struct FileSaverCatalog;
struct FileSaverInfo;
struct VexaBool;
struct VexaConfigPacket;

class CorvaneFileSaveCache : public QObject
{
    Q_OBJECT
public:
    // UDP port of the catalog server on the in-machine address.
    static constexpr quint16 CtlgPort = 10000;
    // RecordingError code of a local recording that an error ended (or that
    // did not start): the message says why and what its files hold.
    static constexpr quint32 RecordingStoppedError = 14;
    // Size of a stop-thread request: header, target, message type, entry.
    static constexpr int StopThreadRequestBytes = 468;
    static constexpr quint32 StopThreadMsgType = 12;

    // Throws CorvaneException for a null cache.
    CorvaneFileSaveCache(VexaCache* cache, QSettings* settings, QObject* parent = nullptr);
    // Stops the local savers' threads (cooperatively, bounded) and deletes
    // them, releases every mapped block and the catalog.
    ~CorvaneFileSaveCache() override;

    VexaCache* Cache() const { return mCache; }
    QSettings* Settings() const { return mSettings; }

    // Adds a saver of this process to the catalog; true when it is kept.
    virtual bool RegisterFileSaver(FileSaver* saver) = 0;

    // Releases the catalog segment.
    void ClearShmem();

    // ---- Local savers ----
    void StoreSaverLocally(FileSaver* saver);
    bool IsLocal(QString uuid) const;
    FileSaver* LocalSaver(QString uuid) const;
    QMap<quint16, QString> LocalTrialIDs() const;
    FileSaver* LocalSaver(quint16 trialID) const;
    // Trial id of the lowest local saver whose 198 ids (wrapping at 65536)
    // hold propID; 0 when none.
    quint16 LocalTrialID(quint16 propID) const;
    bool IsLocalSaverProp(quint16 propID) const;
    FileSaver* FirstSaver() const;
    int RunningCount() const;
    int RecordingCount() const;

    // ---- Catalog queries (empty answers without a catalog) ----
    bool Exists(QString uuid) const;
    QString Label(QString uuid) const;
    quint8 Status(QString uuid) const;    // 4 when not held
    quint8 OwnerID(QString uuid) const;   // 255 when not held
    quint16 TrialID(QString uuid) const;  // 0 when not held
    QString ShmemKey(QString uuid) const;
    static QString CtlgShmemKey(QString name);
    // The file-saver prefix of the cache's master catalog (up to its first
    // zero byte); empty without a master catalog.
    static QString SaverPrefix(const VexaCache* cache);
    // Entries in use of that owner (255: every owner), rescanned when the
    // catalog changes during a pass (at most three passes).
    QStringList SaverUUIDs(quint8 ownerID = 255) const;
    int SaverCount() const;
    int ActiveRecCount();
    bool IsRecording(QString uuid);

    // ---- Property blocks ----
    // The saver's property table over its block, mapped read-only and
    // verified on first use; null when it cannot be mapped or is invalid.
    FileSaver::PropTable* PropPkts(QString uuid);
    QList<VexaConfigPacket*> SelectionDescPkts(QString uuid);
    // A new segment attached to the saver's block, the caller's; or null.
    QSharedMemory* SaverShmem(QString uuid, QSharedMemory::AccessMode mode) const;

    // ---- Catalog requests ----
    void FillCtlgEntryRequest(FileSaverCtlgEntry* entry, FileSaver* saver) const;
    void SendNewCtlgEntryReq(FileSaver* saver);
    void SendStatusUpdateReq(QString uuid, Corvane::FileSaverCtlgEntryStatus status);

    // ---- Stopping threads ----
    // Always true. A local saver's thread is asked to stop and waited for
    // (bounded); another process's saver gets a stop-thread request.
    bool StopThread(QString uuid, bool force);
    bool FillStopThreadRequest(VexaConfigPacket* pkt, QString uuid) const;
    void StopLocalThreads(bool force);
    void StopAllThreads(bool force);

    // The periodic pass that the subclasses' Update runs.
    void UpdateCache();

    // ---- Remote control: config requests for the savers' properties ----
    // Every request is judged by its size byte, which must describe the
    // buffer it arrives in; fields are read only once the size is checked.
    bool IsRelevantCfg(VexaConfigPacket* pkt) const;
    bool IsMetaCfg(VexaConfigPacket* pkt) const;
    void HandleMetaCfg(VexaConfigPacket* pkt);
    void HandleCfg(VexaConfigPacket* pkt);
    bool RemoteCfgIsOk(VexaConfigPacket* pkt) const;
    void ApplyCfgReq(VexaConfigPacket* pkt);

    // ---- Recording settings in the settings file ----
    // The first saver's packets, one "FileSaveProp_<id>" value each.
    void SaveProps(QSettings* settings);
    // Restores them into the first saver's block, counters and selections
    // left out, each stored packet checked before it is written; false only
    // for a null settings object.
    bool LoadProps(QSettings* settings);
    // The stored selection descriptors of a trial by front-end key (the
    // caller owns the copies: delete[] as quint8*).
    QMap<quint32, VexaConfigPacket*> SigSlctnsProps(QSettings* settings, quint16 trialID);
    // Whether a restored packet may replace stored's value: same size, and
    // the fields that tie the block together kept. reason set when not.
    static bool RestoredPacketIsSound(const VexaConfigPacket* stored, const QByteArray& restored, int offset,
                                      QString* reason);

    // ---- Recording settings in instrument configuration files ----
    // Every packet of every local saver as "CorvanePropID_<id>=<hex>".
    QString SerializedProps();
    // Writes the packets of a property text into the stopped savers' blocks,
    // each entry checked against the saver's own packet first.
    void LoadSerializedProps(QString text);
    // A list of signal GUIDs to record, sent as selection change requests.
    void LoadSerializedSigSelections(QString text);
    // The recording panel's eleven option fields, sent as change requests.
    void LoadSerializedUiState(QString text);

    // ---- Synchronisation between installations ----
    // One sync datagram packet: 6 words, vendor 1, type 129 or 132.
    static constexpr int SyncPacketBytes = 24;
    // Binds the saver's socket for the requested subnet and port and writes
    // the stored configuration; true when it matches the request.
    bool ConfigSync(QString uuid, CorvaneRemoteRecSyncCfg* req);
    void SendSyncMsg(int cmd, quint32 time, quint16 trialID);
    void SendSyncHtBt(CorvaneRecSyncHeartbeat* hb, quint16 trialID);
    // After a status change: the transition's time, the matching command to
    // the other installations and RecordingChanged.
    void WaitThenSync(quint16 trialID, quint32 oldStatus, quint32 newStatus, quint32 time);
    // The type (129 or 132) of a well-formed sync packet of exactly
    // SyncPacketBytes bytes from the vendor; 0 for anything else.
    static quint8 SyncPacketType(const quint8* pkt, int bytes);
    // Walks a received datagram's packets: sets heartbeat for a heartbeat
    // and copies the last command (SyncPacketBytes into cmd). False when a
    // packet is malformed (under 12 bytes or past the end); the rest is
    // then dropped.
    static bool ReadSyncDatagram(const quint8* data, int bytes, bool* heartbeat, quint8* cmd, bool* haveCmd);

    // ---- Direct requests (triggers, supervision, synchronisation) ----
    bool StartRec(QString uuid, quint32 opxTime, bool sync);
    bool StopRec(QString uuid, quint32 opxTime, bool sync);
    bool ToggleRec(QString uuid, quint32 opxTime, bool sync);
    void StopLocalRecordings(bool sync);
    void StopAllRecordings(bool sync);

signals:
    void RecordingError(quint32 code, QString msg);
    void RecordingError(quint32 code);
    void RecordingChanged(quint32 newStatus, quint32 opxTime, QString filePath);
    void SaverSelectionsChanged();

public slots:
    virtual void Update() = 0;

    // ---- Supervision ----
    void HandleTriggerFired(int action, quint32 netTime, quint16 trigPropID);
    void OnError(int code, QString msg);
    void OnError(int code);
    void OnWarning(int code, QString msg);
    void OnWarning(int code);
    void OnAutoStopped(quint16 trialID, quint32 netTime);
    void HandleNewProc(quint8 procID);

protected slots:
    // A local saver's thread started or stopped: report it to the server.
    void OnThreadEvent();

protected:
    // The periodic pass, in this order.
    void UpdatePubSigs();
    void MonitorRecordings();
    void MonitorSaverSync();
    // The user's report of a recording that ended by itself.
    static QString StoppedRecordingText(const FileSaver::StoppedRecording& stopped);

    FileSaverCatalog* Ctlg() const { return mCtlg; }
    FileSaverCtlgEntry* Entry(QString uuid) const;
    // Sends one 452-byte entry to the catalog server; true when all went.
    static bool SendCtlgDatagram(const FileSaverCtlgEntry& entry);

    VexaCache* mCache;
    QSettings* mSettings;
    QSharedMemory* mCtlgShmem = nullptr;
    FileSaverCatalog* mCtlg = nullptr;
    QHash<QString, FileSaverInfo*> mLocalSavers;
    QHash<QString, QSharedMemory*> mSaverShmems;
    QHash<QString, FileSaver::PropTable*> mPropTables;
    QList<quint8> mPubSigProcs;
    QHash<quint32, const VexaBool*> mPubSigProps;
    // Datagrams of other installations, and the last command of a pass.
    quint8 mSyncRxBuf[1440];
    quint8 mSyncCmdBuf[1440];

private:
    // Deletes a local saver's record, its socket and (unless its thread
    // still runs, which deleting would abort on) the saver.
    void ReleaseSaverInfo(FileSaverInfo* info);
    // The stopped savers' trial descriptors of a property text, by trial id.
    void LoadTrialDescs(std::map<quint16, QByteArray>& trials);
    // ApplyCfgReq with the block's write mutex already held.
    void ApplyCfgReqLocked(VexaConfigPacket* pkt);
    // The selection merge of one front-end descriptor request.
    void ApplySelectionReq(VexaConfigPacket* stored, const VexaConfigPacket* req);
    void ApplyBlockItemReq(quint16 t, const FileSaver::PropTable& props, const VexaRecordTrialDesc* d,
                           VexaConfigPacket* stored, VexaConfigPacket* pkt, QString* label);
    // The parts of HandleCfg, under the block's write mutex (lock), which
    // they release before waiting for the recording thread.
    void ApplyStoppedCfg(VexaConfigPacket* pkt, quint16 t, VexaConfigPacket* dPkt, std::unique_lock<std::mutex>& lock);
    QString RequestStatusChange(VexaConfigPacket* pkt, quint16 t, VexaConfigPacket* dPkt, std::unique_lock<std::mutex>& lock);
    QString ChangeActiveFlag(VexaConfigPacket* pkt, VexaConfigPacket* stored, quint16 t, VexaRecordTrialDesc* d);
    // The trial descriptor of a catalogued saver (its own block for a local
    // one); null and RecordingError(0x200) when it is missing.
    VexaRecordTrialDesc* DescForRequest(QString uuid);
    FileSaverInfo* LocalInfo(quint16 trialID) const;
    // Sync is on and applied here by ConfigSync (its socket bound).
    bool SyncIsApplied(quint16 trialID) const;
    // The sync configuration of a local saver's own block, or null.
    CorvaneRemoteRecSyncCfg* LocalSyncCfg(quint16 trialID) const;
    // Whether a received command's time may be carried out: 0 (now), or
    // within the rings' buffer time behind and 30,000 ticks ahead of
    // processor 1's clock.
    bool SyncTimeIsUsable(quint32 time) const;
    // Which transition time of a trial descriptor a sync command carries.
    enum DescTime
    {
        StartTimeField,
        PauseTimeField,
        StopTimeField
    };
    // The field, read afresh (it may lie unaligned); with ms > 0 yields
    // until it is non-zero, the saver's thread ends or ms have passed.
    static quint32 DescTimeOf(const FileSaver* saver, DescTime field, int ms);
};
