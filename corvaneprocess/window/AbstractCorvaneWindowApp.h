// The main-window base of every application program. A program's start-up
// code sets its globals and constructs its window, which derives from this.
//
// The base attaches the program to the main program's shared memory (its
// VexaClient, from the launch arguments) and creates the application process
// object; refuses to start, by throwing CorvaneException, when the identity
// it was given is invalid; runs the 50 ms tick (client, process object, then
// the derived window's Update); restores and stores the window geometry and
// applies the layout arguments; builds the Help menu and a Ctrl+Q shortcut;
// runs the close protocol with the core (closing notices) on every close;
// warns when the main program's server stops answering; opens the settings
// dialog and the About box; and asks the core to open the single-channel
// spike viewer. Modal boxes go through the process's CorvanePrompt.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QMultiMap>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "SettingDesc.h"

class CorvaneAppCore;
class QMenu;
class QMenuBar;
class QSettings;
class QShortcut;
class VexaClient;
struct VexaConfigPacket;

class AbstractCorvaneWindowApp : public QMainWindow
{
    Q_OBJECT
public:
    static const QString KEY_Size;         // "KEY_Size"
    static const QString KEY_TopLeft;      // "KEY_TopLeft"
    static const QString Grp_DlgSettings;  // "GRP_SettingsForSettingsDialog"
    static constexpr int UpdateIntervalMsec = 50;

    // appFilePath: QCoreApplication::applicationFilePath(); args: the
    // program's arguments with "APP_START_TIME=" and its start time added;
    // pid: QCoreApplication::applicationPid(). Throws CorvaneException.
    AbstractCorvaneWindowApp(QString appName, QString appFilePath, QStringList args, quint64 pid,
                             QWidget* parent = nullptr);
    ~AbstractCorvaneWindowApp() override;

    void InitBase();
    void LoadSettingsBase(QSettings* settings);
    void ApplyLayoutArgs();
    void WriteSettingsBase(QSettings* settings);
    void SetupMenuBase(QMenuBar* bar);
    void ConnectPrivate();

    static void HandleStartupArgs(QStringList args);
    static QMap<QString, QVariant> GetSettingsGrp(QSettings* settings, QString group);
    static void AddSettingsGrp(QSettings* settings, QMap<QString, QVariant> map, QString group);

    void Quit() { close(); }
    void RequestEventViewerApp(quint32 signalGUID, quint32 sourcePropGUID);
    void SetMsgLevel(int level) { mMsgLevel = level; }
    int MsgLevel() const { return mMsgLevel; }
    // Logs and posts a close event; the close runs on the GUI thread.
    void HandleSigFromOS(int sig);

    QString AppName() const { return mAppName; }
    VexaClient* Client() const { return mClient; }
    CorvaneAppCore* AppCore() const { return mAppCore; }
    QSettings* AppSettings() const { return mSettings; }
    bool Initialized() const { return mInitialized; }
    bool Shown() const { return mShown; }
    qint64 UpdateCount() const { return mUpdateCount; }
    QMessageBox* TimeoutBox() { return &mTimeoutBox; }
    QMenu* FileMenu() const { return mFileMenu; }
    QMenu* HelpMenu() const { return mHelpMenu; }
    QMenu* ToolsMenu() const { return mToolsMenu; }

    // Whether the window has anything to show: true after the base
    // constructor; a viewer without signals clears it, and its start-up
    // then shows a box instead of the window.
    bool mSignalsAvailable = true;

public slots:
    void ShowLogMsg(int level, QString msg, QString method = QString());
    void MsgDlg(QString msg = QString());

protected slots:
    virtual void Update() = 0;
    virtual bool AcceptCloseRequest() = 0;
    virtual void OnQuit();
    virtual void OnAbout();
    virtual void HandleServerTimeout();
    virtual void OnTimeoutMsgBoxFinished(int ret);
    virtual bool HandleConfigReq(VexaConfigPacket* pkt) = 0;
    virtual bool HandleConfigAck(VexaConfigPacket* pkt) = 0;
    virtual void GetUserEditableSettings(QMultiMap<QString, SettingDesc>& settings);
    virtual void UpdateUserEditableSettings() {}
    void ShowSettingsDialog();

protected:
    virtual QIcon AppIcon() { return QIcon(); }
    virtual QString AppVersion() { return QString(); }
    virtual void LoadSettings(QSettings*) {}
    virtual void WriteSettings(QSettings*) {}
    // The stored geometry (the window's own size, its frame's corner), or
    // the defaults given for absent keys; a corner whose 100 x 100 square
    // lies on no screen gives the default corner. Nothing without settings.
    void RestoreGeometry(QSettings* settings, QSize defaultSize, QPoint defaultTopLeft);

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    bool mInitialized = false;
    bool mValid = true;
    bool mShown = false;
    bool mHideRestoreOption = false;
    bool mRestartRequested = false;
    QMessageBox mMsgBox;
    int mMsgLevel = 1;
    QMessageBox mTimeoutBox;
    // The server heartbeat when the time-out was asked about.
    quint64 mHeartbeatAtTimeout = 0;
    VexaClient* mClient = nullptr;
    CorvaneAppCore* mAppCore = nullptr;
    QSettings* mSettings = nullptr;
    QMenu* mFileMenu = nullptr;
    QMenu* mHelpMenu = nullptr;
    QMenu* mToolsMenu = nullptr;
    qint64 mUpdateCount = 0;
    QTimer mUpdateTimer;

private slots:
    void UpdatePrivate();

private:
    QString mAppName;
    QShortcut* mQuitShortcut = nullptr;
};
