// The playback viewer on real video files written with the cameras' writer
// (frame i carries serial i, MJPG in .avi and mp4v in .mp4) and real
// metadata files: loading, seeking by reading forward, the skip and frame
// fields, the slider, play and pause with their signals, and the files it
// refuses.
#include "VideoPlaybackViewer.h"
#include "VideoReviewTestSupport.h"

#include "TestUtil.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace VideoReview;

constexpr int kFrames = 60;
constexpr int kWaitMs = 60000;

// A viewer and what it told its listeners, one text per signal.
class ViewerFixture
{
public:
    ViewerFixture()
    {
        QObject::connect(&viewer, &VideoPlaybackViewer::PlayToggled,
                         [this](bool on) { events << QStringLiteral("play:%1").arg(int(on)); });
        QObject::connect(&viewer, &VideoPlaybackViewer::FrameChanged,
                         [this](int n) { events << QStringLiteral("frame:%1").arg(n); });
        QObject::connect(&viewer, &VideoPlaybackViewer::FileLoaded,
                         [this](const QString& p) { events << QStringLiteral("file:") + p; });
    }
    QPushButton* Button(const char* name) { return viewer.findChild<QPushButton*>(QLatin1String(name)); }
    QLineEdit* Edit(const char* name) { return viewer.findChild<QLineEdit*>(QLatin1String(name)); }
    QSlider* Slider() { return viewer.findChild<QSlider*>(QStringLiteral("slider_PlayPosition")); }
    QWidget* Controls() { return viewer.findChild<QWidget*>(QStringLiteral("widget_Controls")); }
    QString Shown() { return Picture(&viewer)->text(); }
    // The events since the last call.
    QStringList Take() { return std::exchange(events, {}); }
    void GoTo(const QString& text)
    {
        Edit("edit_FrameNumber")->setText(text);
        Press(Button("btn_GotoFrame"));
    }
    // The slider dragged to a position.
    void Drag(int position)
    {
        Slider()->setSliderDown(true);
        Slider()->setSliderPosition(position);
        Slider()->setSliderDown(false);
    }

    VideoPlaybackViewer viewer;
    QStringList events;
};

class Viewer : public ::testing::TestWithParam<Format>, public ViewerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_NO_FATAL_FAILURE(WriteVideo(mVideo, GetParam(), kFrames));
        ASSERT_NO_FATAL_FAILURE(WriteMetadata(mDir.filePath(QStringLiteral("clip.vmd")), kFrames));
    }
    void Load()
    {
        ASSERT_TRUE(viewer.SetFile(mVideo));
        Take();
    }

    QTemporaryDir mDir;
    QString mVideo = mDir.filePath(QStringLiteral("clip.") + QLatin1String(GetParam().extension));
};

TEST_P(Viewer, LoadsAtTheStartAndSeeksForwardAndBack)
{
    ASSERT_TRUE(viewer.SetFile(mVideo));
    // Cleared first, then at frame 0 with the metadata file handed on.
    EXPECT_EQ(Take(), (QStringList{"play:0", "frame:0", "file:", "frame:0",
                                   "file:" + QDir::toNativeSeparators(mDir.filePath("clip.vmd"))}));
    EXPECT_EQ(viewer.MetadataFilePath(), QDir::toNativeSeparators(mDir.filePath("clip.vmd")));
    EXPECT_EQ(Shown(), "Press Play To Watch Video");
    EXPECT_EQ(ShownSerial(&viewer), -1);
    EXPECT_EQ(Slider()->value(), 0);
    EXPECT_EQ(Slider()->maximum(), kFrames);
    EXPECT_EQ(Edit("edit_FrameNumber")->text(), "0");
    EXPECT_EQ(Edit("edit_SkipCount")->text(), "30");
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Play");
    EXPECT_TRUE(Controls()->isEnabled());
    EXPECT_EQ(Picture(&viewer)->minimumWidth(), kWidth);
    EXPECT_EQ(viewer.PlayPeriodMs(), 33);

    // Frame n is the file's n-th frame: serial n - 1. The button acts on
    // its press.
    Edit("edit_FrameNumber")->setText("40");
    QTest::mousePress(Button("btn_GotoFrame"), Qt::LeftButton);
    EXPECT_EQ(viewer.CurrentFrameNumber(), 40);
    QTest::mouseRelease(Button("btn_GotoFrame"), Qt::LeftButton);
    EXPECT_EQ(ShownSerial(&viewer), 39);
    EXPECT_EQ(Slider()->value(), 40);
    EXPECT_EQ(Take(), QStringList{"frame:40"});
    // Back: reopened and read forward again.
    GoTo("10");
    EXPECT_EQ(ShownSerial(&viewer), 9);
    EXPECT_EQ(Edit("edit_FrameNumber")->text(), "10");

    // Skips clamp at 0 and at the end.
    Press(Button("btn_Back"));
    EXPECT_EQ(viewer.CurrentFrameNumber(), 0);
    EXPECT_EQ(Shown(), "Press Play To Watch Video");
    Press(Button("btn_Forward"));
    EXPECT_EQ(ShownSerial(&viewer), 29);
    Press(Button("btn_Forward"));
    Press(Button("btn_Forward"));
    EXPECT_EQ(viewer.CurrentFrameNumber(), kFrames);
    EXPECT_EQ(Shown(), "End Of Video");
    EXPECT_EQ(ShownSerial(&viewer), -1);
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Replay");
    EXPECT_EQ(Take(), (QStringList{"frame:10", "frame:0", "frame:30", "frame:60", "frame:60"}));

    // Replay plays from the first frame.
    Press(Button("btn_PlayPause"));
    EXPECT_EQ(Take(), (QStringList{"frame:0", "play:1", "frame:-1"}));
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Pause");
    EXPECT_EQ(viewer.CurrentFrameNumber(), 0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return viewer.CurrentFrameNumber() >= 2; }, kWaitMs));
    Press(Button("btn_PlayPause"));
    const int reached = viewer.CurrentFrameNumber();
    EXPECT_EQ(ShownSerial(&viewer), reached - 1);
    EXPECT_EQ(Take(), (QStringList{"play:0", QStringLiteral("frame:%1").arg(reached)}));
}

TEST_P(Viewer, FieldsAndSlider)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo("40");
    GoTo("forty");
    EXPECT_EQ(viewer.CurrentFrameNumber(), 0);
    EXPECT_EQ(Edit("edit_FrameNumber")->text(), "0");

    // An emptied or wrong skip field shows 0 and keeps the skip count.
    Edit("edit_SkipCount")->setText("");
    EXPECT_EQ(Edit("edit_SkipCount")->text(), "0");
    Edit("edit_SkipCount")->setText("x");
    EXPECT_EQ(Edit("edit_SkipCount")->text(), "0");
    EXPECT_EQ(viewer.SkipCount(), 30);
    Edit("edit_SkipCount")->setText("12");
    EXPECT_EQ(viewer.SkipCount(), 12);
    Press(Button("btn_Forward"));
    EXPECT_EQ(ShownSerial(&viewer), 11);

    // The slider at its maximum: the end, no picture.
    Take();
    Drag(kFrames);
    EXPECT_EQ(Shown(), "End Of Video");
    EXPECT_EQ(ShownSerial(&viewer), -1);
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Replay");
    Drag(25);
    EXPECT_EQ(ShownSerial(&viewer), 24);
    EXPECT_EQ(Take(), (QStringList{"frame:60", "frame:25"}));
}

// Play shows every frame in order, one per tick, and at the end returns to
// the start with play stopped.
TEST_P(Viewer, PlaysEveryFrameToTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo("50");
    Take();
    auto* timer = viewer.findChild<QTimer*>(QStringLiteral("timer_Play"));
    ASSERT_NE(timer, nullptr);
    std::vector<std::pair<int, int64_t>> shown;  // frame number, serial after each tick
    QObject::connect(timer, &QTimer::timeout,
                     [&] { shown.emplace_back(viewer.CurrentFrameNumber(), ShownSerial(&viewer)); });
    Press(Button("btn_PlayPause"));
    EXPECT_EQ(Take(), (QStringList{"play:1", "frame:-1"}));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !viewer.IsPlaying(); }, kWaitMs));
    EXPECT_EQ(Take(), (QStringList{"play:0", "frame:0"}));
    EXPECT_EQ(Shown(), "Press Play To Watch Video");
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Play");

    std::vector<std::pair<int, int64_t>> expected;
    for (int n = 51; n < kFrames; ++n)
        expected.emplace_back(n, n - 1);
    expected.emplace_back(kFrames, -1);  // "End Of Video" for one tick
    expected.emplace_back(0, -1);
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, Viewer, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

// Loads and refusals, each after a video was loaded: a refusal unloads it
// and tells listeners as a clear does.
struct LoadCase
{
    const char* name;
    const char* path;         // under the folder
    const char* makeVideo;    // written as a video (MJPG or mp4v by the suffix); "text" a text file
    const char* makeMetadata; // written as a metadata file
    const char* failure;      // null when the load succeeds
};

const LoadCase kLoads[] = {
    {"UpperCaseAvi", "X.AVI", "X.AVI", "X.vmd", nullptr},
    {"Mp4", "X.mp4", "X.mp4", "X.vmd", nullptr},
    {"MixedCaseMp4", "X.Mp4", "X.Mp4", "X.vmd", nullptr},
    // The recorder's names keep the recording's dots: the last suffix is
    // the video's, the rest names its metadata file.
    {"DotsInTheName", "rat.day1_cam0.mp4", "rat.day1_cam0.mp4", "rat.day1_cam0.vmd", nullptr},
    {"DotsNameTheirOwnMetadata", "clip.old.avi", "clip.old.avi", "clip.vmd", "Could Not Find Video Metadata File"},
    {"OtherSuffix", "clip.mov", "clip.mov", "clip.vmd", "Invalid File Type"},
    {"Missing", "absent.avi", nullptr, "absent.vmd", "Invalid File Type"},
    {"EmptyPath", "", nullptr, nullptr, "Invalid File Type"},
    {"NoMetadata", "clip.avi", "clip.avi", nullptr, "Could Not Find Video Metadata File"},
    {"NotAVideo", "notes.avi", "text", "notes.vmd", "Could Not Open Video File"},
};

class ViewerLoads : public ::testing::TestWithParam<LoadCase>, public ViewerFixture
{
};

TEST_P(ViewerLoads, LoadsOrRefuses)
{
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteVideo(dir.filePath("good.avi"), kFormats[0], 5));
    ASSERT_NO_FATAL_FAILURE(WriteMetadata(dir.filePath("good.vmd"), 5));
    ASSERT_TRUE(viewer.SetFile(dir.filePath("good.avi")));
    GoTo("3");
    if (c.makeVideo && QByteArray(c.makeVideo) == "text") {
        QFile f(dir.filePath(c.path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a video\n");
    } else if (c.makeVideo) {
        const bool mp4 = QString::fromLatin1(c.makeVideo).endsWith(".mp4", Qt::CaseInsensitive);
        ASSERT_NO_FATAL_FAILURE(WriteVideo(dir.filePath(c.makeVideo), kFormats[mp4 ? 1 : 0], 5));
    }
    if (c.makeMetadata) {
        ASSERT_NO_FATAL_FAILURE(WriteMetadata(dir.filePath(c.makeMetadata), 5));
    }
    Take();

    const QString path = *c.path ? dir.filePath(c.path) : QString();
    if (!c.failure) {
        EXPECT_TRUE(viewer.SetFile(path));
        EXPECT_EQ(Shown(), "Press Play To Watch Video");
        EXPECT_EQ(viewer.VideoFilePath(), path);
        EXPECT_EQ(Take().last(), "file:" + QDir::toNativeSeparators(dir.filePath(c.makeMetadata)));
        GoTo("5");
        EXPECT_EQ(Shown(), "End Of Video");
        GoTo("4");
        EXPECT_EQ(ShownSerial(&viewer), 3);
        return;
    }
    EXPECT_FALSE(viewer.SetFile(path));
    EXPECT_EQ(Shown(), QString::fromLatin1(c.failure));
    EXPECT_EQ(Take(), (QStringList{"play:0", "frame:0", "file:", "play:0", "frame:0", "file:"}));
    EXPECT_TRUE(viewer.VideoFilePath().isEmpty());
    EXPECT_TRUE(viewer.MetadataFilePath().isEmpty());
    EXPECT_FALSE(Controls()->isEnabled());
    EXPECT_EQ(Picture(&viewer)->minimumWidth(), 400);
    EXPECT_EQ(Button("btn_PlayPause")->text(), "Play");
    EXPECT_EQ(Edit("edit_FrameNumber")->text(), "");
    EXPECT_EQ(Edit("edit_SkipCount")->text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerLoads, ::testing::ValuesIn(kLoads),
                         [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// An AVI whose headers claim more frames than it holds, as a file cut
// short claims them: the frame counts of the main header, the video
// stream's header and the extended header all set to claimed.
void ClaimFrames(const QString& path, quint32 claimed)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray head = f.read(8192);
    auto put = [&](const char* tag, int offset) {
        const int at = head.indexOf(tag);
        if (at < 0)
            return false;
        for (int b = 0; b < 4; ++b)
            head[at + offset + b] = char((claimed >> (8 * b)) & 0xff);
        return true;
    };
    ASSERT_TRUE(put("avih", 8 + 16));  // dwTotalFrames
    ASSERT_TRUE(put("strh", 8 + 32));  // dwLength
    put("dmlh", 8);                    // dwTotalFrames, when there is one
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(head), head.size());
}

// Play ends after the last frame the file holds instead of seeking again
// on every tick; a seek beyond it returns to the start.
TEST(ViewerShortFile, PlayEndsAfterTheLastRealFrame)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("short.avi");
    ASSERT_NO_FATAL_FAILURE(WriteVideo(video, kFormats[0], 40));
    ASSERT_NO_FATAL_FAILURE(ClaimFrames(video, 60));
    ASSERT_NO_FATAL_FAILURE(WriteMetadata(dir.filePath("short.vmd"), 40));
    ViewerFixture f;
    ASSERT_TRUE(f.viewer.SetFile(video));
    ASSERT_EQ(f.viewer.FrameCount(), 60);

    f.GoTo("35");
    EXPECT_EQ(ShownSerial(&f.viewer), 34);
    f.Take();
    int ticks = 0;
    QObject::connect(f.viewer.findChild<QTimer*>(QStringLiteral("timer_Play")), &QTimer::timeout, [&] {
        ++ticks;
        if (f.viewer.CurrentFrameNumber() > 0) {
            EXPECT_EQ(ShownSerial(&f.viewer), f.viewer.CurrentFrameNumber() - 1);
        }
    });
    Press(f.Button("btn_PlayPause"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !f.viewer.IsPlaying(); }, kWaitMs));
    // The failed read reopens the file and seeks back to frame 40 once (a
    // seek reports its frame), then play ends.
    EXPECT_EQ(f.Take(), (QStringList{"play:1", "frame:-1", "frame:40", "play:0", "frame:0"}));
    EXPECT_EQ(ticks, 6);  // frames 36 to 40, then the read past the last
    EXPECT_EQ(f.Shown(), "Press Play To Watch Video");

    // A seek past the last frame cannot take it: back to the start.
    f.GoTo("50");
    EXPECT_EQ(f.Take(), (QStringList{"play:0", "frame:0"}));
    EXPECT_EQ(f.viewer.CurrentFrameNumber(), 0);
    EXPECT_EQ(f.Shown(), "Press Play To Watch Video");
    f.GoTo("40");
    EXPECT_EQ(ShownSerial(&f.viewer), 39);
}

TEST(ViewerEmpty, ShowsNoVideoWithItsControlsDisabled)
{
    ViewerFixture f;
    EXPECT_EQ(f.Shown(), "No Video Loaded");
    EXPECT_FALSE(f.Controls()->isEnabled());
    EXPECT_EQ(f.Edit("edit_SkipCount")->text(), "");
    EXPECT_EQ(f.Edit("edit_FrameNumber")->text(), "");
    // A frame asked for with nothing loaded changes nothing.
    f.viewer.Skip(5);
    EXPECT_EQ(f.Shown(), "No Video Loaded");
    EXPECT_TRUE(f.Take().isEmpty());
}

} // namespace
