// The process object of an application program. The application window base
// creates exactly one, right after the program's VexaClient, and drives it
// from its 50 ms timer on the GUI thread (it is never started as a thread).
//
// It reads the identity arguments the core gave the program at launch,
// opens the program's settings (a meta settings file remembering the
// settings file used last, and the application settings themselves), turns
// termination signals into an orderly close of the window, publishes the
// heartbeat once a second and the closing notices of the close protocol,
// and answers requests addressed to the application.
//
// Signals: SIGINT and SIGTERM only write their number into a pipe; a socket
// notifier on the GUI thread reads it, logs and asks the window to close.
// The fault signals (SIGFPE, SIGILL, SIGABRT, SIGSEGV) write a note to
// standard error with async-signal-safe calls, restore the default action
// and raise the signal again, so the process ends instead of re-entering
// the faulting code.
#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include "AbstractCorvaneProcess.h"

class AbstractCorvaneWindowApp;
class CorvaneAppCore;
class QWidget;
class VexaClient;

// The application's process object and window (the window sets its own at
// the end of its construction).
extern CorvaneAppCore* gAppCore;
extern AbstractCorvaneWindowApp* gAppGUI;

// The handler of the six signals.
void POSIX_SigHandlerFunc(int sig);

class CorvaneAppCore : public AbstractCorvaneProcess
{
    Q_OBJECT
public:
    static const QString KEY_LastSettingsFile;  // "SettingsKey_LastUsedSettingsFile"
    static const QString KEY_RestoreSettings;   // "KEY_RestoreSettings"
    static constexpr qint64 HeartbeatIntervalMsec = 1000;
    static constexpr qint64 TrafficIntervalMsec = 100;

    // Throws CorvaneException for a null client.
    CorvaneAppCore(VexaClient* client, QString appName, QString appFilePath, QStringList args, quint64 pid,
                   QSettings* settings, QWidget* parent);
    ~CorvaneAppCore() override;

    void Init(QSettings* settings);
    QSettings* SettingsInstance(QString path);

    // ---- Start-up arguments ----
    static quint16 AppIdFromArgs(QStringList args);
    static quint8 CorvaneIdFromArgs(QStringList args);
    static QString ShmemPrefixFromArgs(QStringList args);
    static qint64 CorvaneTimeFromArgs(QStringList args);
    static qint64 AppTimeFromArgs(QStringList args);
    static QString SettingsFilePathFromArgs(QStringList args);
    static QString AppArg(QStringList args, QString key);

    VexaClient* Client() const { return mClient; }
    QStringList Args() const { return mArgs; }
    QString AppName() const { return mAppName; }
    QString AppFilePath() const { return mAppFilePath; }
    quint64 Pid() const { return mPid; }
    qint64 CorvaneStartUTC() const { return mCorvaneStartUTC; }
    qint64 AppStartUTC() const { return mAppStartUTC; }
    QSettings* AppSettings() const { return mAppSettings; }
    QSettings* MetaSettings() const { return mMetaSettings; }
    QString SettingsFilePath() const { return mSettingsFilePath; }
    bool RestoreSettings() const { return mRestoreSettings; }
    void SetRestoreSettings(bool restore) { mRestoreSettings = restore; }
    bool IgnoreServerTimeout() const { return mIgnoreServerTimeout; }
    void SetIgnoreServerTimeout(bool ignore) { mIgnoreServerTimeout = ignore; }
    quint32 HeartbeatCount() const { return mHeartbeatCnt; }

    virtual bool Update(bool unused = false);
    bool PublishHeartbeat();
    void PublishClosing(int status, QString text);
    void PublishTimedEvent(QString a, QString b);

    bool HandleConfigReq(VexaConfigPacket* pkt) override;
    bool GenProps() override { return true; }
    bool LoadSettings(QSettings* settings) override;
    bool SaveSettings(QSettings* settings) override;

    static void HandleSigFromOS(int sig);
    // The signals the handler is installed for, in order of installation.
    static const int HandledSignals[6];

protected slots:
    virtual void HandleServerTimeout() {}

private:
    void InstallSignalHandlers();
    void RemoveSignalHandlers();
    // Reads the signal numbers the handler wrote and acts on them.
    void OnSignalPipe();

    VexaClient* mClient;
    QStringList mArgs;
    QString mAppFilePath;
    quint64 mPid;
    QString mAppName;
    qint64 mCorvaneStartUTC = 0;
    qint64 mAppStartUTC = 0;
    bool mRestoreSettings = true;
    QString mSettingsFilePath;
    QSettings* mMetaSettings = nullptr;
    QSettings* mAppSettings = nullptr;
    qint64 mLastTrafficPass = 0;
    qint64 mLastHeartbeat = 0;
    quint32 mHeartbeatCnt = 0;
    bool mIgnoreServerTimeout = false;
    QSocketNotifier* mSignalNotifier = nullptr;
};
