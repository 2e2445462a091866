// The camera panels in the main window on a started core: each first in its
// place on its page, a connecting camera marked for recording whatever the
// user did before while a disconnection keeps the mark, and the frame-rate
// choice reaching the camera manager from the applications page only.
#include "../close/CloseTestSupport.h"

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraTestSupport.h"
#include "CamerasWidget.h"
#include "VideoTestSupport.h"

namespace {

class CamWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::ChangeTopLevelPage;
    void RefreshRecordingPage() { UpdateRecordingPage(true); }
};

template <typename W>
W* Child(CamerasWidget* panel, const char* name)
{
    return panel->findChild<W*>(QLatin1String(name));
}

class CameraPages : public WindowFixture
{
protected:
    CameraManager* Manager() const { return core->CamManager(); }
    CameraCatalog* Catalog() const { return core->CamManager()->Cameras(); }

    void Search()
    {
        QMetaObject::invokeMethod(Manager(), &CameraManager::SearchForCams, Qt::BlockingQueuedConnection);
    }
    // A click on the applications page's connect button of the camera.
    void Toggle(CamWindow* w, int id)
    {
        CamerasWidget* panel = w->AppsPanel();
        panel->Update();
        QTableWidget* table = Child<QTableWidget>(panel, "tableWidget");
        for (int row = 0; row < table->rowCount(); ++row) {
            QPushButton* button = table->cellWidget(row, 4)->findChild<QPushButton*>();
            if (button && button->property("deviceID").toInt() == id) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button for camera " << id;
    }
    // The recording-enabled word as it lies in the catalog (the catalog
    // reads it only for a connected camera).
    static qint32 MarkWord(int id)
    {
        const CameraTest::RawSegment raw =
            CameraTest::RawSegment::Attach(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadOnly);
        return raw.Word(id * qint64(sizeof(CameraCatalogEntry)) + offsetof(CameraCatalogEntry, recordingEnabled));
    }
    QTreeWidgetItem* TreeLine(CamWindow* w, int id)
    {
        w->RefreshRecordingPage();
        QTreeWidget* tree = Child<QTreeWidget>(w->RecPanel(), "treeWidget");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id)
                return tree->topLevelItem(i);
        return nullptr;
    }
};

TEST_F(CameraPages, EachPanelIsFirstInItsPlace)
{
    auto* w = MakeWindow<CamWindow>();
    Ui_ApplicationsPage* ui = w->ApplicationsForm();
    ASSERT_NE(w->AppsPanel(), nullptr);
    ASSERT_NE(w->RecPanel(), nullptr);
    EXPECT_EQ(ui->widget_AppPageControls->layout()->itemAt(0)->widget(), w->AppsPanel());
    QLayout* rec = w->RecordingForm()->widget_CameraTreeFileSave->layout();
    EXPECT_EQ(rec->itemAt(0)->widget(), w->RecPanel());
    EXPECT_EQ(qobject_cast<QBoxLayout*>(rec)->stretch(0), 1);

    CamerasWidget* apps = w->AppsPanel();
    EXPECT_FALSE(Child<QTableWidget>(apps, "tableWidget")->isHidden());
    EXPECT_TRUE(Child<QTreeWidget>(apps, "treeWidget")->isHidden());
    EXPECT_FALSE(Child<QWidget>(apps, "settings_widget")->isHidden());
    EXPECT_TRUE(Child<QComboBox>(apps, "video_format_comboBox")->isHidden());
    CamerasWidget* recPanel = w->RecPanel();
    EXPECT_FALSE(Child<QTreeWidget>(recPanel, "treeWidget")->isHidden());
    EXPECT_TRUE(Child<QTableWidget>(recPanel, "tableWidget")->isHidden());
    EXPECT_TRUE(Child<QWidget>(recPanel, "label_Title")->isHidden());
    EXPECT_TRUE(Child<QWidget>(recPanel, "settings_widget")->isHidden());
}

TEST_F(CameraPages, AConnectingCameraIsMarkedForRecordingAndADisconnectionKeepsTheMark)
{
    CameraTableScope table("1=synthetic:640x480@30;3=synthetic:640x480@30");
    auto* w = MakeWindow<CamWindow>();
    Search();
    ASSERT_EQ(Catalog()->AvailableCameras(), (QList<int>{1, 3}));
    Catalog()->SetRecordingEnabled(1, false);

    Toggle(w, 1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsConnected(1); }, 30000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsRecordingEnabled(1); }, 10000));
    QTreeWidgetItem* line = TreeLine(w, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->checkState(0), Qt::Checked);
    // The user unmarks it on the recording page; it stays unmarked across
    // a disconnection.
    line->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Catalog()->IsRecordingEnabled(1));
    Toggle(w, 1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !Catalog()->IsConnected(1); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(MarkWord(1), 0);
    // Connecting again marks it again.
    Toggle(w, 1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsConnected(1); }, 30000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsRecordingEnabled(1); }, 10000));
    EXPECT_EQ(TreeLine(w, 1)->checkState(0), Qt::Checked);
    // A marked camera keeps its mark when it disconnects.
    Toggle(w, 1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !Catalog()->IsConnected(1); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(MarkWord(1), 1);
    EXPECT_EQ(MarkWord(3), 0);
}

TEST_F(CameraPages, OnlyTheApplicationsPageChoosesTheFrameRate)
{
    auto* w = MakeWindow<CamWindow>();
    ASSERT_EQ(Manager()->PollPeriodMs(), CameraManager::DefaultPollPeriodMs);
    Child<QComboBox>(w->RecPanel(), "fps_comboBox")->setCurrentText(QStringLiteral("15 FPS"));
    // Queued to the core thread: a round trip there has carried anything sent.
    QMetaObject::invokeMethod(Manager(), [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(Manager()->PollPeriodMs(), CameraManager::DefaultPollPeriodMs);
    Child<QComboBox>(w->AppsPanel(), "fps_comboBox")->setCurrentText(QStringLiteral("15 FPS"));
    QMetaObject::invokeMethod(Manager(), [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(Manager()->PollPeriodMs(), 66);
}

// The recording page's camera lines are shown whole at the window's size
// (they were cut to "device[0]: connec..."), and each carries its whole
// text as its tool tip.
TEST_F(CameraPages, TheRecordingPagesCameraLinesAreShownWhole)
{
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30");
    auto* w = MakeWindow<CamWindow>();
    Search();
    Toggle(w, 0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsConnected(0); }, 30000));
    w->ChangeTopLevelPage(CorvaneGUI::PageRecording);
    QTreeWidget* tree = Child<QTreeWidget>(w->RecPanel(), "treeWidget");
    for (int id : {0, 1}) {
        QTreeWidgetItem* line = TreeLine(w, id);
        ASSERT_NE(line, nullptr);
        QCoreApplication::processEvents();
        const QString text = QStringLiteral("device[%1]: %2").arg(id).arg(id == 0 ? "connected" : "not-connected");
        EXPECT_EQ(line->text(0), text);
        EXPECT_EQ(line->toolTip(0), text);
        const QRect shown = tree->visualItemRect(line);
        EXPECT_GE(tree->viewport()->width(), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0)) << text.toStdString();
        EXPECT_GE(shown.width(), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0)) << text.toStdString();
    }
    Toggle(w, 0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !Catalog()->IsConnected(0); }, 30000));
}

} // namespace
