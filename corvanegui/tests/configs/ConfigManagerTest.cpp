// The saved-configuration manager's list, settings and user actions over a
// folder of files saved from the full model: defaults and the settings round
// trip, how files are marked, rebuilds that keep the selection, the buttons'
// enabled states, the keys, the context menu, row tool tips, the panel's
// labels, the default configuration, the folder dialog, renaming and
// deleting.
#include "ConfigManagerTestSupport.h"
#include "MyItemDelegate.h"
#include "Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QMenu>

#include <functional>

using Settings = QMap<QString, QVariant>;

namespace {

// Qt gives no promise about the order of selectedItems, so the rows are sorted to let tests
// compare them with plain ascending lists.
QList<int> SelectedRows(QListWidget* list)
{
    QList<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows << list->row(item);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Clicks the middle of a row. Item views take mouse input on their viewport, and visualItemRect
// uses the same coordinates. With the Control modifier the row is added to the selection instead
// of replacing it. A null item fails the test but returns only from this helper, so the caller
// runs on.
void ClickRow(QListWidget* list, QListWidgetItem* item, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(item).center());
}

// Sends the tool tip event directly instead of hovering and waiting. sendEvent returns after the
// event was handled, so the list's toolTip property can be read at once. pos is in viewport
// coordinates.
QString ToolTipAt(QListWidget* list, const QPoint& pos)
{
    QHelpEvent e(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &e);
    return list->toolTip();
}

} // namespace

// Storage for the fixture's static members, shared by its tests and null at first. sModel is the
// model the managers are built over; sBase holds the file bytes that the cut file is taken from.
VexaCatalogFixture* ManagerTest::sModel = nullptr;
QByteArray* ManagerTest::sBase = nullptr;

// Loads an empty map, so that every value in Settings has to come from the manager's own defaults.
TEST_F(ManagerTest, DefaultsOfAnEmptySettingsMap)
{
    mgr = std::make_unique<TestManager>(sModel, mDir.path(), nullptr, Settings());
    // The form's sample rows are gone once the folder is listed.
    EXPECT_TRUE(Listed({}));
    mgr->LoadSettings(Settings());
    // The whole map is compared, so a key added to or dropped from the settings fails here as well
    // as a changed default.
    const Settings expected = {{QStringLiteral("HideIncompatible"), false},
                               {QStringLiteral("AutosaveEnabled"), false},
                               {QStringLiteral("AutosaveIntervalIdx"), 2},
                               {QStringLiteral("AutosaveOnExitEnabled"), false},
                               // The folder it was made over, not the home folder.
                               {QStringLiteral("CurrentDir"), mDir.path()},
                               {QStringLiteral("EnableDefaultConfig"), false},
                               {QStringLiteral("DefaultConfigFile"), QString()}};
    EXPECT_EQ(mgr->Settings(), expected);
    EXPECT_EQ(W<QLabel>("label_DefaultPath")->text(), QStringLiteral("Default Config: <not set>"));
    EXPECT_FALSE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isEnabled());
    EXPECT_FALSE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isChecked());
    // Stored index 2 is the third entry of the combo box: 1, 5, then 10 minutes.
    EXPECT_EQ(W<QComboBox>("cmboBx_AutoSaveInterval")->currentText(), QStringLiteral("10 min"));
    // The form itself ships with "Clear Default" and "[more]"; the manager replaces both texts.
    EXPECT_EQ(W<QPushButton>("pushButton_DefaultButton")->text(), QStringLiteral("Set Default"));
    EXPECT_EQ(W<QLabel>("label_MoreOptions")->text(), QStringLiteral("less"));
    EXPECT_TRUE(W<QWidget>("widget_SaveDlg")->isHidden());
    EXPECT_TRUE(W<QWidget>("textEdit_DlgComments")->isHidden());
    EXPECT_FALSE(W<QWidget>("widget_AutoSave")->isHidden());
    EXPECT_EQ(mgr->List()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(mgr->List()->itemDelegate()->metaObject()->className(), QByteArray("MyItemDelegate"));
    EXPECT_EQ(W<QLabel>("label_CurDir")->toolTip(),
              QStringLiteral("Current Directory: %1").arg(QDir::toNativeSeparators(mDir.path())));
    // The list follows its folder on this timer, twice a second. The tests that wait for the list
    // to change depend on it running.
    EXPECT_TRUE(mgr->mUpdateTimer.isActive());
    EXPECT_EQ(mgr->mUpdateTimer.interval(), 500);
}

TEST_F(ManagerTest, SettingsRoundTripAndBadValues)
{
    // The default file has to exist before the settings are loaded, because a default whose file
    // is missing is dropped, as the end of this test shows.
    Put(QStringLiteral("a"), Identical);
    const Settings stored = {{QStringLiteral("HideIncompatible"), true},
                             {QStringLiteral("AutosaveEnabled"), true},
                             {QStringLiteral("AutosaveIntervalIdx"), 3},
                             {QStringLiteral("AutosaveOnExitEnabled"), true},
                             {QStringLiteral("CurrentDir"), mDir.path()},
                             {QStringLiteral("EnableDefaultConfig"), true},
                             {QStringLiteral("DefaultConfigFile"), PathOf(QStringLiteral("a"))}};
    // Every value here differs from its default except the folder, which is the one already in
    // use.
    Make(stored);
    EXPECT_EQ(mgr->Settings(), stored);
    // Switching autosave on ran a pass at once.
    ASSERT_EQ(writer.paths.size(), 1);
    EXPECT_TRUE(QFileInfo(writer.paths[0]).fileName().startsWith(QStringLiteral("Autosaved (")));
    EXPECT_EQ(writer.comments[0], QStringLiteral("Autosaved by Corvane."));
    EXPECT_EQ(W<QLabel>("label_DefaultPath")->text(), QStringLiteral("Default Config: ") + PathOf(QStringLiteral("a")));
    EXPECT_TRUE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isEnabled());

    // Loading what Settings gave changes nothing.
    mgr->LoadSettings(mgr->Settings());
    EXPECT_EQ(mgr->Settings(), stored);

    // An interval that is no choice falls back to 10 minutes; a default
    // file that went away is forgotten with its start-up load.
    for (const QVariant& bad : {QVariant(9), QVariant(-1), QVariant(QStringLiteral("x"))}) {
        Settings s = stored;
        s.insert(QStringLiteral("AutosaveIntervalIdx"), bad);
        // Autosave is switched off here so that the loop concerns only the interval and the
        // default file.
        s.insert(QStringLiteral("AutosaveEnabled"), false);
        // No file of this name was written. The map still asks for the start-up load, which must
        // nevertheless read back as off.
        s.insert(QStringLiteral("DefaultConfigFile"), PathOf(QStringLiteral("gone")));
        mgr->LoadSettings(s);
        EXPECT_EQ(mgr->Settings().value(QStringLiteral("AutosaveIntervalIdx")), QVariant(2));
        EXPECT_EQ(mgr->Settings().value(QStringLiteral("DefaultConfigFile")), QVariant(QString()));
        EXPECT_EQ(mgr->Settings().value(QStringLiteral("EnableDefaultConfig")), QVariant(false));
        EXPECT_EQ(W<QLabel>("label_DefaultPath")->text(), QStringLiteral("Default Config: <not set>"));
        EXPECT_FALSE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isEnabled());
    }
}

// Covers how each kind of file is marked: b stays compatible but turns italic, while c and f lose
// all their flags. The same files are then listed with the hide option on and off.
TEST_F(ManagerTest, RowsMarkCompatibilityAndIncompatibleOnesHide)
{
    Put(QStringLiteral("a"), Identical);
    Put(QStringLiteral("b"), PartNumber);
    Put(QStringLiteral("c"), OtherType);
    Put(QStringLiteral("d"), SchemaInvalid);
    Put(QStringLiteral("e"), Firmware7);
    Put(QStringLiteral("f"), Firmware8);
    Put(QStringLiteral("Z"), Identical);
    Make();
    // The watcher's order: by character codes, upper case first; the file
    // that fails validation is listed too, marked (see the next test).
    ASSERT_TRUE(Listed({"Z", "a", "b", "c", "d", "e", "f"})) << mgr->ListedConfigs().join(',').toStdString();
    // The expected look of a readable file's row. d is left out because it is unreadable and
    // marked in another way.
    struct Row
    {
        const char* name;
        bool compatible;
        bool italic;
    };
    for (const Row& r : {Row{"Z", true, false}, Row{"a", true, false}, Row{"b", true, true},
                         Row{"c", false, false}, Row{"e", true, false}, Row{"f", false, false}}) {
        SCOPED_TRACE(r.name);
        QListWidgetItem* item = mgr->Row(QLatin1String(r.name));
        ASSERT_NE(item, nullptr);
        if (r.compatible) {
            EXPECT_TRUE(item->flags() & Qt::ItemIsEditable);
            EXPECT_TRUE(item->flags() & Qt::ItemIsSelectable);
            EXPECT_TRUE(item->flags() & Qt::ItemIsEnabled);
        } else {
            // Without any flags the row is greyed and can be neither selected nor edited.
            EXPECT_EQ(item->flags(), Qt::NoItemFlags);
        }
        EXPECT_EQ(item->font().italic(), r.italic);
    }
    // From here to Cancel the test poses the panel for two pictures. The cancel matters to the
    // rest, since an open save entry keeps Load and Delete disabled.
    ClickRow(mgr->List(), mgr->Row(QStringLiteral("a")));
    TestUtil::Screenshot(mgr.get(), QStringLiteral("config-manager"));
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    W<QLineEdit>("lineEdit_Name")->setText(QStringLiteral("My configuration"));
    QTest::mousePress(W<QLabel>("label_InstrumentsConfigurationsDialogTextEditTitle"), Qt::LeftButton);
    W<QTextEdit>("textEdit_DlgComments")->setPlainText(QStringLiteral("Two front ends, 30 kHz"));
    TestUtil::Screenshot(mgr.get(), QStringLiteral("config-manager-save-entry"));
    W<QPushButton>("pushButton_Cancel")->click();

    // An incompatible row cannot be chosen.
    mgr->List()->clearSelection();
    // The row has no selectable flag, so the click leaves the selection empty and Load off.
    ClickRow(mgr->List(), mgr->Row(QStringLiteral("c")));
    EXPECT_TRUE(mgr->SelectedConfigs().isEmpty());
    EXPECT_FALSE(W<QPushButton>("button_ConfigLoad")->isEnabled());

    QTest::mouseClick(W<QCheckBox>("checkBox_HideIncompatible"), Qt::LeftButton);
    // Hiding takes out c and f, which are incompatible, and d, which is unreadable. b stays,
    // because italics alone do not make a file incompatible.
    EXPECT_EQ(mgr->ListedConfigs(), (QStringList{"Z", "a", "b", "e"}));
    QTest::mouseClick(W<QCheckBox>("checkBox_HideIncompatible"), Qt::LeftButton);
    EXPECT_EQ(mgr->ListedConfigs(), (QStringList{"Z", "a", "b", "c", "d", "e", "f"}));
}

// A file cut in the middle and one that is well formed but not valid are
// listed, marked unreadable with their reasons; loading either names the
// file and the cause, and restores nothing.
TEST_F(ManagerTest, UnreadableFilesAreListedWithTheirReasonAndLoadingOneSaysWhy)
{
    Put(QStringLiteral("good"), Identical);
    // Half of the bytes ends the XML before its root element is closed, so the parser fails. The
    // other bad file parses and fails only at validation.
    Put(QStringLiteral("cut"), sBase->left(sBase->size() / 2));
    Put(QStringLiteral("malformed"), SchemaInvalid);
    Make();
    ASSERT_TRUE(Listed({"cut", "good", "malformed"})) << mgr->ListedConfigs().join(',').toStdString();

    struct Row
    {
        const char* name;
        const char* cause;  // the start of the reason shown
    };
    // Only the beginning of each reason is fixed; the rest, which may hold parser wording or
    // positions, is left open.
    const Row rows[] = {{"cut", "not well-formed XML: "}, {"malformed", "Element vexa_idx "}};
    QListWidget* list = mgr->List();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The last load's marker goes with a refresh, which rebuilds the rows.
        list->clearSelection();
        // Asks for the refresh directly instead of waiting for the timer. The item is looked up
        // afterwards because the rebuild replaces the row objects.
        mgr->Update(false);
        QListWidgetItem* item = mgr->Row(QLatin1String(r.name));
        ASSERT_NE(item, nullptr);
        // The reason travels with the row under this role. A readable file's row has no value
        // there, which is how the end of this test recognises the mended file.
        const QString reason = item->data(MyItemDelegate::UnreadableRole).toString();
        EXPECT_TRUE(reason.startsWith(QLatin1String(r.cause))) << reason.toStdString();
        // Chosen to be deleted or loaded, never renamed in place.
        EXPECT_TRUE(item->flags() & Qt::ItemIsSelectable);
        EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
        // The row reads its name and the mark; its tool tip the reason.
        EXPECT_EQ(MyItemDelegate::DisplayText(item->text(), reason),
                  QStringLiteral("%1   [unreadable: %2]").arg(QLatin1String(r.name), reason));
        EXPECT_EQ(ToolTipAt(list, list->visualItemRect(item).center()),
                  QStringLiteral("This configuration file cannot be read:\n%1\n\nFile: [%2.wfg]")
                      .arg(reason, QLatin1String(r.name)));

        ClickRow(list, item);
        // A click on a disabled button does nothing, so the test stops here instead of failing
        // later on a message that never came.
        ASSERT_TRUE(W<QPushButton>("button_ConfigLoad")->isEnabled());
        // Forgets the questions of the previous round, so that the count of 1 below belongs to
        // this load alone.
        prompt.Clear();
        W<QPushButton>("button_ConfigLoad")->click();
        ASSERT_EQ(prompt.Count(), 1);
        const QString told = prompt.Last().text;
        EXPECT_TRUE(told.startsWith(QStringLiteral("ERROR: Could not load configuration.<br>File: [%1]<br>Cause: ")
                                        .arg(QDir::toNativeSeparators(PathOf(QLatin1String(r.name))))))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(r.cause))) << told.toStdString();
        // A restore that gets under way leaves a helper here and disables the panel. Both checks
        // together show that this load stopped before that point.
        EXPECT_EQ(mgr->mConfigHelper, nullptr);
        EXPECT_TRUE(mgr->isEnabled());
    }
    TestUtil::Screenshot(mgr.get(), QStringLiteral("config-manager-unreadable"));

    // A file mended in place is a configuration again; hiding the
    // incompatible files hides the unreadable ones.
    Put(QStringLiteral("cut"), Identical);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return mgr->Row(QStringLiteral("cut")) &&
                     mgr->Row(QStringLiteral("cut"))->data(MyItemDelegate::UnreadableRole).isNull(); },
        60000));
    EXPECT_TRUE(mgr->Row(QStringLiteral("cut"))->flags() & Qt::ItemIsEditable);
    QTest::mouseClick(W<QCheckBox>("checkBox_HideIncompatible"), Qt::LeftButton);
    EXPECT_EQ(mgr->ListedConfigs(), (QStringList{"cut", "good"}));
}

// Load needs a single selected row, but a rebuild that leaves one row selected must not enable it.
// Here a selection of two shrinks to one through changes in the folder, not through a click.
TEST_F(ManagerTest, RebuildKeepsTheSelectionWithoutEnablingLoad)
{
    for (const char* name : {"a", "b", "c"})
        Put(QLatin1String(name), Identical);
    Make();
    ASSERT_TRUE(Listed({"a", "b", "c"}));
    QListWidget* list = mgr->List();
    ClickRow(list, mgr->Row(QStringLiteral("a")));
    EXPECT_TRUE(W<QPushButton>("button_ConfigLoad")->isEnabled());
    // Control adds c to a. With two rows selected Load goes off again, as it restores a single
    // file.
    ClickRow(list, mgr->Row(QStringLiteral("c")), Qt::ControlModifier);
    EXPECT_EQ(mgr->SelectedConfigs().size(), 2);
    EXPECT_FALSE(W<QPushButton>("button_ConfigLoad")->isEnabled());

    // c becomes incompatible: a rebuild gives its row no flags, which also
    // takes it out of the selection, and a alone stays selected, with Load
    // still off (only the user's choice turns it on); so after b goes.
    Put(QStringLiteral("c"), OtherType);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mgr->Row(QStringLiteral("c"))->flags() == Qt::NoItemFlags; }, 60000));
    // Removing b forces another rebuild while a is selected, to show that the selection also
    // survives a change in the number of rows.
    ASSERT_TRUE(QFile::remove(PathOf(QStringLiteral("b"))));
    ASSERT_TRUE(Listed({"a", "c"}));
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"a"});
    EXPECT_FALSE(W<QPushButton>("button_ConfigLoad")->isEnabled());
    EXPECT_FALSE(W<QPushButton>("pushButton_DefaultButton")->isEnabled());
    // Delete works on any number of selected rows, so it stays on while the two buttons that need
    // a choice of one row are off.
    EXPECT_TRUE(W<QPushButton>("button_ConfigDelete")->isEnabled());
}

// A file rewritten under its name is shown as it now compares: a row can
// come back from incompatible, and gains and loses its italics.
TEST_F(ManagerTest, RowsFollowAFileRewrittenUnderItsName)
{
    Put(QStringLiteral("b"), Identical);
    Put(QStringLiteral("c"), OtherType);
    Make();
    ASSERT_TRUE(Listed({"b", "c"}));
    ASSERT_EQ(mgr->Row(QStringLiteral("c"))->flags(), Qt::NoItemFlags);
    // Looks the row up on every poll. A rebuild replaces the items, so a pointer kept from an
    // earlier pass could point to a deleted row.
    auto row = [this](const char* name) { return mgr->Row(QLatin1String(name)); };
    Put(QStringLiteral("c"), Identical);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return row("c") && (row("c")->flags() & Qt::ItemIsSelectable); }, 60000));
    // A file of this kind remains selectable and is told apart by its italics, so the font is what
    // the wait has to watch.
    Put(QStringLiteral("b"), PartNumber);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return row("b") && row("b")->font().italic(); }, 60000));
    Put(QStringLiteral("b"), Identical);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return row("b") && !row("b")->font().italic(); }, 60000));
}

// Runs through the states of the panel and compares the buttons in each. Each row of the table
// starts without a selection and with the save entry closed, so the rows do not depend on their
// order.
TEST_F(ManagerTest, ButtonsFollowTheSelectionAndTheSaveEntry)
{
    struct Row
    {
        const char* what;
        // Brings the panel into the state to be checked. It takes the running test as its argument
        // to reach the manager and the widgets.
        std::function<void(ManagerTest*)> act;
        // Whether Save, Delete, Load and the default button are expected to be enabled.
        bool save, del, load, deflt;
    };
    auto click = [](const char* name, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Name and modifiers are captured by copy, because the returned action runs after click
        // has returned.
        return [=](ManagerTest* t) { ClickRow(t->mgr->List(), t->mgr->Row(QLatin1String(name)), mods); };
    };
    const Row rows[] = {
        {"nothing selected", [](ManagerTest*) {}, true, false, false, false},
        {"one row", click("a"), true, true, true, true},
        {"two rows", [&](ManagerTest* t) { click("a")(t); click("b", Qt::ControlModifier)(t); }, true, true, false,
         false},
        {"save entry open", [&](ManagerTest* t) { click("a")(t); t->W<QPushButton>("button_ConfigSaveCurrent")->click(); },
         false, false, false, false},
        {"save entry cancelled",
         [&](ManagerTest* t) {
             click("a")(t);
             t->W<QPushButton>("button_ConfigSaveCurrent")->click();
             t->W<QPushButton>("pushButton_Cancel")->click();
         },
         true, false, false, false},
    };
    Put(QStringLiteral("a"), Identical);
    Put(QStringLiteral("b"), Identical);
    Make();
    ASSERT_TRUE(Listed({"a", "b"}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        mgr->List()->clearSelection();
        r.act(this);
        EXPECT_EQ(W<QPushButton>("button_ConfigSaveCurrent")->isEnabled(), r.save);
        EXPECT_EQ(W<QPushButton>("button_ConfigDelete")->isEnabled(), r.del);
        EXPECT_EQ(W<QPushButton>("button_ConfigLoad")->isEnabled(), r.load);
        EXPECT_EQ(W<QPushButton>("pushButton_DefaultButton")->isEnabled(), r.deflt);
        // Browsing stays possible in every one of these states, even with the save entry open.
        EXPECT_TRUE(W<QPushButton>("button_ConfigBrowse")->isEnabled());
        // A save entry left open would keep the buttons off in the next row of the table.
        if (mgr->mSaving)
            W<QPushButton>("pushButton_Cancel")->click();
    }
}

// A rebuild replaces the rows and would take an open editor with it. So while a rename is under
// way the list must hold back a change of the folder, then catch up once the editor closes.
TEST_F(ManagerTest, RefreshWaitsForAnOpenRenameEditor)
{
    Put(QStringLiteral("a"), Identical);
    Make();
    ASSERT_TRUE(Listed({"a"}));
    ClickRow(mgr->List(), mgr->Row(QStringLiteral("a")));
    QTest::keyClick(mgr->List(), Qt::Key_Return);
    ASSERT_TRUE(mgr->mEditing);
    // The view creates its in-place editor as a child of the viewport, which is where it has to be
    // looked for.
    QLineEdit* editor = mgr->List()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    Put(QStringLiteral("b"), Identical);
    // A wait that is meant to run out: 2500 ms spans about five ticks of the 500 ms timer, and b
    // must not appear in any of them.
    EXPECT_FALSE(Listed({"a", "b"}, 2500));
    // A refresh asked for directly is turned down as well, and says so by returning false.
    EXPECT_FALSE(mgr->Update(false));
    // Escape gives the rename up, so a.wfg must still be there at the end while the held-back b
    // now appears.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(mgr->mEditing);
    EXPECT_TRUE(Listed({"a", "b"}));
    EXPECT_TRUE(QFileInfo::exists(PathOf(QStringLiteral("a"))));
}

TEST_F(ManagerTest, KeysSelectLoadAndDelete)
{
    for (const char* name : {"a", "b", "c"})
        Put(QLatin1String(name), Identical);
    Make();
    ASSERT_TRUE(Listed({"a", "b", "c"}));
    QListWidget* list = mgr->List();
    list->setFocus();

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(list), (QList<int>{0, 1, 2}));
    EXPECT_FALSE(W<QPushButton>("button_ConfigLoad")->isEnabled());
    // Load, rename and Return need one row: with three nothing happens.
    for (auto key : {std::make_pair(Qt::Key_L, Qt::ControlModifier), std::make_pair(Qt::Key_L, Qt::NoModifier),
                     std::make_pair(Qt::Key_Return, Qt::NoModifier)})
        QTest::keyClick(list, key.first, key.second);
    // No helper, no editor and an unchanged row text together show that none of the three keys
    // began anything.
    EXPECT_EQ(mgr->mConfigHelper, nullptr);
    EXPECT_FALSE(mgr->mEditing);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("a"));

    // Shift with an arrow is the list's own: the selection grows.
    list->clearSelection();
    ClickRow(list, list->item(0));
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(list), (QList<int>{0, 1}));

    // Delete takes the selected files and selects the row after them.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("a"))));
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("b"))));
    ASSERT_TRUE(Listed({"c"}));
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"c"});
    // No question was put to the user: the Delete key removes the files without asking.
    EXPECT_EQ(prompt.Count(), 0);

    // Control+L with one row starts its restore.
    ClickRow(list, mgr->Row(QStringLiteral("c")));
    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(mgr->mConfigHelper, nullptr);
    // While the restore runs, the row's text carries this suffix and the whole panel is disabled.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("c     loading..."));
    EXPECT_FALSE(mgr->isEnabled());
}

TEST_F(ManagerTest, ArrowKeysMoveTheSingleSelection)
{
    struct Row
    {
        const char* what;
        int rows;
        QList<int> before;
        Qt::Key key;
        QList<int> after;
    };
    // A move starts from the edge of the selection: from rows 3 to 5, Up gives 2 and Down gives 6.
    // With nothing selected, Down gives 1 rather than 0, limited to the last row, so a single-row
    // list gives 0. Left and Right go to the first and last row.
    const Row table[] = {
        {"down from none", 7, {}, Qt::Key_Down, {1}},
        {"up from none", 7, {}, Qt::Key_Up, {0}},
        {"left from none", 7, {}, Qt::Key_Left, {0}},
        {"right from none", 7, {}, Qt::Key_Right, {6}},
        {"up on the first", 7, {0}, Qt::Key_Up, {0}},
        {"down on the last", 7, {6}, Qt::Key_Down, {6}},
        {"up from a range", 7, {3, 4, 5}, Qt::Key_Up, {2}},
        {"down from a range", 7, {3, 4, 5}, Qt::Key_Down, {6}},
        {"down with one row", 1, {}, Qt::Key_Down, {0}},
        {"down on an empty list", 0, {}, Qt::Key_Down, {}},
    };
    Make();
    // No row count is -1, so the first entry of the table always fills the folder.
    int listed = -1;
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // The folder is refilled only when the number of rows changes. The table is grouped by
        // that number, so this happens three times, for 7, 1 and 0 rows.
        if (r.rows != listed) {
            for (const QString& f : Files())
                QFile::remove(mDir.filePath(f));
            QStringList names;
            for (int i = 0; i < r.rows; ++i) {
                names << QStringLiteral("r%1").arg(i);
                Put(names.last(), Identical);
            }
            ASSERT_TRUE(Listed(names));
            listed = r.rows;
        }
        QListWidget* list = mgr->List();
        list->clearSelection();
        // Selecting through the items allows any starting selection, including the empty one,
        // without simulated clicks.
        for (int row : r.before)
            list->item(row)->setSelected(true);
        // The selection handler sets Load: off before the move.
        W<QPushButton>("button_ConfigLoad")->setEnabled(false);
        QTest::keyClick(list, r.key);
        EXPECT_EQ(SelectedRows(list), r.after);
        // A move is not a choice: Load stays off.
        EXPECT_FALSE(W<QPushButton>("button_ConfigLoad")->isEnabled());
    }
}

TEST_F(ManagerTest, ContextMenuEntriesAndChoices)
{
    for (const char* name : {"a", "b", "c"})
        Put(QLatin1String(name), Identical);
    Make();
    ASSERT_TRUE(Listed({"a", "b", "c"}));
    QListWidget* list = mgr->List();
    // Builds the menu without opening it and returns its texts. The test owns the menu, hence the
    // unique_ptr. Each action must carry the names selected when the menu was built, since those
    // are what the choice will act on.
    auto entries = [&] {
        std::unique_ptr<QMenu> menu(mgr->BuildContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << a->text();
            EXPECT_TRUE(a->isEnabled());
            EXPECT_EQ(a->data().toStringList(), mgr->SelectedConfigs());
        }
        return texts;
    };
    // With nothing selected the menu has no entries at all, rather than disabled ones.
    EXPECT_EQ(entries(), QStringList());
    ClickRow(list, mgr->Row(QStringLiteral("a")));
    EXPECT_EQ(entries(), (QStringList{"Load", "Delete"}));
    ClickRow(list, mgr->Row(QStringLiteral("b")), Qt::ControlModifier);
    // With two rows Load is left out, matching the Load button, which needs exactly one.
    EXPECT_EQ(entries(), QStringList{"Delete"});

    // Run at a click, the menu deletes the selection.
    prompt.AnswerMenu(QStringLiteral("Delete"));
    // Emits the signal that a right click would cause. a and b are both selected, so choosing
    // Delete removes both and leaves c.
    emit list->customContextMenuRequested(list->visualItemRect(mgr->Row(QStringLiteral("b"))).center());
    EXPECT_EQ(prompt.Last().kind, CorvaneScriptedPrompt::PopupMenu);
    EXPECT_EQ(prompt.Last().entries, QStringList{"Delete"});
    EXPECT_EQ(Files(), QStringList{"c.wfg"});

    // "Load" restores the one row.
    ASSERT_TRUE(Listed({"c"}));
    ClickRow(list, mgr->Row(QStringLiteral("c")));
    prompt.AnswerMenu(QStringLiteral("Load"));
    mgr->ShowCustomContextMenu(QPoint(5, 5));
    EXPECT_NE(mgr->mConfigHelper, nullptr);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("c     loading..."));
}

TEST_F(ManagerTest, RowToolTips)
{
    Put(QStringLiteral("plain"), Identical);
    // The name already carries a time, and the tip expected for it below has no "Created" line.
    Put(QStringLiteral("EndOfSession (Jan 01 - 1.05PM)"), Identical);
    Put(QStringLiteral("bad"), OtherType);
    // Saved with an empty comment, for which the tip shows "Saved By User" in the comment's place.
    ASSERT_TRUE(VexaNetworkConfigHelper::SaveNetworkConfig(sModel, PathOf(QStringLiteral("quiet")), QString()));
    Make();
    // The capital E sorts ahead of the lower-case names.
    ASSERT_TRUE(Listed({"EndOfSession (Jan 01 - 1.05PM)", "bad", "plain", "quiet"}));
    QListWidget* list = mgr->List();
    auto tip = [&](const char* name) {
        return ToolTipAt(list, list->visualItemRect(mgr->Row(QLatin1String(name))).center());
    };
    const QString description = VexaNetworkConfigHelper::DescriptionTextFromFile(PathOf(QStringLiteral("plain")));
    // An empty description would make the comparisons below pass without showing that the tip
    // includes it.
    ASSERT_FALSE(description.isEmpty());
    // Taken from the file's own time, so the test does not depend on when it runs. The C locale
    // keeps the month in English on any system.
    const QString created = QLocale::c().toString(QFileInfo(PathOf(QStringLiteral("plain"))).lastModified(),
                                                  QStringLiteral("MMM dd - h.mmAP"));
    EXPECT_EQ(tip("plain"), QStringLiteral("File: [plain.wfg]\n\nCreated (%1)\n----------------------\nsaved for "
                                           "the tests\n----------------------\n")
                                    .arg(created) +
                                description);
    EXPECT_EQ(tip("EndOfSession (Jan 01 - 1.05PM)"),
              QStringLiteral("File: [EndOfSession (Jan 01 - 1.05PM).wfg]\n\n----------------------\nsaved for the "
                             "tests\n----------------------\n") +
                  description);
    EXPECT_TRUE(tip("quiet").contains(QStringLiteral("\n----------------------\nSaved By User\n----------------------\n")));
    EXPECT_TRUE(tip("bad").startsWith(QStringLiteral("This configuration file is NOT COMPATIBLE\nwith the current "
                                                     "instrument configuration.\n\nFile: [bad.wfg]\n")));
    // Three pixels above the bottom edge of the viewport, below the four rows, where there is no
    // item and the general hint appears.
    EXPECT_EQ(ToolTipAt(list, QPoint(5, list->viewport()->height() - 3)),
              QStringLiteral("Select one or more configurations..."));
    // A row whose file went before the list caught up.
    mgr->mUpdateTimer.stop();
    // With the timer and the checker both stopped the list cannot notice the removal, so the row
    // stays and can be asked for its tip.
    mgr->StopChecker();
    ASSERT_TRUE(QFile::remove(PathOf(QStringLiteral("plain"))));
    EXPECT_EQ(tip("plain"), QStringLiteral("Could not locate file for this configuration."));
}

// The two labels act as buttons: a mouse press is enough to switch the options or the comment
// field, and the label's text tells the present state.
TEST_F(ManagerTest, LabelsOpenAndCloseTheOptionsAndTheComment)
{
    Make();
    QLabel* more = W<QLabel>("label_MoreOptions");
    QWidget* options = W<QWidget>("widget_AutoSave");
    QTest::mousePress(more, Qt::LeftButton);
    EXPECT_TRUE(options->isHidden());
    EXPECT_EQ(more->text(), QStringLiteral("more"));
    QTest::mousePress(more, Qt::LeftButton);
    EXPECT_FALSE(options->isHidden());
    EXPECT_EQ(more->text(), QStringLiteral("less"));

    // The save entry hides the options, and the label does not open them.
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    EXPECT_TRUE(options->isHidden());
    // While the save entry is open this press has no effect, and the label goes on reading "more"
    // to match the hidden options.
    QTest::mousePress(more, Qt::LeftButton);
    EXPECT_TRUE(options->isHidden());
    EXPECT_EQ(more->text(), QStringLiteral("more"));

    QLabel* title = W<QLabel>("label_InstrumentsConfigurationsDialogTextEditTitle");
    QWidget* comment = W<QWidget>("textEdit_DlgComments");
    QTest::mousePress(title, Qt::LeftButton);
    EXPECT_FALSE(comment->isHidden());
    EXPECT_EQ(title->text(), QStringLiteral("comment [-]"));
    QTest::mousePress(title, Qt::LeftButton);
    EXPECT_TRUE(comment->isHidden());
    EXPECT_EQ(title->text(), QStringLiteral("comment [+]"));
}

TEST_F(ManagerTest, DefaultConfigurationIsSetAndForgottenWithItsFile)
{
    Put(QStringLiteral("a"), Identical);
    Put(QStringLiteral("b"), Identical);
    Make();
    ASSERT_TRUE(Listed({"a", "b"}));
    ClickRow(mgr->List(), mgr->Row(QStringLiteral("a")));
    // Setting a default also ticks and enables the start-up load; no separate step is needed.
    W<QPushButton>("pushButton_DefaultButton")->click();
    EXPECT_EQ(W<QLabel>("label_DefaultPath")->text(), QStringLiteral("Default Config: ") + PathOf(QStringLiteral("a")));
    EXPECT_TRUE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isEnabled());
    EXPECT_EQ(mgr->Settings().value(QStringLiteral("DefaultConfigFile")).toString(), PathOf(QStringLiteral("a")));
    EXPECT_EQ(W<QPushButton>("pushButton_DefaultButton")->text(), QStringLiteral("Set Default"));

    // Unchecking only switches the start-up load off.
    W<QCheckBox>("checkBox_EnableDefaultLoad")->click();
    EXPECT_FALSE(mgr->mEnableDefaultConfig);
    // The path is kept with the load switched off, so ticking the box again needs no new choice of
    // file.
    EXPECT_EQ(mgr->Settings().value(QStringLiteral("DefaultConfigFile")).toString(), PathOf(QStringLiteral("a")));

    // a is still selected. Deleting the default's file must clear the path and untick and disable
    // the box, or the settings would name a file that no longer exists.
    W<QPushButton>("button_ConfigDelete")->click();
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("a"))));
    EXPECT_EQ(W<QLabel>("label_DefaultPath")->text(), QStringLiteral("Default Config: <not set>"));
    EXPECT_FALSE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("checkBox_EnableDefaultLoad")->isEnabled());
    EXPECT_EQ(mgr->Settings().value(QStringLiteral("DefaultConfigFile")).toString(), QString());
    // The row after the deleted one is selected.
    ASSERT_TRUE(Listed({"b"}));
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"b"});
}

TEST_F(ManagerTest, DeletingRowsSelectsTheNext)
{
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        names << QStringLiteral("r%1").arg(i);
        Put(names.last(), Identical);
    }
    Make();
    ASSERT_TRUE(Listed(names));
    // Returns the number of files deleted. r5, the row after the gap, is selected straight away,
    // before the list has dropped r3 and r4.
    EXPECT_EQ(mgr->DeleteConfigs({QStringLiteral("r3"), QStringLiteral("r4")}), 2);
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"r5"});
    // The list follows the folder once the watcher has seen it.
    names.removeAll(QStringLiteral("r3"));
    names.removeAll(QStringLiteral("r4"));
    ASSERT_TRUE(Listed(names));
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"r5"});
    // The last rows: the row before them.
    EXPECT_EQ(mgr->DeleteConfigs({QStringLiteral("r5"), QStringLiteral("r6")}), 2);
    // r5 was selected before and its row is still listed, so it shows up beside r2 until the
    // refresh removes it.
    EXPECT_EQ(mgr->SelectedConfigs(), (QStringList{"r5", "r2"}));
    ASSERT_TRUE(Listed({"r0", "r1", "r2"}));
    EXPECT_EQ(mgr->SelectedConfigs(), QStringList{"r2"});
    // A name with a path in it is no file of the folder.
    Put(QStringLiteral("kept"), Identical);
    // The path leads back into the folder to the existing file, so the 0 shows that the name was
    // refused, not that the file was not found.
    EXPECT_EQ(mgr->DeleteConfigs({QStringLiteral("../") + QFileInfo(mDir.path()).fileName() + QStringLiteral("/kept")}), 0);
    EXPECT_TRUE(QFileInfo::exists(PathOf(QStringLiteral("kept"))));
}

TEST_F(ManagerTest, BrowseChangesTheListedFolder)
{
    QTemporaryDir other;
    // Written to the second folder, with a name not used in the first, so the list tells which
    // folder it is showing.
    Put(QStringLiteral("elsewhere"), Bytes(Identical), other.path());
    Put(QStringLiteral("here"), Identical);
    Make();
    ASSERT_TRUE(Listed({"here"}));
    // Cancelled: nothing changes.
    W<QPushButton>("button_ConfigBrowse")->click();
    // No answer was prepared, which the scripted prompt treats as a cancelled dialog.
    EXPECT_EQ(prompt.Last().kind, CorvaneScriptedPrompt::Directory);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Select a directory."));
    EXPECT_EQ(prompt.Last().dir, QDir(mDir.path()).absolutePath());
    EXPECT_EQ(mgr->CurrentDir(), mDir.path());

    prompt.AnswerFiles({other.path()});
    W<QPushButton>("button_ConfigBrowse")->click();
    EXPECT_EQ(mgr->CurrentDir(), other.path());
    EXPECT_TRUE(Listed({"elsewhere"}));
    // The new folder also goes into the settings, so it can be restored by a later load.
    EXPECT_EQ(mgr->Settings().value(QStringLiteral("CurrentDir")).toString(), other.path());
}

TEST_F(ManagerTest, RenamingInPlace)
{
    struct Row
    {
        const char* typed;
        const char* file;     // the file a.wfg becomes; nullptr: unchanged
        bool refusedWithBox;  // the name is no plain file name
    };
    // "c.wfg" gives c.wfg, so a typed extension is not doubled. "taken" is turned down without a
    // box because that file exists. The names with a path in them, ".." and the empty name are
    // refused with a box. Typing "a" again changes nothing and asks nothing.
    const Row rows[] = {
        {"b", "b.wfg", false},        {"c.wfg", "c.wfg", false}, {"taken", nullptr, false},
        {"x/y", nullptr, true},       {"..", nullptr, true},     {"", nullptr, true},
        {"../escape", nullptr, true}, {"a", "a.wfg", false},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Every round starts from the same two files, whatever the previous one renamed.
        for (const QString& f : Files())
            QFile::remove(mDir.filePath(f));
        Put(QStringLiteral("a"), Identical);
        Put(QStringLiteral("taken"), Identical);
        ASSERT_TRUE(Listed({"a", "taken"}));
        // Kept to show that no rename overwrites the other file, in particular the one that types
        // its name.
        const QByteArray before = ReadFile(PathOf(QStringLiteral("taken")));
        // The prompt's count runs on over the rounds, so each round looks only at the difference.
        const int questions = prompt.Count();
        QListWidget* list = mgr->List();
        ClickRow(list, mgr->Row(QStringLiteral("a")));
        QTest::keyClick(list, Qt::Key_Return);
        auto* editor = list->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromUtf8(r.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate closes the editor from the event loop.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return !mgr->mEditing; }, 5000));
        // The Return the editor passed on opened no second editor.
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return list->viewport()->findChildren<QLineEdit*>().isEmpty(); }, 3000));
        if (r.file) {
            EXPECT_TRUE(QFileInfo::exists(mDir.filePath(QLatin1String(r.file))));
            // The renamed file and taken.wfg: a rename must not leave a copy under the old name.
            EXPECT_EQ(Files().size(), 2);
        } else {
            EXPECT_EQ(Files(), (QStringList{"a.wfg", "taken.wfg"}));
            // After a refusal the row goes back to the file's real name instead of keeping the
            // typed text.
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("a"));
        }
        EXPECT_EQ(ReadFile(PathOf(QStringLiteral("taken"))), before);
        EXPECT_EQ(prompt.Count() - questions, r.refusedWithBox ? 1 : 0);
        if (r.refusedWithBox) {
            EXPECT_EQ(prompt.Last().title, QStringLiteral("Invalid Configuration Name"));
        }
        // Looks in the parent folder, where a rename to "../escape" would have put the file.
        EXPECT_EQ(QDir(QFileInfo(mDir.path()).absolutePath()).entryList({"*.wfg"}, QDir::Files), QStringList());
    }
}

TEST_F(ManagerTest, RenameByPatternChangesOnlyFileNames)
{
    // The folder's own path holds the text too.
    const QString folder = mDir.filePath(QStringLiteral("abc"));
    // A folder inside the temporary one, so that its path contains "abc" and a replacement applied
    // to the whole path would show.
    ASSERT_TRUE(QDir().mkpath(folder));
    Put(QStringLiteral("abc1"), Bytes(Identical), folder);
    Put(QStringLiteral("ABCx"), Bytes(Identical), folder);
    Put(QStringLiteral("other"), Bytes(Identical), folder);
    Make({{VexaConfigManager::Key_CurrentDir, folder}});
    // With true the text is matched as part of the name and by exact case: abc1 becomes xyz1 while
    // ABCx stays, so one file is renamed.
    EXPECT_EQ(mgr->RenameConfigs(QStringLiteral("abc"), QStringLiteral("xyz"), true), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"ABCx.wfg", "other.wfg", "xyz1.wfg"}));
    // A replacement that would leave the folder renames nothing.
    EXPECT_EQ(mgr->RenameConfigs(QStringLiteral("other.wfg"), QStringLiteral("../other.wfg"), false), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/other.wfg")));
    // The whole name, any case.
    EXPECT_EQ(mgr->RenameConfigs(QStringLiteral("ABCx.wfg"), QStringLiteral("y.wfg"), false), 1);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/y.wfg")));
}
