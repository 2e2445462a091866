#include "CorvaneFileSaveCache.h"

#include <QUdpSocket>

#include <cstring>

#include "CorvaneConstants.h"
#include "CorvaneException.h"
#include "FileSaverCatalog.h"
#include "FileSaverInfo.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"

namespace {

using VexaLog::Log;

quint32 LoadCount(const quint32* counter)
{
    return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

bool InUse(quint8 status)
{
    return status == Corvane::CtlgEntryIdle || status == Corvane::CtlgEntryRunning;
}

} // namespace

CorvaneFileSaveCache::CorvaneFileSaveCache(VexaCache* cache, QSettings* settings, QObject* parent)
    : QObject(parent), mCache(cache), mSettings(settings)
{
    if (!cache) {
        const QString message = QStringLiteral("VexaCache arg was NULL");
        const QString location =
            QStringLiteral("CorvaneFileSaveCache::CorvaneFileSaveCache(VexaCache *, QSettings *, QObject *)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, location, true);
        throw CorvaneException(message, location);
    }
}

CorvaneFileSaveCache::~CorvaneFileSaveCache()
{
    StopLocalThreads(true);
    const QList<FileSaverInfo*> infos = mLocalSavers.values();
    mLocalSavers.clear();
    for (FileSaverInfo* info : infos)
        ReleaseSaverInfo(info);
    for (QSharedMemory* segment : qAsConst(mSaverShmems)) {
        VexaCache::DetachShmem(segment);
        delete segment;
    }
    mSaverShmems.clear();
    qDeleteAll(mPropTables);
    mPropTables.clear();
    ClearShmem();
}

void CorvaneFileSaveCache::ReleaseSaverInfo(FileSaverInfo* info)
{
    if (!info)
        return;
    FileSaver* saver = info->saver;
    if (saver && saver->isRunning() && saver->RunFlag()) {
        // Not yet asked (the catalog no longer lists it, so StopThread
        // passed it by): ask now, cooperatively and bounded.
        saver->StopThread();
    }
    if (saver && saver->isRunning()) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("FileSaver UUID[%1] is still running and is left in place").arg(saver->UUID()), Q_FUNC_INFO);
        saver->setParent(nullptr);
    } else {
        delete saver;
    }
    if (info->syncSocket) {
        info->syncSocket->close();
        info->syncSocket->deleteLater();
    }
    delete info;
}

void CorvaneFileSaveCache::ClearShmem()
{
    if (mCtlgShmem) {
        VexaCache::DetachShmem(mCtlgShmem);
        delete mCtlgShmem;
        mCtlgShmem = nullptr;
    }
    mCtlg = nullptr;
}

// ---- Local savers ----------------------------------------------------------

void CorvaneFileSaveCache::StoreSaverLocally(FileSaver* saver)
{
    if (!saver)
        return;
    FileSaverInfo* old = mLocalSavers.take(saver->UUID());
    if (old) {
        if (old->saver == saver)
            old->saver = nullptr;  // kept by the new record
        ReleaseSaverInfo(old);
    }
    mLocalSavers.insert(saver->UUID(), new FileSaverInfo(saver));
    connect(saver, &FileSaver::ThreadStarted, this, &CorvaneFileSaveCache::OnThreadEvent, Qt::UniqueConnection);
    connect(saver, &FileSaver::ThreadStopped, this, &CorvaneFileSaveCache::OnThreadEvent, Qt::UniqueConnection);
    connect(saver, &FileSaver::Error, this, QOverload<int, QString>::of(&CorvaneFileSaveCache::OnError),
            Qt::UniqueConnection);
    connect(saver, &FileSaver::Warning, this, QOverload<int, QString>::of(&CorvaneFileSaveCache::OnWarning),
            Qt::UniqueConnection);
    connect(saver, &FileSaver::AutoStopped, this, &CorvaneFileSaveCache::OnAutoStopped, Qt::UniqueConnection);
}

FileSaverInfo* CorvaneFileSaveCache::LocalInfo(quint16 trialID) const
{
    for (FileSaverInfo* info : mLocalSavers) {
        if (info->saver && info->saver->TrialID() == trialID)
            return info;
    }
    return nullptr;
}

CorvaneRemoteRecSyncCfg* CorvaneFileSaveCache::LocalSyncCfg(quint16 trialID) const
{
    FileSaverInfo* info = LocalInfo(trialID);
    return info ? FileSaver::SyncConfig(trialID, info->saver->Props()) : nullptr;
}

bool CorvaneFileSaveCache::IsLocal(QString uuid) const
{
    return mLocalSavers.contains(uuid);
}

FileSaver* CorvaneFileSaveCache::LocalSaver(QString uuid) const
{
    FileSaverInfo* info = mLocalSavers.value(uuid);
    return info ? info->saver : nullptr;
}

QMap<quint16, QString> CorvaneFileSaveCache::LocalTrialIDs() const
{
    QMap<quint16, QString> ids;
    for (auto it = mLocalSavers.cbegin(); it != mLocalSavers.cend(); ++it) {
        if (it.value()->saver)
            ids.insert(it.value()->saver->TrialID(), it.key());
    }
    return ids;
}

FileSaver* CorvaneFileSaveCache::LocalSaver(quint16 trialID) const
{
    const QString uuid = LocalTrialIDs().value(trialID);
    return uuid.isEmpty() ? nullptr : LocalSaver(uuid);
}

quint16 CorvaneFileSaveCache::LocalTrialID(quint16 propID) const
{
    const QList<quint16> ids = LocalTrialIDs().keys();
    for (quint16 t : ids) {
        // A block's ids wrap at 65536 like the ids themselves.
        if (t != 0 && quint16(propID - t) < FileSaver::PropCnt())
            return t;
    }
    return 0;
}

bool CorvaneFileSaveCache::IsLocalSaverProp(quint16 propID) const
{
    return LocalTrialID(propID) != 0;
}

FileSaver* CorvaneFileSaveCache::FirstSaver() const
{
    const QMap<quint16, QString> ids = LocalTrialIDs();
    return ids.isEmpty() ? nullptr : LocalSaver(ids.first());
}

int CorvaneFileSaveCache::RunningCount() const
{
    int n = 0;
    for (FileSaverInfo* info : mLocalSavers) {
        if (info->saver && info->saver->isRunning())
            ++n;
    }
    return n;
}

int CorvaneFileSaveCache::RecordingCount() const
{
    int n = 0;
    for (FileSaverInfo* info : mLocalSavers) {
        const VexaRecordTrialDesc* desc = info->saver ? info->saver->TrialDesc() : nullptr;
        if (desc && desc->status != Corvane::RecStopped)
            ++n;
    }
    return n;
}

// ---- Catalog queries -------------------------------------------------------

FileSaverCtlgEntry* CorvaneFileSaveCache::Entry(QString uuid) const
{
    return mCtlg ? mCtlg->SaverInfo(uuid) : nullptr;
}

bool CorvaneFileSaveCache::Exists(QString uuid) const
{
    return Entry(uuid) != nullptr;
}

QString CorvaneFileSaveCache::Label(QString uuid) const
{
    const FileSaverCtlgEntry* entry = Entry(uuid);
    return entry ? entry->Label() : QString();
}

quint8 CorvaneFileSaveCache::Status(QString uuid) const
{
    const FileSaverCtlgEntry* entry = Entry(uuid);
    return entry ? entry->status : 4;
}

quint8 CorvaneFileSaveCache::OwnerID(QString uuid) const
{
    const FileSaverCtlgEntry* entry = Entry(uuid);
    return entry ? entry->ownerAppId : 255;
}

quint16 CorvaneFileSaveCache::TrialID(QString uuid) const
{
    const FileSaverCtlgEntry* entry = Entry(uuid);
    return entry ? entry->trialId : 0;
}

QString CorvaneFileSaveCache::ShmemKey(QString uuid) const
{
    if (!mCtlg)
        return QString();
    const FileSaverCtlgEntry* entry = Entry(uuid);
    const QString key = entry ? entry->Key() : QString();
    if (key.isEmpty())
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find ShmemKey for FileSaver [%1]").arg(uuid), Q_FUNC_INFO);
    return key;
}

QString CorvaneFileSaveCache::CtlgShmemKey(QString name)
{
    return QStringLiteral("%1_%2").arg(name, QStringLiteral("KEY_SHMEM_FileSaverCatalog"));
}

QString CorvaneFileSaveCache::SaverPrefix(const VexaCache* cache)
{
    const VexaMasterCatalog* master = cache ? cache->MasterCatalogSHMEM() : nullptr;
    if (!master)
        return QString();
    return QString::fromLatin1(master->fileSaverPrefix,
                               int(Vexa::strnlen(master->fileSaverPrefix, sizeof(master->fileSaverPrefix))));
}

QStringList CorvaneFileSaveCache::SaverUUIDs(quint8 ownerID) const
{
    QStringList uuids;
    if (!mCtlg)
        return uuids;
    for (int pass = 0; pass < 3; ++pass) {
        uuids.clear();
        const quint32 before = LoadCount(&mCtlg->changeCount);
        for (const FileSaverCtlgEntry& entry : mCtlg->entries) {
            if (InUse(entry.status) && (ownerID == 255 || entry.ownerAppId == ownerID))
                uuids << entry.UUID();
        }
        if (LoadCount(&mCtlg->changeCount) == before)
            break;
    }
    return uuids;
}

int CorvaneFileSaveCache::SaverCount() const
{
    if (!mCtlg)
        return 0;
    int n = 0;
    for (const FileSaverCtlgEntry& entry : mCtlg->entries) {
        if (InUse(entry.status))
            ++n;
    }
    return n;
}

int CorvaneFileSaveCache::ActiveRecCount()
{
    if (!mCtlg)
        return 0;
    int n = 0;
    for (int pass = 0; pass < 3; ++pass) {
        n = 0;
        const quint32 before = LoadCount(&mCtlg->changeCount);
        for (const FileSaverCtlgEntry& entry : mCtlg->entries) {
            if (entry.status == Corvane::CtlgEntryRunning && IsRecording(entry.UUID()))
                ++n;
        }
        if (LoadCount(&mCtlg->changeCount) == before)
            break;
    }
    return n;
}

bool CorvaneFileSaveCache::IsRecording(QString uuid)
{
    const quint16 trialId = TrialID(uuid);
    if (trialId == 0)
        return false;
    FileSaver::PropTable* table = PropPkts(uuid);
    if (!table)
        return false;
    const VexaRecordTrialDesc* desc = FileSaver::TrialDesc(trialId, *table);
    if (!desc)
        return false;
    const quint32 status = desc->status;
    return status != Corvane::RecStopped && status != Corvane::RecStopRequested;
}

// ---- Property blocks -------------------------------------------------------

FileSaver::PropTable* CorvaneFileSaveCache::PropPkts(QString uuid)
{
    if (mCtlg && !mPropTables.contains(uuid)) {
        const FileSaverCtlgEntry* entry = Entry(uuid);
        if (entry) {
            const quint16 trialId = entry->trialId;
            QSharedMemory* segment = VexaCache::AttachToShmem(entry->Key(), QSharedMemory::ReadOnly);
            if (!segment)
                return nullptr;
            FileSaver::PropTable* table =
                FileSaver::PropsFromData(static_cast<quint8*>(segment->data()), segment->size(), trialId);
            if (FileSaver::VerifyProps(*table, trialId).isEmpty()) {
                mSaverShmems.insert(uuid, segment);
                mPropTables.insert(uuid, table);
            } else {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Properties extracted from shared memory are not valid"),
                    Q_FUNC_INFO);
                // Nothing of a refused block is kept; the next call maps it afresh.
                delete table;
                VexaCache::DetachShmem(segment);
                delete segment;
            }
        }
    }
    return mPropTables.value(uuid);
}

QList<VexaConfigPacket*> CorvaneFileSaveCache::SelectionDescPkts(QString uuid)
{
    if (!Exists(uuid))
        return {};
    FileSaver::PropTable* table = PropPkts(uuid);
    if (!table)
        return {};
    return FileSaver::AllFeSigSelectionDescPkts(TrialID(uuid), *table);
}

QSharedMemory* CorvaneFileSaveCache::SaverShmem(QString uuid, QSharedMemory::AccessMode mode) const
{
    const QString key = ShmemKey(uuid);
    if (key.isEmpty())
        return nullptr;
    return VexaCache::AttachToShmem(key, mode);
}

// ---- Catalog requests ------------------------------------------------------

void CorvaneFileSaveCache::FillCtlgEntryRequest(FileSaverCtlgEntry* entry, FileSaver* saver) const
{
    if (!entry || !saver)
        return;
    entry->Init(saver->TrialID(), saver->MemBlockName(), saver->UUID(), saver->Label(),
                saver->RunFlag() ? Corvane::CtlgEntryRunning : Corvane::CtlgEntryIdle);
}

bool CorvaneFileSaveCache::SendCtlgDatagram(const FileSaverCtlgEntry& entry)
{
    QUdpSocket socket;
    const qint64 sent = socket.writeDatagram(reinterpret_cast<const char*>(&entry), qint64(sizeof(entry)),
                                             Vexa::IntraNetAddr, CtlgPort);
    return sent == qint64(sizeof(entry));
}

void CorvaneFileSaveCache::SendNewCtlgEntryReq(FileSaver* saver)
{
    if (!saver)
        return;
    FileSaverCtlgEntry entry;
    FillCtlgEntryRequest(&entry, saver);
    if (!SendCtlgDatagram(entry))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Error sending new FileSaver request to File Save server"),
            Q_FUNC_INFO);
}

void CorvaneFileSaveCache::SendStatusUpdateReq(QString uuid, Corvane::FileSaverCtlgEntryStatus status)
{
    FileSaverCtlgEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.SetUUID(uuid);
    entry.status = status;
    // The server changes an entry only for its owner.
    entry.ownerAppId = quint8(gAppID);
    if (!SendCtlgDatagram(entry))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Error sending FileSaver status update to File Save server"),
            Q_FUNC_INFO);
}

void CorvaneFileSaveCache::OnThreadEvent()
{
    QObject* from = sender();
    if (!from)
        return;
    FileSaver* saver = qobject_cast<FileSaver*>(from);
    if (!saver) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Received signal from object that isn't a FileSaver"), Q_FUNC_INFO);
        return;
    }
    const QString uuid = saver->UUID();
    if (!IsLocal(uuid)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("This FileSaveCache does not own FileSaver[%1]").arg(uuid),
            Q_FUNC_INFO);
        return;
    }
    // ThreadStopped is emitted from inside run(), so the thread may still
    // count as running when this queued call arrives; the run flag is
    // already clear by then.
    const bool running = saver->isRunning() && saver->RunFlag();
    SendStatusUpdateReq(uuid, running ? Corvane::CtlgEntryRunning : Corvane::CtlgEntryIdle);
}

// ---- Stopping --------------------------------------------------------------

bool CorvaneFileSaveCache::StopThread(QString uuid, bool force)
{
    if (!Exists(uuid))
        return true;
    FileSaver* saver = LocalSaver(uuid);
    if (IsLocal(uuid)) {
        if (saver && saver->isRunning()) {
            const QString p = QStringLiteral("FileSaver ID(%1) UUID[%2] ").arg(saver->TrialID()).arg(uuid);
            Log(VexaLogger::LOG_DEBUG, p + QStringLiteral("stop requested..."), Q_FUNC_INFO);
            const bool stopped = saver->StopThread();
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("%1is %2...").arg(p, stopped ? QStringLiteral("STOPPED") : QStringLiteral("Still RUNNING")),
                Q_FUNC_INFO);
            if (!stopped && force) {
                // Terminating a thread mid-write could leave the files and the
                // block half written; it is left to end on its own.
                Log(VexaLogger::LOG_ERROR,
                    QStringLiteral("FileSaver UUID[%1] did not stop within the wait and is left running").arg(uuid),
                    Q_FUNC_INFO);
            }
        }
        return true;
    }

    // A whole packet's room, of which the request fills its first bytes:
    // the fields are reached through the packet type.
    VexaConfigPacket request;
    std::memset(&request, 0, sizeof(request));
    VexaConfigPacket* pkt = &request;
    if (!FillStopThreadRequest(pkt, uuid)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Error generating request to stop thread of FileSaver[%1]").arg(uuid),
            Q_FUNC_INFO);
        return true;
    }
    pkt->header.size = quint8(StopThreadRequestBytes / kVexaWordBytes);
    pkt->target.processor = mCache->OperatorID();
    pkt->target.module = OwnerID(uuid);
    pkt->target.propId = kVexaAllPropertiesId;
    VexaCache::SendConfigReq(pkt, Vexa::AddressModeOperator);
    return true;
}

bool CorvaneFileSaveCache::FillStopThreadRequest(VexaConfigPacket* pkt, QString uuid) const
{
    const FileSaverCtlgEntry* entry = Entry(uuid);
    if (!pkt || !entry)
        return false;
    quint8* bytes = reinterpret_cast<quint8*>(pkt);
    const quint32 type = StopThreadMsgType;
    std::memcpy(bytes + kVexaPropertyOffset, &type, sizeof(type));
    std::memcpy(bytes + kVexaValueOffset, entry, sizeof(FileSaverCtlgEntry));
    return true;
}

void CorvaneFileSaveCache::StopLocalThreads(bool force)
{
    const QStringList uuids = mLocalSavers.keys();
    for (const QString& uuid : uuids)
        StopThread(uuid, force);
}

void CorvaneFileSaveCache::StopAllThreads(bool force)
{
    const QStringList uuids = SaverUUIDs(255);
    for (const QString& uuid : uuids)
        StopThread(uuid, force);
}

void CorvaneFileSaveCache::UpdateCache()
{
    UpdatePubSigs();
    MonitorRecordings();
    MonitorSaverSync();
}
