#include "WindowDriver.h"

#include "TestUtil.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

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
    for (const QByteArray& id : VisibleIds()) {
        QProcess p;
        p.start(QStringLiteral("xprop"), {"-id", QString::fromLatin1(id), "_NET_WM_WINDOW_TYPE"});
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(2000);
            continue;
        }
        const QByteArray type = p.readAllStandardOutput();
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

bool WindowDriver::Act(const QStringList& args)
{
    if (Run(args))
        return true;
    qWarning().noquote() << QStringLiteral("WindowDriver: %1").arg(mLastError);
    return false;
}

bool WindowDriver::Run(const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.start(mTool, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        mLastError = QStringLiteral("%1: no answer in 10 s").arg(args.join(QLatin1Char(' ')));
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QByteArray err = p.readAllStandardError().trimmed();
    // A search that finds nothing exits with 1 and says nothing; any other
    // failure is recorded, silent or not.
    if (!ok && (!err.isEmpty() || args.value(0) != QLatin1String("search")))
        mLastError = QStringLiteral("%1: exit %2: %3")
                         .arg(args.join(QLatin1Char(' ')))
                         .arg(p.exitCode())
                         .arg(QString::fromLocal8Bit(err.left(500)));
    return ok;
}

} // namespace TestUtil
