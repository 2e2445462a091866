// One launched application program in a slot of the core's application
// table: its identity, its launch arguments (the caller's followed by the
// identity arguments every application reads), the process and its
// supervision.
//
// The record is a QThread only to start the process: its run() starts the
// QProcess (up to six waits of 5 s), hands the process object to the
// creating (core) thread and ends. Supervision then runs on the core thread:
// a timer that looks, every CheckMsec, how long the program has been silent:
// since its last heartbeat (which the core's message handling counts), or
// since its start while it has sent none. Silent longer than the running
// time-out once heartbeats came, or than the start-up time-out before, it is
// reported unresponsive (with the silence measured) and the timer stops; the
// first heartbeat seen reports it running. So a hang is found within the
// time-out and a check of its last heartbeat, whenever it comes. The
// process's end is reported the moment the core thread sees it (AppEnded),
// whatever ended it: a killed or crashed program has no heartbeat left to
// miss.
//
// Threads: created, supervised and deleted on the core thread; name, id,
// program path, arguments, process id and heartbeat count may be read from
// any thread (the main window reads them through copies the table makes).
// The record must not be deleted while its start-up thread runs: the owner
// waits for it (WaitStarted) first.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>

class QProcess;

class CorvaneAppRecord : public QThread
{
    Q_OBJECT
public:
    static constexpr quint32 DefaultStartUpTimeoutMsec = 60000;
    static constexpr quint32 DefaultRunningTimeoutMsec = 30000;
    // How often supervision looks at the silence.
    static constexpr int CheckMsec = 250;
    // Waits for the process to start, each of StartWaitMsec.
    static constexpr int StartTries = 6;
    static constexpr int StartWaitMsec = 5000;

    CorvaneAppRecord(quint16 appId, QString name, QString binPath, QStringList args, quint8 operatorId,
                     QString shmemPrefix);
    // Stops the supervision timer and deletes the process object (the
    // process itself is left alone: the owner ends it first).
    ~CorvaneAppRecord() override;

    quint16 AppID() const { return mAppID; }
    QString Name() const { return mName; }
    QString BinPath() const { return mBinPath; }
    QString CommandLine() const { return mCommandLine; }
    QStringList Args() const { return mArgs; }
    qint64 ProcessID() const { return mPid.load(std::memory_order_acquire); }
    quint8 OperatorID() const { return mOperatorID; }
    QString ShmemPrefix() const { return mShmemPrefix; }

    int HeartbeatCount() const { return mHeartbeatCount.load(std::memory_order_relaxed); }
    void AddHeartbeat();
    int LastCount() const { return mLastCount; }
    // How long the program had been silent when it was found unresponsive
    // (0 before).
    qint64 SilentMsec() const { return mSilentMsec; }

    int CloseStatus() const { return mCloseStatus; }
    void SetCloseStatus(int status) { mCloseStatus = status; }
    // Whether the core has asked for stimulation off on this program's
    // account (once is enough: every later path only tells). Owner's thread.
    bool StimulationOffAsked() const { return mStimulationOffAsked; }
    void SetStimulationOffAsked() { mStimulationOffAsked = true; }

    bool PromptBeforeDelete() const { return mPromptBeforeDelete; }
    void SetPromptBeforeDelete(bool prompt) { mPromptBeforeDelete = prompt; }
    quint32 StartUpTimeoutMsec() const { return mStartUpTimeoutMsec; }
    quint32 RunningTimeoutMsec() const { return mRunningTimeoutMsec; }
    // Only before the process exists; false afterwards.
    bool SetStartUpTimeoutMsec(quint32 ms);
    // Restarts the timer with the new period when the process exists.
    bool SetRunningTimeoutMsec(quint32 ms);
    // Stops the supervision timer (owner's thread).
    void StopSupervision() { mTimer.stop(); }
    bool TimerActive() const { return mTimer.isActive(); }
    int TimerInterval() const { return mTimer.interval(); }

    // Starts the start-up thread (time-critical priority).
    void StartApp();
    // Waits for the start-up thread to end (bounded by the start-up tries);
    // true when it is not running. Owner's thread only.
    bool WaitStarted();
    // True once the start-up thread gave up on the process.
    bool StartFailed() const { return mStartFailed.load(std::memory_order_acquire); }
    // The process object once the start-up thread handed it over (null
    // before, and after a failed start). Owner's thread only.
    QProcess* Process() const;
    // Whether the process object exists and its process runs. Owner's thread
    // only.
    bool ProcessRunning() const;
    // How the ended process ended, for a user: "exit code N" or "killed by
    // signal N (name)". Owner's thread only.
    QString EndDescription() const;
    // Whether it ended by a signal or with an exit code other than 0.
    bool EndedAbnormally() const;

signals:
    void Log(int level, QString msg, QString method);
    void Message(quint16 uid, QString msg);
    void AppFailedToStart(quint16 uid);
    void AppUnresponsive(quint16 uid);
    void AppRunning(quint16 uid);
    void StartAppTimer();
    // The process ended (emitted on the core thread; also while the core
    // itself closes it).
    void AppEnded(quint16 uid);

public slots:
    void OnStarAppTimer();
    void OnAppTimerTimeout();

protected:
    void run() override;

private:
    const quint16 mAppID;
    const QString mName;
    const QString mBinPath;
    QString mCommandLine;
    std::atomic<qint64> mPid{0};
    QStringList mArgs;
    const quint8 mOperatorID;
    const QString mShmemPrefix;
    std::atomic<int> mHeartbeatCount{0};
    int mLastCount = -1;
    QTimer mTimer;
    // SteadyMsec() of the last heartbeat, and of the start of supervision
    // (a reset starts it again).
    std::atomic<qint64> mLastHeartbeatMs{0};
    qint64 mSupervisedSinceMs = 0;
    qint64 mSilentMsec = 0;
    QThread* mCreatingThread;
    std::atomic<QProcess*> mProcess{nullptr};
    int mCloseStatus = 0;
    quint32 mStartUpTimeoutMsec = DefaultStartUpTimeoutMsec;
    quint32 mRunningTimeoutMsec = DefaultRunningTimeoutMsec;
    bool mPromptBeforeDelete = false;
    bool mStimulationOffAsked = false;
    std::atomic<bool> mStartFailed{false};
};
