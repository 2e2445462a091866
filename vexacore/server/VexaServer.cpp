// VexaServer: construction, settings, the heartbeat with the processor
// liveness check, the text lists and the small accessors. (Intake is in
// VexaServerIntake.cpp, catalogs in VexaServerCatalogs.cpp, the network in
// VexaServerNetwork.cpp.)
#include "VexaServer.h"

#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityManager.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetworkManager.h"
#include "VexaProcessorCatalog.h"
#include "VexaServerWrapper.h"

#include <QMutexLocker>
#include <QSettings>
#include <QSharedMemory>
#include <QTimer>
#include <QUuid>

#include <cstddef>
#include <cstring>

// The value is the key prefix of the run that last wrote the settings, which is how the next run
// finds the segments that run left.
const QString VexaServer::Key_LastShmemPrefix = QStringLiteral("Key_LastShmemPrefix");

namespace {

constexpr int kMsecPerDay = 86400000;
constexpr quint16 kDigOutModule = 34;
constexpr quint16 kDigOutProperty = 53;

void Log(int level, const QString& msg, const char* place)
{
    VexaCache::RLog(level, msg, QLatin1String(place));
}

// Removes one segment a previous run left: the last detach releases it.
bool RemoveSegment(const QString& key)
{
    QSharedMemory segment(key);
    if (!segment.attach(QSharedMemory::ReadWrite))
        return false;
    // A segment that another process still has attached outlives this detach, so true means found,
    // not gone.
    segment.detach();
    return true;
}

} // namespace

VexaServer::VexaServer(VexaLogger* logger, QObject* parent)
    : VexaCache(QUuid::createUuid().toString(), 0, parent), mLogger(logger)
{
    const char* place = "VexaServer::VexaServer(VexaLogger *, QObject *)";
    // The plain arrays have no initialisers in the class. The destructor deletes each entry here,
    // and the first liveness check compares against the ones below, so all must start from a known
    // value.
    for (auto& t : mPendingCtlgs)
        t = nullptr;
    for (quint32& h : mHeartbeatsSeen)
        h = 0;
    for (quint32& c : mProcStateCountersSeen)
        c = 0;
    for (bool& r : mRunningAtLastCheck)
        r = false;
    for (bool& o : mOfflineAnnounced)
        o = false;
    // One bit per key, processor x 255 + module: processor 1, module 34 is key 289, which is byte
    // 36, bit 1. The atomics are stored one by one because new[] alone does not promise them a
    // value; relaxed order is enough before the network is started.
    mUnknownBits.reset(new std::atomic<quint8>[65536 / 8]);
    for (int i = 0; i < 65536 / 8; ++i)
        mUnknownBits[i].store(0, std::memory_order_relaxed);
    mCompare.resize(128);
    mHeldData.resize(128);
    mStreamHighs.resize(255 * 255);

    // Both throws come before the helper objects and the timer are made: a constructor that throws
    // never runs ~VexaServer, which is what cleans those up.
    if (!logger) {
        const QString msg = QStringLiteral("VexaLogger argument was NULL");
        Log(VexaLogger::LOG_ERROR, msg, place);
        throw VexaException(msg, QString());
    }
    QStringList errors;
    if (!CreateMasterCtlg(VexaMasterCatalog::DefaultRingBytes, errors)) {
        errors.prepend(QStringLiteral("VexaServer shared memory could not be configured."));
        for (const QString& e : qAsConst(errors))
            Log(VexaLogger::LOG_ERROR, e, place);
        throw VexaException(errors, QString());
    }

    Log(VexaLogger::LOG_INFO, QStringLiteral("Creating members"), place);
    // The order matters: the network manager takes the wrapper, mMetrics points into the network
    // manager, and Connect needs the entity manager.
    mWrapper = new VexaServerWrapper(this);
    mNetMgr = new VexaNetworkManager(mWrapper, this);
    mMetrics = &mNetMgr->mMetrics;
    // A child, so that it moves with the server to the owner's thread: its
    // slots then run where its Update does.
    mEntityMgr = new VexaEntityManager(this, this);
    InitDigPkt();
    Connect();

    mUptime.start();
    Log(VexaLogger::LOG_INFO, QStringLiteral("Starting timer"), place);
    // With a parent, the timer would move along when the server is moved to another thread. Having
    // none, it must be deleted by the destructor.
    mUpdateTimer = new QTimer;
    connect(mUpdateTimer, &QTimer::timeout, this, &VexaServer::Update);
    mUpdateTimer->start(UpdateIntervalMsec);
}

VexaServer::~VexaServer()
{
    if (mUpdateTimer) {
        // The timer lives on the constructing thread.
        if (mUpdateTimer->thread() == QThread::currentThread())
            delete mUpdateTimer;
        else
            mUpdateTimer->deleteLater();
        mUpdateTimer = nullptr;
    }
    // The network stops before anything is deleted, since intake runs on its thread and works with
    // this object.
    StopNetwork();
    // Deleting a child takes it off its parent's list, so the QObject destructor does not delete
    // it a second time.
    delete mEntityMgr;
    mEntityMgr = nullptr;
    delete mNetMgr;
    mNetMgr = nullptr;
    // Pointed into the network manager just deleted, so it is cleared and not deleted itself.
    mMetrics = nullptr;
    delete mWrapper;
    mWrapper = nullptr;
    for (auto& t : mPendingCtlgs) {
        delete t;
        t = nullptr;
    }
}

// The first four pass discovery's signals on as the server's own, so listeners need to know the
// server only; the last runs the other way and gives discovery the cache's error messages. Call it
// once: a second call would double each connection, and with it each signal.
void VexaServer::Connect()
{
    connect(mEntityMgr, &VexaEntityManager::NewEntityQuery, this, &VexaServer::NewEntityQuery);
    connect(mEntityMgr, &VexaEntityManager::NewModule, this, &VexaServer::NewModule);
    connect(mEntityMgr, &VexaEntityManager::NewProcessor, this, &VexaServer::NewProcessor);
    connect(mEntityMgr, &VexaEntityManager::Error, this, &VexaServer::QueryError);
    connect(this, &VexaCache::VexaErrMsg, mEntityMgr, &VexaEntityManager::OnVexaErrMsg);
}

bool VexaServer::CreateMasterCtlg(unsigned int ringBytes, QStringList& errors)
{
    QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
    QString text;
    QSharedMemory* segment = CreateShmem(MasterShmemKey(), (unsigned long)VexaMasterCatalog::SizeFor(ringBytes),
                                         QSharedMemory::ReadWrite, &code, &text);
    if (!segment) {
        errors << QStringLiteral("Unable to create shared memory segment")
               << QStringLiteral("ErrorCode:[%1]").arg(int(code)) << QStringLiteral("Reason:[%1]").arg(text);
        if (code == QSharedMemory::InvalidSize)
            errors << QStringLiteral(
                "NOTE: To run Corvane on Mac OSX you must increase the maximum allowable shared memory segment "
                "size.\n\nTo do this create a file named \"sysctl.conf\" in /etc with the following entries and "
                "restart the machine:\n\nkern.sysv.shmmax=409600000\nkern.sysv.shmmin=1\nkern.sysv.shmmni=4096\n"
                "kern.sysv.shmseg=4096\nkern.sysv.shmall=100000");
        else
            errors << QStringLiteral("Close all Corvane Applications and select \"Retry\".");
        return false;
    }
    mMasterQSharedMem = segment;
    auto* master = static_cast<VexaMasterCatalog*>(segment->data());
    // The fields and the rings are set up before SetMaster hands the catalog to the rest of this
    // object.
    master->serverRunState = VexaMasterCatalog::ServerCreated;
    master->streamBufferTimeMs = mStreamBuffTime;
    master->InitRings(ringBytes);
    SetMaster(master);
    return true;
}

// Fills in the parts of the request that stay the same; SendDigOutReq then replaces only the
// value. The size is in words, so 32 bytes give 8.
void VexaServer::InitDigPkt()
{
    std::memset(mDigOutPkt, 0, sizeof mDigOutPkt);
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(mDigOutPkt);
    pkt->header.size = DigOutPktBytes / kVexaWordBytes;
    pkt->target.processor = 1;
    pkt->target.module = kDigOutModule;
    pkt->target.propId = kDigOutProperty;
    pkt->property.vendor = kVexaVendor;
    pkt->property.type = Vexa::TypeInt;
    pkt->property.flags = 0;
}

bool VexaServer::SendDigOutReq(int value)
{
    const qint32 v = value;
    // Writes into the one packet the object keeps, without a lock, so two threads must not send at
    // the same time.
    std::memcpy(mDigOutPkt + kVexaValueOffset, &v, sizeof v);
    return SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mDigOutPkt), Vexa::AddressModeAsIs);
}

void VexaServer::LoadSettings(QSettings* settings)
{
    // The old prefix has to be read and its segments cleared before WriteSettings puts this run's
    // prefix in its place; the other way round, the remnants could no longer be found.
    if (settings && settings->contains(Key_LastShmemPrefix))
        ClearShmemRemnants(settings->value(Key_LastShmemPrefix).toString());
    WriteSettings(settings);
}

void VexaServer::WriteSettings(QSettings* settings)
{
    if (settings)
        settings->setValue(Key_LastShmemPrefix, Prefix());
}

int VexaServer::ClearShmemRemnants(QString prefix)
{
    const char* place = "int VexaServer::ClearShmemRemnants(QString)";
    Log(VexaLogger::LOG_DEV, QStringLiteral("Looking for remnant shared mem blocks with prefix [%1]").arg(prefix),
        place);
    // This run's own segments stay (their keys share no prefix with another
    // run's, but settings could name this run).
    if (prefix == Prefix())
        return 0;
    int found = 0;
    for (int p = 0; p < 128; ++p) {
        QSharedMemory proc(ProcShmemKEY(quint8(p), prefix));
        // Modules are looked for only under a processor whose segment attaches, which spares 255
        // attempts for each absent one. That segment is let go after its modules, as it is the way
        // to them. A run with one processor, two modules and a master segment gives 4.
        if (!proc.attach(QSharedMemory::ReadWrite))
            continue;
        for (int m = 0; m < 255; ++m) {
            if (RemoveSegment(ModShmemKEY(quint8(p), quint8(m), prefix))) {
                Log(VexaLogger::LOG_DEV, QStringLiteral("Found shmem for proc[%1] mod[%2]. Removing...").arg(p).arg(m),
                    place);
                ++found;
            }
        }
        Log(VexaLogger::LOG_DEV, QStringLiteral("Found shmem for proc[%1]. Removing...").arg(p), place);
        proc.detach();
        ++found;
    }
    // The master segment of that run goes too, or every crashed run would
    // leave its 5 MB behind.
    if (RemoveSegment(MasterShmemKEY(prefix))) {
        Log(VexaLogger::LOG_DEV, QStringLiteral("Found master shmem. Removing..."), place);
        ++found;
    }
    return found;
}

bool VexaServer::SetVexaID(unsigned char id)
{
    VexaMasterCatalog* master = Master();
    if (!master)
        return false;
    // The catalog carries the id to other processes and the global serves this one. Without a
    // master neither is changed, so they stay in step.
    VexaShm::Store(master->operatorId, quint8(id));
    gOperatorID = id;
    return true;
}

bool VexaServer::SetStreamBuffTime(unsigned int msec)
{
    VexaMasterCatalog* master = Master();
    // Refused once a module catalog has been written, so that the time does not change under
    // catalogs that already exist.
    if (!master || mModCatalogsWritten.load() != 0)
        return false;
    mStreamBuffTime = msec;
    VexaShm::Store(master->streamBufferTimeMs, quint32(msec));
    return true;
}

unsigned int VexaServer::StreamBuffTime() const
{
    const VexaMasterCatalog* master = Master();
    return master ? VexaShm::Load(master->streamBufferTimeMs) : 0;
}

void VexaServer::SetRunstate(unsigned char state)
{
    if (VexaMasterCatalog* master = Master())
        VexaShm::Store(master->serverRunState, quint8(state));
}

unsigned char VexaServer::Runstate() const
{
    const VexaMasterCatalog* master = Master();
    return master ? VexaShm::Load(master->serverRunState) : 0;
}

quint64 VexaServer::Heartbeat() const
{
    const VexaMasterCatalog* master = Master();
    if (!master)
        return 0;
    quint64 h;
    const std::lock_guard<std::mutex> lock(mServerHeartbeatMutex);
    // Goes by byte offset and memcpy because the field lies on a 4-byte boundary, where a direct
    // quint64 access would assume an alignment it does not have.
    std::memcpy(&h, reinterpret_cast<const unsigned char*>(master) + offsetof(VexaMasterCatalog, serverHeartbeat),
                sizeof h);
    return h;
}

QStringList VexaServer::Errors() const
{
    // The caller gets its own copy, taken under the lock, so later additions do not show in it.
    // Warnings and messages work the same way, each under its own mutex.
    QMutexLocker lock(&mErrorsListMutex);
    return mErrorList;
}

QStringList VexaServer::Warnings() const
{
    QMutexLocker lock(&mWarningsMutex);
    return mWarningList;
}

QStringList VexaServer::Messages() const
{
    QMutexLocker lock(&mMessagesMutex);
    return mMessageList;
}

void VexaServer::ClearErrors()
{
    QMutexLocker lock(&mErrorsListMutex);
    mErrorList.clear();
}

void VexaServer::ClearWarnings()
{
    QMutexLocker lock(&mWarningsMutex);
    mWarningList.clear();
}

void VexaServer::ClearMessages()
{
    QMutexLocker lock(&mMessagesMutex);
    mMessageList.clear();
}

void VexaServer::AddError(QString text)
{
    QMutexLocker lock(&mErrorsListMutex);
    mErrorList.append(text);
}

void VexaServer::AddWarning(QString text)
{
    QMutexLocker lock(&mWarningsMutex);
    mWarningList.append(text);
}

void VexaServer::AddMessage(QString text)
{
    QMutexLocker lock(&mMessagesMutex);
    mMessageList.append(text);
}

bool VexaServer::IsDiscoveringProc() const
{
    return mEntityMgr && mEntityMgr->HasActiveQueries();
}

void VexaServer::Update()
{
    // The remainder keeps the time within an int however long the server runs. It falls back to 0
    // once a day, where plain subtraction would fail: from 86399990 to 20 it gives -86399970,
    // hence DtMsec24.
    const int t = int(mUptime.elapsed() % kMsecPerDay);
    const int d = DtMsec24(t, mLastPass);
    // Returns without touching mLastPass, so frequent calls from the timer and from the owner's
    // thread do not push the next pass back.
    if (d <= UpdateIntervalMsec)
        return;
    VexaMasterCatalog* master = Master();
    if (master) {
        unsigned char* at = reinterpret_cast<unsigned char*>(master) + offsetof(VexaMasterCatalog, serverHeartbeat);
        quint64 h;
        const std::lock_guard<std::mutex> lock(mServerHeartbeatMutex);
        std::memcpy(&h, at, sizeof h);
        ++h;
        std::memcpy(at, &h, sizeof h);
    }
    if (mMetrics)
        mEntityMgr->SetBusy(mMetrics->mDataInMbps.load() + mMetrics->mCfgInMbps.load() > 300.0f);
    mEntityMgr->Update();
    if (DtMsec24(t, mLastRunStateCheck) > RunStateCheckMsec) {
        UpdateInstRunstates();
        mLastRunStateCheck = t;
    }
    // mHadPass keeps the first pass quiet, where d runs from the start of the uptime clock and not
    // from an earlier pass.
    if (mHadPass && d > 250)
        Log(VexaLogger::LOG_WARNING, QStringLiteral("VexaServer::Update() - [%1] msec between successive calls").arg(d),
            "void VexaServer::Update()");
    mHadPass = true;
    mLastPass = t;
}

void VexaServer::UpdateInstRunstates()
{
    VexaMasterCatalog* master = Master();
    if (!master)
        return;
    QList<quint8> offlineNow;
    for (int pi = 0; pi < 255; ++pi) {
        const quint8 p = quint8(pi);
        const quint32 h = VexaShm::Load(master->heartbeatCounts[p]);
        const quint8 s = VexaShm::Load(master->procRunStates[p]);
        bool running = s == Vexa::RunStateRunning;
        // Intake counts heartbeats only once the processor is discovered;
        // before that, and at the first check after it, a heartbeat count
        // that stands still says nothing, and the processor would show as
        // unresponsive to every application that attaches meanwhile.
        const bool counted = VexaShm::Load(master->procDiscovered[p]) != 0;
        // Compared for equality, not order, so a count that wraps from 4294967295 to 0 still reads
        // as a heartbeat. For a discovered processor, counts of 40, 40 and 41 at three checks give
        // Running, Unresponsive and Running again.
        if (h == mHeartbeatsSeen[p]) {
            if (running && counted && mRunningAtLastCheck[p]) {
                VexaShm::Store(master->procRunStates[p], quint8(Vexa::RunStateUnresponsive));
                MarkStateChange(p);
                running = false;
            }
        } else {
            // A count that moved overrides whatever other state is stored, so a processor recovers
            // at the first check that sees a new heartbeat.
            if (!running) {
                VexaShm::Store(master->procRunStates[p], quint8(Vexa::RunStateRunning));
                MarkStateChange(p);
                running = true;
            }
            mHeartbeatsSeen[p] = h;
        }
        // Takes the state as corrected above, so a processor just marked unresponsive is not
        // marked again at the next check.
        mRunningAtLastCheck[p] = running && counted;
        // Unresponsive is a missed heartbeat, which a loaded host gives for a
        // second or two; past the outage time the processor is offline, and
        // that is announced once more, for those who tell the user.
        const bool offline = !running && counted && ProcIsOffline(p);
        if (offline && !mOfflineAnnounced[p])
            offlineNow << p;
        // Follows the condition both ways: it keeps a lasting outage from being announced at each
        // check, and clears when the processor is heard again, so a later outage is announced
        // anew.
        mOfflineAnnounced[p] = offline;
    }
    // Two counters guard the scan: with no change at all, one load is enough, and property changes
    // alone do not lead to a walk through 255 processors.
    const quint32 change = VexaShm::LoadAcquire(master->changeCounter);
    if (change != mMasterChangeSeen) {
        const quint32 state = VexaShm::LoadAcquire(master->stateChangeCounter);
        if (state != mMasterStateSeen) {
            for (int pi = 0; pi < 255; ++pi) {
                const quint32 c = VexaShm::Load(master->procStateCounters[pi]);
                if (c != mProcStateCountersSeen[pi]) {
                    mProcStateCountersSeen[pi] = c;
                    // This processor is announced right below, so it leaves the list and gets one
                    // signal in this check, not two.
                    offlineNow.removeOne(quint8(pi));
                    emit ProcChangedState(quint8(pi));
                }
            }
            // Stores the value read before the scan, not a fresh one: a change that comes in
            // during the scan then still differs at the next check and is not lost.
            mMasterStateSeen = state;
        }
        mMasterChangeSeen = change;
    }
    // Going offline changes no stored run state and no counter, so the scan above does not notice
    // it; these processors are announced here.
    for (quint8 p : qAsConst(offlineNow))
        emit ProcChangedState(p);
}

QList<quint16> VexaServer::UnknownDataEntities() const
{
    QList<quint16> keys;
    // Spares reading 8192 bytes on the usual call, when nothing unknown has been seen.
    if (mUnknownDataEntityCnt.load(std::memory_order_acquire) == 0)
        return keys;
    for (int i = 0; i < 65536 / 8; ++i) {
        const quint8 bits = mUnknownBits[i].load(std::memory_order_acquire);
        for (int b = 0; bits && b < 8; ++b) {
            if (bits & (1u << b))
                keys.append(quint16(i * 8 + b));
        }
    }
    return keys;
}
