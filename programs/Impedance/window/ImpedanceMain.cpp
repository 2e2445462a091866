/*
 * Brings the program up, runs its window and hands back the exit code. The globals are filled from
 * the arguments before the log opens, because the log is started under gAppID and closed under it
 * again. The window lives inside the guarded lambda, so it is gone before the application object
 * is.
 */
#include "ImpedanceMain.h"

#include "CorvaneAppCore.h"
#include "CorvaneFunctions.h"
#include "CorvaneResources.h"
#include "CorvaneStartup.h"
#include "ImpedanceApp.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>

#include <memory>

int ImpedanceMain(int argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    SetApplicationStyle(*app);
    qInitResources_CorvaneResources();
    RegisterCorvaneMetatypes();
    const QStringList args = QCoreApplication::arguments();
    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    const QString name = ImpedanceApp::DisplayName;
    VexaLogger::StartLog(quint8(gAppID), name, VexaLogger::LogFilePath(true), 3);
    const QString programPath = QCoreApplication::applicationFilePath();
    QCoreApplication::setApplicationName(name);
    AbstractCorvaneWindowApp::HandleStartupArgs(args);

    const int exitCode = RunGuardedStartup(name, 1, [&] {
        std::unique_ptr<ImpedanceApp> window(new ImpedanceApp(
            name, programPath,
            args + QStringList{QStringLiteral("APP_START_TIME=%1").arg(QDateTime::currentMSecsSinceEpoch())},
            quint64(QCoreApplication::applicationPid()), nullptr));
        window->setWindowTitle(name);
        window->setWindowIcon(QIcon(ImpedanceApp::IconPath));
        window->show();
        window->activateWindow();
        window->raise();
        return app->exec();
    });
    // Widgets must not outlive the QApplication. The window died with the lambda's scope, and the
    // log stays open until the application object is destroyed.
    app.reset();
    VexaLogger::CloseLog(quint8(gAppID));
    return exitCode;
}
