// Quit while a score plays: the window, its core and a server on opxsim's
// stimulation model in this process, the real stimulation window playing in
// a process of its own (pulsewright_playing, started by the core as Corvane
// starts Pulse Wright), which refuses to close while it stimulates. The user
// answers "Close Anyway": stimulation is off at the instrument before the
// shut-down ends, and the user is told.
#include "CloseTestSupport.h"

#include "CorvaneAppRecord.h"
#include "SimulatorProcess.h"
#include "StimLog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <signal.h>

namespace {

class CloseDuringAScore : public WindowFixture
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(mSim.Start({"--model", "stim", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        // The core takes the network of the main program's localhost mode.
        {
            QSettings s(tmp.filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat);
            s.setValue(CorvaneCore::Key_IP4AddrPrev, uint(Vexa::LocalhostIP4));
            s.setValue(CorvaneCore::Key_IP4ModePrev, 0);
        }
        WindowFixture::SetUp();
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        for (qint64 pid : mOrphans)
            ::kill(pid_t(pid), SIGKILL);
    }

    int StoredEnable() { return StimLog::StoredEnable(mSim); }
    quint64 Mark() { return mSim.NextLogEntry(QStringLiteral("stim")); }
    QList<int> EnableValuesFrom(quint64 mark)
    {
        return StimLog::EnableValues(mSim.LogEntries(QStringLiteral("stim"), mark));
    }

    TestUtil::SimulatorProcess mSim;
    QList<qint64> mOrphans;
};

TEST_F(CloseDuringAScore, CloseAnywaySwitchesStimulationOffBeforeTheProgramEndsAndSaysSo)
{
    TestWindow* w = MakeWindow();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsFullyDiscovered(); }, 60000));
    const QString name = CorvaneCore::StimulationAppName + QStringLiteral(" Station");
    const QString bin = TestUtil::BinPath(QStringLiteral("pulsewright_playing"));
    const QStringList args{QStringLiteral("SETTINGS_FILE=") + tmp.filePath(QStringLiteral("pulsewright.ini"))};
    QMetaObject::invokeMethod(core, [this, name, bin, args] { core->HandleAppLaunchRequest(name, bin, args); });
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->ActiveAppCount() == 1; }, 90000));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 1 && StoredEnable() == 1; },
        90000))
        << "the score does not play";
    CorvaneAppInfo info;
    ASSERT_TRUE(core->AppInfo(1, &info));
    // Its kill switch outlives it.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !TestUtil::ChildPids(info.processID).isEmpty(); }, 30000));
    mOrphans = TestUtil::ChildPids(info.processID);

    const quint64 mark = Mark();
    prompt.Answer(QMessageBox::Ok);  // "Close All Corvane Applications?"
    Click(QStringLiteral("Close Anyway"));
    w->close();
    // The shut-down is over: what it asked the instrument for is there.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return EnableValuesFrom(mark).contains(0); }, 2000))
        << "Stim Enable 0 did not reach the instrument before the program ended";
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(StoredEnable(), 0);
    QStringList asked;
    for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
        asked << q.text;
    ASSERT_GE(asked.size(), 3) << asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(asked.at(1), name + QStringLiteral(" app ignored a close request. What would you like to do?"));
    EXPECT_TRUE(asked.contains(QStringLiteral("The application \"%1\" [AppID:1] did not close and was ended.\nCorvane "
                                              "has switched stimulation off on processor 1 (\"Stim Enable\" off), as "
                                              "the program that controls it is no longer running.")
                                   .arg(name)))
        << asked.join(QLatin1Char('\n')).toStdString();
}

} // namespace
