// Stop, as the user presses it on the pattern form, of a continuous train
// while the main program runs, was killed or hangs: the real Corvane against
// opxsim's stimulation model, the Pulse Wright window in this process
// attached to Corvane's shared memory as the program Corvane starts is, and
// the simulator's logs as the judge. "Stim Enable" 0 reaches processor 1
// within 2 s whatever Corvane does (at once when Corvane has been gone
// longer than an off waits for it), and the form never looks idle before
// the instrument confirmed it.
#include "StimUITestSupport.h"

#include "CorvaneHome.h"
#include "SimulatorProcess.h"
#include "StimEditUI.h"
#include "StimHardwareBrowser.h"
#include "StimLog.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "VexaClock.h"
#include "VexaPacket.h"
#include "VexaStimSwitch.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QThread>

#include <cfloat>
#include <cstdio>
#include <memory>

#include <signal.h>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

const int kCorvaneStartMs = 90000;  // a sanitized Corvane under load starts slowly
const int kStopOffWithinMs = 2000;
const int kCorvaneHangMs = 20000;
const int kStartPresses = 3;

struct CorvaneDoes
{
    const char* name;
    int signal;  // sent to Corvane before Stop; 0: none
    // How long the window runs on after the signal before Stop is pressed.
    int beforeStopMs = 0;
};

class StimStopWhateverCorvaneDoes : public ::testing::TestWithParam<CorvaneDoes>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
        InitAppGlobals(5, 0);
        ASSERT_TRUE(mHome.Valid());
        ASSERT_TRUE(mSim.Start({"--model", "stim", "--mode", "localhost"})) << qPrintable(mSim.Out().All());
        ASSERT_TRUE(mHome.Start(mCorvane, {"-l", "-u", "-d", "3"}));
        QString prefix;
        ASSERT_TRUE(
            WaitUntil([&] { return !(prefix = mHome.ShmemPrefix()).isEmpty() || !Running(); }, kCorvaneStartMs) &&
            Running());
        ASSERT_TRUE(mHome.WaitLogCount(mCorvane, "Proc[1] discovered in", 1, kCorvaneStartMs)) << mHome.Logs().constData();
        SeedSteps(mSettings.filePath(QStringLiteral("pulsewright.ini")));
        window = std::make_unique<Window>(StimUI::DisplayName, mApps.ProgramPath(),
                                          Identity(prefix) + QStringList{QStringLiteral("SETTINGS_FILE=") +
                                                                         mSettings.filePath("pulsewright.ini")},
                                          42);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    void TearDown() override
    {
        if (Running())
            ::kill(pid_t(mCorvane.Process().processId()), SIGCONT);
        window.reset();
    }

    bool Running() { return mCorvane.Process().state() == QProcess::Running; }
    QJsonObject Sim(const QString& command) { return mSim.Run(command); }
    int StoredEnable() { return StimLog::StoredEnable(mSim); }
    QList<int> EnableValuesFrom(quint64 seq)
    {
        return StimLog::EnableValues(mSim.LogEntries(QStringLiteral("stim"), seq));
    }
    quint64 StimEnd() { return mSim.NextLogEntry(QStringLiteral("stim")); }
    qint64 Ticks() { return qint64(Sim(QStringLiteral("status")).value("ticks").toDouble()); }
    // Milliseconds of the instrument's clock from the tick to the first
    // "Stim Enable" 0 it took since the log entry; -1: none yet. The
    // instrument's own time stamp: the window's thread, which the test's
    // looks share, may be busy long after the off arrived.
    qint64 OffAtInstrumentMs(qint64 tick, quint64 seq)
    {
        for (const QJsonObject& o : StimLog::Entries(mSim.LogEntries(QStringLiteral("stim"), seq), "enable"))
            if (o.value("value").toInt() == 0)
                return (qint64(o.value("tick").toDouble()) - tick) / qint64(VexaClock::TicksPerMs);
        return -1;
    }
    int Playing() { return Sim(QStringLiteral("stim 0 0")).value("playing").toInt(); }

    // Start as a user presses it until it plays. On a starved machine the
    // instrument's answer to the enable can come later than the player
    // looks for it, and the play is refused with "Stimulation could not be
    // enabled!" (and switched off again): the user presses again, as the
    // test does, a few times at most; what is tested here is the Stop.
    bool StartPlaying()
    {
        for (int press = 0; press < kStartPresses; ++press) {
            const int boxes = prompt.Count();
            QTest::mouseClick(EditButton("button_StartPatStim"), Qt::LeftButton);
            const auto refused = [&] {
                return prompt.Count() > boxes &&
                       prompt.Last().text.contains(StimPlayer::EnableFailureText());
            };
            if (!WaitUntil([&] { return (Playing() == 1 && StoredEnable() == 1) || refused(); }, 20000))
                return false;
            if (!refused())
                return true;
            std::printf("Start refused (%s): pressed again\n", qPrintable(prompt.Last().text));
            if (!WaitUntil([&] { return StoredEnable() == 0 && LooksIdle(); }, 10000))
                return false;
        }
        return false;
    }

    QAbstractButton* EditButton(const char* name) const
    {
        return window->EditUI()->findChild<QAbstractButton*>(QLatin1String(name));
    }
    QString StimInfo() const { return window->EditUI()->findChild<QLabel*>("label_StimInfo")->text(); }
    // Idle as the user sees it: Start can be pressed and the line says what
    // is selected.
    bool LooksIdle() const
    {
        return !window->EditUI()->StimPlaying() && EditButton("button_StartPatStim")->isEnabled() &&
               StimInfo() != QLatin1String(VexaStimSwitch::NotConfirmedText);
    }

    TestUtil::CorvaneHome mHome;
    TestUtil::SimulatorProcess mSim;
    TestUtil::ChildProcess mCorvane;
    AppsFolder mApps;
    QTemporaryDir mSettings;
    std::unique_ptr<Window> window;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

TEST_P(StimStopWhateverCorvaneDoes, StopSwitchesStimulationOffAndTheFormNeverLooksIdleBeforeTheInstrumentConfirms)
{
    const CorvaneDoes& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(SelectEndless(window.get(), A2(1)));
    ASSERT_TRUE(StartPlaying()) << (prompt.Count() ? prompt.Last().text.toStdString() : std::string());
    ASSERT_TRUE(window->EditUI()->StimPlaying());
    const int boxesAtStart = prompt.Count();

    const quint64 mark = StimEnd();
    QElapsedTimer stopped;
    if (c.signal) {
        ASSERT_EQ(::kill(pid_t(mCorvane.Process().processId()), c.signal), 0);
        stopped.start();
        if (c.signal == SIGKILL)
            ASSERT_TRUE(mCorvane.Process().waitForFinished(10000));
        WaitUntil([] { return false; }, c.beforeStopMs);
    }
    const qint64 stopTick = Ticks();
    QElapsedTimer since;
    since.start();
    QTest::mouseClick(EditButton("button_StopPatStim"), Qt::LeftButton);
    if (c.beforeStopMs > StimPlayer::ServerStallMs) {
        // Corvane has stood still longer than an off waits for it: the off
        // goes straight to the instrument with the Stop's own calls, before
        // any timer of the window runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QElapsedTimer polled;
        polled.start();
        qint64 at = -1;
        while ((at = OffAtInstrumentMs(stopTick, mark)) < 0 && polled.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_TRUE(at >= 0 && at < StimPlayer::ServerStallMs) << "the off waited for Corvane again: " << at << " ms";
    }
    ASSERT_TRUE(WaitUntil([&] { return EnableValuesFrom(mark).contains(0); }, 10000))
        << "no Stim Enable 0 reached the instrument";
    const qint64 atInstrument = OffAtInstrumentMs(stopTick, mark);
    std::printf("Stim Enable 0 at the instrument %lld ms after Stop by its clock, seen here after %lld ms (%s)\n",
                atInstrument, since.elapsed(), c.name);
    EXPECT_LE(atInstrument, kStopOffWithinMs);
    EXPECT_TRUE(WaitUntil([&] { return Playing() == 0; }, 5000));

    if (c.signal == 0) {
        EXPECT_TRUE(LooksIdle());
        EXPECT_EQ(prompt.Count(), boxesAtStart) << prompt.Last().text.toStdString();
        return;
    }
    if (c.signal == SIGKILL) {
        // Its answer came on the port Corvane no longer holds.
        EXPECT_TRUE(WaitUntil([&] { return LooksIdle(); }, VexaStimSwitch::ConfirmMsec + 5000)) << qPrintable(StimInfo());
        return;
    }
    // A hung Corvane holds the answer: the form says so and stays as it
    // plays, until Corvane goes on and the answer reaches its cache.
    EXPECT_TRUE(WaitUntil([&] { return StimInfo() == QLatin1String(VexaStimSwitch::NotConfirmedText); },
                          VexaStimSwitch::ConfirmMsec + 5000))
        << qPrintable(StimInfo());
    EXPECT_TRUE(window->EditUI()->StimPlaying());
    EXPECT_FALSE(EditButton("button_StartPatStim")->isEnabled());
    EXPECT_TRUE(EditButton("button_StopPatStim")->isEnabled());
    bool lookedIdle = false;
    WaitUntil(
        [&] {
            lookedIdle |= LooksIdle();
            return false;
        },
        int(qMax<qint64>(0, kCorvaneHangMs - stopped.elapsed())));
    EXPECT_FALSE(lookedIdle);
    ASSERT_EQ(::kill(pid_t(mCorvane.Process().processId()), SIGCONT), 0);
    EXPECT_TRUE(WaitUntil([&] { return LooksIdle(); }, 20000)) << qPrintable(StimInfo());
    EXPECT_EQ(StoredEnable(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StimStopWhateverCorvaneDoes,
                         ::testing::Values(CorvaneDoes{"Runs", 0}, CorvaneDoes{"Killed", SIGKILL},
                                           CorvaneDoes{"KilledAWhileBefore", SIGKILL, 1500},
                                           CorvaneDoes{"Hangs", SIGSTOP}),
                         [](const ::testing::TestParamInfo<CorvaneDoes>& info) { return info.param.name; });

} // namespace
