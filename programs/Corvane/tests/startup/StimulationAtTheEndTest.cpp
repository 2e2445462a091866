// Stimulation when the main program ends: the real Corvane against opxsim's
// stimulation model, each test with a home folder of its own, the
// simulator's logs as the judge.
//  - SIGTERM while a score plays (the real stimulation window playing in a
//    process of its own, pulsewright_playing): "Stim Enable" 0 reaches the
//    instrument while Corvane still runs, and its crash log says so.
//  - The next start after a kill -9 (its single-instance lock left behind)
//    finds stimulation on and switches it off within 5 s of the start, with
//    a box that says why; a first start leaves the instrument as it is.
#include "ChildProcess.h"
#include "CorvaneHome.h"
#include "SimulatorProcess.h"
#include "StimLog.h"
#include "TestUtil.h"
#include "WindowDriver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUdpSocket>

#include <csignal>

#include <gtest/gtest.h>

using TestUtil::ChildProcess;
using TestUtil::CorvaneHome;
using TestUtil::WaitUntil;

namespace {

const int kCorvaneUpMs = 60000;  // a sanitized build under load starts slowly
const QByteArray kDiscovered = "Proc[1] discovered in";

class StimulationAtTheEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(mSim.Start({"--model", "stim", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        const QByteArray pkt = mSim.StoredPacket(0, QStringLiteral("stimEnable"));
        ASSERT_GT(pkt.size(), 16);
        mEnableId = quint16(quint8(pkt.at(10)) | quint8(pkt.at(11)) << 8);
    }

    int StoredEnable() { return StimLog::StoredEnable(mSim); }
    quint64 Mark() { return mSim.NextLogEntry(QStringLiteral("stim")); }
    QList<int> EnableValuesFrom(quint64 mark)
    {
        return StimLog::EnableValues(mSim.LogEntries(QStringLiteral("stim"), mark));
    }
    // "Stim Enable" on at the instrument, asked for straight (no Corvane
    // needed), as a stimulation program of the run before left it.
    void SwitchOnAtTheInstrument()
    {
        QByteArray on(20, '\0');
        on[0] = 5;
        on[8] = 1;
        on[10] = char(mEnableId & 0xFF);
        on[11] = char(mEnableId >> 8);
        on[16] = 1;
        QUdpSocket s;
        s.writeDatagram(on, QHostAddress(QHostAddress::LocalHost), 2047);
        ASSERT_TRUE(WaitUntil([&] { return StoredEnable() == 1; }, 10000));
    }
    bool Runs(ChildProcess& p) { return p.Process().state() == QProcess::Running; }
    QByteArray CrashLogs() const
    {
        QByteArray text;
        QDirIterator it(mHome.Path() + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*_CrashInfo_*.log")},
                        QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += f.readAll();
        }
        return text;
    }

    CorvaneHome mHome;
    TestUtil::SimulatorProcess mSim;
    quint16 mEnableId = 0;
};

TEST_F(StimulationAtTheEnd, SigtermDuringAScoreSwitchesStimulationOffBeforeCorvaneIsGone)
{
    ChildProcess corvane;
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    ASSERT_TRUE(mHome.WaitLogCount(corvane, kDiscovered, 1, kCorvaneUpMs)) << mHome.Logs().constData();
    QString prefix;
    ASSERT_TRUE(WaitUntil([&] { return !(prefix = mHome.ShmemPrefix()).isEmpty(); }, 10000));
    ChildProcess playing;
    playing.Process().setProcessEnvironment(mHome.Env());
    QTemporaryDir settings;
    ASSERT_TRUE(playing.Start(TestUtil::BinPath(QStringLiteral("pulsewright_playing")),
                              {QStringLiteral("APP_ID=5"), QStringLiteral("CORVANE_ID=150"),
                               QStringLiteral("SHMEM_PREFIX=") + prefix,
                               QStringLiteral("SETTINGS_FILE=") + settings.filePath("pulsewright.ini")}));
    const QString started = playing.WaitLine(QStringLiteral("playing "), 90000);
    ASSERT_FALSE(started.isEmpty()) << qPrintable(playing.All());
    // Its kill switch outlives it: ended with the test.
    const pid_t killSwitch = pid_t(started.section(QLatin1Char(' '), 1, 1).toLongLong());
    const auto endKillSwitch = qScopeGuard([killSwitch] {
        if (killSwitch > 0)
            ::kill(killSwitch, SIGKILL);
    });
    ASSERT_TRUE(WaitUntil([&] { return mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 1; }, 10000));
    ASSERT_EQ(StoredEnable(), 1);

    const quint64 mark = Mark();
    ASSERT_EQ(::kill(pid_t(corvane.Process().processId()), SIGTERM), 0);
    bool offWhileItRan = false;
    WaitUntil(
        [&] {
            const bool ran = Runs(corvane);
            if (EnableValuesFrom(mark).contains(0)) {
                offWhileItRan = ran;
                return true;
            }
            return !ran;
        },
        60000);
    EXPECT_TRUE(offWhileItRan) << "Corvane ended before Stim Enable 0 reached the instrument";
    ASSERT_TRUE(corvane.Process().waitForFinished(60000));
    EXPECT_EQ(corvane.Process().exitCode(), SIGTERM);
    EXPECT_EQ(StoredEnable(), 0);
    // The answer was seen before the program went on.
    EXPECT_TRUE(CrashLogs().contains("Corvane has switched stimulation off on processor 1 (\"Stim Enable\" off)."))
        << CrashLogs().constData();
}

struct NextStart
{
    const char* name;
    bool killedBefore;  // a run killed with -9 before this start
};

class StimulationAtTheNextStart : public StimulationAtTheEnd, public ::testing::WithParamInterface<NextStart>
{
};

TEST_P(StimulationAtTheNextStart, OnlyAStartAfterARunThatDidNotEndSwitchesOffWhatItFindsOn)
{
    const NextStart& c = GetParam();
    if (c.killedBefore) {
        ChildProcess before;
        ASSERT_TRUE(mHome.Start(before, {"-l", "-u", "-d", "3"}));
        ASSERT_TRUE(mHome.WaitLogCount(before, kDiscovered, 1, kCorvaneUpMs)) << mHome.Logs().constData();
        ASSERT_EQ(::kill(pid_t(before.Process().processId()), SIGKILL), 0);
        ASSERT_TRUE(before.Process().waitForFinished(10000));
    }
    ASSERT_NO_FATAL_FAILURE(SwitchOnAtTheInstrument());
    const quint64 mark = Mark();
    const int discoveredBefore = mHome.Logs().count(kDiscovered);

    ChildProcess corvane;
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(mHome.Start(corvane, {"-l", "-u", "-d", "3"}));
    if (c.killedBefore) {
        ASSERT_TRUE(WaitUntil([&] { return EnableValuesFrom(mark).contains(0) || !Runs(corvane); }, kCorvaneUpMs));
        ASSERT_TRUE(Runs(corvane));
        std::printf("Stim Enable 0 at the instrument %lld ms after the start\n", since.elapsed());
        EXPECT_LE(since.elapsed(), 5000);
        EXPECT_EQ(StoredEnable(), 0);
        // The user is told why, in the box, and the log keeps it.
        TestUtil::WindowDriver window(corvane.Process().processId());
        ASSERT_TRUE(window.Available()) << "xdotool finds the windows (scripts/debian-packages.txt)";
        EXPECT_TRUE(window.Find(QStringLiteral("^Corvane Warning$"), 1, 30000));
        EXPECT_TRUE(mHome.WaitLogCount(corvane, "Corvane did not end cleanly the last time it ran", 1, 10000));
        EXPECT_TRUE(mHome.WaitLogCount(
            corvane, "Corvane has switched stimulation off on processor 1 (\"Stim Enable\" off).", 1, 10000));
    } else {
        ASSERT_TRUE(mHome.WaitLogCount(corvane, kDiscovered, discoveredBefore + 1, kCorvaneUpMs))
            << mHome.Logs().constData();
        EXPECT_FALSE(WaitUntil([&] { return !EnableValuesFrom(mark).isEmpty(); }, 5000));
        EXPECT_EQ(StoredEnable(), 1);
        EXPECT_FALSE(mHome.Logs().contains("did not end cleanly"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StimulationAtTheNextStart,
                         ::testing::Values(NextStart{"AfterAKill", true}, NextStart{"FirstStart", false}),
                         [](const ::testing::TestParamInfo<NextStart>& info) { return info.param.name; });

} // namespace
