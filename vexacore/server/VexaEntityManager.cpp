#include "VexaEntityManager.h"

#include "VexaErrWrapper.h"
#include "VexaException.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleQuery.h"
#include "VexaServer.h"

#include <QDateTime>

#include <cstring>

namespace {

constexpr qint64 kCycleMsec = 101;
constexpr int kFirstQueryBudget = 11;
constexpr qint64 kQuerySpacingMsec = 2;
constexpr int kBusyQueryBudget = 1;
constexpr qint64 kBusyQuerySpacingMsec = 50;
constexpr qint64 kProcRequeryMsec = 1000;

qint64 NowMsec()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void Log(int level, const QString& msg, const char* place)
{
    VexaCache::RLog(level, msg, QLatin1String(place));
}

} // namespace

VexaEntityManager::VexaEntityManager(VexaServer* server, QObject* parent) : QObject(parent), mServer(server)
{
    for (qint64& t : mProcQueryTimes)
        t = 0;
    if (!server) {
        const QString msg = QStringLiteral("vexaServer is NULL!");
        Log(VexaLogger::LOG_ERROR, msg, "VexaEntityManager::VexaEntityManager(VexaServer *, QObject *)");
        throw VexaException(msg, QString());
    }
    VexaMasterCatalog* master = server->MasterCatalog();
    if (master) {
        VexaWriter* ring = master->RingEntry(VexaMasterCatalog::RingUnknownModule);
        mReader.Init(ring, master->RingData() + ring->catalog.dataOffset, &master->procClocks[1], nullptr);
    }
}

VexaEntityManager::~VexaEntityManager()
{
    qDeleteAll(mModQueries);
    mModQueries.clear();
}

quint8* VexaEntityManager::QueryPkt(quint8 p, quint8 m, quint16 id, quint8* buffer)
{
    if (!buffer)
        return nullptr;
    std::memset(buffer, 0, kVexaQueryBytes);
    buffer[0] = kVexaQueryBytes / kVexaWordBytes;
    buffer[8] = p;
    buffer[9] = m;
    std::memcpy(buffer + 10, &id, sizeof id);
    return buffer;
}

bool VexaEntityManager::SendQuery(quint8 p, quint8 m, quint16 id)
{
    quint8 buf[kVexaQueryBytes];
    return VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(QueryPkt(p, m, id, buf)),
                                    Vexa::AddressModeOperator);
}

void VexaEntityManager::StartCycle(qint64 now)
{
    if (mCycleTime == 0)
        mCycleTime = now;
}

const VexaModuleQuery* VexaEntityManager::ModuleQuery(quint8 p, quint8 m) const
{
    return mModQueries.value(Key(p, m), nullptr);
}

void VexaEntityManager::Update()
{
    if (mHalted.load())
        return;
    QueryUnknownEntities();
    UpdateAllQueries();
}

void VexaEntityManager::QueryUnknownEntities()
{
    unsigned char buf[VexaMasterCatalog::MaxPacketBytes];
    for (int n = 0; n < MaxRingPacketsPerPass; ++n) {
        const unsigned int got = mReader.ReadNextPkt(buf);
        if (got == 0xFFFFFFFFu) {
            // Lapped: what was lost is asked for again by the queries.
            if (!mReader.SeekEarliest(false))
                break;
            continue;
        }
        if (got == 0)
            break;
        HandleConfigSource(reinterpret_cast<const VexaConfigPacket*>(buf));
    }
    const quint32 unknown = mServer->UnknownDataEntityCnt();
    if (unknown > mUnknownCountSeen) {
        HandleNewDataSources();
        mUnknownCountSeen = unknown;
    }
}

void VexaEntityManager::HandleConfigSource(const VexaConfigPacket* pkt)
{
    // Only property packets about the module that sent them are collected:
    // error messages and packets of header module 255 (nobody) belong to no
    // module, and a packet about another module must not be filed under
    // this one.
    if (!pkt || VexaPacketBytes(&pkt->header) < kVexaMinPropertyBytes || pkt->header.processor != 1)
        return;
    const quint8 m = pkt->header.module;
    if (m == kVexaNoEntity || pkt->property.type == Vexa::TypePropertyListDesc ||
        pkt->target.processor != 1 || pkt->target.module != m)
        return;
    if (mServer->EntityExists(1, m))
        return;
    QueryModule(1, m);
    VexaModuleQuery* query = mModQueries.value(Key(1, m), nullptr);
    if (query && !query->HasProp(pkt->target.propId))
        query->InsertProp(pkt->target.propId, pkt);
}

void VexaEntityManager::HandleNewDataSources()
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Checking for unknown data sources..."),
        "void VexaEntityManager::HandleNewDataSources()");
    const QList<quint16> keys = mServer->UnknownDataEntities();
    for (quint16 key : keys) {
        if (key >= 255 && key < 510)
            QueryModule(1, quint8(key - 255));
    }
}

void VexaEntityManager::QueryModule(quint8 p, quint8 m)
{
    if (p == kVexaNoEntity || m == kVexaNoEntity || mServer->EntityExists(p, m))
        return;
    const qint64 now = NowMsec();
    auto given = mGivenUp.find(Key(p, m));
    if (given != mGivenUp.end()) {
        if (now - given.value() < GiveUpHoldMsec)
            return;
        mGivenUp.erase(given);
    }
    if (!mServer->EntityExists(p) && mProcQueryTimes[p] == 0)
        QueryProcessor(p);
    if (mModQueries.contains(Key(p, m)))
        return;
    mModQueries.insert(Key(p, m), new VexaModuleQuery(mServer, p, m));
    StartCycle(now);
    emit NewEntityQuery();
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Querying new module [%1][%2]").arg(p).arg(m),
        "void VexaEntityManager::QueryModule(quint8, quint8)");
}

void VexaEntityManager::QueryProcessor(quint8 p)
{
    if (p == kVexaNoEntity || mProcQueryTimes[p] != 0)
        return;
    ++mProcQueryCount;
    const qint64 now = NowMsec();
    mProcQueryTimes[p] = now;
    StartCycle(now);
    SendQuery(p, kVexaNoEntity, 0);
    emit NewEntityQuery();
}

void VexaEntityManager::QueryNetwork()
{
    if (mNetQueryTime != 0)
        return;
    SendQuery(kVexaNoEntity, 0, 0);
    mNetQueryTime = NowMsec();
    StartCycle(mNetQueryTime);
    emit NewEntityQuery();
}

void VexaEntityManager::RequeryNetwork()
{
    mNetQueryTime = 0;
    SendQuery(kVexaNoEntity, 0, 0);
    mNetQueryTime = NowMsec();
    StartCycle(mNetQueryTime);
    emit NewEntityQuery();
}

void VexaEntityManager::ProbeNetwork()
{
    SendQuery(kVexaNoEntity, 0, 0);
}

void VexaEntityManager::RequeryProps(quint8 procID, quint8 modID)
{
    if (mModQueries.contains(Key(procID, modID)))
        return;
    Log(VexaLogger::LOG_WARNING, QStringLiteral("No query exists for mod[%1] proc[%3].").arg(modID).arg(procID),
        "void VexaEntityManager::RequeryProps(quint8, quint8)");
}

void VexaEntityManager::OnVexaErrMsg(quint32 type, quint32, quint8, quint8, quint8, quint8, QString)
{
    const char* place =
        "void VexaEntityManager::OnVexaErrMsg(quint32, quint32, quint8, quint8, quint8, quint8, QString)";
    if (VexaErrWrapper::IsFatal(type)) {
        mHalted = true;
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Encountered Fatal Hardware Error - Halting Entity Discovery"),
            place);
    } else {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Encountered Hardware Error"), place);
    }
}

void VexaEntityManager::UpdateAllQueries()
{
    const qint64 now = NowMsec();
    if (mCycleTime == 0 || now - mCycleTime < kCycleMsec)
        return;
    const int modules = UpdateModQueries();
    const int processors = UpdateProcQueries();
    const bool idle = modules == 0 && processors == 0;
    const bool netPending = UpdateNetworkQuery() == 2;
    if (idle && !netPending)
        mCycleTime = 0;
    else
        mCycleTime = NowMsec();
}

int VexaEntityManager::UpdateNetworkQuery()
{
    if (mNetQueryTime == 0)
        return 1;
    bool procPending = false;
    for (int p = 1; p < 255 && !procPending; ++p)
        procPending = mProcQueryTimes[p] != 0;
    if (procPending || !mModQueries.isEmpty() || mServer->ProcCount() == 0)
        return 2;
    mNetQueryTime = 0;
    return 4;
}

void VexaEntityManager::DropQuery(QMap<quint16, VexaModuleQuery*>::iterator& it)
{
    delete it.value();
    it = mModQueries.erase(it);
}

int VexaEntityManager::UpdateModQueries()
{
    const char* place = "int VexaEntityManager::UpdateModQueries()";
    const int budget = mBusy ? kBusyQueryBudget : kFirstQueryBudget;
    const qint64 spacing = mBusy ? kBusyQuerySpacingMsec : kQuerySpacingMsec;
    int sent = 0;
    const qint64 now = NowMsec();
    for (auto it = mModQueries.begin(); it != mModQueries.end();) {
        VexaModuleQuery* q = it.value();
        const quint8 p = q->Proc();
        const quint8 m = q->Module();
        if (q->SentTime() == 0) {
            if (sent < budget || now - mLastModQueryTime > spacing) {
                SendQuery(p, m, kVexaAllPropertiesId);
                q->SetSentTime(now);
                mLastModQueryTime = now;
                StartCycle(now);
                ++sent;
            }
            ++it;
            continue;
        }
        q->UpdateQueryStatus();
        if (q->State() == VexaModuleQuery::Complete) {
            if (mServer->UploadModule(q) == 0) {
                emit NewModule(p, m);
            } else {
                const QString msg = QStringLiteral("Could not write Mod[%1] (for Proc[%2]) To Shared Memory").arg(m).arg(p);
                Log(VexaLogger::LOG_ERROR, msg, place);
                q->SetState(VexaModuleQuery::StoreFailed);
                emit Error(p, m, msg);
            }
            DropQuery(it);
            continue;
        }
        if (sent < budget && q->Elapsed() >= spacing) {
            if (q->Rounds() >= MaxQueryRounds) {
                // A module that never completes (its descriptor promises
                // properties it does not have, or it stopped answering)
                // would otherwise be asked forever.
                const QString msg =
                    QStringLiteral("Query for Mod[%1] (for Proc[%2]) gave up after [%3] rounds: %4 properties held of %5")
                        .arg(m)
                        .arg(p)
                        .arg(q->Rounds())
                        .arg(q->HeldCount())
                        .arg(q->ExpectedPropCount());
                Log(VexaLogger::LOG_ERROR, msg, place);
                mGivenUp.insert(it.key(), now);
                emit Error(p, m, msg);
                DropQuery(it);
                continue;
            }
            q->SetSentTime(now);
            q->QueryMissingProps();
            ++sent;
        }
        ++it;
    }
    return mModQueries.size();
}

int VexaEntityManager::UpdateProcQueries()
{
    if (mProcQueryCount == 0)
        return 0;
    for (int pi = 1; pi < 255; ++pi) {
        const quint8 p = quint8(pi);
        if (mProcQueryTimes[p] == 0)
            continue;
        const qint64 now = NowMsec();
        const qint64 dt = now - mProcQueryTimes[p];
        bool complete = mModQueries.isEmpty() && mServer->EntityExists(p, 0);
        if (complete) {
            const VexaProcessorDesc* pd = mServer->ProcDescriptorSHMEM(p);
            complete = !pd || mServer->ModuleCount(p) >= int(quint8(pd->activeModules)) + 1;
        }
        if (complete) {
            Log(VexaLogger::LOG_INFO, QStringLiteral("Proc[%1] discovered in [%2]msec").arg(p).arg(dt),
                "int VexaEntityManager::UpdateProcQueries()");
            emit NewProcessor(p);
            mProcQueryTimes[p] = 0;
            --mProcQueryCount;
        } else if (dt >= kProcRequeryMsec) {
            mProcQueryTimes[p] = now;
            if (!mServer->EntityExists(p, 0) && !mModQueries.contains(Key(p, 0)))
                QueryModule(p, 0);
        }
    }
    return mProcQueryCount;
}

const VexaPropertyHeader* VexaEntityManager::ProcDescQueryPkt(quint8 p) const
{
    const VexaModuleQuery* q = ModuleQuery(p, 0);
    if (!q)
        return nullptr;
    const VexaConfigPacket* blockPkt = q->PropPkt(1);
    if (!blockPkt || VexaPacketBytes(&blockPkt->header) < Vexa::MinPacketBytes(Vexa::TypePropertyBlockDesc) ||
        blockPkt->property.type != Vexa::TypePropertyBlockDesc)
        return nullptr;
    const auto* block = reinterpret_cast<const VexaPropertyBlockDesc*>(&blockPkt->property);
    const VexaConfigPacket* pd = q->PropPkt(block->firstProp);
    if (!pd || VexaPacketBytes(&pd->header) < kVexaMinPropertyBytes || pd->property.type != Vexa::TypeProcessorDesc)
        return nullptr;
    return &pd->property;
}
