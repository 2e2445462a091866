// What a stimulation program that goes without stopping its stimulation
// leaves behind. The real Pulse Wright window plays an endless score in a
// process of its own (pulsewright_playing) with its real Haltlever beside
// it, on opxsim's stimulation model and an X display of the test's own; the
// simulator's request and stimulation logs judge what reached the
// instrument.
//  - On a live network (the server host, no core): the program is killed;
//    its kill switch stays, and a press still switches stimulation off.
//  - Under the main program's core, run in this process: the program is
//    killed, or hangs until supervision closes it; the core switches
//    stimulation off itself and tells the user why.
#include "StimUITestSupport.h"

#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "LaunchingCore.h"
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "SimulatorProcess.h"
#include "StimLog.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaServer.h"
#include "WindowDriver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <signal.h>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

const int kStartMs = 90000;  // a sanitized program of GL views under load starts slowly
// What the issue allows from the event to the request at the instrument.
const int kOffWithinMs = 2000;

QString PlayingProgram()
{
    return TestUtil::BinPath(QStringLiteral("pulsewright_playing"));
}

// The process has ended (gone, or a zombie not yet collected).
bool Ended(qint64 pid)
{
    const char state = TestUtil::ProcessState(pid);
    return !state || state == 'Z';
}

// What the instrument was asked for and did, from marks taken before the
// event: the request log's and the stimulation log's next entries.
class InstrumentLogs
{
public:
    explicit InstrumentLogs(TestUtil::SimulatorProcess* sim) : mSim(sim)
    {
        const QByteArray pkt = mSim->StoredPacket(0, QStringLiteral("stimEnable"));
        if (pkt.size() > kVexaValueOffset)
            mEnableId = quint8(pkt.at(10)) | quint8(pkt.at(11)) << 8;
    }
    bool Valid() const { return mEnableId != 0; }
    void Mark()
    {
        mRequests = mSim->NextLogEntry(QStringLiteral("requests"));
        mStim = mSim->NextLogEntry(QStringLiteral("stim"));
    }
    // A change request of "Stim Enable" since the mark, and the instrument
    // switched it to 0.
    bool SwitchedOff()
    {
        bool asked = false;
        for (const QJsonValue& v : mSim->LogEntries(QStringLiteral("requests"), mRequests)) {
            const QJsonObject o = v.toObject();
            asked |= o.value("kind").toString() == QLatin1String("change") && o.value("mod").toInt() == 0 &&
                     o.value("id").toInt() == mEnableId;
        }
        return asked && StimLog::EnableValues(mSim->LogEntries(QStringLiteral("stim"), mStim)).contains(0);
    }
    int Playing() { return mSim->Run(QStringLiteral("stim 0 0")).value("playing").toInt(); }
    int StoredEnable() { return StimLog::StoredEnable(*mSim); }

private:
    TestUtil::SimulatorProcess* mSim;
    int mEnableId = 0;
    quint64 mRequests = 0;
    quint64 mStim = 0;
};

// Ends the kill switches a test left orphaned.
void EndAll(const QList<qint64>& pids)
{
    for (qint64 pid : pids)
        if (!Ended(pid))
            ::kill(pid_t(pid), SIGKILL);
}

// ---------------------------------------------------------------------------
// The kill switch outlives the program that started it

class KillSwitchAfterItsStarter : public TestUtil::LiveNetworkSuite<KillSwitchAfterItsStarter>
{
protected:
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        StartNetwork(QStringLiteral("stim"));
    }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(sNet) << sWhy;
    }
    void TearDown() override { EndAll(mSwitches); }

    QList<qint64> mSwitches;
};

TEST_F(KillSwitchAfterItsStarter, APressStillSwitchesStimulationOffAfterPulseWrightWasKilled)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("pulsewright.ini"));
    SeedSteps(ini);
    TestUtil::ChildProcess player;
    ASSERT_TRUE(player.Start(PlayingProgram(), Identity(sNet->host.Prefix()) << QStringLiteral("SETTINGS_FILE=") + ini));
    const QString playing = player.WaitLine(QStringLiteral("playing "), kStartMs);
    ASSERT_FALSE(playing.isEmpty()) << qPrintable(player.All());
    const qint64 killSwitch = playing.section(QLatin1Char(' '), 1, 1).toLongLong();
    mSwitches << killSwitch;
    TestUtil::WindowDriver window(killSwitch);
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));
    InstrumentLogs instrument(&sNet->sim);
    ASSERT_TRUE(instrument.Valid());
    ASSERT_TRUE(WaitUntil([&] { return instrument.Playing() == 1 && instrument.StoredEnable() == 1; }, 10000));

    ASSERT_EQ(::kill(pid_t(player.Process().processId()), SIGKILL), 0);
    ASSERT_TRUE(player.Process().waitForFinished(10000));
    // The train plays on, and the switch is still there for the user.
    EXPECT_FALSE(WaitUntil([&] { return Ended(killSwitch); }, 1000));
    EXPECT_EQ(instrument.Playing(), 1);

    instrument.Mark();
    ASSERT_TRUE(window.Click(160, 150));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitUntil([&] { return instrument.SwitchedOff(); }, 10000))
        << "no Stim Enable 0 reached the instrument; the switch " << (Ended(killSwitch) ? "ended" : "runs");
    std::printf("Stim Enable 0 at the instrument %lld ms after the press\n", since.elapsed());
    EXPECT_LE(since.elapsed(), kOffWithinMs);
    EXPECT_TRUE(WaitUntil([&] { return instrument.Playing() == 0; }, 5000));
    EXPECT_EQ(instrument.StoredEnable(), 0);
    EXPECT_FALSE(Ended(killSwitch));
}

// ---------------------------------------------------------------------------
// The core switches stimulation off when the program goes

// Supervision in seconds: a start-up time-out a sanitized program meets, a
// running one short enough to see a hang, and a close wait long enough that
// a switch-off at the kill that ends it cannot pass for one at the time-out.
class SupervisingCore : public CorvaneCore
{
public:
    static constexpr int StartUpMs = 20000;
    static constexpr int RunningMs = 2000;
    static constexpr int CloseWaitMs = 8000;
    SupervisingCore(VexaServer* server, QSettings* settings) : CorvaneCore(server, settings)
    {
        mAppStartUpTimeoutMsec = StartUpMs;
        mAppRunningTimeoutMsec = RunningMs;
        mCloseWaitMsec = CloseWaitMs;
    }
};

struct Going
{
    const char* name;
    int signal;        // what the test sends the program
    const char* told;  // the first sentence the user reads
    // A hang at once, long before the start-up time-out: judged from the
    // hang itself, not from the time-out it leads to.
    bool early = false;
};

class StimulationProgramGoes : public ::testing::TestWithParam<Going>, protected LaunchingCore<SupervisingCore>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        PastQuietStart();
        ASSERT_TRUE(mSim.Start({"--model", "stim", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        SanitizeLaunchedPrograms();
        MakeCore(mTmp.filePath(QStringLiteral("core.ini")), QStringLiteral("stimdeath"));
        QObject::connect(core, &AbstractCorvaneProcess::Warning, &mCtx, [this](const QString& w) { mWarnings << w; });
        QObject::connect(core, &CorvaneCore::AppRunning, &mCtx, [this](QString, quint16 id) { mRunning << id; });
        ASSERT_NO_FATAL_FAILURE(StartCore());
    }
    void TearDown() override
    {
        EndCore();
        EndAll(mSwitches);
    }

    QTemporaryDir mTmp;
    TestUtil::SimulatorProcess mSim;
    LogCapture mLog;
    QObject mCtx;
    QStringList mWarnings;
    QList<quint16> mRunning;
    QList<qint64> mSwitches;
};

TEST_P(StimulationProgramGoes, TheCoreSwitchesStimulationOffAndSaysWhy)
{
    const Going& g = GetParam();
    const QString ini = mTmp.filePath(QStringLiteral("pulsewright.ini"));
    SeedSteps(ini);
    const QString name = StimUI::DisplayName;
    const QString bin = PlayingProgram();
    const QStringList args{QStringLiteral("SETTINGS_FILE=") + ini};
    QMetaObject::invokeMethod(core, [this, name, bin, args] { core->HandleAppLaunchRequest(name, bin, args); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return Info(1).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";
    const qint64 pid = Info(1).processID;
    InstrumentLogs instrument(&mSim);
    ASSERT_TRUE(instrument.Valid());
    ASSERT_TRUE(WaitUntil([&] { return instrument.Playing() == 1 && instrument.StoredEnable() == 1; }, kStartMs))
        << "the score does not play";
    ASSERT_TRUE(WaitUntil([&] { return !TestUtil::ChildPids(pid).isEmpty(); }, 30000)) << "no kill switch";
    mSwitches = TestUtil::ChildPids(pid);
    // A hang is seen between running ticks: the first tick has passed.
    if (g.signal == SIGSTOP && !g.early) {
        ASSERT_TRUE(WaitUntil([&] { return mRunning.contains(1); }, SupervisingCore::StartUpMs + 10000));
    }

    instrument.Mark();
    ASSERT_EQ(::kill(pid_t(pid), g.signal), 0);
    QElapsedTimer since;
    since.start();
    if (g.early) {
        // Within the time-out of its last heartbeat (at most a second before
        // the hang) and the time the core and the instrument take.
        ASSERT_TRUE(WaitUntil([&] { return instrument.SwitchedOff(); }, 20000)) << "no Stim Enable 0 reached the instrument";
        std::printf("Stim Enable 0 at the instrument %lld ms after the hang\n", since.elapsed());
        EXPECT_LE(since.elapsed(), SupervisingCore::RunningMs + kOffWithinMs);
        since.restart();
    } else if (g.signal == SIGSTOP) {
        ASSERT_TRUE(mLog.Has("app[Pulse Wright Station] (id[1]) timed out at heartbeat",
                             2 * SupervisingCore::RunningMs + 10000));
        since.restart();
    }
    ASSERT_TRUE(WaitUntil([&] { return instrument.SwitchedOff(); }, 20000)) << "no Stim Enable 0 reached the instrument";
    std::printf("Stim Enable 0 at the instrument %lld ms after the %s\n", since.elapsed(),
                g.signal == SIGSTOP ? "heartbeat time-out" : "kill");
    EXPECT_LE(since.elapsed(), kOffWithinMs);
    EXPECT_TRUE(WaitUntil([&] { return instrument.Playing() == 0; }, 5000));
    EXPECT_EQ(instrument.StoredEnable(), 0);

    ASSERT_TRUE(WaitUntil([&] { return !core->AppInfo(1, nullptr) && !mWarnings.isEmpty(); },
                          SupervisingCore::CloseWaitMs + 20000));
    EXPECT_EQ(mWarnings, QStringList{QString::fromUtf8(g.told) +
                                     QStringLiteral("\nCorvane has switched stimulation off on processor 1 (\"Stim "
                                                    "Enable\" off), as the program that controls it is no longer "
                                                    "running.")});
}

INSTANTIATE_TEST_SUITE_P(
    Table, StimulationProgramGoes,
    ::testing::Values(Going{"Killed", SIGKILL,
                            "The application \"Pulse Wright Station\" [AppID:1] ended unexpectedly: killed by signal 9 "
                            "(Killed)."},
                      Going{"Hangs", SIGSTOP,
                            "The application \"Pulse Wright Station\" [AppID:1] has not communicated with Corvane for "
                            "2 seconds and was closed."},
                      Going{"HangsDuringItsStartUpTime", SIGSTOP,
                            "The application \"Pulse Wright Station\" [AppID:1] has not communicated with Corvane for "
                            "2 seconds and was closed.",
                            true}),
    [](const ::testing::TestParamInfo<Going>& info) { return info.param.name; });

} // namespace
