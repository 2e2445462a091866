// The process object of the main program. Created right after the cache
// server and before the main window, it owns for the whole suite the
// file-save server and the one file saver of the main program, keeps the
// server's network configuration (interface address, UDP or TCP), launches
// the application programs into the slots of its application table,
// supervises them by their heartbeats, closes, kills and restarts them, lists
// the runnable applications from their description files and acts on every
// message the applications send. It answers requests addressed to the
// operator for its own two properties and passes recording requests to the
// file-save server, and relays the server's hardware, error and discovery
// signals to the main window.
//
// A program whose process ends without its closed notice (killed, crashed)
// leaves its slot at once, its log is closed and the user is told; when it
// is the stimulation program, or that program is closed as unresponsive or
// killed by a close, processor 1's stimulation is switched off first. The
// main program's end switches it off too (SwitchStimulationOff), and so
// does the first look at processor 1 after a run that did not end cleanly.
//
// Threads: constructed, started, stopped and deleted on the main thread.
// After Start the core, the server and the file-save server live on the core
// thread (this QThread), whose timer drives all periodic work: 5 ms for the
// first 10 s of program time, 10 ms after, idle for the first 5 s. Slots
// invoked by signals from other threads are queued to it. The main window
// calls the application-table operations (ActiveApps, ActiveAppCount,
// CloseAllApps, SetAppCloseAction, HasAppCloseActionWaitingOnUser,
// RunnableApps, SetAppsTracked, SetAppsStartPaused) directly from its own
// thread; they go through the table's lock and hand out copies.
//
// The camera manager and the camera recorder are the core's children (their
// slots run on the core thread), created with the core and deleted by its
// destructor; the recorder follows the file-save server's recordings and the
// main saver's segments.
#pragma once

#include <QDomDocument>
#include <QList>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <atomic>

#include "AbstractCorvaneProcess.h"
#include "CorvaneAppTable.h"

class CameraManager;
class CameraRecorder;
class CorvaneAppRecord;
class CorvaneFileSaveServer;
class QTimer;
class VexaServer;
struct CorvaneAppClosingMsg;
struct CorvaneAppMessage;
struct CorvaneEvent;
struct CorvaneLogMessage;
struct CorvaneSignalFocusIn;

class CorvaneCore : public AbstractCorvaneProcess
{
    Q_OBJECT
public:
    static const QString Key_IP4ModePrev;  // "Key_IP4Mode"
    static const QString Key_IP4AddrPrev;  // "Key_IP4Addr"
    static const QString MainSaverLabel;   // "Main Corvane FileSave instance"
    // The program that plays stimulation, found by name as the viewers are
    // ("Pulse Wright"): when it ends without closing, or is closed as
    // unresponsive, the core switches processor 1's stimulation off.
    static const QString StimulationAppName;
    static bool IsStimulationApp(const QString& appName);

    // Network modes: UDP, TCP, and none (after a failed configuration).
    enum NetMode
    {
        NetModeUdp = 0,
        NetModeTcp = 1,
        NetModeNone = 2
    };
    // Close-all requests.
    enum CloseAllRequest
    {
        CloseAllNone = 0,
        CloseAllAsking = 3,
        CloseAllWithoutAsking = 4
    };

    static constexpr int QuietStartMsec = 5000;
    static constexpr int FastTimerMsec = 5;
    static constexpr int SlowTimerMsec = 10;
    static constexpr int FastPeriodMsec = 10000;
    static constexpr int StartWaitMsec = 3000;
    static constexpr int StopWaitMsec = 10000;
    static constexpr int CloseWaitMsec = 20000;
    static constexpr int RecStopWaitMsec = 10000;

    // Throws CorvaneException: "VexaServer arg was NULL.", "Could not
    // initialize File Save manager.", "CorvaneCore initialization FAILED".
    CorvaneCore(VexaServer* server, QSettings* settings, QObject* parent = nullptr);
    ~CorvaneCore() override;

    // ---- Thread ----
    bool Start();
    bool Stop();
    // From now on each pass of the core's thread beats the server's
    // heartbeat too, so that it does not wait for the main thread's timer.
    // The main program switches it on once its window is complete: before,
    // discovery waits for the window as it always did.
    void SetServerBeat(bool on) { mServerBeat.store(on); }
    QThread* RunThread() const { return mRunThread.load(std::memory_order_acquire); }

    VexaServer* Server() const { return mServer; }
    CorvaneFileSaveServer* FileSaveServer() const { return mFileSaveServer; }
    FileSaver* MainFileSaver() const { return mMainSaver; }
    CameraManager* CamManager() const { return mCamManager; }
    CameraRecorder* CamRecorder() const { return mCamRecorder; }

    // ---- Network configuration ----
    // Written on the core thread, read by the window on every refresh.
    int NetMode() const { return mNetMode.load(std::memory_order_acquire); }
    quint32 NetAddress() const { return mNetAddr.load(std::memory_order_acquire); }

    // ---- Settings ----
    bool LoadSettings(QSettings* settings) override;
    bool SaveSettings(QSettings* settings) override;
    virtual void LoadMutableSettings();
    virtual void LoadMutableSettings(QSettings* settings);

    // ---- Messages and own properties ----
    bool HandleConfigReq(VexaConfigPacket* pkt) override;
    bool HandleConfigAck(VexaConfigPacket* pkt) override;
    bool GenProps() override;
    // The words of a type-6 launch text, read no further than the packet
    // (payloadBytes from the type on) and the record.
    static QStringList LaunchTextParts(const CorvaneEvent* event, int payloadBytes);
    // A log message's text (its length field bounded by the packet) and
    // method, control characters removed, and its level (at most 5).
    static QString LogMessageText(const CorvaneLogMessage* msg, int payloadBytes, QString* method, int* level);

    // ---- Application table (main window's thread or core thread) ----
    // Name -> copy of every application that has sent a heartbeat; empty
    // when there is none.
    QMultiMap<QString, CorvaneAppInfo> ActiveApps() const { return mApps.Active(); }
    int ActiveAppCount() const { return mApps.ActiveCount(); }
    QList<quint16> AllocatedAppRecords() const { return mApps.Allocated(); }
    bool AppInfo(quint16 appID, CorvaneAppInfo* info) const { return mApps.Info(appID, info); }
    void SetAppsTracked(bool tracked) { mAppsTracked.store(tracked); }
    bool AppsTracked() const { return mAppsTracked.load(); }
    void SetAppsStartPaused(bool paused) { mAppsStartPaused.store(paused); }
    bool AppsStartPaused() const { return mAppsStartPaused.load(); }
    void CloseAllApps(bool withoutAsking);
    bool ClosingAll() const { return mClosingAll.load(); }
    // A close-all request that the core thread has not yet taken up.
    bool CloseAllPending() const { return mCloseAllRequest.load() != CloseAllNone; }
    void SetAppCloseAction(quint16 appID, int action) { mApps.SetCloseAction(appID, action); }
    int AppCloseAction(quint16 appID) const { return mApps.CloseAction(appID); }
    bool HasAppCloseActionWaitingOnUser() const { return mApps.HasCloseActionWaitingOnUser(); }

    // ---- Runnable applications (any thread) ----
    QList<QDomDocument> RunnableApps() const;
    bool FindAppByName(QString part, QString& name, QString& binPath) const;
    bool FindAppForTask(CorvaneEvent* event, QString& name, QString& binPath, QStringList& args) const;
    QString AppsDirPath() const { return mAppsDirPath; }

    // ---- Stimulation at the end of a run and after one that did not end ----
    // Whether processor 1's "Stim Enable" reads on in the cache, or a
    // stimulation program holds a slot. Any thread.
    bool StimulationMayBeOn() const;
    // When StimulationMayBeOn: asks processor 1 for stimulation off straight
    // at the instrument (the main program's own forwarding may be what is
    // stopping) and waits up to waitMs for its answer in the cache. The
    // sentence that says what was done (empty: nothing was asked); *confirmed
    // whether the answer came. Any thread; blocks the caller.
    QString SwitchStimulationOff(int waitMs, bool* confirmed = nullptr);
    // Before Start: the previous run of the main program did not end (what
    // says so, for the user). Once processor 1 is found, stimulation that is
    // still on with no stimulation program here is switched off and the user
    // told; a clean start leaves the instrument as it is.
    void SetUncleanEndBefore(const QString& what) { mUncleanEnd = what; }

    // ---- Closing (core thread, or the calling thread while not started) ----
    bool DeleteApp(quint16 appID, bool prompt);
    bool DeleteAllApps(bool prompt);
    void OnAppCloseMsg(quint16 appID, CorvaneAppClosingMsg* msg);
    void AppsUpdateDeleteList();
    int PendingDeletionCount() const { return mPendingDeletion.size(); }

signals:
    void AppHeartbeatRcvd(quint16 port, quint32 beatCount);
    void AppFailedToStart(QString errMsg);
    void AppUnresponsive(QString appName, quint16 appID);
    void AppShuttingDown(QString appName, quint16 appID);
    void AppCloseTimedout(QString appName, quint16 appID);
    void AppCloseIgnored(QString appName, quint16 appID);
    void AppRunning(QString appName, quint16 appID);
    void AppsChanged();
    void AppsCloseStatus(int count, int total);
    void AppsPromptUserToDelete(QString appName, quint16 appID);
    void AppLaunchEvent();
    void HardwareChanged(quint8 procID);
    void HardwareError(quint8 procID);
    void HardwareError(quint8 procID, quint8 modID);
    void VexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot, QString msg);
    void NetCfgChanged();
    void FileSaverSelectionPropsChanged();
    void OnEDFConvert(QStringList files);

public slots:
    void OnNewModule(quint8 procID, quint8 modID);
    void OnHardwareError(quint8 procID);
    void OnHardwareError(quint8 procID, quint8 modID);
    void OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot, QString msg);
    void HandleVexaServerError(quint32 code, QString msg);
    void HandleAppRecordMsg(quint16 appID, QString msg);
    void HandleAppEventLaunchRequest(CorvaneEvent* event);
    void HandleAppEventSignalFocusIn(CorvaneSignalFocusIn* focus);
    void HandleAppMessage(CorvaneAppMessage* msg, quint8 appID);
    void HandleAppMessage(CorvaneAppMessage* msg);
    void HandleLogMessage(CorvaneLogMessage* msg, quint8 appID);
    void HandleLogMessage(CorvaneLogMessage* msg);
    void HandleAppLaunchRequest(QString appName, QString appBinPath, QStringList appArgs);
    void HandleAppFailedToStart(quint16 appID);
    void HandleAppUnresponsive(quint16 appID);
    void HandleAppRunning(quint16 appID);
    // A launched process ended: unless it closed (its closed notice) or the
    // core closed it, its slot is freed at once and the user is told.
    void HandleAppEnded(quint16 appID);
    void HandleAppCloseRequest(quint16 appID);
    void HandleAppKillRequest(quint16 appID);
    void HandleAppResetTimeoutRequest(quint16 appID);
    void OnHardwareChanged(quint8 procID);
    void OnSettingsChanged();
    void OnSettingsChanged(QSettings* settings);
    bool SetNetCfg(quint32 ip4, int mode);
    void UpdateNetCfg();

protected slots:
    void Update();
    void EarlyUpdates() {}

protected:
    void run() override;

    bool InitFileSaveServer();
    bool Init(QSettings* settings);
    bool InitVexaServer(QSettings* settings);
    void ConnectCore();
    bool StartPrivate();
    bool StopPrivate();

    // The launch by text of a type-6 message and the viewer requests 7 to 9;
    // payloadBytes is what the packet holds from the type on. A message
    // (fromMessage) acts only for a sender that holds a slot; the slots
    // called in-process pass false.
    void LaunchFromMessage(const CorvaneEvent* event, int payloadBytes, quint8 appID, bool fromMessage);
    void WriteLogMessage(const CorvaneLogMessage* msg, int payloadBytes, quint8 appID, bool fromMessage);
    // Whether a message from appID may act: the sender holds a slot (or, for
    // the focus, is the main program itself, id 0).
    bool SenderHoldsSlot(quint8 appID) const;

    // Supervision and close-wait periods; the defaults are the suite's.
    // Tests shorten them to see a whole supervision cycle in seconds.
    quint32 mAppStartUpTimeoutMsec;
    quint32 mAppRunningTimeoutMsec;
    int mCloseWaitMsec = CloseWaitMsec;
    // Where the runnable applications' bundles lie.
    QString mAppsDirPath;

private:
    enum class WaitResult
    {
        Closed,
        Refused,
        TimedOut
    };
    WaitResult CloseWait(CorvaneAppRecord* record);
    // The look at processor 1 that SetUncleanEndBefore asks for (core
    // thread, from the first tick on).
    void CheckStimulationAfterUncleanEnd();
    bool StimulationAppHoldsSlot() const;
    bool StimEnableReadsOn() const;
    void TakeLastNotice(CorvaneAppRecord* record, qint64 graceMsec);
    // Asks processor 1 to switch stimulation off for the stimulation
    // program that is gone or about to be killed; the sentence that tells
    // the user (empty for other programs, and when it was asked for this
    // program before).
    QString StopStimulationOf(CorvaneAppRecord* record);
    // Waits for the record's start-up thread; then its process or none.
    static void KillProcess(CorvaneAppRecord* record);
    static void TerminateProcess(CorvaneAppRecord* record);

    std::atomic<QThread*> mRunThread{nullptr};
    std::atomic<QThread*> mStopThread{nullptr};
    QTimer* mUpdateTimer = nullptr;
    qint64 mLastSecondTick = 0;
    FileSaver* mMainSaver = nullptr;
    bool mTimerSlowed = false;
    std::atomic<int> mNetMode{NetModeUdp};
    std::atomic<quint32> mNetAddr{0};
    VexaServer* mServer = nullptr;
    CameraManager* mCamManager = nullptr;
    CameraRecorder* mCamRecorder = nullptr;
    CorvaneFileSaveServer* mFileSaveServer = nullptr;
    std::atomic<int> mCloseAllRequest{CloseAllNone};
    std::atomic<bool> mClosingAll{false};
    bool mPromptBeforeDelete = false;
    std::atomic<bool> mAppsTracked{true};
    std::atomic<bool> mAppsStartPaused{false};
    std::atomic<bool> mServerBeat{false};
    CorvaneAppTable mApps;
    QList<CorvaneAppRecord*> mPendingDeletion;
    // The core thread's own object on the settings file it was given (a child).
    QSettings* mOwnSettings = nullptr;
    QString mUncleanEnd;
};
