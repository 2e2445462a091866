// The main program as a user starts it: the real Corvane binary as a child
// process on the X display (its window holds GL widgets), each test with a
// home folder of its own, so settings files, sample data and the single-
// instance lock start from nothing. A recording panel of the test's own on
// the program's shared memory records through the program's saver.
#include "ChildProcess.h"
#include "CorvaneHome.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "NEVFileData.h"
#include "RecordingFiles.h"
#include "RemoteRecordingPanel.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaMasterCatalog.h"
#include "VexaReader.h"
#include "WindowDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMap>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

using TestUtil::ChildProcess;
using TestUtil::CorvaneHome;
using TestUtil::WaitUntil;
using TestUtil::WindowDriver;

namespace {

const int kStartMs = 60000;  // a sanitized build under load starts slowly
const QByteArray kLoopStarted = "CorvaneGUI event loop STARTING...";
const QByteArray kLoopCompleted = "CorvaneGUI event loop COMPLETE";
const QString kSampleDir = QStringLiteral("/Corvane/sampleData/Velmar_Sample_Data_Set_v2/");
const QStringList kSampleFiles = {"map_example.map", "sample_data_set.nev", "sample_data_set.ns2",
                                  "sample_data_set.ns5", "sample_data_set_description.txt"};

// Ids of the SysV shared-memory segments in this test's IPC namespace
// (earlier tests may have left some behind from a killed run).
QSet<QByteArray> SharedMemoryIds()
{
    QSet<QByteArray> ids;
    QFile f(QStringLiteral("/proc/sysvipc/shm"));
    if (!f.open(QIODevice::ReadOnly))
        return ids;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 1)
            ids.insert(fields[1]);
    }
    return ids;
}

class CorvaneStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(mHome.Path().size() > 0);
    }

    // The processor's row picked from the keyboard, wherever the rows lie
    // (the top row's page moves them), and its menu opened with the menu
    // key; whether the menu came within menuMs. The click gives the tree the
    // keyboard; "O" then selects the one row whose text starts with it
    // ("OPX ..."), from whichever row is current, without passing another.
    // Home and Down did pass the top row: selecting a row handles the events
    // that wait, so on a loaded machine the keys sent meanwhile were taken
    // inside that handling, and the processor's page, held for its first
    // showing, dropped the Down; every try ended on the top row, which has
    // no menu. The menu has the keyboard once Qt has grabbed it, a moment
    // after its window maps: keys sent before that move the tree's selection
    // instead, so the caller's keys follow after a second.
    static void OpenProcessorMenu(WindowDriver& window, int menuMs, bool* opened)
    {
        ASSERT_TRUE(window.Click(190, 98));
        WaitUntil([] { return false; }, 1000);
        ASSERT_TRUE(window.Type(QStringLiteral("O")));
        WaitUntil([] { return false; }, 1000);
        ASSERT_TRUE(window.Key(QStringLiteral("Menu")));
        *opened = WaitUntil([&] { return window.PopupMenus() > 0; }, menuMs);
        if (*opened)
            WaitUntil([] { return false; }, 1000);
    }
    // The entry `downs` rows down the processor's menu, chosen with Return;
    // the user tries again, up to `attempts` times, while again() holds (the
    // entry's effect not seen yet, the program still there). A try whose
    // menu did not come sends nothing more; after a choice, settle() waits
    // for its effect.
    static void ChooseFromProcessorMenu(WindowDriver& window, int downs, int menuMs, int attempts,
                                        const std::function<bool()>& again, const std::function<void()>& settle)
    {
        for (int attempt = 0; attempt < attempts && again(); ++attempt) {
            bool menu = false;
            ASSERT_NO_FATAL_FAILURE(OpenProcessorMenu(window, menuMs, &menu));
            if (!menu)
                continue;
            for (int i = 0; i < downs; ++i)
                ASSERT_TRUE(window.Key(QStringLiteral("Down")));
            ASSERT_TRUE(window.Key(QStringLiteral("Return")));
            settle();
        }
    }
    // The application launched from the applications page as a user
    // launches it: the page's button, the list's first item (which takes
    // the keys), its name typed, Return; tried again, up to 5 times, until
    // the logs hold `logged` (the page may not be up yet).
    void LaunchFromApplicationsPage(WindowDriver& window, ChildProcess& corvane, const QString& name,
                                    const QByteArray& logged, bool* launched)
    {
        *launched = false;
        for (int attempt = 0; attempt < 5 && !*launched; ++attempt) {
            ASSERT_TRUE(window.Click(38, 142));  // "Launch Applications"
            ASSERT_TRUE(window.Click(125, 72));  // the list's first item, which takes the keys
            ASSERT_TRUE(window.Type(name));
            ASSERT_TRUE(window.Key(QStringLiteral("Return")));
            *launched = mHome.WaitLogCount(corvane, logged, 1, 5000);
        }
    }

    CorvaneHome mHome;
};

TEST_F(CorvaneStartup, FirstRunRecordsItsSettingsFilesAndTheLogLevelOfTheCommandLine)
{
    // A bad level is reported and then scanned as an argument; of the
    // panel digits only 0 to 5 count.
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-d", "9", "-d", "4", "-suppress", "3x3"}));
    ASSERT_TRUE(mHome.WaitLogCount(corvane, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();
    const QByteArray logs = mHome.Logs();
    EXPECT_EQ(logs.count("Invalid ccommand line parameter (9) for debug log level (-d)"), 1);
    EXPECT_EQ(logs.count("DRW QSFilterUi (3) is suppresed"), 2);
    EXPECT_EQ(logs.count("is suppresed"), 2);

    // The meta settings file names the two files this run opened, so the
    // next run finds them by path.
    EXPECT_TRUE(mHome.WaitValue("Corvane_MetaSettings", "Settings/FilePath", mHome.Ini("Corvane"), 20000))
        << qPrintable(mHome.Value("Corvane_MetaSettings", "Settings/FilePath").toString());
    EXPECT_TRUE(mHome.WaitValue("Corvane_MetaSettings", "Settings/ConfigPath", mHome.Ini("Corvane_config"), 20000))
        << qPrintable(mHome.Value("Corvane_MetaSettings", "Settings/ConfigPath").toString());
    EXPECT_TRUE(mHome.WaitValue("Corvane", "Key_LoggingThreshold", "4", 20000))
        << qPrintable(mHome.Value("Corvane", "Key_LoggingThreshold").toString());
    // Start-up writes the network options only when they are given.
    EXPECT_FALSE(mHome.Value("Corvane", "Key_IP4Mode").isValid());
    EXPECT_EQ(corvane.Process().state(), QProcess::Running);
}

TEST_F(CorvaneStartup, SampleDataAreCopiedOnceAndNeverOverwritten)
{
    const QString dir = mHome.Path() + kSampleDir;
    {
        ChildProcess corvane;
        ASSERT_TRUE(mHome.Start(corvane, {"-d", "3"}));
        ASSERT_TRUE(mHome.WaitLogCount(corvane, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();
        for (const QString& name : kSampleFiles)
            EXPECT_TRUE(QFileInfo(dir + name).size() > 0) << qPrintable(name);
    }

    // The user edits one file and deletes another: the next start copies
    // only the missing one. A killed Corvane leaves its lock behind; the next
    // start takes it over because its holder no longer runs.
    {
        QFile edited(dir + "sample_data_set_description.txt");
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write("my own notes\n");
    }
    ASSERT_TRUE(QFile::remove(dir + "map_example.map"));

    ChildProcess again;
    ASSERT_TRUE(mHome.Start(again, {}));
    // No "-d" this time: the level 3 stored by the first run applies.
    ASSERT_TRUE(mHome.WaitLogCount(again, kLoopStarted, 2, kStartMs)) << mHome.Logs().constData();
    EXPECT_TRUE(QFileInfo(dir + "map_example.map").size() > 0);
    QFile edited(dir + "sample_data_set_description.txt");
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(), QByteArray("my own notes\n"));
}

TEST_F(CorvaneStartup, ASecondCorvaneIsRefusedWhileTheFirstRuns)
{
    ChildProcess first;
    ASSERT_TRUE(mHome.Start(first, {"-d", "3"}));
    ASSERT_TRUE(mHome.WaitLogCount(first, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();

    QProcess second;
    second.setProcessEnvironment(mHome.Env());
    second.start(TestUtil::AppPath(QStringLiteral("Corvane")), {"-d", "3"});
    ASSERT_TRUE(second.waitForFinished(kStartMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("Corvane is already running.\n"));

    // The first one is untouched: still running, one event loop in the logs.
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    EXPECT_EQ(mHome.Logs().count(kLoopStarted), 1);
}

// OpenCV's videoio and the ffmpeg libraries under it come with the cameras'
// plugin at the first camera or video file, not with the program: a started
// Corvane has the core of OpenCV mapped and neither of them.
TEST_F(CorvaneStartup, AStartedCorvaneMapsNoVideoLibraries)
{
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-d", "3"}));
    ASSERT_TRUE(mHome.WaitLogCount(corvane, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(corvane.Process().processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libopencv_core.so"));
    EXPECT_FALSE(mapped.contains("libopencv_videoio.so"));
    EXPECT_FALSE(mapped.contains("libavcodec.so"));
    EXPECT_FALSE(mapped.contains("libCorvaneVideo.so"));
}

// A client log port that cannot be bound is shown to the user once the
// window is up (the box is modal, so the program waits there).
TEST_F(CorvaneStartup, ALogPortInUseIsReportedInTheWindow)
{
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 5000));
    QProcess corvane;
    corvane.setProcessEnvironment(mHome.Env());
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(TestUtil::AppPath(QStringLiteral("Corvane")), QStringList());
    QByteArray output;
    const bool shown = WaitUntil(
        [&] {
            output += corvane.readAll();
            return output.contains("OnBindMsgEncountered() called with ") || corvane.state() == QProcess::NotRunning;
        },
        kStartMs);
    EXPECT_TRUE(shown && output.contains("OnBindMsgEncountered() called with ")) << output.right(4000).constData();
    EXPECT_EQ(corvane.state(), QProcess::Running);
    corvane.kill();
    corvane.waitForFinished(5000);
}

// The messages of a log's or a console's entries ("---> " onwards) that come
// more than three times, and the entries at a level in levels.
struct LogReading
{
    QStringList repeated;
    QStringList atLevels;
};

LogReading ReadEntries(const QByteArray& text, const QList<QByteArray>& levels)
{
    LogReading r;
    QMap<QByteArray, int> counts;
    for (const QByteArray& line : text.split('\n')) {
        const int at = line.indexOf("---> ");
        if (!line.startsWith("|") || at < 0)
            continue;
        const QByteArray message = line.mid(at + 5).trimmed();
        if (++counts[message] == 4)
            r.repeated << QString::fromLatin1(message);
        for (const QByteArray& level : levels)
            if (line.contains(level + ":["))
                r.atLevels << QString::fromLatin1(line.trimmed());
    }
    return r;
}

// A clean start as a user makes it, on the full and on the impedance model,
// at the log level a user has (none given): with the processor found and the
// window up for a while, the log warns of nothing and says nothing more than
// three times, and the console shows what the log holds, no start-up INFO
// lines and no debugging prints (sockets bound, log clients, sends).
class CleanStart : public CorvaneStartup, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CleanStart, LogsNoWarningAndNothingMoreThanThreeTimes)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", GetParam(), "--mode", "localhost"})) << sim.Out().All().toStdString();
    QProcess corvane;
    corvane.setProcessEnvironment(mHome.Env());
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(TestUtil::AppPath(QStringLiteral("Corvane")), {"-l", "-u"});
    const auto end = qScopeGuard([&] {
        corvane.kill();
        corvane.waitForFinished(5000);
    });
    // Found: the program keeps the processor's address.
    ASSERT_TRUE(mHome.WaitValue("Corvane", "Key_IP4Addr", QString::number(0x7F000001u), kStartMs))
        << mHome.Logs().constData();
    // Ten seconds of the window's refreshes and the saver's checks.
    QByteArray console;
    WaitUntil(
        [&] {
            console += corvane.readAll();
            return false;
        },
        10000);
    ASSERT_EQ(corvane.state(), QProcess::Running) << console.right(4000).constData();

    LogReading log = ReadEntries(mHome.Logs(), {"WARNING", "ERROR"});
    EXPECT_TRUE(log.repeated.isEmpty()) << log.repeated.join('\n').toStdString();
    // A stall of the main thread on a loaded machine is told as it should
    // be; it is the machine's, not the start's.
    log.atLevels.erase(std::remove_if(log.atLevels.begin(), log.atLevels.end(),
                                      [](const QString& l) {
                                          return l.contains(QLatin1String("---> VexaServer::Update() - ["));
                                      }),
                       log.atLevels.end());
    EXPECT_TRUE(log.atLevels.isEmpty()) << log.atLevels.join('\n').toStdString();
    const LogReading shown = ReadEntries(console, {"INFO", "DEBUG"});
    EXPECT_TRUE(shown.repeated.isEmpty()) << shown.repeated.join('\n').toStdString();
    EXPECT_TRUE(shown.atLevels.isEmpty()) << shown.atLevels.join('\n').toStdString();
    for (const char* print : {"Attempting to bind socket", "bytes written of size", "Starting log client",
                              "gxLogger is", "VexaUdpChannel::InitSock()", "Vexalogger port set to",
                              "mConfigSock returned", "Connecting BindMsgEncountered"})
        EXPECT_FALSE(console.contains(print)) << print;
}

INSTANTIATE_TEST_SUITE_P(Models, CleanStart, ::testing::Values("full", "impedance"));

// No shared memory to be had: the server cannot be made, the failure is
// logged with its origin and nothing after the server is created. Only in an
// IPC namespace of the test's own, whose segment limit it may lower.
TEST_F(CorvaneStartup, AServerWithoutSharedMemoryEndsTheStartUp)
{
    // scripts/isolate says so (in a PID namespace of the test's own, process
    // 1 shares the test's IPC namespace).
    if (qEnvironmentVariable("CORVANE_ISOLATE_NS") != QLatin1String("1"))
        GTEST_SKIP() << "needs an IPC namespace of its own";
    const QString limit = QStringLiteral("/proc/sys/kernel/shmmni");
    QFile file(limit);
    if (!file.open(QIODevice::ReadWrite))
        GTEST_SKIP() << "cannot change the segment limit";
    const QByteArray before = file.readAll().trimmed();
    file.close();
    auto setLimit = [&](const QByteArray& value) {
        QFile f(limit);
        return f.open(QIODevice::WriteOnly) && f.write(value + '\n') > 0;
    };
    ASSERT_TRUE(setLimit("0"));

    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-d", "3"}));
    const bool logged = mHome.WaitLogCount(corvane, "[VexaServer]]", 1, kStartMs);
    setLimit(before);
    ASSERT_TRUE(logged) << mHome.Logs().constData();
    const QByteArray logs = mHome.Logs();
    EXPECT_TRUE(logs.contains("VexaServer shared memory could not be configured.")) << logs.constData();
    EXPECT_FALSE(logs.contains("creating a CorvaneCore instance"));
    EXPECT_FALSE(logs.contains(kLoopStarted));
}

TEST_F(CorvaneStartup, DiscoversTheSimulatedProcessorOnTheLoopback)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"}));
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    EXPECT_TRUE(mHome.WaitLogCount(corvane, QByteArrayLiteral("Proc[1] discovered in"), 1, kStartMs)) << mHome.Logs().constData();
    EXPECT_TRUE(mHome.WaitValue("Corvane", "Key_IP4Mode", "0", 20000));
    EXPECT_TRUE(mHome.WaitValue("Corvane", "Key_IP4Addr", QString::number(0x7F000001u), 20000));
}

// What the intake and the recording got from the platform (the receive
// buffer, the threads' priorities) is in the log at its default threshold
// (WARNING), where the page on intake under load tells the user to look.
TEST_F(CorvaneStartup, TheLogSaysWhatTheIntakeAndTheRecordingGotAtTheDefaultThreshold)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"}));
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u"}));
    for (const QByteArray& line : {QByteArrayLiteral("Instrument data socket: receive buffer of ["),
                                   QByteArrayLiteral("Network thread runs at "),
                                   QByteArrayLiteral("Recording thread runs at ")})
        EXPECT_TRUE(mHome.WaitLogCount(corvane, line, 1, kStartMs)) << line.constData() << "\n"
                                                                    << mHome.Logs().constData();
}

// A process running with this home folder, from /proc: its entry's name
// (the id) and its command line, NUL after each word.
struct HomeProcess
{
    QString pid;
    QByteArray cmdline;
};

QList<HomeProcess> HomeProcesses(const QString& home)
{
    QList<HomeProcess> found;
    const QByteArray wantHome = "HOME=" + home.toLocal8Bit();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly))
            continue;
        const QByteArray args = cmd.readAll();
        if (env.readAll().split('\0').contains(wantHome))
            found.append({pid, args});
    }
    return found;
}

// The process ids of the main programs running with this home folder; with
// relaunched, only those with "-r" (a relaunch is detached: it is no child
// of the test).
QList<qint64> Corvanes(const QString& home, bool relaunched = false)
{
    QList<qint64> ids;
    for (const HomeProcess& p : HomeProcesses(home)) {
        bool number = false;
        const qint64 id = p.pid.toLongLong(&number);
        const QList<QByteArray> args = p.cmdline.split('\0');
        if (number && args.first().endsWith("/Corvane") && (!relaunched || args.contains("-r")))
            ids << id;
    }
    return ids;
}

QList<qint64> Relaunched(const QString& home)
{
    return Corvanes(home, true);
}

// "Restart Processor and Corvane" from the processor's menu: the processor
// takes a 1 on its restart trigger and reboots, the program closes and a
// new one runs with its arguments and "-r".
TEST_F(CorvaneStartup, RestartProcessorAndCorvaneFromTheProcessorsMenu)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost"}));
    const int trigger = sim.Run(QStringLiteral("get 0 restart")).value(QStringLiteral("id")).toInt();
    ASSERT_GT(trigger, 0);
    // The relaunch ends with the test, however the test ends, also one that
    // comes after the test has stopped looking for it: the guard keeps
    // looking until none has been seen for two seconds (SIGKILL after 30 s).
    const auto endRelaunched = qScopeGuard([home = mHome.Path()] {
        QElapsedTimer total;
        QElapsedTimer quiet;
        total.start();
        quiet.start();
        while (quiet.elapsed() < 2000 && total.elapsed() < 60000) {
            const QList<qint64> pids = Relaunched(home);
            if (!pids.isEmpty())
                quiet.restart();
            for (qint64 pid : pids)
                ::kill(pid_t(pid), total.elapsed() < 30000 ? SIGTERM : SIGKILL);
            WaitUntil([] { return false; }, 100);
        }
    });
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    WindowDriver window(corvane.Process().processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(mHome.WaitLogCount(corvane, QByteArrayLiteral("Proc[1] discovered in"), 1, kStartMs)) << mHome.Logs().constData();
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, 20000));

    // The processor's row (the tree's second, below "Instrument Network")
    // is picked from the keyboard, wherever the rows lie (the top row's
    // page moves them), and the menu key opens its menu; below the
    // channel-map entry and the map editor's comes the restart. The tree
    // fills on the window's slow tick, and the first showing of the row's
    // page builds it with the window's input held: the user tries again.
    const auto changes = [&] {
        int n = 0;
        for (const QJsonValue& v : sim.Run(QStringLiteral("requests")).value(QStringLiteral("entries")).toArray()) {
            const QJsonObject e = v.toObject();
            n += e.value(QStringLiteral("kind")).toString() == QStringLiteral("change") &&
                 e.value(QStringLiteral("mod")).toInt() == 0 && e.value(QStringLiteral("id")).toInt() == trigger &&
                 e.value(QStringLiteral("result")).toString().startsWith(QStringLiteral("applied"));
        }
        return n;
    };
    // A loaded machine's window may take its time over the keys: the next
    // try's click would close a menu that comes late.
    ASSERT_NO_FATAL_FAILURE(ChooseFromProcessorMenu(
        window, 3, 30000, 5, [&] { return changes() == 0 && corvane.Process().state() != QProcess::NotRunning; },
        [&] { WaitUntil([&] { return changes() > 0; }, 15000); }));
    EXPECT_EQ(changes(), 1);
    const auto reboots = [&] {
        const QJsonObject counters = sim.Run(QStringLiteral("stats")).value(QStringLiteral("counters")).toObject();
        return counters.value(QStringLiteral("reboots")).toInt();
    };
    EXPECT_TRUE(WaitUntil([&] { return reboots() >= 1; }, 10000));

    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    EXPECT_TRUE(WaitUntil([&] { return !Relaunched(mHome.Path()).isEmpty(); }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return mHome.Logs().count(kLoopStarted) >= 2; }, kStartMs)) << mHome.Logs().constData();
}

// The demo script, scripts/run, as a user runs it: in a process group of its
// own, as a terminal's foreground job, so that a Ctrl-C is a SIGINT to the
// whole group. It starts the simulator on its default control port.
QStringList DemoProcesses(const QString& home);

class DemoScript : public QProcess
{
public:
    DemoScript(const QProcessEnvironment& env, const QString& home) : mHome(home)
    {
        setProcessEnvironment(env);
        setProcessChannelMode(QProcess::MergedChannels);
    }
    bool Start(const QStringList& args)
    {
        start(TestUtil::SourcePath(QStringLiteral("scripts/run")), args);
        return waitForStarted(10000);
    }
    void CtrlC() { ::kill(-pid_t(processId()), SIGINT); }
    // Waits for the script's output to hold the text.
    bool WaitOutput(const QByteArray& text, int ms)
    {
        return WaitUntil(
            [&] {
                mOutput += readAll();
                return mOutput.contains(text) || state() == QProcess::NotRunning;
            },
            ms) &&
               mOutput.contains(text);
    }
    QByteArray Output()
    {
        mOutput += readAll();
        return mOutput.right(6000);
    }
    // A test that failed half-way still ends the demo, and what the script
    // could not end.
    ~DemoScript() override
    {
        if (state() != QProcess::NotRunning) {
            CtrlC();
            if (!waitForFinished(60000)) {
                ::kill(-pid_t(processId()), SIGKILL);
                waitForFinished(5000);
            }
        }
        for (const QString& left : DemoProcesses(mHome))
            ::kill(pid_t(left.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL);
    }

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }

private:
    QString mHome;
    QByteArray mOutput;
};

// One command to the control port of the simulator the script started.
QJsonObject DemoSimulator(const QString& command)
{
    TestUtil::SimControlClient control;
    if (!control.Connect(2099))
        return {};
    return control.Run(command);
}

// The processes of the demo still there: Corvane (relaunched or not), the
// simulator and an X server of the script's (the test's own display is
// scripts/isolate's, no child of the test).
QStringList DemoProcesses(const QString& home)
{
    QStringList left;
    for (const HomeProcess& p : HomeProcesses(home)) {
        const QByteArray program = p.cmdline.left(p.cmdline.indexOf('\0'));
        if (program.endsWith("/Corvane") || program.endsWith("/opxsim") || program == "Xvfb")
            left << p.pid + QLatin1Char(' ') +
                        QString::fromLocal8Bit(p.cmdline).replace(QLatin1Char('\0'), QLatin1Char(' '));
    }
    return left;
}

QStringList CrashLogs(const QString& home)
{
    return QDir(home + QStringLiteral("/Corvane/logFiles")).entryList({QStringLiteral("*CrashInfo*")}, QDir::Files);
}

// The one crash log a termination writes, holding each of the lines.
void ExpectOneCrashLog(const QString& home, std::initializer_list<const char*> lines)
{
    const QString dir = home + QStringLiteral("/Corvane/logFiles/");
    const QStringList logs = CrashLogs(home);
    QByteArray all;
    for (const QString& name : logs) {
        QFile log(dir + name);
        if (log.open(QIODevice::ReadOnly))
            all += name.toUtf8() + ":\n" + log.readAll() + "\n";
    }
    ASSERT_EQ(logs.size(), 1) << all.constData();
    QFile f(dir + logs.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const char* line : lines)
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
}

// "Restart Processor and Corvane" under the demo script: the script follows
// the relaunched Corvane instead of ending the demo; the simulator still
// serves and the new Corvane finds the processor again. A Ctrl-C then ends
// the new one as Quit does (no crash log) and everything the script started.
TEST_F(CorvaneStartup, TheDemoScriptFollowsARestartFromTheProcessorsMenu)
{
    QProcessEnvironment env = mHome.Env();
    env.insert(QStringLiteral("CORVANE_BIN"), QFileInfo(TestUtil::BinPath(QStringLiteral("opxsim"))).path());
    DemoScript script(env, mHome.Path());
    ASSERT_TRUE(script.Start({"-d", "3"}));
    const QByteArray discovered = "Proc[1] discovered in";
    ASSERT_TRUE(mHome.WaitLogCount(script, discovered, 1, kStartMs))
        << script.Output().constData() << mHome.Logs().right(4000).constData();
    QList<qint64> first;
    ASSERT_TRUE(WaitUntil([&] { return !(first = Corvanes(mHome.Path())).isEmpty(); }, 10000));
    WindowDriver window(first.first());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, 20000));

    const int trigger = DemoSimulator(QStringLiteral("get 0 restart")).value(QStringLiteral("id")).toInt();
    ASSERT_GT(trigger, 0);
    const auto reboots = [] {
        return DemoSimulator(QStringLiteral("stats")).value(QStringLiteral("counters")).toObject().value(
            QStringLiteral("reboots")).toInt();
    };
    ASSERT_NO_FATAL_FAILURE(ChooseFromProcessorMenu(
        window, 3, 30000, 5, [&] { return reboots() == 0 && script.state() == QProcess::Running; },
        [&] { WaitUntil([&] { return reboots() > 0; }, 15000); }));
    ASSERT_EQ(reboots(), 1) << script.Output().constData();

    // The first Corvane ends, the relaunched one runs and finds the
    // processor again; the script and its simulator go on.
    EXPECT_TRUE(WaitUntil([&] { return !Corvanes(mHome.Path()).contains(first.first()); }, 60000));
    EXPECT_TRUE(WaitUntil([&] { return !Relaunched(mHome.Path()).isEmpty(); }, 20000));
    EXPECT_TRUE(mHome.WaitLogCount(script, discovered, 2, kStartMs))
        << script.Output().constData() << mHome.Logs().right(4000).constData();
    EXPECT_EQ(script.state(), QProcess::Running) << script.Output().constData();
    EXPECT_FALSE(DemoSimulator(QStringLiteral("stats")).isEmpty());

    // Ctrl-C: the relaunched Corvane closes as Quit closes it, then the
    // simulator ends; nothing is left and no crash log was written.
    script.CtrlC();
    ASSERT_TRUE(script.waitForFinished(120000)) << script.Output().constData();
    EXPECT_TRUE(script.Output().contains("Closing Corvane as its Quit does")) << script.Output().constData();
    EXPECT_TRUE(mHome.Logs().count(kLoopCompleted) >= 2) << mHome.Logs().right(4000).constData();
    EXPECT_EQ(DemoProcesses(mHome.Path()), QStringList());
    EXPECT_EQ(CrashLogs(mHome.Path()), QStringList());
}

// The demo script without a display, on the tests' build, its screenshot a
// second after Corvane starts.
QProcessEnvironment HeadlessDemoEnv(const CorvaneHome& home)
{
    QProcessEnvironment env = home.Env();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("CORVANE_BIN"), QFileInfo(TestUtil::BinPath(QStringLiteral("opxsim"))).path());
    env.insert(QStringLiteral("CORVANE_SHOT"), home.Path() + QStringLiteral("/shot.png"));
    env.insert(QStringLiteral("CORVANE_SHOT_DELAY"), QStringLiteral("1"));
    return env;
}

// Without a display the script runs the demo on an X server of its own; a
// Ctrl-C ends Corvane as Quit does, then the simulator and the X server.
TEST_F(CorvaneStartup, CtrlCEndsTheDemoScriptAsQuitDoesAndLeavesNothing)
{
    QProcessEnvironment env = HeadlessDemoEnv(mHome);
    DemoScript script(env, mHome.Path());
    ASSERT_TRUE(script.Start({"-d", "3"}));
    ASSERT_TRUE(script.WaitOutput("Screenshot of the main window: ", kStartMs)) << script.Output().constData();
    ASSERT_TRUE(WaitUntil([&] { return mHome.Logs().contains("Proc[1] discovered in"); }, kStartMs))
        << mHome.Logs().right(4000).constData();
    EXPECT_TRUE(QFileInfo(mHome.Path() + QStringLiteral("/shot.png")).size() > 0);

    script.CtrlC();
    ASSERT_TRUE(script.waitForFinished(120000)) << script.Output().constData();
    EXPECT_EQ(script.exitCode(), 130);
    EXPECT_TRUE(mHome.Logs().contains(kLoopCompleted)) << mHome.Logs().right(4000).constData();
    EXPECT_EQ(DemoProcesses(mHome.Path()), QStringList());
    EXPECT_EQ(CrashLogs(mHome.Path()), QStringList());
}

// Corvane killed under the script: the script says so, ends the rest of the
// demo and ends with Corvane's status, not as if it had been quit.
TEST_F(CorvaneStartup, TheDemoScriptTellsOfAKilledCorvane)
{
    DemoScript script(HeadlessDemoEnv(mHome), mHome.Path());
    ASSERT_TRUE(script.Start({"-d", "3"}));
    ASSERT_TRUE(script.WaitOutput("Screenshot of the main window: ", kStartMs)) << script.Output().constData();
    const QList<qint64> corvanes = Corvanes(mHome.Path());
    ASSERT_EQ(corvanes.size(), 1);
    ::kill(pid_t(corvanes.first()), SIGKILL);
    ASSERT_TRUE(script.waitForFinished(120000)) << script.Output().constData();
    EXPECT_EQ(script.exitCode(), 128 + SIGKILL);
    EXPECT_TRUE(script.WaitOutput("Corvane ended with status 137", 1000)) << script.Output().constData();
    EXPECT_EQ(DemoProcesses(mHome.Path()), QStringList());
}

// A script killed outright (kill -9: no trap runs) leaves its demo running on
// a display no one sees, with the simulator on its ports. The next run ends
// what it left as its own stop would (Corvane as Quit does) and starts anew.
TEST_F(CorvaneStartup, TheNextDemoScriptEndsWhatAKilledOneLeft)
{
    QProcessEnvironment env = HeadlessDemoEnv(mHome);
    // Into a file, as a terminal would keep it: a pipe the test closes would
    // end the demo with SIGPIPE.
    DemoScript killed(env, mHome.Path());
    QFile killedOutput(mHome.Path() + QStringLiteral("/killed-script.log"));
    killed.setStandardOutputFile(killedOutput.fileName());
    ASSERT_TRUE(killed.Start({"-d", "3"}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            killedOutput.open(QIODevice::ReadOnly);
            const bool shot = killedOutput.readAll().contains("Screenshot of the main window: ");
            killedOutput.close();
            return shot || killed.state() == QProcess::NotRunning;
        },
        kStartMs));
    ASSERT_EQ(killed.state(), QProcess::Running);
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    const QStringList left = DemoProcesses(mHome.Path());
    ASSERT_EQ(left.size(), 3) << left.join(QLatin1Char('\n')).toLocal8Bit().constData();

    env.insert(QStringLiteral("CORVANE_RUN_SECONDS"), QStringLiteral("1"));
    DemoScript next(env, mHome.Path());
    ASSERT_TRUE(next.Start({"-d", "3"}));
    ASSERT_TRUE(next.waitForFinished(180000)) << next.Output().constData();
    const QByteArray output = next.Output();
    EXPECT_EQ(next.exitCode(), 0) << output.constData();
    EXPECT_TRUE(next.WaitOutput("The script of an earlier demo was killed; ending what it left running:", 1000))
        << output.constData();
    EXPECT_TRUE(next.WaitOutput("Screenshot of the main window: ", 1000)) << output.constData();
    EXPECT_EQ(mHome.Logs().count(kLoopCompleted), 2) << mHome.Logs().right(4000).constData();
    EXPECT_EQ(DemoProcesses(mHome.Path()), QStringList());
    EXPECT_EQ(CrashLogs(mHome.Path()), QStringList());
}

// SIGTERM while the window runs: the GUI thread shuts the program down with
// no questions, one crash log tells what happened, every shared-memory
// segment goes and the exit status is the signal number.
TEST_F(CorvaneStartup, TerminationWritesOneCrashLogAndLeavesNoSharedMemory)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"}));
    ChildProcess corvane;
    const QSet<QByteArray> before = SharedMemoryIds();
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    ASSERT_TRUE(mHome.WaitLogCount(corvane, QByteArrayLiteral("Proc[1] discovered in"), 1, kStartMs))
        << mHome.Logs().constData();
    ASSERT_FALSE((SharedMemoryIds() - before).isEmpty());

    ::kill(pid_t(corvane.Process().processId()), SIGTERM);
    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    EXPECT_EQ(corvane.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.Process().exitCode(), SIGTERM);

    ASSERT_NO_FATAL_FAILURE(ExpectOneCrashLog(mHome.Path(), {"Calling CorvaneGUI::HandleSigFromOS",
                                                             "Corvane Shutting down...", "Corvane Shutdown COMPLETE",
                                                             "Clean Up COMPLETE"}));
    EXPECT_TRUE((SharedMemoryIds() - before).isEmpty());
}

// SIGTERM while the channel-map editor asks "Apply saved Map Settings?": the
// shut-down takes the window and the editor down from inside the box's event
// loop, the box (its caller's) is not deleted with the editor, and the
// program ends as any termination does, with no sanitizer report.
TEST_F(CorvaneStartup, TerminationWithTheMapEditorsQuestionUpEndsCleanly)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"}));
    ChildProcess corvane;
    ASSERT_TRUE(mHome.StartReporting(corvane, {"-l", "-u", "-d", "3"}));
    WindowDriver window(corvane.Process().processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(mHome.WaitLogCount(corvane, QByteArrayLiteral("Proc[1] discovered in"), 1, kStartMs))
        << mHome.Logs().constData();
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, 20000));

    // "Map Editor" from the processor's menu, as the restart test opens it:
    // the first showing of the row's page holds the window's input, after
    // which the menu comes at once, so the tries are short.
    WindowDriver editor(corvane.Process().processId());
    bool opened = false;
    ASSERT_NO_FATAL_FAILURE(ChooseFromProcessorMenu(
        window, 2, 3000, 8, [&] { return !opened && corvane.Process().state() != QProcess::NotRunning; },
        [&] { opened = editor.Find(QStringLiteral("^Configure Signal Mapping$"), 300 * 300, 10000); }));
    ASSERT_TRUE(opened);

    // The first row named, then saved: the file dialog, the box that says
    // the file was saved (the dialog's title too, and smaller), then the
    // question.
    ASSERT_TRUE(editor.DoubleClick(333, 107));  // "Mapped Input Name" of the first row
    ASSERT_TRUE(editor.Type(QStringLiteral("E1")));
    ASSERT_TRUE(editor.Key(QStringLiteral("Return")));
    ASSERT_TRUE(editor.Click(37, 30));  // "Save Map File"
    WindowDriver box(corvane.Process().processId());
    ASSERT_TRUE(box.Find(QStringLiteral("^Save Map file$"), 300 * 200, 20000));
    // Its name field takes the keys once the dialog has the focus (a loaded
    // machine gives it later than a moment after it maps).
    ASSERT_TRUE(box.WaitFocused(20000));
    ASSERT_TRUE(box.Type(QStringLiteral("terminated.map")));
    ASSERT_TRUE(box.Key(QStringLiteral("Return")));
    const QString saved = mHome.Path() + QStringLiteral("/Corvane/mapFiles/terminated.map");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(saved); }, 20000));
    ASSERT_TRUE(WaitUntil(
        [&] { return box.Find(QStringLiteral("^Save Map file$"), 1, 1000) && box.Geometry().height() < 200; }, 20000));
    ASSERT_TRUE(box.KeyToWindow(QStringLiteral("Return")));  // "OK"
    ASSERT_TRUE(box.Find(QStringLiteral("^Apply Saved Map Settings$"), 1, 20000));

    ::kill(pid_t(corvane.Process().processId()), SIGTERM);
    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    EXPECT_EQ(corvane.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.Process().exitCode(), SIGTERM);
    QByteArray report;
    EXPECT_TRUE(mHome.SanitizerReports(&report).isEmpty()) << report.left(6000).constData();
    // The shut-down ran to its end.
    ASSERT_NO_FATAL_FAILURE(ExpectOneCrashLog(mHome.Path(), {"Corvane Shutdown COMPLETE", "Clean Up COMPLETE"}));
}

// SIGTERM while the program records: another program's recording panel (the
// test's, on the program's shared memory) starts the core's saver; the
// signal's shut-down stops it before the process ends, so every file is
// closed whole.
TEST_F(CorvaneStartup, TerminationWhileRecordingLeavesTheFilesWhole)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost"})) << sim.Out().All().toStdString();
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    ASSERT_TRUE(mHome.WaitLogCount(corvane, QByteArrayLiteral("Proc[1] discovered in"), 1, kStartMs))
        << mHome.Logs().constData();
    // The server names its shared memory in the settings file at start-up.
    QString prefix;
    ASSERT_TRUE(WaitUntil(
        [&] {
            prefix = mHome.Value(QStringLiteral("Corvane"), QStringLiteral("Key_LastShmemPrefix")).toString();
            return !prefix.isEmpty();
        },
        20000));

    std::unique_ptr<VexaClient> client;
    try {
        client = std::make_unique<VexaClient>(prefix, 5);
    } catch (const VexaException& e) {
        FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
    }
    FileSaveUI panel(client.get());
    QPushButton* start = panel.findChild<QPushButton*>(QStringLiteral("btn_Start"));
    ASSERT_NE(start, nullptr);
    const auto update = [&] {
        client->Update();
        panel.Init();
        panel.Update();
    };
    // Bound to the core's saver once its catalog lists it. A panel of
    // another program asks for remote control first; the core takes requests
    // once past its quiet start, so they are sent again, twice a second.
    ASSERT_TRUE(WaitUntil(
        [&] {
            update();
            return panel.TrialDesc() != nullptr;
        },
        kStartMs));
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString base = data.filePath(QStringLiteral("terminated"));
    const auto path = [&] { return QString::fromUtf8(panel.TrialDesc()->filePath); };
    QElapsedTimer sent;
    ASSERT_TRUE(WaitUntil(
        [&] {
            update();
            return TestUtil::BindRemotePanel(panel, base, sent);
        },
        kStartMs))
        << qPrintable(path()) << " "
        << qPrintable(panel.findChild<QLabel*>(QStringLiteral("label_CtrlsWarning"))->text());

    const auto* desc = static_cast<const volatile VexaRecordingTrialDescriptor*>(panel.TrialDesc());
    start->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            update();
            return desc->status == Corvane::RecRecording && desc->elapsedMs >= 2000;
        },
        60000))
        << "status " << desc->status << " after " << desc->elapsedMs << " ms";

    ::kill(pid_t(corvane.Process().processId()), SIGTERM);
    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    EXPECT_EQ(corvane.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.Process().exitCode(), SIGTERM);

    // Every file of the recording: NEV packets whole, NSx frames whole.
    const QStringList files = QDir(data.path()).entryList(QDir::Files, QDir::Name);
    SCOPED_TRACE(files.join(QLatin1Char(' ')).toStdString());
    ASSERT_TRUE(files.contains(QStringLiteral("terminated.nev")));
    int continuous = 0;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString file = data.filePath(name);
        if (name.endsWith(QLatin1String(".nev"))) {
            bool whole = false;
            EXPECT_FALSE(TestUtil::ReadNev(file, &whole).isEmpty());
            EXPECT_TRUE(whole);
            NEVFileData nev;
            EXPECT_EQ(nev.read(file.toStdString(), false), 0);
            EXPECT_FALSE(nev.TruncatedTail());
        } else if (QRegularExpression(QStringLiteral("\\.ns\\d$")).match(name).hasMatch()) {
            ++continuous;
            TestUtil::ContinuousFile f;
            ASSERT_TRUE(f.Load(file, 2));
            EXPECT_FALSE(f.packets.isEmpty());
            EXPECT_FALSE(f.tail);
        }
    }
    EXPECT_GT(continuous, 0);
}

// The main program lists the applications laid out in the folder that holds
// its own bundle. Started from a folder that holds a copy of its bundle and
// the test application's (which the build keeps out of the user's
// applications folder), it lists the test application; activated in the
// applications page, that is launched from its bundle, and its heartbeats
// reach the core's ring of application traffic.
TEST_F(CorvaneStartup, ListsAndLaunchesTheApplicationLaidOutBesideIt)
{
    // The build keeps the test application out of the user's folder.
    const QString userApps = QFileInfo(QFileInfo(TestUtil::AppPath(QStringLiteral("Corvane"))).absolutePath() +
                                           QStringLiteral("/../../.."))
                                 .canonicalFilePath();
    EXPECT_FALSE(QFileInfo::exists(userApps + QStringLiteral("/corvane_testapp.app"))) << qPrintable(userApps);
    EXPECT_TRUE(QFileInfo::exists(userApps + QStringLiteral("/Corvane.app")));

    QTemporaryDir folder;
    // As the program sees its own path: with every link resolved.
    const QString appsDir = QFileInfo(folder.path()).canonicalFilePath();
    const QString program = appsDir + QStringLiteral("/Corvane.app/Contents/MacOS/Corvane");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    ASSERT_TRUE(QFile::copy(TestUtil::AppPath(QStringLiteral("Corvane")), program));
    ASSERT_TRUE(QFile::link(TestUtil::TestAppsDir() + QStringLiteral("corvane_testapp.app"),
                            appsDir + QStringLiteral("/corvane_testapp.app")));
    const QString testApp = appsDir + QStringLiteral("/corvane_testapp.app/Contents/MacOS/corvane_testapp");
    ASSERT_TRUE(QFileInfo(testApp).isExecutable()) << qPrintable(testApp);
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-d", "3"}, program));
    WindowDriver window(corvane.Process().processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(mHome.WaitLogCount(corvane, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();
    QByteArray logs = mHome.Logs();
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("Found \\[\\d+\\] files in apps dir \\[([^\\]]+)\\]")).match(QString::fromLatin1(logs));
    ASSERT_TRUE(found.hasMatch()) << logs.constData();
    EXPECT_EQ(QDir::cleanPath(found.captured(1)), appsDir);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("CorvaneGUI found \\[[1-9]\\d*\\] runnable apps"))
                    .match(QString::fromLatin1(logs))
                    .hasMatch())
        << logs.constData();

    // The main window is the largest visible window of the program; the
    // positions below are the form's: the main menu's second row and the
    // list's first item. The window's first slow tick selects the
    // instruments page, which may come after the clicks: the user tries again.
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, 20000));
    // The core launches the executable the bundle's link leads to.
    const QByteArray launched =
        "Launching app[Test App] id[1]: " + QFileInfo(testApp).canonicalFilePath().toLocal8Bit() + " APP_ID=1 ";
    bool launchSeen = false;
    ASSERT_NO_FATAL_FAILURE(
        LaunchFromApplicationsPage(window, corvane, QStringLiteral("Test App"), launched, &launchSeen));
    ASSERT_TRUE(launchSeen) << mHome.Logs().constData();
    logs = mHome.Logs();
    const QRegularExpressionMatch prefix =
        QRegularExpression(QStringLiteral("SHMEM_PREFIX=(\\S+)")).match(QString::fromLatin1(logs.mid(logs.indexOf(launched))));
    ASSERT_TRUE(prefix.hasMatch());
    const QList<qint64> launchedPids = TestUtil::ChildPids(corvane.Process().processId());

    // Its heartbeats (12-byte packets of operator 150 and app id 1) in the
    // ring the core reads them from.
    std::unique_ptr<VexaClient> client;
    try {
        client = std::make_unique<VexaClient>(prefix.captured(1), 0);
    } catch (const VexaException& e) {
        FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
    }
    auto* master = const_cast<VexaMasterCatalog*>(client->MasterCatalogSHMEM());
    VexaReader ring(master->RingEntry(VexaMasterCatalog::RingAppAcks), master);
    int beats = 0;
    WaitUntil(
        [&] {
            quint8 buf[1024];
            for (unsigned int bytes; (bytes = ring.ReadNextPkt(buf)) != 0 && bytes != 0xFFFFFFFFu;)
                beats += bytes == 12 && buf[0] == 3 && buf[1] == 150 && buf[2] == 1 ? 1 : 0;
            return beats >= 2;
        },
        30000);
    EXPECT_GE(beats, 2);
    // And a message of its own that the core took from it: its start.
    EXPECT_TRUE(mHome.WaitLogCount(corvane, "App[1]@", 1, 20000)) << mHome.Logs().constData();

    client.reset();
    ::kill(pid_t(corvane.Process().processId()), SIGTERM);
    corvane.Process().waitForFinished(60000);
    for (qint64 pid : launchedPids)
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

// SIGTERM while the close asks "Close All Corvane Applications?" (the demo
// script's second Ctrl-C, while its first waits on the question): the box,
// a child of the window on the shut-down's stack, leaves the window when the
// signal's shut-down takes the window down, instead of being deleted with it.
TEST_F(CorvaneStartup, TerminationWithTheCloseQuestionUpEndsCleanly)
{
    ChildProcess corvane;
    ASSERT_TRUE(mHome.StartReporting(corvane, {"-d", "3"}));
    const auto endApps = qScopeGuard([pid = corvane.Process().processId()] {
        for (qint64 app : TestUtil::ChildPids(pid))
            ::kill(pid_t(app), SIGKILL);
    });
    WindowDriver window(corvane.Process().processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(mHome.WaitLogCount(corvane, kLoopStarted, 1, kStartMs)) << mHome.Logs().constData();
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, 20000));
    bool launched = false;
    ASSERT_NO_FATAL_FAILURE(LaunchFromApplicationsPage(window, corvane, QStringLiteral("Unit Mosaic"),
                                                       "Launching app[Unit Mosaic]", &launched));
    ASSERT_TRUE(launched) << mHome.Logs().constData();
    ASSERT_TRUE(mHome.WaitLogCount(corvane, "App[1]@", 1, kStartMs)) << mHome.Logs().constData();
    // An application counts as open from its first heartbeat (one a second).
    WaitUntil([] { return false; }, 5000);

    // The window closed as its close button closes it: the question shows.
    const int before = window.VisibleWindows();
    ASSERT_EQ(QProcess::execute(TestUtil::SourcePath(QStringLiteral("scripts/close-window")),
                                {QString::number(corvane.Process().processId()), QStringLiteral("^Corvane$")}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return window.VisibleWindows() > before; }, 20000))
        << before << " windows; running " << int(corvane.Process().state()) << "\n"
        << mHome.Logs().right(3000).constData();
    WaitUntil([] { return false; }, 1000);

    ::kill(pid_t(corvane.Process().processId()), SIGTERM);
    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    QByteArray report;
    EXPECT_TRUE(mHome.SanitizerReports(&report).isEmpty()) << report.left(6000).constData();
    EXPECT_EQ(corvane.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.Process().exitCode(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(ExpectOneCrashLog(mHome.Path(), {"Corvane Shutdown COMPLETE", "Clean Up COMPLETE"}));
}
