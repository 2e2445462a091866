// The camera list panel over a catalog the test writes: the table and tree
// as each camera's entry has them, the connect button's states, the search
// blocking on the test's clock, the frame-rate choice, renaming, reading
// sizes, rows whose camera changed; then with the camera manager on the
// synthetic cameras and the scripted prompt: a failing open and a stalled
// camera reported through their boxes.
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CameraTestSupport.h"
#include "CamerasWidget.h"
#include "CorvaneScriptedPrompt.h"
#include "RecordedVideo.h"
#include "Screenshot.h"
#include "TestUtil.h"
#include "VideoTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {


// Each pair gives the height first, while the texts the panel shows put the width first: {480,
// 640} appears as "640x480".
CameraSupportedResolution Sizes(std::initializer_list<CameraResolution> list)
{
    CameraSupportedResolution s;
    for (const CameraResolution& r : list)
        addResolutionToList(&s, r);
    return s;
}

// The panel with its search and refresh parts open to the test and its
// clock set by it.
class Panel : public CamerasWidget
{
public:
    // The base constructor has finished by the time SetClock runs, so whatever it does happens
    // before the test's clock is in place. The lambda reads now through this, so a test moves time
    // by assigning to now.
    explicit Panel(ViewStyle style) : CamerasWidget(style)
    {
        SetClock([this] { return now; });
    }
    QTableWidget* Table() const { return findChild<QTableWidget*>(QStringLiteral("tableWidget")); }
    QTreeWidget* Tree() const { return findChild<QTreeWidget*>(QStringLiteral("treeWidget")); }
    QPushButton* Search() const { return findChild<QPushButton*>(QStringLiteral("btn_Search")); }
    QComboBox* Fps() const { return findChild<QComboBox*>(QStringLiteral("fps_comboBox")); }
    QString Text(int row, int col) const
    {
        const QTableWidgetItem* item = Table()->item(row, col);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // The panel puts a cell's control inside a holder widget with a layout, so the control is the
    // layout's first item, not the cell widget itself. Gives null when the cell has no holder, the
    // layout is absent or empty, or the control is of another type; tests use that null to check
    // that a control is absent.
    template <typename W>
    W* InCell(int row, int col) const
    {
        QWidget* cell = Table()->cellWidget(row, col);
        if (!cell || !cell->layout() || cell->layout()->count() == 0)
            return nullptr;
        return qobject_cast<W*>(cell->layout()->itemAt(0)->widget());
    }
    // An empty list can mean a cell without a combo as well as a combo without entries.
    QStringList ComboTexts(int row, int col) const
    {
        QStringList texts;
        if (QComboBox* combo = InCell<QComboBox>(row, col)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        return texts;
    }
    // Milliseconds. Time stands still until a test changes this, so limits of 30 seconds are
    // checked to the millisecond without waiting.
    qint64 now = 1;
};

class CameraPanel : public ::testing::Test
{
protected:
    // The catalog member below is constructed before SetUp runs, so the segment is already held
    // open and outlives the short-lived attachments that ClearCatalog makes.
    void SetUp() override { ASSERT_TRUE(CameraTest::ClearCatalog()); }

    // Lists a camera as a search would. The width and height arguments count only when sizes is
    // empty; otherwise they are ignored. A failing ASSERT in here leaves this helper and not the
    // calling test, which runs on with the failure recorded.
    void List(int id, const QString& model, CameraSupportedResolution sizes, int width = 640, int height = 480)
    {
        ASSERT_TRUE(catalog.MarkAvailable(id, true, sizes, 30, model));
        if (sizes.count == 0) {
            ASSERT_TRUE(catalog.MarkAvailable(id, true, width, height, 30, model));
        }
    }
    // Changes the catalog entry alone: no ring is made under the key, so a test must not try to
    // read frames from a camera connected this way. It also writes 640x480 at 30 on every call,
    // whatever size was chosen before.
    void Connect(int id, bool connected)
    {
        ASSERT_TRUE(catalog.MarkConnected(id, connected, 30, 640, 480, CameraCatalog::DefaultCatalogKey(id)));
    }

    CameraCatalog catalog{true};
    CorvaneScriptedPrompt prompt;
    // Declared after prompt because it points to it: members are destroyed in reverse order, so
    // the scope ends while the prompt still exists.
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

// The two styles differ on an empty catalog: the table has no rows at all, while the tree shows
// one placeholder line.
TEST_F(CameraPanel, NoCameraListed)
{
    Panel table(CamerasWidget::Table);
    EXPECT_EQ(table.Table()->rowCount(), 0);
    EXPECT_TRUE(table.Fps()->isEnabled());

    Panel tree(CamerasWidget::Tree);
    // Checkboxes are switched on to show that the placeholder gets none even then.
    tree.SetHasCheckboxes(true);
    ASSERT_EQ(tree.Tree()->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = tree.Tree()->topLevelItem(0);
    EXPECT_EQ(item->text(0), "No Cameras Found");
    EXPECT_EQ(item->flags(), Qt::NoItemFlags);
    // An item draws a checkbox as soon as it has check state data, even Unchecked, so the role
    // must hold no value at all.
    EXPECT_FALSE(item->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(item->sizeHint(0), QSize(200, 40));
    // A refresh with still no camera must not add a second placeholder.
    tree.Update();
    EXPECT_EQ(tree.Tree()->topLevelItemCount(), 1);
}

// The first three fields are what the test sets up, the last three what the tree line must then
// show.
struct TreeCase
{
    bool checkboxes;
    bool connected;
    bool recordingEnabled;
    const char* text;
    bool enabled;
    Qt::CheckState state;
};

TEST_F(CameraPanel, TreeLinesAndTheirRecordMarks)
{
    // A line is enabled when checkboxes are on and the camera is connected, and ticked when
    // recording is enabled as well. The third case has the recording mark set but no connection,
    // so it is both disabled and unticked; the fourth has everything but the checkboxes, with the
    // same result.
    const TreeCase cases[] = {
        {true, true, true, "Cam A: connected", true, Qt::Checked},
        {true, true, false, "Cam A: connected", true, Qt::Unchecked},
        {true, false, true, "Cam A: not-connected", false, Qt::Unchecked},
        {false, true, true, "Cam A: connected", false, Qt::Unchecked},
        {false, false, false, "Cam A: not-connected", false, Qt::Unchecked},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " checkboxes " << c.checkboxes << " enabled "
                                        << c.recordingEnabled);
        // Clears what the previous case left, so that the recording mark and connection come from
        // this case alone.
        ASSERT_TRUE(CameraTest::ClearCatalog());
        List(3, QStringLiteral("Cam A"), Sizes({{480, 640}}));
        Connect(3, c.connected);
        catalog.SetRecordingEnabled(3, c.recordingEnabled);
        Panel panel(CamerasWidget::Tree);
        panel.SetHasCheckboxes(c.checkboxes);
        panel.Update();
        ASSERT_EQ(panel.Tree()->topLevelItemCount(), 1);
        const QTreeWidgetItem* item = panel.Tree()->topLevelItem(0);
        EXPECT_EQ(item->text(0), c.text);
        // The line carries its camera number here; the text holds just the model and the state.
        EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), 3);
        EXPECT_EQ(item->flags().testFlag(Qt::ItemIsEnabled), c.enabled);
        // This flag stays set on disabled lines too, so it does not tell whether the user can tick
        // the line: ItemIsEnabled does.
        EXPECT_TRUE(item->flags().testFlag(Qt::ItemIsUserCheckable));
        EXPECT_EQ(item->checkState(0), c.state);
    }
}

TEST_F(CameraPanel, TreeMarksFollowTheUserAndTheCatalog)
{
    List(3, QStringLiteral("Cam A"), Sizes({{480, 640}}));
    Connect(3, true);
    catalog.SetRecordingEnabled(3, true);
    Panel panel(CamerasWidget::Tree);
    panel.SetHasCheckboxes(true);
    QTreeWidgetItem* item = panel.Tree()->topLevelItem(0);
    ASSERT_EQ(item->checkState(0), Qt::Checked);
    // The user's click reaches the catalog.
    item->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(catalog.IsRecordingEnabled(3));
    // Another process's mark reaches the line.
    catalog.SetRecordingEnabled(3, true);
    panel.Update();
    // The line is looked up again after Update instead of through the earlier pointer, which would
    // dangle if the refresh rebuilt the tree.
    EXPECT_EQ(panel.Tree()->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(catalog.IsRecordingEnabled(3));
    // A disconnection disables the line and leaves the mark alone.
    Connect(3, false);
    // This refresh unticks the line by program. If the panel took that for a click, it would write
    // the mark back as off, and the last check of this test would fail.
    panel.Update();
    EXPECT_FALSE(panel.Tree()->topLevelItem(0)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(panel.Tree()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    Connect(3, true);
    // Read straight from the catalog with no refresh after reconnecting, so it shows that the mark
    // itself survived the disconnection.
    EXPECT_TRUE(catalog.IsRecordingEnabled(3));
}

TEST_F(CameraPanel, TableCellsBeforeAndAfterConnecting)
{
    List(2, QStringLiteral("Bench camera"), Sizes({{480, 640}, {720, 1280}, {1080, 1920}}));
    Panel panel(CamerasWidget::Table);
    panel.resize(700, 300);
    panel.show();
    ASSERT_EQ(panel.Table()->rowCount(), 1);
    EXPECT_EQ(panel.Text(0, 0), "2");
    EXPECT_EQ(panel.Text(0, 1), "no");
    EXPECT_EQ(panel.Text(0, 2), "640x480");
    EXPECT_EQ(panel.Text(0, 3), "Bench camera");
    // The item holds the camera number plus one: camera 2 gives 3. Camera 0 therefore reads as 1
    // and differs from an item without data, for which toInt() gives 0.
    EXPECT_EQ(panel.Table()->item(0, 3)->data(Qt::UserRole).toInt(), 3);
    QComboBox* combo = panel.InCell<QComboBox>(0, 2);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(panel.ComboTexts(0, 2), (QStringList{"640x480", "1280x720", "1920x1080"}));
    EXPECT_EQ(combo->currentText(), "640x480");
    EXPECT_TRUE(combo->isEnabled());
    QPushButton* button = panel.InCell<QPushButton>(0, 4);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Connect");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_GE(button->minimumWidth(), 80);
    TestUtil::Screenshot(&panel, QStringLiteral("camera_panel_table"));

    // Choosing a size writes it; the entry keeps the camera listed as is.
    combo->setCurrentIndex(1);
    // Index 1 is "1280x720", so the part before the x must land in the width and the part after it
    // in the height.
    EXPECT_EQ(catalog.CamWidth(2), 1280);
    EXPECT_EQ(catalog.CamHeight(2), 720);

    Connect(2, true);
    panel.Update();
    EXPECT_EQ(panel.Text(0, 1), "yes");
    // The refresh keeps the widgets of a row whose camera is unchanged. The combo and button
    // pointers taken earlier in this test stay valid for that reason.
    EXPECT_EQ(panel.InCell<QComboBox>(0, 2), combo);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(button->text(), "Disconnect");
}

// A combo appears when there is a choice to make. With a single size the cell keeps its plain
// item, so there is no cell widget and InCell would give null.
TEST_F(CameraPanel, OneSizeShowsItsTextWithoutACombo)
{
    List(5, QStringLiteral("Only"), Sizes({{720, 1280}}));
    Panel panel(CamerasWidget::Table);
    EXPECT_EQ(panel.Text(0, 2), "1280x720");
    EXPECT_EQ(panel.Table()->cellWidget(0, 2), nullptr);
}

TEST_F(CameraPanel, ConnectButtonForEachState)
{
    struct Case
    {
        CameraConnectionState state;
        const char* text;
        bool enabled;
    };
    // The two requested states disable the button, so a second click cannot be made while the
    // first is being carried out. A failed connection offers "Connect" again, enabled, for another
    // try.
    const Case cases[] = {{CameraNotConnected, "Connect", true},
                          {CameraConnected, "Disconnect", true},
                          {CameraDisconnectRequested, "Disconnecting...", false},
                          {CameraConnectRequested, "Connecting...", false},
                          {CameraConnectFailed, "Connect", true}};
    List(1, QStringLiteral("Cam"), Sizes({{480, 640}}));
    Panel panel(CamerasWidget::Table);
    QPushButton* button = panel.InCell<QPushButton>(0, 4);
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(catalog.SetConnectionState(1, c.state));
        panel.Update();
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->isEnabled(), c.enabled);
    }
    // Any other value leaves the button as it was.
    panel.SetConnectButtonTest(button, CameraConnectionState(7));
    // "Connect" is what the loop's last case, CameraConnectFailed, left on the button.
    EXPECT_EQ(button->text(), "Connect");
}

TEST_F(CameraPanel, ASearchBlocksRefreshesUntilItEndsOr30Seconds)
{
    List(1, QStringLiteral("Cam"), Sizes({{480, 640}}));
    Panel panel(CamerasWidget::Table);
    QSignalSpy requested(&panel, &CamerasWidget::CamUpdateRequested);
    ASSERT_EQ(panel.Table()->rowCount(), 1);

    // The block starts at this time. At 31000 exactly 30000 ms have passed and refreshes are still
    // held; at 31001 the limit is exceeded and the row comes back.
    panel.now = 1000;
    panel.Search()->click();
    EXPECT_EQ(requested.count(), 1);
    // The click itself empties the table and changes the text, but the button is disabled later,
    // when the search reports that it has started.
    EXPECT_EQ(panel.Table()->rowCount(), 0);
    EXPECT_EQ(panel.Search()->text(), "Searching...");
    EXPECT_TRUE(panel.Search()->isEnabled());

    panel.OnSearchStarted();
    EXPECT_FALSE(panel.Search()->isEnabled());
    panel.now = 31000;
    panel.Update();
    EXPECT_EQ(panel.Table()->rowCount(), 0);
    panel.now = 31001;
    panel.Update();
    EXPECT_EQ(panel.Table()->rowCount(), 1);
    // Thirty seconds after the list changed the text comes back, the
    // button stays disabled until the search ends.
    panel.now = 61002;
    // The text has its own 30 seconds, counted from the refresh at 31001 that brought the row
    // back: 61002 is 30001 ms later, just past the limit.
    panel.Update();
    EXPECT_EQ(panel.Search()->text(), "Search");
    EXPECT_FALSE(panel.Search()->isEnabled());
    panel.OnSearchEnded();
    EXPECT_TRUE(panel.Search()->isEnabled());

    // A search that ends in time releases refreshes at once.
    panel.OnSearchStarted();
    ASSERT_TRUE(catalog.MarkAvailable(4, true, 640, 480, 30, QStringLiteral("New")));
    panel.Update();
    // The new camera is in the catalog but the refresh is held back. The old row is still there
    // because this search began without a click, and it is the click that empties the table.
    EXPECT_EQ(panel.Table()->rowCount(), 1);
    panel.OnSearchEnded();
    // The end of a search lifts the block; the new row appears with the next refresh.
    panel.Update();
    EXPECT_EQ(panel.Table()->rowCount(), 2);
}

TEST_F(CameraPanel, TheFrameRateIsFixedWhileACameraRecords)
{
    List(1, QStringLiteral("Cam"), Sizes({{480, 640}}));
    List(2, QStringLiteral("Cam"), Sizes({{480, 640}}));
    Panel panel(CamerasWidget::Table);
    EXPECT_TRUE(panel.Fps()->isEnabled());
    // One recording camera is enough to lock the choice, since the rate is shared by the whole
    // panel and not set per row.
    ASSERT_TRUE(catalog.AddRecording(2));
    panel.Update();
    EXPECT_FALSE(panel.Fps()->isEnabled());
    ASSERT_TRUE(catalog.RemoveRecording(2));
    panel.Update();
    EXPECT_TRUE(panel.Fps()->isEnabled());
}

TEST_F(CameraPanel, OnlyTheDescriptionIsRenamedByDoubleClick)
{
    List(1, QStringLiteral("Old name"), Sizes({{480, 640}, {720, 1280}}));
    Panel panel(CamerasWidget::Table);
    panel.resize(700, 300);
    panel.show();
    // The clicks below are aimed at cell positions, which are reliable once the window is laid out
    // and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
    QTableWidget* table = panel.Table();
    // visualRect gives viewport coordinates, so the events go to the viewport; sent to the table
    // itself they would be off by the size of the headers.
    const auto doubleClick = [&](int col) {
        const QPoint at = table->visualRect(table->model()->index(0, col)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    };
    // Column 2 is left out because its cell is covered by the size combo.
    for (int col : {0, 1}) {
        doubleClick(col);
        EXPECT_EQ(table->findChild<QLineEdit*>(), nullptr) << col;
    }
    doubleClick(3);
    // findChild searches everything below the table. An editable size combo would bring a
    // QLineEdit of its own and be found here by mistake.
    QLineEdit* editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // With the old text selected, the typed keys replace it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Left bench"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from the event loop.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return catalog.CamModel(1) == "Left bench"; }, 5000));
    // The panel's own refresh is not taken for an edit.
    ASSERT_TRUE(catalog.SetCamLabel(1, QStringLiteral("From the manager")));
    panel.Update();
    EXPECT_EQ(panel.Text(0, 3), "From the manager");
    EXPECT_EQ(catalog.CamModel(1), "From the manager");
}

TEST(CameraPanelText, ResolutionFromText)
{
    struct Case
    {
        const char* text;
        int width;
        int height;
    };
    // The text is split at a lower-case x, and the first two parts must both be positive numbers.
    // One bad part clears both values, so "640xabc" gives 0 by 0 and not 640 by 0; a third part,
    // as in "640x480x2", is ignored.
    const Case cases[] = {{"640x480", 640, 480}, {"640X480", 0, 0}, {"x480", 0, 0},
                          {"640", 0, 0},         {"640x480x2", 640, 480}, {"640xabc", 0, 0}};
    for (const Case& c : cases) {
        const CameraResolution r = CamerasWidget::getResolutionFromText(QLatin1String(c.text));
        EXPECT_EQ(r.width, c.width) << c.text;
        EXPECT_EQ(r.height, c.height) << c.text;
    }
}

TEST_F(CameraPanel, AnUnreadableSizeWritesNothing)
{
    List(1, QStringLiteral("Cam"), Sizes({{480, 640}, {720, 1280}}));
    Panel panel(CamerasWidget::Table);
    QComboBox* combo = panel.InCell<QComboBox>(0, 2);
    ASSERT_NE(combo, nullptr);
    combo->addItem(QStringLiteral("x720"));
    // Selecting the entry runs the same path as a choice by the user. "x720" parses to 0 by 0, and
    // writing that would wipe the valid size in the entry.
    combo->setCurrentIndex(2);
    EXPECT_EQ(catalog.CamWidth(1), 640);
    EXPECT_EQ(catalog.CamHeight(1), 480);
}

TEST_F(CameraPanel, TheFrameRateChoiceReachesAllTenEntries)
{
    // SetUp zeroed the catalog and no camera is listed, so the 30 found in each entry below was
    // written when this panel was made.
    Panel panel(CamerasWidget::Table);
    QSignalSpy chosen(&panel, &CamerasWidget::CamSelectedFpsChanged);
    // Reads the segment directly, so the values checked are the stored ones and not what an
    // accessor makes of them.
    CameraTest::RawSegment raw =
        CameraTest::RawSegment::Attach(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadOnly);
    const auto rates = [&] {
        QList<int> r;
        // Entries lie one after another from byte 0, so entry 2 has its rate at twice the entry
        // size plus the field's offset.
        for (int id = 0; id < CameraCatalog::CameraCount; ++id)
            r << raw.Word(id * qint64(sizeof(CameraCatalogEntry)) + offsetof(CameraCatalogEntry, frameRate));
        return r;
    };
    // The panel starts at 30 for every entry.
    EXPECT_EQ(rates(), QList<int>(QVector<int>(10, 30).toList()));
    panel.Fps()->setCurrentText(QStringLiteral("15 FPS"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 15);
    EXPECT_EQ(rates(), QList<int>(QVector<int>(10, 15).toList()));
}

TEST_F(CameraPanel, ARowWhoseCameraChangedActsOnTheNewCamera)
{
    List(1, QStringLiteral("One"), Sizes({{480, 640}, {720, 1280}}));
    List(2, QStringLiteral("Two"), Sizes({{480, 640}}));
    Panel panel(CamerasWidget::Table);
    ASSERT_EQ(panel.Table()->rowCount(), 2);

    // Two cameras go and two others come, so the row count stays at 2. A refresh that compared
    // counts alone would leave the old cameras' widgets in place.
    ASSERT_TRUE(catalog.MarkAvailable(1, false, 640, 480, 30, QString()));
    ASSERT_TRUE(catalog.MarkAvailable(2, false, 640, 480, 30, QString()));
    List(3, QStringLiteral("Three"), Sizes({{480, 640}}));
    List(4, QStringLiteral("Four"), Sizes({{480, 640}, {720, 1280}}));
    panel.Update();
    ASSERT_EQ(panel.Table()->rowCount(), 2);
    EXPECT_EQ(panel.Text(0, 0), "3");
    // Camera number plus one again: the row now belongs to camera 3.
    EXPECT_EQ(panel.Table()->item(0, 0)->data(Qt::UserRole).toInt(), 4);
    // Camera 1's size combo went with its row; camera 4's row has its own.
    EXPECT_EQ(panel.Table()->cellWidget(0, 2), nullptr);
    ASSERT_NE(panel.InCell<QComboBox>(1, 2), nullptr);
    // The combo carries the camera it writes to. A stale number here would send a size choice to
    // the wrong camera's entry.
    EXPECT_EQ(panel.InCell<QComboBox>(1, 2)->property("deviceID").toInt(), 4);

    QSignalSpy toggled(&panel, &CamerasWidget::CamToggleRequested);
    // The button must act on the camera now in its row. The checks below cover both the signal and
    // the catalog, and that camera 1, the row's former owner, is left untouched.
    panel.InCell<QPushButton>(0, 4)->click();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), 3);
    EXPECT_EQ(catalog.ConnectionState(3), CameraConnectRequested);
    EXPECT_EQ(catalog.ConnectionState(1), CameraNotConnected);
}

// The panel wired to a manager as the applications page wires it, the
// manager's reports queued as they arrive from the core thread.
class PanelOnManager : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CameraTest::ClearCatalog()); }
    CameraCatalog catalog{true};

    // With queued connections a click returns before the manager has acted, and a box opens from
    // the event loop. Tests using this must therefore wait with something that runs the event loop
    // before they check results.
    void Wire(CamerasWidget* panel, CameraManager* manager)
    {
        const auto queued = Qt::QueuedConnection;
        QObject::connect(panel, &CamerasWidget::CamToggleRequested, manager, &CameraManager::TogglConnection,
                         queued);
        QObject::connect(manager, &CameraManager::CameraInitError, panel, &CamerasWidget::OnCameraInitError, queued);
        QObject::connect(manager, &CameraManager::CameraReadError, panel, &CamerasWidget::OnCameraReadFrameError,
                         queued);
    }

    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

TEST_F(PanelOnManager, AFailingOpenShowsItsBoxAndTheFailedState)
{
    CameraTableScope table("0=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    // The order matters: the search runs on a working camera so that it gets listed, and the table
    // is then changed so that the connection attempt fails.
    table.Set("0=synthetic:640x480@30,fail-first-read");
    // Made after the search, so the row for camera 0 exists when its button is looked up.
    Panel panel(CamerasWidget::Table);
    Wire(&panel, &manager);
    panel.InCell<QPushButton>(0, 4)->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 20000));
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(q.title, "Camera Initialization Error");
    EXPECT_EQ(q.text, "Could not connect to camera [0]");
    EXPECT_EQ(q.detailed, "Could not initialize and read from camera[0]");
    // The failed state is kept apart from plain disconnection in the catalog, though the button
    // looks the same for both.
    EXPECT_EQ(panel.Catalog()->ConnectionState(0), CameraConnectFailed);
    panel.Update();
    EXPECT_EQ(panel.InCell<QPushButton>(0, 4)->text(), "Connect");
    EXPECT_TRUE(panel.InCell<QPushButton>(0, 4)->isEnabled());
}

TEST_F(PanelOnManager, AStalledCameraShowsItsBoxAndIsDisconnected)
{
    CameraTableScope table("0=synthetic:640x480@30,fail-after=15");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    Panel panel(CamerasWidget::Table);
    Wire(&panel, &manager);
    panel.InCell<QPushButton>(0, 4)->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel.Catalog()->IsConnected(0); }, 20000));
    // At 30 frames a second the 15 frames last half a second; the rest of the wait is for the
    // manager to notice that no more arrive.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 30000));
    EXPECT_EQ(prompt.Last().title, "Camera Communication Error");
    EXPECT_EQ(prompt.Last().text, "Could not read from camera [0]");
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !panel.Catalog()->IsConnected(0); }, 20000));
    // The disconnection and the end of the manager's run are separate events, so both are awaited
    // before the panel's final state is read.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager.isFinished(); }, 20000));
    panel.Update();
    EXPECT_EQ(panel.Text(0, 1), "no");
    EXPECT_EQ(panel.InCell<QPushButton>(0, 4)->text(), "Connect");
}

// A camera whose device runs at 15 frames a second while 30 are chosen is
// taken at its own rate: the panel says so under the table, for that camera
// only, until the rate chosen is one it runs at.
TEST_F(PanelOnManager, ACameraSlowerThanTheChosenRateShowsItsOwnRate)
{
    // Camera 0 can run at 15 only, camera 1 at 30 or 15. The note must name camera 0 alone at
    // first, and at 15 neither camera differs from the choice.
    CameraTableScope table("0=synthetic:640x480@15,rates=15;1=synthetic:640x480@30,rates=30|15");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    Panel panel(CamerasWidget::Table);
    QObject::connect(&panel, &CamerasWidget::CamSelectedFpsChanged, &manager, &CameraManager::NewFpsSelected);
    auto* note = panel.findChild<QLabel*>(QStringLiteral("label_RateNote"));
    ASSERT_NE(note, nullptr);
    // isVisible() is false for any child of a hidden window, so without this the first check of
    // the note would fail whatever the panel did.
    panel.show();
    ASSERT_EQ(panel.Fps()->currentText(), "30 FPS");
    ASSERT_TRUE(manager.TogglConnection(0));
    ASSERT_TRUE(manager.TogglConnection(1));
    panel.Update();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Camera [0] runs at 15 FPS, not the 30 FPS chosen: its videos are recorded at 15 FPS.");

    panel.Fps()->setCurrentText(QStringLiteral("15 FPS"));
    panel.Update();
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(panel.Catalog()->CamFrameRate(0), 15);
    EXPECT_EQ(panel.Catalog()->CamFrameRate(1), 15);
}

// Message boxes that stay open while the test looks at what happens meanwhile.
class HeldBoxes : public CorvaneScriptedPrompt
{
public:
    explicit HeldBoxes(std::function<void()> whileOpen) : mWhileOpen(std::move(whileOpen)) {}
    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        // Runs before the base class handles the question, so a test that waits for Count() to
        // rise continues after the callback has finished and can read what it stored.
        mWhileOpen();
        return CorvaneScriptedPrompt::Message(parent, icon, title, text, buttons, defaultButton);
    }

private:
    std::function<void()> mWhileOpen;
};

// A recorded camera whose frames stop: its files are finished by the time
// the user is told ("Camera Communication Error"), while the box is open,
// their Time field the span of the frames it recorded; the other camera
// records on.
TEST_F(PanelOnManager, ACameraFailingWhileRecordedHasItsFilesFinishedWhileTheBoxIsOpen)
{
    // Camera 1 delivers 75 frames, 2.5 s, after it connects.
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30,fail-after=75");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    Panel panel(CamerasWidget::Table);
    Wire(&panel, &manager);
    for (int id : {0, 1}) {
        ASSERT_TRUE(manager.TogglConnection(id));
        // Both marks are set before StartRecording, so that the two cameras are in the recording
        // from its beginning.
        catalog.SetRecordingEnabled(id, true);
    }
    QTemporaryDir dir;
    CameraRecorder recorder(nullptr);
    ASSERT_TRUE(recorder.StartRecording(dir.path(), QStringLiteral("take"), 0));
    const QString failed = dir.filePath(QStringLiteral("take_cam1.vmd"));
    // The box stays open until the failed camera's files are finished (or
    // 20 s have passed).
    RecordedVideo::Metadata whileOpen;
    bool recordingOn = false;
    HeldBoxes held([&] {
        // A Time field that starts with a space has not been filled in yet. Load comes first in
        // the condition, so Time() is read from a file that was loaded; the last successful load
        // stays in whileOpen for the checks below.
        TestUtil::WaitUntil([&] { return whileOpen.Load(failed) && !whileOpen.Time().startsWith(' '); }, 20000);
        // Sampled while the box is still open, to show that camera 0 is not held up by the box or
        // stopped along with camera 1.
        recordingOn = catalog.IsRecording(0);
    });
    // Takes the place of the fixture's prompt for the rest of the test. Being declared after held,
    // it ends before held is destroyed.
    CorvaneScriptedPrompt::Scope heldScope(&held);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return held.Count() > 0; }, 30000));
    EXPECT_EQ(held.Last().title, "Camera Communication Error");
    EXPECT_TRUE(recordingOn);
    EXPECT_FALSE(catalog.IsRecording(1));
    // 30 lines are one second of video out of the 75 frames that camera 1 delivers, which leaves
    // 1.5 s for connecting camera 0 and starting the recorder.
    ASSERT_GE(whileOpen.lines.size(), 30u);
    double spanMs = 0;
    for (const RecordedVideo::Line& l : whileOpen.lines)
        spanMs += l.sysDt;
    // The first eight characters hold whole seconds, so the fraction is lost: frames over 2400 ms
    // shown as 00:00:02 differ by 400 ms. That is why the comparison below allows a difference of
    // up to one second.
    const QTime time = QTime::fromString(whileOpen.Time().left(8), QStringLiteral("hh:mm:ss"));
    ASSERT_TRUE(time.isValid()) << whileOpen.Time().toStdString();
    EXPECT_LT(std::abs(time.msecsSinceStartOfDay() - spanMs), 1000.0) << "frames over " << spanMs << " ms";
    recorder.StopRecording();
    // Stopping the whole recording must leave the finished file as it was: the same number of
    // frame lines as was read while the box was open.
    EXPECT_EQ(RecordedVideo::FrameLines(failed), int(whileOpen.lines.size()));
}

} // namespace
