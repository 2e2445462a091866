#include "TestAppWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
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
}

bool TestAppWindow::AcceptCloseRequest()
{
    Say(mOptions.refuseClose ? "close-request refused" : "close-request accepted");
    return !mOptions.refuseClose;
}

void TestAppWindow::Crash()
{
    Say("crashing");
    if (mOptions.crash == QLatin1String("abort"))
        std::abort();
    if (mOptions.crash == QLatin1String("fpe"))
        std::raise(SIGFPE);
    std::raise(SIGSEGV);
}

void TestAppWindow::GoSilent()
{
    // The GUI thread stops: no heartbeat, no close, as a hung program.
    Say("silent");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < mOptions.silentForMs)
        QThread::msleep(100);
    Say("awake");
}
