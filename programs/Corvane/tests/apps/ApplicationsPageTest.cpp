// The applications page of the main window on a started core whose
// applications folder is a temporary one: the list by category, the
// selected description, every name shown whole, a launch by activating an
// item (the real test application), the running table with its close
// request, and the close prompts of the shut-down answered through the
// core's close-action slots.
#include "../close/CloseTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>

#include "CorvaneAppDescriptions.h"
#include "CorvaneAppTable.h"
#include "CorvaneMainStyle.h"
#include "Screenshot.h"

#include <signal.h>

namespace {

// The core with its applications folder set by the test, reporting a
// started application as running after 10 s rather than a minute (long
// enough for the sanitized test program to send its first heartbeat on a
// loaded machine; one that has not by then is closed as unresponsive).
class AppsCore : public CorvaneCore
{
public:
    AppsCore(VexaServer* server, QSettings* settings) : CorvaneCore(server, settings)
    {
        mAppStartUpTimeoutMsec = 10000;
    }
    // The fixture calls this between construction and Start(), so the core already points at the
    // temporary folder when it starts.
    void SetAppsDir(const QString& dir) { mAppsDirPath = dir; }
};

// Makes three CorvaneGUI members public so that the tests can call them directly, without opening
// a menu or waiting for a refresh.
class AppsWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::OnApplicationCloseMenuOptionClicked;
    using CorvaneGUI::OnAppListSelection;
    using CorvaneGUI::UpdateRunningAppUI;
    // Tests wait for this, up to 10 s, before they emit a main menu click of their own.
    bool MenuSelected() const { return mMainMenuSelected; }
};

// One application folder for Make() to write. The last member has a default, so most tests leave
// it out and get a bundle that is listed but has no executable to start.
struct Bundle
{
    // Entry name inside the applications folder; the resource, description and executable paths
    // are all worked out from it.
    const char* entry;
    // An empty string still writes the element, which gives an empty category rather than a
    // missing one.
    const char* category;  // null: no element
    // Goes into the XML unescaped, here and in the description, so it must not contain characters
    // such as & or <.
    const char* name;
    bool program = false;  // the test application as its program
};

// Runs the window tests on an AppsCore whose folder starts out empty. A test writes its bundles
// with Make() and then calls Page(); a bundle added after that is followed by another
// LoadAppPageWidgetData() call, as the first test does.
class ApplicationsPage : public WindowFixture
{
protected:
    void SetUp() override
    {
        // Comes first because the swap below works on the base fixture's core, server and
        // settings.
        WindowFixture::SetUp();
        ASSERT_TRUE(apps.isValid());
        // The fixture's core, replaced by one that looks in apps.
        core->Stop();
        // The old core is stopped and gone before the new one is built on the same server and
        // settings, so the two never use them at the same time.
        delete core;
        auto* c = new AppsCore(server, settings.get());
        c->SetAppsDir(AppsDir());
        core = c;
        ASSERT_TRUE(core->Start());
        // Several tests search the log for messages, so the threshold lets debug messages through
        // as well.
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    }

    // Ends in a slash. The core and the CorvaneAppDescriptions helpers are given the folder in
    // this same form, so the paths they work out agree.
    QString AppsDir() const { return apps.path() + QLatin1Char('/'); }

    // Writes the icon, the description and the executable's folder, and the executable itself only
    // when program is set. A failed ASSERT leaves only this function: the failure is recorded, but
    // the calling test carries on.
    void Make(const Bundle& b)
    {
        const QString entry = QLatin1String(b.entry);
        const QString res = CorvaneAppDescriptions::ResourcesDirPath(AppsDir(), entry);
        ASSERT_TRUE(QDir().mkpath(res));
        QFile icon(res + QStringLiteral("/icon.png"));
        // Pure red, because the list test counts red pixels to show that an icon was really drawn.
        // The same 16 by 16 file serves as the screenshot, whose size that test checks too.
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        // The image writer opens the file itself; the QFile closes it when Make() returns.
        ASSERT_TRUE(pixmap.save(&icon, "PNG"));
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corvane_app>\n";
        if (b.category)
            xml += QByteArray("  <category>") + b.category + "</category>\n";
        xml += QByteArray("  <name>") + b.name + "</name>\n  <description>About " + b.name +
               "</description>\n  <app_icon>icon.png</app_icon>\n  <app_screenshot>icon.png</app_screenshot>\n"
               "  <vendor>Velmar</vendor>\n  <version>2.1</version>\n  <bin_path>B</bin_path>\n"
               "  <res_path>R</res_path>\n</corvane_app>\n";
        QFile f(CorvaneAppDescriptions::DescriptionFilePath(AppsDir(), entry));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        f.close();
        const QString exe = CorvaneAppDescriptions::ExecutablePath(AppsDir(), entry);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).absolutePath()));
        if (b.program) {
            // A symbolic link, so the program started is the built test application itself and
            // nothing has to be copied or made executable.
            ASSERT_TRUE(QFile::link(TestUtil::TestAppPath(QStringLiteral("corvane_testapp")), exe));
        }
    }

    AppsWindow* Page()
    {
        return MakeWindow<AppsWindow>();
    }

    // Keeps the row order, so a comparison checks the sorting as well as the content.
    static QStringList Names(const QListWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    // Deleted with all its content when the fixture object goes, so each test begins with an empty
    // folder.
    QTemporaryDir apps;
};

TEST_F(ApplicationsPage, ItsWidgetsAreMadeWhenItFirstShows)
{
    Make({"A.app", "Viewers", "Wave Lens"});
    AppsWindow* w = Page();
    QWidget* page = w->Form()->ApplicationsPage;
    // Taken before the page first shows. The later growth by more than 40 widgets proves that the
    // page's content was made on showing and not together with the window.
    const int before = w->findChildren<QWidget*>().size();
    EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(w->findChild<QListWidget*>(QStringLiteral("listWidget_Apps")), nullptr);
    // A colour scheme chosen and a list read meanwhile reach the page with
    // its set-up.
    w->SetColorScheme(0);
    Make({"B.app", "Tools", "Pulse"});
    // The window lives on the test's thread, so the lambda runs at once: the list is read again
    // while the page still has no widget to show it in.
    QMetaObject::invokeMethod(w, [w] { w->LoadAppPageWidgetData(); });

    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->MenuSelected(); }, 10000));
    QListWidget* menu = w->Form()->listView_MainMenu;
    // Emitting the signal by hand runs the connected slots as a mouse click would, without
    // depending on where the item is drawn.
    emit menu->itemClicked(menu->item(CorvaneGUI::PageApplications));
    ASSERT_TRUE(page->isVisible());
    QListWidget* list = w->findChild<QListWidget*>(QStringLiteral("listWidget_Apps"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(page->isAncestorOf(list));
    EXPECT_GT(w->findChildren<QWidget*>().size(), before + 40);
    // Categories ascend, so Pulse from Tools comes before Wave Lens from Viewers, although A.app
    // was written first.
    EXPECT_EQ(Names(list), (QStringList{"Pulse", "Wave Lens"}));
    QWidget* appsMenu = w->findChild<QWidget*>(QStringLiteral("widget_AppsMenu"));
    ASSERT_NE(appsMenu, nullptr);
    EXPECT_EQ(appsMenu->styleSheet(), CorvaneMainStyle::AppsMenu(CorvaneMainStyle::RolesFor(0), "widget_AppsMenu"));

    // Shown again, nothing is made twice.
    const int after = w->findChildren<QWidget*>().size();
    // Going to another page first makes the next click a real page change and not a repeat of the
    // current one.
    emit menu->itemClicked(menu->item(CorvaneGUI::PageInstruments));
    emit menu->itemClicked(menu->item(CorvaneGUI::PageApplications));
    EXPECT_EQ(w->findChildren<QWidget*>().size(), after);
    EXPECT_EQ(w->findChildren<QListWidget*>(QStringLiteral("listWidget_Apps")).size(), 1);
    EXPECT_EQ(list->count(), 2);
}

TEST_F(ApplicationsPage, ListsByCategoryAndShowsTheSelectedDescription)
{
    for (const Bundle& b : {Bundle{"A.app", "Viewers", "Wave Lens"}, Bundle{"B.app", "Tools", "Pulse"},
                            Bundle{"C.app", "", "No Category"}, Bundle{"D.app", "Viewers", "Raster"},
                            Bundle{"E.app", "Tools", "Framedeck VIDEO"}})
        Make(b);
    AppsWindow* w = Page();
    Ui_CorvaneGUI* ui = w->Form();
    Ui_ApplicationsPage* page = w->ApplicationsForm();
    // Ascending categories, the empty one first; within one, the core's
    // order (the folder's) reversed.
    QStringList tools, viewers;
    // The expected order is taken from the core instead of being fixed here, so it holds for
    // whatever order the folder is read in. Prepending does the reversing: if the core gives Pulse
    // and then Framedeck VIDEO, tools ends up as Framedeck VIDEO, Pulse.
    for (const QDomDocument& doc : core->RunnableApps()) {
        const QString name = CorvaneAppDescriptions::ElementText(doc, QStringLiteral("name"));
        if (name != "No Category")
            (name == "Pulse" || name == "Framedeck VIDEO" ? tools : viewers).prepend(name);
    }
    EXPECT_EQ(Names(page->listWidget_Apps), QStringList{"No Category"} + tools + viewers);
    QListWidgetItem* first = page->listWidget_Apps->item(0);
    EXPECT_FALSE(first->icon().isNull());
    EXPECT_EQ(first->sizeHint(), QSize(120, 70));
    // The icons are drawn where the items lie (the page shown as a user
    // chooses it).
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->MenuSelected(); }, 10000));
    emit ui->listView_MainMenu->itemClicked(ui->listView_MainMenu->item(CorvaneGUI::PageApplications));
    ASSERT_TRUE(page->listWidget_Apps->isVisible());
    const QImage shot = page->listWidget_Apps->viewport()->grab().toImage();
    for (int i = 0; i < page->listWidget_Apps->count(); ++i) {
        const QRect cell = page->listWidget_Apps->visualItemRect(page->listWidget_Apps->item(i));
        // Counts the pixels in this item's cell that have exactly the colour Make() gives the
        // icons. Positions outside the grabbed image are skipped, so an item lying beyond the
        // viewport counts none and fails.
        int red = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                red += shot.valid(x, y) && shot.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
        // Drawn at its own size the icon has 256 red pixels; the low limit leaves room for scaling
        // and softened edges.
        EXPECT_GT(red, 16) << "no icon drawn in item " << i;
    }
    TestUtil::Screenshot(w, QStringLiteral("applications-page"));
    // Launching and the running table are not offered.
    EXPECT_TRUE(page->pushButton_LaunchApplication->isHidden());
    EXPECT_TRUE(page->widget_ApplicationsRunning->isHidden());
    EXPECT_TRUE(page->label_ApplicationVersionValue->isHidden());
    EXPECT_EQ(page->stackedWidget_ApplicationsDetailsPages->currentIndex(), 0);
    // The launch test reads the application's id from this column.
    EXPECT_EQ(page->tableWidget_ApplicationsRunningApps->horizontalHeaderItem(1)->text(), QStringLiteral("App Id"));

    // A name with "video" in any case shows the cameras' container; another hides it.
    const int video = Names(page->listWidget_Apps).indexOf(QStringLiteral("Framedeck VIDEO"));
    const int pulse = Names(page->listWidget_Apps).indexOf(QStringLiteral("Pulse"));
    w->OnAppListSelection(page->listWidget_Apps->item(video));
    EXPECT_EQ(page->stackedWidget_ApplicationsDetailsPages->currentIndex(), 1);
    EXPECT_EQ(page->label_ApplicationName->text(), QStringLiteral("Framedeck VIDEO"));
    EXPECT_EQ(page->label_ApplicationDescriptionValue->text(), QStringLiteral("About Framedeck VIDEO"));
    EXPECT_EQ(page->label_ApplicationVendorValue->text(), QStringLiteral("Velmar"));
    // The label is filled in even though it is hidden, as checked above.
    EXPECT_EQ(page->label_ApplicationVersionValue->text(), QStringLiteral("2.1"));
    EXPECT_EQ(page->label_ApplicationScreenshot->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
    EXPECT_FALSE(page->widget_AppPageControls->isHidden());
    // Selecting through the list instead of calling the slot also proves that the window follows
    // the list's own selection change.
    page->listWidget_Apps->setCurrentRow(pulse);
    EXPECT_EQ(page->label_ApplicationName->text(), QStringLiteral("Pulse"));
    EXPECT_TRUE(page->widget_AppPageControls->isHidden());

    // A malformed description changes nothing and is logged.
    QListWidgetItem bad(QStringLiteral("Bad"));
    // An item carries its description as XML in its user data. Here the name element is never
    // closed, so parsing fails and the labels must still show Pulse, the last good selection.
    bad.setData(Qt::UserRole, QStringLiteral("<corvane_app><name>x</corvane_app>"));
    w->OnAppListSelection(&bad);
    EXPECT_EQ(page->label_ApplicationName->text(), QStringLiteral("Pulse"));
    EXPECT_TRUE(log->Has("XML String for launching CorvaneApplication is not well formed!"));

    // A second load lists each application once.
    QMetaObject::invokeMethod(w, [w] { w->LoadAppPageWidgetData(); });
    // A load that added to the list without emptying it first would leave 10 rows here.
    EXPECT_EQ(page->listWidget_Apps->count(), 5);
}

// Each name shows whole: the suite's own programs and a longer name, each
// item inside the list's viewport, its name inside the item's text area
// with the style's margins.
TEST_F(ApplicationsPage, EveryNameShowsWholeInItsItem)
{
    for (const Bundle& b : {Bundle{"A.app", "Viewers", "Unit Mosaic"}, Bundle{"B.app", "Viewers", "Wave Lens"},
                            Bundle{"C.app", "Viewers", "Frame Deck Video"}, Bundle{"D.app", "Stimulation", "Pulse Wright Station"},
                            Bundle{"E.app", "Tools", "Ohm Sentry"},
                            Bundle{"F.app", "Tools", "An Application With A Longer Name"}})
        Make(b);
    AppsWindow* w = Page();
    Ui_CorvaneGUI* ui = w->Form();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->MenuSelected(); }, 10000));
    emit ui->listView_MainMenu->itemClicked(ui->listView_MainMenu->item(CorvaneGUI::PageApplications));
    QListWidget* list = w->ApplicationsForm()->listWidget_Apps;
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 6);
    // Lets pending layout and resize events run, so that the rectangles read below are settled.
    QApplication::processEvents();
    const QRect viewport = list->viewport()->rect();
    const QFontMetrics fm(list->font());
    // Qt's common style leaves this much on each side of an item's text: the focus frame margin
    // plus one pixel.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        SCOPED_TRACE(item->text().toStdString());
        const QRect cell = list->visualItemRect(item);
        EXPECT_TRUE(viewport.contains(cell)) << "item " << cell.x() << "," << cell.width() << " in " << viewport.width();
        // Describes the item to the style much as the view does when painting, so that the style
        // can tell which part of the cell the text gets. The icon position matters most: with the
        // icon at the side instead of on top, the text area would come out differently.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = cell;
        option.text = item->text();
        option.icon = item->icon();
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        option.decorationPosition = QStyleOptionViewItem::Top;
        option.decorationSize = list->iconSize();
        option.displayAlignment = Qt::Alignment(item->textAlignment());
        option.font = list->font();
        option.fontMetrics = fm;
        const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
        EXPECT_TRUE(cell.contains(text));
        // With a margin of 3, for example, a name 100 pixels wide needs a text area of at least
        // 106; in a narrower one it would not show whole.
        EXPECT_LE(fm.horizontalAdvance(item->text()) + 2 * margin, text.width());
        EXPECT_GE(text.height(), fm.height());
    }
    TestUtil::Screenshot(w, QStringLiteral("applications-page-names"));
}

TEST_F(ApplicationsPage, RunningTableRowsCloseTheirOwnApplication)
{
    AppsWindow* w = Page();
    QTableWidget* table = w->ApplicationsForm()->tableWidget_ApplicationsRunningApps;
    QSignalSpy closes(w, &CorvaneGUI::AppCloseRequest);
    // Tries both ends of the accepted ids, 1 and 253, and their refused neighbours, 0 and 254. The
    // last row has a usable id but a cell type that does not belong to an application.
    const struct
    {
        const char* name;
        const char* data;
        // 1001 marks a cell that belongs to an application; the launch test finds the same type on
        // a row the window made itself.
        int type;
        // A positive number is the id the request must carry. With -1 nothing is requested and an
        // error is logged; with -2 nothing is requested and that error must not appear either.
        int requested;  // -1: none
    } rows[] = {
        {"first id", "1", 1001, 1},
        {"last id", "253", 1001, 253},
        {"zero", "0", 1001, -1},
        {"beyond the table", "254", 1001, -1},
        {"not a row of an application", "7", 0, -2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        closes.clear();
        log->Clear();
        table->setRowCount(1);
        auto* cell = new QTableWidgetItem(QStringLiteral("App"), r.type);
        cell->setData(Qt::UserRole, QString::fromLatin1(r.data));
        // The table takes ownership of the cell and deletes the one it replaces, so the loop frees
        // nothing itself.
        table->setItem(0, 0, cell);
        // The close option takes no argument and goes by what is selected in the table.
        cell->setSelected(true);
        w->OnApplicationCloseMenuOptionClicked();
        if (r.requested > 0) {
            ASSERT_EQ(closes.count(), 1);
            EXPECT_EQ(closes.at(0).at(0).value<quint16>(), r.requested);
        } else {
            EXPECT_EQ(closes.count(), 0);
            // Checks both directions at once: the message has to be there for -1 and absent for
            // -2. Clearing the log at the top of the loop keeps earlier rows from counting.
            EXPECT_EQ(log->Count("Application could not be identified from string") > 0, r.requested == -1);
        }
    }
    // Without rows nothing is asked.
    w->UpdateRunningAppUI();
    EXPECT_EQ(table->rowCount(), 0);
    w->OnApplicationCloseMenuOptionClicked();
    EXPECT_EQ(closes.count(), 0);
}

// Runs two real instances, one launched from the list and one told to refuse closing, then closes
// the window twice: first giving up the shut-down, then forcing it.
TEST_F(ApplicationsPage, ActivationLaunchesOnceAndTheShutDownAsksAboutARefusingApplication)
{
    Make({"TestApp.app", "Tests", "Test App", true});
    AppsWindow* w = Page();
    Ui_ApplicationsPage* page = w->ApplicationsForm();
    QSignalSpy launches(w, &CorvaneGUI::AppLaunchRequest);
    ASSERT_EQ(page->listWidget_Apps->count(), 1);
    QListWidgetItem* item = page->listWidget_Apps->item(0);
    page->listWidget_Apps->setCurrentItem(item);
    // The signal Qt sends when an item is double-clicked or Enter is pressed, depending on the
    // platform.
    emit page->listWidget_Apps->itemActivated(item);
    ASSERT_EQ(launches.count(), 1);
    EXPECT_EQ(launches.at(0).at(0).toString(), QStringLiteral("Test App"));
    EXPECT_TRUE(launches.at(0).at(1).toString().endsWith(QStringLiteral("corvane_testapp")));
    EXPECT_TRUE(launches.at(0).at(2).toStringList().isEmpty());

    // It runs and the running table (kept current though hidden) shows it.
    QTableWidget* table = page->tableWidget_ApplicationsRunningApps;
    // The start-up time is 10 s on this core, so the limit leaves plenty of room for a loaded
    // machine.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return table->rowCount() == 1; }, 60000));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Test App"));
    const quint16 first = quint16(table->item(0, 1)->text().toUInt());
    EXPECT_EQ(table->item(0, 1)->type(), 1001);
    // The id is both the cell's text and, as a string, its user data, which is where the previous
    // test puts it for the close option.
    EXPECT_EQ(table->item(0, 1)->data(Qt::UserRole).toString(), QString::number(first));

    // A second instance that refuses to close.
    const QString bin = TestUtil::TestAppPath(QStringLiteral("corvane_testapp"));
    // Runs the call on the thread the core belongs to. The path is captured by value, so it stays
    // valid even if the call is queued.
    QMetaObject::invokeMethod(core, [this, bin] {
        core->HandleAppLaunchRequest(QStringLiteral("Test App"), bin, {QStringLiteral("--refuse-close")});
    });
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return table->rowCount() == 2; }, 60000));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("Test App"));
    EXPECT_NE(table->item(0, 1)->text(), table->item(1, 1)->text());

    // "Keep Corvane Open": the shut-down is abandoned, the refusing one runs on.
    prompt.Answer(QMessageBox::Ok);
    // Two answers are prepared for two prompts: Ok for the first and this button for the one about
    // the refusing application. Both must be set before close(), which shows both boxes before it
    // returns.
    Click(QStringLiteral("Keep Corvane Open"));
    w->close();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Test App app ignored a close request. What would you like to do?"));
    // The first instance closed as asked, so only the refusing one is left. The table follows a
    // little later, which is why it is waited for.
    EXPECT_EQ(core->ActiveAppCount(), 1);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return table->rowCount() == 1; }, 10000));

    // "Close Anyway": the shut-down ends.
    prompt.Answer(QMessageBox::Ok);
    Click(QStringLiteral("Close Anyway"));
    w->close();
    EXPECT_FALSE(w->isVisible());
    // Counted from the start of the test: two prompts from the abandoned attempt and two from this
    // one.
    EXPECT_EQ(prompt.Count(), 4);
    EXPECT_EQ(core->ActiveAppCount(), 0);
    EXPECT_TRUE(log->Has("Shutdown Sequence Complete"));
}

// Killed from outside, the application leaves the running table and the user
// is told which one ended, within 2 s.
TEST_F(ApplicationsPage, AnApplicationKilledFromOutsideIsToldAndLeavesTheTable)
{
    AppsWindow* w = Page();
    QTableWidget* table = w->ApplicationsForm()->tableWidget_ApplicationsRunningApps;
    const QString bin = TestUtil::TestAppPath(QStringLiteral("corvane_testapp"));
    QMetaObject::invokeMethod(core, [this, bin] { core->HandleAppLaunchRequest(QStringLiteral("Test App"), bin, {}); });
    CorvaneAppInfo info;
    // The first application on a fresh core gets id 1. Waiting for a heartbeat makes sure the
    // process is up and talking to the core, so that killing it is an unexpected end and not a
    // failed start.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(1, &info) && info.heartbeatCount > 0; }, 60000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return table->rowCount() == 1; }, 30000));
    // Only a prompt that comes after the kill may count.
    const int asked = prompt.Count();

    // SIGKILL cannot be caught, so the application has no chance to report its own end and the
    // core has to notice it.
    ASSERT_EQ(::kill(pid_t(info.processID), SIGKILL), 0);
    QElapsedTimer since;
    since.start();
    // Waits longer than the 2 s allowed, so that a late message fails on the measured time below
    // and only a missing one fails here.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > asked; }, 10000)) << "nothing shown";
    EXPECT_LE(since.elapsed(), 2000);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane Warning"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("The application \"Test App\" [AppID:1] ended unexpectedly: killed by signal 9 (Killed)."));
    // The core has already dropped the application when the prompt is up; the table may take up to
    // another second.
    EXPECT_FALSE(core->AppInfo(1, nullptr));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return table->rowCount() == 0; }, 1000));
}

TEST_F(ApplicationsPage, ClosePromptsAnsweredByEscapeTakeTheFirstButton)
{
    AppsWindow* w = Page();
    // An unscripted box is closed as Escape closes it.
    w->OnAppCloseTimedout(QStringLiteral("Slow"), 17);
    // The slot leaves the user's choice in the core under the application's id, so no application
    // with id 17 has to be running.
    EXPECT_EQ(core->AppCloseAction(17), int(CorvaneAppTable::CloseKeepWaiting));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Slow app has not responded to a close request. What would you like to do?"));
    w->OnAppCloseIgnored(QStringLiteral("Stubborn"), 18);
    EXPECT_EQ(core->AppCloseAction(18), int(CorvaneAppTable::CloseKeepOpen));
    Click(QStringLiteral("Close Anyway"));
    w->OnAppCloseTimedout(QStringLiteral("Slow"), 17);
    // Replaces the choice to keep waiting stored for the same id above.
    EXPECT_EQ(core->AppCloseAction(17), int(CorvaneAppTable::CloseAnyway));

    // The unresponsive prompt: Close ends it, anything else gives it time.
    QSignalSpy kills(w, &CorvaneGUI::AppKillRequest);
    QSignalSpy resets(w, &CorvaneGUI::AppResetTimeoutRequest);
    prompt.Answer(QMessageBox::Close);
    w->OnAppsPromptUserToDelete(QStringLiteral("Quiet"), 9);
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("The application \"Quiet\" [AppID:9] has not communicated with Corvane for 30 seconds. "
                             "Click Close to termintat it or Ignore to allow it to continue."));
    EXPECT_EQ(kills.count(), 1);
    prompt.Answer(QMessageBox::Ignore);
    w->OnAppsPromptUserToDelete(QStringLiteral("Quiet"), 9);
    EXPECT_EQ(resets.count(), 1);
    // Still the one request from the Close answer; Ignore must not add another.
    EXPECT_EQ(kills.count(), 1);

    // The closing status counts through, then closes once the flag clears.
    const QMessageBox* box = w->findChild<QMessageBox*>();
    // The search returns the first message box found among the window's children, so the checks
    // below count on the status box being that one.
    ASSERT_NE(box, nullptr);
    w->OnAppsCloseStatus(2, 3);
    EXPECT_EQ(box->text(), QStringLiteral("Closing Application 2 of 3"));
    EXPECT_TRUE(box->isVisible());
}

} // namespace
