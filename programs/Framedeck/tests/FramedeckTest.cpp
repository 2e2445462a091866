// Framedeck in process on the X display, a client of in-process catalogs:
// the live view on the lowest connected camera of a catalog the test
// writes, its rings fed with synthetic frames; the chooser switching
// cameras and attaching one connected later; a video with its metadata
// reviewed across tab changes; the window at the shown tab's smallest size.
// Then the program's entry in process, with Framedeck's own values.
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraCombobox.h"
#include "CameraTestSupport.h"
#include "CameraViewer.h"
#include "CorvaneFrameCode.h"
#include "CustomCombo.h"
#include "Framedeck.h"
#include "FramedeckMain.h"
#include "LogCapture.h"
#include "VexaCatalogFixture.h"
#include "VideoReviewTestSupport.h"
#include "ViewerStartupTestSupport.h"
#include "ui_Framedeck.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace VideoReview;

constexpr int kRows = 240;
constexpr int kCols = 320;

// A camera ring listed connected, written with frames that carry their
// serial in the synthetic cameras' code: camera id * 100000 + n.
class FedCamera
{
public:
    explicit FedCamera(int id, int rows = kRows, int cols = kCols)
        : mId(id), mRows(rows), mCols(cols), mWriter(id, rows, cols, 16, 3, 30, CameraCatalog::DefaultCatalogKey(id))
    {
        mCatalog.MarkAvailable(id, true, cols, rows, 30, QStringLiteral("Synthetic %1").arg(id));
        mCatalog.MarkConnected(id, true, 30, cols, rows, CameraCatalog::DefaultCatalogKey(id));
        QObject::connect(&mTimer, &QTimer::timeout, [this] { Publish(); });
        mTimer.start(20);
    }
    ~FedCamera() { mCatalog.MarkConnected(mId, false, 30, mCols, mRows, QString()); }
    static int CameraOf(qint64 serial) { return serial < 0 ? -1 : int(serial / 100000); }

private:
    void Publish()
    {
        int slot = -1;
        quint8* bytes = mWriter.OpenNewFrame(&slot);
        if (!bytes)
            return;
        cv::Mat frame(mRows, mCols, CV_8UC3, bytes);
        frame.setTo(cv::Scalar(30, 60, 90));
        const quint32 serial = quint32(mId * 100000 + mCount++);
        CorvaneFrameCode::Stamp(frame, serial, false, 0);
        mWriter.SetMetadataForFrame(slot, serial, 0);
        mWriter.CloseNewFrame();
    }
    int mId;
    int mRows;
    int mCols;
    CameraCatalog mCatalog{true};
    CameraBufferWriter mWriter;
    QTimer mTimer;
    int mCount = 0;
};

class FramedeckWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CameraTest::ClearCatalog());
        fixture.StartHeartbeat();
    }
    void TearDown() override { fixture.StopHeartbeat(); }
    std::unique_ptr<Framedeck> Make()
    {
        auto w = std::make_unique<Framedeck>(
            QStringLiteral("Frame Deck"), QStringLiteral("/opt/corvane/Framedeck"),
            QStringList{QStringLiteral("APP_ID=4"), QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix()}, 77);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 30000));
        return w;
    }
    static qint64 LiveSerial(Framedeck* w)
    {
        return ShownSerial(w->LiveView());
    }
    // The window settles at the smallest size its shown tab allows: a
    // change inside a view reaches the window through several layout passes.
    static bool AtSmallestSize(Framedeck* w)
    {
        QElapsedTimer steady;
        QSize last;
        return TestUtil::WaitUntil(
            [&] {
                if (w->size() != last || w->size() != w->minimumSizeHint()) {
                    last = w->size();
                    steady.start();
                }
                return steady.elapsed() >= 300;
            },
            15000);
    }
    static void ShowTab(Framedeck* w, int tab)
    {
        w->Form()->tabWidget_Views->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }

    CameraCatalog catalog{true};  // the segment stays while the test lives
    VexaCatalogFixture fixture;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

TEST_F(FramedeckWindow, LiveCameraAndReviewAcrossTabs)
{
    // A size saved by an earlier run is not kept.
    {
        auto before = Make();
        before->resize(1500, 1000);
        QCoreApplication::processEvents();
        ASSERT_EQ(before->AppSettings()->value(QStringLiteral("KEY_Size")).toSize(), QSize(1500, 1000));
    }
    FedCamera five(5);
    FedCamera two(2);
    auto w = Make();
    Ui_Framedeck* ui = w->Form();
    EXPECT_EQ(ui->tabWidget_Views->currentIndex(), 0);
    EXPECT_EQ(ui->tabWidget_Views->tabText(0), QStringLiteral("Live Cam"));
    EXPECT_EQ(ui->tabWidget_Views->tabText(1), QStringLiteral("Playback"));
    EXPECT_TRUE(ui->menuBar->actions().isEmpty());
    EXPECT_TRUE(AtSmallestSize(w.get())) << w->size().width() << "x" << w->size().height();
    const QSize liveSize = w->size();

    // Camera 2, its serials advancing.
    CameraViewer* live = w->LiveView();
    EXPECT_TRUE(live->isVisible());
    EXPECT_EQ(live->parentWidget(), ui->widget_LiveDisplay);
    qint64 first = -1;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return (first = LiveSerial(w.get())) >= 0; }, 10000));
    EXPECT_EQ(FedCamera::CameraOf(first), 2);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return LiveSerial(w.get()) > first; }, 10000));
    EXPECT_EQ(FedCamera::CameraOf(LiveSerial(w.get())), 2);
    SaveScreenshot(w.get(), QStringLiteral("framedeck-live"));

    // Camera 5 chosen.
    CustomCombo* combo = live->Chooser()->Combo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("device[5]"));
    combo->setCurrentIndex(1);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return FedCamera::CameraOf(LiveSerial(w.get())) == 5; }, 10000));

    // A video with its metadata on "Playback", chosen through the file dialog.
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_NO_FATAL_FAILURE(WriteVideo(clip, kFormats[0], 40));
    ASSERT_NO_FATAL_FAILURE(WriteMetadata(dir.filePath(QStringLiteral("clip.vmd")), 40));
    ShowTab(w.get(), Framedeck::TabPlayback);
    VideoReviewControl* review = w->ReviewPanel();
    EXPECT_TRUE(review->isVisible());
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(review->parentWidget(), ui->widget_Playback);
    prompt.AnswerFiles({clip});
    Press(review->findChild<QPushButton*>(QStringLiteral("btn_FileSelect")));
    ASSERT_EQ(review->Viewer()->VideoFilePath(), clip);
    review->Viewer()->findChild<QLineEdit*>(QStringLiteral("edit_FrameNumber"))->setText(QStringLiteral("17"));
    Press(review->Viewer()->findChild<QPushButton*>(QStringLiteral("btn_GotoFrame")));
    ASSERT_EQ(review->Viewer()->CurrentFrameNumber(), 17);
    const qint64 shownFrame = ShownSerial(review->Viewer());
    auto* note = review->Editor()->findChild<QPlainTextEdit*>(QStringLiteral("edit_Annotation"));
    note->setPlainText(QStringLiteral("unsaved note"));
    EXPECT_TRUE(AtSmallestSize(w.get()));
    const QSize playbackSize = w->size();
    EXPECT_NE(playbackSize, liveSize);
    SaveScreenshot(w.get(), QStringLiteral("framedeck-playback"));

    // Two round trips: each view keeps what it had; the window follows.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShowTab(w.get(), Framedeck::TabLive);
        EXPECT_TRUE(live->isVisible());
        EXPECT_FALSE(review->isVisible());
        EXPECT_TRUE(AtSmallestSize(w.get()));
        EXPECT_EQ(w->size(), liveSize);
        const qint64 now = LiveSerial(w.get());
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return LiveSerial(w.get()) > now; }, 10000));
        EXPECT_EQ(FedCamera::CameraOf(LiveSerial(w.get())), 5);

        ShowTab(w.get(), Framedeck::TabPlayback);
        EXPECT_TRUE(review->isVisible());
        EXPECT_TRUE(AtSmallestSize(w.get()));
        EXPECT_EQ(w->size(), playbackSize);
        EXPECT_EQ(review->Viewer()->VideoFilePath(), clip);
        EXPECT_EQ(review->Viewer()->CurrentFrameNumber(), 17);
        EXPECT_EQ(ShownSerial(review->Viewer()), shownFrame);
        EXPECT_EQ(note->toPlainText(), QStringLiteral("unsaved note"));
    }
}

// The whole picture on "Live Cam" at the window's own size: the label
// holding it is at least the frame's size and no part of it is cut off by
// the window, at start, after each tab change, and for a camera that
// connects while the window is open.
TEST_F(FramedeckWindow, TheLiveTabShowsTheWholeFrame)
{
    const QSize frame(640, 480);
    const auto wholeFrame = [&](Framedeck* w) {
        QLabel* label = Picture(w->LiveView());
        const QRect shown = label->visibleRegion().boundingRect();
        return label->size().expandedTo(frame) == label->size() && shown == label->rect()
               && LiveSerial(w) >= 0;
    };
    const auto geometry = [&](Framedeck* w) {
        QLabel* label = Picture(w->LiveView());
        return QStringLiteral("label %1x%2, shown %3x%4, window %5x%6")
            .arg(label->width())
            .arg(label->height())
            .arg(label->visibleRegion().boundingRect().width())
            .arg(label->visibleRegion().boundingRect().height())
            .arg(w->width())
            .arg(w->height())
            .toStdString();
    };
    {
        FedCamera camera(3, frame.height(), frame.width());
        auto w = Make();
        EXPECT_TRUE(AtSmallestSize(w.get()));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return wholeFrame(w.get()); }, 10000)) << geometry(w.get());
        SaveScreenshot(w.get(), QStringLiteral("framedeck-live-640x480"));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ShowTab(w.get(), Framedeck::TabPlayback);
            EXPECT_TRUE(AtSmallestSize(w.get()));
            ShowTab(w.get(), Framedeck::TabLive);
            EXPECT_TRUE(AtSmallestSize(w.get()));
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return wholeFrame(w.get()); }, 10000)) << geometry(w.get());
        }
    }
    // No camera at start: the chooser attaches one that connects later.
    auto w = Make();
    EXPECT_TRUE(AtSmallestSize(w.get()));
    FedCamera later(4, frame.height(), frame.width());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return wholeFrame(w.get()); }, 10000)) << geometry(w.get());
}

TEST_F(FramedeckWindow, NoCameraAtStartThenOneConnected)
{
    auto w = Make();
    CameraViewer* live = w->LiveView();
    EXPECT_FALSE(live->HasReader());
    EXPECT_EQ(LiveSerial(w.get()), -1);
    EXPECT_TRUE(AtSmallestSize(w.get()));
    SaveScreenshot(w.get(), QStringLiteral("framedeck-no-camera"));

    FedCamera two(2);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return live->HasReader(); }, 10000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return FedCamera::CameraOf(LiveSerial(w.get())) == 2; }, 10000));
}

// The entry with Framedeck's values, in process: the hold box before the
// log is opened, then the argument boxes; without "APP_ID=" the error box
// once no window exists, logged at ERROR, and status -1.
TEST_F(FramedeckWindow, EntryRefusesAStartWithoutAnId)
{
    QUdpSocket config;
    ASSERT_TRUE(config.bind(QHostAddress::LocalHost, VexaLogger::ConfigPort));
    LogCapture log;
    ViewerRun::RecordingPrompt boxes(&config, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Framedeck*>(w))
                return true;
        return false;
    });
    CorvaneScriptedPrompt::Scope boxScope(&boxes);
    const QString prefix = QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix();
    QList<QStringList> windowArgs;
    ViewerProgram program = FramedeckProgram();
    const auto make = program.makeWindow;
    program.makeWindow = [&](const QString& n, const QString& p, const QStringList& a, quint64 pid) {
        windowArgs << a;
        return make(n, p, a, pid);
    };
    EXPECT_EQ(ViewerRun::StartViewer(program, {QStringLiteral("SHOW_ARGS"), prefix, QStringLiteral("DELAYED_START")}),
              -1);

    const QString arg = QStringLiteral("Next app argument is [%1]");
    EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("Hit \"OK\" when you are ready to continue."),
                                          arg.arg(ViewerRun::kPath), arg.arg(QStringLiteral("SHOW_ARGS")),
                                          arg.arg(prefix), arg.arg(QStringLiteral("DELAYED_START")),
                                          QStringLiteral("Error Starting Frame Deck")}));
    EXPECT_FALSE(boxes.boxes[0].logOpened);
    EXPECT_TRUE(boxes.boxes[1].logOpened);
    EXPECT_FALSE(boxes.boxes.last().windowAlive);
    EXPECT_TRUE(boxes.boxes.last().informative.contains(QStringLiteral("Client ID [0] is invalid.")));
    EXPECT_TRUE(log.Has("Client ID [0] is invalid."));
    ASSERT_EQ(windowArgs.size(), 1);
    EXPECT_EQ(windowArgs[0].last(), QStringLiteral("APP_START_TIME=0"));
}

} // namespace
