// The cache server: the VexaCache of the main program and the one object of
// the suite that owns the connection to the instruments and writes the
// shared memory every other process reads.
//
// It creates the run's master catalog under a fresh key prefix, takes every
// packet the network thread receives (Upload, on the network thread): config
// packets into the master rings by origin, acknowledged properties into their
// module catalog slots, data packets into their stream rings, with the run
// states, heartbeats, clocks and change counters that every reader watches.
// Its 50 ms Update (on the owner's thread) beats the heartbeat, drives
// discovery, creates the processor and module catalogs and checks processor
// liveness. It also starts and stops the network thread and sets up the
// default channels of one instrument subnet.
//
// Threads: construct on the main thread. The update timer stays there (it
// has no parent) and reaches Update through a queued connection once the
// owner has moved the server to its own thread; Update, discovery and
// catalog creation run on that thread. Intake runs on the network thread.
// They share the catalogs through published addresses and counters. An
// owner whose main thread may be busy for seconds calls Update from its
// own thread as well, so that the heartbeat does not wait for the main
// thread's timer (passes closer than 50 ms apart do nothing).
//
// Liveness: a processor whose heartbeat count stood still over one check
// (500 ms) reads Unresponsive; once it has sent nothing for longer than
// the stream rings hold (OutageMsec) it is offline, which ProcChangedState
// announces once more: the instrument page's connection error and the
// recording panel's question wait for that, not for a stall a loaded host
// gives.
#pragma once

#include "VexaCache.h"
#include "VexaNetTypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QSettings;
class QTimer;
class VexaEntityManager;
class VexaErrWrapper;
class VexaLogger;
class VexaModuleQuery;
class VexaNetworkManager;
class VexaNetworkMetrics;
class VexaServerWrapper;
class VexaWriter;
struct VexaModuleCatalog;

class VexaServer : public VexaCache
{
    Q_OBJECT
public:
    static const QString Key_LastShmemPrefix;

    // VexaServerError codes (bits).
    enum ServerErrorCode : quint32
    {
        ErrSegmentExists = 0x08,       // a segment object or processor table exists already
        ErrCatalogExists = 0x10,       // a catalog exists already
        ErrProcCatalog = 0x20,         // creating a processor catalog failed
        ErrProcSetup = 0x40,           // setting up a processor failed
        ErrAckNotStored = 0x80,        // storing an acknowledgement failed
        ErrPropNotCatalogued = 0x100,  // a property is not catalogued
        ErrPropTooLarge = 0x200,       // a property packet is larger than its slot
        ErrModuleRefused = 0x400       // a module's descriptors cannot give a sound catalog
    };

    // Upload results.
    static constexpr int UploadHandled = 0;
    static constexpr int UploadNullPacket = 2;
    static constexpr int UploadHeld = 0x1000;         // held while the configuration is compared
    static constexpr int UploadDropsCounted = 0x2000;  // written, with dropped packets counted

    static constexpr int UpdateIntervalMsec = 50;
    static constexpr int RunStateCheckMsec = 500;
    // The largest module catalog the server creates (segment sizes are
    // ints to the platform).
    static constexpr quint64 MaxModuleCatalogBytes = quint64(1) << 30;
    // The digital-output request: processor 1, module 34, property 53.
    static constexpr int DigOutPktBytes = 32;

    // Throws VexaException when the logger is null or the master catalog
    // cannot be created.
    explicit VexaServer(VexaLogger* logger, QObject* parent = nullptr);
    ~VexaServer() override;

    // ---- Construction, settings and heartbeat ----
    void Connect();
    bool CreateMasterCtlg(unsigned int ringBytes, QStringList& errors);
    void InitDigPkt();
    bool SendDigOutReq(int value);
    void LoadSettings(QSettings* settings);
    void WriteSettings(QSettings* settings);
    // Removes the segments a run with that prefix left behind (its master
    // segment too); the number found.
    int ClearShmemRemnants(QString prefix);
    bool SetVexaID(unsigned char id);
    bool SetStreamBuffTime(unsigned int msec);
    unsigned int StreamBuffTime() const;
    void SetRunstate(unsigned char state);
    unsigned char Runstate() const;
    quint64 Heartbeat() const;
    QStringList Errors() const;
    QStringList Warnings() const;
    QStringList Messages() const;
    void ClearErrors();
    void ClearWarnings();
    void ClearMessages();
    void AddError(QString text);
    void AddWarning(QString text);
    void AddMessage(QString text);
    bool IsDiscoveringProc() const;
    void UpdateInstRunstates();

    VexaMasterCatalog* MasterCatalog() const { return Master(); }
    VexaNetworkManager* NetworkManager() const { return mNetMgr; }
    VexaNetworkMetrics* Metrics() const { return mMetrics; }
    // The main window's latency-test switch; false after construction.
    std::atomic<bool> mLatencyTest{false};
    VexaEntityManager* EntityManager() const { return mEntityMgr; }
    VexaServerWrapper* Wrapper() const { return mWrapper; }

    // ---- Packet intake (network thread) ----
    int Upload(VexaPacket* pkt, int mode, unsigned short port);
    quint8 CacheConfigPacket(VexaConfigPacket* pkt, int mode, unsigned short port);
    quint8 SetModuleProperty(VexaConfigPacket* pkt);
    bool ConfigCompareComplete(VexaPacket* pkt, int mode, unsigned short port);
    void MarkPropChange(unsigned char p, unsigned char m, unsigned short id);
    void MarkStateChange(unsigned char p);
    void MarkStateChange(unsigned char p, unsigned char m);
    bool QueryProcDesc(unsigned char p);
    bool QueryModuleDesc(unsigned char p, unsigned char m);
    bool QueryAllProps(unsigned char p, unsigned char m);
    void SaveSpecialPackets(VexaConfigPacket*) {}
    void WriteNetStateToShmem() {}
    // A config packet that is an acknowledgement when it arrived this way.
    static bool IsAck(const VexaConfigPacket* pkt, int mode, unsigned short port);
    // The bytes an acknowledgement of property id may take in its slot of
    // the module catalog: the room up to the next stored packet. 0 when the
    // property has no slot.
    static quint32 SlotCapacity(const VexaModuleCatalog* mc, unsigned int id);

    // Data sources without a catalog that intake has seen (keys
    // processor x 255 + module), for discovery; safe from any thread.
    quint32 UnknownDataEntityCnt() const { return mUnknownDataEntityCnt.load(std::memory_order_acquire); }
    QList<quint16> UnknownDataEntities() const;
    // Data packets that arrived behind the latest of their stream.
    quint64 ReorderedPackets() const { return mReordered.load(std::memory_order_relaxed); }
    // Dropped data packets counted since the server was made.
    quint64 DroppedPackets() const { return mDroppedTotal.load(std::memory_order_relaxed); }

    // ---- Catalog lifecycle (the owner's thread) ----
    quint8 UploadModule(VexaModuleQuery* query);
    quint8 SetUpForNewProcessor(unsigned char p);
    quint8 CreateProcCtlg(unsigned char p, unsigned long size, unsigned char* image);
    QSharedMemory* AcquireModuleShmem(unsigned char p, unsigned char m, unsigned long size);
    // Writes the first size bytes of the module's image (everything but its
    // rings, which a new segment has zeroed) and publishes the catalog.
    quint8 WriteModuleToShmem(unsigned char p, unsigned char m, unsigned long size, unsigned char* image);
    bool WriteToShmem(QSharedMemory* segment, unsigned long size, unsigned char* image);
    QSharedMemory* AcquireAndWriteToShmem(QString key, unsigned long size, unsigned char* image);
    quint8 StartShmemTeardown();
    quint8 StartProcTeardown(unsigned char p);
    quint8 StartModTeardown(unsigned char p, unsigned char m);
    void FinishShmemTeardown();
    void FinishProcTeardown(unsigned char p);
    void FinishModTeardown(unsigned char p, unsigned char m);
    void IncrMasterCounter();
    quint32 ModuleCatalogsWritten() const { return mModCatalogsWritten.load(); }

    // ---- Network start, stop and channels ----
    bool Start() { return StartNetwork(); }
    void Stop() { StopNetwork(); }
    bool StartNetwork();
    void StopNetwork();
    bool IsRunning() const;
    bool AddIP4Channels(unsigned int address, Vexa::IP4Mode mode, QMap<unsigned short, unsigned char> portInfo);
    bool RemoveIP4Channels(unsigned int address, Vexa::IP4Mode mode, QList<unsigned short> ports);
    void RemoveAllChannels();
    bool HasIntranetFwdChans();
    bool InitIntranetFwdChans();
    static QMap<unsigned short, unsigned char> DefaultUdpInfoByPort();
    static QMap<unsigned short, unsigned char> DefaultTcpInfoByPort();
    static QMap<unsigned short, unsigned char> CombinePortInfo(QMultiMap<unsigned short, unsigned char>& entries);
    bool InitDefaultUdp(unsigned int subnet);
    bool HasDefaultUdp(unsigned int subnet);
    bool InitDefaultTcp(unsigned int subnet);
    bool HasDefaultTcp(unsigned int) { return false; }
    void ClearNetConfig();
    // Publishes in the master catalog where the instruments take requests
    // and answer to (a UDP network), or that there is no such way (ip4 0).
    void SetInstrumentRoute(quint32 ip4, quint16 requestPort, quint16 answerPort);

public slots:
    void Update();

signals:
    void Message(QString msg);
    void Warning(QString wrn);
    void Error(quint32 code, QString msg, bool block = false);
    void NetworkChanged();
    void VexaServerError(quint32 code, QString msg);
    void NewEntityQuery();
    void NewProcessor(quint8 procID);
    void NewModule(quint8 procID, quint8 modID);
    void QueryError(quint8 procID, quint8 modID, QString msg);
    void ProcChangedState(quint8 procID);
    void HardwareChanged(quint8 procID);

private:
    // Per-processor state of the configuration comparison (network thread).
    struct CompareState
    {
        bool present = false;
        int state = 0;  // 0: processor descriptor asked; N + 1: module descriptors; -1: changed
        qint64 procDescReq = 0;
        qint64 modDescReq[256] = {};
        bool matched[256] = {};
        int matchedCount = 0;
        qint64 lastRequery = 0;
    };

    void ResetProcessor(unsigned char p, quint32 time);
    // Data of a processor under comparison wait in its hold until the
    // comparison clears it; then they are stored in the order they came.
    int HoldWhileComparing(const VexaPacket* pkt, unsigned char p, int bytes);
    void ReleaseHeld(unsigned char p, int mode, unsigned short port);
    int StoreData(VexaPacket* pkt, unsigned char p, unsigned char m, unsigned char s, quint32 time,
                  VexaModuleCatalog* mc);
    int UnknownEntity(const VexaPacket* pkt, unsigned char p, unsigned char m);
    void HandleErrorMessage(const VexaConfigPacket* pkt, unsigned char p);
    void CountDrops(quint64 n);
    bool SendQuery(unsigned char p, unsigned char m, unsigned short id);
    void ConfigChanged(unsigned char p, CompareState& cs);
    bool CompletionTest(unsigned char p, CompareState& cs);
    quint32* StreamHighs(unsigned char p, unsigned char m);
    bool RefuseModule(unsigned char p, unsigned char m, const QString& why);
    QSharedMemory* CreateZeroedShmem(const QString& key, unsigned long size);
    void StopOnNetworkThread();
    // The published state of the stream whose signal on/off property an
    // acknowledged Bool is.
    void NoteSignalEnable(const VexaConfigPacket* pkt, quint32 time);

    VexaLogger* mLogger;
    VexaServerWrapper* mWrapper = nullptr;
    VexaNetworkManager* mNetMgr = nullptr;
    VexaNetworkMetrics* mMetrics = nullptr;
    VexaEntityManager* mEntityMgr = nullptr;
    QElapsedTimer mUptime;
    QTimer* mUpdateTimer = nullptr;
    int mLastPass = 0;
    bool mHadPass = false;
    int mLastRunStateCheck = 0;
    quint32 mHeartbeatsSeen[255];
    // The server heartbeat is a u64 on a 4-byte boundary, so no atomic can
    // carry it: in this process its copies in and out take this lock (once
    // per pass on the server thread); other processes copy it whole.
    mutable std::mutex mServerHeartbeatMutex;
    quint32 mProcStateCountersSeen[255];
    bool mRunningAtLastCheck[255];
    // The processor was offline (past the outage time) at the last check.
    bool mOfflineAnnounced[255];
    quint32 mMasterChangeSeen = 0;
    quint32 mMasterStateSeen = 0;
    mutable QMutex mErrorsListMutex;
    QStringList mErrorList;
    mutable QMutex mWarningsMutex;
    QStringList mWarningList;
    mutable QMutex mMessagesMutex;
    QStringList mMessageList;
    unsigned int mStreamBuffTime = 2000;
    unsigned char mDigOutPkt[DigOutPktBytes];

    // Intake (network thread, except the unknown set's readers).
    std::unique_ptr<std::atomic<quint8>[]> mUnknownBits;  // 65536 bits
    std::atomic<quint32> mUnknownDataEntityCnt{0};
    qint64 mDropCount = 0;
    qint64 mLastDropReport = 0;
    qint64 mFirstDropMs = 0;  // of the drops not yet reported
    qint64 mDropReportInterval = 500;
    std::atomic<quint64> mDroppedTotal{0};
    std::atomic<quint64> mReordered{0};
    std::vector<CompareState> mCompare;                       // by processor, 0 to 127
    std::vector<QByteArray> mHeldData;                        // by processor: packets back to back
    std::vector<std::unique_ptr<quint32[]>> mStreamHighs;     // by p x 255 + m: per stream
    std::atomic<bool> mStopQueued{false};

    // Catalog lifecycle.
    VexaEntityCtlgsSHMEM* mPendingCtlgs[255];  // made, not yet published
    std::atomic<quint32> mModCatalogsWritten{0};
};
