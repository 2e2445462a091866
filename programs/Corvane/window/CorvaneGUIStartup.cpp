// The main program's life on the main thread: start-up in a fixed order
// (logger, server, core process object, window), the event loop, and the
// tear-down in the reverse order with the start-up error box and the relaunch
// of a restart. Also the display of the logger's port bind failures.

#include "CorvaneGUI.h"

#include "CorvaneCommandLine.h"
#include "CorvaneCore.h"
#include "CorvaneCrashHandler.h"
#include "CorvaneException.h"
#include "CorvaneFirstPaint.h"
#include "CorvaneFunctions.h"
#include "CorvanePrompt.h"
#include "CorvaneResources.h"
#include "CorvaneSettings.h"
#include "CorvaneStartup.h"
#include "VexaCache.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaThreadRegistry.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const char* const kWhere = "static int CorvaneGUI::RunAsQtApplication(int, char **)";
const char* const kLockName = "Corvane.lock";

// The crash handler reaches the window only through gGUI, which is null
// before the window is complete and from the moment its deletion starts.
QObject* CurrentWindow()
{
    return gGUI;
}

void ShutDownWindowForSignal(int sig, std::ofstream* log)
{
    if (gGUI)
        gGUI->HandleSigFromOS(sig, log);
}

void InstallCrashHandlers()
{
    CorvaneCrashHandler::Install();
    CorvaneCrashHandler::SetWindowHooks(CurrentWindow, ShutDownWindowForSignal);
}

void RestoreDefaultSignals()
{
    CorvaneCrashHandler::RestoreDefaults();
}

// The start-up and tear-down waits: test, give up the processor briefly, test
// again, without processing events, for at most ms.
void SpinWait(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QThread::msleep(1);
}

void LogLine(int level, const QString& text)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(kWhere), false);
}

// One Corvane per user: a second one could bind neither the log nor the
// forwarding ports, and its server would remove the running one's shared
// memory. QLockFile records the holder's process, so the lock of a crashed
// Corvane is taken over. Null when the lock is held by another live process
// (*running is then true) or cannot be made at all (Corvane then runs
// without it). The lock is also the run's journal: only a clean end lets it
// go, so a lock taken over from a holder that no longer runs says that the
// last run ended otherwise (killed, crashed, or ended by a signal), and
// *uncleanEnd says so for the user.
std::unique_ptr<QLockFile> TakeInstanceLock(bool* running, QString* uncleanEnd)
{
    *running = false;
    uncleanEnd->clear();
    const QString folder = QDir::homePath() + QStringLiteral("/Corvane");
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << QStringLiteral("Could not create the folder [%1]; no single-instance lock").arg(folder);
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + QLatin1String(kLockName));
    // Never stale by age: only a holder that no longer runs frees the lock.
    lock->setStaleLockTime(0);
    qint64 pid = 0;
    QString host, application;
    const bool held = lock->getLockInfo(&pid, &host, &application);
    if (lock->tryLock(0)) {
        if (held)
            *uncleanEnd = QStringLiteral("Corvane did not end cleanly the last time it ran (process %1)").arg(pid);
        return lock;
    }
    if (lock->error() == QLockFile::LockFailedError)
        *running = true;
    else
        qWarning().noquote() << QStringLiteral("Could not take the single-instance lock [%1]")
                                    .arg(folder + QLatin1Char('/') + QLatin1String(kLockName));
    return nullptr;
}

// The level the log starts at: the one the user chose ("-d", else the
// settings' "Key_LoggingThreshold", WARNING when absent). Started at INFO
// and lowered once the core read the settings, a start wrote some fifty
// lines to the console and the log that the user never asked for.
quint8 StartLogLevel(const QStringList& args)
{
    const std::unique_ptr<QSettings> settings(CorvaneGUI::LastSettings());
    bool ok = false;
    int level = settings->value(QStringLiteral("Key_LoggingThreshold"), int(VexaLogger::LOG_WARNING)).toInt(&ok);
    if (!ok)
        level = VexaLogger::LOG_WARNING;
    for (const CorvaneCommandLine::LevelOption& option : CorvaneCommandLine(args).LevelOptions())
        if (option.level >= 0)
            level = option.level;
    return quint8(qBound(int(VexaLogger::LOG_CORE), level, int(VexaLogger::LOG_DEV)));
}

// The command line, applied: settings written for the core to read when it
// is created, the log threshold at once, the panels left out.
void ApplyCommandLine(const QStringList& args, QSettings* settings)
{
    const CorvaneCommandLine cmd(args);
    if (cmd.Loopback())
        settings->setValue(CorvaneCore::Key_IP4AddrPrev, uint(Vexa::LocalhostIP4));
    if (cmd.IP4Mode() >= 0)
        settings->setValue(CorvaneCore::Key_IP4ModePrev, cmd.IP4Mode());
    if (cmd.IgnoreSoftwareVersion())
        VexaCache::IgnoreInstSwVer = true;

    const QList<CorvaneCommandLine::LevelOption> levels = cmd.LevelOptions();
    for (const CorvaneCommandLine::LevelOption& option : levels) {
        if (option.level < 0) {
            LogLine(VexaLogger::LOG_WARNING,
                QStringLiteral("Invalid ccommand line parameter (%1) for debug log level (-d)").arg(option.text));
            continue;
        }
        VexaLogger::SetThreshold(VexaLogger::LogLevel(option.level));
        settings->setValue(QStringLiteral("Key_LoggingThreshold"), option.level);
    }

    CorvaneGUI::mPanelSuppressOption = cmd.SuppressOption();
    struct Panel
    {
        bool* flag;
        const char* name;
    };
    const Panel panels[] = {
        {&CorvaneGUI::isQSAnalogOutputUiSuppressed, "QSAnalogOutputUi"},
        {&CorvaneGUI::isQSDigitalOutputUiSuppressed, "QSDigitalOutputUi"},
        {&CorvaneGUI::isQSFastSettleUiSuppressed, "QSFastSettleUi"},
        {&CorvaneGUI::isQSFilterUiSuppressed, "QSFilterUi"},
        {&CorvaneGUI::isQSDigitalLoopbackUiSuppressed, "QSDigitalLoopbackUi"},
        {&CorvaneGUI::isQSDigitalCaptureOnBitChngSuppressed, "QSDigitalCaptureOnBitChng"},
    };
    const QList<int> digits = cmd.SuppressedPanels();
    for (int digit : digits) {
        *panels[digit].flag = true;
        LogLine(VexaLogger::LOG_WARNING,
            QStringLiteral("DRW %1 (%2) is suppresed").arg(QLatin1String(panels[digit].name)).arg(digit));
    }
}

void ShowStartupError(const QString& details)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Corvane Error"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
    box.setText(QStringLiteral("Corvane encountered an error and could not start."));
    box.setDetailedText(details);
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

} // namespace

int CorvaneGUI::RunAsQtApplication(int argc, char** argv)
{
    // S1, S2
    VexaThreadRegistry::RegisterThread(QThread::currentThread(),
                                       QStringLiteral("main @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    gGUI = nullptr;
    InstallCrashHandlers();

    // S3. The windows draw with the raster engine and the charts in native
    // GL widgets of their own: without this, every window would be made
    // GL-capable, which loads the GL driver before the first window shows.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication* app = new QApplication(argc, argv);
    SetApplicationStyle(*app);
    app->thread()->setPriority(QThread::HighPriority);
    // SIGINT and SIGTERM reach this thread through a pipe, which needs the
    // application object.
    CorvaneCrashHandler::StartSignalPipe();

    bool alreadyRunning = false;
    QString uncleanEnd;
    std::unique_ptr<QLockFile> instanceLock = TakeInstanceLock(&alreadyRunning, &uncleanEnd);
    if (alreadyRunning) {
        std::fputs("Corvane is already running.\n", stderr);
        std::fflush(stderr);
        delete app;
        RestoreDefaultSignals();
        return -1;
    }

    // S4, S5
    InitAppGlobals(0, 0);
    const QStringList argLines = HandleMainArgs(argc, argv);

    // S6: the ports, before anything binds one.
    quint16 loggerPort = 5000;
    {
        const std::unique_ptr<QSettings> config(LastConfigSettings());
        auto port = [&](const char* key, quint16 fallback) {
            return quint16(config->value(QLatin1String(key), uint(fallback)).toUInt());
        };
        loggerPort = port(CorvaneSettings::VexaLoggerPort_KEY, loggerPort);
        Vexa::AckFwdPort = port(CorvaneSettings::VexaAckFwdPort_KEY, Vexa::AckFwdPort);
        Vexa::ReqFwdPort = port(CorvaneSettings::VexaReqFwdPort_KEY, Vexa::ReqFwdPort);
        Vexa::NetDACARPort = port(CorvaneSettings::VexaNetDACAR_KEY, Vexa::NetDACARPort);
        Vexa::NetCRRPort = port(CorvaneSettings::VexaNetCRR_KEY, Vexa::NetCRRPort);
    }

    // S7, S8: the log collector and the program's own log.
    gXLogger = new VexaLogger(CorvaneVersion(), nullptr, loggerPort);
    gXLogger->Start();
    // Start returns once the collector has bound its configuration socket or
    // has given up on it, and the collector's thread ends when it gives up:
    // from here on a running collector is one with its socket.
    SpinWait([] { return gXLogger->isRunning(); }, 2999);
    // A collector that did not come up is told on the console whatever the level.
    if (gXLogger->isRunning())
        VexaLogger::Trace(QStringLiteral("gxLogger is UP"));
    else
        qDebug().noquote() << QStringLiteral("gxLogger is DOWN");
    VexaLogger::StartLog(0, QStringLiteral("Corvane"), VexaLogger::LogFilePath(true), StartLogLevel(app->arguments()));
    SpinWait([] { return gXLogger->ClientCount() != 0; }, 3000);

    // S9, S10
    for (const QString& line : argLines)
        LogLine(VexaLogger::LOG_CORE, line);
    gdt(QStringLiteral("registering resources and metatypes"), 0);
    RegisterCorvaneMetatypes();
    qInitResources_CorvaneResources();

    int result = -1;
    QString errorDetails;
    auto fail = [&](const char* what, const QString& tag) {
        errorDetails = QString::fromLocal8Bit(what) + QLatin1Char('\n') + tag;
        LogLine(VexaLogger::LOG_ERROR, errorDetails);
    };

    std::unique_ptr<QSettings> settings;
    VexaServer* server = nullptr;
    CorvaneCore* core = nullptr;
    CorvaneGUI* gui = nullptr;

    // Tear-down steps T1 to T3, also taken after a failure: the window goes
    // first, so no timer of it reads a deleted server; the core is stopped
    // before it goes, so no thread is destroyed while it runs; the server
    // goes last and takes its shared memory with it.
    auto deleteWindow = [&] {
        if (!gui)
            return;
        gGUI = nullptr;
        CorvaneGUI* window = gui;
        gui = nullptr;
        delete window;
    };
    auto stopCore = [&] {
        if (!core)
            return;
        CorvaneCore* c = core;
        core = nullptr;
        // However the window went, nothing stimulates on after the program
        // that supervises it (the window's shut-down has asked already when
        // it ran).
        const QString stim = c->SwitchStimulationOff(StimOffWaitMsec);
        if (!stim.isEmpty())
            LogLine(VexaLogger::LOG_WARNING, stim);
        if (c->isRunning())
            c->Stop();
        delete c;
    };
    auto deleteServer = [&] {
        VexaServer* s = server;
        server = nullptr;
        delete s;
    };

    try {
        // S11, S12
        settings.reset(LastSettings());
        ApplyCommandLine(app->arguments(), settings.get());

        // S13
        gdt(QStringLiteral("creating a VexaServer instance"), 0);
        server = new VexaServer(gXLogger, nullptr);
        server->SetVexaID(150);
        server->SetStreamBuffTime(StreamBufferMsec);
        gdt(QStringLiteral("starting the VexaServer instance"), 0);
        server->Start();
        // Start returns once the network thread exists, a moment before that
        // thread reports itself running: give it the same 3 s before taking
        // it for a failure.
        SpinWait([&] { return server->IsRunning(); }, 3000);
        if (!server->IsRunning()) {
            LogLine(VexaLogger::LOG_ERROR, QStringLiteral("Could not start VexaServer"));
        } else {
            // S14
            try {
                gdt(QStringLiteral("creating a CorvaneCore instance"), 0);
                core = new CorvaneCore(server, settings.get(), nullptr);
                if (!uncleanEnd.isEmpty()) {
                    LogLine(VexaLogger::LOG_WARNING, uncleanEnd);
                    core->SetUncleanEndBefore(uncleanEnd);
                }
                gdt(QStringLiteral("starting the CorvaneCore instance"), 0);
                core->Start();
                if (!core->isRunning()) {
                    LogLine(VexaLogger::LOG_ERROR, QStringLiteral("Could not start CorvaneCore"));
                    delete core;
                    core = nullptr;
                }
            } catch (CorvaneException& e) {
                fail(e.What(QStringLiteral("\n\n")), QStringLiteral("[CorvaneCore]"));
            }

            if (core && errorDetails.isEmpty()) {
                try {
                    // S15 to S17
                    gdt(QStringLiteral("Creating a CorvaneGUI instance"), 0);
                    gui = new CorvaneGUI(core, settings.get(), nullptr);
                    VexaLogger::Trace(
                        QStringLiteral("Connecting BindMsgEncountered(QString) to OnBindMsgEncountered(QString)"));
                    connect(gXLogger, &VexaLogger::BindMsgEncountered, gui, &CorvaneGUI::OnBindMsgEncountered);
                    connect(gui, &CorvaneGUI::ReadyToReceivePortErrors, gXLogger,
                            &VexaLogger::OnReadyToReceivePortErrors);
                    gdt(QStringLiteral("CorvaneGUI instantiated"), 0);
                    gGUI = gui;
                    core->SetServerBeat(true);
                    gui->setWindowTitle(QStringLiteral("Corvane"));
                    // Shown is on screen: mapped, exposed and painted.
                    CorvaneFirstPaint::Then(gui, [] { gdt(QStringLiteral("CorvaneGUI window shown"), 0); });
                    gui->show();
                    emit gui->ReadyToReceivePortErrors();

                    // S18
                    gdt(QStringLiteral("CorvaneGUI event loop STARTING..."), 0);
                    result = CorvaneCrashHandler::ExecEventLoop();
                    gdt(QStringLiteral("CorvaneGUI event loop COMPLETE"), 0);

                    // T1
                    deleteWindow();
                } catch (CorvaneException& e) {
                    fail(e.What(QStringLiteral("\n\n")), QStringLiteral("[CorvaneGUI]"));
                }
            }

            // T1 after a failure, then T2.
            try {
                deleteWindow();
            } catch (CorvaneException& e) {
                fail(e.What(QStringLiteral("\n\n")), QStringLiteral("[CorvaneGUI]"));
            }
            try {
                stopCore();
            } catch (CorvaneException& e) {
                fail(e.What(QStringLiteral("\n\n")), QStringLiteral("[CorvaneCore]"));
            }
        }
        // T3
        deleteServer();
    } catch (VexaException& e) {
        fail(e.What(QStringLiteral("\n\n")), QStringLiteral("[VexaServer]]"));
        // Whatever exists still goes in order before the error box.
        try {
            deleteWindow();
            stopCore();
            deleteServer();
        } catch (CorvaneException& inner) {
            LogLine(VexaLogger::LOG_ERROR, QString::fromLocal8Bit(inner.What(QStringLiteral("\n\n"))));
        } catch (VexaException& inner) {
            LogLine(VexaLogger::LOG_ERROR, QString::fromLocal8Bit(inner.What(QStringLiteral("\n\n"))));
        }
    }
    settings.reset();

    // T4
    if (!errorDetails.isEmpty())
        ShowStartupError(errorDetails);

    // T5, T6
    VexaLogger::CloseLog(0);
    SpinWait([] { return gXLogger->ClientCount() == 0; }, 2999);
    gXLogger->Stop();
    delete gXLogger;
    gXLogger = nullptr;

    // T7: the relaunched program must find the lock free.
    if (gRestartBinPath && gRestartArgs) {
        instanceLock.reset();
        RelaunchCorvane();
    }

    // T8 to T10
    delete app;
    instanceLock.reset();
    RestoreDefaultSignals();
    return result;
}

void CorvaneGUI::OnBindMsgEncountered(QString msg)
{
    qDebug().noquote() << QStringLiteral("OnBindMsgEncountered() called with ") + msg;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Bind Error"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    box.setText(msg);
    CorvanePrompt::Current()->Exec(&box);
}
