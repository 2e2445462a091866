// The application window base on real shared memory: the identity it
// refuses, the layout arguments, the close protocol with its notices (from
// the close button and from SIGTERM), the message level, the server
// time-out box and the settings dialog run from the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "AbstractCorvaneWindowApp.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneException.h"
#include "CorvaneScriptedPrompt.h"
#include "FrameTestSupport.h"
#include "LogCapture.h"
#include "SettingsDlg.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaMasterCatalog.h"
#include "VexaLogger.h"

namespace {

// Runs a concrete window derived from AbstractCorvaneWindowApp against a catalog with a live
// heartbeat and observes it from outside: through counters in the window, captured messages and
// scripted answers to dialogs. The fixture supplies the arguments that give a window its identity,
// and a test adds what it needs to them. Captures and prompts are set up before the action they
// observe. Closing follows one protocol whether it starts at the window, the Quit entry or
// SIGTERM: a first notice, the question to AcceptCloseRequest, then a notice with the outcome.
class TestWindow : public AbstractCorvaneWindowApp
{
public:
    using AbstractCorvaneWindowApp::AbstractCorvaneWindowApp;
    // The answer AcceptCloseRequest gives, set by a test before it closes the window.
    bool accept = true;
    int updates = 0;
    int closeRequests = 0;
    using AbstractCorvaneWindowApp::HandleServerTimeout;
    using AbstractCorvaneWindowApp::OnTimeoutMsgBoxFinished;
    using AbstractCorvaneWindowApp::ShowSettingsDialog;
    // The two setters reach protected state of the base that decides the text of the closing
    // notice and whether the restore option is offered.
    void SetRestartRequested(bool on) { mRestartRequested = on; }
    void SetHideRestoreOption(bool on) { mHideRestoreOption = on; }

protected:
    void Update() override { ++updates; }
    // Counts the questions, so a test can tell that the protocol asked once and did not ask again
    // for the same close.
    bool AcceptCloseRequest() override
    {
        ++closeRequests;
        return accept;
    }
    bool HandleConfigReq(VexaConfigPacket*) override { return false; }
    bool HandleConfigAck(VexaConfigPacket*) override { return false; }
    // Adds one choice to those the base class contributes. The dialog makes a row for it just when
    // Key_Rate is present in the settings, so a test has to store a value first.
    void GetUserEditableSettings(QMultiMap<QString, SettingDesc>& settings) override
    {
        settings.insert(QStringLiteral("Display"),
                        SettingDesc(QStringLiteral("Key_Rate"), QStringLiteral("Rate"), QStringLiteral("int"),
                                    {1, 2}, {QStringLiteral("one"), QStringLiteral("two")}));
    }
};

class WindowApp : public ::testing::Test
{
protected:
    // The heartbeat runs before a window is made and until after the test body, in which the
    // windows are local variables; they meet a stopped server just where a test stops it.
    void SetUp() override { fixture.StartHeartbeat(); }
    void TearDown() override { fixture.StopHeartbeat(); }
    // The smallest set of arguments a window accepts: a nonzero id and the prefix of this
    // fixture's shared memory.
    QStringList Args(QStringList extra = QStringList())
    {
        return QStringList{QStringLiteral("APP_ID=3"), QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix()} + extra;
    }
    // The name also decides which stored settings the window finds: two windows of the same name
    // share them. Tests that depend on stored values therefore use a name of their own.
    std::unique_ptr<TestWindow> Make(QStringList args, const QString& name = QStringLiteral("Frame Test"))
    {
        return std::make_unique<TestWindow>(name, QStringLiteral("/bin/frametest"), args, 99);
    }
    // The messages of the close protocol since the capture was made.
    static QList<qint32> Statuses(AckCapture& acks)
    {
        QList<qint32> out;
        // Keeps the order of sending, so {1, 2} reads as the first notice followed by the
        // acceptance.
        for (const QByteArray& d : acks.Messages(CorvaneAppMessages::ClosingNotice))
            out << AckCapture::Status(d);
        return out;
    }

    VexaCatalogFixture fixture;
};

TEST_F(WindowApp, InvalidIdentityIsRefused)
{
    struct Row
    {
        const char* name;
        QStringList args;
        QString text;
    };
    const QString prefix = QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix();
    // The first three rows all end with id 0, because a missing argument and the text "x1" give
    // the same number as an explicit zero. The last has a good id and fails later, when the client
    // attaches without a prefix.
    const Row rows[] = {
        {"no APP_ID", {prefix}, QStringLiteral("Client ID [0] is invalid.")},
        {"APP_ID zero", {prefix, QStringLiteral("APP_ID=0")}, QStringLiteral("Client ID [0] is invalid.")},
        {"APP_ID not a number", {prefix, QStringLiteral("APP_ID=x1")}, QStringLiteral("Client ID [0] is invalid.")},
        {"no SHMEM_PREFIX", {QStringLiteral("APP_ID=3")}, QStringLiteral("VexaClient threw exception:")},
    };
    for (const Row& r : rows) {
        try {
            Make(r.args);
            // Reached just when the constructor did not throw; without it, a window that was
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << r.name << ": window made";
        } catch (const CorvaneException& e) {
            EXPECT_TRUE(e.Messages().join(QStringLiteral("|")).contains(r.text))
                << r.name << ": " << qPrintable(e.Messages().join(QStringLiteral("|")));
        }
    }
}

TEST(WindowAppIdentity, EveryFailureIsListed)
{
    VexaCatalogFixture::Options options;
    // An operator id of 0 in the catalog, together with the missing APP_ID below, gives two
    // reasons for refusal at once.
    options.operatorId = 0;
    VexaCatalogFixture fx(options);
    fx.StartHeartbeat();
    try {
        TestWindow w(QStringLiteral("X"), QString(), {QStringLiteral("SHMEM_PREFIX=") + fx.Prefix()}, 1);
        ADD_FAILURE() << "window made";
    } catch (const CorvaneException& e) {
        // Joined with nothing in between, so the line break tag in the expected text is part of
        // the messages themselves. Both failures being there shows that the constructor collects
        // them before it throws.
        EXPECT_EQ(e.Messages().join(QString()),
                  QStringLiteral("Client ID [0] is invalid.<br>Corvane ID [0] is invalid."));
        EXPECT_TRUE(e.Location().startsWith(QStringLiteral("AbstractCorvaneWindowApp::AbstractCorvaneWindowApp(")));
    }
    fx.StopHeartbeat();
}

TEST_F(WindowApp, LayoutArguments)
{
    struct Row
    {
        const char* name;
        QStringList args;
        QPoint pos;
        QSize size;
    };
    // A position or size needs exactly two numbers. "5::7" counts as two, since the empty part is
    // skipped, while "800" and "800:600:1" have one and three and change nothing. An offset is
    // added to the position: 10 + 30 and 20 + 30 give (40, 50).
    const Row rows[] = {
        {"none", {}, QPoint(100, 100), QSize(640, 480)},
        {"position with two colons", {QStringLiteral("POSITION_TOP_LEFT=5::7")}, QPoint(5, 7), QSize(640, 480)},
        {"size alone", {QStringLiteral("WINDOW_SIZE=800")}, QPoint(100, 100), QSize(640, 480)},
        {"size of three numbers", {QStringLiteral("WINDOW_SIZE=800:600:1")}, QPoint(100, 100), QSize(640, 480)},
        {"size", {QStringLiteral("WINDOW_SIZE=800:600")}, QPoint(100, 100), QSize(800, 600)},
        {"offset", {QStringLiteral("POSITION_TOP_LEFT=10:20"), QStringLiteral("OFFSET_TOP_LEFT=30:30")},
         QPoint(40, 50), QSize(640, 480)},
    };
    for (const Row& r : rows) {
        auto w = Make(Args(r.args));
        w->AppCore()->SetRestoreSettings(false);  // the saved geometry is ignored
        // A known geometry to start from, so that a row whose argument is ignored can be told from
        // one that is applied.
        w->move(100, 100);
        w->resize(640, 480);
        // The layout arguments take effect here and not in the constructor, which is why the
        // geometry above has to be set first.
        w->InitBase();
        EXPECT_EQ(w->pos(), r.pos) << r.name;
        EXPECT_EQ(w->size(), r.size) << r.name;
    }
}

TEST_F(WindowApp, GeometryIsStoredAndRestored)
{
    {
        // This window lives in an inner block and is destroyed before the second one is made, so
        // the second can learn the geometry from the stored settings alone.
        auto w = Make(Args(), QStringLiteral("Geometry Probe"));
        w->show();
        w->move(150, 160);
        w->resize(700, 400);
        // Lets outstanding move and resize events be handled before the stored values are
        // compared.
        QApplication::processEvents();
        EXPECT_EQ(w->AppSettings()->value(QStringLiteral("KEY_Size")).toSize(), QSize(700, 400));
        EXPECT_EQ(w->AppSettings()->value(QStringLiteral("KEY_TopLeft")).toPoint(), QPoint(150, 160));
    }
    auto w = Make(Args(), QStringLiteral("Geometry Probe"));
    w->InitBase();
    EXPECT_EQ(w->size(), QSize(700, 400));
    EXPECT_EQ(w->pos(), QPoint(150, 160));
    // A corner on no screen: placed at (100, 100), size kept.
    w->AppSettings()->setValue(QStringLiteral("KEY_TopLeft"), QPoint(-20000, -20000));
    // Calling it again on the same window reads the stored corner anew. The size is kept although
    // the position is replaced.
    w->InitBase();
    EXPECT_EQ(w->pos(), QPoint(100, 100));
    EXPECT_EQ(w->size(), QSize(700, 400));
}

TEST_F(WindowApp, CloseProtocol)
{
    struct Row
    {
        const char* name;
        bool accept;
        bool restart;
        QList<qint32> statuses;
        QByteArray text;
    };
    // Status 1 opens the protocol in all three rows; the second is 2 for an accepted close and 0
    // for a refused one. The length is passed for the restart text because the zero bytes would
    // otherwise end it after "RS".
    const Row rows[] = {
        {"accepted", true, false, {1, 2}, QByteArray(4, 0)},
        {"accepted with restart", true, true, {1, 2}, QByteArray("RS\0\0", 4)},
        {"refused", false, false, {1, 0}, QByteArray(4, 0)},
    };
    for (const Row& r : rows) {
        // Made anew for each row, so the notices of the previous window are not counted.
        AckCapture acks;
        auto w = Make(Args());
        w->accept = r.accept;
        w->SetRestartRequested(r.restart);
        // The window must be visible before the close, or the check that a refused close leaves it
        // open would fail and the one for an accepted close would prove nothing.
        w->show();
        const bool closed = w->close();
        EXPECT_EQ(closed, r.accept) << r.name;
        EXPECT_EQ(w->isVisible(), !r.accept) << r.name;
        EXPECT_EQ(Statuses(acks), r.statuses) << r.name;
        const QList<QByteArray> notices = acks.Messages(CorvaneAppMessages::ClosingNotice);
        ASSERT_EQ(notices.size(), 2) << r.name;
        // The four bytes at offset 20 carry the restart mark, or zeros when no restart is asked
        // for.
        EXPECT_EQ(notices[1].mid(20, 4), r.text) << r.name;
        // Byte 2 of the notice holds the id of the sending application, the 3 from Args.
        EXPECT_EQ(quint8(notices[1][2]), 3) << r.name;
    }
}

TEST_F(WindowApp, TerminationSignalClosesThroughTheProtocol)
{
    AckCapture acks;
    auto w = Make(Args());
    w->show();
    // Checked before the signal is raised: the default action of SIGTERM would end the whole test
    // program.
    ASSERT_EQ(gAppGUI, w.get());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    // raise returns as soon as the handler has, but the close may follow later, so it is waited
    // for.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->closeRequests == 1; }, 5000));
    EXPECT_EQ(Statuses(acks), (QList<qint32>{1, 2}));
}

TEST_F(WindowApp, TicksDriveTheClientTheProcessObjectAndTheWindow)
{
    AckCapture acks;
    auto w = Make(Args());
    // No call starts the ticks: they begin with the construction of the window, without InitBase
    // or show.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->updates >= 3; }, 5000));
    EXPECT_GE(w->UpdateCount(), 3);
    // The first heartbeat once the program has run for a second.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !acks.Heartbeats(0).isEmpty(); }, 3000));
}

TEST_F(WindowApp, MessagesShownUpToTheMessageLevelAndOnlyAfterTheFirstTick)
{
    CorvaneScriptedPrompt prompt;
    // While the scope lives, boxes go to the scripted prompt, which counts them and answers in
    // place of a user.
    CorvaneScriptedPrompt::Scope scope(&prompt);
    auto w = Make(Args());
    // Before the first tick the message is not shown, and the count stays at zero.
    w->MsgDlg(QStringLiteral("too early"));
    EXPECT_EQ(prompt.Count(), 0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->UpdateCount() > 0; }, 5000));
    // Level 2, a warning, lies beyond the window's message level and is not shown; level 1, an
    // error, is shown with its prefix and the place in brackets.
    w->ShowLogMsg(2, QStringLiteral("warning"), QStringLiteral("f()"));
    EXPECT_EQ(prompt.Count(), 0);
    w->ShowLogMsg(1, QStringLiteral("broken"), QStringLiteral("f()"));
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("ERROR: [f()] - broken"));
}

TEST_F(WindowApp, ServerTimeoutBoxAndItsAnswers)
{
    auto w = Make(Args(), QStringLiteral("Timeouts"));
    w->HandleServerTimeout();
    EXPECT_TRUE(w->TimeoutBox()->isVisible());
    EXPECT_EQ(w->TimeoutBox()->text(),
              QStringLiteral("Corvane appears to have timed out. Would you like to quit Timeouts?"));
    EXPECT_EQ(w->TimeoutBox()->windowTitle(), QStringLiteral("Timeouts Warning Message"));
    w->TimeoutBox()->hide();
    // The answer is passed to the handler directly, in place of a click. Cancel leaves the
    // question open for the next time-out.
    w->OnTimeoutMsgBoxFinished(QMessageBox::Cancel);
    w->HandleServerTimeout();
    EXPECT_TRUE(w->TimeoutBox()->isVisible());
    w->TimeoutBox()->hide();
    // Ignore lasts: the next time-out of this window no longer brings up the box.
    w->OnTimeoutMsgBoxFinished(QMessageBox::Ignore);
    w->HandleServerTimeout();
    EXPECT_FALSE(w->TimeoutBox()->isVisible());
}

// The question is about a Corvane that stopped: asked when its heartbeat
// stands still, gone once it moves again.
TEST_F(WindowApp, TheTimeOutQuestionGoesWhenCorvaneAnswersAgain)
{
    fixture.SetServerRunState(VexaMasterCatalog::ServerRunning);
    auto w = Make(Args(), QStringLiteral("Timeouts"));
    fixture.StopHeartbeat();
    // HandleServerTimeout is not called here: the window has to notice the stalled heartbeat by
    // itself.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->TimeoutBox()->isVisible(); }, 5000));
    fixture.StartHeartbeat();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !w->TimeoutBox()->isVisible(); }, 3000));
    // Another stall is asked about again.
    fixture.StopHeartbeat();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->TimeoutBox()->isVisible(); }, 5000));
}

TEST_F(WindowApp, SettingsDialogFromTheWindow)
{
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    auto w = Make(Args(), QStringLiteral("Settings Probe"));
    // Stored beforehand because the dialog gives a row just to keys that the settings hold.
    w->AppSettings()->setValue(QStringLiteral("Key_Rate"), 2);
    // The callback runs while the dialog is open and stands in for the user. It has to be set
    // before ShowSettingsDialog, which returns once the dialog has been answered.
    prompt.AnswerWith([](QDialog* dlg) {
        auto* settings = qobject_cast<SettingsDlg*>(dlg);
        EXPECT_NE(settings, nullptr);
        // EXPECT_NE reports a wrong dialog type but carries on, so the null pointer needs its own
        // way out.
        if (!settings)
            return 0;
        EXPECT_EQ(settings->windowTitle(), QStringLiteral("Application Settings"));
        EXPECT_EQ(settings->Desc(QStringLiteral("KEY_RestoreSettings")).mTypeName, QStringLiteral("bool"));
        EXPECT_EQ(settings->Desc(QStringLiteral("Key_Rate")).mLabel, QStringLiteral("Rate"));
        // Switch the restore option off, as the user would.
        for (QCheckBox* box : settings->findChildren<QCheckBox*>())
            if (box->property("key").toString() == QStringLiteral("KEY_RestoreSettings"))
                box->click();
        return 0;
    });
    w->ShowSettingsDialog();
    EXPECT_EQ(prompt.Count(), 1);
    // The click reaches two places: the stored value and the flag the application core works with.
    EXPECT_FALSE(w->AppSettings()->value(QStringLiteral("KEY_RestoreSettings")).toBool());
    EXPECT_FALSE(w->AppCore()->RestoreSettings());

    w->SetHideRestoreOption(true);
    prompt.AnswerWith([](QDialog* dlg) {
        auto* settings = qobject_cast<SettingsDlg*>(dlg);
        // Asking for a key without a description gives an empty one, so an empty mKey shows that
        // the restore option was left out.
        EXPECT_TRUE(settings && settings->Desc(QStringLiteral("KEY_RestoreSettings")).mKey.isEmpty());
        return 0;
    });
    w->ShowSettingsDialog();
}

TEST_F(WindowApp, HelpMenuAndQuit)
{
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    AckCapture acks;
    auto w = Make(Args(), QStringLiteral("Menus"));
    w->SetupMenuBase(w->menuBar());
    ASSERT_NE(w->HelpMenu(), nullptr);
    const QList<QAction*> actions = w->HelpMenu()->actions();
    // An ASSERT because the entries up to index 4 are used below; a shorter list would be read
    // past its end.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&About Menus..."));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("&Preferences"));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("&Quit Corvane Vovazo"));
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_Q));
    EXPECT_EQ(w->menuBar()->actions().size(), 1);
    actions[0]->trigger();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().className, QStringLiteral("AboutDialog"));
    w->show();
    // Quit goes through the same protocol as the close button: one question and the notices 1 and
    // 2.
    actions[4]->trigger();
    EXPECT_EQ(w->closeRequests, 1);
    EXPECT_EQ(Statuses(acks), (QList<qint32>{1, 2}));
}

TEST_F(WindowApp, EventViewerRequest)
{
    AckCapture acks;
    auto w = Make(Args());
    w->RequestEventViewerApp(0x01020304, 0x0102000A);
    const QList<QByteArray> sent = acks.Messages(CorvaneAppMessages::OpenEventViewer);
    ASSERT_EQ(sent.size(), 1);
    // The first number is sent with its highest byte first, 01 02 03 04. The second is split: its
    // upper bytes 01 and 02 follow in that order, and its lower half 0x000A goes out low byte
    // first, as 0a 00.
    EXPECT_EQ(sent[0].mid(16).toHex(), QByteArray("010203040102") + QByteArray("0a00"));
}

TEST(WindowAppStatics, SettingsGroupsAndStartupArgs)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("g.ini")), QSettings::IniFormat);
    AbstractCorvaneWindowApp::AddSettingsGrp(&s, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}},
                                             QStringLiteral("GRP"));
    // A key outside the group, which must not turn up in the map read back.
    s.setValue(QStringLiteral("other"), 5);
    const QMap<QString, QVariant> map = AbstractCorvaneWindowApp::GetSettingsGrp(&s, QStringLiteral("GRP"));
    EXPECT_EQ(map.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(map.value(QStringLiteral("a")).toInt(), 1);
    EXPECT_TRUE(AbstractCorvaneWindowApp::GetSettingsGrp(nullptr, QStringLiteral("GRP")).isEmpty());

    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    // The id is a global that HandleStartupArgs overwrites with 12, so it is put back at the end
    // for the tests that follow.
    const qint64 savedId = gAppID;
    AbstractCorvaneWindowApp::HandleStartupArgs({QStringLiteral("SHOW_ARGS"), QStringLiteral("APP_ID=12"),
                                                 QStringLiteral("DELAYED_START")});
    // SHOW_ARGS gives one box for each of the three arguments, and DELAYED_START adds the hold box
    // after them: 3 + 1 = 4, with APP_ID=12 at index 1 and the hold at index 3.
    ASSERT_EQ(prompt.Count(), 4);
    EXPECT_EQ(prompt.Questions()[1].text, QStringLiteral("Next app argument is [APP_ID=12]"));
    EXPECT_EQ(prompt.Questions()[3].text, QStringLiteral("Hit \"OK\" when you are ready to continue."));
    EXPECT_EQ(gAppID, 12);
    gAppID = savedId;
}

} // namespace
