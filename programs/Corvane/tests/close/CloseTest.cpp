// The main window's way out: the ordered shut-down with its questions
// answered by a scripted prompt (a recording in progress, applications that
// stay open), the restart after a hardware change with its arguments, and
// the shut-down without questions of the signal path.
#include "CloseTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <csignal>

#include "CorvaneAppTable.h"
#include "CorvaneFileSaveCache.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"

namespace {

// Log lines of the shut-down, in the order written.
QList<QByteArray> Steps(LogCapture& log)
{
    static const char* const kSteps[] = {"Starting Shutdown Sequence...", "Saving Settings...",
                                         "No FileSavers to stop", "Stopping File Savers...",
                                         "Stopping all FileSaver recordings...", "Stopping all FileSaver threads",
                                         "No Apps to Close", "Closing Apps...", "Shutdown Sequence Complete"};
    QList<QByteArray> steps;
    for (const QByteArray& entry : log.Entries())
        for (const char* s : kSteps)
            if (entry.contains(s))
                steps << QByteArray(s);
    return steps;
}

} // namespace

class Close : public WindowFixture
{
protected:
    // The core's main saver as the recording panel leaves it while a
    // recording runs; with no instrument on the network its thread leaves
    // the descriptor alone.
    void SetRecording(bool on)
    {
        VexaRecordTrialDesc* desc = core->MainFileSaver()->TrialDesc();
        desc->status = on ? Corvane::RecRecording : Corvane::RecStopped;
    }
};

TEST_F(Close, SaversWithoutRecordingAndNoApplicationsCloseWithoutQuestions)
{
    TestWindow* w = MakeWindow();
    w->close();
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->TimersStopped());
    EXPECT_FALSE(w->ShowCloseStatus());
    EXPECT_EQ(Steps(*log), (QList<QByteArray>{"Starting Shutdown Sequence...", "Saving Settings...",
                                              "Stopping File Savers...", "Stopping all FileSaver threads",
                                              "No Apps to Close", "Shutdown Sequence Complete"}));
    // A second request after a completed shut-down has nothing left to do.
    w->close();
    EXPECT_EQ(w->closeRequests, 2);
    EXPECT_EQ(log->Count("Starting Shutdown Sequence..."), 1);
}

TEST_F(Close, ContinueSavingCancelsTheShutDownAndRestartsTheTimers)
{
    TestWindow* w = MakeWindow();
    SetRecording(true);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->FileSaveCache()->ActiveRecCount() == 1; }, 5000));

    Click(QStringLiteral("Continue Saving"));
    w->close();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane Warning"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("One or more files is currently being saved."));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimersRunning());
    EXPECT_EQ(w->FastInterval(), 100);
    EXPECT_EQ(w->SlowInterval(), 500);
    EXPECT_EQ(Steps(*log), (QList<QByteArray>{"Starting Shutdown Sequence...", "Saving Settings...",
                                              "Stopping File Savers..."}));
    EXPECT_EQ(core->FileSaveCache()->ActiveRecCount(), 1);

    // A box closed without a choice keeps recording too; the next close asks again.
    QMetaObject::invokeMethod(w, "Quit");
    EXPECT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane Warning"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimersRunning());
    EXPECT_EQ(w->closeRequests, 2);
    SetRecording(false);
}

TEST_F(Close, FatalErrorDuringTheQuestionClosesWithoutQuestionsAfterIt)
{
    TestWindow* w = MakeWindow();
    SetRecording(true);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->FileSaveCache()->ActiveRecCount() == 1; }, 5000));
    // While the user looks at the recording question, the core reports a
    // fatal error; then the user chooses to keep recording.
    prompt.AnswerWith([&](QDialog* d) {
        emit core->Error(5, QStringLiteral("broken packet"), false);
        auto* box = qobject_cast<QMessageBox*>(d);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Continue Saving"))
                b->click();
        return box->result();
    });
    w->close();
    // The forced close follows without a further question.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !w->isVisible(); }, 30000));
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Questions()[0].title, QStringLiteral("Corvane Warning"));
    EXPECT_EQ(prompt.Questions()[1].title, QStringLiteral("Corvane Error"));
    EXPECT_TRUE(prompt.Questions()[1].text.endsWith(QStringLiteral("You must restart Corvane.")));
    EXPECT_TRUE(w->TimersStopped());
    EXPECT_TRUE(Steps(*log).contains("Stopping all FileSaver recordings..."));
    EXPECT_TRUE(log->Has("Shutdown Sequence Complete"));
    SetRecording(false);
}

TEST_F(Close, ApplicationsStillOpenAfterCloseAllAbandonTheShutDown)
{
    TestWindow* w = MakeWindow();
    const QString bin = TestUtil::TestAppPath(QStringLiteral("corvane_testapp"));
    QMetaObject::invokeMethod(core, [this, bin] {
        core->HandleAppLaunchRequest(QStringLiteral("Test App"), bin, {QStringLiteral("--refuse-close")});
    });
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->ActiveAppCount() == 1; }, 30000));

    // Cancel: the window stays and works on.
    w->close();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Close All Corvane Applications?"));
    EXPECT_EQ(prompt.Last().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimersRunning());
    EXPECT_EQ(core->ActiveAppCount(), 1);

    // OK: the core tries, the application refuses, the user keeps it open
    // and the shut-down is abandoned.
    log->Clear();
    prompt.Answer(QMessageBox::Ok);
    Click(QStringLiteral("Keep Corvane Open"));
    w->close();
    ASSERT_EQ(prompt.Count(), 3);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Test App app ignored a close request. What would you like to do?"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimersRunning());
    EXPECT_EQ(core->ActiveAppCount(), 1);
    const QList<QByteArray> steps = Steps(*log);
    EXPECT_TRUE(steps.contains("Closing Apps..."));
    EXPECT_FALSE(steps.contains("Shutdown Sequence Complete"));
}

TEST(Restart, ArgumentsDropTheProgramPathAndGetOneR)
{
    const struct
    {
        const char* name;
        QStringList app;
        QStringList relaunch;
    } rows[] = {
        {"program alone", {"/opt/corvane/Corvane"}, {"-r"}},
        {"options kept in order", {"/opt/corvane/Corvane", "-l", "-u", "-d", "4"}, {"-l", "-u", "-d", "4", "-r"}},
        {"second restart", {"/opt/corvane/Corvane", "-l", "-r"}, {"-l", "-r"}},
        {"-r anywhere", {"/opt/corvane/Corvane", "-r", "-nv"}, {"-r", "-nv"}},
        {"case counts", {"/opt/corvane/Corvane", "-R"}, {"-R", "-r"}},
        {"-r only as a whole argument", {"/opt/corvane/Corvane", "--r", "x-r"}, {"--r", "x-r", "-r"}},
        {"no arguments at all", {}, {"-r"}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CorvaneGUI::RestartArguments(r.app), r.relaunch) << r.name;
        // Restarting the restarted program changes nothing more.
        EXPECT_EQ(CorvaneGUI::RestartArguments(QStringList{"/p"} + r.relaunch), r.relaunch) << r.name;
    }
}

TEST_F(Close, HardwareChangeRestartOrClose)
{
    TestWindow* w = MakeWindow();
    Click(QStringLiteral("Restart"));
    emit core->HardwareChanged(1);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Instrument Configuration Changed"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("A hardware change was detected. What would you like to do?"));
    ASSERT_NE(gRestartBinPath, nullptr);
    ASSERT_NE(gRestartArgs, nullptr);
    EXPECT_EQ(*gRestartBinPath, QCoreApplication::applicationFilePath());
    EXPECT_EQ(*gRestartArgs, CorvaneGUI::RestartArguments(QCoreApplication::arguments()));
    EXPECT_EQ(gRestartArgs->count(QStringLiteral("-r")), 1);
    // Closed by force: no more questions, the settings saved.
    EXPECT_TRUE(w->ForceCloseSet());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->closeRequests, 1);
    EXPECT_TRUE(Steps(*log).contains("Saving Settings..."));
    EXPECT_TRUE(log->Has("Shutdown Sequence Complete"));

    delete gRestartBinPath;
    delete gRestartArgs;
    gRestartBinPath = nullptr;
    gRestartArgs = nullptr;
    w = MakeWindow();
    Click(QStringLiteral("Close"));
    emit core->HardwareChanged(2);
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(gRestartBinPath, nullptr);
    EXPECT_EQ(gRestartArgs, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->ForceCloseSet());
}

TEST_F(Close, ShutDownWithoutQuestionsStopsTheCoreAndSavesNothing)
{
    TestWindow* w = MakeWindow();
    EXPECT_TRUE(w->ShutDownWithoutQuestions());
    EXPECT_FALSE(core->isRunning());
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->closeRequests, 1);
    const QList<QByteArray> steps = Steps(*log);
    EXPECT_FALSE(steps.contains("Saving Settings..."));
    EXPECT_EQ(steps.count("Starting Shutdown Sequence..."), 1);
    EXPECT_EQ(steps.last(), QByteArray("Shutdown Sequence Complete"));
}

// The restart end to end: a main program whose hardware-change box is
// answered "Restart" relaunches itself detached with its arguments and "-r";
// the relaunched program is seen running (it records itself) and restarts
// once more without a second "-r"; the third run ends the chain.
TEST(Restart, RelaunchedProgramRunsWithItsArgumentsAndOneR)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString record = tmp.filePath(QStringLiteral("runs.txt"));
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_RESTART_RECORD"), record);
    env.insert(QStringLiteral("CORVANE_RESTART_RUNS"), QStringLiteral("3"));
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(TestUtil::BinPath(QStringLiteral("corvane_restart_child")),
                {QStringLiteral("-l"), QStringLiteral("-u")});
    ASSERT_TRUE(first.waitForStarted(10000));
    const qint64 firstPid = first.processId();

    QStringList lines;
    const auto readRuns = [&] {
        QFile f(record);
        lines = f.open(QIODevice::ReadOnly | QIODevice::Text)
                    ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                    : QStringList();
        return lines.size() >= 3;
    };
    // However the test ends, a relaunched run still there (detached, no
    // child of the test) is ended with it.
    const auto endRelaunched = qScopeGuard([&] {
        readRuns();
        for (const QString& line : qAsConst(lines)) {
            const QString pid = line.section(QLatin1Char(' '), 0, 0);
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (pid.toLongLong() != firstPid && cmd.open(QIODevice::ReadOnly) &&
                cmd.readAll().contains("corvane_restart_child"))
                ::kill(pid_t(pid.toLongLong()), SIGKILL);
        }
    });
    ASSERT_TRUE(TestUtil::WaitUntil(readRuns, 180000)) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_EQ(lines.size(), 3);
    QList<qint64> pids;
    QStringList args;
    for (const QString& line : qAsConst(lines)) {
        pids << line.section(QLatin1Char(' '), 0, 0).toLongLong();
        args << line.section(QLatin1Char(' '), 1);
    }
    EXPECT_EQ(pids[0], firstPid);
    EXPECT_NE(pids[1], pids[0]);
    EXPECT_NE(pids[2], pids[1]);
    EXPECT_EQ(args, (QStringList{QStringLiteral("-l -u"), QStringLiteral("-l -u -r"), QStringLiteral("-l -u -r")}));
    // The last run ends by itself; nothing is left behind.
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pids[2])); }, 30000));
}
