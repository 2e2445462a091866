// The live camera view: over a ring that the main program's cameras write
// in another process (camera_core_host on a synthetic camera), over rings
// the test writes itself (lag, pixel types, the chooser), against a writer
// in another process that publishes as fast as it can, and across a camera
// disconnected and connected again while the view is hidden.
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraCombobox.h"
#include "CameraManager.h"
#include "CameraTestSupport.h"
#include "CameraViewer.h"
#include "CustomCombo.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "TestUtil.h"
#include "VideoTestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {


class View : public CameraViewer
{
public:
    View()
    {
        SetClock([this] { return now; });
    }
    using CameraViewer::Update;
    QLabel* Picture() const { return findChild<QLabel*>(QStringLiteral("label_VideoImage")); }
    QString Caption() const { return findChild<QLabel*>(QStringLiteral("label_Title"))->text(); }
    bool HasPicture() const { return !Picture()->pixmap(Qt::ReturnByValue).isNull(); }
    // The picture as the ring's BGR bytes.
    QImage Bgr() const { return Picture()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB888).rgbSwapped(); }
    // The serial of a picture filled with one serial in every word; -1 for
    // a torn one.
    qint64 FilledSerial() const
    {
        const QImage img = Bgr();
        const int bytes = img.bytesPerLine() * img.height();
        quint32 serial = 0;
        return CameraTest::WholeFrame(img.constBits(), bytes, &serial) ? qint64(serial) : -1;
    }
    // The serial that a synthetic camera drew into the picture.
    qint64 DrawnSerial() const
    {
        QImage img = Bgr();
        const cv::Mat mat(img.height(), img.width(), CV_8UC3, img.bits(), size_t(img.bytesPerLine()));
        return SerialOf(mat);
    }
    qint64 now = 0;
};

// A ring the test writes, listed connected in the catalog.
class TestRing
{
public:
    TestRing(int id, int rows, int cols, int type = 16, int bytesPerPixel = 3, int fps = 30)
        : writer(id, rows, cols, type, bytesPerPixel, fps, CameraCatalog::DefaultCatalogKey(id))
    {
        catalog.MarkAvailable(id, true, cols, rows, fps, QStringLiteral("Ring %1").arg(id));
        catalog.MarkConnected(id, true, fps, cols, rows, CameraCatalog::DefaultCatalogKey(id));
    }
    void Publish(int n)
    {
        for (int i = 0; i < n; ++i) {
            int slot = -1;
            quint8* frame = writer.OpenNewFrame(&slot);
            ASSERT_NE(frame, nullptr);
            CameraTest::FillFrame(frame, writer.FrameBytes(), serial);
            writer.SetMetadataForFrame(slot, serial, 0);
            writer.CloseNewFrame();
            ++serial;
        }
    }
    CameraCatalog catalog{true};
    CameraBufferWriter writer;
    quint32 serial = 0;
};

// The catalog stays while the test lives: a segment goes with its last
// attachment.
class LiveView : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CameraTest::ClearCatalog()); }
    CameraCatalog catalog{true};
};

TEST_F(LiveView, ARingWrittenByTheCamerasOfAnotherProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_CAMERAS"), QStringLiteral("2=synthetic:640x480@30"));
    host.setProcessEnvironment(env);
    host.start(TestUtil::BinPath(QStringLiteral("camera_core_host")), {dir.path(), QStringLiteral("2")});
    ASSERT_TRUE(host.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            host.waitForReadyRead(10);
            said += host.readAll();
            return said.contains("ready") || host.state() == QProcess::NotRunning;
        },
        60000))
        << said.constData();
    ASSERT_TRUE(said.contains("connect 2 1")) << said.constData();

    // Frames in the ring before the view shows: a wait that runs the event
    // loop after it would let the view's own timer take the first picture.
    CameraBufferReader probe(CameraCatalog::DefaultCatalogKey(2));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return probe.Lag() > 0; }, 10000));

    View view;
    view.show();
    ASSERT_TRUE(view.SetCamera(2));
    EXPECT_EQ(view.Caption(), "H[480] W[640]");
    EXPECT_EQ(view.LagLimit(), 7);
    EXPECT_GE(view.Picture()->minimumWidth(), 640);
    EXPECT_GE(view.Picture()->minimumHeight(), 480);

    // The first picture is the newest frame.
    probe.InitReadLocation(0);
    const quint8* slot = probe.NextFrame();
    ASSERT_NE(slot, nullptr);
    const qint64 newest = SerialOf(cv::Mat(480, 640, CV_8UC3, const_cast<quint8*>(slot)));
    ASSERT_GE(newest, 0);
    view.Update();
    ASSERT_TRUE(view.HasPicture());
    const qint64 shown = view.DrawnSerial();
    EXPECT_GE(shown, newest);
    EXPECT_LE(shown, newest + 3);
    // And on it goes, in order.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return view.DrawnSerial() > shown; }, 10000));
    TestUtil::Screenshot(&view, QStringLiteral("camera_live_view"));

    host.write("quit\n");
    host.closeWriteChannel();
    EXPECT_TRUE(host.waitForFinished(30000));
}

TEST_F(LiveView, ALagPastTheLimitJumpsToTheNewestFrame)
{
    TestRing ring(5, 48, 64);
    ring.Publish(10);
    View view;
    view.show();
    ASSERT_TRUE(view.SetCamera(5));
    ASSERT_EQ(view.LagLimit(), 7);
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 9);
    ring.Publish(8);  // lag 8
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 17);
    ring.Publish(7);  // lag 7
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 18);
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 19);
    // No new frame: the picture stays.
    for (int i = 0; i < 6; ++i)
        view.Update();
    EXPECT_EQ(view.FilledSerial(), 24);
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 24);

    // Attaching again to the same camera keeps the read position.
    ring.Publish(2);
    EXPECT_TRUE(view.SetCamera(5));
    view.Update();
    EXPECT_EQ(view.FilledSerial(), 25);
}

TEST_F(LiveView, AFrameRateSetsTheLagLimitAndAnotherCameraReplacesTheReader)
{
    TestRing fast(1, 48, 64, 16, 3, 30);
    TestRing slow(3, 32, 32, 16, 3, 15);
    fast.Publish(1);
    slow.Publish(1);
    View view;
    view.show();
    ASSERT_TRUE(view.SetCamera(1));
    EXPECT_EQ(view.LagLimit(), 7);
    ASSERT_TRUE(view.SetCamera(3));
    EXPECT_EQ(view.LagLimit(), 3);
    EXPECT_EQ(view.Caption(), "H[32] W[32]");
    view.Update();
    EXPECT_EQ(view.Bgr().size(), QSize(32, 32));
    // A camera without a ring: no reader, caption and picture gone.
    LogCapture log;
    EXPECT_FALSE(view.SetCamera(7));
    EXPECT_TRUE(view.Caption().isEmpty());
    EXPECT_FALSE(view.HasPicture());
    EXPECT_TRUE(log.Has("No shared memory key for camera[7]"));
}

TEST_F(LiveView, AgainstAWriterAtFullSpeedOnlyWholeFramesAreShown)
{
    const QString key = CameraCatalog::DefaultCatalogKey(1);
    QProcess writer;
    writer.start(TestUtil::BinPath(QStringLiteral("camera_shm_peer")),
                 {QStringLiteral("ring"), key, QStringLiteral("100000000"), QStringLiteral("240"),
                  QStringLiteral("320"), QStringLiteral("3"), QStringLiteral("0")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    const auto await = [&](const QByteArray& word) {
        return TestUtil::WaitUntil(
            [&] {
                writer.waitForReadyRead(10);
                return writer.canReadLine() && writer.readLine().startsWith(word);
            },
            30000);
    };
    ASSERT_TRUE(await("ready"));
    catalog.MarkAvailable(1, true, 320, 240, 30, QStringLiteral("Fast"));
    catalog.MarkConnected(1, true, 30, 320, 240, key);
    writer.write("go\n");
    ASSERT_TRUE(await("first"));
    View view;
    view.show();
    ASSERT_TRUE(view.SetCamera(1));
    LogCapture log;
    writer.write("go\n");
    ASSERT_TRUE(writer.waitForBytesWritten(10000));

    int shown = 0;
    int torn = 0;
    qint64 last = -1;
    QElapsedTimer clock;
    clock.start();
    // Bounded: until some copies were lapped and dropped, 60 s at most. How
    // many whole frames come through depends on the machine (the writer laps
    // the ring in well under a millisecond): the in-process ring tests above
    // count the frames shown; this one checks that none is torn.
    while (clock.elapsed() < 60000) {
        view.Update();
        if (view.HasPicture()) {
            const qint64 serial = view.FilledSerial();
            if (serial < 0)
                ++torn;
            else if (serial != last)
                ++shown;
            last = serial;
        }
        if ((shown >= 50 || clock.elapsed() > 10000) && log.Count("Frame was overwritten while reading", 0) > 0)
            break;
    }
    writer.kill();
    writer.waitForFinished(10000);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(log.Count("Frame was overwritten while reading"), 0);
    EXPECT_TRUE(log.Has("void CameraViewer::Update()"));
}

TEST_F(LiveView, ARingOfAnotherPixelTypeShowsNothingAndWarnsOnce)
{
    TestRing ring(2, 16, 16, 0, 1);
    ring.Publish(3);
    LogCapture log;
    View view;
    view.show();
    EXPECT_TRUE(view.SetCamera(2));
    for (int i = 0; i < 5; ++i) {
        ring.Publish(1);
        view.Update();
        view.SetCamera(2);
    }
    EXPECT_FALSE(view.HasPicture());
    EXPECT_EQ(log.Count("pixel type[0] with [1] bytes per pixel"), 1);
    EXPECT_EQ(CameraViewer::Mat2QImage(cv::Mat(4, 4, CV_8UC1)).isNull(), true);
}

TEST_F(LiveView, ChooserWithoutCamerasAnnouncesNone)
{
    LogCapture log;
    View view;
    view.show();
    CameraCombobox* chooser = view.Chooser();
    ASSERT_NE(chooser, nullptr);
    QSignalSpy announced(chooser, &CameraCombobox::CameraChanged);
    EXPECT_EQ(chooser->Combo()->count(), 1);
    EXPECT_EQ(chooser->Combo()->itemText(0), "No Devices Connected");
    EXPECT_FALSE(chooser->Combo()->isEnabled());
    view.now = 501;
    view.Update();
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(log.Has("No shared memory key for camera[-1]"));
    EXPECT_TRUE(view.Caption().isEmpty());
    EXPECT_FALSE(view.HasPicture());
    // Every 500 ms, not at every refresh.
    view.now = 900;
    view.Update();
    EXPECT_EQ(announced.count(), 1);
    view.now = 1002;
    view.Update();
    EXPECT_EQ(announced.count(), 2);

    chooser->HideUnconnected(false);
    EXPECT_EQ(chooser->Combo()->itemText(0), "No Devices Available");
}

TEST_F(LiveView, ChooserFollowsADisconnectedCamera)
{
    TestRing one(1, 16, 16);
    TestRing four(4, 16, 16);
    one.Publish(2);
    four.Publish(2);
    View view;
    view.show();
    CameraCombobox* chooser = view.Chooser();
    EXPECT_EQ(chooser->Combo()->count(), 2);
    EXPECT_EQ(chooser->Combo()->itemText(1), "device[4]");
    chooser->Combo()->setCurrentIndex(1);  // the user's choice reaches the view at once
    ASSERT_TRUE(view.HasReader());
    view.Update();
    ASSERT_TRUE(view.HasPicture());
    EXPECT_EQ(view.Caption(), "H[16] W[16]");

    QSignalSpy announced(chooser, &CameraCombobox::CameraChanged);
    catalog.MarkConnected(4, false, 30, 16, 16, QString());
    chooser->Update();
    EXPECT_EQ(chooser->Combo()->count(), 1);
    EXPECT_EQ(chooser->Combo()->currentText(), "device[1]");
    EXPECT_EQ(announced.count(), 0);
    view.Update();
    EXPECT_FALSE(view.HasPicture());
    EXPECT_FALSE(view.HasReader());
    chooser->Update();
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(view.HasReader());
    view.Update();
    EXPECT_TRUE(view.HasPicture());
}

TEST_F(LiveView, ChooserLeavesAListInTheUsersHandAlone)
{
    TestRing one(1, 16, 16);
    View view;
    view.show();
    CameraCombobox* chooser = view.Chooser();
    ASSERT_EQ(chooser->Combo()->count(), 1);
    TestRing two(2, 16, 16);
    QSignalSpy announced(chooser, &CameraCombobox::CameraChanged);

    chooser->Combo()->showPopup();
    ASSERT_TRUE(chooser->Combo()->IsPopupOpen());
    chooser->Update();
    EXPECT_EQ(chooser->Combo()->count(), 1);
    chooser->Combo()->hidePopup();
    EXPECT_FALSE(chooser->Combo()->IsPopupOpen());

    view.activateWindow();
    chooser->Combo()->setFocus();
    if (TestUtil::WaitUntil([&] { return chooser->Combo()->hasFocus(); }, 5000)) {
        chooser->Update();
        EXPECT_EQ(chooser->Combo()->count(), 1);
        chooser->Combo()->clearFocus();
    }
    EXPECT_EQ(announced.count(), 0);
    chooser->Update();
    EXPECT_EQ(chooser->Combo()->count(), 2);
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(LiveView, ACameraReconnectedWhileTheViewIsHiddenShowsItsNewRing)
{
    CameraTableScope table("0=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    ASSERT_TRUE(manager.TogglConnection(0));
    View view;
    view.show();
    ASSERT_TRUE(view.SetCamera(0));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            view.Update();
            return view.HasPicture();
        },
        20000));

    view.hide();
    ASSERT_TRUE(manager.TogglConnection(0));
    ASSERT_FALSE(manager.Cameras()->IsConnected(0));
    view.Update();
    EXPECT_FALSE(view.HasReader());
    // The old ring is gone with its last reader, so the camera makes a new one.
    ASSERT_TRUE(manager.TogglConnection(0));
    ASSERT_TRUE(manager.Cameras()->IsConnected(0));

    view.show();
    view.now = 10000;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            view.now += 600;
            view.Update();
            return view.HasReader() && view.HasPicture() && view.DrawnSerial() >= 0;
        },
        20000));
    EXPECT_EQ(view.Caption(), "H[480] W[640]");
    ASSERT_TRUE(manager.TogglConnection(0));
}

} // namespace
