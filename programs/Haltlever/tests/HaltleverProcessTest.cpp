// The kill switch as the stimulation program starts it: the real program
// from its bundle, a child process on the X display, driven with xdotool,
// with a listener on the request-forward port of this test's namespace in
// place of the main program.
#include "RequestPort.h"
#include "TestUtil.h"
#include "WindowDriver.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace HaltleverRequests;
using TestUtil::WindowDriver;

namespace {

const int kStartMs = 30000;  // a sanitized build under load starts slowly

class HaltleverProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(QFileInfo(TestUtil::AppPath(QStringLiteral("Haltlever"))).isExecutable());
        ASSERT_TRUE(mPort.Bound());
    }
    void TearDown() override
    {
        if (mProgram.state() != QProcess::NotRunning) {
            mProgram.kill();
            mProgram.waitForFinished(5000);
        }
    }

    bool Start(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        mProgram.setProcessEnvironment(env);
        mProgram.setProcessChannelMode(QProcess::MergedChannels);
        mProgram.start(TestUtil::AppPath(QStringLiteral("Haltlever")), args);
        return mProgram.waitForStarted(10000);
    }
    QString Output() { return QString::fromLocal8Bit(mOutput += mProgram.readAll()); }

    RequestPort mPort;
    QProcess mProgram;
    QByteArray mOutput;
};

TEST_F(HaltleverProcess, WithoutAnIdTheFailureBoxEndsTheProgramWithCodeOne)
{
    ASSERT_TRUE(Start({}));
    WindowDriver box(mProgram.processId());
    ASSERT_TRUE(box.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    // The program's only window is the box: smaller than the switch.
    ASSERT_TRUE(box.Find(QStringLiteral("^Haltlever$"), 1, kStartMs)) << qPrintable(Output());
    const QRect shown = box.Geometry();
    EXPECT_LT(shown.width() * shown.height(), 320 * 280);
    EXPECT_EQ(mProgram.state(), QProcess::Running);

    // The box closes on the key's press, so xdotool's release may find no
    // window and report a failure: the program's end is the check.
    box.KeyToWindow(QStringLiteral("Return"));
    ASSERT_TRUE(mProgram.waitForFinished(kStartMs)) << qPrintable(Output());
    EXPECT_EQ(mProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mProgram.exitCode(), 1) << qPrintable(Output());
    EXPECT_TRUE(mPort.Take().isEmpty());
}

TEST_F(HaltleverProcess, OpensAtTheTopLeftAndEveryClickSendsTheRequest)
{
    ASSERT_TRUE(Start({"123"}));
    WindowDriver window(mProgram.processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs)) << qPrintable(Output());
    EXPECT_EQ(window.Geometry(), QRect(0, 0, 320, 280));

    // The button fills the middle of the window.
    ASSERT_TRUE(window.Click(160, 150));
    QList<QNetworkDatagram> got = mPort.Wait(1, 10000);
    ASSERT_EQ(got.size(), 1) << qPrintable(Output());
    EXPECT_EQ(got[0].data(), kPressFor123);

    // The window stays and takes the next clicks.
    ASSERT_TRUE(window.Click(160, 150));
    ASSERT_TRUE(window.Click(100, 80));
    got = mPort.Wait(2, 10000);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].data(), kPressFor123);
    EXPECT_EQ(got[1].data(), kPressFor123);
    EXPECT_EQ(mProgram.state(), QProcess::Running);
    // Its trace of each send.
    const QString sent = QStringLiteral("20 bytes written of size 20 to host 127.0.0.1 on port 2057");
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Output().count(sent) == 3; }, 10000)) << qPrintable(Output());
}

// Started by the stimulation program, the switch stays when that program is
// killed: whether its output goes to a pipe nobody reads any more or is
// closed, a press still sends.
struct LostOutput
{
    const char* name;
    bool readerGoes;  // else started with its standard streams closed
};

// Its standard output and error the write end of the test's pipe, whose
// read end the test closes once the window shows: the reader gone, as the
// program that started the switch is after a kill.
class PipedProcess : public QProcess
{
public:
    int writeEnd = -1;

protected:
    void setupChildProcess() override
    {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
    }
};

class HaltleverLostOutput : public HaltleverProcess, public ::testing::WithParamInterface<LostOutput>
{
protected:
    void TearDown() override
    {
        if (mPiped.state() != QProcess::NotRunning) {
            mPiped.kill();
            mPiped.waitForFinished(5000);
        }
        for (int fd : mPipe)
            if (fd >= 0)
                ::close(fd);
        HaltleverProcess::TearDown();
    }
    PipedProcess mPiped;
    int mPipe[2] = {-1, -1};
};

TEST_P(HaltleverLostOutput, APressStillSendsAndTheWindowStays)
{
    const LostOutput& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString program = TestUtil::AppPath(QStringLiteral("Haltlever"));
    QProcess* p = &mPiped;
    if (c.readerGoes) {
        ASSERT_EQ(::pipe2(mPipe, O_CLOEXEC), 0);
        mPiped.writeEnd = mPipe[1];
        mPiped.setProcessEnvironment(env);
        mPiped.start(program, {"123"});
    } else {
        p = &mProgram;
        mProgram.setProcessEnvironment(env);
        mProgram.start(QStringLiteral("sh"), {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", program, "123"});
    }
    ASSERT_TRUE(p->waitForStarted(10000));
    WindowDriver window(p->processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));
    if (c.readerGoes) {
        ::close(mPipe[1]);
        ::close(mPipe[0]);
        mPipe[0] = mPipe[1] = -1;
    }

    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(window.Click(160, 150));
        const QList<QNetworkDatagram> got = mPort.Wait(1, 10000);
        ASSERT_EQ(got.size(), 1) << "press " << press << ", the program "
                                 << (p->state() == QProcess::Running ? "runs" : "ended");
        EXPECT_EQ(got[0].data(), kPressFor123);
    }
    EXPECT_FALSE(p->waitForFinished(500));
    EXPECT_EQ(p->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Table, HaltleverLostOutput,
                         ::testing::Values(LostOutput{"ReaderGone", true}, LostOutput{"OutputClosed", false}),
                         [](const ::testing::TestParamInfo<LostOutput>& info) { return info.param.name; });

} // namespace
