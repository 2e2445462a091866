// The stimulation program in process on catalogs of the simulator's
// stimulation model (on the X display: the editors draw with GL), every box
// answered by a scripted prompt: the entry's boxes, failures and the
// arguments it hands the window; the window's settings in a temporary INI
// file over restarts.
#include "StimUITestSupport.h"

#include "CorvaneAppCore.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs it complete
#include "LogCapture.h"
#include "PulsewrightMain.h"
#include "ServerHostProcess.h"
#include "StimEditUI.h"
#include "StimFileBrowser.h"
#include "StimHardwareBrowser.h"
#include "StimScoreUI.h"
#include "StandardDialog.h"
#include "VexaCatalogFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

// Runs the entry on these arguments (after the program path) and reports
// every box it asked.
struct EntryRun
{
    // Stays -1 until the entry has returned, a value none of the tests expects.
    int exitCode = -1;
    QList<CorvaneScriptedPrompt::Question> boxes;
};

// The prompt is in force for the whole call, so boxes are answered by the script and collected in
// the order asked. whileRunning is queued before the entry starts and is called by the first event
// loop that runs afterwards, which is how a test reaches a window while exec() blocks here. It
// needs an application object that already exists.
EntryRun RunEntry(const QStringList& args, const std::function<void()>& whileRunning = {})
{
    QStringList all = QStringList{QStringLiteral("/opt/corvane/Pulsewright")} + args;
    // Owns the characters that argv points to. It has to be filled completely before any pointer
    // is taken, and it must outlive the call of the entry.
    std::vector<QByteArray> bytes;
    for (const QString& a : all)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // By reference, because data() on a copy would give a pointer into a buffer that dies with the
    // loop step.
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // The closing null that a real main() gets as argv[argc]. It is not counted: argc is
    // all.size().
    argv.push_back(nullptr);
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    if (whileRunning)
        QTimer::singleShot(0, whileRunning);
    EntryRun run;
    run.exitCode = PulsewrightMain(int(all.size()), argv.data());
    run.boxes = prompt.Questions();
    return run;
}

// One box as "text|informative". A box without informative text still gets the bar, so the
// expected argument lines below end in "|".
QString Line(const CorvaneScriptedPrompt::Question& q)
{
    return q.text + QLatin1Char('|') + q.informative.trimmed();
}

// Puts the title before each line, for failure messages that show which boxes came up.
QString Lines(const QList<CorvaneScriptedPrompt::Question>& boxes)
{
    QStringList l;
    for (const auto& q : boxes)
        l << q.title + QLatin1Char('|') + Line(q);
    return l.join(QLatin1Char('\n'));
}

class StimUIEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        InitAppGlobals(5, 0);
    }
    // Seeds the step sizes only while the file does not exist. Later calls in the same test return
    // the file as the last run left it, so asking for the path again does not reset any settings.
    QString Ini() const
    {
        const QString ini = dir.filePath(QStringLiteral("pulsewright.ini"));
        if (!QFile::exists(ini))
            SeedSteps(ini);
        return ini;
    }
    QTemporaryDir dir;
};

// The server host runs with no stimulation model loaded, so the start ends in the error box. Each
// row gives the arguments and the complete, ordered list of boxes they lead to.
TEST_F(StimUIEntry, WithoutAProcessorOneErrorBoxAfterTheArgumentBoxes)
{
    TestUtil::ServerHostProcess host;
    ASSERT_TRUE(host.Start({QStringLiteral("--subnet"), QStringLiteral("127.0.0.1")})) << host.Out().All().toStdString();
    const QStringList identity = Identity(host.Prefix()) + QStringList{"SETTINGS_FILE=" + Ini()};
    const QString error = QStringLiteral(
        "Error Starting Pulse Wright Station|Pulse Wright Station initialization failed because no Quellspan processor "
        "could be found.");
    const QString wait = QStringLiteral("Hit \"OK\" when you are ready to continue.|");
    struct Row
    {
        const char* name;
        QStringList args;
        QStringList boxes;
    };
    // In the second row DELAYED_START stands before SHOW_ARGS, yet its wait comes after the
    // argument boxes. With the program path, two switches and four identity arguments that makes
    // seven argument boxes, then the wait, then the error: nine in all. The third row has both
    // words only as parts of longer arguments, and neither may take effect.
    const Row rows[] = {
        {"plain", identity, {error}},
        {"argument boxes, then the wait",
         QStringList{"DELAYED_START", "SHOW_ARGS"} + identity,
         QStringList{"Next app argument is [/opt/corvane/Pulsewright]|", "Next app argument is [DELAYED_START]|",
                     "Next app argument is [SHOW_ARGS]|"} +
             [&] {
                 // Built from identity itself, since the prefix and the settings path differ from
                 // run to run.
                 QStringList l;
                 for (const QString& a : identity)
                     l << QStringLiteral("Next app argument is [%1]|").arg(a);
                 return l;
             }() + QStringList{wait, error}},
        {"inside longer arguments", QStringList{"xSHOW_ARGS", "DELAYED_START_"} + identity, {error}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const EntryRun run = RunEntry(r.args);
        EXPECT_EQ(run.exitCode, 1);
        QStringList got;
        for (const auto& q : run.boxes)
            got << Line(q);
        EXPECT_EQ(got, r.boxes);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                                 [](QWidget* w) { return qobject_cast<StimUI*>(w); }));
    }
}

TEST_F(StimUIEntry, APanelThatCannotBeBuiltEndsTheStart)
{
    // Processor 1 without "Stim Enable": the pattern editor refuses.
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/stim.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    // Matches the exact bytes, including the single space after the colon. If the model file is
    // formatted differently, nothing is replaced, the label stays, and the refusal this test needs
    // does not come.
    json.replace("\"label\": \"Stim Enable\"", "\"label\": \"Stim Armed\"");
    QFile out(dir.filePath(QStringLiteral("noenable.json")));
    // json.size() is taken after the replacement, so it is the length of the changed text.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(json) == json.size());
    out.close();
    QString error;
    SimModelPtr model = VexaCatalogFixture::Model(out.fileName(), &error);
    ASSERT_TRUE(model) << error.toStdString();
    // A cache of its own instead of the shared "stim" one, so that the changed label does not
    // reach the other tests.
    VexaCatalogFixture cache;
    ASSERT_TRUE(cache.LoadModel(*model, &error)) << error.toStdString();
    cache.StartHeartbeat();

    // Has to exist before the run, as the failing component is named in the log and not in the
    // box.
    LogCapture log;
    const EntryRun run = RunEntry(Identity(cache.Prefix()) + QStringList{"SETTINGS_FILE=" + Ini()});
    cache.StopHeartbeat();
    EXPECT_EQ(run.exitCode, 1);
    // One box in total: the panel's failure may not bring up a second one. Unlike the missing
    // processor, it is shown without a reason.
    ASSERT_EQ(run.boxes.size(), 1) << Lines(run.boxes).toStdString();
    EXPECT_EQ(Line(run.boxes.first()),
              QStringLiteral("Error Starting Pulse Wright Station|Pulse Wright Station initialization failed."));
    EXPECT_TRUE(log.Has("Failed to initialize a Ui component."));
}

// Runs the entry twice, the second time with a start time of 7 already among the arguments. The
// entry appends its own after it, so the last argument has to be the global's value in both runs.
TEST_F(StimUIEntry, TheWindowGetsItsStartTimeLastAndRunsUntilClosed)
{
    VexaCatalogFixture* cache = VexaCatalogFixture::Shared(QStringLiteral("stim"));
    cache->StartHeartbeat();
    for (const QStringList& extra : {QStringList(), QStringList{QStringLiteral("APP_START_TIME=7")}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        QStringList seen;
        QString title;
        bool iconSet = false;
        // Polls for the window from inside the event loop, then closes it.
        std::function<void()> watch = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<StimUI*>(w); window && window->isVisible()) {
                    // Copied out while the window lives; the entry has deleted it by the time
                    // RunEntry returns.
                    seen = window->AppCore()->Args();
                    title = window->windowTitle();
                    iconSet = !window->windowIcon().isNull();
                    // Closing the last visible window ends the event loop, which gives exit code
                    // 0. Returning without a new timer stops the polling.
                    window->close();
                    return;
                }
            // No visible window yet, so look again in 20 ms. The timer holds a copy of the
            // function, but that copy refers to watch and to the locals above, which all outlive
            // RunEntry.
            QTimer::singleShot(20, watch);
        };
        const EntryRun run = RunEntry(Identity(cache->Prefix()) + extra + QStringList{"SETTINGS_FILE=" + Ini()}, watch);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.boxes.isEmpty()) << Lines(run.boxes).toStdString();
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), QStringLiteral("APP_START_TIME=%1").arg(gAppStartUTC));
        // Without this, a global left at 0 would still pass the comparison above, as
        // "APP_START_TIME=0" on both sides.
        EXPECT_NE(gAppStartUTC, 0);
        EXPECT_EQ(title, QStringLiteral("Pulse Wright Station"));
        EXPECT_TRUE(iconSet);
    }
    cache->StopHeartbeat();
}

// ---------------------------------------------------------------------------
// Settings

void SetScoreVisible(StimUI* window, bool visible = true)
{
    window->SetScoreVis(visible);
    // Lets the layout settle before the caller grabs or measures the window.
    QApplication::processEvents();
}

// Drives the window class directly, without the entry. Each test has its own INI file in a new
// temporary folder, and a restart is Close() followed by Start(): the second window knows about
// the first only through that file.
class StimUISettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        InitAppGlobals(5, 0);
        cache = VexaCatalogFixture::Shared(QStringLiteral("stim"));
        cache->StartHeartbeat();
        SeedSteps(Ini());
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion still has its window. It goes first, while the
        // cache's heartbeat runs and the scripted prompt is in place; after Close() this does
        // nothing.
        window.reset();
        cache->StopHeartbeat();
    }
    QString Ini() const { return dir.filePath(QStringLiteral("pulsewright.ini")); }
    // Adds to the file or overwrites single keys and leaves the others. The QSettings object
    // writes the file when it goes out of scope, so the values are there for the next Start().
    void Store(const QMap<QString, QVariant>& values)
    {
        QSettings s(Ini(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            s.setValue(it.key(), it.value());
    }
    void Start()
    {
        // ProgramPath() creates the bundle's folder, but no stub kill switch is put beside it. The
        // 42 stands where the entry passes its process id.
        window = std::make_unique<Window>(StimUI::DisplayName, apps.ProgramPath(),
                                          Identity(cache->Prefix()) + QStringList{"SETTINGS_FILE=" + Ini()}, 42);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    // A close as the user's: the close check, the settings, the geometry.
    void Close()
    {
        window->close();
        // A refused close would leave the window visible and show up here, before the window is
        // deleted.
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }
    Ui_StimUI* ui() const { return window->Form(); }

    QTemporaryDir dir;
    AppsFolder apps;
    VexaCatalogFixture* cache = nullptr;
    std::unique_ptr<Window> window;
    CorvaneScriptedPrompt prompt;
    // Declared after prompt, whose address it takes, so it is also released before it. It is gone
    // before window would be destroyed too, which is why TearDown() resets the window itself.
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

TEST_F(StimUISettings, AFirstStartAndThreeRestartsKeepTheLayout)
{
    Start();
    EXPECT_EQ(window->size(), QSize(1350, 800));
    EXPECT_EQ(window->pos(), QPoint(25, 25));
    // 200 unless the column's panels need more.
    EXPECT_EQ(ui()->splitter_TopLevel->sizes().value(0),
              qMax(200, ui()->widget_HardwareAndFileNavBar->minimumSizeHint().width()));
    // In both titles "[-]" marks an open box and "[+]" a collapsed one. A first start has the
    // files open and the score hidden.
    EXPECT_TRUE(ui()->label_FilesTitle->text().endsWith(QLatin1String("[-]")));
    EXPECT_TRUE(ui()->widget_FileBrowserContainer->isVisible());
    EXPECT_TRUE(ui()->label_ScoreShowHide->text().endsWith(QLatin1String("[+]")));
    EXPECT_FALSE(ui()->widget_StimScoreBox->isVisible());
    // The panels sit in their containers; the battery gauges in the strip.
    EXPECT_EQ(ui()->widget_HardwareBrowserContainer->layout()->itemAt(0)->widget(), window->HwBrowser());
    EXPECT_EQ(ui()->widget_FileBrowserContainer->layout()->itemAt(0)->widget(), window->FileBrowser());
    EXPECT_EQ(ui()->widget_PatternUI->layout()->itemAt(0)->widget(), window->EditUI());
    EXPECT_EQ(ui()->widget_ScoreUI->layout()->itemAt(0)->widget(), window->ScoreUI());
    EXPECT_EQ(ui()->widget_ParamTB->layout()->count(), 1);
    EXPECT_FALSE(ui()->widget_CfgPanelsBox->isVisible());

    // The window as it is seen, when CORVANE_SCREENSHOT_DIR is set.
    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        SetScoreVisible(window.get());
        QDir().mkpath(shots);
        window->grab().save(QDir(shots).filePath(QStringLiteral("pulsewright.png")));
        // Back to the hidden score, so the rest of the test sees the same layout with and without
        // a screenshot.
        SetScoreVisible(window.get(), false);
    }

    window->move(140, 90);
    window->resize(1500, 900);
    QApplication::processEvents();
    // Read back after the events instead of assumed, since the window manager may adjust what was
    // asked for. The size is without the frame, while pos() below includes it.
    const QRect placed = window->geometry();
    const QPoint corner = window->pos();
    Close();
    // Three rounds, because an error as small as the frame's width per restart would add up.
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        Start();
        EXPECT_EQ(window->size(), placed.size());
        EXPECT_EQ(window->pos(), corner);
        Close();
    }
}

TEST_F(StimUISettings, StepSizesSelectionAndPanelGroupsSurviveRestarts)
{
    QSettings seed(Ini(), QSettings::IniFormat);
    // The text "1.5" has to come back as the number 1.5. The five "S-" entries hold a word, zero,
    // a negative number, infinity and not-a-number, and none of them is in kept.
    seed.setValue(StimUI::KEY_HwStepSizes,
                  QVariantMap{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", QStringLiteral("1.5")},
                              {"K70104-0081v3.17", 1.0f}, {"S-word", QStringLiteral("abc")}, {"S-zero", 0.0f},
                              {"S-negative", -1.0f}, {"S-inf", QStringLiteral("inf")}, {"S-nan", QStringLiteral("nan")}});
    // The object lives until the end of the test, so its destructor cannot write the file in time
    // for Start().
    seed.sync();
    const QMap<QString, float> kept{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", 1.5f}, {"K70104-0081v3.17", 1.0f}};
    Start();
    EXPECT_EQ(window->HwStepSizes(), kept);
    // Each front end that reports no step has a usable one stored, so nothing is asked.
    EXPECT_TRUE(prompt.Questions().isEmpty());
    window->HwBrowser()->SelectHardware(UIntList{A2(1), A2(3)}, true);
    ASSERT_EQ(window->HwBrowser()->SelectedChannels(), UIntList({A2(1), A2(3)}));
    // Taken before Close(), which deletes the panels, and compared after each restart.
    const QMap<QString, QVariant> hw = window->HwBrowser()->Settings();
    const QMap<QString, QVariant> edit = window->EditUI()->Settings();
    const QMap<QString, QVariant> score = window->ScoreUI()->Settings();
    const QMap<QString, QVariant> files = window->FileBrowser()->Settings();
    Close();
    {
        QSettings s(Ini(), QSettings::IniFormat);
        for (const QString& group : {StimUI::GRP_HwView, StimUI::GRP_PatternUI, StimUI::GRP_ScoreUI, StimUI::GRP_SaveUI})
            EXPECT_TRUE(s.childGroups().contains(group)) << group.toStdString();
    }
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        Start();
        EXPECT_EQ(window->HwStepSizes(), kept);
        // The selection comes back some time after the start, so wait for the count before
        // comparing the channels.
        EXPECT_TRUE(WaitUntil([&] { return window->HwBrowser()->SelectedChannelCount() == 2; }, 5000));
        EXPECT_EQ(window->HwBrowser()->SelectedChannels(), UIntList({A2(1), A2(3)}));
        EXPECT_EQ(window->HwBrowser()->Settings(), hw);
        EXPECT_EQ(window->EditUI()->Settings(), edit);
        EXPECT_EQ(window->ScoreUI()->Settings(), score);
        EXPECT_EQ(window->FileBrowser()->Settings(), files);
        Close();
    }

    // With the restore switch off only the step sizes are read: the form's
    // titles stay, the selection is not restored.
    Store({{"KEY_RestoreSettings", false}, {StimUI::KEY_FileBwsrMin, true}, {StimUI::KEY_ScoreIsVis, true}});
    Start();
    EXPECT_EQ(window->HwStepSizes(), kept);
    EXPECT_EQ(ui()->label_FilesTitle->text(), QStringLiteral("Stim Configurations [+]"));
    // Open although its collapsed state is stored as true: the value was not applied, and the
    // "[+]" above is only the form's text.
    EXPECT_TRUE(ui()->widget_FileBrowserContainer->isVisible());
    EXPECT_EQ(ui()->label_ScoreShowHide->text(), QStringLiteral("Multi-Channel Stim [-]"));
    // Gives a late restore time to happen; checked at once, the empty selection would prove
    // nothing.
    QTest::qWait(600);
    EXPECT_EQ(window->HwBrowser()->SelectedChannelCount(), 0);
}

// A stored step that no current of its front end can use (larger than its
// largest amplitude, 1,500 µA for this unit) is dropped, and the step is
// asked for again.
TEST_F(StimUISettings, AStoredStepBeyondTheFrontEndsLargestAmplitudeIsAskedAgain)
{
    QSettings seed(Ini(), QSettings::IniFormat);
    seed.setValue(StimUI::KEY_HwStepSizes, QVariantMap{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", 1.0f},
                                                        {"K70104-0081v3.17", 1e30f}});
    seed.sync();
    QStringList asked;
    prompt.AnswerWith([&asked](QDialog* d) {
        auto* dialog = qobject_cast<StandardDialog*>(d);
        // An ASSERT cannot be used in a function that returns a value, hence the check by hand
        // that rejects any other dialog.
        EXPECT_TRUE(dialog);
        if (!dialog)
            return int(QDialog::Rejected);
        asked << dialog->InputLabel()->text();
        // Typed keys are added to what the line already holds, so it is emptied first. The 1500
        // equals the largest amplitude, and the limit itself is accepted.
        dialog->InputLine()->clear();
        QTest::keyClicks(dialog->InputLine(), "1500");
        dialog->OnOkButtonClicked();
        return int(QDialog::Accepted);
    });
    Start();
    // Exactly one question: the two front ends with usable steps are not asked about.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Enter the step size in \u00B5A for<br>front end [K70104-0081v3.17]")});
    const QMap<QString, float> kept{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", 1.0f}, {"K70104-0081v3.17", 1500.0f}};
    EXPECT_EQ(window->HwStepSizes(), kept);
    Close();
}

TEST_F(StimUISettings, ASavedCollapsedFileBoxReturnsAsItsTitleAndOpensOnAClick)
{
    // The height of 300 is stored together with the collapsed state. The box must still start at
    // its title's 26 pixels.
    Store({{StimUI::KEY_FileBwsrMin, true}, {StimUI::KEY_FileBwsrHgt, 300}, {StimUI::KEY_ScoreIsVis, true}});
    Start();
    QApplication::processEvents();
    EXPECT_EQ(ui()->widget_FileBrowser->height(), 26);
    EXPECT_FALSE(ui()->widget_FileBrowserContainer->isVisible());
    EXPECT_TRUE(ui()->label_FilesTitle->text().endsWith(QLatin1String("[+]")));
    EXPECT_TRUE(ui()->widget_StimScoreBox->isVisible());
    EXPECT_TRUE(ui()->label_ScoreShowHide->text().endsWith(QLatin1String("[-]")));

    // Dragging the column's handle springs back while the box is collapsed.
    ui()->splitter_InfoBarL->setSizes({300, 300});
    // setSizes() does not emit splitterMoved as a real drag does, so the signal is sent by hand.
    emit ui()->splitter_InfoBarL->splitterMoved(300, 1);
    QApplication::processEvents();
    EXPECT_EQ(ui()->widget_FileBrowser->height(), 26);

    QTest::mouseClick(ui()->label_FilesTitle, Qt::LeftButton);
    EXPECT_TRUE(ui()->widget_FileBrowserContainer->isVisible());
    EXPECT_TRUE(ui()->label_FilesTitle->text().endsWith(QLatin1String("[-]")));
    QTest::mouseClick(ui()->label_ScoreShowHide, Qt::LeftButton);
    EXPECT_FALSE(ui()->widget_StimScoreBox->isVisible());
    EXPECT_TRUE(ui()->label_ScoreShowHide->text().endsWith(QLatin1String("[+]")));
    Close();
    QSettings s(Ini(), QSettings::IniFormat);
    EXPECT_FALSE(s.value(StimUI::KEY_FileBwsrMin).toBool());
    EXPECT_FALSE(s.value(StimUI::KEY_ScoreIsVis).toBool());
    // The height stored has to be that of the open box; 26 would be the bare title.
    EXPECT_GT(s.value(StimUI::KEY_FileBwsrHgt).toInt(), 26);
}

TEST_F(StimUISettings, ShownSidePanelsWidenTheWindowInTheirOrder)
{
    Start();
    QLayout* panels = ui()->widget_CfgPanels->layout();
    // A negative index means the panel is not in the layout at all, rather than merely hidden.
    EXPECT_LT(panels->indexOf(ui()->widget_TriggerUI), 0);
    EXPECT_LT(panels->indexOf(ui()->widget_RecordingUI), 0);
    const int width = window->width();
    window->SetRecordingUiVisible(true);
    // Each shown panel adds 200 to the window, so the second one brings it to width + 400.
    EXPECT_EQ(window->width(), width + 200);
    EXPECT_EQ(panels->indexOf(ui()->widget_RecordingUI), 1);
    window->SetTriggerUiVisible(true);
    EXPECT_EQ(window->width(), width + 400);
    // Shown second but placed first: the trigger panel goes in at 1 and moves the recording panel
    // from 1 to 2.
    EXPECT_EQ(panels->indexOf(ui()->widget_TriggerUI), 1);
    EXPECT_EQ(panels->indexOf(ui()->widget_RecordingUI), 2);
    window->SetTriggerUiVisible(false);
    EXPECT_LT(panels->indexOf(ui()->widget_TriggerUI), 0);
    Close();
    QSettings s(Ini(), QSettings::IniFormat);
    EXPECT_TRUE(s.value(StimUI::KEY_RecUiVis).toBool());
    EXPECT_FALSE(s.value(StimUI::KEY_TrigUiVis).toBool());
}

} // namespace

// A long file name (with letters beyond Latin-1) in a deep folder, saved and
// loaded again, widens neither the left column nor moves the editors: the
// name is cut at the column, whole in its tool tip.
TEST_F(StimUISettings, ALongFileNameLeavesTheColumnAndTheFormInPlace)
{
    Start();
    QApplication::processEvents();
    // Reference positions, taken before any file name is shown.
    const int column = ui()->splitter_TopLevel->sizes().value(0);
    const QPoint form = window->EditUI()->mapTo(window.get(), QPoint());
    const QString deep = dir.filePath(QStringLiteral("Versuchsreihe_2026_Stimulationsmuster_für_Elektroden/Teil_äöü"));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = QDir(deep).filePath(QStringLiteral("Reizmuster_äöü_日本_mit_sehr_langem_Namen.stm"));
    // Gives the bank a pattern, so that there is something to save.
    ASSERT_TRUE(window->Bank()->New(A2(1)));
    ASSERT_TRUE(window->FileBrowser()->Save(path)) << prompt.Last().text.toStdString() << " " << prompt.Last().detailed.toStdString();
    // Loaded, as the user opens it again: listed with its mark.
    ASSERT_TRUE(window->FileBrowser()->Load(path)) << prompt.Last().detailed.toStdString();
    QApplication::processEvents();
    auto* name = window->FileBrowser()->findChild<QLabel*>(QStringLiteral("label_CurFileName"));
    ASSERT_TRUE(name);
    // The label keeps the full name as its text; only its width on screen is limited.
    EXPECT_EQ(name->text(), QFileInfo(path).fileName());
    // The canonical path, which can differ from path when the temporary folder is reached through
    // a symbolic link.
    EXPECT_EQ(name->toolTip(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(ui()->splitter_TopLevel->sizes().value(0), column);
    EXPECT_EQ(window->EditUI()->mapTo(window.get(), QPoint()), form);
    // The name is cut where the column ends, not beyond it.
    EXPECT_LE(name->mapTo(window.get(), QPoint(name->width(), 0)).x(),
              ui()->widget_HardwareAndFileNavBar->mapTo(window.get(), QPoint(column, 0)).x());
}
