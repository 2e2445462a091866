/*
 * Takes the stimulation window from raw arguments to an exit code. The arguments are decoded
 * first, because the globals set from them supply the log's id and the start time handed to the
 * window. The window is built, shown and deleted inside the guarded lambda, and the application
 * object goes after it, before the log is closed.
 */
#include "PulsewrightMain.h"

#include "CorvaneAppCore.h"
#include "CorvaneFunctions.h"
#include "CorvaneResources.h"
#include "CorvaneStartup.h"
#include "StimUI.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QIcon>

#include <memory>

namespace {

const QString kMain = QStringLiteral("int main(int, char **)");

void Trace(const QString& text)
{
    VexaLogger::LogDebug(text, kMain, true);
}

} // namespace

int PulsewrightMain(int argc, char** argv)
{
    std::unique_ptr<QApplication> ownApp;
    // An application that already runs is only borrowed: it is neither styled nor destroyed here.
    if (!QApplication::instance()) {
        ownApp = std::make_unique<QApplication>(argc, argv);
        SetApplicationStyle(*ownApp);
    }
    qInitResources_CorvaneResources();
    RegisterCorvaneMetatypes();
    QStringList args;
    // QApplication takes argc by reference, so when it was created above, Qt's own options are
    // already gone from the list.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    const QString name = StimUI::DisplayName;
    VexaLogger::StartLog(quint8(gAppID), name, VexaLogger::LogFilePath(true), 3);
    QApplication::setWheelScrollLines(1);
    const QString programPath = QCoreApplication::applicationFilePath();
    QCoreApplication::setApplicationName(name);
    AbstractCorvaneWindowApp::HandleStartupArgs(args);
    Trace(QStringLiteral("Starting Pulsewright app..."));

    const int exitCode = RunGuardedStartup(name, 1, [&] {
        const QStringList windowArgs = args + QStringList{QStringLiteral("APP_START_TIME=%1").arg(gAppStartUTC)};
        std::unique_ptr<StimUI> window(
            new StimUI(name, programPath, windowArgs, quint64(QCoreApplication::applicationPid()), nullptr));
        Trace(QStringLiteral("Pulsewright app instance created"));
        window->setWindowTitle(name);
        window->setWindowIcon(QIcon(StimUI::IconPath));
        window->show();
        window->activateWindow();
        window->raise();
        Trace(QStringLiteral("Pulsewright app event loop starting..."));
        const int code = QApplication::exec();
        Trace(QStringLiteral("Pulsewright app event loop ended"));
        // Deleted explicitly so that the trace below follows the destructor.
        window.reset();
        Trace(QStringLiteral("Pulsewright app instance deleted"));
        return code;
    });
    ownApp.reset();
    VexaLogger::CloseLog(quint8(gAppID));
    return exitCode;
}
