// The start-up of the viewer programs (Unitmosaic, Wavelens, Framedeck): the
// whole of their main. Each program's main only fills a ViewerProgram with
// its own values and calls RunViewerProgram:
//
//   application object; (Framedeck: the "DELAYED_START" hold box here);
//   identity and the main program's start time from the arguments;
//   InitAppGlobals; the log opened under the display name; program path and
//   application name; the "SHOW_ARGS" boxes, one per argument, and (the
//   others) the hold box; then, guarded against CorvaneException and
//   VexaException: the window built with "APP_START_TIME=<gAppStartUTC>"
//   appended to the arguments, the no-signals box or the window shown and
//   the event loop, the window deleted; a caught error logged at ERROR and
//   shown as "Error Starting <name>" once the window is gone; the
//   application object deleted; the log closed last.
//
// Every box goes through CorvanePrompt::Current(), so tests run the whole
// start-up in process with a scripted prompt: when an application object
// exists already it is used (and kept), and the arguments are taken from
// argv as given.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AbstractCorvaneWindowApp;

struct ViewerProgram
{
    // Constructs the program's window: display name, program path, the
    // arguments with "APP_START_TIME=" appended, process id. May throw
    // CorvaneException or VexaException.
    using WindowFactory = std::function<std::unique_ptr<AbstractCorvaneWindowApp>(
        const QString& displayName, const QString& programPath, const QStringList& args, quint64 pid)>;

    QString displayName;  // application name, log program name, error heading
    QString iconPath;     // e.g. ":/apps/Framedeck/Framedeck.png"
    WindowFactory makeWindow;
    // Non-empty: the window's mSignalsAvailable is checked after
    // construction; when false this text is shown in a "Corvane App Info"
    // box instead of the window, and the exit status is 1.
    QString noSignalsText;
    // The "DELAYED_START" box before the identity is read and the log is
    // opened (Framedeck), instead of after the argument boxes.
    bool holdBeforeIdentity = false;
    // main sets the window title to the display name (else the form's).
    bool setTitle = false;
    // After show(): raise() then activateWindow() (else the reverse).
    bool raiseFirst = false;
    // The window filters every event the application delivers.
    bool filterAppEvents = false;
    // Exit status after a caught start-up exception.
    int errorExitCode = 1;
};

// Text of the boxes, as shown.
namespace ViewerStartup {
extern const char ShowArgsSwitch[];     // "SHOW_ARGS"
extern const char DelayedStartSwitch[];  // "DELAYED_START"
QString ArgumentBoxText(const QString& arg);  // "Next app argument is [%1]"
extern const char HoldBoxText[];        // "Hit "OK" when you are ready to continue."
extern const char NoSignalsTitle[];     // "Corvane App Info"
} // namespace ViewerStartup

// The program's main from start to end; returns the exit status. argc and
// argv are handed to the application object (which may take its own
// options out of them) and must outlive the call.
int RunViewerProgram(int& argc, char** argv, const ViewerProgram& program);
