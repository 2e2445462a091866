// The crash handler in a child process (crash_child) that holds real System V
// segments through the registry: the exit status, the crash log files and
// their lines, and that no segment is left behind.
#include "ChildProcess.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

const QString kShortRule(34, QLatin1Char('-'));
const QString kLongRule(36, QLatin1Char('-'));

struct Segment
{
    int id = -1;
    QString keyFile;
};

// One run of crash_child with a HOME of its own.
class Child
{
public:
    bool Start(const QStringList& args)
    {
        if (!mHome.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), mHome.path());
        mProcess.Process().setProcessEnvironment(env);
        return mProcess.Start(QStringLiteral("crash_child"), args);
    }

    // Waits for the end; the exit status, or nullopt when it did not end
    // normally in time.
    std::optional<int> Finish(int ms = 30000)
    {
        QProcess& p = mProcess.Process();
        if (!TestUtil::WaitUntil([&] { return p.state() == QProcess::NotRunning; }, ms))
            return std::nullopt;
        mProcess.All();  // reads what is left
        if (p.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return p.exitCode();
    }

    TestUtil::ChildProcess& Process() { return mProcess; }

    QString Thread(const QString& name)
    {
        const QString line = mProcess.WaitLine(QStringLiteral("thread %1 ").arg(name), 10000);
        return line.section(QLatin1Char(' '), 2, 2);
    }

    QList<Segment> Segments()
    {
        QList<Segment> list;
        for (const QString& line : mProcess.All().split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("shm ")))
                continue;
            list.append({line.section(QLatin1Char(' '), 1, 1).toInt(), line.section(QLatin1Char(' '), 2)});
        }
        return list;
    }

    QString LogDir() const { return mHome.path() + QStringLiteral("/Corvane/logFiles"); }

    QStringList CrashLogs() const
    {
        return QDir(LogDir()).entryList({QStringLiteral("*CrashInfo*")}, QDir::Files, QDir::Name);
    }

    QString CrashLogName(const QString& thread)
    {
        const QString start = mProcess.WaitLine(QStringLiteral("start "), 10000).section(QLatin1Char(' '), 1, 1);
        return QStringLiteral("Corvane___%1_CrashInfo_Thread_%2.log").arg(start, thread);
    }

    QStringList CrashLog(const QString& thread)
    {
        QFile file(LogDir() + QLatin1Char('/') + CrashLogName(thread));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();  // after the last newline
        return lines;
    }

private:
    QTemporaryDir mHome;
    TestUtil::ChildProcess mProcess;
};

// A crash report read back block by block; a failed expectation names the
// line that did not fit.
class ReportReader
{
public:
    ReportReader(QStringList lines, int at = 0) : mLines(std::move(lines)), mAt(at) {}

    bool AtEnd() const { return mAt >= mLines.size(); }
    int Position() const { return mAt; }

    QString Next()
    {
        return mAt < mLines.size() ? mLines.at(mAt++) : QStringLiteral("<end of file>");
    }

    void Expect(const QString& line)
    {
        const int at = mAt;
        EXPECT_EQ(Next(), line) << "line " << at + 1;
    }

    void ExpectMatch(const QString& pattern)
    {
        const int at = mAt;
        const QString line = Next();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern)).match(line).hasMatch())
            << "line " << at + 1 << ": [" << line.toStdString() << "] against " << pattern.toStdString();
    }

    // Lines up to (not including) the given one, which is consumed.
    QStringList Until(const QString& end)
    {
        QStringList between;
        while (!AtEnd()) {
            const QString line = Next();
            if (line == end)
                return between;
            between << line;
        }
        ADD_FAILURE() << "no [" << end.toStdString() << "] before the end";
        return between;
    }

    // Lines 1 to 9; the stack frames.
    QStringList Head(int sig, const QString& name, const QString& mainThread, const QString& firstThread,
                     const QString& threadEntry)
    {
        ExpectMatch(QStringLiteral("Corvane Crashed - \\d{4}/\\d\\d/\\d\\d @ \\d\\d:\\d\\d:\\d\\d"));
        ExpectMatch(QStringLiteral("UTC_Msec \\[\\d{13}\\]"));
        Expect(QStringLiteral("MainThread [%1]").arg(mainThread));
        Expect(QStringLiteral("FirstSigThread [%1]").arg(firstThread));
        Expect(threadEntry);
        Expect(QStringLiteral("Received signal[%1]-[%2].").arg(sig).arg(name));
        Expect(QString());
        Expect(QStringLiteral("Stack Trace"));
        Expect(kShortRule);
        const QStringList frames = Until(kShortRule);
        Expect(QString());
        return frames;
    }

    QStringList Threads()
    {
        Expect(QString());
        Expect(QStringLiteral("Active Threads "));
        Expect(kLongRule);
        QStringList threads = Until(kLongRule);
        Expect(QString());
        Expect(QString());
        threads.sort();
        return threads;
    }

    // Lines 10 to 21; the lines of the window's part (14).
    QStringList CleanUp(const QStringList& threads, const QStringList& shmLines)
    {
        EXPECT_EQ(Threads(), threads);
        Expect(QStringLiteral("Cleaning up..."));
        Expect(kLongRule);
        Expect(QString());
        QStringList middle = Until(QStringLiteral("Clean Up COMPLETE"));
        // ... window part, "", shared memory lines, "", long rule.
        EXPECT_GE(middle.size(), 3 + shmLines.size());
        QStringList window;
        if (middle.size() >= 3 + shmLines.size()) {
            EXPECT_EQ(middle.takeLast(), kLongRule);
            EXPECT_EQ(middle.takeLast(), QString());
            const QStringList shm = middle.mid(middle.size() - shmLines.size());
            EXPECT_EQ(shm, shmLines);
            middle = middle.mid(0, middle.size() - shmLines.size());
            EXPECT_EQ(middle.takeLast(), QString());
            window = middle;
        }
        Expect(QString());
        EXPECT_EQ(Threads(), threads);
        return window;
    }

private:
    QStringList mLines;
    int mAt = 0;
};

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Frames as backtrace_symbols writes them: the binary, then the symbol.
bool LooksLikeFrames(const QStringList& frames)
{
    if (frames.size() < 3 || frames.size() > 100)
        return false;
    for (const QString& f : frames)
        if (!f.contains(QLatin1Char('[')) || !f.contains(QLatin1String("0x")))
            return false;
    return true;
}

QStringList ShmLines(int count)
{
    QStringList lines{QStringLiteral("Releasing Shared Memory Blocks"), QString(33, QLatin1Char('-'))};
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("  Block [*]");
    return lines;
}

// The segment keys in the log differ per run: compared by their form.
QStringList MaskKeys(QStringList lines)
{
    for (QString& l : lines)
        if (l.startsWith(QLatin1String("  Block [")))
            l = QStringLiteral("  Block [*]");
    return lines;
}

void ExpectSegmentsGone(const QList<Segment>& segments)
{
    ASSERT_EQ(segments.size(), 3);
    for (const Segment& s : segments) {
        struct shmid_ds ds;
        EXPECT_NE(::shmctl(s.id, IPC_STAT, &ds), 0) << "segment " << s.id << " left";
        EXPECT_FALSE(QFile::exists(s.keyFile)) << s.keyFile.toStdString();
    }
}

// Every report line checked; the shared-memory lines with their keys masked.
ReportReader MaskedReader(const QStringList& lines)
{
    return ReportReader(MaskKeys(lines));
}

} // namespace

// A fault on a worker thread: the worker's own log with every line, the
// segments removed, exit status 11.
TEST(CrashHandler, WorkerFaultWritesTheStackAndEndsWithTheSignalNumber)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("fault-worker")}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGSEGV);

    const QString mainThread = child.Thread(QStringLiteral("main"));
    const QString worker = child.Thread(QStringLiteral("worker"));
    ASSERT_FALSE(worker.isEmpty());
    EXPECT_EQ(child.CrashLogs(), QStringList{child.CrashLogName(worker)});
    QStringList lines = child.CrashLog(worker);
    ASSERT_FALSE(lines.isEmpty());
    // The main thread's entry carries its start time: compared by prefix.
    const QString mainEntry = QStringLiteral("Thread[%1] main @ ").arg(mainThread);
    for (QString& l : lines)
        if (l.startsWith(mainEntry))
            l = mainEntry;
    ReportReader r = MaskedReader(lines);
    const QStringList frames = r.Head(SIGSEGV, QStringLiteral("SIGSEGV"), mainThread, worker,
                                      QStringLiteral("Thread[%1] worker").arg(worker));
    EXPECT_TRUE(LooksLikeFrames(frames)) << frames.join(QLatin1Char('\n')).toStdString();
    const QStringList window = r.CleanUp(Sorted({QStringLiteral("Thread[%1] worker").arg(worker), mainEntry}),
                                         ShmLines(3));
    EXPECT_TRUE(r.AtEnd()) << "one report only";
    EXPECT_EQ(window, QStringList{QStringLiteral("CorvaneGUI instance gGUI is NULL")});
    ExpectSegmentsGone(child.Segments());
}

// A second thread faulting while the first one ends the process writes its
// own report once and waits: it neither cleans up nor loops.
TEST(CrashHandler, SecondFaultingThreadWritesItsHeadOnly)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("second-fault")}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGFPE);

    const QString mainThread = child.Thread(QStringLiteral("main"));
    const QString first = child.Thread(QStringLiteral("first"));
    const QString second = child.Thread(QStringLiteral("second"));
    EXPECT_EQ(Sorted(child.CrashLogs()), Sorted({child.CrashLogName(first), child.CrashLogName(second)}));

    ReportReader r(child.CrashLog(second));
    r.Head(SIGSEGV, QStringLiteral("SIGSEGV"), mainThread, first, QStringLiteral("Thread[%1] second").arg(second));
    EXPECT_TRUE(r.AtEnd()) << "lines 1 to 9 only, once";

    const QStringList firstLog = child.CrashLog(first);
    EXPECT_TRUE(firstLog.contains(QStringLiteral("Clean Up COMPLETE")));
    EXPECT_EQ(firstLog.at(5), QStringLiteral("Received signal[8]-[SIGFPE]."));
    ExpectSegmentsGone(child.Segments());
}

// SIGTERM and SIGINT from outside while the event loop runs: the GUI thread
// runs the window's shut-down, then the log, then the exit status.
TEST(CrashHandler, TerminationWithARunningLoopShutsTheWindowDownOnTheGuiThread)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Child child;
        ASSERT_TRUE(child.Start({QStringLiteral("loop")}));
        ASSERT_FALSE(child.Process().WaitLine(QStringLiteral("ready"), 20000).isEmpty())
            << child.Process().All().toStdString();
        ASSERT_EQ(::kill(pid_t(child.Process().Process().processId()), sig), 0);
        const std::optional<int> status = child.Finish();
        ASSERT_TRUE(status) << child.Process().All().toStdString();
        EXPECT_EQ(*status, sig);
        EXPECT_EQ(child.Process().Count(QStringLiteral("hook")), 1);

        const QString mainThread = child.Thread(QStringLiteral("main"));
        EXPECT_EQ(child.CrashLogs(), QStringList{child.CrashLogName(mainThread)}) << "exactly one log";
        QStringList lines = child.CrashLog(mainThread);
        const QString mainEntry = QStringLiteral("Thread[%1] main @ ").arg(mainThread);
        QString fullMainEntry;
        for (QString& l : lines)
            if (l.startsWith(mainEntry)) {
                fullMainEntry = l;
                l = mainEntry;
            }
        ReportReader r = MaskedReader(lines);
        const QStringList frames =
            r.Head(sig, QLatin1String(sig == SIGTERM ? "SIGTERM" : "SIGINT"), mainThread, mainThread, mainEntry);
        EXPECT_TRUE(LooksLikeFrames(frames));
        const QStringList window = r.CleanUp({mainEntry}, ShmLines(3));
        EXPECT_TRUE(r.AtEnd()) << "one report only";
        EXPECT_EQ(window, (QStringList{QStringLiteral("Calling CorvaneGUI::HandleSigFromOS"),
                                       QStringLiteral("Corvane Shutting down..."),
                                       QStringLiteral("Corvane Shutdown COMPLETE")}));
        ExpectSegmentsGone(child.Segments());
    }
}

// Before the event loop runs the handler does the work itself: it leaves
// an existing window alone (no shut-down inside a handler) and still
// releases the segments.
TEST(CrashHandler, SignalBeforeTheLoopTakesTheHandlerPath)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("before-loop"), QString::number(SIGTERM)}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGTERM);
    EXPECT_EQ(child.Process().Count(QStringLiteral("hook")), 0);

    const QString mainThread = child.Thread(QStringLiteral("main"));
    QStringList lines = child.CrashLog(mainThread);
    const QString mainEntry = QStringLiteral("Thread[%1] main @ ").arg(mainThread);
    for (QString& l : lines)
        if (l.startsWith(mainEntry))
            l = mainEntry;
    ReportReader r = MaskedReader(lines);
    EXPECT_TRUE(LooksLikeFrames(r.Head(SIGTERM, QStringLiteral("SIGTERM"), mainThread, mainThread, mainEntry)));
    EXPECT_EQ(r.CleanUp({mainEntry}, ShmLines(3)), QStringList());
    EXPECT_TRUE(r.AtEnd());
    ExpectSegmentsGone(child.Segments());
}

// A fault during the clean shut-down of a SIGTERM takes the fault path and
// ends the process; its report follows the first in the same file.
TEST(CrashHandler, FaultDuringTheCleanShutdownEndsTheProcess)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("fault-in-shutdown")}));
    ASSERT_FALSE(child.Process().WaitLine(QStringLiteral("ready"), 20000).isEmpty());
    ASSERT_EQ(::kill(pid_t(child.Process().Process().processId()), SIGTERM), 0);
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGSEGV);

    const QString mainThread = child.Thread(QStringLiteral("main"));
    QStringList lines = child.CrashLog(mainThread);
    const int second = int(lines.lastIndexOf(QRegularExpression(QStringLiteral("^Corvane Crashed - .*"))));
    ASSERT_GT(second, 0);
    EXPECT_EQ(lines.at(second - 1), QStringLiteral("Corvane Shutting down..."));
    EXPECT_EQ(lines.at(5), QStringLiteral("Received signal[15]-[SIGTERM]."));
    EXPECT_EQ(lines.at(second + 5), QStringLiteral("Received signal[11]-[SIGSEGV]."));
    EXPECT_TRUE(lines.mid(second).contains(QStringLiteral("Clean Up COMPLETE")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Corvane Shutdown COMPLETE")));
    ExpectSegmentsGone(child.Segments());
}

// A SIGTERM written into the pipe just before the loop ended is handled at
// the loop's end, on the GUI thread, before the tear-down goes on.
TEST(CrashHandler, SignalPendingAtTheLoopsEndIsNotLost)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("at-loop-end")}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGTERM);
    EXPECT_EQ(child.Process().Count(QStringLiteral("raised")), 1) << "the handler only wrote the pipe";
    EXPECT_EQ(child.Process().Count(QStringLiteral("hook")), 1);
    const QStringList lines = child.CrashLog(child.Thread(QStringLiteral("main")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Calling CorvaneGUI::HandleSigFromOS")));
    EXPECT_EQ(lines.count(QStringLiteral("Clean Up COMPLETE")), 1);
    ExpectSegmentsGone(child.Segments());
}

// Without the log folder the report is lost, the rest happens all the same.
TEST(CrashHandler, MissingLogFolderStillReleasesAndEnds)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("no-log-folder")}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, SIGSEGV);
    EXPECT_FALSE(QDir(child.LogDir()).exists());
    ExpectSegmentsGone(child.Segments());
}

// A number outside the table of names, from a thread that never registered:
// empty brackets, the fallback thread line, handled as a fault.
TEST(CrashHandler, UnknownSignalFromAnUnregisteredThread)
{
    Child child;
    ASSERT_TRUE(child.Start({QStringLiteral("direct"), QStringLiteral("10")}));
    const std::optional<int> status = child.Finish();
    ASSERT_TRUE(status) << child.Process().All().toStdString();
    EXPECT_EQ(*status, 10);
    const QString thread = child.Thread(QStringLiteral("unregistered"));
    ReportReader r(child.CrashLog(thread));
    r.Head(10, QString(), child.Thread(QStringLiteral("main")), thread, QStringLiteral("Thread [%1]").arg(thread));
    EXPECT_FALSE(r.AtEnd());
    EXPECT_EQ(r.Until(QStringLiteral("Clean Up COMPLETE")).last(), kLongRule);
    ExpectSegmentsGone(child.Segments());
}
