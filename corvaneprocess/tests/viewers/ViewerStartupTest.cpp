// The viewer programs' start-up, in process, with the values of each of the
// three programs: the argument and hold boxes and their order against the
// log's opening, the window's arguments, the start-up error box after the
// window is gone, the no-signals box, and a normal run to the event loop's
// end with the log closed last.
#include "AbstractCorvaneWindowApp.h"
#include "CorvaneStartup.h"
#include "CorvaneScriptedPrompt.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "ViewerStartup.h"
#include "ViewerStartupTestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ViewerRun;

// Runs StartViewer in process with the values of three viewer programs and a window that records
// its own life in static members. The factory in each ViewerProgram notes the arguments and makes
// the window, a recording prompt notes each box with the state of log and window at that moment,
// and a UDP socket receives what the log sends on opening and closing. Since StartViewer owns the
// window and destroys it before returning, the statics are what a test can still read. They are
// reset between runs, except for the count of living windows, which must return to zero by itself.
class StartupWindow : public AbstractCorvaneWindowApp
{
public:
    // The count goes up after the base constructor has succeeded. When that throws, as for a
    // refused identity, this body and the destructor are both skipped, so the count stays
    // balanced.
    StartupWindow(QString name, QString path, QStringList args, quint64 pid, bool signalsAvailable)
        : AbstractCorvaneWindowApp(name, path, args, pid)
    {
        mSignalsAvailable = signalsAvailable;
        ++alive;
    }
    ~StartupWindow() override { --alive; }
    static int alive;
    static int shown;
    static int appEvents;  // events of other objects that reached eventFilter
    static QString shownTitle;
    static QImage shownIcon;

protected:
    void showEvent(QShowEvent* e) override
    {
        ++shown;
        shownTitle = windowTitle();
        // Converted to one fixed format so that it can be compared with the icon file, which is
        // converted in the same way.
        shownIcon = windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        AbstractCorvaneWindowApp::showEvent(e);
        // Closed from the event loop that main runs.
        QTimer::singleShot(0, this, &QWidget::close);
    }
    // Events of other objects arrive here when the window is installed as a filter on them, as
    // filterAppEvents asks for the application. Its own events are not counted, so a count above
    // zero shows that wider filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != this)
            ++appEvents;
        return AbstractCorvaneWindowApp::eventFilter(watched, event);
    }
    void Update() override {}
    bool AcceptCloseRequest() override { return true; }
    bool HandleConfigReq(VexaConfigPacket*) override { return false; }
    bool HandleConfigAck(VexaConfigPacket*) override { return false; }
};
int StartupWindow::alive = 0;
int StartupWindow::shown = 0;
int StartupWindow::appEvents = 0;
QString StartupWindow::shownTitle;
QImage StartupWindow::shownIcon;

// The three programs' values, each with a window of the test.
QList<ViewerProgram> Programs(bool signalsAvailable, QList<QStringList>* windowArgs)
{
    // Records the arguments before the window is built, so they are available even when the
    // constructor throws. The list is held by pointer and must outlive the programs.
    const auto factory = [signalsAvailable, windowArgs](const QString& name, const QString& path,
                                                        const QStringList& args, quint64 pid) {
        *windowArgs << args;
        return std::unique_ptr<AbstractCorvaneWindowApp>(
            new StartupWindow(name, path, args, pid, signalsAvailable));
    };
    ViewerProgram unit;
    unit.displayName = QStringLiteral("Unit Mosaic");
    unit.iconPath = QStringLiteral(":/apps/Unitmosaic/Unitmosaic.png");
    unit.noSignalsText = QStringLiteral("There are no spike signals for Unit Mosaic to display.");
    unit.makeWindow = factory;
    ViewerProgram wave;
    wave.displayName = QStringLiteral("Wave Lens");
    wave.iconPath = QStringLiteral(":/apps/Wavelens/Wavelens.png");
    wave.noSignalsText = QStringLiteral("There are no channels for Wave Lens to display");
    wave.setTitle = true;
    wave.raiseFirst = true;
    wave.filterAppEvents = true;
    wave.makeWindow = factory;
    // Has no text for missing signals, so it shows its window even without any. It is also the one
    // that holds before the identity step and ends with -1 on an error.
    ViewerProgram frame;
    frame.displayName = QStringLiteral("Frame Deck");
    frame.iconPath = QStringLiteral(":/apps/Framedeck/Framedeck.png");
    frame.holdBeforeIdentity = true;
    frame.setTitle = true;
    frame.errorExitCode = -1;
    frame.makeWindow = factory;
    return {unit, wave, frame};
}

class ViewerStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bound before a viewer starts, since datagrams sent to a port without a listener are
        // lost. The port is fixed, so a failure here can mean that another program holds it.
        ASSERT_TRUE(config.bind(QHostAddress::LocalHost, VexaLogger::ConfigPort));
        StartupWindow::shown = StartupWindow::appEvents = 0;
        fixture.StartHeartbeat();
    }
    void TearDown() override
    {
        fixture.StopHeartbeat();
        // Checks after every test that no window has outlived its run.
        EXPECT_EQ(StartupWindow::alive, 0);
    }
    QString Prefix() const { return QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix(); }
    // The start and close messages the log sent to the collector's port.
    QList<QByteArray> ConfigMessages()
    {
        QList<QByteArray> got;
        // The condition never holds, so this is a plain wait of 100 ms for datagrams still on
        // their way. Reading also empties the socket, which the tests use to discard messages of
        // an earlier run.
        TestUtil::WaitUntil([] { return false; }, 100);
        while (config.hasPendingDatagrams()) {
            QByteArray d(int(config.pendingDatagramSize()), 0);
            config.readDatagram(d.data(), d.size());
            got << d;
        }
        return got;
    }
    QUdpSocket config;
    VexaCatalogFixture fixture;
};

TEST_F(ViewerStartupTest, ArgumentAndHoldBoxesThenTheStartupError)
{
    const QString hold = QString::fromUtf8(ViewerStartup::HoldBoxText);
    // The program path has a box of its own ahead of the arguments, so four arguments give five
    // boxes.
    const auto argBoxes = [](const QStringList& args) {
        QStringList out{ViewerStartup::ArgumentBoxText(kPath)};
        for (const QString& a : args)
            out << ViewerStartup::ArgumentBoxText(a);
        return out;
    };
    struct Row
    {
        const char* name;
        QStringList args;
        bool showArgs;
        bool hold;
    };
    // An argument counts just when it equals the word exactly; a prefix, a trailing space or lower
    // case has no effect.
    const Row rows[] = {
        {"show args", {"SHOW_ARGS", "other"}, true, false},
        {"hold", {"DELAYED_START"}, false, true},
        {"both", {"x", "DELAYED_START", "SHOW_ARGS"}, true, true},
        {"part of a longer word or another case",
         {"xSHOW_ARGS", "show_args", "SHOW_ARGS ", "xDELAYED_START", "delayed_start"}, false, false},
        {"none", {}, false, false},
    };
    QList<QStringList> windowArgs;
    for (const ViewerProgram& program : Programs(true, &windowArgs)) {
        for (const Row& r : rows) {
            SCOPED_TRACE(program.displayName.toStdString() + ": " + r.name);
            // A catalog to attach to: the identity is what is refused.
            const QStringList args = r.args + QStringList{Prefix()};
            windowArgs.clear();
            ConfigMessages();
            LogCapture log;
            // The prompt calls this function when a box comes up, which is how the test learns
            // whether the window still existed at that moment.
            RecordingPrompt prompt(&config, [] { return StartupWindow::alive > 0; });
            CorvaneScriptedPrompt::Scope scope(&prompt);
            const int code = StartViewer(program, args);

            EXPECT_EQ(code, program.errorExitCode);
            // Builds the expected order of boxes. For the row "both" with the prefix added there
            // are four arguments, so five argument boxes, one hold and one error make seven; the
            // hold comes first or sixth, depending on the program.
            QStringList expected;
            if (r.hold && program.holdBeforeIdentity)
                expected << hold;
            if (r.showArgs)
                expected << argBoxes(args);
            if (r.hold && !program.holdBeforeIdentity)
                expected << hold;
            expected << StartupErrorHeading(program.displayName);
            ASSERT_EQ(prompt.Texts(), expected);
            // Stops before the last box, which is the error box and is checked separately.
            for (int i = 0; i + 1 < prompt.boxes.size(); ++i) {
                EXPECT_EQ(prompt.boxes[i].title, QString());
                EXPECT_EQ(prompt.boxes[i].icon, QMessageBox::NoIcon);
                // Framedeck's hold comes before the log is opened.
                EXPECT_EQ(prompt.boxes[i].logOpened, !(program.holdBeforeIdentity && i == 0 && r.hold));
            }
            const RecordingPrompt::Box& error = prompt.boxes.last();
            EXPECT_TRUE(error.informative.startsWith(QStringLiteral("Client ID [0] is invalid.")))
                << error.informative.toStdString();
            // The window is gone by the time the box appears, so the error is shown without a
            // parent that is half built.
            EXPECT_FALSE(error.windowAlive);
            EXPECT_TRUE(log.Has("Client ID [0] is invalid."));
            EXPECT_TRUE(log.Has("ERROR"));

            // Without "APP_ID=" the program's start time is 0.
            ASSERT_EQ(windowArgs.size(), 1);
            EXPECT_EQ(windowArgs[0], QStringList{kPath} + args + QStringList{"APP_START_TIME=0"});
            // Opened, then closed last.
            const QList<QByteArray> messages = ConfigMessages();
            EXPECT_EQ(messages.size(), 2);
        }
    }
}

// A VexaException of the guarded steps is shown as well; the window is gone.
TEST_F(ViewerStartupTest, VexaExceptionOfTheGuardedSteps)
{
    QList<QStringList> windowArgs;
    // Takes a copy of each program because its factory is replaced below.
    for (ViewerProgram program : Programs(true, &windowArgs)) {
        SCOPED_TRACE(program.displayName.toStdString());
        program.makeWindow = [](const QString&, const QString&, const QStringList&, quint64)
            -> std::unique_ptr<AbstractCorvaneWindowApp> {
            throw VexaException(QStringList{QStringLiteral("first"), QStringLiteral("second")}, QStringLiteral("here"));
        };
        RecordingPrompt prompt(&config, [] { return StartupWindow::alive > 0; });
        CorvaneScriptedPrompt::Scope scope(&prompt);
        EXPECT_EQ(StartViewer(program, {}), program.errorExitCode);
        ASSERT_EQ(prompt.boxes.size(), 1);
        EXPECT_EQ(prompt.boxes[0].text, StartupErrorHeading(program.displayName));
        // The messages of the exception are joined with an empty line between them.
        EXPECT_EQ(prompt.boxes[0].informative, QStringLiteral("first\n\nsecond"));
    }
}

class ViewerStartupRun : public ViewerStartupTest
{
protected:
    // Adds the id that the other tests leave out, so that the window is accepted and the run goes
    // on to the event loop.
    QStringList Identity() const
    {
        return {QStringLiteral("APP_ID=7"), Prefix(), QStringLiteral("CORVANE_START_TIME=1700000000000")};
    }
};

// With signals, the window is shown under its title and icon and main
// returns the event loop's value; without, Unitmosaic and Wavelens show the
// information box instead and end with 1. Either way the log is closed.
// The program's start time lies after the hold (Framedeck) or before it.
TEST_F(ViewerStartupRun, WindowOrNoSignalsBox)
{
    const QString hold = QString::fromUtf8(ViewerStartup::HoldBoxText);
    for (const bool signalsAvailable : {true, false}) {
        QList<QStringList> windowArgs;
        for (const ViewerProgram& program : Programs(signalsAvailable, &windowArgs)) {
            SCOPED_TRACE(program.displayName.toStdString() + (signalsAvailable ? " with signals" : " without"));
            windowArgs.clear();
            ConfigMessages();
            // SetUp resets the counters once per test, but this test makes six runs, three
            // programs with signals and three without.
            StartupWindow::shown = StartupWindow::appEvents = 0;
            RecordingPrompt prompt(&config, [] { return StartupWindow::alive > 0; });
            // Keeps the hold box open for 30 ms, so that a start time taken before it can be told
            // from one taken after it.
            prompt.answerMs = 30;
            CorvaneScriptedPrompt::Scope scope(&prompt);
            const int code = StartViewer(program, Identity() + QStringList{QStringLiteral("DELAYED_START")});

            ASSERT_EQ(windowArgs.size(), 1);
            const QString appended = windowArgs[0].last();
            ASSERT_TRUE(appended.startsWith(QStringLiteral("APP_START_TIME=")));
            // "APP_START_TIME=" has 15 characters; the rest is the number, which must equal the
            // global start time.
            EXPECT_EQ(appended.mid(15).toLongLong(), gAppStartUTC);
            ASSERT_GE(prompt.boxes.size(), 1);
            EXPECT_EQ(prompt.boxes[0].text, hold);
            // A program that holds first takes its start time after the box was answered, at least
            // 30 ms after it was asked; the others have taken it by the time the box appears.
            if (program.holdBeforeIdentity)
                EXPECT_GE(gAppStartUTC, prompt.boxes[0].askedAt + prompt.answerMs);
            else
                EXPECT_LE(gAppStartUTC, prompt.boxes[0].askedAt);
            EXPECT_EQ(QCoreApplication::applicationName(), program.displayName);
            // The box needs both conditions: no signals and a text to show. Otherwise the window
            // opens, signals or not.
            const bool boxInstead = !signalsAvailable && !program.noSignalsText.isEmpty();
            if (boxInstead) {
                EXPECT_EQ(code, 1);
                EXPECT_EQ(StartupWindow::shown, 0);
                ASSERT_EQ(prompt.boxes.size(), 2);
                EXPECT_EQ(prompt.boxes[1].title, QString::fromUtf8(ViewerStartup::NoSignalsTitle));
                EXPECT_EQ(prompt.boxes[1].text, program.noSignalsText);
                EXPECT_EQ(prompt.boxes[1].icon, QMessageBox::Information);
            } else {
                // The window closes itself once shown, which ends the event loop with 0.
                EXPECT_EQ(code, 0);
                EXPECT_EQ(StartupWindow::shown, 1);
                EXPECT_EQ(prompt.boxes.size(), 1);
                EXPECT_EQ(StartupWindow::appEvents > 0, program.filterAppEvents);
                // Unitmosaic's form sets its own title.
                EXPECT_EQ(StartupWindow::shownTitle == program.displayName, program.setTitle);
                const QImage icon(program.iconPath);
                // Without this check a missing resource could pass, as two null images compare
                // equal.
                ASSERT_FALSE(icon.isNull());
                EXPECT_EQ(StartupWindow::shownIcon, icon.convertToFormat(QImage::Format_ARGB32));
            }
            // One message for opening the log and one for closing it, whichever way the run ended.
            EXPECT_EQ(ConfigMessages().size(), 2);
        }
    }
}

} // namespace
