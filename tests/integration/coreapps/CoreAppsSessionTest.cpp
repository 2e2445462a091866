// The core process object supervising real application programs, end to
// end: a cache server and the core started on its own thread in this
// process, the test application (corvane_testapp) launched into the slots,
// its heartbeats and closing notices read from the master rings by the core.
// Supervision and close-wait periods are shortened so that a whole cycle
// takes seconds; everything else is the suite's own path. After each case all
// applications are closed, the core is stopped and deleted, then the server,
// and the shared-memory segments and sockets of the namespace must be back
// to what they were before.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaServer.h"

namespace {

constexpr int kStartUpMs = 5000;
constexpr int kRunningMs = 2500;
constexpr int kCloseWaitMs = 5000;
const QString kName = QStringLiteral("Test App");

class SessionCore : public CorvaneCore
{
public:
    SessionCore(VexaServer* server, QSettings* settings) : CorvaneCore(server, settings)
    {
        mAppStartUpTimeoutMsec = kStartUpMs;
        mAppRunningTimeoutMsec = kRunningMs;
        mCloseWaitMsec = kCloseWaitMs;
    }
};

// Lines of a /proc table without its header: what the namespace holds.
int ProcTableRows(const char* path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return qMax(0, f.readAll().trimmed().split('\n').size() - 1);
}

struct Baseline
{
    int shm = 0;
    int sockets = 0;
    static Baseline Now()
    {
        Baseline b;
        b.shm = ProcTableRows("/proc/sysvipc/shm");
        for (const char* t : {"/proc/net/udp", "/proc/net/udp6", "/proc/net/tcp", "/proc/net/tcp6"})
            b.sockets += ProcTableRows(t);
        return b;
    }
};

struct Event
{
    QString what;
    QString name;
    quint16 id;
};

class CoreSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(0, 0);
        // Past the core's quiet start: its work begins with the first tick.
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
        ASSERT_TRUE(tmp.isValid());
        log = std::make_unique<LogCapture>();
        before = Baseline::Now();
        settings = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("core.ini")), QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(QStringLiteral("coresession"), nullptr, VexaLogger::mBaseClientPort);
        server = new VexaServer(logger.get());
        server->SetVexaID(150);
        core = new SessionCore(server, settings.get());
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);

        // Queued to this thread: the record is read here only.
        auto note = [this](const char* what) {
            return [this, what](QString name, quint16 id) { events << Event{QLatin1String(what), name, id}; };
        };
        QObject::connect(core, &CorvaneCore::AppRunning, &ctx, note("running"));
        QObject::connect(core, &CorvaneCore::AppUnresponsive, &ctx, note("unresponsive"));
        QObject::connect(core, &CorvaneCore::AppShuttingDown, &ctx, note("shutting-down"));
        QObject::connect(core, &CorvaneCore::AppCloseIgnored, &ctx, note("close-ignored"));
        QObject::connect(core, &CorvaneCore::AppCloseTimedout, &ctx, note("close-timedout"));
        QObject::connect(core, &CorvaneCore::AppFailedToStart, &ctx,
                         [this](QString msg) { events << Event{QStringLiteral("failed"), msg, 0}; });
        QObject::connect(core, &AbstractCorvaneProcess::Error, &ctx, [this](quint32 code, QString msg, bool) {
            events << Event{QStringLiteral("error"), msg, quint16(code)};
        });
        QObject::connect(core, &AbstractCorvaneProcess::Warning, &ctx,
                         [this](QString msg) { events << Event{QStringLiteral("warning"), msg, 0}; });
        ASSERT_TRUE(core->Start());
        ASSERT_NE(core->RunThread(), nullptr);
        // A second start changes nothing.
        QThread* runThread = core->RunThread();
        EXPECT_TRUE(core->Start());
        EXPECT_EQ(core->RunThread(), runThread);
        EXPECT_EQ(core->thread(), core->RunThread());
        EXPECT_EQ(server->thread(), core->RunThread());
    }

    void TearDown() override
    {
        if (core) {
            core->CloseAllApps(true);
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->AllocatedAppRecords().isEmpty(); }, 30000));
            EXPECT_TRUE(core->Stop());
            EXPECT_EQ(core->thread(), QThread::currentThread());
            EXPECT_EQ(server->thread(), QThread::currentThread());
            delete core;
            core = nullptr;
        }
        delete server;
        server = nullptr;
        // Child programs' sockets and the server's go with them.
        const bool back = TestUtil::WaitUntil(
            [&] {
                const Baseline now = Baseline::Now();
                return now.shm == before.shm && now.sockets == before.sockets;
            },
            10000);
        const Baseline after = Baseline::Now();
        EXPECT_TRUE(back) << "shm " << before.shm << " -> " << after.shm << ", sockets " << before.sockets << " -> "
                          << after.sockets;
        log.reset();
    }

    void OnCore(std::function<void()> f) { QMetaObject::invokeMethod(core, std::move(f), Qt::QueuedConnection); }
    void Launch(const QStringList& args, const QString& name = kName)
    {
        const QString bin = TestUtil::TestAppPath(QStringLiteral("corvane_testapp"));
        OnCore([this, name, bin, args] { core->HandleAppLaunchRequest(name, bin, args); });
    }
    bool WaitEvent(const QString& what, quint16 id, int ms)
    {
        return TestUtil::WaitUntil(
            [&] {
                for (const Event& e : qAsConst(events))
                    if (e.what == what && e.id == id)
                        return true;
                return false;
            },
            ms);
    }
    int Count(const QString& what, quint16 id) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.what == what && e.id == id ? 1 : 0;
        return n;
    }
    CorvaneAppInfo Info(quint16 id)
    {
        CorvaneAppInfo info;
        core->AppInfo(id, &info);
        return info;
    }
    // Until the application in slot id has sent a heartbeat.
    bool WaitHeartbeat(quint16 id, int ms = 30000)
    {
        return TestUtil::WaitUntil([&] { return Info(id).heartbeatCount > 0; }, ms);
    }
    bool SlotFree(quint16 id, int ms)
    {
        return TestUtil::WaitUntil([&] { return !core->AppInfo(id, nullptr); }, ms);
    }

    QTemporaryDir tmp;
    std::unique_ptr<LogCapture> log;
    Baseline before;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    VexaServer* server = nullptr;
    SessionCore* core = nullptr;
    QObject ctx;
    QList<Event> events;
};

TEST_F(CoreSession, LaunchRunCloseAndASecondInstanceWithItsOffset)
{
    Launch({QStringLiteral("FIRST")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    const CorvaneAppInfo first = Info(1);
    EXPECT_EQ(first.name, kName);
    EXPECT_EQ(first.args.mid(0, 4), (QStringList{QStringLiteral("FIRST"), QStringLiteral("APP_ID=1"),
                                                 QStringLiteral("CORVANE_ID=150"),
                                                 QStringLiteral("SHMEM_PREFIX=") + server->Prefix()}));
    ASSERT_TRUE(WaitHeartbeat(1));
    // Reported running at the first supervision tick after its heartbeats.
    ASSERT_TRUE(WaitEvent(QStringLiteral("running"), 1, kStartUpMs + 10000));
    EXPECT_EQ(core->ActiveAppCount(), 1);
    EXPECT_EQ(core->ActiveApps().value(kName).appID, 1);

    Launch({});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(2, nullptr); }, 5000));
    EXPECT_EQ(Info(2).args.first(), QStringLiteral("OFFSET_TOP_LEFT=30:30"));
    ASSERT_TRUE(WaitHeartbeat(2));

    OnCore([this] { core->HandleAppCloseRequest(1); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 1, 20000));
    EXPECT_TRUE(SlotFree(1, 1000));
    EXPECT_TRUE(log->Has("App[Test App][1] ended: exit code [0]", 5000));
    EXPECT_EQ(Count(QStringLiteral("unresponsive"), 1), 0);

    OnCore([this] { core->HandleAppKillRequest(2); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 2, 20000));
    EXPECT_TRUE(log->Has("App[Test App][2] ended: exit code [0]", 5000));
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());
    // Closed as asked: nothing to tell the user.
    EXPECT_EQ(Count(QStringLiteral("warning"), 0), 0);
}

TEST_F(CoreSession, MissingBinaryGivesTheLaunchError)
{
    const QString missing = tmp.filePath(QStringLiteral("NoSuchApp"));
    OnCore([this, missing] { core->HandleAppLaunchRequest(kName, missing, {}); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("error"), 8, 5000));
    EXPECT_EQ(events.first().name,
              QStringLiteral("Could not launch application [Test App] from binary [%1] because file does not exist")
                  .arg(missing));
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());
}

TEST_F(CoreSession, SilentApplicationIsDeclaredUnresponsiveAndKilled)
{
    Launch({QStringLiteral("--silent-after=2500")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    ASSERT_TRUE(WaitEvent(QStringLiteral("unresponsive"), 1, kStartUpMs + 4 * kRunningMs + kCloseWaitMs + 15000));
    EXPECT_TRUE(log->Has("app[Test App] (id[1]) timed out at heartbeat ["));
    // It neither closed nor refused: killed after the close wait.
    EXPECT_TRUE(log->Has("App not closed so kill it"));
    EXPECT_TRUE(SlotFree(1, 1000));
    EXPECT_TRUE(log->Has("App[Test App][1] ended: crashed", 5000));
}

TEST_F(CoreSession, ApplicationThatRefusesToCloseIsKilled)
{
    Launch({QStringLiteral("--refuse-close")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    OnCore([this] { core->HandleAppCloseRequest(1); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 1, kCloseWaitMs + 20000));
    EXPECT_TRUE(log->Has("App not closed so kill it"));
    EXPECT_TRUE(log->Has("App[Test App][1] ended: crashed", 5000));
    EXPECT_EQ(Count(QStringLiteral("close-ignored"), 1), 0);
}

TEST_F(CoreSession, CloseAllAskingReportsARefusalAndCloseAnywayKills)
{
    Launch({QStringLiteral("--refuse-close")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    core->CloseAllApps(false);
    // The refusal arrives as a closing notice, well before the close wait ends.
    ASSERT_TRUE(WaitEvent(QStringLiteral("close-ignored"), 1, kCloseWaitMs));
    EXPECT_EQ(Count(QStringLiteral("close-timedout"), 1), 0);
    EXPECT_TRUE(core->ClosingAll());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->HasAppCloseActionWaitingOnUser(); }, 2000));
    core->SetAppCloseAction(1, CorvaneAppTable::CloseAnyway);
    EXPECT_TRUE(SlotFree(1, kCloseWaitMs + 10000));
    EXPECT_TRUE(log->Has("User wants to force kill the app"));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !core->ClosingAll(); }, 5000));
    EXPECT_FALSE(core->HasAppCloseActionWaitingOnUser());
}

TEST_F(CoreSession, CloseAllAskingAfterATimeOutKeepWaitingGivesAnotherFullWait)
{
    // Supervision off: only the close-all here ends it.
    core->SetAppsTracked(false);
    Launch({QStringLiteral("--silent-after=2500")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    // Silent once its heartbeat count stops moving.
    int last = -1;
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const int c = Info(1).heartbeatCount;
            if (c != last) {
                last = c;
                still.restart();
            }
            return still.elapsed() > 2500;
        },
        20000));
    QElapsedTimer t;
    core->CloseAllApps(false);
    t.start();
    ASSERT_TRUE(WaitEvent(QStringLiteral("close-timedout"), 1, kCloseWaitMs + 10000));
    const qint64 first = t.elapsed();
    EXPECT_GE(first, kCloseWaitMs - 500);
    core->SetAppCloseAction(1, CorvaneAppTable::CloseKeepWaiting);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Count(QStringLiteral("close-timedout"), 1) == 2; },
                                    kCloseWaitMs + 10000));
    EXPECT_GE(t.elapsed() - first, kCloseWaitMs - 500);
    EXPECT_TRUE(core->AppInfo(1, nullptr));
    core->SetAppCloseAction(1, CorvaneAppTable::CloseAnyway);
    EXPECT_TRUE(SlotFree(1, kCloseWaitMs + 10000));
    EXPECT_TRUE(log->Has("App[Test App][1] ended: crashed", 5000));
}

TEST_F(CoreSession, RestartRequestRelaunchesInTheLowestFreeSlotWithoutItsArguments)
{
    Launch({});
    Launch({QStringLiteral("--restart"), QStringLiteral("MARKER")});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AllocatedAppRecords().size() == 2; }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    ASSERT_TRUE(WaitHeartbeat(2));
    OnCore([this] { core->HandleAppCloseRequest(1); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 1, 20000));
    ASSERT_TRUE(SlotFree(1, 1000));

    const qint64 oldPid = Info(2).processID;
    OnCore([this] { core->HandleAppCloseRequest(2); });
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 2, 20000));
    EXPECT_TRUE(log->Has("App[Test App][2] ended: exit code [0]", 5000));
    // Started again in slot 1, the lowest free one, with none of the
    // caller's arguments: so it will not ask to restart again.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(1).processID != 0; }, 10000));
    const CorvaneAppInfo again = Info(1);
    EXPECT_NE(again.processID, oldPid);
    EXPECT_EQ(again.args.first(), QStringLiteral("APP_ID=1"));
    EXPECT_FALSE(again.args.contains(QStringLiteral("--restart")));
    EXPECT_FALSE(again.args.contains(QStringLiteral("MARKER")));
    EXPECT_TRUE(SlotFree(2, 1000));
    ASSERT_TRUE(WaitHeartbeat(1));
    OnCore([this] { core->HandleAppCloseRequest(1); });
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Count(QStringLiteral("shutting-down"), 1) == 2; }, 20000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->AllocatedAppRecords().isEmpty(); }, 5000));
}

// A program that dies is seen the moment its process ends, not at the
// heartbeat time-out: its slot is free and the user told within 2 s.
TEST_F(CoreSession, CrashedOrKilledApplicationIsRemovedAtOnceAndTheUserTold)
{
    struct Row
    {
        const char* name;
        QStringList args;
        int signal;  // sent by the test; 0: the program crashes by itself
        const char* how;
    };
    const Row rows[] = {
        {"crash", {QStringLiteral("--crash=segv"), QStringLiteral("--crash-after=2500")}, 0,
         "killed by signal 11 (Segmentation fault)"},
        {"kill -9", {}, SIGKILL, "killed by signal 9 (Killed)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        events.clear();
        Launch(r.args);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
        ASSERT_TRUE(WaitHeartbeat(1));
        const qint64 pid = Info(1).processID;
        if (r.signal) {
            ASSERT_EQ(::kill(pid_t(pid), r.signal), 0);
        }
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                const char state = TestUtil::ProcessState(pid);
                return !state || state == 'Z';
            },
            20000));
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(WaitEvent(QStringLiteral("warning"), 0, 10000));
        EXPECT_LE(since.elapsed(), 2000);
        EXPECT_TRUE(SlotFree(1, 0));
        EXPECT_EQ(events.last().name,
                  QStringLiteral("The application \"Test App\" [AppID:1] ended unexpectedly: %1.").arg(r.how));
        EXPECT_TRUE(log->Has("App[Test App][1] ended: crashed", 5000));
        EXPECT_EQ(Count(QStringLiteral("unresponsive"), 1), 0);
    }
}

// A program the user closes ends a moment after its closed notice, which a
// loaded machine may hand on later than the end is seen: still a close, not
// an end "unexpectedly", and for the stimulation program no switch-off behind
// the user who just stopped it.
TEST_F(CoreSession, AClosedNoticeThatComesLateIsStillAClose)
{
    const QString name = CorvaneCore::StimulationAppName + QStringLiteral(" Station");
    ASSERT_TRUE(CorvaneCore::IsStimulationApp(name));
    Launch({QStringLiteral("--close-after=2500"), QStringLiteral("--late-closed-notice=800")}, name);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, nullptr); }, 5000));
    ASSERT_TRUE(WaitHeartbeat(1));
    const qint64 pid = Info(1).processID;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const char state = TestUtil::ProcessState(pid);
            return !state || state == 'Z';
        },
        20000));
    ASSERT_TRUE(WaitEvent(QStringLiteral("shutting-down"), 1, 10000));
    EXPECT_TRUE(SlotFree(1, 5000));
    EXPECT_TRUE(log->Has("App[" + name.toLatin1() + "][1] ended: exit code [0]", 5000));
    EXPECT_EQ(Count(QStringLiteral("warning"), 0), 0) << (events.isEmpty() ? QString() : events.last().name).toStdString();
    EXPECT_FALSE(log->Has("is gone: Stim Enable off"));
}

} // namespace
