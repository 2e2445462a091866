// A camera recorder's recording reviewed: a synthetic camera's frames (each
// carrying its serial) published into a real frame ring and recorded by the
// camera recorder as a video and its metadata file, in both formats, then
// loaded into the review panel: play runs to the end showing the serials in
// order, and an annotation made while frame n shows lands on metadata line
// n - 1, the line whose processor clock belongs to that frame's serial.
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraRecorder.h"
#include "FileSaverRecords.h"
#include "CorvaneVideoCapture.h"
#include "RecordedVideo.h"
#include "VideoReviewTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VideoReview;

constexpr int kRecorded = 24;
constexpr quint32 kStart = 3000000;  // processor ticks of the recording's start
constexpr qint64 kMs = 1000000;
constexpr int kWaitMs = 60000;

quint32 StampOf(int64_t serial)
{
    return kStart + 100 + quint32(serial) * 1000;
}

struct RecordingFormat
{
    const char* name;
    const char* format;
};

class ReviewedRecording : public ReviewFixture, public ::testing::WithParamInterface<RecordingFormat>
{
protected:
    void SetUp() override
    {
        ReviewFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Record());
    }

    QString Base() const { return mDir.filePath(QStringLiteral("session0001")); }
    QString Video() const { return Base() + QStringLiteral("_cam0.") + QLatin1String(GetParam().format); }
    QString Metadata() const { return Base() + QStringLiteral("_cam0.vmd"); }

    // The camera's frames as its capture reads them, each published into
    // the ring and written before the next.
    void Record()
    {
        ManualClockScope cameraClock;
        CameraTableScope table("0=synthetic:640x480@30");
        CorvaneVideoCapture camera;
        ASSERT_TRUE(camera.open(0, cv::CAP_ANY));
        CameraCatalog catalog(true);
        const QString key = CameraCatalog::DefaultCatalogKey(0);
        CameraBufferWriter ring(0, kHeight, kWidth, CV_8UC3, 3, 30, key);
        ASSERT_TRUE(catalog.MarkAvailable(0, true, kWidth, kHeight, 30, QStringLiteral("synthetic")));
        ASSERT_TRUE(catalog.MarkConnected(0, true, 30, kWidth, kHeight, key));
        catalog.SetRecordingEnabled(0, true);

        CorvaneManualVideoClock timer(5000 * kMs);
        CameraRecorder recorder(nullptr);
        recorder.SetTimerClock(&timer);
        recorder.SetVideoFormat(QLatin1String(GetParam().format));
        recorder.OnRecordingChanged(Corvane::RecStartRequested, kStart, Base());
        ASSERT_TRUE(recorder.IsStarted());
        cv::Mat frame;
        for (int k = 0; k < kRecorded; ++k) {
            ASSERT_TRUE(camera.read(frame));
            const int64_t serial = SerialOf(frame);
            ASSERT_GE(serial, 0);
            mSerials.push_back(serial);
            timer.Advance(33 * kMs);
            int slot = 0;
            quint8* bytes = ring.OpenNewFrame(&slot);
            ASSERT_NE(bytes, nullptr);
            frame.copyTo(cv::Mat(kHeight, kWidth, CV_8UC3, bytes));
            ring.SetMetadataForFrame(slot, StampOf(serial), 0);
            ring.CloseNewFrame();
            ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Metadata()) == k + 1; }, kWaitMs))
                << "frame " << k;
        }
        recorder.OnRecordingChanged(Corvane::RecStopRequested, kStart, Base());
        ASSERT_FALSE(recorder.IsStarted());
    }

    std::vector<int64_t> mSerials;  // as published, in order
};

TEST_P(ReviewedRecording, PlaysToItsEndAndAnnotationsLandOnTheirFramesLines)
{
    ASSERT_NO_FATAL_FAILURE(Browse(Video()));
    ASSERT_EQ(Viewer()->VideoFilePath(), Video());
    ASSERT_EQ(Viewer()->FrameCount(), kRecorded);

    auto* timer = Viewer()->findChild<QTimer*>(QStringLiteral("timer_Play"));
    ASSERT_NE(timer, nullptr);
    std::vector<int64_t> shown;
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (Viewer()->CurrentFrameNumber() >= 1 && Viewer()->CurrentFrameNumber() < kRecorded)
            shown.push_back(ShownSerial(Viewer()));
    });
    Press(ViewerButton("btn_PlayPause"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !Viewer()->IsPlaying(); }, kWaitMs));
    EXPECT_EQ(Picture(Viewer())->text(), "Press Play To Watch Video");
    // Every frame but the last, which play reaches as "End Of Video".
    EXPECT_EQ(shown, std::vector<int64_t>(mSerials.begin(), mSerials.end() - 1));

    const int n = 17;
    GoTo(n);
    const int64_t serial = ShownSerial(Viewer());
    ASSERT_EQ(serial, mSerials[n - 1]);
    Type("grasp", "4", "");
    Press(EditorButton("btn_Save"));

    RecordedVideo::Metadata m;
    ASSERT_TRUE(m.Load(Metadata()));
    ASSERT_EQ(m.lines.size(), size_t(kRecorded));
    for (size_t k = 0; k < m.lines.size(); ++k) {
        EXPECT_EQ(m.lines[k].text.contains("grasp"), k == size_t(n - 1)) << m.lines[k].text.toStdString();
        EXPECT_EQ(m.lines[k].text.left(59).split(' ', Qt::SkipEmptyParts).value(1).toUInt(),
                  StampOf(mSerials[k]) - kStart);
    }

    // Another file and back: the reload shows the annotation on frame n.
    ASSERT_NO_FATAL_FAILURE(Browse(QString()));
    ASSERT_NO_FATAL_FAILURE(Browse(Video()));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("%1|%2|grasp|4|").arg(n).arg(StampOf(serial) - kStart)});
    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    EXPECT_EQ(ShownSerial(Viewer()), serial);
    EXPECT_EQ(Fields(), (Annotation{"grasp", "4", ""}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ReviewedRecording,
                         ::testing::Values(RecordingFormat{"Avi", "avi"}, RecordingFormat{"Mp4", "mp4"}),
                         [](const ::testing::TestParamInfo<RecordingFormat>& i) { return std::string(i.param.name); });

} // namespace
