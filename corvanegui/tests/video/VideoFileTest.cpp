// Video files through the plugin: 300 frames of a synthetic camera written
// as MJPG (.avi) and mp4v (.mp4), checked by ffprobe and ffmpeg, the
// independent reader and decoder, and read back by the capture as the
// playback viewer reads them (count, rate, serials in order, grabs).
#include "CorvaneVideoCapture.h"
#include "CorvaneVideoWriter.h"
#include "VideoTestSupport.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks video files from both sides: each parameterised test first has the fixture write a fresh
// file into its own temporary folder, then examines that file with ffprobe, ffmpeg or the capture.
// The frame's serial ties the steps together: the camera's first frame carries 0, so the picture
// at position k must read k, and a dropped, repeated or reordered frame shows up as a mismatch. A
// separate test covers paths and contents that must be refused.
const int kFrames = 300;
const int kWidth = 640;
const int kHeight = 480;

struct FormatCase
{
    // Ends the generated test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* extension;
    // Exactly four characters, since WriteVideo indexes 0 to 3; ffprobe must report the same tag.
    const char* fourcc;
    const char* codecName;
};

const FormatCase kFormats[] = {
    {"MjpgAvi", "avi", "MJPG", "mjpeg"},
    {"Mp4vMp4", "mp4", "mp4v", "mpeg4"},
};

class VideoFiles : public ::testing::TestWithParam<FormatCase>
{
protected:
    // 300 frames of a 30 fps camera on the test clock, written as the format.
    void WriteVideo()
    {
        // Must exist before the camera is opened, because only cameras opened during its life run
        // on the test clock.
        ManualClockScope clock;
        CameraTableScope table("0=synthetic:640x480@30");
        CorvaneVideoCapture camera;
        ASSERT_TRUE(camera.open(0, cv::CAP_ANY));
        const char* c = GetParam().fourcc;
        CorvaneVideoWriter writer;
        ASSERT_TRUE(writer.open(mPath, CorvaneVideoWriter::fourcc(c[0], c[1], c[2], c[3]), 30.0,
                                cv::Size(kWidth, kHeight), true));
        cv::Mat frame;
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_TRUE(camera.read(frame));
            writer.write(frame);
        }
        // The file has to be finished before anything reads it; an mp4 index, for one, is normally
        // written on closing.
        writer.release();
        EXPECT_FALSE(writer.isOpened());
    }

    QTemporaryDir mDir;
    // Built from mDir, so it must stay declared after it.
    QString mPath = mDir.filePath(QStringLiteral("video.") + QLatin1String(GetParam().extension));
};

TEST_P(VideoFiles, FfprobeReportsTheFormatSizeRateAndFrames)
{
    // An ASSERT inside WriteVideo leaves only that helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(WriteVideo());
    bool ok = false;
    const QByteArray out = RunTool(QStringLiteral("ffprobe"),
                               {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames", "-of",
                                "default=noprint_wrappers=1", mPath},
                               &ok);
    ASSERT_TRUE(ok) << out.constData();
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& line : out.split('\n')) {
        const int eq = line.indexOf('=');
        // "width=640" splits at 5 into "width" and "640"; the empty piece after the last newline
        // gives -1 and is skipped.
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    EXPECT_EQ(fields.value("codec_name"), QByteArray(GetParam().codecName)) << out.constData();
    EXPECT_EQ(fields.value("codec_tag_string"), QByteArray(GetParam().fourcc)) << out.constData();
    EXPECT_EQ(fields.value("width"), QByteArray::number(kWidth));
    EXPECT_EQ(fields.value("height"), QByteArray::number(kHeight));
    EXPECT_EQ(fields.value("r_frame_rate"), QByteArray("30/1"));
    // Comes from -count_frames, which decodes the stream and counts instead of relying on the
    // header.
    EXPECT_EQ(fields.value("nb_read_frames"), QByteArray::number(kFrames));
}

// ffmpeg's decoded frames all show their serials, whole.
TEST_P(VideoFiles, FfmpegDecodesEveryFrameWithItsSerial)
{
    ASSERT_NO_FATAL_FAILURE(WriteVideo());
    bool ok = false;
    const QString rawPath = mDir.filePath(QStringLiteral("frames.bgr"));
    const QByteArray out = RunTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-i", mPath, "-f", "rawvideo", "-pix_fmt", "bgr24", rawPath}, &ok);
    ASSERT_TRUE(ok) << out.constData();
    QFile rawFile(rawPath);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const qint64 frameBytes = kWidth * kHeight * 3;
    // Raw bgr24 has no headers or row padding: 640 * 480 * 3 = 921,600 bytes a frame, 276,480,000
    // for all 300.
    ASSERT_EQ(rawFile.size(), kFrames * frameBytes);
    uchar* raw = rawFile.map(0, rawFile.size());
    ASSERT_TRUE(raw);
    for (int k = 0; k < kFrames; ++k) {
        // Wraps the mapped bytes without copying, so rawFile must stay open while the frame is in
        // use.
        const cv::Mat frame(kHeight, kWidth, CV_8UC3, raw + k * frameBytes);
        // Codes that disagree give -1, which matches no k, so a damaged picture fails too.
        ASSERT_EQ(SerialOf(frame), k) << "decoded frame " << k;
    }
}

// The capture reads the file as the playback viewer does: its frame count,
// rate and width, every frame in order, then no more; grabs skip frames
// without decoding them.
TEST_P(VideoFiles, TheCaptureReadsTheFileBackInOrder)
{
    ASSERT_NO_FATAL_FAILURE(WriteVideo());
    CorvaneVideoCapture file;
    ASSERT_TRUE(file.open(mPath));
    EXPECT_EQ(int(file.get(cv::CAP_PROP_FRAME_COUNT)), kFrames);
    EXPECT_DOUBLE_EQ(file.get(cv::CAP_PROP_FPS), 30.0);
    EXPECT_EQ(int(file.get(cv::CAP_PROP_FRAME_WIDTH)), kWidth);
    cv::Mat frame;
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_TRUE(file.read(frame)) << "frame " << k;
        ASSERT_EQ(frame.type(), CV_8UC3);
        ASSERT_EQ(SerialOf(frame), k);
    }
    EXPECT_FALSE(file.read(frame));
    EXPECT_TRUE(frame.empty());

    // Opening again starts from the first frame: nine grabs pass serials 0 to 8, and the read
    // returns 9.
    ASSERT_TRUE(file.open(mPath));
    for (int k = 0; k < 9; ++k)
        ASSERT_TRUE(file.grab());
    ASSERT_TRUE(file.read(frame));
    EXPECT_EQ(SerialOf(frame), 9);
    file.release();
    EXPECT_FALSE(file.isOpened());
    EXPECT_FALSE(file.grab());
}

// Yields names such as Formats/VideoFiles.TheCaptureReadsTheFileBackInOrder/MjpgAvi.
INSTANTIATE_TEST_SUITE_P(Formats, VideoFiles, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST(VideoFile, WhatCannotBeOpenedIsNotOpen)
{
    QTemporaryDir dir;
    CorvaneVideoWriter writer;
    EXPECT_FALSE(writer.open(dir.filePath(QStringLiteral("missing/folder/video.avi")),
                             CorvaneVideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, cv::Size(kWidth, kHeight)));
    EXPECT_FALSE(writer.isOpened());

    CorvaneVideoCapture file;
    EXPECT_FALSE(file.open(dir.filePath(QStringLiteral("absent.avi"))));
    // The file exists and has a video extension, so only its content can make the open fail.
    QFile text(dir.filePath(QStringLiteral("notes.avi")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a video\n");
    text.close();
    EXPECT_FALSE(file.open(text.fileName()));
    EXPECT_EQ(file.get(cv::CAP_PROP_FRAME_COUNT), 0.0);
}

} // namespace
