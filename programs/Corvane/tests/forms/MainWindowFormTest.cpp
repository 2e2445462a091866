// The main window form on a bare window: object names and classes, the
// fixed sizes of the frame, the main menu's marker pairs, retranslation,
// the initial pages, and placeholder items the page code removes.
#include "Ui_CorvaneGUI.h"
#include "Ui_RecordingPage.h"
#include "Ui_ApplicationsPage.h"
#include "Ui_PropertyPage.h"
#include "Ui_ModulePage.h"
#include "Ui_ProcConfigPage.h"
#include "Ui_NetworkPage.h"
#include "Ui_InstrumentsPage.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The instrument details pages' own forms, built into the window's form as
// the pages' set-up does.
struct DetailsForms
{
    // The instruments form must come first: its setupUi creates the four stacked pages that the
    // other forms are built into. Before that call, the page pointers handed to those forms would
    // not be set.
    void SetUp(Ui_CorvaneGUI& ui)
    {
        inst.setupUi(ui.InstrumentsPage);
        prop.setupUi(inst.stacked_PropertyDetailPage);
        mod.setupUi(inst.stacked_ModuleDetailsPage);
        proc.setupUi(inst.stacked_InstrumentDetailsPage);
        net.setupUi(inst.stacked_NetworkDetailsPage);
    }
    // Each form gets the same page here as in SetUp, and SetUp must have run before. Nothing is
    // built again, only the texts of existing widgets and items are written.
    void Retranslate(Ui_CorvaneGUI& ui)
    {
        inst.retranslateUi(ui.InstrumentsPage);
        prop.retranslateUi(inst.stacked_PropertyDetailPage);
        mod.retranslateUi(inst.stacked_ModuleDetailsPage);
        proc.retranslateUi(inst.stacked_InstrumentDetailsPage);
        net.retranslateUi(inst.stacked_NetworkDetailsPage);
    }
    // The form structs are held by value, but what they hold are pointers to widgets. Those
    // widgets are children of the page passed to setupUi and are deleted with the window that
    // contains it.
    Ui_InstrumentsPage inst;
    Ui_PropertyPage prop;
    Ui_ModulePage mod;
    Ui_ProcConfigPage proc;
    Ui_NetworkPage net;
};

// GoogleTest makes a new fixture object for each test, so every test here gets its own window and
// freshly built forms. Tests that resize, retranslate, or remove items belong on this fixture,
// because their changes end with the test.
class MainWindowForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main form goes first, since it creates RecordingPage, ApplicationsPage and
        // InstrumentsPage, which the later calls use as parents.
        ui.setupUi(&window);
        rec.setupUi(ui.RecordingPage);
        apps.setupUi(ui.ApplicationsPage);
        details.SetUp(ui);
    }
    // The window's own pages retranslated as a language change does.
    void RetranslateAll()
    {
        ui.retranslateUi(&window);
        rec.retranslateUi(ui.RecordingPage);
        apps.retranslateUi(ui.ApplicationsPage);
        details.Retranslate(ui);
    }

    // Declared ahead of the forms, so it is destroyed after them, and its destructor deletes the
    // widgets their pointers refer to.
    QMainWindow window;
    Ui_CorvaneGUI ui;
    Ui_RecordingPage rec;
    Ui_ApplicationsPage apps;
    DetailsForms details;
    // Short names for the forms inside details, not copies. They must stay below details, because
    // members are initialised in the order of their declaration and these bind to parts of it.
    Ui_InstrumentsPage& inst = details.inst;
    Ui_ModulePage& mod = details.mod;
    Ui_ProcConfigPage& proc = details.proc;
    Ui_NetworkPage& net = details.net;
};

// One form for the tests that only read it: building it is the costly part.
class MainWindowFormRead : public ::testing::Test
{
protected:
    // Runs once, before the first test of this suite and before any of its fixture objects exists.
    // That order matters, because the reference members below dereference these pointers when a
    // fixture object is constructed.
    static void SetUpTestSuite()
    {
        sWindow = new QMainWindow;
        sUi = new Ui_CorvaneGUI;
        sUi->setupUi(sWindow);
        sRec = new Ui_RecordingPage;
        sRec->setupUi(sUi->RecordingPage);
        sApps = new Ui_ApplicationsPage;
        sApps->setupUi(sUi->ApplicationsPage);
        sDetails = new DetailsForms;
        // Needs the main form to be set up already, as the instrument forms are built into its
        // InstrumentsPage.
        sDetails->SetUp(*sUi);
    }
    // Runs once after the last test of the suite. Deleting the form structs does not delete the
    // widgets; they go with the window, which is deleted last. The pointers return to null, so a
    // repeated run starts from the same state as the first.
    static void TearDownTestSuite()
    {
        delete sDetails;
        sDetails = nullptr;
        delete sApps;
        delete sRec;
        delete sUi;
        delete sWindow;
        sRec = nullptr;
        sApps = nullptr;
        sUi = nullptr;
        sWindow = nullptr;
    }

    // Shared by the tests of this suite, so a test that changes a widget here would change what
    // later tests see, and their result would depend on the order of the run. Such a test belongs
    // on MainWindowForm.
    static QMainWindow* sWindow;
    static Ui_CorvaneGUI* sUi;
    static Ui_RecordingPage* sRec;
    static Ui_ApplicationsPage* sApps;
    // Bound anew for each test's fixture object to the same shared forms. The names match those in
    // MainWindowForm, so a test body reads the same on either fixture.
    QMainWindow& window = *sWindow;
    Ui_CorvaneGUI& ui = *sUi;
    Ui_RecordingPage& rec = *sRec;
    Ui_ApplicationsPage& apps = *sApps;
    static DetailsForms* sDetails;
    Ui_InstrumentsPage& inst = sDetails->inst;
    Ui_PropertyPage& prop = sDetails->prop;
    Ui_ModulePage& mod = sDetails->mod;
    Ui_ProcConfigPage& proc = sDetails->proc;
    Ui_NetworkPage& net = sDetails->net;
};
// Out-of-class definitions for the static members. They stay null until SetUpTestSuite fills them.
QMainWindow* MainWindowFormRead::sWindow = nullptr;
Ui_CorvaneGUI* MainWindowFormRead::sUi = nullptr;
Ui_RecordingPage* MainWindowFormRead::sRec = nullptr;
Ui_ApplicationsPage* MainWindowFormRead::sApps = nullptr;
DetailsForms* MainWindowFormRead::sDetails = nullptr;

// Used where a text must occur exactly once, which contains() cannot tell from occurring twice.
int Count(const QString& text, const QString& what)
{
    return text.count(what);
}

} // namespace

TEST_F(MainWindowFormRead, ObjectsHaveTheirNamesAndClasses)
{
    // The pointers are of type QObject because the rows mix widgets, an action and layouts. The
    // class column is the real type, not the one a name suggests: widget_PowerMeter and
    // widget_PowerMeterA are both QHBoxLayout.
    const struct { QObject* object; const char* name; const char* cls; } rows[] = {
        {&window, "CorvaneGUI", "QMainWindow"},
        {ui.actionOpen, "actionOpen", "QAction"},
        {ui.centralWidget, "centralWidget", "QWidget"},
        {ui.menuBar, "menuBar", "QMenuBar"},
        {ui.widget_CorvaneTopBar, "widget_CorvaneTopBar", "QWidget"},
        {ui.label_CorvaneTopBarMainIcon, "label_CorvaneTopBarMainIcon", "QLabel"},
        {ui.widget_PowerMeterA, "widget_PowerMeterA", "QHBoxLayout"},
        {ui.widget_PowerMeter, "widget_PowerMeter", "QHBoxLayout"},
        {ui.label_VexaErr, "label_VexaErr", "QLabel"},
        {ui.label_2OPX_Status, "label_2OPX_Status", "QLabel"},
        {ui.label_2Corvane_Status, "label_2Corvane_Status", "QLabel"},
        {ui.pushButton_TopBarNotificationsGeneral, "pushButton_TopBarNotificationsGeneral", "QPushButton"},
        {ui.pushButton_TopBarShowHelp, "pushButton_TopBarShowHelp", "QPushButton"},
        {ui.btn_ShowPreferences, "btn_ShowPreferences", "QPushButton"},
        {ui.pushButton_TopBarCorvaneViewToggle, "pushButton_TopBarCorvaneViewToggle", "QPushButton"},
        {ui.mainRegion, "mainRegion", "QWidget"},
        {ui.widget_MainMenuContainer, "widget_MainMenuContainer", "QWidget"},
        {ui.listView_MainMenu, "listView_MainMenu", "QListWidget"},
        {ui.widget_MainMenuRightBorder, "widget_MainMenuRightBorder", "QWidget"},
        {ui.widget_Pages, "widget_Pages", "QWidget"},
        {ui.stackedWidget_AllRootPages, "stackedWidget_AllRootPages", "QStackedWidget"},
        {ui.InstrumentsPage, "InstrumentsPage", "QWidget"},
        {inst.splitter_InstrumentsPageMainSplitter, "splitter_InstrumentsPageMainSplitter", "QSplitter"},
        {inst.tree_NetworkBrowser, "tree_NetworkBrowser", "QTreeWidget"},
        {inst.stackedWidget_InstumentDetails, "stackedWidget_InstumentDetails", "QStackedWidget"},
        {net.cbx_NetIP4, "cbx_NetIP4", "QComboBox"},
        {net.edit_NetIP4_C, "edit_NetIP4_C", "QLineEdit"},
        {net.grpBx_NetOpts, "grpBx_NetOpts", "QGroupBox"},
        {net.button_LatencyTestToggle, "button_LatencyTestToggle", "QPushButton"},
        {net.pushButton_InstrumentNetworkResetDroppedUdpPacketCount,
         "pushButton_InstrumentNetworkResetDroppedUdpPacketCount", "QPushButton"},
        {proc.widget_InstrumentsOutputStreamActivationPanel, "widget_InstrumentsOutputStreamActivationPanel", "QWidget"},
        {mod.btn_StimCalLoad, "btn_StimCalLoad", "QPushButton"},
        {prop.label_InstrumentsPropertyInfoPropTypeValue, "label_InstrumentsPropertyInfoPropTypeValue", "QLabel"},
        {ui.ApplicationsPage, "ApplicationsPage", "QWidget"},
        {apps.listWidget_Apps, "listWidget_Apps", "QListWidget"},
        {apps.stackedWidget_ApplicationsDetailsPages, "stackedWidget_ApplicationsDetailsPages", "QStackedWidget"},
        {apps.line_ApplicationDebugInfoDivider, "line_ApplicationDebugInfoDivider", "QFrame"},
        {apps.checkBox_ApplicationsTrackUnresponsiveApps, "checkBox_ApplicationsTrackUnresponsiveApps", "QCheckBox"},
        {apps.comboBox_ApplicationsAppSpacesToView, "comboBox_ApplicationsAppSpacesToView", "QComboBox"},
        {apps.listWidget_ApplicationsSavedAppSpaces, "listWidget_ApplicationsSavedAppSpaces", "QListWidget"},
        {apps.tableWidget_ApplicationsRunningApps, "tableWidget_ApplicationsRunningApps", "QTableWidget"},
        {apps.stackedWidget_ApplicationsRunningAppDetails, "stackedWidget_ApplicationsRunningAppDetails", "QStackedWidget"},
        {apps.pushButton_8, "pushButton_8", "QPushButton"},
        {ui.RecordingPage, "RecordingPage", "QWidget"},
        {rec.splitter_FileSave, "splitter_FileSave", "QSplitter"},
        {rec.treeWidget_FileSaveSigSelections, "treeWidget_FileSaveSigSelections", "QTreeWidget"},
        {rec.widget_CameraTreeFileSave, "widget_CameraTreeFileSave", "QWidget"},
        {rec.widget_FileSaveSettingsForm, "widget_FileSaveSettingsForm", "QWidget"},
    };
    for (const auto& row : rows) {
        // Stops at the first null pointer and prints the expected name, because the next two lines
        // dereference the object.
        ASSERT_NE(row.object, nullptr) << row.name;
        EXPECT_EQ(row.object->objectName(), QLatin1String(row.name));
        // className() gives the exact class, so a promoted subclass would fail here even though it
        // could be used in the same way. EXPECT_STREQ compares the characters; a plain EXPECT_EQ
        // would compare the two pointers.
        EXPECT_STREQ(row.object->metaObject()->className(), row.cls) << row.name;
    }
    // Pages belong to their stacks in index order.
    EXPECT_EQ(ui.stackedWidget_AllRootPages->count(), 3);
    // Code that switches pages by number depends on this order: 0 is instruments, 1 applications
    // and 2 recording.
    EXPECT_EQ(ui.stackedWidget_AllRootPages->widget(0), ui.InstrumentsPage);
    EXPECT_EQ(ui.stackedWidget_AllRootPages->widget(1), ui.ApplicationsPage);
    EXPECT_EQ(ui.stackedWidget_AllRootPages->widget(2), ui.RecordingPage);
    // The position in this list is the page index in the stack. Other tests here rely on it: index
    // 1 selects the page with the ProcCfg columns, and index 2 the module page.
    const QStringList details = {QStringLiteral("stacked_NetworkDetailsPage"), QStringLiteral("stacked_InstrumentDetailsPage"),
                                 QStringLiteral("stacked_ModuleDetailsPage"), QStringLiteral("stacked_PropertyDetailPage")};
    ASSERT_EQ(inst.stackedWidget_InstumentDetails->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inst.stackedWidget_InstumentDetails->widget(i)->objectName(), details[i]);
    EXPECT_EQ(apps.stackedWidget_ApplicationsDetailsPages->count(), 3);
    EXPECT_EQ(apps.stackedWidget_ApplicationsRunningAppDetails->count(), 1);
    // The order of the top bar, left to right.
    QHBoxLayout* bar = qobject_cast<QHBoxLayout*>(ui.widget_CorvaneTopBar->layout());
    // A fatal check, because the cast gives null if the top bar has no layout or one of another
    // class, and the lines below go through it.
    ASSERT_TRUE(bar);
    // Indexes count every layout item, spacers and nested layouts included, so inserting anything
    // into the bar shifts the numbers after it. An item that holds a nested layout answers through
    // layout(), not widget(), which is why index 14 is read differently from its neighbours.
    EXPECT_EQ(bar->itemAt(0)->widget(), ui.widget_CorvaneLogoBox);
    EXPECT_EQ(bar->itemAt(2)->widget(), ui.label_VexaErr);
    EXPECT_EQ(bar->itemAt(14)->layout(), ui.widget_PowerMeter);
    EXPECT_EQ(bar->itemAt(16)->widget(), ui.pushButton_TopBarCorvaneViewToggle);
}

TEST_F(MainWindowForm, WindowFrameAndMenuBar)
{
    EXPECT_EQ(window.size(), QSize(1243, 830));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane Root"));
    EXPECT_EQ(window.centralWidget(), ui.centralWidget);
    EXPECT_EQ(window.menuBar(), ui.menuBar);
    // The form creates actionOpen, but the menu bar holds no actions, so the action is not
    // reachable through a menu here.
    EXPECT_TRUE(ui.menuBar->actions().isEmpty());
    EXPECT_EQ(ui.actionOpen->text(), QStringLiteral("Open"));
    EXPECT_EQ(ui.actionOpen->parent(), &window);

    // A window that already has a name keeps it.
    QMainWindow named;
    // The name has to be set before setupUi, which gives the window its default name only when it
    // has none. In the fixture the window was unnamed, and there it became "CorvaneGUI".
    named.setObjectName(QStringLiteral("MyWindow"));
    Ui_CorvaneGUI other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("MyWindow"));
}

TEST_F(MainWindowForm, FixedSizesHoldWhateverTheWindowSize)
{
    // Equal minimum and maximum pin a size, so a layout can neither stretch nor squeeze the
    // widget. Both ends are checked, as one alone would still let it change in the other
    // direction.
    EXPECT_EQ(ui.widget_CorvaneTopBar->minimumHeight(), 30);
    EXPECT_EQ(ui.widget_CorvaneTopBar->maximumHeight(), 30);
    EXPECT_EQ(ui.widget_MainMenuContainer->minimumWidth(), 75);
    EXPECT_EQ(ui.widget_MainMenuContainer->maximumWidth(), 75);
    EXPECT_EQ(ui.label_CorvaneTopBarMainIcon->minimumSize(), QSize(110, 25));
    EXPECT_EQ(ui.label_CorvaneTopBarMainIcon->maximumSize(), QSize(110, 25));
    for (QLineEdit* edit : {net.edit_NetIP4_A, net.edit_NetIP4_B, net.edit_NetIP4_C, net.edit_NetIP4_D}) {
        EXPECT_EQ(edit->minimumSize(), QSize(26, 18));
        EXPECT_EQ(edit->maximumSize(), QSize(26, 18));
        EXPECT_EQ(edit->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(apps.widget_AppsMenu->minimumWidth(), 90);
    EXPECT_EQ(apps.widget_AppsMenu->maximumWidth(), 90);
    EXPECT_EQ(apps.widget_ApplicationsShowAppDesktopsSaveLoadUI->minimumHeight(), 79);
    EXPECT_EQ(apps.widget_ApplicationsShowAppDesktopsSaveLoadUI->maximumHeight(), 79);
    // Only an upper limit is checked for this column, so it may become narrower than 280, unlike
    // the pinned widgets above.
    EXPECT_EQ(proc.widget_ProcCfgLeft->maximumWidth(), 280);
    // Read before show(), as a shown window lays out its menu bar to its own width and the stored
    // geometry would then no longer be what is measured.
    EXPECT_EQ(ui.menuBar->geometry(), QRect(0, 0, 1243, 21));

    // The limits checked so far are only settings. From here the window is shown, so that its
    // layouts run and the real sizes can be measured.
    window.show();
    // The sizes cover the starting size, a larger one and one smaller than the start, so both
    // stretching and squeezing are tried.
    for (const QSize size : {QSize(1243, 830), QSize(1900, 1000), QSize(900, 600)}) {
        window.resize(size);
        // Lets pending layout requests run after the resize; without it a width could still be
        // that of the previous size.
        QApplication::processEvents();
        // The window width is printed on failure, to tell which of the three sizes broke the rule.
        EXPECT_EQ(ui.widget_CorvaneTopBar->height(), 30) << size.width();
        EXPECT_EQ(ui.widget_MainMenuContainer->width(), 75) << size.width();
        EXPECT_EQ(ui.listView_MainMenu->width(), 75) << size.width();
        EXPECT_EQ(ui.widget_MainMenuRightBorder->width(), 6) << size.width();
    }
    // The instrument page: the left column never passes 280, the rest goes right.
    inst.stackedWidget_InstumentDetails->setCurrentIndex(1);
    window.resize(1900, 1000);
    QApplication::processEvents();
    // At a window width of 1900 the left column may take at most 280, so the right one must be the
    // wider. The comparison would also catch the spare width being shared out evenly.
    EXPECT_LE(proc.widget_ProcCfgLeft->width(), 280);
    EXPECT_GT(proc.widget_ProcCfgRight->width(), proc.widget_ProcCfgLeft->width());

    // The module page keeps its information box centred both ways.
    inst.stackedWidget_InstumentDetails->setCurrentIndex(2);
    for (const QSize size : {QSize(1243, 830), QSize(1900, 1000)}) {
        window.resize(size);
        QApplication::processEvents();
        // The box lies inside nested parents, so its own centre is first mapped to the page's
        // coordinates. Both points then count from the page's top left corner and can be compared.
        const QPoint box = mod.widget_10->mapTo(inst.stacked_ModuleDetailsPage, mod.widget_10->rect().center());
        const QPoint page = inst.stacked_ModuleDetailsPage->rect().center();
        // Two pixels of play allow for whole-number rounding. QRect::center() of a width of 100
        // starting at 0 is 49, and of 101 it is 50, so an odd box in an even page cannot match
        // exactly.
        EXPECT_LE(qAbs(box.x() - page.x()), 2) << size.width();
        EXPECT_LE(qAbs(box.y() - page.y()), 2) << size.width();
    }
}

TEST_F(MainWindowFormRead, MainMenuItemsAndMarkerPairs)
{
    QListWidget* menu = ui.listView_MainMenu;
    // Fatal, because item(i) returns null past the end and the loop dereferences it three times
    // over.
    ASSERT_EQ(menu->count(), 3);
    const QStringList tips = {QStringLiteral("Configure Instruments"), QStringLiteral("Launch Applications"),
                              QStringLiteral("Record Data")};
    for (int i = 0; i < 3; ++i) {
        // The items carry an icon and no text, so the tooltip is the only wording that names a
        // menu entry. The order of tips is the order of the rows, and it matches the page order of
        // the root stack.
        EXPECT_EQ(menu->item(i)->toolTip(), tips[i]);
        EXPECT_TRUE(menu->item(i)->text().isEmpty());
        EXPECT_FALSE(menu->item(i)->icon().isNull());
        EXPECT_EQ(menu->item(i)->textAlignment(), int(Qt::AlignCenter));
    }
    EXPECT_EQ(menu->viewMode(), QListView::IconMode);
    EXPECT_EQ(menu->gridSize(), QSize(72, 55));
    EXPECT_EQ(menu->iconSize(), QSize(60, 60));
    EXPECT_EQ(menu->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(menu->showDropIndicator());
    EXPECT_TRUE(menu->isWrapping());
    EXPECT_EQ(menu->flow(), QListView::TopToBottom);
    EXPECT_EQ(menu->movement(), QListView::Static);
    EXPECT_TRUE(menu->uniformItemSizes());
    EXPECT_EQ(menu->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(menu->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(menu->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(menu->hasAutoScroll());
    EXPECT_EQ(menu->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(apps.listWidget_Apps->showDropIndicator());
    EXPECT_EQ(apps.listWidget_Apps->flow(), QListView::LeftToRight);
    EXPECT_EQ(apps.listWidget_Apps->gridSize(), QSize(75, 60));

    const QString sheet = menu->styleSheet();
    // Compared character by character, spaces and semicolon included, so a reformatted style sheet
    // fails here even if it would look the same on screen.
    const QString decl = QStringLiteral("background-color: rgb(170, 186, 255);");
    // One occurrence of each marker means that a search for it can find only one place in the
    // sheet. A second copy would make the pairs ambiguous.
    for (const char* marker : {"/*START1*/", "/*END1*/", "/*START2*/", "/*END2*/"})
        EXPECT_EQ(Count(sheet, QLatin1String(marker)), 1) << marker;
    // Nothing may stand between a marker and the declaration, not even a line break, because the
    // three parts are joined before the search.
    EXPECT_TRUE(sheet.contains(QStringLiteral("/*START1*/") + decl + QStringLiteral("/*END1*/")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("/*START2*/") + decl + QStringLiteral("/*END2*/")));
}

TEST_F(MainWindowForm, RetranslatingTwiceLeavesTheFormAsItWas)
{
    // Switched on so that the later check can show that retranslating leaves the sorting flag as
    // it found it, rather than always off.
    ui.listView_MainMenu->setSortingEnabled(true);
    // Moves the mode away from its first entry, "UDP". Without this the check for "UDP" below
    // would hold even if retranslating left the combo box alone.
    net.cbx_NetMode->setCurrentIndex(1);
    window.setWindowTitle(QStringLiteral("changed"));
    // Retranslating writes the form's own text over whatever a page put in the label, so page code
    // has to write its text again after a language change.
    ui.label_VexaErr->setText(QStringLiteral("written by the page code"));
    // Run twice to catch entries that pile up. If the four entries of cbx_NetIP4 were appended and
    // not replaced, two runs would give 4 + 4 + 4 = 12.
    RetranslateAll();
    RetranslateAll();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane Root"));
    EXPECT_EQ(ui.label_VexaErr->text(), QStringLiteral("TextLabel"));
    ASSERT_EQ(ui.listView_MainMenu->count(), 3);
    EXPECT_EQ(ui.listView_MainMenu->item(2)->toolTip(), QStringLiteral("Record Data"));
    EXPECT_TRUE(ui.listView_MainMenu->isSortingEnabled());
    // Combo boxes are refilled, which makes their first item current again.
    EXPECT_EQ(net.cbx_NetIP4->count(), 4);
    EXPECT_EQ(net.cbx_NetMode->count(), 3);
    EXPECT_EQ(net.cbx_NetMode->currentText(), QStringLiteral("UDP"));
    EXPECT_EQ(apps.comboBox_ApplicationsAppSpacesToView->count(), 2);
    // A fifth entry, added at the end, is gone after one more run: the count is back to 4 and the
    // last entry is "Custom". Entries added at run time must therefore be added again after each
    // retranslation.
    net.cbx_NetIP4->addItem(QStringLiteral("added by the page code"));
    RetranslateAll();
    EXPECT_EQ(net.cbx_NetIP4->count(), 4);
    EXPECT_EQ(net.cbx_NetIP4->itemText(3), QStringLiteral("Custom"));
}

TEST_F(MainWindowFormRead, InitialSelections)
{
    // No menu row is current at the start although the root stack already shows page 0, so the
    // menu and the pages do not agree until something selects a row.
    EXPECT_EQ(ui.listView_MainMenu->currentRow(), -1);
    EXPECT_EQ(ui.stackedWidget_AllRootPages->currentIndex(), 0);
    // Index 2 is the module page in the order checked by ObjectsHaveTheirNamesAndClasses, so the
    // details stack does not start on its first page.
    EXPECT_EQ(inst.stackedWidget_InstumentDetails->currentIndex(), 2);
    EXPECT_EQ(apps.stackedWidget_ApplicationsDetailsPages->currentIndex(), 2);
    EXPECT_EQ(apps.stackedWidget_ApplicationsRunningAppDetails->currentIndex(), 0);
    // Both combo boxes start on their first entry, which is also where a retranslation puts them
    // back.
    EXPECT_EQ(net.cbx_NetIP4->currentText(), QStringLiteral("Wired"));
    EXPECT_EQ(net.cbx_NetMode->currentText(), QStringLiteral("UDP"));
    EXPECT_EQ(apps.comboBox_ApplicationsAppSpacesToView->itemText(0), QStringLiteral("Recent"));
    EXPECT_EQ(apps.comboBox_ApplicationsAppSpacesToView->itemText(1), QStringLiteral("Browse"));
}

TEST_F(MainWindowFormRead, TextsIconsAndStyles)
{
    // Some of these are placeholders that stand in the form until other code writes real values.
    // They are compared as exact text, angle brackets included.
    const struct { QLabel* label; const char* text; } labels[] = {
        {ui.label_VexaErr, "TextLabel"},
        {ui.label_2OPX_Status, ""},
        {ui.label_CorvaneTopBarMainIcon, ""},
        {net.label_NetStatus, "<network availability>"},
        {net.label_ActiveInstruments, "0"},
        {net.label_LatencyVal, "0 ms"},
        {net.label_NetRcvdDataRate, "0.0"},
        {mod.label_PortValue, "-not available-"},
        {mod.label_FeStimCalibrationNA, "-not available-"},
        {mod.label_BitRange, "Bit Range :"},
        {apps.label_ApplicationName, "<App Name>"},
        {apps.label_ApplicationsAppSpacesCurrentDirectory, "c:\\some\\directory\\with\\saved\\states"},
        {rec.label_6, "Selected Cameras:"},
    };
    for (const auto& row : labels)
        EXPECT_EQ(row.label->text(), QString::fromLatin1(row.text)) << row.label->objectName().toStdString();
    EXPECT_EQ(ui.label_2OPX_Status->toolTip(), QStringLiteral("2 Instrument Syncronization [Active]"));
    // A QLabel shows either text or a picture, so the empty text in the table above goes together
    // with the pixmap tested here.
    EXPECT_FALSE(ui.label_CorvaneTopBarMainIcon->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(ui.label_CorvaneTopBarMainIcon->hasScaledContents());
    // The four-argument form of arg() fills the markers in one pass. The fields are joined as
    // text, so the zeros that pad the last two to three digits are part of what is checked.
    EXPECT_EQ(QString::fromLatin1("%1.%2.%3.%4")
                  .arg(net.edit_NetIP4_A->text(), net.edit_NetIP4_B->text(), net.edit_NetIP4_C->text(), net.edit_NetIP4_D->text()),
              QStringLiteral("192.168.042.001"));

    const struct { QPushButton* button; const char* tip; QSize iconSize; } buttons[] = {
        {ui.pushButton_TopBarNotificationsGeneral, "Corvane Notifications", QSize(22, 22)},
        {ui.pushButton_TopBarNotificationsInstruments, "Instrument Notifications", QSize(22, 22)},
        {ui.pushButton_TopBarNotificationsApplications, "Application Notifications", QSize(22, 22)},
        {ui.pushButton_TopBarNotificationsFileSave, "File Save Notifications", QSize(22, 22)},
        {ui.pushButton_TopBarShowHelp, "Help", QSize(24, 24)},
        {ui.btn_ShowPreferences, "Settings", QSize(23, 23)},
        {apps.pushButton_LaunchApplication, "Launcn Application", QSize(22, 22)},
    };
    for (const auto& row : buttons) {
        EXPECT_TRUE(row.button->text().isEmpty());
        EXPECT_EQ(row.button->toolTip(), QLatin1String(row.tip));
        EXPECT_EQ(row.button->iconSize(), row.iconSize) << row.tip;
        // An icon object can be non-null and still have no image to draw, for instance when its
        // file is missing. Asking for a pixmap at the button's own icon size proves that there is
        // a picture.
        EXPECT_FALSE(row.button->icon().pixmap(row.iconSize).isNull()) << row.tip;
    }
    EXPECT_TRUE(ui.pushButton_TopBarNotificationsFileSave->styleSheet().contains(QStringLiteral("QPushButton::menu")));
    EXPECT_EQ(mod.btn_StimCalSave->toolTip(),
              QStringLiteral("Clicking this button will save a copy of the entire OPX/Corvane configuration state"));
    for (QPushButton* reset : {net.btn_ResetDataIn, net.btn_ResetCfgIn, net.btn_ResetCfgOut}) {
        EXPECT_EQ(reset->text(), QStringLiteral("reset"));
        EXPECT_EQ(reset->toolTip(), QStringLiteral("Reset packet counts"));
        // The window of this suite is never shown, so this size comes from the form's own settings
        // and not from a layout pass.
        EXPECT_EQ(reset->size(), QSize(40, 16));
    }
    // Group titles end in their state marker, once.
    const struct { QGroupBox* box; const char* title; } groups[] = {
        {net.grpBx_NetTraffic, "Network Info [-]"}, {net.grpBx_NetInfo, "Network Settings [-]"},
        {net.grpBx_NetOpts, "Advanced Options [+]"}, {proc.grpBx_InstConfigs, "Saved Configurations  [-]"},
        {proc.grpBx_InstGThresh, "Global Thresholding  [-]"}, {proc.grpBx_InstDigMirror, "Digital I/O Options [-]"},
        {proc.grpBx_InstStreams, "Data Streams  [-]"}, {proc.grpBx_InstAnlgRouting, "Analog Outputs  [-]"},
        {proc.grpBx_InstDigRouting, "Digital Outputs  [-]"}, {proc.grpBx_InstFastSettle, "Fast Settle Triggers [-]"},
        {proc.grpBx_InstFilts, "Filter Settings [-]"},
    };
    for (const auto& row : groups) {
        EXPECT_EQ(row.box->title(), QLatin1String(row.title));
        // The two counts are added, so exactly one marker of either kind is allowed. "Network Info
        // [-]" gives 1 + 0 and "Advanced Options [+]" gives 0 + 1, while a title with both, or
        // with one repeated, would give 2.
        EXPECT_EQ(row.box->title().count(QStringLiteral("[-]")) + row.box->title().count(QStringLiteral("[+]")), 1);
    }
    // Content widgets are the first item of their group and none is hidden.
    const struct { QGroupBox* box; QWidget* content; } contents[] = {
        {net.grpBx_NetTraffic, net.widget_NetTraffic}, {net.grpBx_NetInfo, net.widget_NetInfo},
        {net.grpBx_NetOpts, net.widget_NetOpts}, {proc.grpBx_InstGThresh, proc.widget_InstGThresh},
        {proc.grpBx_InstDigMirror, proc.widget_InstDigMirror},
        {proc.grpBx_InstStreams, proc.widget_InstrumentsOutputStreamActivationPanel},
    };
    for (const auto& row : contents) {
        // Code that reaches a group's content through the first layout item depends on this
        // position, so a widget or spacer placed ahead of it would break that.
        EXPECT_EQ(row.box->layout()->itemAt(0)->widget(), row.content) << row.content->objectName().toStdString();
        // isHidden() is used because isVisible() is false for everything in a window that was
        // never shown. It holds for widget_NetOpts too, although its group's title carries the
        // "[+]" marker.
        EXPECT_FALSE(row.content->isHidden());
    }
    // QWidget accepts a new layout only while it has none, so code that fills this panel at run
    // time can still install its own.
    EXPECT_TRUE(proc.widget_InstrumentsOutputStreamActivationPanel->layout() == nullptr);
    // With this off, dragging a splitter handle cannot shrink a pane to nothing.
    EXPECT_FALSE(inst.splitter_InstrumentsPageMainSplitter->childrenCollapsible());
    EXPECT_FALSE(rec.splitter_FileSave->childrenCollapsible());
    EXPECT_EQ(inst.splitter_InstrumentsPageMainSplitter->handleWidth(), 2);
    EXPECT_EQ(apps.splitter_ApplicationsRunnableVsRunning->orientation(), Qt::Vertical);
}

TEST_F(MainWindowFormRead, ListsTreesAndTable)
{
    QTreeWidget* tree = inst.tree_NetworkBrowser;
    EXPECT_TRUE(tree->isHeaderHidden());
    // Fatal, like the child count below, because the items are then reached by index without a
    // null check.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), QStringLiteral("Instrument Network"));
    EXPECT_EQ(top->font(0).pointSize(), 14);
    EXPECT_FALSE(top->icon(0).isNull());
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(0)->text(0), QStringLiteral("OPX 1"));
    // Eight children, so child(7) below is the last of them. The second instrument has seven and
    // no icon, which shows that the two entries are not copies of one another.
    EXPECT_EQ(top->child(0)->childCount(), 8);
    EXPECT_EQ(top->child(0)->child(7)->text(0), QStringLiteral("Neural Networks"));
    EXPECT_EQ(top->child(0)->child(7)->font(0).pointSize(), 12);
    EXPECT_EQ(top->child(1)->childCount(), 7);
    EXPECT_TRUE(top->child(1)->icon(0).isNull());
    EXPECT_EQ(tree->indentation(), 10);

    ASSERT_EQ(apps.listWidget_Apps->count(), 2);
    EXPECT_EQ(apps.listWidget_Apps->item(1)->text(), QStringLiteral("Wave Lens"));
    // Two flags joined into one value, so both the horizontal and the vertical part must match.
    EXPECT_EQ(apps.listWidget_Apps->item(1)->textAlignment(), int(Qt::AlignLeft | Qt::AlignTop));
    // RetranslateSkipsPlaceholdersThePageCodeRemoved starts from these five entries and takes away
    // the ones at index 3 and 4.
    EXPECT_EQ(apps.listWidget_ApplicationsSavedAppSpaces->count(), 5);
    EXPECT_EQ(apps.listWidget_ApplicationsSavedAppSpaces->item(3)->text(), QStringLiteral("NHP 0047 - 2012/04/26"));

    QTableWidget* table = apps.tableWidget_ApplicationsRunningApps;
    EXPECT_EQ(table->columnCount(), 0);
    EXPECT_EQ(table->rowCount(), 0);
    // With sorting on, QTableWidget may move a row as soon as a cell in the sort column is set.
    // Code that fills the table must switch sorting off first, or the remaining cells of a row can
    // land in another one.
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    // 21 rows, or the style's smallest row when that is taller.
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), qMax(21, table->verticalHeader()->minimumSectionSize()));
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);

    QTreeWidget* sigs = rec.treeWidget_FileSaveSigSelections;
    EXPECT_TRUE(sigs->isHeaderHidden());
    ASSERT_EQ(sigs->topLevelItemCount(), 2);
    EXPECT_EQ(sigs->topLevelItem(1)->child(0)->text(0), QStringLiteral("Sub Item 2"));
}

TEST_F(MainWindowForm, RetranslateSkipsPlaceholdersThePageCodeRemoved)
{
    // The page code empties the lists and trees it fills itself; a language
    // change afterwards must only touch what is still there.
    inst.tree_NetworkBrowser->clear();
    apps.listWidget_Apps->clear();
    // takeItem() hands the item to the caller, so it has to be deleted here. The higher index goes
    // first: taking 3 first would move the last entry down to 3, and takeItem(4) would then find
    // nothing.
    delete apps.listWidget_ApplicationsSavedAppSpaces->takeItem(4);
    delete apps.listWidget_ApplicationsSavedAppSpaces->takeItem(3);
    // Removes a child but keeps its parent, which tests a gap one level down. takeChild() also
    // passes ownership to the caller, hence the delete.
    delete rec.treeWidget_FileSaveSigSelections->topLevelItem(0)->takeChild(0);
    // Changes an item that stays in place, as a contrast to the removed ones: its text must be
    // overwritten, while the missing items must be skipped.
    rec.treeWidget_FileSaveSigSelections->topLevelItem(1)->setText(0, QStringLiteral("page code"));
    // The tree was cleared above, so this item becomes number 0 and takes the place of the old top
    // item. It has no children, although the placeholder it replaces had two, so retranslating
    // must cope with a parent whose children are gone. The tree owns it.
    auto* kept = new QTreeWidgetItem(inst.tree_NetworkBrowser, {QStringLiteral("OPX 7")});

    RetranslateAll();

    // Still 1, so retranslating writes into what it finds and does not create missing items again.
    EXPECT_EQ(inst.tree_NetworkBrowser->topLevelItemCount(), 1);
    EXPECT_EQ(kept->text(0), QStringLiteral("Instrument Network"));   // position 0 is rewritten
    EXPECT_EQ(apps.listWidget_Apps->count(), 0);
    // Five placeholders less the two taken leaves three, and item 2 is now the last. The texts
    // still match their positions because only entries at the end were removed.
    EXPECT_EQ(apps.listWidget_ApplicationsSavedAppSpaces->count(), 3);
    EXPECT_EQ(apps.listWidget_ApplicationsSavedAppSpaces->item(2)->text(), QStringLiteral("Another Space"));
    // The child taken away has not come back, and the missing child did not stop the following
    // top-level item from getting its text.
    EXPECT_EQ(rec.treeWidget_FileSaveSigSelections->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(rec.treeWidget_FileSaveSigSelections->topLevelItem(1)->text(0), QStringLiteral("This is an item"));

    // The first round lacked only a child. Now the top-level items are gone as well, so a lookup
    // of item 0 gives null and must be handled before its children are asked for.
    rec.treeWidget_FileSaveSigSelections->clear();
    RetranslateAll();
    EXPECT_EQ(rec.treeWidget_FileSaveSigSelections->topLevelItemCount(), 0);
}
