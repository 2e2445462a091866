#include "CorvaneCrashHandler.h"

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaShmemSignalTable.h"
#include "VexaSignalSafe.h"
#include "VexaThreadRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

const int CorvaneCrashHandler::HandledSignals[6] = {SIGFPE, SIGILL, SIGINT, SIGTERM, SIGABRT, SIGSEGV};

namespace {

using VexaSignalSafe::Line;

const char kShortRule[] = "----------------------------------";
const char kLongRule[] = "------------------------------------";
constexpr int kMaxFrames = 100;
constexpr long long kFinalPauseMsec = 300;

// Everything the handler reads; atomics so that a handler on any thread
// sees what the GUI thread last stored.
std::atomic<int> gPipeRead{-1};
std::atomic<int> gPipeWrite{-1};
std::atomic<bool> gLoopRunning{false};
// Handlers of SIGINT/SIGTERM between reading the loop flag and writing the
// pipe: the loop's end waits for them, so no signal falls between the two.
std::atomic<int> gTermInFlight{0};
// The thread that took the fault path first; only faults claim it.
std::atomic<QThread*> gFaultOwner{nullptr};
// The thread that ends the process for SIGINT/SIGTERM without a loop.
std::atomic<QThread*> gTermOwner{nullptr};
// The clean shut-down on the GUI thread has begun.
std::atomic<bool> gCleanShutdown{false};
std::atomic<long> gUtcOffsetSec{0};
std::atomic<CorvaneCrashHandler::WindowHook> gWindowHook{nullptr};
std::atomic<CorvaneCrashHandler::ShutdownHook> gShutdownHook{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<QThread*>::is_always_lock_free &&
                  std::atomic<long>::is_always_lock_free &&
                  std::atomic<CorvaneCrashHandler::WindowHook>::is_always_lock_free,
              "read from signal handlers");

// The log folder with a trailing separator, worked out at installation.
char gLogDir[PATH_MAX] = {};
QPointer<QSocketNotifier> gNotifier;

long LocalUtcOffset()
{
    const time_t now = ::time(nullptr);
    struct tm local;
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

// The first signalled thread as the log names it; the clean paths only set
// it when no one has.
void NoteSignalledThread(QThread* thread, bool fault)
{
    if (fault) {
        __atomic_store_n(&gSigThread, thread, __ATOMIC_SEQ_CST);
        return;
    }
    QThread* none = nullptr;
    __atomic_compare_exchange_n(&gSigThread, &none, thread, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

QThread* SignalledThread()
{
    return __atomic_load_n(&gSigThread, __ATOMIC_SEQ_CST);
}

// Composes the file name in the handler: nothing allocated.
void LogPath(QThread* thread, Line& path)
{
    path.Text(gLogDir).Text("Corvane___").Dec(gStartUTC).Text("_CrashInfo_Thread_").Pointer(thread).Text(".log");
}

// Where the lines of one report go: a descriptor in a handler, a stream
// on the GUI thread. Lines to neither are dropped (the file did not open).
class Report
{
public:
    explicit Report(int fd) : mFd(fd) {}
    explicit Report(std::ofstream* out) : mOut(out) {}

    int Fd() const { return mFd; }
    std::ofstream* Stream() const { return mOut; }

    void Put(const Line& line)
    {
        if (mOut) {
            mOut->write(line.Data(), std::streamsize(line.Size()));
            *mOut << std::endl;
        } else {
            line.WriteTo(mFd);
        }
    }
    void Put(const char* text)
    {
        Line line;
        Put(line.Text(text));
    }

private:
    int mFd = -1;
    std::ofstream* mOut = nullptr;
};

// Lines 1 to 7 of a report.
void WriteHeader(Report& r, int sig, QThread* thread, const Line& dateTime)
{
    Line line;
    r.Put(line.Text("Corvane Crashed - ").Text(dateTime.Data(), dateTime.Size()));
    line.Clear();
    r.Put(line.Text("UTC_Msec [").Dec(VexaSignalSafe::NowMsec()).Text("]"));
    line.Clear();
    r.Put(line.Text("MainThread [").Pointer(gMainThread).Text("]"));
    line.Clear();
    r.Put(line.Text("FirstSigThread [").Pointer(SignalledThread()).Text("]"));
    line.Clear();
    if (r.Stream()) {
        // Outside a handler the registry itself, uncut.
        const QString entry = VexaThreadRegistry::ThreadDescription(thread);
        if (!entry.isEmpty())
            line.Text(entry.toUtf8().constData());
    } else {
        char entry[VexaThreadRegistry::SignalSafeTextBytes];
        if (VexaThreadRegistry::SignalSafeDescription(thread, entry))
            line.Text(entry);
    }
    if (line.Size() == 0)
        line.Text("Thread [").Pointer(thread).Text("]");
    r.Put(line);
    line.Clear();
    r.Put(line.Text("Received signal[").Dec(sig).Text("]-[").Text(CorvaneCrashHandler::SignalName(sig)).Text("]."));
    r.Put("");
}

void ThreadLine(const char* text, void* context)
{
    static_cast<Report*>(context)->Put(text);
}

void WriteThreads(Report& r)
{
    if (r.Stream()) {
        PrintThreads(r.Stream());
        return;
    }
    r.Put("");
    r.Put("Active Threads ");
    r.Put(kLongRule);
    VexaThreadRegistry::SignalSafeDescriptions(ThreadLine, &r);
    r.Put(kLongRule);
    r.Put("");
    r.Put("");
}

void WriteStackTrace(Report& r)
{
    if (r.Stream()) {
        PrintStackTrace(r.Stream());
        return;
    }
    r.Put("Stack Trace");
    r.Put(kShortRule);
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    if (r.Fd() >= 0)
        ::backtrace_symbols_fd(frames, n, r.Fd());
    r.Put(kShortRule);
}

// Sleeps until at least ms have passed; nanosleep is async-signal-safe.
void Pause(long long ms)
{
    const long long start = VexaSignalSafe::NowMsec();
    for (int i = 0; i < 1000; ++i) {
        const long long left = ms - (VexaSignalSafe::NowMsec() - start);
        if (left <= 0)
            return;
        struct timespec ts{time_t(left / 1000), long(left % 1000) * 1000000L};
        ::nanosleep(&ts, nullptr);
    }
}

// Lines 10 to 21 inside a handler: the window is only named, never shut
// down (the interrupted thread may hold any of its locks).
void WriteCleanUpFromHandler(Report& r)
{
    WriteThreads(r);
    r.Put("Cleaning up...");
    r.Put(kLongRule);
    r.Put("");
    const CorvaneCrashHandler::WindowHook window = gWindowHook.load();
    if (!window || !window())
        r.Put("CorvaneGUI instance gGUI is NULL");
    r.Put("");
    VexaShmemSignalTable::ReleaseAll(r.Fd());
    r.Put("");
    r.Put(kLongRule);
    r.Put("Clean Up COMPLETE");
    Pause(kFinalPauseMsec);
    r.Put("");
    WriteThreads(r);
}

int OpenLogFromHandler(QThread* thread)
{
    Line path;
    LogPath(thread, path);
    return ::open(path.Data(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// One thread's report from inside a handler (lines 1 to 9); for the thread
// that ends the process the clean-up and its lines too, then the exit.
void ReportFromHandler(int sig, QThread* self, bool endProcess)
{
    Line dateTime;
    dateTime.DateTime(VexaSignalSafe::NowMsec(), gUtcOffsetSec.load());
    const int fd = OpenLogFromHandler(self);
    Report r(fd);
    WriteHeader(r, sig, self, dateTime);
    WriteStackTrace(r);
    r.Put("");
    if (endProcess)
        WriteCleanUpFromHandler(r);
    if (fd >= 0)
        ::close(fd);
    if (endProcess)
        ::_exit(sig);
}

// QThread::currentThread() only reads the thread's data for a thread Qt
// knows; for a thread Qt has never seen it would allocate, a risk taken
// because the log names threads by their QThread.
[[noreturn]] void FaultFromHandler(int sig)
{
    QThread* self = QThread::currentThread();
    // A SIGINT/SIGTERM without a loop is ending the process and has let go
    // of the shared memory that this thread may still have been writing
    // (a start not yet at its event loop): a fault of that is no crash of
    // its own; the process ends with the signal it was asked to end with.
    if (QThread* ending = gTermOwner.load(); ending && ending != self)
        for (;;)
            ::pause();
    QThread* owner = nullptr;
    const bool first = gFaultOwner.compare_exchange_strong(owner, self) || owner == self;
    if (first) {
        NoteSignalledThread(self, true);
        ReportFromHandler(sig, self, true);
    }
    ReportFromHandler(sig, self, false);
    // Returning would run the faulting instruction again: wait for the
    // first faulting thread to end the process.
    for (;;)
        ::pause();
}

// SIGINT/SIGTERM with no event loop to hand them to. Returns only when
// another thread ends the process already.
void TerminateFromHandler(int sig)
{
    if (gFaultOwner.load())
        return;
    QThread* self = QThread::currentThread();
    QThread* owner = nullptr;
    if (!gTermOwner.compare_exchange_strong(owner, self) && owner != self)
        return;
    NoteSignalledThread(self, false);
    ReportFromHandler(sig, self, true);
}

// Reads what the handler wrote into the pipe; the first signal number or 0.
int TakePendingSignal()
{
    const int fd = gPipeRead.load();
    if (fd < 0)
        return 0;
    unsigned char sigs[16];
    int first = 0;
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::read(fd, sigs, sizeof sigs);
        if (n <= 0)
            break;
        if (!first)
            first = sigs[0];
    }
    return first;
}

void OnSignalPipe()
{
    const int sig = TakePendingSignal();
    // A second request while the first is being handled changes nothing.
    if (!sig || gCleanShutdown.load())
        return;
    CorvaneCrashHandler::HandleOnGuiThread(sig);
}

} // namespace

void CorvaneMain_SigHandlerFunc(int sig)
{
    const int savedErrno = errno;
    if (sig == SIGINT || sig == SIGTERM) {
        gTermInFlight.fetch_add(1);
        const int fd = gPipeWrite.load();
        if (gLoopRunning.load() && fd >= 0) {
            const unsigned char c = static_cast<unsigned char>(sig);
            [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
            gTermInFlight.fetch_sub(1);
            errno = savedErrno;
            return;
        }
        gTermInFlight.fetch_sub(1);
        TerminateFromHandler(sig);
        errno = savedErrno;
        return;
    }
    FaultFromHandler(sig);
}

void PrintStackTrace(std::ofstream* log)
{
    if (!log)
        return;
    *log << "Stack Trace" << std::endl;
    *log << kShortRule << std::endl;
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    char** symbols = ::backtrace_symbols(frames, n);
    if (!symbols) {
        *log << std::strerror(errno) << std::endl;
    } else {
        for (int i = 0; i < n; ++i)
            *log << symbols[i] << std::endl;
        std::free(symbols);
    }
    *log << kShortRule << std::endl;
}

void PrintThreads(std::ofstream* log)
{
    if (!log)
        return;
    *log << std::endl;
    *log << "Active Threads " << std::endl;
    *log << kLongRule << std::endl;
    for (const QString& thread : VexaThreadRegistry::ThreadDescriptions())
        *log << thread.toStdString() << std::endl;
    *log << kLongRule << std::endl;
    *log << std::endl;
    *log << std::endl;
}

void CorvaneCrashHandler::Install()
{
    const QByteArray dir = QFile::encodeName(VexaLogger::LogDirPath(false)) + '/';
    VexaSignalSafe::CopyText(gLogDir, sizeof gLogDir, dir.constData());
    gUtcOffsetSec.store(LocalUtcOffset());
    // The first back-trace loads the unwinder library, which allocates:
    // done here rather than in a handler.
    void* frames[2];
    ::backtrace(frames, 2);

    for (int sig : HandledSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = CorvaneMain_SigHandlerFunc;
        // None of the six interrupts the handler: a fault inside it ends
        // the process by the default action instead of nesting.
        sigemptyset(&action.sa_mask);
        for (int other : HandledSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = (sig == SIGINT || sig == SIGTERM) ? SA_RESTART : 0;
        ::sigaction(sig, &action, nullptr);
    }
}

bool CorvaneCrashHandler::StartSignalPipe()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    gUtcOffsetSec.store(LocalUtcOffset());
    if (gPipeWrite.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            VexaLogger::LogError(
                QStringLiteral("Could not make the signal pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                Q_FUNC_INFO);
            return false;
        }
        gPipeRead.store(fds[0]);
        gPipeWrite.store(fds[1]);
    }
    if (!gNotifier) {
        // Owned by the application object, so it goes with it.
        gNotifier = new QSocketNotifier(gPipeRead.load(), QSocketNotifier::Read, app);
        QObject::connect(gNotifier.data(), &QSocketNotifier::activated, gNotifier.data(), [] { OnSignalPipe(); });
    }
    return true;
}

void CorvaneCrashHandler::SetEventLoopRunning(bool running)
{
    gUtcOffsetSec.store(LocalUtcOffset());
    gLoopRunning.store(running);
    if (running)
        return;
    // A handler that saw the loop running may still be writing the pipe.
    for (int i = 0; i < 100000 && gTermInFlight.load() > 0; ++i)
        QThread::yieldCurrentThread();
    if (const int sig = TakePendingSignal())
        if (!gCleanShutdown.load())
            HandleOnGuiThread(sig);
}

int CorvaneCrashHandler::ExecEventLoop()
{
    SetEventLoopRunning(true);
    const int result = QCoreApplication::exec();
    SetEventLoopRunning(false);
    return result;
}

void CorvaneCrashHandler::SetWindowHooks(WindowHook window, ShutdownHook shutdown)
{
    gWindowHook.store(window);
    gShutdownHook.store(shutdown);
}

void CorvaneCrashHandler::RestoreDefaults()
{
    for (int sig : HandledSignals)
        ::signal(sig, SIG_DFL);
    gLoopRunning.store(false);
    delete gNotifier.data();
    const int w = gPipeWrite.exchange(-1);
    const int r = gPipeRead.exchange(-1);
    if (w >= 0)
        ::close(w);
    if (r >= 0)
        ::close(r);
}

QString CorvaneCrashHandler::CrashLogPath(QThread* thread)
{
    return QDir::toNativeSeparators(VexaLogger::LogDirPath(false) + QDir::separator() +
                                    QStringLiteral("Corvane___%1_CrashInfo_Thread_%2.log")
                                        .arg(gStartUTC)
                                        .arg(ThreadToStr(thread)));
}

const char* CorvaneCrashHandler::SignalName(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "";
    }
}

void CorvaneCrashHandler::HandleOnGuiThread(int sig)
{
    gCleanShutdown.store(true);
    if (gNotifier)
        gNotifier->setEnabled(false);
    QThread* self = QThread::currentThread();
    NoteSignalledThread(self, false);

    std::ofstream file(QFile::encodeName(CrashLogPath(self)).constData(), std::ios::out | std::ios::app);
    // When the file cannot be opened the lines are lost and the rest goes on.
    std::ofstream* log = file.is_open() ? &file : nullptr;
    Report r(log);
    Line dateTime;
    dateTime.Text(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd @ hh:mm:ss")).toUtf8().constData());
    WriteHeader(r, sig, self, dateTime);
    PrintStackTrace(log);
    r.Put("");
    PrintThreads(log);
    r.Put("Cleaning up...");
    r.Put(kLongRule);
    r.Put("");

    const WindowHook windowHook = gWindowHook.load();
    QObject* window = windowHook ? windowHook() : nullptr;
    if (!window) {
        r.Put("CorvaneGUI instance gGUI is NULL");
    } else if (window->thread() == self) {
        r.Put("Calling CorvaneGUI::HandleSigFromOS");
        if (const ShutdownHook shutdown = gShutdownHook.load())
            shutdown(sig, log);
    }
    r.Put("");
    VexaCore_HandleSigFromOS(sig, log);
    // Whatever the registry could not release (it was busy) goes through
    // the lock-free copy.
    VexaShmemSignalTable::ReleaseAll(-1);
    r.Put("");
    r.Put(kLongRule);
    r.Put("Clean Up COMPLETE");
    Pause(kFinalPauseMsec);
    r.Put("");
    PrintThreads(log);
    file.close();
    ::_exit(sig);
}
