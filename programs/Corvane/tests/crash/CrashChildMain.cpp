// A stand-in for the main program around the crash handler: it installs the
// handler as the start-up does, holds real shared-memory segments through
// the registry, and then meets a signal in the way its first argument names:
//   fault-worker        a worker thread raises SIGSEGV
//   second-fault        a second worker faults after the first one did
//   loop                waits in the event loop for a signal from outside
//   before-loop <sig>   raises the signal before the event loop runs
//   fault-in-shutdown   as loop, and the window's shut-down raises SIGSEGV
//   at-loop-end         SIGTERM lands while the loop is flagged running but
//                       ends before the pipe is read
//   direct <n>          a thread that never registered calls the handler
//                       itself with signal number n
//   no-log-folder       as fault-worker, without the log folder
// It prints "shm <id> <key file>" per segment, "thread <name> <text>" per
// thread and "ready" once it waits; the window's shut-down hook prints
// "hook" and writes the lines a window's crash hook writes.
#include "CorvaneCrashHandler.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaThreadRegistry.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSharedMemory>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

QObject* gWindow = nullptr;
bool gFaultInShutdown = false;

void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QObject* Window()
{
    return gWindow;
}

void Shutdown(int, std::ofstream* log)
{
    Say(QStringLiteral("hook"));
    if (log)
        *log << "Corvane Shutting down..." << std::endl;
    if (gFaultInShutdown)
        std::raise(SIGSEGV);
    delete gWindow;
    gWindow = nullptr;
    if (log)
        *log << "Corvane Shutdown COMPLETE" << std::endl;
}

std::vector<std::unique_ptr<QSharedMemory>> MakeSegments(int count)
{
    std::vector<std::unique_ptr<QSharedMemory>> segments;
    for (int i = 0; i < count; ++i) {
        const QString key = QUuid::createUuid().toString() + QStringLiteral("CorvaneShMemModCatalog_1_%1").arg(i);
        segments.emplace_back(VexaCache::CreateShmem(key, 4096, QSharedMemory::ReadWrite));
        QSharedMemory* s = segments.back().get();
        if (!s) {
            Say(QStringLiteral("no segment"));
            std::exit(3);
        }
        const QByteArray file = QFile::encodeName(s->nativeKey());
        const int id = ::shmget(::ftok(file.constData(), 'Q'), 0, 0);
        Say(QStringLiteral("shm %1 %2").arg(id).arg(s->nativeKey()));
    }
    return segments;
}

QThread* StartThread(const QString& name, std::function<void()> body)
{
    QThread* thread = QThread::create(std::move(body));
    VexaThreadRegistry::RegisterThread(thread, name);
    Say(QStringLiteral("thread %1 %2").arg(name, ThreadToStr(thread)));
    thread->start();
    return thread;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    // As the start-up: register the main thread, install, then the
    // application object and the globals.
    VexaThreadRegistry::RegisterThread(QThread::currentThread(),
                                       QStringLiteral("main @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    CorvaneCrashHandler::Install();
    QApplication app(argc, argv);
    InitAppGlobals(0, 0);
    if (mode != QLatin1String("no-log-folder"))
        VexaLogger::LogDirPath(true);
    Say(QStringLiteral("start %1").arg(gStartUTC));
    Say(QStringLiteral("thread main %1").arg(ThreadToStr(QThread::currentThread())));
    auto segments = MakeSegments(3);

    if (mode == QLatin1String("fault-worker") || mode == QLatin1String("no-log-folder")) {
        QThread* worker = StartThread(QStringLiteral("worker"), [] { std::raise(SIGSEGV); });
        worker->wait(30000);
        return 1;
    }
    if (mode == QLatin1String("second-fault")) {
        QThread* second = StartThread(QStringLiteral("second"), [] {
            for (int i = 0; i < 30000 && !__atomic_load_n(&gSigThread, __ATOMIC_SEQ_CST); ++i)
                QThread::msleep(1);
            std::raise(SIGSEGV);
        });
        QThread* first = StartThread(QStringLiteral("first"), [] { std::raise(SIGFPE); });
        first->wait(30000);
        second->wait(30000);
        return 1;
    }

    gWindow = new QWidget;
    CorvaneCrashHandler::SetWindowHooks(Window, Shutdown);
    CorvaneCrashHandler::StartSignalPipe();
    if (mode == QLatin1String("before-loop")) {
        std::raise(argc > 2 ? std::atoi(argv[2]) : SIGTERM);
        return 1;
    }
    if (mode == QLatin1String("direct")) {
        const int sig = argc > 2 ? std::atoi(argv[2]) : 0;
        QThread* thread = QThread::create([sig] { CorvaneMain_SigHandlerFunc(sig); });
        Say(QStringLiteral("thread unregistered %1").arg(ThreadToStr(thread)));
        thread->start();
        thread->wait(30000);
        return 1;
    }
    if (mode == QLatin1String("at-loop-end")) {
        CorvaneCrashHandler::SetEventLoopRunning(true);
        std::raise(SIGTERM);
        Say(QStringLiteral("raised"));
        CorvaneCrashHandler::SetEventLoopRunning(false);
        return 1;
    }
    gFaultInShutdown = mode == QLatin1String("fault-in-shutdown");
    QTimer::singleShot(0, [] { Say(QStringLiteral("ready")); });
    const int result = CorvaneCrashHandler::ExecEventLoop();
    CorvaneCrashHandler::RestoreDefaults();
    return result == 0 ? 1 : result;
}
