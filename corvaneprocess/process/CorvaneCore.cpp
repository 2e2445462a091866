/*
 * Runs the core of the system on its own thread. The constructor sets up the file-save server, the
 * network, the main saver and the settings on the caller's thread; Start() then launches run() and
 * moves the core, the server and the file-save server to the new thread, where a timer drives
 * Update(). Stop() clears the running flag and waits: the next Update() closes the applications,
 * hands the objects to the thread that called Stop() and lets the event loop end. Requests from
 * other threads, such as closing all applications, are likewise left in atomics for Update() to
 * pick up.
 */
#include "CorvaneCore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppRecord.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaver.h"
#include "FileSaverNev.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetTypes.h"
#include "VexaNetUtil.h"
#include "VexaServer.h"
#include "VexaThreadRegistry.h"

#include <mutex>

// These strings are keys in the settings file. Under a changed key the stored value is no longer
// found, and InitVexaServer falls back to UDP and the wired subnet.
const QString CorvaneCore::Key_IP4ModePrev = QStringLiteral("Key_IP4Mode");
const QString CorvaneCore::Key_IP4AddrPrev = QStringLiteral("Key_IP4Addr");
const QString CorvaneCore::MainSaverLabel = QStringLiteral("Main Corvane FileSave instance");

namespace {

const char* const kCtorLocation = "CorvaneCore::CorvaneCore(VexaServer *, QSettings *, QObject *)";
// Keeps the first three octets of an address; the last one plays no part in a comparison of
// subnets.
constexpr quint32 kSubnetMask = 0xFFFFFF00u;

void Log(int level, const QString& msg, const char* where)
{
    VexaCache::RLog(level, msg, QLatin1String(where));
}

// The server as the base's cache, refused before the base is built so that a
// null server is reported as such.
VexaServer* CheckedServer(VexaServer* server)
{
    if (!server) {
        const QString msg = QStringLiteral("VexaServer arg was NULL.");
        Log(VexaLogger::LOG_ERROR, msg, kCtorLocation);
        throw CorvaneException(msg, QLatin1String(kCtorLocation));
    }
    return server;
}

QString Dotted(quint32 ip4)
{
    return QHostAddress(ip4).toString();
}

// Yields until pred holds or ms pass; whether it held.
template <typename Pred> bool YieldUntil(Pred pred, qint64 ms)
{
    // The condition is tested before the first sleep, so one that already holds costs no wait. The
    // loop handles no events: what it waits for has to come about without this thread's event
    // loop.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // One last look, since the condition may have come true during the final sleep.
        if (t.elapsed() > ms)
            return pred();
        QThread::yieldCurrentThread();
        QThread::usleep(200);
    }
    return true;
}

} // namespace

CorvaneCore::CorvaneCore(VexaServer* server, QSettings* settings, QObject* parent)
    : AbstractCorvaneProcess(CheckedServer(server), settings, parent),
      mAppStartUpTimeoutMsec(CorvaneAppRecord::DefaultStartUpTimeoutMsec),
      mAppRunningTimeoutMsec(CorvaneAppRecord::DefaultRunningTimeoutMsec),
      mAppsDirPath(CorvaneAppDescriptions::DefaultAppsDirPath()), mNetAddr(VexaWiredSubnet()), mServer(server)
{
    const QString location = QLatin1String(kCtorLocation);
    // A child: it moves to the core thread with the core, and goes with it
    // should the construction fail below.
    mCamManager = new CameraManager(int(CameraManager::DEFAULT_FRAME_RATE), server, this);
    mCamRecorder = new CameraRecorder(server, this);
    // On failure no file-save server has been assigned, so this branch has nothing to delete,
    // unlike the one after Init().
    if (!InitFileSaveServer()) {
        const QString msg = QStringLiteral("Could not initialize File Save manager.");
        Log(VexaLogger::LOG_ERROR, msg, kCtorLocation);
        throw CorvaneException(msg, location);
    }
    InitBase();
    if (!Init(settings)) {
        const QString msg = QStringLiteral("CorvaneCore initialization FAILED");
        Log(VexaLogger::LOG_ERROR, msg, kCtorLocation);
        // The destructor does not run for a constructor that throws.
        delete mFileSaveServer;
        // The base class is already built and is still destroyed after the throw, so no pointer to
        // the deleted server or its saver is left behind.
        mFileSaveServer = nullptr;
        mFileSaveCache = nullptr;
        mMainSaver = nullptr;
        throw CorvaneException(msg, location);
    }
    // From here on the core thread reads and writes the settings file
    // through an object of its own: a QSettings object is not to be shared
    // between threads, and the caller's object stays the GUI thread's. As a
    // child it moves to the core thread with the core.
    if (settings) {
        // Writes the caller's pending changes to the file before a second object is opened on it.
        settings->sync();
        mOwnSettings = new QSettings(settings->fileName(), settings->format(), this);
        mSettings = mOwnSettings;
    }
}

// The order here matters: the thread ends first, then the users of the main saver let go of it,
// then the saver goes with the file-save server, and the application records and cameras follow.
// Each step relies on the earlier ones having ended whatever could still use the object it
// deletes.
CorvaneCore::~CorvaneCore()
{
    // A differing thread is only logged. The objects were moved to the thread that called Stop(),
    // so that is the one expected to delete them.
    QThread* stopThread = mStopThread.load();
    if (stopThread && stopThread != QThread::currentThread())
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Destructor called from thread[%1] that is not Stop() thread[%2]")
                .arg(QStringLiteral("0x%1").arg(quintptr(QThread::currentThread()), 16, 16, QLatin1Char('0')),
                     QStringLiteral("0x%1").arg(quintptr(stopThread), 16, 16, QLatin1Char('0'))),
            Q_FUNC_INFO);
    if (isRunning())
        Stop();
    // The recorder no longer reads the main saver, which goes with the
    // server.
    if (mCamRecorder) {
        // Both callbacks hold the saver's plain pointer, captured in ConnectCore(), and have to be
        // dropped before the saver is deleted.
        mCamRecorder->FollowRecording(nullptr);
        mCamRecorder->TellFilesTo(nullptr);
    }
    // The file-save server stops and deletes the main saver with the others.
    delete mFileSaveServer;
    mFileSaveServer = nullptr;
    mFileSaveCache = nullptr;
    mMainSaver = nullptr;
    disconnect();
    if (mServer && mSettings)
        mServer->WriteSettings(mSettings);
    // Records still in the table or waiting for deletion: their start-up
    // threads are waited for before they go (a record is a QThread).
    const QList<quint16> ids = mApps.Allocated();
    for (quint16 id : ids) {
        CorvaneAppRecord* record = mApps.Record(id);
        mApps.Take(id, record);
        mPendingDeletion << record;
    }
    for (CorvaneAppRecord* record : qAsConst(mPendingDeletion)) {
        // Waits just for the start-up thread. Ending the program itself is not done here.
        record->WaitStarted();
        delete record;
    }
    mPendingDeletion.clear();
    // The recorder first: it ends its files and lets the cameras' rings go.
    delete mCamRecorder;
    mCamRecorder = nullptr;
    // As children of the core both would go with it anyway; deleting them by hand fixes the order.
    // A deleted child leaves its parent's list, so it is not deleted twice.
    delete mCamManager;
    mCamManager = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

bool CorvaneCore::InitFileSaveServer()
{
    VexaMasterCatalog* master = mServer->MasterCatalog();
    // A new UUID for each core keeps its shared memory prefix apart from that of an earlier run.
    if (!master || !master->SetFileSaverShmemPrefix(QUuid::createUuid().toString()))
        return false;
    try {
        mFileSaveServer = new CorvaneFileSaveServer(mServer, nullptr, nullptr);
    } catch (const CorvaneException&) {
        return false;
    }
    // Both pointers name one object. The destructor deletes it through mFileSaveServer, so the
    // cache pointer is marked as not owning.
    mFileSaveCache = mFileSaveServer;
    mOwnsFileSaveCache = false;
    return true;
}

// Goes from the network to the main saver, its settings and finally the signal connections. Any
// false return makes the constructor throw, so a core that exists has passed every step. Null
// settings are allowed: the steps that need them are skipped and the defaults stay.
bool CorvaneCore::Init(QSettings* settings)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("CorvaneCore - INITIALIZING..."), Q_FUNC_INFO);
    mApps.Clear();
    if (!InitVexaServer(settings)) {
        mServer->Stop();
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize server network"), Q_FUNC_INFO);
        return false;
    }
    GenProps();
    mSettings = settings;
    bool ok = false;
    try {
        const quint16 trialId = FileSaveNewID();
        mMainSaver = NewNevSaver(trialId, MainSaverLabel);
        if (!mMainSaver) {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to create new FileSaver trialID[%1]").arg(trialId),
                Q_FUNC_INFO);
            return false;
        }
        FileSaveRegisterSaverProps(mMainSaver);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("CorvaneCore - SETTINGS LOADING..."), Q_FUNC_INFO);
        // Has to come before the synchronisation set-up below, which is built from the saver's
        // properties.
        ok = LoadSettings(settings);
        if (ok) {
            if (settings)
                mMainSaver->SaveSettings(settings);
            FileSaveInitDigTrigs(trialId);
            // The stored recording-synchronisation configuration is applied
            // as a request would be, so sync sends only once bound here.
            mFileSaveServer->ConfigSync(mMainSaver->UUID(), FileSaver::SyncConfig(trialId, mMainSaver->Props()));
            if (settings)
                mServer->LoadSettings(settings);
            // Connected last, so signals sent while the settings load do not reach the core's
            // slots.
            ConnectCore();
        } else {
            AddError(QStringLiteral("Settings file could not be loaded"));
        }
        Log(ok ? VexaLogger::LOG_DEBUG : VexaLogger::LOG_ERROR,
            QStringLiteral("CorvaneCore - SETTINGS %1LOADED").arg(ok ? QString() : QStringLiteral("NOT ")),
            Q_FUNC_INFO);
    } catch (const CorvaneException& e) {
        // Turned into a false return with the messages kept by AddError(); the constructor then
        // cleans up and throws its own exception.
        const QString details = e.Messages().join(QLatin1Char('|'));
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Caught CorvaneException - details:[%1]").arg(details),
            Q_FUNC_INFO);
        AddError(details);
        return false;
    }
    return ok;
}

// Looks for an interface on the stored subnet, then on the other known subnet, then settles for
// localhost, and passes the first hit to SetNetCfg(). For example, with the wired subnet and UDP
// stored, no wired interface and a wireless one present, the result is the wireless interface with
// TCP; with neither present it is localhost with UDP.
bool CorvaneCore::InitVexaServer(QSettings* settings)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("VexaServer - CHECKING STATE..."), Q_FUNC_INFO);
    if (!mServer->IsRunning())
        mServer->Start();
    int mode = NetModeUdp;
    quint32 address = VexaWiredSubnet();
    if (settings) {
        mode = settings->value(Key_IP4ModePrev, int(NetModeUdp)).toInt();
        address = settings->value(Key_IP4AddrPrev, VexaWiredSubnet()).toUInt();
    }
    if (mode > NetModeTcp || mode < NetModeUdp)
        mode = NetModeUdp;  // 2 is stored after a failed configuration
    quint32 iface = FindIP4Interface(address, kSubnetMask);
    if (!iface) {
        // An address on neither subnet, such as the 0 stored after a failed configuration, counts
        // as not wired, so the wired subnet is tried next.
        const bool wired = (address & kSubnetMask) == VexaWiredSubnet();
        const quint32 other = wired ? VexaWirelessSubnet() : VexaWiredSubnet();
        iface = FindIP4Interface(other, kSubnetMask);
        // Applies just to the fallback: a stored wireless address that is found at once keeps its
        // stored mode. A fallback to the wired subnet keeps the mode too.
        if (other == VexaWirelessSubnet())
            mode = NetModeTcp;
    }
    if (!iface) {
        // The wireless attempt may have left the mode at TCP, which SetNetCfg() refuses for
        // localhost.
        mode = NetModeUdp;
        iface = Vexa::LocalhostIP4;
    }
    const bool ok = SetNetCfg(iface, mode);
    Log(ok ? VexaLogger::LOG_DEBUG : VexaLogger::LOG_ERROR,
        QStringLiteral("VexaServer - STATE IS %1").arg(ok ? QStringLiteral("VALID") : QStringLiteral("INVALID")),
        Q_FUNC_INFO);
    if (!ok)
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not set Network Config to IP4[%1] with Mode[%2]")
                .arg(Dotted(iface), mode == NetModeUdp ? QStringLiteral("UDP") : QStringLiteral("TCP")),
            Q_FUNC_INFO);
    return ok;
}

void CorvaneCore::ConnectCore()
{
    connect(mServer, &VexaServer::Message, this, &AbstractCorvaneProcess::Message);
    connect(mServer, &VexaServer::Error, this, &CorvaneCore::HandleVexaServerError);
    connect(mServer, &VexaServer::HardwareChanged, this, &CorvaneCore::OnHardwareChanged);
    connect(mServer, QOverload<quint8>::of(&VexaCache::HardwareError), this,
            QOverload<quint8>::of(&CorvaneCore::OnHardwareError));
    connect(mServer, QOverload<quint8, quint8>::of(&VexaCache::HardwareError), this,
            QOverload<quint8, quint8>::of(&CorvaneCore::OnHardwareError));
    connect(mServer, &VexaCache::VexaErrMsg, this, &CorvaneCore::OnVexaErrMsg);
    connect(mServer, &VexaServer::NewModule, this, &CorvaneCore::OnNewModule);
    connect(mServer, &VexaServer::NewProcessor, mFileSaveServer, &CorvaneFileSaveCache::HandleNewProc,
            Qt::UniqueConnection);
    connect(mFileSaveServer, &CorvaneFileSaveCache::RecordingChanged, mCamRecorder,
            &CameraRecorder::OnRecordingChanged, Qt::UniqueConnection);
    if (mMainSaver) {
        connect(this, &CorvaneCore::OnEDFConvert, mMainSaver, &FileSaver::HandleEDFConvert);
        connect(mMainSaver, &FileSaver::StartingSavingSegment, mCamRecorder, &CameraRecorder::NewVideoSegmentRequest,
                Qt::UniqueConnection);
        // The videos end with the data however the recording ends, also when
        // the saver stops by itself.
        FileSaver* saver = mMainSaver;
        // The callbacks capture these local copies and not the core itself, so they stay valid
        // until the destructor clears them.
        VexaServer* server = mServer;
        mCamRecorder->FollowRecording([saver, server] {
            CameraRecorder::FollowedRecording r;
            if (const VexaRecordTrialDesc* d = saver->TrialDesc()) {
                // Status and stop time are read under the saver's block write lock, so that the
                // pair belongs to one moment.
                std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
                r.status = d->status;
                r.stopTime = d->stopTime;
            }
            // A recording whose files could not be closed keeps no stop time:
            // its data ended a moment ago, not a ring of frames back.
            if (r.status == Corvane::RecStopped && r.stopTime == 0 && server)
                r.stopTime = server->ProcClock(1);
            r.dataClock = server ? server->ProcClock(1) : 0;
            return r;
        });
        // The videos are listed with the recording's files.
        mCamRecorder->TellFilesTo([saver](QStringList names) { saver->SetCompanionFiles(names); });
    }
}

// ---------------------------------------------------------------------------
// Relays of the server's signals

void CorvaneCore::OnNewModule(quint8 procID, quint8 modID)
{
    // Only module 34 of processor 1 starts the reader, and only when the server confirms that it
    // exists.
    if (mServer->EntityExists(procID, modID) && procID == 1 && modID == 34)
        InitDigTrigReader();
}

void CorvaneCore::OnHardwareError(quint8 procID)
{
    // Passed on as the core's own signal, so listeners connect to the core and need not know the
    // server.
    emit HardwareError(procID);
}

void CorvaneCore::OnHardwareError(quint8 procID, quint8 modID)
{
    emit HardwareError(procID, modID);
}

void CorvaneCore::OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot,
                               QString msg)
{
    emit VexaErrMsg(type, time, proc, mod, port, slot, msg);
}

void CorvaneCore::HandleVexaServerError(quint32 code, QString msg)
{
    emit Error(code, msg, false);
}

void CorvaneCore::OnHardwareChanged(quint8 procID)
{
    emit HardwareChanged(procID);
}

// ---------------------------------------------------------------------------
// Network configuration

bool CorvaneCore::SetNetCfg(quint32 ip4, int mode)
{
    if (mode != NetModeUdp && mode != NetModeTcp) {
        // An invalid mode changes nothing: the configuration in force stays, unlike a failure
        // further down, which clears it.
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Invalid IP4 mode [%1]").arg(mode), Q_FUNC_INFO);
        emit NetCfgChanged();
        return false;
    }
    // Finds the local interface on the subnet of ip4. It is this address that is remembered at the
    // end, while the server is set up from ip4.
    const quint32 iface = FindIP4Interface(ip4, kSubnetMask);
    bool ok = iface != 0;
    if (ok && mode == NetModeUdp) {
        ok = mServer->InitDefaultUdp(ip4);
        if (!ok)
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("VexaServer::InitDefaultUDP() failed for IP4-Addr[%1]").arg(Dotted(ip4)), Q_FUNC_INFO);
    } else if (ok) {
        if (ip4 == Vexa::LocalhostIP4) {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Invalid IP4 addr/mode combo - addr[%1] mode[%2]")
                    .arg(Dotted(ip4), Vexa::IP4ModeLabel(quint32(mode))),
                Q_FUNC_INFO);
            ok = false;
        } else {
            // TCP addresses the device and not this computer: host number 1 on the same subnet. A
            // last octet of 57 becomes 1, and the first three stay.
            const quint32 instrument = (ip4 & kSubnetMask) | 1u;
            ok = mServer->InitDefaultTcp(instrument);
            if (!ok)
                Log(VexaLogger::LOG_ERROR,
                    QStringLiteral("VexaServer::InitDefaultTCP() failed for IP4-Addr[%1]").arg(Dotted(instrument)),
                    Q_FUNC_INFO);
        }
    }
    if (ok) {
        mNetAddr = iface;
        mNetMode = mode;
    } else {
        // Leaves no half-made configuration. The stored 0 also makes UpdateNetCfg() return at
        // once, so nothing is retried until SetNetCfg() is called again.
        mServer->ClearNetConfig();
        mNetMode = NetModeNone;
        mNetAddr = 0;
    }
    // Sent after success and failure alike; a listener has to read the mode and address to tell
    // which it was.
    emit NetCfgChanged();
    return ok;
}

// Follows a change of this computer's address within the same subnet, for instance when its last
// octet goes from 20 to 35. Update() calls it about once a second.
void CorvaneCore::UpdateNetCfg()
{
    if (mNetAddr == 0)
        return;
    const quint32 now = FindIP4Interface(mNetAddr, kSubnetMask);
    // With no interface found, as when the network is briefly gone, the present configuration is
    // kept and the next call looks again.
    if (now == 0 || now == mNetAddr)
        return;
    Log(VexaLogger::LOG_WARNING,
        QStringLiteral("The network IPv4 interface changed from[%1] to[%2]").arg(Dotted(mNetAddr.load()), Dotted(now)),
        Q_FUNC_INFO);
    if (mFileSaveServer && mFileSaveServer->ActiveRecCount() > 0) {
        Log(VexaLogger::LOG_INFO, QStringLiteral("Stopping all FileSaver recordings..."), Q_FUNC_INFO);
        // Recordings end before the server's network is set up anew. The wait is bounded, and the
        // new configuration follows in either case.
        mFileSaveServer->StopAllRecordings(true);
        YieldUntil([this] { return mFileSaveServer->ActiveRecCount() == 0; }, RecStopWaitMsec);
    }
    // The mode is carried over; only the address is new.
    SetNetCfg(now, mNetMode.load());
}

// ---------------------------------------------------------------------------
// Thread

bool CorvaneCore::Start()
{
    if (isRunning())
        return true;
    if (!StartPrivate()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not start CorvaneCore"), Q_FUNC_INFO);
        return false;
    }
    return true;
}

// A handshake with run(): this side waits until run() has published its thread, then moves the
// objects there, and run() waits for the move to show. The move has to be made here because a
// QObject can be pushed only from the thread it lives on, not pulled by the new one.
bool CorvaneCore::StartPrivate()
{
    start(QThread::HighestPriority);
    if (!YieldUntil([this] { return RunThread() != nullptr; }, StartWaitMsec)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not start CorvaneCore thread"), Q_FUNC_INFO);
        return false;
    }
    QThread* runThread = RunThread();
    moveToThread(runThread);
    mServer->moveToThread(runThread);
    // The file-save server serves its socket on the thread that updates it.
    if (mFileSaveServer)
        mFileSaveServer->moveToThread(runThread);
    return true;
}

void CorvaneCore::run()
{
    VexaThreadRegistry::RegisterThread(this,
                                       QStringLiteral("CorvaneCore @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    Log(VexaLogger::LOG_INFO, QStringLiteral("CorvaneCore run thread - STARTING"), Q_FUNC_INFO);
    mStopThread.store(nullptr);
    mRunThread.store(QThread::currentThread());
    // The timer below is a child of the core, and Qt wants a child created, and a timer started,
    // on the thread its parent lives on.
    const bool moved = YieldUntil([this] { return thread() == QThread::currentThread(); }, StartWaitMsec);
    if (moved) {
        // Set before the timer starts: Update() takes a cleared flag for a request to stop.
        SetRunning(true);
        mUpdateTimer = new QTimer(this);
        connect(mUpdateTimer, &QTimer::timeout, this, &CorvaneCore::Update);
        mUpdateTimer->start(FastTimerMsec);
        // Returns after StopPrivate() has called exit().
        exec();
    } else {
        SetRunning(false);
        mRunThread.store(nullptr);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("CorvaneCore not moved to run thread"), Q_FUNC_INFO);
    }
    Log(VexaLogger::LOG_INFO, QStringLiteral("CorvaneCore run thread - EXITING"), Q_FUNC_INFO);
    VexaThreadRegistry::RemoveThread(this);
}

// One tick of the core thread. A stop request comes before everything else; then come the duties
// that run from the first tick, then those held back by the quiet start, and last the work done
// once a second or on request.
void CorvaneCore::Update()
{
    // The timer still ticks although the flag is off, so Stop() has asked for the end.
    if (!Running()) {
        const bool ok = StopPrivate();
        // When the applications could not be closed the flag goes on again and the core carries
        // on; a new Stop() is needed to try once more.
        SetRunning(!ok);
        if (ok) {
            QThread* to = mStopThread.load();
            if (!to) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("No thread to move CorvaneCore to after run thread exits"),
                    Q_FUNC_INFO);
            } else {
                // Done while this thread still runs, since it alone can push the objects away.
                // exit() has been called by now, but the event loop ends only after this slot
                // returns.
                moveToThread(to);
                mServer->moveToThread(to);
                if (mFileSaveServer)
                    mFileSaveServer->moveToThread(to);
            }
        }
        return;
    }
    // The server's heartbeat beats on this thread too: its own timer lives
    // on the main thread, whose paints a loaded host stretches to seconds,
    // and every application would take such a pause for Corvane's death.
    if (mServerBeat.load())
        mServer->Update();
    // Not held back by the quiet start: a stimulation left on by a run that
    // died goes off the moment processor 1 is found.
    if (!mUncleanEnd.isEmpty())
        CheckStimulationAfterUncleanEnd();
    const qint64 t = QDateTime::currentMSecsSinceEpoch() - gStartUTC;
    // Until then the file-save update, the network check and requests to close all applications
    // wait as well.
    if (t <= QuietStartMsec)
        return;
    MonitorVexaTraffic();
    if (mFileSaveServer)
        mFileSaveServer->Update();
    UpdateBase();
    // Happens once: the timer begins fast and is restarted with the slower interval for the rest
    // of the run.
    if (!mTimerSlowed && t > FastPeriodMsec) {
        mTimerSlowed = true;
        mUpdateTimer->start(SlowTimerMsec);
    }
    if (t - mLastSecondTick > 1000) {
        AppsUpdateDeleteList();
        // Rounded down to a whole second so that late ticks do not add up. With the last tick at
        // 60000, t = 61234 passes and stores 61000; the next pass comes with the first tick after
        // 62000, not after 62234.
        mLastSecondTick = t - t % 1000;
        UpdateNetCfg();
    }
    const int request = mCloseAllRequest.load();
    if (request != CloseAllNone) {
        // Done here so that records are handled on the thread that owns them. The argument says
        // whether the user may be asked.
        if (!DeleteAllApps(request != CloseAllWithoutAsking))
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to delete all Corvane Apps"), Q_FUNC_INFO);
        // Cleared even when the closing failed, so a failed request is logged once and not
        // repeated at every tick.
        mCloseAllRequest.store(CloseAllNone);
    }
}

bool CorvaneCore::StopPrivate()
{
    // The applications go first, while the server still runs. A failure returns before the timer
    // or the server is stopped, which is what lets Update() carry on.
    if (!DeleteAllApps(false)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to stop CorvaneCore"), Q_FUNC_INFO);
        return false;
    }
    // Closed records whose processes have ended go now, on the thread that
    // owns them, rather than with the core on another thread.
    AppsUpdateDeleteList();
    if (mUpdateTimer)
        mUpdateTimer->stop();
    mServer->Stop();
    // Only asks the event loop to end; Update() still moves the objects before run() goes on.
    exit(0);
    return true;
}

// Asks for the stop and waits; the work is done by the next Update() on the core thread. The
// caller's thread is noted because the objects are moved to it. False means that the thread had
// not ended within StopWaitMsec, for example because an application could not be closed.
bool CorvaneCore::Stop()
{
    SetRunning(false);
    mStopThread.store(QThread::currentThread());
    if (!isRunning())
        return true;
    const bool stopped = WaitTH(this, false, StopWaitMsec);
    if (!stopped)
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not stop CorvaneCore thread"), Q_FUNC_INFO);
    return stopped;
}

// ---------------------------------------------------------------------------
// Settings

bool CorvaneCore::LoadSettings(QSettings* settings)
{
    // No settings counts as success, which lets Init() finish on the defaults.
    if (!settings)
        return true;
    const bool base = AbstractCorvaneProcess::LoadSettings(settings);
    // Both results are taken before they are combined, so a failed base load does not keep the
    // file-save properties from loading.
    const bool props = mFileSaveServer && mFileSaveServer->LoadProps(settings);
    return base && props;
}

void CorvaneCore::LoadMutableSettings()
{
    // Changes written through another object of the same file show after a sync.
    if (mOwnSettings)
        mOwnSettings->sync();
    LoadMutableSettings(mSettings);
}

// Reloads the base's settings only. The file-save properties and the network configuration stay as
// they are, unlike in LoadSettings() and Init().
void CorvaneCore::LoadMutableSettings(QSettings* settings)
{
    if (settings && !AbstractCorvaneProcess::LoadSettings(settings))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not load settings on AbstractCorvaneProcess"), Q_FUNC_INFO);
}

void CorvaneCore::OnSettingsChanged()
{
    LoadMutableSettings();
}

void CorvaneCore::OnSettingsChanged(QSettings* settings)
{
    // The sender's object belongs to its own thread; the core reads its own.
    if (mOwnSettings) {
        LoadMutableSettings();
        return;
    }
    // Reached only when the core was built without settings and so has no object of its own.
    LoadMutableSettings(settings);
}

bool CorvaneCore::SaveSettings(QSettings* settings)
{
    // Null is a failure here, while LoadSettings() accepts it: there is nowhere to write.
    if (!settings)
        return false;
    AbstractCorvaneProcess::SaveSettings(settings);
    mServer->WriteSettings(settings);
    settings->setValue(QStringLiteral("Key_CorvaneVersionMajor"), 1);
    settings->setValue(QStringLiteral("Key_CorvaneVersionMinor"), 14);
    // After a failed configuration this stores NetModeNone and, below, address 0. InitVexaServer()
    // accepts both and falls back to UDP and a subnet search.
    settings->setValue(Key_IP4ModePrev, mNetMode.load());
    settings->setValue(Key_IP4AddrPrev, uint(mNetAddr.load()));
    if (mFileSaveServer)
        mFileSaveServer->SaveProps(settings);
    return true;
}

// ---------------------------------------------------------------------------
// Runnable applications

QList<QDomDocument> CorvaneCore::RunnableApps() const
{
    // No list is kept in the core: this call and the two searches below pass the directory on each
    // time, and the searches give their results through the reference parameters.
    return CorvaneAppDescriptions::RunnableApps(mAppsDirPath);
}

bool CorvaneCore::FindAppByName(QString part, QString& name, QString& binPath) const
{
    return CorvaneAppDescriptions::FindAppByName(mAppsDirPath, part, name, binPath);
}

bool CorvaneCore::FindAppForTask(CorvaneEvent* event, QString& name, QString& binPath, QStringList& args) const
{
    return CorvaneAppDescriptions::FindAppForTask(mAppsDirPath, event, name, binPath, args);
}
