/*
 * Plays out the given options in one window: the constructor arms single-shot timers for a crash,
 * a silence and a close, which fire from the event loop. A close request is answered from the same
 * options, and an accepted one may end the process on the spot. Crash, silence and close answers
 * each print a line to stdout first, so the output shows how far the program came.
 */
#include "TestAppWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CorvaneAppMessages.h"
#include "VexaClient.h"
#include "VexaGlobals.h"

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    // Flushed at once, since abort, a fatal signal and _exit all skip the stdio buffers.
    std::fflush(stdout);
}

} // namespace

TestAppWindow::TestAppWindow(const Options& options, QStringList args)
    : AbstractCorvaneWindowApp(QStringLiteral("Corvane Test App"), QCoreApplication::applicationFilePath(), args,
                               quint64(QCoreApplication::applicationPid())),
      mOptions(options)
{
    mRestartRequested = options.restart;
    InitBase();
    if (!options.crash.isEmpty())
        QTimer::singleShot(options.crashAfterMs, this, &TestAppWindow::Crash);
    if (options.silentAfterMs >= 0)
        QTimer::singleShot(options.silentAfterMs, this, &TestAppWindow::GoSilent);
    if (options.closeAfterMs >= 0)
        QTimer::singleShot(options.closeAfterMs, this, &QWidget::close);
}

bool TestAppWindow::AcceptCloseRequest()
{
    Say(mOptions.refuseClose ? "close-request refused" : "close-request accepted");
    if (!mOptions.refuseClose && mOptions.lateClosedNoticeMs >= 0)
        EndBeforeTheClosedNotice();
    return !mOptions.refuseClose;
}

void TestAppWindow::EndBeforeTheClosedNotice()
{
    // Built before the fork, so the child needs only finished bytes and makes no Qt call or
    // allocation.
    alignas(4) quint8 notice[CorvaneAppMessages::ClosingBytes];
    CorvaneAppMessages::ClosingMsg(notice, mClient->OperatorID(), mClient->AppID(), quint32(mClient->ElapsedMsec()),
                                   CorvaneAppMessages::Closed, QString());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Vexa::AckFwdPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int ms = mOptions.lateClosedNoticeMs;
    // The child does only what is safe after a fork of a threaded program.
    if (::fork() == 0) {
        // 800 ms gives 0 s and 800000000 ns; the remainder keeps the nanoseconds below one second.
        const timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
        ::nanosleep(&wait, nullptr);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd >= 0)
            ::sendto(fd, notice, sizeof notice, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::_exit(0);
    }
    Say("exit 0");
    ::_exit(0);
}

void TestAppWindow::Crash()
{
    Say("crashing");
    if (mOptions.crash == QLatin1String("abort"))
        std::abort();
    if (mOptions.crash == QLatin1String("fpe"))
        std::raise(SIGFPE);
    // Reached for "segv" and also for unknown text, as the constructor checks only that it is not
    // empty.
    std::raise(SIGSEGV);
}

void TestAppWindow::GoSilent()
{
    // The GUI thread stops: no heartbeat, no close, as a hung program.
    Say("silent");
    QElapsedTimer t;
    t.start();
    // Sleeps in 100 ms slices without running the event loop, so a close timer due meanwhile waits
    // until this returns.
    while (t.elapsed() < mOptions.silentForMs)
        QThread::msleep(100);
    Say("awake");
}
