// The main window built on a real cache server and a running core process
// object, shown on the test display.
#include "CorvaneGUI.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AboutDialog.h"
#include "CorvaneConfigureMapping.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "CorvaneTonePlayer.h"
#include "DialogCorvaneHelp.h"
#include "LogCapture.h"
#include "StandardDialog.h"
#include "TestUtil.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_NetworkPage.h"
#include "Ui_RecordingPage.h"
#include "VexaErrWrapper.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkMetrics.h"
#include "VexaServer.h"

namespace {

// Opens the window's protected state to the tests.
class TestGUI : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    using CorvaneGUI::mCurrentPage;
    using CorvaneGUI::mFastTimer;
    using CorvaneGUI::mAboutDlg;
    using CorvaneGUI::mHelpDlg;
    using CorvaneGUI::mMainMenuSelected;
    using CorvaneGUI::mMsgDlg;
    using CorvaneGUI::mNetMetrics;
    using CorvaneGUI::mPageSizes;
    using CorvaneGUI::mPages;
    using CorvaneGUI::mRateIndicator;
    using CorvaneGUI::mRateTicks;
    using CorvaneGUI::mShownRate;
    using CorvaneGUI::mSmoothedRate;
    using CorvaneGUI::mSlowTimer;
    using CorvaneGUI::mUi;
    using CorvaneGUI::mNetUi;
    using CorvaneGUI::NormalizedPageSizes;
    using CorvaneGUI::RecordingForm;
    using CorvaneGUI::OnMainMenuItemSelected;
    using CorvaneGUI::OnHelpDialogHideMe;
    using CorvaneGUI::OnTopBarShowHelp;
    using CorvaneGUI::ShowOpenGL;
    using CorvaneGUI::UpdateNetRateUI;
};

// The path ends in the same subfolder that SampleDataAndMapsAreCopiedOnceAndNeverOverwritten hands
// to CopyResourceFiles, below Corvane in the home directory. The two have to stay in step, or that
// test reads a folder the copy does not fill.
QString SampleDir()
{
    return QDir::homePath() + QStringLiteral("/Corvane/sampleData/Velmar_Sample_Data_Set_v2");
}

// A file that cannot be opened reads as empty, the same as an empty file, so a caller comparing
// two results has to rule out empty first. With text set, Qt turns "\r\n" line ends into "\n";
// without it the bytes come back as stored.
QByteArray ReadAll(const QString& path, bool text = false)
{
    QFile f(path);
    return f.open(text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content, creating the file if needed, and reports false when it cannot be
// opened or takes fewer bytes than given. The file closes as f goes out of scope, so the next
// reader sees the new content.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A cache server whose error table the tests fill.
class TestServer : public VexaServer
{
public:
    using VexaServer::VexaServer;
    using VexaCache::InsertVexaError;
};

// A cache server and a started core on a settings file of the test's own.
class Core : public CorvaneCoreHarness<TestServer>
{
public:
    // With start false the core object exists but is not running, the state
    // RefusesAMissingOrStoppedCore needs.
    explicit Core(bool start = true) : CorvaneCoreHarness(QStringLiteral("windowtest"), start) {}
};

// One shown window for the tests that switch pages and read the form.
class MainWindow : public ::testing::Test
{
protected:
    // Built once for the suite, so the page, size and dialogs one test leaves behind are what the
    // next one finds. The core comes first because the window's constructor throws when its core
    // is missing or not running.
    static void SetUpTestSuite()
    {
        sCore = new Core;
        sGUI = new TestGUI(sCore->core, sCore->settings.get());
        sGUI->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sGUI));
    }
    static void TearDownTestSuite()
    {
        // The window was given pointers to the core and its settings, so it goes before the object
        // that holds them.
        delete sGUI;
        sGUI = nullptr;
        delete sCore;
        sCore = nullptr;
    }
    // If the suite's set-up threw before the window existed, sGUI is still null; each test then
    // fails here and its body is skipped instead of dereferencing null.
    void SetUp() override { ASSERT_NE(sGUI, nullptr); }

    QListWidget* Menu() { return sGUI->mUi->listView_MainMenu; }
    QStackedWidget* Stack() { return sGUI->mUi->stackedWidget_AllRootPages; }
    // Sends a real mouse click, so the list's own selection and signals run as they do for a user.
    // visualItemRect() is in viewport coordinates, which is why the click goes to the viewport and
    // not to the list itself.
    void ClickRow(int row)
    {
        QListWidgetItem* item = Menu()->item(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(Menu()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          Menu()->visualItemRect(item).center());
    }
    // A resize may take effect only after events have run, so the size is polled for up to 3
    // seconds. False means the window settled on another size, for instance because its minimum is
    // larger.
    static bool Resized(const QSize& s)
    {
        sGUI->resize(s);
        return TestUtil::WaitUntil([&] { return sGUI->size() == s; }, 3000);
    }

    // Shared by the whole suite: created in SetUpTestSuite, deleted and set back to null in
    // TearDownTestSuite.
    static Core* sCore;
    static TestGUI* sGUI;
};
Core* MainWindow::sCore = nullptr;
TestGUI* MainWindow::sGUI = nullptr;

TEST_F(MainWindow, TimersRunAndTheFirstSlowTickChoosesTheInstrumentsPage)
{
    EXPECT_TRUE(sGUI->mFastTimer.isActive());
    EXPECT_EQ(sGUI->mFastTimer.interval(), 100);
    EXPECT_TRUE(sGUI->mSlowTimer.isActive());
    EXPECT_EQ(sGUI->mSlowTimer.interval(), 500);
    // No row is clicked in this test: the window makes the first choice itself on its 500 ms
    // timer, so 3 seconds leave room for several ticks.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return sGUI->mMainMenuSelected; }, 3000));
    EXPECT_TRUE(Menu()->item(0)->isSelected());
    EXPECT_EQ(sGUI->mUi->widget_MainMenuRightBorder->styleSheet(),
              QStringLiteral("QWidget {   background-color: rgba(221,234,255,255);   "
                             "border-right: 1px solid rgb(200,200,200); }"));
    // The stack holds just the page on show; the window swaps pages in and out of it and does not
    // stack all three. Index 0 is therefore the current page, here and in the tests below.
    ASSERT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->widget(0)->objectName(), QStringLiteral("InstrumentsPage"));
}

TEST_F(MainWindow, ChoosingARowSetsItsColoursAndSwapsThePage)
{
    struct Row
    {
        int row;
        const char* color;
        const char* page;
    };
    // Row 2 comes up twice with row 0 between, so a page that has been taken out of the stack is
    // put back, and the style sheet is rewritten after it has already been rewritten.
    const Row rows[] = {{1, "222,255,222,255", "ApplicationsPage"},
                        {2, "255,238,225,255", "RecordingPage"},
                        {0, "221,234,255,255", "InstrumentsPage"},
                        {2, "255,238,225,255", "RecordingPage"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        ClickRow(r.row);
        const QString bg = QStringLiteral(" background-color: rgba(%1); ").arg(QLatin1String(r.color));
        const QString sheet = Menu()->styleSheet();
        // The colour sits between marker comments in the menu's style sheet. Choosing a row has to
        // replace what is between them and keep the markers themselves, or the next choice would
        // find nothing to replace.
        EXPECT_TRUE(sheet.contains(QStringLiteral("/*START1*/%1/*END1*/").arg(bg))) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("/*START2*/%1/*END2*/").arg(bg))) << sheet.toStdString();
        // One of each marker after every click shows that the old colour was replaced, not that
        // another block was appended.
        EXPECT_EQ(sheet.count(QStringLiteral("/*START1*/")), 1);
        EXPECT_EQ(sheet.count(QStringLiteral("/*END2*/")), 1);
        EXPECT_TRUE(sheet.contains(QStringLiteral("QListWidget::item:selected")));
        EXPECT_EQ(sGUI->mUi->widget_MainMenuRightBorder->styleSheet(),
                  QStringLiteral("QWidget {   background-color: rgba(%1);   border-right: 1px solid rgb(200,200,200); }")
                      .arg(QLatin1String(r.color)));
        ASSERT_EQ(Stack()->count(), 1);
        EXPECT_EQ(Stack()->widget(0)->objectName(), QLatin1String(r.page));
        EXPECT_EQ(sGUI->mCurrentPage, r.row);
    }
    // The pages not shown live on in the window's list.
    ASSERT_EQ(sGUI->mPages.size(), 3);
    // The last click was on row 2, so page 1 is out of the stack at this point and can be reached
    // through mPages alone.
    EXPECT_EQ(sGUI->mPages[1]->objectName(), QStringLiteral("ApplicationsPage"));
}

TEST_F(MainWindow, ADisabledRowChangesNothing)
{
    // Starts from a known page, since the shared window may be on any page when this test begins.
    ClickRow(0);
    const QString sheet = Menu()->styleSheet();
    QListWidgetItem* item = Menu()->item(1);
    const Qt::ItemFlags flags = item->flags();
    // Clears the enabled flag and leaves the item's other flags as they were.
    item->setFlags(flags & ~Qt::ItemIsEnabled);
    // The slot is called directly because a list does not report a click on a disabled item, so a
    // mouse click would not reach the check under test.
    sGUI->OnMainMenuItemSelected(item);
    // Restored at once, as later tests click this row in the same window.
    item->setFlags(flags);
    EXPECT_EQ(Menu()->styleSheet(), sheet);
    EXPECT_EQ(sGUI->mCurrentPage, 0);
    EXPECT_EQ(Stack()->widget(0)->objectName(), QStringLiteral("InstrumentsPage"));
}

// The size the user gives the window stays through every page, whichever
// page it was given on and whatever the pages held before.
TEST_F(MainWindow, TheWindowKeepsTheSizeTheUserGaveItOnEveryPage)
{
    // The size is given on page 0 first; the second half gives another one on page 1, where the
    // first loop ends.
    ClickRow(0);
    const QSize first(1180, 640), second(1600, 900);
    ASSERT_TRUE(Resized(first));
    for (int row : {1, 2, 0, 1}) {
        ClickRow(row);
        // The wait is for a change that must not come: false after the full 300 ms means the size
        // held, including against a resize that a page swap triggers late. Each row therefore
        // costs 300 ms when the test passes.
        EXPECT_FALSE(TestUtil::WaitUntil([&] { return sGUI->size() != first; }, 300))
            << row << ": " << sGUI->width() << "x" << sGUI->height();
    }
    // Given on the applications page, it holds on the others too.
    ASSERT_TRUE(Resized(second));
    // Row 1 appears twice in a row to cover a click on the page already shown, which must not
    // disturb the size either.
    for (int row : {0, 2, 1, 1, 0}) {
        ClickRow(row);
        EXPECT_FALSE(TestUtil::WaitUntil([&] { return sGUI->size() != second; }, 300))
            << row << ": " << sGUI->width() << "x" << sGUI->height();
        EXPECT_EQ(sGUI->mCurrentPage, row);
    }
    // The list records each page's last size, as it is stored.
    EXPECT_EQ(sGUI->mPageSizes.size(), 3);
    // Page 1 was also shown at 1180 x 640 in the first loop, so 1600 x 900 here shows that the
    // later size replaced the earlier one.
    EXPECT_EQ(sGUI->mPageSizes[1], second);
}

TEST_F(MainWindow, MenuBarHasTheHelpMenuAndTheRecordingTools)
{
    const QList<QAction*> top = sGUI->mUi->menuBar->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("&Tools"));
    ASSERT_NE(top[1]->menu(), nullptr);
    // Separators are not filtered out here: one would add an empty text and fail the comparison,
    // so the list also shows that this menu has none.
    QStringList tools;
    for (QAction* a : top[1]->menu()->actions())
        tools << a->text();
    EXPECT_EQ(tools, (QStringList{QStringLiteral("Convert Nxx/NEV to &EDF+..."),
                                  QStringLiteral("&Merge NEV Events into EDF+...")}));
    QMenu* help = top[0]->menu();
    ASSERT_NE(help, nullptr);
    QStringList texts;
    int separators = 0;
    for (QAction* a : help->actions()) {
        if (a->isSeparator())
            ++separators;
        else
            texts << a->text();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&About Corvane..."), QStringLiteral("&Preferences"),
                                  QStringLiteral("Open&GL Info"), QStringLiteral("&Quit Corvane Vovazo")}));
    EXPECT_EQ(separators, 3);
    // Quit is last, so inserting an entry after it breaks this check as well as the list of texts
    // above.
    EXPECT_EQ(help->actions().last()->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_Q));
    // The top bar shows only the logo and the settings button.
    EXPECT_FALSE(sGUI->mUi->pushButton_TopBarShowHelp->isVisible());
    EXPECT_FALSE(sGUI->mUi->label_VexaErr->isVisible());
    EXPECT_TRUE(sGUI->mUi->btn_ShowPreferences->isVisible());
}

TEST_F(MainWindow, PressesOnTheNetworkBoxesAreConsumedOthersPass)
{
    // The events are handed straight to the filter. A true result tells Qt that the event is
    // consumed and must not reach the watched object; false lets it through.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The casts give the list one element type; without them the range-for could not deduce a type
    // from differing widget pointers.
    for (QObject* o : {static_cast<QObject*>(sGUI->mNetUi->grpBx_NetInfo), static_cast<QObject*>(sGUI->mNetUi->widget_NetOpts),
                       static_cast<QObject*>(sGUI->mNetUi->grpBx_NetTraffic)}) {
        EXPECT_TRUE(sGUI->eventFilter(o, &press)) << o->objectName().toStdString();
        EXPECT_FALSE(sGUI->eventFilter(o, &release)) << o->objectName().toStdString();
    }
    EXPECT_FALSE(sGUI->eventFilter(sGUI->RecordingForm()->splitter_FileSave, &press));
}

TEST_F(MainWindow, LogoOpensOneAboutBoxAndTheInfoBoxesShow)
{
    // The dialog is created on first use, so this holds only while no earlier test in the suite
    // has opened it.
    ASSERT_EQ(sGUI->mAboutDlg, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press opens the box but is still passed on, unlike a press on the network boxes.
    EXPECT_FALSE(sGUI->eventFilter(sGUI->mUi->label_CorvaneTopBarMainIcon, &press));
    AboutDialog* about = sGUI->mAboutDlg;
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->parent(), sGUI);
    EXPECT_EQ(about->size(), QSize(650, 400));
    about->hide();
    // The box is moved while hidden so that the second opening can be told apart from a fresh one:
    // a new or re-centred dialog would not be at the shifted position.
    about->move(about->pos() + QPoint(30, 0));
    const QPoint moved = about->pos();
    // First action of the first menu, which is "About Corvane..." in the Help menu. Both ways in
    // have to lead to the same dialog object.
    sGUI->mUi->menuBar->actions()[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(sGUI->mAboutDlg, about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->pos(), moved);
    about->hide();

    sGUI->ShowOpenGL();
    EXPECT_TRUE(sGUI->mMsgDlg->isVisible());
    EXPECT_EQ(sGUI->mMsgDlg->windowTitle(), QStringLiteral("Open GL Information"));
    EXPECT_TRUE(sGUI->mMsgDlg->GetText().startsWith(QStringLiteral("GL Version ["))) << sGUI->mMsgDlg->GetText().toStdString();
    sGUI->mMsgDlg->hide();

    sGUI->OnTopBarShowHelp();
    EXPECT_TRUE(sGUI->mHelpDlg->isVisible());
    // Emits the dialog's own signal by hand to test that the window is connected to it and hides
    // the dialog in answer.
    emit sGUI->mHelpDlg->HideMe();
    EXPECT_FALSE(sGUI->mHelpDlg->isVisible());
}

TEST_F(MainWindow, RateDisplaySmoothsAndRefreshesEveryFifthTick)
{
    // With the timer stopped, the calls made below are the only ticks, so they can be counted.
    sGUI->mFastTimer.stop();
    VexaNetworkMetrics* m = sGUI->mNetMetrics;
    ASSERT_NE(m, nullptr);
    // The network thread keeps rewriting the rates; stop it for exact values.
    sCore->server->Stop();
    TestGUI& g = *sGUI;
    // Stores both rates, runs one update and returns the value then on display, which may be an
    // older one between refreshes.
    auto tick = [&](float data, float cfg) {
        m->mDataInMbps.store(data);
        m->mCfgInMbps.store(cfg);
        g.UpdateNetRateUI();
        return g.mShownRate;
    };
    // A counter of 0 makes the next update a refreshing tick; the display then changes on ticks 0,
    // 5 and 10.
    g.mRateTicks = 0;
    g.mSmoothedRate = 0.0;
    g.mShownRate = 0.0;
    // The first tick shows the raw rate.
    EXPECT_DOUBLE_EQ(tick(3.0f, 0.0f), 3.0);
    // A rate below the floor is taken at once (the shown value waits for
    // tick 5) and the smoothing restarts from it.
    for (int i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(tick(0.0f, 0.0f), 3.0) << i;
    // Zero, and not a decaying remainder of 3.0, is what makes the next value come out exactly:
    // 0.8 * 0 + 0.2 * (8 + 2) = 2.0.
    EXPECT_DOUBLE_EQ(g.mSmoothedRate, 0.0);
    // Tick 5 shows 20 % of the step; the two rates are summed.
    EXPECT_DOUBLE_EQ(tick(8.0f, 2.0f), 2.0);
    // Ticks 6..9 keep showing it while the smoothed value moves 20 % of the
    // remaining gap per tick; tick 10 shows where it got to.
    double expected = 2.0;
    // With a steady 20 the smoothed value goes 5.6, 8.48, 10.784, 12.6272 over ticks 6 to 9, while
    // the display stays at 2.0.
    for (int i = 6; i < 10; ++i) {
        expected = 0.8 * expected + 0.2 * 20.0;
        EXPECT_DOUBLE_EQ(tick(20.0f, 0.0f), 2.0) << i;
        EXPECT_DOUBLE_EQ(g.mSmoothedRate, expected) << i;
    }
    // Tick 10 takes one more step, 0.8 * 12.6272 + 4 = 14.10176, and this time the display
    // follows.
    expected = 0.8 * expected + 0.2 * 20.0;
    EXPECT_DOUBLE_EQ(tick(20.0f, 0.0f), expected);
    // Back to the 100 ms interval that TimersRunAndTheFirstSlowTickChoosesTheInstrumentsPage
    // expects, so the shared window goes on ticking.
    sGUI->mFastTimer.start(100);
}

TEST_F(MainWindow, MetaSettingsNameBothFiles)
{
    // A small settings file of its own that records where the other two are, so they can be found
    // without knowing how the program was started.
    QSettings meta(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                   QStringLiteral("Corvane_MetaSettings"));
    EXPECT_EQ(meta.value(QStringLiteral("Settings/FilePath")).toString(), sCore->settings->fileName());
    // The caller owns the returned settings object, hence the unique_ptr.
    std::unique_ptr<QSettings> config(CorvaneGUI::LastConfigSettings());
    EXPECT_EQ(meta.value(QStringLiteral("Settings/ConfigPath")).toString(), config->fileName());
}

TEST_F(MainWindow, SampleDataAndMapsAreCopiedOnceAndNeverOverwritten)
{
    // Nothing has been copied by this test yet: the files must already be there from the suite's
    // set-up.
    const QStringList samples = {QStringLiteral("map_example.map"), QStringLiteral("sample_data_set.nev"),
                                 QStringLiteral("sample_data_set.ns2"), QStringLiteral("sample_data_set.ns5"),
                                 QStringLiteral("sample_data_set_description.txt")};
    const QString dir = SampleDir();
    for (const QString& name : samples) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray copy = ReadAll(dir + QLatin1Char('/') + name);
        // ReadAll gives empty for a missing file, so two missing files would compare equal below
        // without this check.
        EXPECT_FALSE(copy.isEmpty());
        EXPECT_EQ(copy, ReadAll(QStringLiteral(":/corvane_neuroshare/neuroshare/") + name));
    }
    const QString maps = QDir::homePath() + QStringLiteral("/Corvane/mapFiles");
    // The full listing is compared, so an extra file fails too. QDir sorts by name as text, which
    // puts 128 before 32 and 64.
    EXPECT_EQ(QDir(maps).entryList(QDir::Files),
              (QStringList{QStringLiteral("Tamsel_128_EEG_Cap.map"), QStringLiteral("Tamsel_32_EEG_Cap.map"),
                           QStringLiteral("Tamsel_64_EEG_Cap.map")}));
    // Only the resource is read in text mode: the copy on disk is expected to have plain "\n" line
    // ends whatever the resource has.
    EXPECT_EQ(ReadAll(maps + QStringLiteral("/Tamsel_32_EEG_Cap.map")),
              ReadAll(QStringLiteral(":/corvane_global/Tamsel_32_EEG_Cap.map"), true));

    // A user's edit survives; a removed file alone comes back.
    const QString edited = dir + QStringLiteral("/sample_data_set_description.txt");
    // A file copied out of Qt's resources may carry their read-only permissions, so the owner's
    // write permission is added before the edit.
    QFile::setPermissions(edited, QFile::permissions(edited) | QFile::WriteOwner);
    ASSERT_TRUE(WriteAll(edited, "mine"));
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/sample_data_set.ns2")));
    const QString editedMap = maps + QStringLiteral("/Tamsel_64_EEG_Cap.map");
    ASSERT_TRUE(WriteAll(editedMap, "my map"));
    ASSERT_TRUE(QFile::remove(maps + QStringLiteral("/Tamsel_128_EEG_Cap.map")));

    // Capturing starts after the edits, so only messages from the second round of copying count.
    LogCapture log;
    // Files that already exist are left alone and do not count as a failure; the call still
    // returns true.
    EXPECT_TRUE(CorvaneGUI::CopyResourceFiles(QStringLiteral("*.*"), QStringLiteral(":/corvane_neuroshare/neuroshare/"),
                                              QStringLiteral("sampleData/Velmar_Sample_Data_Set_v2")));
    EXPECT_TRUE(CorvaneConfigureMapping::CreateMapFolder());
    EXPECT_EQ(ReadAll(edited), QByteArray("mine"));
    EXPECT_EQ(ReadAll(dir + QStringLiteral("/sample_data_set.ns2")),
              ReadAll(QStringLiteral(":/corvane_neuroshare/neuroshare/sample_data_set.ns2")));
    EXPECT_EQ(ReadAll(editedMap), QByteArray("my map"));
    EXPECT_EQ(ReadAll(maps + QStringLiteral("/Tamsel_128_EEG_Cap.map")),
              ReadAll(QStringLiteral(":/corvane_global/Tamsel_128_EEG_Cap.map"), true));
    EXPECT_EQ(log.Count("Unable to"), 0);
    EXPECT_EQ(CorvaneConfigureMapping::mBaseDir, maps);
    EXPECT_TRUE(CorvaneConfigureMapping::mValidHeader);
    EXPECT_FALSE(CorvaneConfigureMapping::mHeaderText.isEmpty());
}

TEST(MainWindowFolders, FoldersBlockedByAFileAreReportedNotCreated)
{
    const QString base = QDir::homePath() + QStringLiteral("/Corvane");
    // This test does not use the shared window, so it makes the base folder itself instead of
    // relying on an earlier test.
    QDir().mkpath(base);
    // A plain file stands where the copy needs a folder, so "blocked/inner" cannot be created
    // below it.
    ASSERT_TRUE(WriteAll(base + QStringLiteral("/blocked"), "x"));
    LogCapture log;
    EXPECT_FALSE(CorvaneGUI::CopyResourceFiles(QStringLiteral("*.*"), QStringLiteral(":/corvane_neuroshare/neuroshare/"),
                                               QStringLiteral("blocked/inner")));
    EXPECT_TRUE(log.Has("Unable to create folder [" + base.toUtf8() + "/blocked/inner]"));
}

TEST(MainWindowPageSizes, StoredListsAreNormalisedToOneSizePerPage)
{
    const QSize d(1100, 550), a(900, 600), b(1000, 700), c(1200, 800);
    struct Case
    {
        QVariant stored;
        QList<QSize> expected;
    };
    // Each position is judged alone: a bad entry gets the default and its neighbours keep theirs,
    // a short list is filled up and a fourth entry is dropped. QSize(0, 0) passes
    // QSize::isValid(), so turning it down takes more than that call.
    const Case cases[] = {
        {QVariant(), {d, d, d}},
        {QVariantList{}, {d, d, d}},
        {QVariantList{a}, {a, d, d}},
        {QVariantList{a, b}, {a, b, d}},
        {QVariantList{a, b, c, QSize(5, 5)}, {a, b, c}},
        {QVariantList{QStringLiteral("junk"), b, QSize(0, 0)}, {d, b, d}},
        {QVariant(QStringLiteral("junk")), {d, d, d}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TestGUI::NormalizedPageSizes(k.stored), k.expected) << k.stored.toString().toStdString();
}

TEST(MainWindowConstruction, StartsAtTheStoredSizeOfTheFirstPage)
{
    Core c;
    // Stored before the window is built, because the constructor reads it. The one entry belongs
    // to the first page; the other two pages fall back to 1100 x 550.
    c.settings->setValue(QStringLiteral("MainWindow/UserSelectedSizes"), QVariantList{QSize(1150, 620)});
    TestGUI gui(c.core, c.settings.get());
    EXPECT_EQ(gui.size(), QSize(1150, 620));
    EXPECT_EQ(gui.mPageSizes, (QList<QSize>{QSize(1150, 620), QSize(1100, 550), QSize(1100, 550)}));
    EXPECT_NE(gui.mRateIndicator, nullptr);
}

TEST(MainWindowConstruction, OnlyAFatalInstrumentErrorStopsIt)
{
    Core c;
    const VexaErrWrapper minor(3, 100, 1, 0, 0, 0, QStringLiteral("minor"));
    const VexaErrWrapper other(4, 200, 1, 2, 0, 0, QStringLiteral("other"));
    // Separate keys keep the entries side by side in the table, so the message further down can be
    // checked for all three.
    c.server->InsertVexaError(QStringLiteral("a"), minor);
    c.server->InsertVexaError(QStringLiteral("b"), other);
    {
        // The inner scope destroys this window before the third error goes in, so the next window
        // meets the full table as it is built.
        TestGUI gui(c.core, c.settings.get());
        EXPECT_TRUE(gui.mFastTimer.isActive());
    }
    const VexaErrWrapper fatal(6, 300, 1, 0, 0, 0, QStringLiteral("sync lost"));
    c.server->InsertVexaError(QStringLiteral("c"), fatal);
    try {
        TestGUI gui(c.core, c.settings.get());
        // Reached only when the constructor returns normally; an exception of another type is not
        // caught here and fails the test through GoogleTest.
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        ASSERT_EQ(e.Messages().size(), 1);
        const QString text = e.Messages().first();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Fatal hardware error(s) encountered.\nPlease fix the problem and "
                                                   "restart Corvane.\n-------------\n")));
        // Once one error is fatal the message lists every error in the table, each on its own
        // line, and not the fatal one alone.
        for (const VexaErrWrapper* err : {&minor, &other, &fatal})
            EXPECT_TRUE(text.contains(err->ToStr(c.server) + QLatin1Char('\n'))) << text.toStdString();
    }
}

TEST(MainWindowConstruction, RefusesAMissingOrStoppedCore)
{
    QSettings meta(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                   QStringLiteral("Corvane_MetaSettings"));
    // Windows built by earlier tests have written this group, so it is cleared first; otherwise
    // the last check would find their path.
    meta.remove(QStringLiteral("Settings"));
    meta.sync();
    try {
        // Both pointers are null, yet the core is the one reported, so it has to be checked before
        // the settings are used.
        TestGUI gui(nullptr, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("CorvaneCore was NULL")});
        // The expected text spells out the constructor's whole signature, parameter types
        // included.
        EXPECT_EQ(e.Location(), QStringLiteral("CorvaneGUI::CorvaneGUI(CorvaneCore *, QSettings *, QWidget *)"));
    }
    Core stopped(false);
    try {
        TestGUI gui(stopped.core, stopped.settings.get());
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("CorvaneCore is not running")});
    }
    // Reads back whatever has reached the file since, so the check does not rest on what this
    // object remembers.
    meta.sync();
    // A refused window must leave no settings path behind, so the constructor has to check its
    // core before it records anything.
    EXPECT_FALSE(meta.contains(QStringLiteral("Settings/FilePath")));
}

}  // namespace
