/*
 * Turns launch arguments into a running window in two stages: the constructor builds the client,
 * then the core on top of it, and InitBase later places the window. After that a timer tick drives
 * both objects and the derived window, while move and resize events keep the stored geometry
 * current. The settings object comes from the core, so geometry is neither read nor written until
 * the core exists. Quit actions, the shortcut and OS signals all end in closeEvent, where the
 * derived class may refuse. The time-out question is a separate path that can end the program by
 * itself.
 */
#include "AbstractCorvaneWindowApp.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>

#include "AboutDialog.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "CorvanePrompt.h"
#include "SettingsDlg.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

// These texts are the names under which values are stored, so changing one makes values already
// saved under the old name unreachable.
const QString AbstractCorvaneWindowApp::KEY_Size = QStringLiteral("KEY_Size");
const QString AbstractCorvaneWindowApp::KEY_TopLeft = QStringLiteral("KEY_TopLeft");
const QString AbstractCorvaneWindowApp::Grp_DlgSettings = QStringLiteral("GRP_SettingsForSettingsDialog");

namespace {

const QPoint kDefaultTopLeft(100, 100);
const QSize kDefaultSize(900, 500);

// The text between the first "=" and the next "=" (or the end).
QString ValueOf(const QString& arg)
{
    // "DBGMSG=hello" gives "hello", "X=a=b" gives "a", and text without "=" gives an empty string.
    return arg.section(QLatin1Char('='), 1, 1);
}

// "a:b" as two decimal integers; false unless exactly two parts remain.
bool TwoInts(const QString& text, int* a, int* b)
{
    // Empty parts are dropped before counting, so "10::20" still reads as 10 and 20, while empty
    // text yields no parts and is refused.
    const QStringList parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    // Both outputs are written even when the result is false: "10:x" leaves 10 and 0. Callers must
    // use them only after true.
    bool okA = false, okB = false;
    *a = parts[0].toInt(&okA);
    *b = parts[1].toInt(&okB);
    return okA && okB;
}

void Log(int level, const QString& msg, const QString& where, bool copyToMain = false)
{
    // gAppID is read at each call, so lines logged before HandleStartupArgs has set it carry the
    // earlier value.
    VexaLogger::Log(int(gAppID), level, msg, where, copyToMain);
}

} // namespace

// Either completes with a client, a core and gAppGUI set, or throws with both objects deleted.
// Client and core receive this window's parent, not the window itself, and are deleted explicitly
// by release or the destructor.
AbstractCorvaneWindowApp::AbstractCorvaneWindowApp(QString appName, QString appFilePath, QStringList args,
                                                   quint64 pid, QWidget* parent)
    : QMainWindow(parent), mAppName(appName)
{
    const QString signature = QStringLiteral(
        "AbstractCorvaneWindowApp::AbstractCorvaneWindowApp(QString, QString, QStringList, quint64, QWidget *)");
    const QString prefix = CorvaneAppCore::ShmemPrefixFromArgs(args);
    const quint16 appId = CorvaneAppCore::AppIdFromArgs(args);
    VexaLogger::Trace(QStringLiteral("APP ID %1").arg(appId));

    // The destructor does not run for a constructor that throws.
    const auto release = [this] {
        // The core goes first because it was built with the client's pointer and must not outlive
        // it. Deleting a null pointer does nothing, so this works at any stage.
        delete mAppCore;
        mAppCore = nullptr;
        delete mClient;
        mClient = nullptr;
    };
    // A throwing constructor inside new frees its own memory and leaves mClient null, so nothing
    // needs releasing here. The exception is rethrown as CorvaneException so that callers handle
    // one type for both objects.
    try {
        mClient = new VexaClient(prefix, quint8(appId), parent);
    } catch (const VexaException& e) {
        const QString text = QStringLiteral("VexaClient threw exception:\n%1").arg(e.Messages().join(QLatin1Char('\n')));
        Log(VexaLogger::LOG_ERROR, text, signature);
        throw CorvaneException(text, QString());
    }
    // From here on the client exists, so each failure path has to call release before it throws.
    try {
        mAppCore = new CorvaneAppCore(mClient, appName, appFilePath, args, pid, nullptr, parent);
    } catch (const CorvaneException& e) {
        const QString text =
            QStringLiteral("CorvaneAppCore threw exception:\n%1").arg(e.Messages().join(QLatin1Char('\n')));
        Log(VexaLogger::LOG_ERROR, text, signature);
        release();
        throw CorvaneException(text, QString());
    }
    gdt(QStringLiteral("[%1]GUI - STARTING...").arg(appName));

    for (const QString& arg : qAsConst(args))
        if (arg.contains(QStringLiteral("DBGMSG")))
            Log(VexaLogger::LOG_INFO, ValueOf(arg), signature, true);

    // All three checks run before anything is thrown, so one failed start reports every problem.
    // With both IDs 0 the log gets two lines, and the exception carries the same two joined by
    // "<br>".
    QStringList failures;
    if (mClient->AppID() == 0)
        failures << QStringLiteral("Client ID [%1] is invalid.").arg(mClient->AppID());
    if (mClient->OperatorID() == 0)
        failures << QStringLiteral("Corvane ID [%1] is invalid.").arg(mClient->OperatorID());
    if (mClient->Prefix().contains(QStringLiteral("NOT_FOUND")))
        failures << QStringLiteral("Shared mem prefix [%1] is invalid.").arg(mClient->Prefix());
    if (!failures.isEmpty()) {
        Log(VexaLogger::LOG_ERROR, failures.join(QLatin1Char('\n')), signature, true);
        // The checks above read mClient, so it can be released only once the messages are
        // complete.
        release();
        throw CorvaneException(failures.join(QStringLiteral("<br>")), signature);
    }

    // Borrowed from the core and not deleted by this class. It may be null, which the settings
    // code here checks for.
    mSettings = mAppCore->AppSettings();
    connect(&mUpdateTimer, &QTimer::timeout, this, &AbstractCorvaneWindowApp::UpdatePrivate);
    connect(mClient, &VexaClient::ServerTimeout, this, &AbstractCorvaneWindowApp::HandleServerTimeout);
    connect(&mTimeoutBox, &QMessageBox::finished, this, &AbstractCorvaneWindowApp::OnTimeoutMsgBoxFinished);
    // The tick calls the pure virtual Update, so it must not fire before the derived constructor
    // has run. Starting the timer here is fine because it fires only from an event loop; running a
    // nested loop during base construction would break that.
    mUpdateTimer.start(UpdateIntervalMsec);
    mQuitShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q), this);
    mQuitShortcut->setContext(Qt::WindowShortcut);
    connect(mQuitShortcut, &QShortcut::activated, this, &QWidget::close);
    mMsgLevel = 1;

    // Non-modal and opened with show(), so the window stays usable, ticks go on, and the answer
    // arrives through the finished signal.
    mTimeoutBox.setModal(false);
    mTimeoutBox.setIcon(QMessageBox::Warning);
    mTimeoutBox.setWindowTitle(QStringLiteral("%1 Warning Message").arg(appName));
    mTimeoutBox.setText(QStringLiteral("Corvane appears to have timed out. Would you like to quit %1?").arg(appName));
    mTimeoutBox.setStandardButtons(QMessageBox::Ok | QMessageBox::Ignore | QMessageBox::Cancel);
    // Pressing Enter by reflex therefore keeps the program running.
    mTimeoutBox.setDefaultButton(QMessageBox::Cancel);

    // Set only after every check has passed, so the global never points at a window whose
    // construction failed.
    gAppGUI = this;
    mInitialized = true;

    gdt(QStringLiteral("[%1]GUI - STARTED").arg(appName));
    Log(VexaLogger::LOG_INFO,
        QStringLiteral("[%1] msec@CorvaneTime: [%2] was started")
            .arg(QDateTime::currentMSecsSinceEpoch() - mAppCore->CorvaneStartUTC())
            .arg(appName),
        signature, true);
}

AbstractCorvaneWindowApp::~AbstractCorvaneWindowApp()
{
    disconnect();
    // Incoming signals are cut before anything is deleted: the derived part is already gone, and a
    // late tick or time-out would call into it.
    if (mClient)
        disconnect(mClient, nullptr, this, nullptr);
    mTimeoutBox.disconnect(this);
    mUpdateTimer.stop();
    mUpdateTimer.disconnect(this);
    // Same order as release: the core holds the client's pointer.
    delete mAppCore;
    mAppCore = nullptr;
    delete mClient;
    mClient = nullptr;
    // A window created later may have taken the global over; its pointer must stay.
    if (gAppGUI == this)
        gAppGUI = nullptr;
}

void AbstractCorvaneWindowApp::ConnectPrivate()
{
    // The constructor already made these three connections. UniqueConnection turns a repeat into a
    // no-op; without it each tick would run twice.
    connect(&mUpdateTimer, &QTimer::timeout, this, &AbstractCorvaneWindowApp::UpdatePrivate, Qt::UniqueConnection);
    connect(mClient, &VexaClient::ServerTimeout, this, &AbstractCorvaneWindowApp::HandleServerTimeout,
            Qt::UniqueConnection);
    connect(&mTimeoutBox, &QMessageBox::finished, this, &AbstractCorvaneWindowApp::OnTimeoutMsgBoxFinished,
            Qt::UniqueConnection);
}

void AbstractCorvaneWindowApp::InitBase()
{
    // Stored geometry comes first so that launch arguments override it. The arguments apply even
    // when restoring is switched off.
    LoadSettingsBase(mSettings);
    ApplyLayoutArgs();
}

void AbstractCorvaneWindowApp::UpdatePrivate()
{
    // The question is about a Corvane that stopped: once its heartbeat
    // moves again it no longer holds.
    if (mTimeoutBox.isVisible() && mClient->ServerHeartbeat() != mHeartbeatAtTimeout) {
        // hide() does not emit finished, so OnTimeoutMsgBoxFinished does not run and the question
        // closes without an answer.
        mTimeoutBox.hide();
        VexaCache::RLog(VexaLogger::LOG_INFO, QStringLiteral("VexaServer answers again: time-out question closed"),
                        QString::fromLatin1(Q_FUNC_INFO));
    }
    // The derived Update comes last, so it works on a client and core already advanced in this
    // tick.
    mClient->Update();
    mAppCore->Update(false);
    Update();
    // Raised after Update returns, so the count is still 0 during the first tick and MsgDlg stays
    // silent there.
    ++mUpdateCount;
}

// ---------------------------------------------------------------------------
// Geometry

void AbstractCorvaneWindowApp::LoadSettingsBase(QSettings* settings)
{
    if (!mAppCore->RestoreSettings())
        return;
    RestoreGeometry(settings, kDefaultSize, kDefaultTopLeft);
}

void AbstractCorvaneWindowApp::RestoreGeometry(QSettings* settings, QSize defaultSize, QPoint defaultTopLeft)
{
    if (!settings)
        return;
    // Both values are read before resize and move, because on a visible window those raise events
    // that overwrite the stored ones. A stored size that does not convert becomes an invalid
    // QSize, and the default is used.
    const QSize size = settings->value(KEY_Size, defaultSize).toSize();
    const QPoint topLeft = settings->value(KEY_TopLeft, defaultTopLeft).toPoint();
    // Stored as the window's own size and its frame's corner, so that a
    // restart neither grows the window by its frame nor moves it.
    resize(size.isValid() ? size : defaultSize);
    move(topLeft);
    EnsureVisible(topLeft, defaultTopLeft, this);
}

void AbstractCorvaneWindowApp::ApplyLayoutArgs()
{
    const QStringList args = mAppCore->Args();
    // Each argument counts only if it parses; otherwise that step leaves the geometry alone. The
    // offset must come last since it adds to the current corner: position 100:200 with offset
    // 20:-10 ends at 120, 190. Without a position it shifts the restored corner.
    int a = 0, b = 0;
    if (TwoInts(CorvaneAppCore::AppArg(args, QStringLiteral("POSITION_TOP_LEFT=")), &a, &b))
        move(a, b);
    if (TwoInts(CorvaneAppCore::AppArg(args, QStringLiteral("WINDOW_SIZE=")), &a, &b))
        resize(a, b);
    if (TwoInts(CorvaneAppCore::AppArg(args, QStringLiteral("OFFSET_TOP_LEFT=")), &a, &b))
        move(pos() + QPoint(a, b));
}

void AbstractCorvaneWindowApp::WriteSettingsBase(QSettings* settings)
{
    if (!settings)
        return;
    settings->setValue(KEY_Size, size());
    settings->setValue(KEY_TopLeft, frameGeometry().topLeft());
}

void AbstractCorvaneWindowApp::moveEvent(QMoveEvent*)
{
    // Storing on each move keeps the settings current without waiting for a close. While mSettings
    // is still null, nothing is written.
    WriteSettingsBase(mSettings);
}

void AbstractCorvaneWindowApp::resizeEvent(QResizeEvent*)
{
    WriteSettingsBase(mSettings);
}

void AbstractCorvaneWindowApp::showEvent(QShowEvent*)
{
    // Means shown at least once; hiding the window does not reset it.
    mShown = true;
}

// ---------------------------------------------------------------------------
// Menus and dialogs

void AbstractCorvaneWindowApp::SetupMenuBase(QMenuBar* bar)
{
    if (!bar)
        return;
    // The bar is emptied before its menus are deleted, so the method can be called again to
    // rebuild them. Menu pointers fetched earlier are then dangling.
    bar->clear();
    delete mFileMenu;
    delete mHelpMenu;
    delete mToolsMenu;
    mFileMenu = new QMenu(tr("&File"), bar);
    mHelpMenu = new QMenu(tr("&Help"), bar);
    mToolsMenu = new QMenu(tr("&Tools"), bar);
    // The actions appear in the Help menu but belong to the File menu object, which has to live as
    // long as they are shown. File and Tools are created here without being added to the bar.
    auto* quit = new QAction(tr("&Quit Corvane Vovazo"), mFileMenu);
    quit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    auto* prefs = new QAction(tr("&Preferences"), mFileMenu);
    auto* about = new QAction(tr("&About %1...").arg(mAppName), mFileMenu);
    mHelpMenu->addAction(about);
    mHelpMenu->addSeparator();
    mHelpMenu->addAction(prefs);
    mHelpMenu->addSeparator();
    mHelpMenu->addAction(quit);
    bar->addMenu(mHelpMenu);
    // Two active Ctrl+Q bindings in one window would be ambiguous, and Qt
    // then fires neither: the Quit action takes the key over.
    if (mQuitShortcut)
        mQuitShortcut->setEnabled(false);
    connect(quit, &QAction::triggered, this, &AbstractCorvaneWindowApp::OnQuit);
    connect(about, &QAction::triggered, this, &AbstractCorvaneWindowApp::OnAbout);
    connect(prefs, &QAction::triggered, this, &AbstractCorvaneWindowApp::ShowSettingsDialog);
}

void AbstractCorvaneWindowApp::OnQuit()
{
    // Goes through closeEvent, so the derived class can still refuse.
    close();
}

void AbstractCorvaneWindowApp::OnAbout()
{
    AboutDialog about(mAppName, AppVersion(), AppIcon(), this);
    CorvanePrompt::Current()->Exec(&about);
}

void AbstractCorvaneWindowApp::GetUserEditableSettings(QMultiMap<QString, SettingDesc>&) {}

void AbstractCorvaneWindowApp::ShowSettingsDialog()
{
    // Lets the derived window store its current values first, so the dialog starts from the
    // present state.
    WriteSettings(mSettings);
    QMap<QString, QVariant> dialogSettings = GetSettingsGrp(mSettings, Grp_DlgSettings);
    // Gives the restore option a stored value before the dialog edits it; true matches the
    // fallback used when reading it back below.
    if (mSettings && !mSettings->contains(CorvaneAppCore::KEY_RestoreSettings))
        mSettings->setValue(CorvaneAppCore::KEY_RestoreSettings, true);
    QMultiMap<QString, SettingDesc> descs;
    if (!mHideRestoreOption)
        descs.insert(QStringLiteral("General"),
                     SettingDesc(CorvaneAppCore::KEY_RestoreSettings, tr("Restore Last Settings When App Loads"),
                                 QString::fromLatin1(QVariant(true).typeName()), QList<QVariant>(), QStringList()));
    GetUserEditableSettings(descs);
    {
        // The inner block destroys the dialog before its results are applied. The result of Exec
        // is not looked at, so the steps below run however the dialog was closed.
        SettingsDlg dlg(mClient, mSettings, descs, dialogSettings, QStringLiteral("Application Settings"), this);
        CorvanePrompt::Current()->Exec(&dlg);
    }
    UpdateUserEditableSettings();
    AddSettingsGrp(mSettings, dialogSettings, Grp_DlgSettings);
    // LoadSettingsBase asks the core, not the settings, whether to restore, so the edited choice
    // is handed over here.
    if (mSettings)
        mAppCore->SetRestoreSettings(mSettings->value(CorvaneAppCore::KEY_RestoreSettings, true).toBool());
}

QMap<QString, QVariant> AbstractCorvaneWindowApp::GetSettingsGrp(QSettings* settings, QString group)
{
    QMap<QString, QVariant> map;
    if (!settings)
        return map;
    // Strips the group so that "GRP_SettingsForSettingsDialog/Width" comes back as "Width", the
    // form AddSettingsGrp expects.
    const QString prefix = QStringLiteral("%1/").arg(group);
    const QStringList keys = settings->allKeys();
    for (const QString& key : keys)
        if (key.contains(group))
            map.insert(QString(key).remove(prefix), settings->value(key));
    return map;
}

void AbstractCorvaneWindowApp::AddSettingsGrp(QSettings* settings, QMap<QString, QVariant> map, QString group)
{
    if (!settings)
        return;
    // Must be paired with endGroup, or later writes such as KEY_Size would land inside this group.
    // Stored keys absent from the map are kept.
    settings->beginGroup(group);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->endGroup();
}

void AbstractCorvaneWindowApp::HandleStartupArgs(QStringList args)
{
    CorvanePrompt* prompt = CorvanePrompt::Current();
    // Needs the exact argument, and shows one box per argument, this one included. The boxes have
    // no parent because this static method needs no window.
    if (args.contains(QStringLiteral("SHOW_ARGS")))
        for (const QString& arg : qAsConst(args))
            prompt->Information(nullptr, QString(), QStringLiteral("Next app argument is [%1]").arg(arg));
    if (args.contains(QStringLiteral("DELAYED_START")))
        prompt->Information(nullptr, QString(), QStringLiteral("Hit \"OK\" when you are ready to continue."));
    // The last match wins, and text that is not a number sets gAppID to 0.
    for (const QString& arg : qAsConst(args))
        if (arg.contains(QStringLiteral("APP_ID=")))
            gAppID = ValueOf(arg).toLongLong();
}

void AbstractCorvaneWindowApp::MsgDlg(QString msg)
{
    // Drops messages until the first tick has completed, so start-up code calling this shows no
    // box.
    if (mUpdateCount < 1)
        return;
    CorvanePrompt::Current()->Information(nullptr, mAppName, msg);
}

void AbstractCorvaneWindowApp::ShowLogMsg(int level, QString msg, QString method)
{
    // Lower numbers pass: at the initial level of 1, levels 0 and 1 show a box and 2 does not.
    // Passing both texts to one arg call keeps a "%1" inside the method name from being replaced.
    if (level <= mMsgLevel)
        MsgDlg(QStringLiteral("ERROR: [%1] - %2").arg(method, msg));
}

// ---------------------------------------------------------------------------
// Messages to the core, closing, time-outs

void AbstractCorvaneWindowApp::RequestEventViewerApp(quint32 signalGUID, quint32 sourcePropGUID)
{
    // A plain byte array is only guaranteed 1-byte alignment, yet it is passed on as a
    // VexaConfigPacket below.
    alignas(4) quint8 buf[CorvaneAppMessages::SignalMessageBytes];
    // The elapsed time is cut to 32 bits, so it wraps after about 49.7 days.
    CorvaneAppMessages::SignalMessage(buf, CorvaneAppMessages::OpenEventViewer, mClient->OperatorID(),
                                      mClient->AppID(), quint32(mClient->ElapsedMsec()), signalGUID, sourcePropGUID);
    if (!VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(buf)))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to send application launch request!"),
            QString::fromLatin1(Q_FUNC_INFO));
}

void AbstractCorvaneWindowApp::HandleSigFromOS(int sig)
{
    VexaCache::RLog(VexaLogger::LOG_INFO, QStringLiteral("signal handler called - sigID[%1]").arg(sig),
                    QStringLiteral("void AbstractCorvaneWindowApp::HandleSigFromOS(int)"));
    // The event must be on the heap because the queue takes ownership and deletes it. It reaches
    // closeEvent without passing through QWidget::close().
    QCoreApplication::postEvent(this, new QCloseEvent);
}

void AbstractCorvaneWindowApp::closeEvent(QCloseEvent* event)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("called..."), QString::fromLatin1(Q_FUNC_INFO));
    // Announced before the derived class is asked, so each attempt sends Closing and then exactly
    // one of Closed or ClosingRefused.
    mAppCore->PublishClosing(CorvaneAppMessages::Closing, QString());
    if (AcceptCloseRequest()) {
        mAppCore->PublishClosing(CorvaneAppMessages::Closed,
                                 mRestartRequested ? QString::fromLatin1(CorvaneAppMessages::RestartText) : QString());
        WriteSettingsBase(mSettings);
        // Writes the settings out now, before the program starts to end.
        if (mSettings)
            mSettings->sync();
        event->accept();
        // Needed because a close event posted by HandleSigFromOS does not hide the window, so Qt's
        // quit on last window closed would not follow.
        QCoreApplication::quit();
    } else {
        mAppCore->PublishClosing(CorvaneAppMessages::ClosingRefused, QString());
        event->ignore();
    }
}

void AbstractCorvaneWindowApp::HandleServerTimeout()
{
    if (mAppCore->IgnoreServerTimeout())
        return;
    // UpdatePrivate closes the box as soon as the heartbeat differs from this value, so it must be
    // taken before the box is shown; a stale value would close it at the next tick.
    mHeartbeatAtTimeout = mClient->ServerHeartbeat();
    // With the window's inner area at 300, 200 the box opens at 400, 300.
    mTimeoutBox.move(geometry().topLeft() + QPoint(100, 100));
    mTimeoutBox.show();
    mTimeoutBox.raise();
    VexaCache::RLog(VexaLogger::LOG_INFO, QStringLiteral("Alerting App user that VexaServer timed out"),
                    QString::fromLatin1(Q_FUNC_INFO));
}

void AbstractCorvaneWindowApp::OnTimeoutMsgBoxFinished(int ret)
{
    // Ignore silences later time-outs through the flag HandleServerTimeout checks. Cancel matches
    // neither branch, so the next time-out signal asks again.
    if (ret == QMessageBox::Ignore) {
        mAppCore->SetIgnoreServerTimeout(true);
    } else if (ret == QMessageBox::Ok) {
        // The answer is not used here: the program quits even if the derived class refuses.
        AcceptCloseRequest();
        QCoreApplication::quit();
    }
}
