// A small application program on the process-frame base, for end-to-end
// tests of applications and their supervision. It takes the identity
// arguments the core gives every application ("APP_ID=", "SHMEM_PREFIX=",
// "CORVANE_START_TIME=" ...) and these switches:
//
//   --refuse-close        answer every close request with no
//   --restart             ask to be started again when closed ("RS")
//   --crash=segv|abort|fpe [--crash-after=MS]   die of that signal
//   --silent-after=MS [--silent-for=MS]         stop the GUI thread then
//   --late-closed-notice=MS  a close ends the process before its closed
//                            notice, which comes MS later (from a child)
//   --close-after=MS         the window closes itself, as a user closes it
//
// Standard output: "ready app=N", "close-request accepted|refused",
// "crashing", "silent", "awake", "exit N". A start-up failure prints
// "Error Starting Corvane Test App: ..." on standard error and exits 1.
#include <QApplication>
#include <QDateTime>
#include <QMenuBar>

#include <cstdio>

#include "CorvaneAppCore.h"
#include "CorvaneException.h"
#include "TestAppWindow.h"
#include "VexaGlobals.h"

namespace {

int IntAfter(const QString& arg, const QString& key, int fallback)
{
    bool ok = false;
    const int v = arg.mid(key.size()).toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qint64 startUTC = QDateTime::currentMSecsSinceEpoch();
    TestAppWindow::Options options;
    QStringList args;
    const QStringList all = app.arguments().mid(1);
    for (const QString& a : all) {
        if (a == QLatin1String("--refuse-close"))
            options.refuseClose = true;
        else if (a == QLatin1String("--restart"))
            options.restart = true;
        else if (a.startsWith(QLatin1String("--crash=")))
            options.crash = a.mid(8);
        else if (a.startsWith(QLatin1String("--crash-after=")))
            options.crashAfterMs = IntAfter(a, QStringLiteral("--crash-after="), 0);
        else if (a.startsWith(QLatin1String("--silent-after=")))
            options.silentAfterMs = IntAfter(a, QStringLiteral("--silent-after="), 0);
        else if (a.startsWith(QLatin1String("--silent-for=")))
            options.silentForMs = IntAfter(a, QStringLiteral("--silent-for="), 600000);
        else if (a.startsWith(QLatin1String("--close-after=")))
            options.closeAfterMs = IntAfter(a, QStringLiteral("--close-after="), 0);
        else if (a.startsWith(QLatin1String("--late-closed-notice=")))
            options.lateClosedNoticeMs = IntAfter(a, QStringLiteral("--late-closed-notice="), 0);
        else
            args << a;
    }
    args << QStringLiteral("APP_START_TIME=%1").arg(startUTC);

    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    int rc = 1;
    try {
        TestAppWindow window(options, args);
        window.SetupMenuBase(window.menuBar());
        window.show();
        std::printf("ready app=%d\n", int(CorvaneAppCore::AppIdFromArgs(args)));
        std::fflush(stdout);
        rc = app.exec();
    } catch (const CorvaneException& e) {
        std::fprintf(stderr, "Error Starting Corvane Test App: %s\n",
                     e.Messages().join(QLatin1Char('\n')).toLocal8Bit().constData());
        return 1;
    }
    std::printf("exit %d\n", rc);
    std::fflush(stdout);
    return rc;
}
