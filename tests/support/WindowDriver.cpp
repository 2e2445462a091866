#include "WindowDriver.h"

#include "TestUtil.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace TestUtil {

namespace {

int ShellValue(const QByteArray& shell, const char* name)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(name))).match(QString::fromLatin1(shell));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Whether a process that shows no window still runs, and where it waits:
// its state letter and kernel wait channel from /proc.
QString ProcessReport(qint64 pid)
{
    const char state = TestUtil::ProcessState(pid);
    if (!state)
        return QStringLiteral("process gone");
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    const QByteArray channel = wchan.open(QIODevice::ReadOnly) ? wchan.readAll().trimmed() : QByteArray();
    return QStringLiteral("process state %1, waiting in %2")
        .arg(QString(QLatin1Char(state)), channel.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(channel));
}

struct ToolRun
{
    bool finished = false;  // ended (or failed to start) within the wait
    bool exitedNormally = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// xdotool and xprop run hundreds of times in a test. They start through
// posix_spawn, whose child shares the test program's memory until it execs:
// QProcess forks, which copies the page tables of a sanitized program's
// whole heap and shadow each time, and that took longer than the tool's own
// run (most of such a test's system time).
ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs)
{
    ToolRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        run.finished = true;  // failed at once: no exit code
        run.err = QByteArray("cannot start: ").append(std::strerror(spawned));
        return run;
    }

    // Both outputs to their end, or until the wait is over.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&run.out, &run.err};
    int open = 2;
    QElapsedTimer clock;
    clock.start();
    while (open > 0) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        const int ready = poll(fds, 2, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, int(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    run.finished = open == 0;
    if (!run.finished)
        kill(pid, SIGKILL);
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitedNormally = run.finished && WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

WindowDriver::WindowDriver(qint64 pid) : mPid(pid)
{
    mTool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

bool WindowDriver::Find(const QString& title, int minArea, int ms)
{
    const QRegularExpression titled(title);
    const bool found = WaitUntil(
        [&] {
            // One run of xdotool for the whole list (a run per window took
            // seconds with a main window's dozens): every window of the
            // process with its geometry, then the names in the same order.
            // The title is matched here: xdotool's search with a process and
            // a name takes every window of the process, and its name match
            // reads WM_NAME only, which a window titled by the application's
            // name lacks; getwindowname reads the title the window system
            // shows.
            QByteArray out;
            if (!Run({"search", "--onlyvisible", "--pid", QString::number(mPid), "--name", "", "getwindowgeometry",
                      "--shell", "%@", "getwindowname", "%@"},
                     &out))
                return false;
            QList<QByteArray> lines = out.split('\n');
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            QList<QByteArray> ids;
            QList<int> areas;
            int width = 0;
            for (const QByteArray& line : lines) {
                if (line.startsWith("WINDOW=")) {
                    ids << line.mid(7).trimmed();
                    areas << 0;
                } else if (line.startsWith("WIDTH=") && !areas.isEmpty()) {
                    width = ShellValue(line, "WIDTH");
                } else if (line.startsWith("HEIGHT=") && !areas.isEmpty()) {
                    areas.last() = width * ShellValue(line, "HEIGHT");
                }
            }
            // The names are the last lines, one per window.
            if (lines.size() < ids.size() * 2)
                return false;
            const QList<QByteArray> names = lines.mid(lines.size() - ids.size());
            int best = 0;
            for (int i = 0; i < ids.size(); ++i) {
                if (areas[i] > best && titled.match(QString::fromUtf8(names[i].trimmed())).hasMatch()) {
                    best = areas[i];
                    mWindow = QString::fromLatin1(ids[i]);
                }
            }
            return best > 0 && best >= minArea;
        },
        ms);
    if (!found)
        ReportWindows(title);
    return found;
}

// What a failed search could not tell: every window of the process,
// mapped or not, with its title, and the last failure of xdotool.
void WindowDriver::ReportWindows(const QString& title)
{
    QByteArray ids;
    Run({"search", "--pid", QString::number(mPid)}, &ids);  // exits 1 when there is none
    QStringList lines;
    for (const QByteArray& id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QByteArray name, geometry;
        Run({"getwindowname", QString::fromLatin1(id.trimmed())}, &name);
        Run({"getwindowgeometry", "--shell", QString::fromLatin1(id.trimmed())}, &geometry);
        lines << QStringLiteral("  window %1 \"%2\" %3x%4")
                     .arg(QString::fromLatin1(id.trimmed()), QString::fromUtf8(name.trimmed()))
                     .arg(ShellValue(geometry, "WIDTH"))
                     .arg(ShellValue(geometry, "HEIGHT"));
    }
    qWarning().noquote() << QStringLiteral("WindowDriver: no window \"%1\" of process %2 found (%3; %4 window(s))%5\n%6")
                                .arg(title, QString::number(mPid), ProcessReport(mPid), QString::number(lines.size()),
                                     mLastError.isEmpty() ? QString() : QStringLiteral("; last xdotool failure: ") + mLastError,
                                     lines.join(QLatin1Char('\n')));
}

QRect WindowDriver::Geometry()
{
    QByteArray shell;
    if (mWindow.isEmpty() || !Run({"getwindowgeometry", "--shell", mWindow}, &shell))
        return QRect();
    return QRect(ShellValue(shell, "X"), ShellValue(shell, "Y"), ShellValue(shell, "WIDTH"), ShellValue(shell, "HEIGHT"));
}

QList<QByteArray> WindowDriver::VisibleIds()
{
    QByteArray ids;
    Run({"search", "--onlyvisible", "--pid", QString::number(mPid), "--name", ""}, &ids);
    // The search lists the root window too, which belongs to no process.
    QList<QByteArray> mine;
    for (const QByteArray& id : ids.split('\n')) {
        QByteArray pid;
        if (!id.trimmed().isEmpty() && Run({"getwindowpid", QString::fromLatin1(id.trimmed())}, &pid) &&
            pid.trimmed().toLongLong() == mPid)
            mine << id.trimmed();
    }
    return mine;
}

int WindowDriver::VisibleWindows()
{
    return VisibleIds().size();
}

int WindowDriver::PopupMenus()
{
    int menus = 0;
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    for (const QByteArray& id : VisibleIds()) {
        const ToolRun run = RunTool(xprop, {"-id", QString::fromLatin1(id), "_NET_WM_WINDOW_TYPE"}, 10000);
        if (!run.finished)
            continue;
        const QByteArray& type = run.out;
        menus += type.contains("_NET_WM_WINDOW_TYPE_POPUP_MENU") || type.contains("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    }
    return menus;
}

bool WindowDriver::Click(int x, int y, int button)
{
    // The pointer clicks whatever lies on top at that point, and other
    // tests' windows share the display (most open at its top-left too):
    // raised in the same call, the window takes the click.
    return Act({"windowraise", mWindow, "mousemove", "--window", mWindow, QString::number(x), QString::number(y),
                "click", QString::number(button)});
}

bool WindowDriver::DoubleClick(int x, int y)
{
    return Act({"windowraise", mWindow, "mousemove", "--window", mWindow, QString::number(x), QString::number(y),
                "click", "--repeat", "2", "--delay", "80", "1"});
}

bool WindowDriver::Type(const QString& text)
{
    return Act({"type", "--delay", "50", text});
}

bool WindowDriver::Key(const QString& key)
{
    return Act({"key", key});
}

bool WindowDriver::KeyToWindow(const QString& key)
{
    const bool sent = Act({"key", "--window", mWindow, key});
    // To the focused window xdotool presses the key on the display, and
    // sends the release to the window alone once the focus has moved: a
    // window that closes on the press leaves the key down, and the server
    // repeats it into whatever window of a later test has the focus. A
    // release of a key that is up is dropped by the server.
    Act({"keyup", key});
    return sent;
}

bool WindowDriver::WaitFocused(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QByteArray focus;
        if (!mWindow.isEmpty() && Run({"getwindowfocus"}, &focus) && focus.trimmed() == mWindow.toLatin1())
            return true;
        QThread::msleep(50);
    } while (clock.elapsed() < ms);
    mLastError = QStringLiteral("window %1 did not get the keyboard focus in %2 ms").arg(mWindow).arg(ms);
    qWarning().noquote() << QStringLiteral("WindowDriver: %1").arg(mLastError);
    return false;
}

bool WindowDriver::Act(const QStringList& args)
{
    if (Run(args))
        return true;
    qWarning().noquote() << QStringLiteral("WindowDriver: %1").arg(mLastError);
    return false;
}

bool WindowDriver::Run(const QStringList& args, QByteArray* out)
{
    const ToolRun run = RunTool(mTool, args, 10000);
    if (!run.finished) {
        mLastError = QStringLiteral("%1: no answer in 10 s").arg(args.join(QLatin1Char(' ')));
        return false;
    }
    if (out)
        *out = run.out;
    const bool ok = run.exitedNormally && run.exitCode == 0;
    const QByteArray err = run.err.trimmed();
    // A search that finds nothing exits with 1 and says nothing; any other
    // failure is recorded, silent or not.
    if (!ok && (!err.isEmpty() || args.value(0) != QLatin1String("search")))
        mLastError = QStringLiteral("%1: exit %2: %3")
                         .arg(args.join(QLatin1Char(' ')))
                         .arg(run.exitCode)
                         .arg(QString::fromLocal8Bit(err.left(500)));
    return ok;
}

} // namespace TestUtil
