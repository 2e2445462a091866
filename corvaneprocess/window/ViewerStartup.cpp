#include "ViewerStartup.h"

#include "AbstractCorvaneWindowApp.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneFunctions.h"
#include "CorvanePrompt.h"
#include "CorvaneResources.h"
#include "CorvaneStartup.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QIcon>

namespace ViewerStartup {
const char ShowArgsSwitch[] = "SHOW_ARGS";
const char DelayedStartSwitch[] = "DELAYED_START";
const char HoldBoxText[] = "Hit \"OK\" when you are ready to continue.";
const char NoSignalsTitle[] = "Corvane App Info";

QString ArgumentBoxText(const QString& arg)
{
    return QStringLiteral("Next app argument is [%1]").arg(arg);
}
} // namespace ViewerStartup

namespace {

// A box without parent, title or icon, with one OK button.
void PlainBox(const QString& text)
{
    CorvanePrompt::Current()->Message(nullptr, QMessageBox::NoIcon, QString(), text, QMessageBox::Ok,
                                      QMessageBox::NoButton);
}

void HoldIfAsked(const QStringList& args)
{
    if (args.contains(QLatin1String(ViewerStartup::DelayedStartSwitch)))
        PlainBox(QString::fromUtf8(ViewerStartup::HoldBoxText));
}

} // namespace

int RunViewerProgram(int& argc, char** argv, const ViewerProgram& program)
{
    // A test runs the start-up inside its own application object.
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QApplication>(argc, argv);
        SetApplicationStyle(*app);
    }
    qInitResources_CorvaneResources();
    RegisterCorvaneMetatypes();
    // What QCoreApplication::arguments() gives for an application made from
    // argc and argv, also when the application is not ours.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Framedeck holds before anything is read or logged, so its start time
    // lies after the hold.
    if (program.holdBeforeIdentity)
        HoldIfAsked(args);

    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    const QString& name = program.displayName;
    VexaLogger::StartLog(quint8(gAppID), name, VexaLogger::LogFilePath(true), VexaLogger::LOG_INFO);
    const QString programPath = QCoreApplication::applicationFilePath();
    QCoreApplication::setApplicationName(name);

    if (args.contains(QLatin1String(ViewerStartup::ShowArgsSwitch)))
        for (const QString& arg : qAsConst(args))
            PlainBox(ViewerStartup::ArgumentBoxText(arg));
    if (!program.holdBeforeIdentity)
        HoldIfAsked(args);

    // The window is made inside the guard: it is gone, also after an
    // exception, before the error box is shown.
    const int exitCode = RunGuardedStartup(name, program.errorExitCode, [&] {
        const QStringList windowArgs = args + QStringList{QStringLiteral("APP_START_TIME=%1").arg(gAppStartUTC)};
        std::unique_ptr<AbstractCorvaneWindowApp> window = program.makeWindow(
            name, programPath, windowArgs, quint64(QCoreApplication::applicationPid()));
        if (!program.noSignalsText.isEmpty() && !window->mSignalsAvailable) {
            CorvanePrompt::Current()->Information(nullptr, QString::fromUtf8(ViewerStartup::NoSignalsTitle),
                                                  program.noSignalsText);
            // An end of its own, told already: the main program frees the
            // slot without taking it for a crash.
            if (CorvaneAppCore* core = window->AppCore())
                core->PublishClosing(CorvaneAppMessages::Closed, QString());
            return 1;
        }
        if (program.setTitle)
            window->setWindowTitle(name);
        window->setWindowIcon(QIcon(program.iconPath));
        window->show();
        if (program.raiseFirst) {
            window->raise();
            window->activateWindow();
        } else {
            window->activateWindow();
            window->raise();
        }
        if (program.filterAppEvents)
            qApp->installEventFilter(window.get());
        return QApplication::exec();
    });
    app.reset();
    VexaLogger::CloseLog(quint8(gAppID));
    return exitCode;
}
