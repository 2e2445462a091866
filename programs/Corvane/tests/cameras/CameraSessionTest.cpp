// The cameras in the main program as a user drives them, with the simulated
// processor on the loopback and two synthetic cameras: the capture library's
// videoio not loaded before the first search; search, frame rate and connect
// on the applications page (an application whose name holds "video"
// selected); both cameras marked on the recording page's tree; recordings
// started from the recording panel: at 15 frames per second, with one camera
// unmarked, and in two synchronized segments. Every video is read back with
// ffprobe against its metadata file.
#include "../recording/RecordingTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>

#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CamerasWidget.h"
#include "FileSaveUI.h"
#include "RecordedVideo.h"
#include "Screenshot.h"
#include "SimulatorProcess.h"

namespace {

class CamSessionWindow : public RecordingWindow
{
public:
    using RecordingWindow::RecordingWindow;
    using CorvaneGUI::OnAppListSelection;
};

bool VideoioMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv_videoio");
}

class CameraSession : public RecordingSessionFixture
{
protected:
    CameraCatalog* Catalog() const { return core->CamManager()->Cameras(); }
    template <typename W>
    static W* Child(QWidget* parent, const char* name)
    {
        return parent->findChild<W*>(QLatin1String(name));
    }
    void ShowPage(CamSessionWindow* w, int page)
    {
        QListWidget* menu = w->Form()->listView_MainMenu;
        menu->setCurrentRow(page);
        emit menu->itemClicked(menu->item(page));
    }
    QTreeWidgetItem* TreeLine(CamSessionWindow* w, int id)
    {
        QTreeWidget* tree = Child<QTreeWidget>(w->RecPanel(), "treeWidget");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id)
                return tree->topLevelItem(i);
        return nullptr;
    }
    // One recording from the panel into data/<name>, for at least ms, or
    // until the predicate holds.
    void Record(CamSessionWindow* w, const QString& name, quint32 ms, const std::function<bool()>& until = {})
    {
        const QString path = data.filePath(name);
        // Asked again while a settings change of the panel still holds the
        // descriptor.
        QElapsedTimer asked;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                if (QString::fromUtf8(core->MainFileSaver()->TrialDesc()->filePath) == path)
                    return true;
                if (!asked.isValid() || asked.elapsed() > 1000) {
                    asked.start();
                    w->FileSavePanel()->RequestTrialPathChng(path);
                }
                return false;
            },
            30000));
        QPushButton* start = Child<QPushButton>(w->FileSavePanel(), "btn_Start");
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return start->isEnabled(); }, 30000));
        start->click();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecRecording; }, 30000));
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] { return core->MainFileSaver()->TrialDesc()->elapsedMs >= ms && (!until || until()); }, 120000))
            << "elapsed " << quint32(core->MainFileSaver()->TrialDesc()->elapsedMs) << " ms; "
            << Listing().toStdString();
        Child<QPushButton>(w->FileSavePanel(), "btn_Stop")->click();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 30000));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return !core->CamRecorder()->IsStarted(); }, 30000));
    }
    // The video of a metadata file: same stem, any other extension.
    QString VideoOf(const QString& vmd) const
    {
        const QString stem = vmd.left(vmd.size() - 4);
        for (const QString& name : QDir(data.path()).entryList({QFileInfo(stem).fileName() + ".*"}, QDir::Files))
            if (!name.endsWith(QLatin1String(".vmd")))
                return data.filePath(name);
        return QString();
    }
    // The files and their frame lines, for a failure's message.
    QString Listing() const
    {
        QStringList out;
        for (const QString& name : QDir(data.path()).entryList(QDir::Files, QDir::Name))
            out << (name.endsWith(QLatin1String(".vmd"))
                        ? QStringLiteral("%1(%2 lines)").arg(name).arg(RecordedVideo::FrameLines(data.filePath(name)))
                        : name);
        return out.join(QLatin1Char(' '));
    }
    // The video and its metadata file agree frame for frame, at 15 frames
    // per second, with at least minLines frames (the last segment of a
    // recording can be cut short by the stop).
    void ExpectFifteen(const QString& vmd, size_t minLines = 5)
    {
        SCOPED_TRACE(vmd.toStdString());
        RecordedVideo::Metadata m;
        ASSERT_TRUE(m.Load(vmd));
        ASSERT_GE(m.lines.size(), minLines) << m.header.join('\n').toStdString() << "\n"
                                            << (m.lines.empty() ? std::string() : m.lines.front().text.toStdString());
        EXPECT_EQ(m.header.value(5), "#  Frames Per Sec: [15]");
        if (m.lines.empty())
            return;
        const QString video = VideoOf(vmd);
        ASSERT_FALSE(video.isEmpty());
        QByteArray error;
        const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(video, &error);
        ASSERT_FALSE(probe.isEmpty()) << error.constData();
        EXPECT_EQ(probe.value("r_frame_rate"), "15/1");
        EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(m.lines.size())));
        if (m.lines.size() < 5)
            return;
        // The stamps are processor ticks (30 per ms): over the file, the
        // processor time between frames keeps pace with the system timer's.
        // Loosely: a recorder starved by a sanitizer build on a busy machine
        // skips to the newest frame, and a starved simulator's clock lags
        // and moves in steps; a stamp in another unit is 30 times off. A
        // frame captured before the start (one or two, the start falling
        // between them) reads as a clock wrapped below 0: the clocks are
        // compared signed, and the spans start at the second line.
        double proc = 0, sys = 0;
        for (size_t k = 1; k < m.lines.size(); ++k) {
            EXPECT_GE(qint32(m.lines[k].clock), qint32(m.lines[k - 1].clock)) << m.lines[k].text.toStdString();
            if (k < 2)
                continue;
            proc += m.lines[k].procDt;
            sys += m.lines[k].sysDt;
        }
        ASSERT_GT(sys, 0.0);
        EXPECT_GE(proc / sys, 0.25) << proc << " ms on the processor clock, " << sys << " ms on the timer";
        EXPECT_LE(proc / sys, 4.0) << proc << " ms on the processor clock, " << sys << " ms on the timer";
    }
    // Holds once each of the files has frames enough: a recorder thread
    // starved by a busy machine can lag seconds behind the recording.
    std::function<bool()> FramesIn(const QStringList& names) const
    {
        return [this, names] {
            for (const QString& name : names)
                if (RecordedVideo::FrameLines(data.filePath(name)) < 8)
                    return false;
            return true;
        };
    }
    QStringList Vmds(const QString& pattern) const
    {
        QStringList out;
        for (const QString& name : QDir(data.path()).entryList({pattern}, QDir::Files, QDir::Name))
            out << data.filePath(name);
        return out;
    }
};

TEST_F(CameraSession, CamerasChosenOnThePagesAreRecordedWithTheRecordingPanel)
{
    // Devices that run at 15 frames per second whatever they are asked.
    CameraTableScope table("0=synthetic:640x480@15;1=synthetic:640x480@15");
    auto* w = MakeWindow<CamSessionWindow>(QSize(1400, 900));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->mMainMenuSelected; }, 10000));

    // The applications page with a video application selected shows the panel.
    ShowPage(w, CorvaneGUI::PageApplications);
    QListWidgetItem app;
    app.setData(Qt::UserRole, QStringLiteral("<corvane_app><name>Framedeck Video</name>"
                                             "<description>Live cameras</description></corvane_app>"));
    w->OnAppListSelection(&app);
    CamerasWidget* apps = w->AppsPanel();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(apps->isVisible());

    EXPECT_FALSE(VideoioMapped());
    QPushButton* search = Child<QPushButton>(apps, "btn_Search");
    search->click();
    QTableWidget* table2 = Child<QTableWidget>(apps, "tableWidget");
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return table2->rowCount() == 2 && search->isEnabled() && search->text() == "Search"; }, 60000));
    // The rate before the cameras connect (a search lists every camera
    // found at the rate it was probed with).
    Child<QComboBox>(apps, "fps_comboBox")->setCurrentText(QStringLiteral("15 FPS"));
    EXPECT_EQ(Catalog()->CamFrameRate(0), 15);
    for (int row = 0; row < 2; ++row) {
        QPushButton* connect = table2->cellWidget(row, 4)->findChild<QPushButton*>();
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->text(), "Connect");
        connect->click();
    }
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Catalog()->IsConnected(0) && Catalog()->IsConnected(1); }, 60000));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            QPushButton* b = table2->cellWidget(1, 4)->findChild<QPushButton*>();
            return b->text() == "Disconnect" && table2->item(1, 1)->text() == "yes";
        },
        10000));
    TestUtil::Screenshot(w, QStringLiteral("camera-applications-page"));

    // The recording page's tree: both connected, both marked.
    ShowRecordingPage(w);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const QTreeWidgetItem* a = TreeLine(w, 0);
            const QTreeWidgetItem* b = TreeLine(w, 1);
            return a && b && a->checkState(0) == Qt::Checked && b->checkState(0) == Qt::Checked &&
                   a->text(0).endsWith(": connected");
        },
        10000));
    ASSERT_NE(w->FileSavePanel(), nullptr);
    TestUtil::Screenshot(w, QStringLiteral("camera-recording-page"));

    ASSERT_NO_FATAL_FAILURE(Record(w, QStringLiteral("both"), 8000, FramesIn({"both_cam0.vmd", "both_cam1.vmd"})));
    QStringList vmds = Vmds(QStringLiteral("both*_cam*.vmd"));
    ASSERT_EQ(vmds.size(), 2) << QDir(data.path()).entryList().join(' ').toStdString();
    for (const QString& vmd : vmds)
        ExpectFifteen(vmd);

    // Camera 1 unmarked by the user: left out of the next recording.
    TreeLine(w, 1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Catalog()->IsRecordingEnabled(1));
    ASSERT_NO_FATAL_FAILURE(Record(w, QStringLiteral("one"), 4000, FramesIn({"one_cam0.vmd"})));
    vmds = Vmds(QStringLiteral("one*_cam*.vmd"));
    ASSERT_EQ(vmds.size(), 1) << QDir(data.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(vmds.first().endsWith(QLatin1String("_cam0.vmd")));
    ExpectFifteen(vmds.first());

    // Both again, in synchronized segments of 6 s.
    TreeLine(w, 1)->setCheckState(0, Qt::Checked);
    FileSaveUI* panel = w->FileSavePanel();
    QLineEdit* size = Child<QLineEdit>(panel, "lineEdit_AutoSegSize");
    QComboBox* units = Child<QComboBox>(panel, "comboBox_AutoSegUnits");
    QCheckBox* segments = Child<QCheckBox>(panel, "checkBox_AutoSegEnable");
    // The panel enables its settings again at its next refresh after the stop.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return segments->isEnabled(); }, 30000));
    // The saver refuses a change while it still checks the one before (the
    // units' own request can be that one), and the panel's refresh then
    // shows its settings again: asked again, as a user would, until the
    // saver has them. A recording started before is one segment, numbered 0.
    const int minutes = units->findText(QStringLiteral("Min"));
    ASSERT_GE(minutes, 0);
    QElapsedTimer asked;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const VexaRecordTrialDesc* d = core->MainFileSaver()->TrialDesc();
            if (d->autoSegEnabled != 0 && d->autoSegUnits == quint32(minutes) && qAbs(d->autoSegSize - 0.10f) < 1e-4f)
                return true;
            if (!asked.isValid() || asked.elapsed() > 1000) {
                asked.start();
                size->setText(QStringLiteral("0.10"));
                units->setCurrentIndex(minutes);
                if (!segments->isChecked())
                    segments->click();
                else
                    panel->RequestSegCfgChng();
            }
            return false;
        },
        30000));
    QCheckBox* sync = Child<QCheckBox>(panel, "checkBox_sychroVideoFile");
    ASSERT_TRUE(sync->isVisible());
    if (!sync->isChecked())
        sync->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->CamRecorder()->SegmentVideoEnabled(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Record(w, QStringLiteral("seg"), 3000, FramesIn({"seg(2)_cam0.vmd", "seg(2)_cam1.vmd"})));
    vmds = Vmds(QStringLiteral("seg*_cam*.vmd"));
    SCOPED_TRACE(Listing().toStdString());
    // Both segments have frames in both cameras' files (a starved recorder
    // can write few in the first 6 s); the stop can come early in any later
    // segment, under load even after a third has begun.
    for (const char* name : {"seg(1)_cam0.vmd", "seg(1)_cam1.vmd", "seg(2)_cam0.vmd", "seg(2)_cam1.vmd"})
        EXPECT_TRUE(vmds.contains(data.filePath(QLatin1String(name)))) << name;
    for (const QString& vmd : vmds)
        ExpectFifteen(vmd, QFileInfo(vmd).fileName().startsWith(QLatin1String("seg(1)")) ? 1 : 0);

    for (int id : {0, 1})
        QMetaObject::invokeMethod(
            core->CamManager(), [&, id] { core->CamManager()->TogglConnection(id); }, Qt::BlockingQueuedConnection);
}

} // namespace
