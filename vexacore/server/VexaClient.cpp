#include "VexaClient.h"

#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityQSharedMems.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaProcessorCatalog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

qint64 NowMsec()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void LogError(const QString& message, const char* place)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, QString::fromLatin1(place), false);
}

} // namespace

VexaClient::VexaClient(QString prefix, unsigned char appId, QObject* parent)
    : VexaClient(prefix, appId, parent, HeartbeatWaitMsec)
{
}

VexaClient::VexaClient(QString prefix, unsigned char appId, QObject* parent, int heartbeatWaitMsec)
    : VexaCache(prefix, appId, parent)
{
    const QString place = QStringLiteral("VexaClient::VexaClient(QString, quint8, QObject *)");
    QStringList errors = InitMasterCtlg(heartbeatWaitMsec);
    if (!errors.isEmpty()) {
        errors.prepend(QStringLiteral("Cannot communicate with Corvane"));
        throw VexaException(errors, place);
    }
    if (heartbeatWaitMsec > 0)
        WaitWhileProcsUnresponsive(UnresponsiveWaitMsec);
    errors = InitEntities();
    if (!errors.isEmpty()) {
        errors.prepend(QStringLiteral("Could not load entity information"));
        throw VexaException(errors, place);
    }
    mStartUTC = NowMsec();
}

quint64 VexaClient::ServerHeartbeat() const
{
    return ServerHeartbeatSHMEM();
}

unsigned char VexaClient::ServerRunState() const
{
    const VexaMasterCatalog* master = Master();
    return master ? VexaShm::Load(master->serverRunState) : 0;
}

QStringList VexaClient::InitMasterCtlg()
{
    return InitMasterCtlg(HeartbeatWaitMsec);
}

QStringList VexaClient::InitMasterCtlg(int heartbeatWaitMsec)
{
    QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
    QString text;
    QSharedMemory* segment = AttachToShmem(MasterShmemKey(), QSharedMemory::ReadOnly, &code, &text);
    if (!segment) {
        return QStringList{QStringLiteral("Cannot find Corvane shared memory"),
                           QStringLiteral("key: [%1]").arg(MasterShmemKey()),
                           QStringLiteral("Error: [%1]").arg(text)};
    }
    mMasterQSharedMem = segment;
    auto* master = static_cast<VexaMasterCatalog*>(segment->data());
    SetMaster(master);
    gOperatorID = VexaShm::Load(master->operatorId);

    if (heartbeatWaitMsec <= 0)
        return QStringList();
    const quint64 first = ServerHeartbeat();
    QElapsedTimer timer;
    timer.start();
    bool moved = false;
    while (!moved && timer.elapsed() < heartbeatWaitMsec) {
        QThread::yieldCurrentThread();
        QThread::msleep(1);
        moved = ServerHeartbeat() != first;
    }
    if (moved)
        return QStringList();
    SetMaster(nullptr);
    DetachShmem(mMasterQSharedMem);
    delete mMasterQSharedMem;
    mMasterQSharedMem = nullptr;
    return QStringList{QStringLiteral("Corvane heartbeat is not active")};
}

// A processor the server marked unresponsive for a missed heartbeat (a
// starved host, a stall shorter than the rings hold) is back with a later
// one: a client made meanwhile would hold none of its entities for its
// whole life, and a viewer would find no channels to show.
void VexaClient::WaitWhileProcsUnresponsive(int msec) const
{
    const VexaMasterCatalog* master = Master();
    if (!master)
        return;
    const auto anyStalled = [this, master] {
        for (int p = 0; p < 255; ++p)
            if (VexaShm::Load(master->procRunStates[p]) == Vexa::RunStateUnresponsive &&
                !ProcIsOffline(quint8(p)))
                return true;
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    while (anyStalled() && timer.elapsed() < msec)
        QThread::msleep(10);
}

QStringList VexaClient::InitEntities()
{
    QStringList errors;
    const VexaMasterCatalog* master = Master();
    if (!master)
        return errors;
    const char* place = "QStringList VexaClient::InitEntities()";
    for (int p = 0; p < 255; ++p) {
        if (!IsLoadable(VexaShm::Load(master->procRunStates[p])))
            continue;
        const QStringList procErrors = InitProcCtlg(quint8(p));
        if (!procErrors.isEmpty()) {
            errors.append(QStringLiteral("ERROR: %1 - could not load shared memory information for processor "
                                         "[%2].<br>Details: %3")
                              .arg(QString::fromLatin1(place))
                              .arg(p)
                              .arg(procErrors.join(QStringLiteral("<br>"))));
            continue;
        }
        const VexaProcessorCatalog* pc = ProcCtlg(quint8(p));
        for (int m = 0; m < 255; ++m) {
            if (!pc || !IsLoadable(VexaShm::Load(pc->moduleRunStates[m])))
                continue;
            const QStringList modErrors = InitModCtlg(quint8(p), quint8(m));
            if (!modErrors.isEmpty()) {
                errors.append(QStringLiteral("ERROR: %1 - could not load shared memory information for module "
                                             "[%2] on processor [%3].<br>Details: %4")
                                  .arg(QString::fromLatin1(place))
                                  .arg(m)
                                  .arg(p)
                                  .arg(modErrors.join(QStringLiteral("<br>"))));
            }
        }
    }
    return errors;
}

QStringList VexaClient::InitProcCtlg(unsigned char p)
{
    const char* place = "QStringList VexaClient::InitProcCtlg(quint8)";
    const unsigned char state = ProcRunState(p);
    if (p >= 255 || !IsLoadable(state)) {
        const QString msg =
            QStringLiteral("Cannot load info for proc[%1] info because it has runstate[%2]").arg(p).arg(state);
        LogError(msg, place);
        return QStringList{msg};
    }
    if (!mQSharedMems[p])
        mQSharedMems[p] = new VexaEntityQSharedMems;
    if (mQSharedMems[p]->Proc())
        return QStringList();
    const QString key = ProcShmemKEY(p, Prefix());
    QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
    QString text;
    QSharedMemory* segment = AttachToShmem(key, QSharedMemory::ReadOnly, &code, &text);
    if (!segment) {
        const QString msg = QStringLiteral("Could not attach to shmem[%1] for proc[%2] - errNo[%3] errStr[%4]")
                                .arg(key)
                                .arg(p)
                                .arg(int(code))
                                .arg(text);
        LogError(msg, place);
        return QStringList{msg};
    }
    mQSharedMems[p]->Proc() = segment;
    VexaEntityCtlgsSHMEM* table = Ctlgs(p);
    if (!table) {
        table = new VexaEntityCtlgsSHMEM;
        SetCtlgs(p, table);
    }
    table->Set(0, static_cast<unsigned char*>(segment->data()));
    return QStringList();
}

QStringList VexaClient::InitModCtlg(unsigned char p, unsigned char m)
{
    const char* place = "QStringList VexaClient::InitModCtlg(quint8, quint8)";
    if (p >= 255 || !mQSharedMems[p]) {
        const QStringList errors = InitProcCtlg(p);
        if (!errors.isEmpty())
            return errors;
    }
    const unsigned char state = ModuleRunState(p, m);
    if (m >= 255 || !IsLoadable(state)) {
        const QString msg =
            QStringLiteral("Cannot load mod[%1] for proc[%2] because its runstate is [%3]").arg(m).arg(p).arg(state);
        LogError(msg, place);
        return QStringList{msg};
    }
    const QString key = ModShmemKEY(p, m, Prefix());
    if (mQSharedMems[p]->Module(m)) {
        const QString msg =
            QStringLiteral("Shmem key[%1] for proc[%2] mod[%3] already exists").arg(key).arg(p).arg(m);
        LogError(msg, place);
        return QStringList{msg};
    }
    QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
    QString text;
    QSharedMemory* segment = AttachToShmem(key, QSharedMemory::ReadOnly, &code, &text);
    if (!segment) {
        const QString msg = QStringLiteral("Could not attach to shmem[%1] for proc[%2] mod[%3] - errNo[%4] errStr[%5]")
                                .arg(key)
                                .arg(p)
                                .arg(m)
                                .arg(int(code))
                                .arg(text);
        LogError(msg, place);
        return QStringList{msg};
    }
    mQSharedMems[p]->Module(m) = segment;
    VexaEntityCtlgsSHMEM* table = Ctlgs(p);
    if (!table) {
        table = new VexaEntityCtlgsSHMEM;
        SetCtlgs(p, table);
    }
    table->Set(1 + m, static_cast<unsigned char*>(segment->data()));
    return QStringList();
}

void VexaClient::Update()
{
    const qint64 now = NowMsec();
    if (now - mLastCheckUTC < CheckIntervalMsec)
        return;
    const quint64 h = ServerHeartbeat();
    if (h <= mHeartbeatSeen && ServerRunState() == VexaMasterCatalog::ServerRunning && h != mHeartbeatReported) {
        mHeartbeatReported = h;
        emit ServerTimeout();
    }
    mLastCheckUTC = now;
    mHeartbeatSeen = h;
}

qint64 VexaClient::ElapsedMsec() const
{
    return NowMsec() - mStartUTC;
}
