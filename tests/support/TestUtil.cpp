/*
 * Gives the tests waiting loops that keep Qt events flowing, paths to built programs and bundles,
 * a clock rate for sanitizer builds, and a view of processes and threads through Linux's /proc.
 * SendUntil builds on WaitUntil, the bundle helpers on the binary directory, and ThreadPolicies on
 * ThreadStats.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace TestUtil {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // Past the deadline the condition gets one last look, so a change that came during the
        // final event turn still counts, and a timeout of 0 still tests it.
        if (t.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool SendUntil(const std::function<bool()>& send, const std::function<bool()>& seen, int timeoutMs, int resendMs)
{
    QElapsedTimer t;
    t.start();
    do {
        if (!send())
            return false;
        // Each wait is cut to the time left: with 1200 ms in all and a resend every 500, the waits
        // are about 500, 500 and 200. The lower bound of 0 covers a send that itself overran the
        // deadline.
        if (WaitUntil(seen, int(qMax<qint64>(0, qMin<qint64>(resendMs, timeoutMs - t.elapsed())))))
            return true;
    } while (t.elapsed() < timeoutMs);
    return seen();
}

namespace {

QString BinDir()
{
    const QByteArray dir = qgetenv("CORVANE_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(CORVANE_BINARY_DIR "/bin") : QString::fromLocal8Bit(dir);
}

} // namespace

QString BinPath(const QString& name)
{
    return BinDir() + QLatin1Char('/') + name;
}

QString AppPath(const QString& name)
{
    return QDir::cleanPath(BinDir() + QStringLiteral("/../apps/") + name + QStringLiteral(".app/Contents/MacOS/") +
                           name);
}

QString TestAppsDir()
{
    return QDir::cleanPath(BinDir() + QStringLiteral("/../testapps")) + QLatin1Char('/');
}

QString TestAppPath(const QString& name)
{
    return TestAppsDir() + name + QStringLiteral(".app/Contents/MacOS/") + name;
}

bool LinkAppBundle(const QString& appsDir, const QString& name)
{
    const QString program = AppPath(name);
    if (!QFileInfo(program).isExecutable())
        return false;
    QDir bundle = QFileInfo(program).dir();
    // The two steps up lead from MacOS through Contents to the .app directory, which is what gets
    // linked. appsDir must end in a slash, as TestAppsDir returns it; a link name that already
    // exists makes this fail.
    return bundle.cdUp() && bundle.cdUp() && QFile::link(bundle.path(), appsDir + name + QStringLiteral(".app"));
}

QString SourcePath(const QString& relative)
{
    return QStringLiteral(CORVANE_SOURCE_DIR "/") + relative;
}

double SessionClockRate()
{
#if defined(__SANITIZE_THREAD__)
    return 0.25;
#else
    return 1.0;
#endif
}

QStringList SessionClockArgs()
{
    const double rate = SessionClockRate();
    return rate == 1.0 ? QStringList() : QStringList{QStringLiteral("--clock-rate"), QString::number(rate)};
}

char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The state follows the command's closing parenthesis (the command may
    // hold spaces and parentheses of its own).
    const QByteArray line = stat.readAll();
    // For "12 (a) b) S 1" the last parenthesis is the one before " S", so the state is two
    // characters on.
    const int paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : 0;
}

// The kernel lists children under the thread that created them, so every task of the process is
// read.
QList<qint64> ChildPids(qint64 pid)
{
    QList<qint64> ids;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& id : f.readAll().simplified().split(' '))
                if (!id.isEmpty())
                    ids << id.toLongLong();
    }
    return ids;
}

QList<ThreadStat> ThreadStats(qint64 pid)
{
    QList<ThreadStat> threads;
    const QString tasks = pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // Fields after the command's closing parenthesis, from the state (3).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Index 0 is field 3 of the stat line, so nice (field 19) is at 16 and the policy (field
        // 41) at 38, which needs at least 39 entries.
        if (fields.size() < 39)
            continue;
        const int policy = fields[38].toInt();
        threads.append({tid.toLongLong(), policy == SCHED_RR || policy == SCHED_FIFO, fields[16].toInt()});
    }
    return threads;
}

std::pair<int, int> ThreadPolicies()
{
    // Nice values end at 19, so a result of 20 means that no thread with an ordinary policy was
    // found.
    int realTime = 0, lowestNice = 20;
    for (const ThreadStat& t : ThreadStats())
        if (t.realTime)
            ++realTime;
        else
            lowestNice = std::min(lowestNice, t.nice);
    return {realTime, lowestNice};
}

ThreadRights MayRaiseThreads()
{
    ThreadRights may;
    // The attempts run on a thread of their own, because a successful one changes the calling
    // thread's scheduling; on Linux, setpriority with a thread id affects that thread alone.
    std::thread probe([&] {
        sched_param sp{};
        sp.sched_priority = 1;
        may.realTime = pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0;
        may.nice = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -1) == 0;
    });
    probe.join();
    return may;
}

} // namespace TestUtil
