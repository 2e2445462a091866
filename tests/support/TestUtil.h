// Small helpers shared by the tests: bounded waits that keep the event loop
// running, and paths of built programs and source data.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace TestUtil {

// Processes events until pred() holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Calls send() and waits for seen(), sending again every resendMs, until
// seen() holds or timeoutMs passes; returns seen(). For requests that a
// peer may leave untaken, as a client sending them would do; false at once
// when send() fails.
bool SendUntil(const std::function<bool()>& send, const std::function<bool()>& seen, int timeoutMs,
               int resendMs = 2000);

// Path of a program built in this tree (build/<kind>/bin/<name>).
QString BinPath(const QString& name);
// Path of a program of the suite in this tree's applications folder
// (build/<kind>/apps/<name>.app/Contents/MacOS/<name>), where the core
// finds applications and the main program looks for them.
QString AppPath(const QString& name);
// The folder of the test programs laid out as applications
// (build/<kind>/testapps/, ending in a slash), and the path of one of them;
// a core pointed at that folder lists and launches them.
QString TestAppsDir();
QString TestAppPath(const QString& name);
// Links the built bundle of a program of the suite (<name>.app) into
// appsDir (ending in a slash), a test's own applications folder; false when
// the program is not built or the link cannot be made.
bool LinkAppBundle(const QString& appsDir, const QString& name);

// Path of a file under the source tree.
QString SourcePath(const QString& relative);

// A process's state letter from /proc ('R', 'S', 'Z', ...), or 0 when it is
// gone.
char ProcessState(qint64 pid);
// The ids of the processes a process started (the children of all its
// threads), from /proc.
QList<qint64> ChildPids(qint64 pid);

// The simulated clock's rate (simulated seconds per second) for a session
// that streams the full model: real time, or slower in a ThreadSanitizer
// build, whose programs run several times slower and would fall behind.
double SessionClockRate();
// The simulator's arguments for that rate (none at real time).
QStringList SessionClockArgs();

// The threads of a process (0: this one) as the kernel schedules them.
struct ThreadStat
{
    qint64 id;
    bool realTime;
    int nice;
};
QList<ThreadStat> ThreadStats(qint64 pid = 0);
// Threads of this process by scheduling policy: (real-time ones, the
// lowest nice value among the others).
std::pair<int, int> ThreadPolicies();
// What this process may give its threads (tried on a thread of its own).
struct ThreadRights
{
    bool realTime = false;  // a real-time priority
    bool nice = false;      // a negative nice value
};
ThreadRights MayRaiseThreads();

} // namespace TestUtil
