#include "ImpedanceMain.h"

#include "CorvaneAppCore.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "CorvaneResources.h"
#include "CorvaneStartup.h"
#include "ImpedanceApp.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>

#include <memory>

int ImpedanceMain(int argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    qInitResources_CorvaneResources();
    RegisterCorvaneMetatypes();
    const QStringList args = QCoreApplication::arguments();
    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    const QString name = ImpedanceApp::DisplayName;
    VexaLogger::StartLog(quint8(gAppID), name, VexaLogger::LogFilePath(true), 3);
    const QString programPath = QCoreApplication::applicationFilePath();
    QCoreApplication::setApplicationName(name);
    AbstractCorvaneWindowApp::HandleStartupArgs(args);

    int exitCode = 1;
    QString error;
    try {
        std::unique_ptr<ImpedanceApp> window(new ImpedanceApp(
            name, programPath,
            args + QStringList{QStringLiteral("APP_START_TIME=%1").arg(QDateTime::currentMSecsSinceEpoch())},
            quint64(QCoreApplication::applicationPid()), nullptr));
        window->setWindowTitle(name);
        window->setWindowIcon(QIcon(ImpedanceApp::IconPath));
        window->show();
        window->activateWindow();
        window->raise();
        exitCode = app->exec();
    } catch (const CorvaneException& e) {
        exitCode = 1;
        error = QString::fromUtf8(e.What(QStringLiteral("\n\n")));
    } catch (const VexaException& e) {
        exitCode = 1;
        error = QString::fromUtf8(e.What(QStringLiteral("\n\n")));
    }
    if (!error.isEmpty()) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, error, QStringLiteral("int main(int, char **)"), false);
        ShowStartupErrDialog(error, QStringLiteral("Error Starting %1").arg(name));
    }
    app.reset();
    VexaLogger::CloseLog(quint8(gAppID));
    return exitCode;
}
