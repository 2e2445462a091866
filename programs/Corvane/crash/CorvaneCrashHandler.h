// Crash handling of the main program: the handler of the fatal and the
// terminating signals, and the crash log it writes for each signalled thread
// ("Corvane___<start>_CrashInfo_Thread_<thread>.log" in the log folder).
//
// Three paths, by what is safe where the signal lands:
// - SIGINT/SIGTERM while the event loop runs: the handler only writes the
//   signal number into a pipe; a socket notifier on the GUI thread reads it
//   and runs the clean shut-down there (core stopped, window shut down with
//   no questions and destroyed, shared memory released, crash log written),
//   then ends the process with the signal number as exit status.
// - SIGINT/SIGTERM while no event loop runs (start-up, tear-down): the
//   handler itself writes the log with async-signal-safe calls, releases
//   the shared memory and ends the process.
// - Faults (SIGSEGV, SIGILL, SIGFPE, SIGABRT): the faulting thread writes
//   its report with write(2) and backtrace_symbols_fd. The first faulting
//   thread releases the shared memory and ends the process; it never runs
//   the window's shut-down inside the handler (the interrupted thread may
//   hold any lock). A later faulting thread writes its report and waits for
//   the first to end the process, so a fault never re-runs in a loop.
// Only a fault claims the first signalled thread: a fault during the clean
// shut-down of a SIGTERM takes the fault path and ends the process.
//
// The window is not known here: the start-up sequence hands in two hooks,
// one that returns the main window (null while none exists) and one that
// runs the window's crash shut-down on the GUI thread.
#pragma once

#include <QString>

#include <iosfwd>

class QObject;
class QThread;

// The main program's signal handler (the application frame has its own).
void CorvaneMain_SigHandlerFunc(int sig);

// The stack trace block of the crash log: "Stack Trace", a rule, the frames
// of the calling thread (at most 100, innermost first), a rule. Nothing for
// a null stream.
void PrintStackTrace(std::ofstream* log);
// The active threads block: an empty line, "Active Threads ", a rule, one
// line per registered thread, a rule, two empty lines.
void PrintThreads(std::ofstream* log);

class CorvaneCrashHandler
{
public:
    // The main window, or null while none exists. Called from signal
    // handlers too: it must only read a pointer.
    using WindowHook = QObject* (*)();
    // Runs the window's shut-down for a signal on the GUI thread; log may
    // be null.
    using ShutdownHook = void (*)(int sig, std::ofstream* log);

    // The signals handled, in the order they are installed.
    static const int HandledSignals[6];

    // Before the application object exists: installs the handler for the
    // six signals and works out what the handler cannot work out itself
    // (the log folder, the local time offset, the back-trace library).
    static void Install();
    // After the application object exists, on its thread: the pipe that
    // carries SIGINT and SIGTERM to the GUI thread. False when it cannot be
    // made (the signals then take the path without an event loop).
    static bool StartSignalPipe();
    // Whether the GUI thread's event loop runs. Setting it false handles a
    // signal that came in just before, on this thread, before returning.
    static void SetEventLoopRunning(bool running);
    // QCoreApplication::exec() with the flag set around it.
    static int ExecEventLoop();
    static void SetWindowHooks(WindowHook window, ShutdownHook shutdown);
    // At the end of the program: default actions for the six signals, in
    // the order of installation; the pipe closed.
    static void RestoreDefaults();

    // The crash log file of a thread under the current start time.
    static QString CrashLogPath(QThread* thread);
    // The name of a signal as the log writes it; empty for other numbers.
    static const char* SignalName(int sig);

    // The procedure of a signal on the GUI thread with a running event
    // loop (what the pipe's notifier calls). Does not return.
    [[noreturn]] static void HandleOnGuiThread(int sig);
};
