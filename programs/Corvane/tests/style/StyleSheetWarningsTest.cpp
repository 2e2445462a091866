// Qt's word on the style sheets, as a user's session brings every sheet to
// the screen: the real Corvane beside the simulated processor (full model)
// on the X display, its pages visited with the mouse and keys (xdotool), each
// application launched from the applications page, and the kill switch run
// on its own. Whatever the programs print (the applications' output reaches
// Corvane's) holds no message of Qt's style-sheet parser.
#include "CorvaneHome.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "WindowDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

using TestUtil::WaitUntil;
using TestUtil::WindowDriver;

namespace {

const int kStartMs = 60000;  // a sanitized build under load starts slowly

// The lines of what a program printed that are the style-sheet parser's.
QStringList StyleSheetMessages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no output file %1)").arg(path)};
    const QRegularExpression parser(QStringLiteral("QCssParser|Could not parse (application )?stylesheet"));
    QStringList found;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (parser.match(QString::fromLocal8Bit(line)).hasMatch())
            found << QString::fromLocal8Bit(line);
    return found;
}

// The end of what a program printed (the applications' sanitizer reports
// reach Corvane's).
QByteArray Tail(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().right(12000) : QByteArray("(no output file)");
}

// The process's children, over all its threads.
QSet<qint64> Children(qint64 pid)
{
    const QList<qint64> ids = TestUtil::ChildPids(pid);
    return QSet<qint64>(ids.begin(), ids.end());
}

class StyleSheetWarnings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(mHome.Valid());
    }
    void TearDown() override
    {
        for (QProcess* p : {&mCorvane, &mHaltlever})
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGTERM);
                if (!p->waitForFinished(30000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        // An application that outlived its main program.
        for (qint64 pid : qAsConst(mApps))
            ::kill(pid_t(pid), SIGKILL);
    }

    void Start(QProcess& p, const QString& program, const QStringList& args, const QString& output)
    {
        p.setProcessEnvironment(mHome.Env());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(output);
        p.start(TestUtil::AppPath(program), args);
        ASSERT_TRUE(p.waitForStarted(10000)) << program.toStdString();
    }
    // A moment for what the last step brought to settle on the screen.
    static void Settle(int ms) { WaitUntil([] { return false; }, ms); }

    TestUtil::CorvaneHome mHome;
    QProcess mCorvane;
    QProcess mHaltlever;
    QSet<qint64> mApps;
};

} // namespace

TEST_F(StyleSheetWarnings, NoProgramWarnsAboutItsStyleSheetsAtStartOrOnAnyPage)
{
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost"}));
    const QString corvaneOut = mHome.Path() + QStringLiteral("/corvane.out");
    Start(mCorvane, QStringLiteral("Corvane"), {"-l", "-u", "-d", "3"}, corvaneOut);
    WindowDriver window(mCorvane.processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Corvane$"), 400 * 300, kStartMs));
    ASSERT_TRUE(WaitUntil([&] { return mHome.Logs().contains("Proc[1] discovered in"); }, kStartMs))
        << mHome.Logs().constData();
    // The first slow tick chooses the instruments page.
    Settle(2000);

    // The instruments page: the network, the processor's configuration
    // page and a front end's page, one row after the other from the keys.
    ASSERT_TRUE(window.Click(190, 98));
    ASSERT_TRUE(window.Key(QStringLiteral("Home")));
    Settle(1500);
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(window.Key(QStringLiteral("Down")));
        Settle(2500);
    }
    // The recording page, then the applications page.
    ASSERT_TRUE(window.Click(38, 198));
    Settle(3000);
    ASSERT_TRUE(window.Click(38, 142));
    Settle(1500);

    // Each application, launched as a user launches it: its name typed into
    // the list (the window raised above the last one started) and Return.
    for (const char* name : {"Ohm Sentry", "Pulse Wright Station", "Frame Deck Video", "Wave Lens", "Unit Mosaic"}) {
        SCOPED_TRACE(name);
        const QSet<qint64> before = Children(mCorvane.processId());
        // The last application's window may show (and take the keyboard
        // focus) only after the click, on a loaded machine seconds after
        // its first window: the name goes in while Corvane holds the focus,
        // and is typed again (the list searches anew after a pause) when it
        // lost it meanwhile, or when the Return started no program and
        // Corvane logged no launch request (the focus went between the
        // check and the Return).
        const QByteArray launching = QByteArray("Launching app[") + name + ']';
        const auto launched = [&] {
            return !(Children(mCorvane.processId()) - before).isEmpty() || mHome.Logs().contains(launching);
        };
        bool typed = false;
        for (int attempt = 0; attempt < 5 && !launched(); ++attempt) {
            if (!window.Click(125, 72) || !window.WaitFocused(10000))
                continue;
            ASSERT_TRUE(window.Type(QLatin1String(name)));
            typed = window.WaitFocused(0) && window.Key(QStringLiteral("Return"));
            if (typed)
                WaitUntil(launched, 15000);
        }
        ASSERT_TRUE(typed) << "Corvane's window did not keep the keyboard focus";
        ASSERT_TRUE(WaitUntil([&] { return !(Children(mCorvane.processId()) - before).isEmpty(); }, 30000))
            << mHome.Logs().right(4000).constData() << "\n--- output:\n" << Tail(corvaneOut).constData();
        const QSet<qint64> started = Children(mCorvane.processId()) - before;
        mApps += started;
        // Its window up: the process shows one.
        WindowDriver app(*started.cbegin());
        EXPECT_TRUE(app.Find(QStringLiteral("."), 100 * 100, kStartMs));
        Settle(1500);
    }

    // The kill switch, as the stimulation program starts it.
    const QString haltleverOut = mHome.Path() + QStringLiteral("/haltlever.out");
    Start(mHaltlever, QStringLiteral("Haltlever"), {"123"}, haltleverOut);
    WindowDriver haltlever(mHaltlever.processId());
    EXPECT_TRUE(haltlever.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));
    Settle(1000);

    for (const QString& out : {corvaneOut, haltleverOut}) {
        SCOPED_TRACE(out.toStdString());
        const QStringList messages = StyleSheetMessages(out);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    }
    // The output was read from a session that ran: each program said something.
    EXPECT_GT(QFileInfo(corvaneOut).size(), 0);
}
