// Discovery: finds the modules of processor 1 that send traffic but have no
// catalog yet, collects every property of each by config queries (one
// VexaModuleQuery per module) and hands each complete module to the cache
// server, which builds its catalog.
//
// Discovery is passive. It starts from the instrument config packets for
// modules without a catalog, which the server's intake puts in master ring
// 4 (also how the answers to its own queries arrive), and from the data
// sources without a catalog that intake counts. The server calls Update()
// on each heartbeat pass, on the thread that runs the server's Update.
#pragma once

#include "VexaReader.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

class VexaModuleQuery;
class VexaServer;
struct VexaConfigPacket;
struct VexaPropertyHeader;

class VexaEntityManager : public QObject
{
    Q_OBJECT
public:
    // A module whose query has asked again this many times without
    // completing is given up (with Error) rather than asked forever.
    static constexpr int MaxQueryRounds = 50;
    // A given-up module is not queried again for this long, however much
    // traffic it sends.
    static constexpr qint64 GiveUpHoldMsec = 10000;
    // At most this many packets of ring 4 are taken per pass.
    static constexpr int MaxRingPacketsPerPass = 100000;

    // Throws VexaException for a null server.
    VexaEntityManager(VexaServer* server, QObject* parent = nullptr);
    ~VexaEntityManager() override;

    void QueryUnknownEntities();
    void HandleConfigSource(const VexaConfigPacket* pkt);
    void HandleNewDataSources();
    void QueryModule(quint8 p, quint8 m);
    void QueryProcessor(quint8 p);
    void QueryNetwork();
    void ProbeNetwork();
    // True while processor queries are pending.
    bool HasActiveQueries() const { return mProcQueryCount != 0; }
    void UpdateAllQueries();
    int UpdateModQueries();
    int UpdateProcQueries();
    int UpdateNetworkQuery();
    // The processor descriptor held by processor p's module-0 query, or null.
    const VexaPropertyHeader* ProcDescQueryPkt(quint8 p) const;
    // Writes a 3-word query packet into buffer (12 bytes) and returns it.
    static quint8* QueryPkt(quint8 p, quint8 m, quint16 id, quint8* buffer);

    // Set by the server before each Update: the network is busy, so module
    // queries are throttled harder.
    void SetBusy(bool busy) { mBusy = busy; }
    bool IsBusy() const { return mBusy; }
    bool IsHalted() const { return mHalted.load(); }

    // For the server's tests and diagnostics.
    const VexaModuleQuery* ModuleQuery(quint8 p, quint8 m) const;
    int ModuleQueryCount() const { return mModQueries.size(); }
    qint64 ProcQueryTime(quint8 p) const { return p < 255 ? mProcQueryTimes[p] : 0; }
    qint64 NetworkQueryTime() const { return mNetQueryTime; }
    qint64 CycleTime() const { return mCycleTime; }

public slots:
    void Update();
    void RequeryNetwork();
    void RequeryProps(quint8 procID, quint8 modID);
    void OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot,
                      QString msg);

signals:
    void NewEntityQuery();
    void NewProcessor(quint8 procID);
    void NewModule(quint8 procID, quint8 modID);
    void Error(quint8 procID, quint8 modID, QString msg);

private:
    static quint16 Key(quint8 p, quint8 m) { return quint16(p * 255 + m); }
    void StartCycle(qint64 now);
    bool SendQuery(quint8 p, quint8 m, quint16 id);
    void DropQuery(QMap<quint16, VexaModuleQuery*>::iterator& it);

    VexaServer* mServer;
    quint32 mUnknownCountSeen = 0;
    std::atomic<bool> mHalted{false};
    VexaReader mReader;
    qint64 mNetQueryTime = 0;
    quint8 mProcQueryCount = 0;
    qint64 mProcQueryTimes[255];
    QMap<quint16, VexaModuleQuery*> mModQueries;
    bool mBusy = false;
    qint64 mCycleTime = 0;
    qint64 mLastModQueryTime = 0;
    QHash<quint16, qint64> mGivenUp;
};
