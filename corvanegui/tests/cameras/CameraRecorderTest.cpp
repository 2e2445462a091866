// The camera recorder on real frame rings and real files: the test is the
// cameras' capture (a ring writer per camera, frames carrying their serial
// as codes that survive encoding) and the file saver (the recording status
// slots); the videos are read back with ffprobe and ffmpeg and the
// metadata files line by line. The recorder's timer runs on a test clock.
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraRecorder.h"
#include "CameraVideoRepair.h"
#include "CorvaneException.h"
#include "CorvaneFrameCode.h"
#include "CorvaneFunctions.h"
#include "FileSaverRecords.h"
#include "LogCapture.h"
#include "RecordedVideo.h"
#include "TestUtil.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

using RecordedVideo::Metadata;

constexpr int kRows = 480;
constexpr int kCols = 640;
constexpr qint64 kMs = 1000000;
constexpr quint32 kStart = 3000000;  // processor ticks of the recording's start
constexpr int kWaitMs = 30000;

class Recorder : public ::testing::Test
{
public:  // the repair cases share a helper
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mRecorder = std::make_unique<CameraRecorder>(nullptr);
        mRecorder->SetTimerClock(&mTimer);
    }
    void TearDown() override
    {
        mRecorder.reset();
        mRings.clear();
    }

    // A camera the manager would have connected: its ring and its entry.
    void Connect(int id, bool record = true, int type = 16, int bytesPerPixel = 3)
    {
        const QString key = CameraCatalog::DefaultCatalogKey(id);
        mRings[id] = std::make_unique<CameraBufferWriter>(id, kRows, kCols, type, bytesPerPixel, 30, key);
        ASSERT_TRUE(mCatalog.MarkAvailable(id, true, kCols, kRows, 30, QStringLiteral("device[%1]").arg(id)));
        ASSERT_TRUE(mCatalog.MarkConnected(id, true, 30, kCols, kRows, key));
        mCatalog.SetRecordingEnabled(id, record);
    }
    static quint32 StampOf(quint32 serial) { return kStart - 500 + serial * 1000; }
    void Publish(int id, quint32 serial) { Publish(id, serial, StampOf(serial)); }
    // flags: the slot's second word, as the capture sets it.
    void Publish(int id, quint32 serial, quint32 stamp, quint32 flags = 0)
    {
        CameraBufferWriter& ring = *mRings.at(id);
        int slot = 0;
        quint8* bytes = ring.OpenNewFrame(&slot);
        ASSERT_NE(bytes, nullptr);
        cv::Mat frame(kRows, kCols, CV_8UC3, bytes);
        CorvaneFrameCode::Stamp(frame, serial, false, 0);
        ring.SetMetadataForFrame(slot, stamp, flags);
        ring.CloseNewFrame();
    }
    QString Path(const QString& name) const { return mDir.filePath(name); }
    // Cameras 0 and 1 recording, two frames each written.
    void RecordTwo()
    {
        Connect(0);
        Connect(1);
        Status(Corvane::RecStartRequested);
        ASSERT_TRUE(mRecorder->IsStarted());
        ASSERT_NO_FATAL_FAILURE(Feed({0, 1}, 1, 2));
    }
    QString Meta(int id, const QString& base = QStringLiteral("datafile0001")) const
    {
        return Path(QStringLiteral("%1_cam%2.vmd").arg(base).arg(id));
    }
    // 33 ms on the timer, then the next frame of each camera, each written
    // before the next goes: one line per frame, at known timer readings.
    void Feed(const QList<int>& ids, quint32 firstSerial, int count, const QString& base = "datafile0001")
    {
        for (quint32 serial = firstSerial; serial < firstSerial + quint32(count); ++serial) {
            mTimer.Advance(33 * kMs);
            std::map<int, int> before;
            for (int id : ids) {
                before[id] = RecordedVideo::FrameLines(Meta(id, base));
                Publish(id, serial);
            }
            for (int id : ids)
                ASSERT_TRUE(TestUtil::WaitUntil(
                    [&] { return RecordedVideo::FrameLines(Meta(id, base)) == before[id] + 1; }, kWaitMs))
                    << "camera " << id << " frame " << serial;
        }
    }
    void Status(quint32 status, const QString& base = QStringLiteral("datafile0001"))
    {
        mRecorder->OnRecordingChanged(status, kStart, mDir.filePath(base));
    }
    QStringList Files() const { return QDir(mDir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir mDir;
    CameraCatalog mCatalog{true};
    std::map<int, std::unique_ptr<CameraBufferWriter>> mRings;
    CorvaneManualVideoClock mTimer{5000 * kMs};
    std::unique_ptr<CameraRecorder> mRecorder;
};

struct FormatCase
{
    const char* name;
    const char* format;
    const char* extension;
    const char* fourcc;
    const char* codec;
};

class RecorderFormats : public Recorder, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(RecorderFormats, EachFrameGoesToTheVideoWithItsLineAndTheFilesAreFinished)
{
    const FormatCase& f = GetParam();
    Connect(0);
    Connect(1);
    Connect(2, false);
    Publish(0, 0);  // before the start: the first frame of the file
    Publish(1, 0);
    mRecorder->SetVideoFormat(QString::fromLatin1(f.format));
    LogCapture log;
    const bool mayNice = TestUtil::MayRaiseThreads().nice;
    const int before = TestUtil::ThreadPolicies().second;
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    EXPECT_FALSE(mRecorder->IsPaused());
    // Linux ignores Qt's thread priorities: the recorder takes the weight
    // the platform permits, so that CPU hogs do not leave it a ring behind.
    if (mayNice)
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return TestUtil::ThreadPolicies().second < std::min(before, 0); }, 5000));
    EXPECT_TRUE(mCatalog.IsRecording(0));
    EXPECT_FALSE(mCatalog.IsRecording(2));
    // The saver's own status after the start changes nothing.
    Status(Corvane::RecRecording);
    for (int id : {0, 1})
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Meta(id)) == 1; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Feed({0, 1}, 1, 11));
    mTimer.Advance(65 * 1000 * kMs - 11 * 33 * kMs);
    Status(Corvane::RecStopRequested);
    EXPECT_FALSE(mRecorder->IsStarted());
    EXPECT_FALSE(mCatalog.IsRecording(0));
    EXPECT_EQ(log.Count("already exists"), 0);

    const QString ext = QString::fromLatin1(f.extension);
    EXPECT_EQ(Files(), (QStringList{"datafile0001_cam0." + ext, "datafile0001_cam0.vmd", "datafile0001_cam1." + ext,
                                    "datafile0001_cam1.vmd"}));
    for (int id : {0, 1}) {
        SCOPED_TRACE("camera " + std::to_string(id));
        Metadata m;
        ASSERT_TRUE(m.Load(Meta(id)));
        const QString rule = "#" + QString(99, '=');
        EXPECT_EQ(m.header, (QStringList{rule, "#", "# [Video Recording Metada File]", "#",
                                         "# Corvane Version: [" + CorvaneVersion() + "]", "#  Frames Per Sec: [30]",
                                         "#      Resolution: [640x480]",
                                         "#        Encoding: [" + QLatin1String(f.fourcc) + "]",
                                         QStringLiteral("#          Cam ID: [device[%1]]").arg(id),
                                         "#            Time: [00:01:05]" + QString(34, ' '), "#",
                                         VideoFrameMetadata::ColumnHeaders().section('\n', 0, 0),
                                         VideoFrameMetadata::ColumnHeaders().section('\n', 1, 1), rule}));
        ASSERT_EQ(m.lines.size(), 12u);
        for (size_t k = 0; k < m.lines.size(); ++k) {
            const RecordedVideo::Line& l = m.lines[k];
            EXPECT_EQ(l.frameNo, qint64(k));
            EXPECT_EQ(l.clock, StampOf(quint32(k)) - kStart) << "line " << k;
            EXPECT_EQ(l.procDt, k == 0 ? 0.0 : 33.3) << "line " << k;
            EXPECT_EQ(l.sysDt, k == 0 ? 0.0 : 33.0) << "line " << k;
            EXPECT_EQ(l.text.size(), 59) << l.text.toStdString();
        }
        // The frame published before the start lies before it: its clock wraps.
        EXPECT_EQ(m.lines[0].clock, 4294966796u);

        const QString video = Path(QStringLiteral("datafile0001_cam%1.%2").arg(id).arg(ext));
        ASSERT_NO_FATAL_FAILURE(RecordedVideo::ExpectVideo(video, f.codec, f.fourcc, m.lines.size()));
        QByteArray error;
        const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(video, kCols, kRows, &error);
        ASSERT_EQ(serials.size(), 12u) << error.constData();
        for (size_t k = 0; k < serials.size(); ++k)
            EXPECT_EQ(serials[k], int64_t(k));
    }
}

// A recording whose program was killed left its video unfinished (an MP4
// cut within its fragments, an AVI without its index and with its last
// frame cut) and its metadata file without Time, named in a journal of a
// process that no longer runs. The next start (a recorder made) repairs the
// video: it opens whole with a first part of the frames, in their order;
// the metadata file's frame lines end at the frames it holds, the others
// kept as comments under a count, and it gets its Time.
void ExpectRepairedAfterCut(Recorder& t, const FormatCase& f, int cutPercent, size_t atLeast)
{
    t.Connect(0);
    t.mRecorder->SetVideoFormat(QString::fromLatin1(f.format));
    t.Status(Corvane::RecStartRequested);
    ASSERT_TRUE(t.mRecorder->IsStarted());
    ASSERT_NO_FATAL_FAILURE(t.Feed({0}, 1, 30));
    t.Status(Corvane::RecStopped);
    const QString video = t.Path(QStringLiteral("datafile0001_cam0.%1").arg(QLatin1String(f.extension)));
    // The files as the killed program left them: the video cut within its
    // frames, before its index; no Time.
    QFile cut(video);
    ASSERT_TRUE(cut.resize(cut.size() * cutPercent / 100));
    QFile meta(t.Meta(0));
    ASSERT_TRUE(meta.open(QIODevice::ReadWrite));
    const qint64 time = meta.readAll().indexOf("Time: [") + 7;
    ASSERT_TRUE(meta.seek(time));
    ASSERT_EQ(meta.write(QByteArray(9, ' ')), 9);
    meta.close();
    QProcess done;
    done.start(QStringLiteral("/bin/true"), QStringList());
    ASSERT_TRUE(done.waitForFinished(10000));
    ASSERT_TRUE(QDir().mkpath(CameraVideoRepair::JournalDirPath()));
    const QString journal = QStringLiteral("%1/%2-1.journal").arg(CameraVideoRepair::JournalDirPath()).arg(done.processId());
    QFile j(journal);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write("0 " + QUrl::toPercentEncoding(video, "/") + "\n");
    j.close();
    QByteArray error;
    EXPECT_TRUE(RecordedVideo::Probe(video, &error).isEmpty() || !RecordedVideo::DecoderMessages(video).isEmpty());

    LogCapture log;
    QList<CameraVideoRepair::Repaired> repaired;
    {
        // What the window tells the user, once.
        CameraRecorder next(nullptr);
        QStringList report;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                report += next.TakeRepairReport();
                return !report.isEmpty();
            },
            120000));
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(report.filter("Repaired video [" + video + "]").size(), 1) << report.join('\n').toStdString();
        EXPECT_TRUE(next.TakeRepairReport().isEmpty());
        EXPECT_TRUE(next.RepairOver());
        repaired = next.TakeRepairedVideos();
        EXPECT_TRUE(next.TakeRepairedVideos().isEmpty());
    }
    EXPECT_TRUE(log.Has("Repaired video [" + video.toUtf8() + "]"));
    Metadata m;
    ASSERT_TRUE(m.Load(t.Meta(0)));
    EXPECT_EQ(m.Time(), "00:00:00]" + QString(34, ' '));
    const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(video, kCols, kRows, &error);
    ASSERT_GE(serials.size(), atLeast) << error.constData();
    EXPECT_LT(serials.size(), 30u);
    for (size_t k = 0; k < serials.size(); ++k)
        EXPECT_EQ(serials[k], int64_t(k + 1)) << "frame " << k;
    // Every frame line names a frame the video holds; the lines of the
    // frames lost are comments after a count of them.
    ASSERT_EQ(m.lines.size(), serials.size());
    for (size_t k = 0; k < m.lines.size(); ++k)
        EXPECT_EQ(m.lines[k].frameNo, qint64(k));
    const int lost = 30 - int(serials.size());
    EXPECT_TRUE(log.Has(QStringLiteral("%1 frames lost of the 30 lines").arg(lost).toUtf8()));
    EXPECT_EQ(m.header.filter(QStringLiteral("#     Lost Frames: [%1] ").arg(lost)).size(), 1);
    EXPECT_EQ(m.header.filter(QRegularExpression(QStringLiteral("^#\\s+\\d+\\s+\\d+ "))).size(), lost);
    const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(video, &error);
    EXPECT_EQ(probe.value("codec_tag_string"), QByteArray(f.fourcc));
    EXPECT_EQ(probe.value("r_frame_rate"), "30/1");
    EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(serials.size())));
    EXPECT_EQ(RecordedVideo::DecoderMessages(video), QByteArray());
    EXPECT_EQ(t.Files().filter(QStringLiteral("repairing")), QStringList());

    // Told in the report of its recording's data files, with what the video
    // and its metadata file hold; a video of no interrupted data recording
    // is told in a report of its own.
    ASSERT_EQ(repaired.size(), 1);
    EXPECT_EQ(repaired[0].path, video);
    const QString base = t.Path(QStringLiteral("datafile0001"));
    const QString name = QFileInfo(video).fileName();
    LeftOpenRecording::Report data;
    data.base = base;
    data.files = QStringList{QStringLiteral("datafile0001.nev")};
    data.held = QStringList{QStringLiteral("12 events to 0.9 s")};
    data.seconds = 0.9;
    QList<LeftOpenRecording::Report> reports{data};
    CameraVideoRepair::AddToReports(repaired, &reports);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].files, (QStringList{QStringLiteral("datafile0001.nev"), name, QStringLiteral("datafile0001_cam0.vmd")}));
    ASSERT_EQ(reports[0].held.size(), 3);
    EXPECT_TRUE(reports[0].held[1].startsWith(QStringLiteral("%1 frames (").arg(serials.size())))
        << reports[0].held[1].toStdString();
    EXPECT_TRUE(reports[0].held[1].endsWith(QStringLiteral(" s), %1 lost").arg(lost))) << reports[0].held[1].toStdString();
    EXPECT_EQ(reports[0].held[2], QStringLiteral("%1 frame lines").arg(serials.size()));
    const QString text = LeftOpenRecording::Text(reports[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("datafile0001.nev: 12 events to 0.9 s, %1: %2").arg(name, reports[0].held[1])))
        << text.toStdString();
    QList<LeftOpenRecording::Report> alone;
    CameraVideoRepair::AddToReports(repaired, &alone);
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].base, base);
    EXPECT_EQ(alone[0].files, (QStringList{name, QStringLiteral("datafile0001_cam0.vmd")}));
}

TEST_P(RecorderFormats, TheNextStartRepairsAVideoLeftOpen)
{
    ExpectRepairedAfterCut(*this, GetParam(), 60, 5);
}

// Cut within its last fragment's frames, an MP4 keeps that fragment's
// frames that are whole: more than its first fragment's 15.
TEST_F(Recorder, AnMp4CutWithinAFragmentKeepsItsWholeFrames)
{
    ExpectRepairedAfterCut(*this, FormatCase{"Mp4", "mp4", "mp4", "mp4v", "codec"}, 95, 16);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFormats,
                         ::testing::Values(FormatCase{"Avi", "avi", "avi", "MJPG", "mjpeg"},
                                           FormatCase{"Mp4", "mp4", "mp4", "mp4v", "mpeg4"}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Starts that fail make nothing and leave nothing.
struct StartCase
{
    const char* name;
    std::function<void(Recorder*)> setUp;
    const char* base;             // the recording's path under the folder
    bool starts;
    QStringList filesAfter;
    QList<QByteArray> logged;
};

class RecorderStarts : public Recorder, public ::testing::WithParamInterface<StartCase>
{
public:
    void Make(const QString& name) { ASSERT_TRUE(QFile(Path(name)).open(QIODevice::WriteOnly)); }
    using Recorder::Connect;
};

TEST_P(RecorderStarts, StartsOrLeavesNothing)
{
    const StartCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.setUp(this));
    LogCapture log;
    mRecorder->OnRecordingChanged(Corvane::RecStartRequested, kStart, Path(QLatin1String(c.base)));
    EXPECT_EQ(mRecorder->IsStarted(), c.starts);
    for (const QByteArray& text : c.logged)
        EXPECT_TRUE(log.Has(text)) << text.constData();
    Status(Corvane::RecStopped);
    EXPECT_EQ(Files(), c.filesAfter);
    for (int id = 0; id < CameraCatalog::CameraCount; ++id)
        EXPECT_FALSE(mCatalog.IsRecording(id)) << "camera " << id;
}

const StartCase kStarts[] = {
    {"NoCameraMarked", [](Recorder* r) { static_cast<RecorderStarts*>(r)->Connect(0, false); }, "datafile", false, {},
     {"No Cameras set to be recorded"}},
    {"NoCameraConnected", [](Recorder*) {}, "datafile", false, {}, {"No Cameras set to be recorded"}},
    {"FolderMissing", [](Recorder* r) { static_cast<RecorderStarts*>(r)->Connect(0); }, "missing/datafile", false, {},
     {"/missing] does not exist"}},
    {"SecondOfThreeHasFiles",
     [](Recorder* r) {
         auto* t = static_cast<RecorderStarts*>(r);
         t->Connect(0);
         t->Connect(1);
         t->Connect(2);
         t->Make("datafile_cam1.vmd");
     },
     "datafile", false, {"datafile_cam1.vmd"},
     {"Could not start recording for cameras because a file with name [",
      "Recording for camera[1] did not initialize"}},
    {"RingOfAnotherPixelType",
     [](Recorder* r) {
         auto* t = static_cast<RecorderStarts*>(r);
         t->Connect(0);
         t->Connect(1, true, 0, 1);
     },
     "datafile", false, {}, {"Camera[1] frame ring holds pixel type[0] with [1] bytes per pixel"}},
    {"BaseNameKeepsItsDots", [](Recorder* r) { static_cast<RecorderStarts*>(r)->Connect(3); }, "run.2.x", true,
     {"run.2.x_cam3.mp4", "run.2.x_cam3.vmd"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecorderStarts, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(Recorder, StatusesFormatsAndSegmentNumbersWhileIdle)
{
    EXPECT_TRUE(mRecorder->IsPaused());
    EXPECT_EQ(mRecorder->SegmentNumber(), 1);
    Status(Corvane::RecPauseRequested);
    Status(Corvane::RecPaused);
    EXPECT_FALSE(mRecorder->IsStarted());

    mRecorder->NewVideoSegmentRequest(4);  // segment videos off
    EXPECT_EQ(mRecorder->SegmentNumber(), 1);
    mRecorder->SetSegmentVideoEnable(true);
    mRecorder->NewVideoSegmentRequest(4);
    EXPECT_EQ(mRecorder->SegmentNumber(), 4);
    Status(Corvane::RecStopRequested);
    EXPECT_EQ(mRecorder->SegmentNumber(), 1);
    EXPECT_FALSE(mRecorder->IsStarted());

    mRecorder->SetVideoFormat("AVI");
    EXPECT_EQ(mRecorder->VideoExtension(), "mp4");
    mRecorder->SetVideoFormat("avi");
    EXPECT_EQ(mRecorder->VideoExtension(), "avi");

    // The number set while idle names the next files.
    mRecorder->NewVideoSegmentRequest(3);
    Connect(0);
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    Status(Corvane::RecStopped);
    EXPECT_EQ(Files(), (QStringList{"datafile0001(3)_cam0.avi", "datafile0001(3)_cam0.vmd"}));
}

TEST_F(Recorder, SegmentsGetFilesOfTheirOwnOnTheRecordingsClock)
{
    Connect(0);
    mRecorder->SetSegmentVideoEnable(true);
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 1, 3, "datafile0001(1)"));
    mTimer.Advance(2000 * kMs);
    mRecorder->NewVideoSegmentRequest(1);  // the current one
    EXPECT_EQ(RecordedVideo::FrameLines(Meta(0, "datafile0001(2)")), -1);
    mRecorder->NewVideoSegmentRequest(2);
    ASSERT_TRUE(mRecorder->IsStarted());
    // Its first frame is the newest at its start, the last of segment 1.
    ASSERT_TRUE(
        TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Meta(0, "datafile0001(2)")) == 1; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 4, 3, "datafile0001(2)"));
    mTimer.Advance(3000 * kMs);
    Status(Corvane::RecStopped);
    EXPECT_EQ(mRecorder->SegmentNumber(), 1);

    Metadata first, second;
    ASSERT_TRUE(first.Load(Meta(0, "datafile0001(1)")));
    ASSERT_TRUE(second.Load(Meta(0, "datafile0001(2)")));
    EXPECT_EQ(first.Time(), "00:00:02]" + QString(34, ' '));
    EXPECT_EQ(second.Time(), "00:00:03]" + QString(34, ' '));
    ASSERT_EQ(first.lines.size(), 3u);
    ASSERT_GE(second.lines.size(), 3u);
    // Each file counts from 0; the clocks stay relative to the recording.
    EXPECT_EQ(second.lines[0].frameNo, 0);
    EXPECT_EQ(second.lines[0].clock, first.lines.back().clock);
    EXPECT_EQ(second.lines.back().clock, StampOf(6) - kStart);
    EXPECT_EQ(second.lines[0].procDt, 0.0);
}

TEST_F(Recorder, TheDurationWrapsAfter24Hours)
{
    Connect(0);
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    mTimer.Advance((25 * 3600 + 3) * 1000 * kMs);
    Status(Corvane::RecStopped);
    Metadata m;
    ASSERT_TRUE(m.Load(Meta(0)));
    EXPECT_EQ(m.Time(), "01:00:03]" + QString(34, ' '));
}

// The start reaches the recorder after the frames of its first 83 ms were
// published: the file begins with the frame the start fell in (taken 17 ms
// before it) and writes every frame that waited, none skipped.
TEST_F(Recorder, ARecordingBeginsWithTheFrameItsStartFellIn)
{
    Connect(0);
    LogCapture log;
    Publish(0, 99, kStart - 2500);
    for (quint32 serial = 0; serial < 4; ++serial)  // 500 ticks before the start to 2500 after
        Publish(0, serial);
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Meta(0)) == 4; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 4, 2));
    Status(Corvane::RecStopped);
    Metadata m;
    ASSERT_TRUE(m.Load(Meta(0)));
    ASSERT_EQ(m.lines.size(), 6u);
    for (size_t k = 0; k < m.lines.size(); ++k)
        EXPECT_EQ(m.lines[k].clock, StampOf(quint32(k)) - kStart) << "line " << k;
    EXPECT_FALSE(log.Has("fell [", 0));
    QByteArray error;
    const std::vector<int64_t> serials =
        RecordedVideo::DecodedSerials(Path("datafile0001_cam0.mp4"), kCols, kRows, &error);
    EXPECT_EQ(serials, (std::vector<int64_t>{0, 1, 2, 3, 4, 5})) << error.constData();
}

// Frames whose clocks the capture could only estimate (its second word):
// each run of them is marked by a comment line before its first frame and
// one where the clocks are measured again, each naming its frame; the
// review panel's reader still finds every frame, none annotated.
TEST_F(Recorder, RunsOfEstimatedClocksAreMarkedWhereTheyBeginAndEnd)
{
    Connect(0);
    const auto estimated = [](quint32 serial) { return serial == 0 || (serial >= 3 && serial <= 5); };
    Publish(0, 0, StampOf(0), CameraBuffer::EstimatedClock);
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Meta(0)) == 1; }, kWaitMs));
    for (quint32 serial = 1; serial < 8; ++serial) {
        mTimer.Advance(33 * kMs);
        Publish(0, serial, StampOf(serial), estimated(serial) ? CameraBuffer::EstimatedClock : 0);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(Meta(0)) == int(serial) + 1; }, kWaitMs));
    }
    Status(Corvane::RecStopped);

    QFile f(Meta(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList body;
    for (const QByteArray& line : f.readAll().split('\n').mid(14))
        if (!line.isEmpty())
            body << (line.startsWith('#') ? QString::fromUtf8(line) : QString::number(line.simplified().split(' ')[0].toInt()));
    EXPECT_EQ(body, (QStringList{VideoFrameMetadata::ClockLine(true, 0), "0", VideoFrameMetadata::ClockLine(false, 1),
                                 "1", "2", VideoFrameMetadata::ClockLine(true, 3), "3", "4", "5",
                                 VideoFrameMetadata::ClockLine(false, 6), "6", "7"}));
    EXPECT_TRUE(body[0].startsWith(QStringLiteral("# Estimated Clock: [from frame 0] "))) << body[0].toStdString();
    EXPECT_TRUE(body[2].startsWith(QStringLiteral("#  Measured Clock: [from frame 1] "))) << body[2].toStdString();
    VideoMetadata review;
    ASSERT_TRUE(review.SetFile(Meta(0)));
    EXPECT_NE(review.FrameData(7), nullptr);
    EXPECT_EQ(review.FrameData(8), nullptr);
    EXPECT_TRUE(review.AnnotatedFrameNos().isEmpty());
}

// A pause leaves the recorder behind the camera; so does a camera faster
// than the encoder. It goes on at the newest frame, every frame it encodes
// whole and on its own line.
TEST_F(Recorder, BehindTheCameraItSkipsAheadAndEveryFrameStaysWhole)
{
    Connect(0);
    LogCapture log;
    Status(Corvane::RecStartRequested);
    ASSERT_TRUE(mRecorder->IsStarted());
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 1, 3));
    Status(Corvane::RecPauseRequested);
    EXPECT_TRUE(mRecorder->IsPaused());
    for (quint32 serial = 4; serial < 44; ++serial)  // 40 frames, 1.3 s
        Publish(0, serial);
    mTimer.Advance(2000 * kMs);
    Status(Corvane::RecUnpauseRequested);
    EXPECT_FALSE(mRecorder->IsPaused());
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            Metadata m;
            return m.Load(Meta(0)) && !m.lines.empty() && m.lines.back().clock == StampOf(43) - kStart;
        },
        kWaitMs));
    EXPECT_TRUE(log.Has("Camera[0] recording fell ["));
    EXPECT_TRUE(log.Has("Successive camera frames more than 1000 msec apart on OPX clock"));

    // As fast as the ring takes them, for a while.
    std::atomic<quint32> published{44};
    std::thread camera([&] {
        QElapsedTimer t;
        t.start();
        // At least 1.5 s and three more lines, however loaded the machine.
        while (t.elapsed() < 20000
               && (t.elapsed() < 1500 || RecordedVideo::FrameLines(Meta(0)) < 7)) {
            Publish(0, published.load());
            published.fetch_add(1);
        }
    });
    camera.join();
    Status(Corvane::RecStopped);

    Metadata m;
    ASSERT_TRUE(m.Load(Meta(0)));
    QByteArray error;
    const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(Path("datafile0001_cam0.mp4"), kCols, kRows,
                                                                      &error);
    ASSERT_EQ(serials.size(), m.lines.size()) << error.constData();
    ASSERT_GT(serials.size(), 5u);
    EXPECT_LT(serials.size(), size_t(published.load()));  // it did fall behind
    for (size_t k = 0; k < serials.size(); ++k) {
        ASSERT_GE(serials[k], 0) << "decoded frame " << k << " is torn";
        EXPECT_EQ(m.lines[k].clock, StampOf(quint32(serials[k])) - kStart) << "line " << k;
        if (k > 0) {
            EXPECT_GT(serials[k], serials[k - 1]) << "frame " << k;
            EXPECT_GT(m.lines[k].clock, m.lines[k - 1].clock) << "line " << k;
        }
    }
    // The line after the pause (the newest frame at the resume) shows it.
    const auto resumed = std::find(serials.begin(), serials.end(), 43);
    ASSERT_NE(resumed, serials.end());
    const size_t k = size_t(resumed - serials.begin());
    EXPECT_LE(k, 4u);
    EXPECT_GE(m.lines[k].procDt, 1300.0);
    EXPECT_GE(m.lines[k].sysDt, 2000.0);
}

// The capture of camera 1 goes while the recording runs: its files end, its
// ring is let go so that it connects again, and camera 0 records on.
TEST_F(Recorder, ACameraThatDisconnectsEndsItsFilesAndCanReconnect)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(RecordTwo());

    ASSERT_TRUE(mCatalog.MarkConnected(1, false, 0, 0, 0, QString()));
    mRings.erase(1);
    ASSERT_TRUE(log.Has("Camera[1] is no longer connected"));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            try {
                Connect(1);
                return true;
            } catch (const CorvaneException&) {
                return false;
            }
        },
        kWaitMs));
    EXPECT_FALSE(mCatalog.IsRecording(1));
    EXPECT_TRUE(mCatalog.IsRecording(0));
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 3, 3));
    Publish(1, 9);
    Metadata cam1;
    ASSERT_TRUE(cam1.Load(Meta(1)));
    EXPECT_EQ(cam1.lines.size(), 2u);
    EXPECT_EQ(cam1.Time(), "00:00:00]" + QString(34, ' '));
    Status(Corvane::RecStopped);
    EXPECT_EQ(RecordedVideo::FrameLines(Meta(0)), 5);
    EXPECT_EQ(RecordedVideo::FrameLines(Meta(1)), 2);
    QByteArray error;
    EXPECT_EQ(RecordedVideo::DecodedSerials(Path("datafile0001_cam1.mp4"), kCols, kRows, &error).size(), 2u)
        << error.constData();
}

// The descriptor of a file that this process has open at path, or -1.
int OpenDescriptor(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            return fd.fileName().toInt();
    }
    return -1;
}

TEST_F(Recorder, AMetadataFileThatCannotBeWrittenEndsOnlyItsCamerasFiles)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    // Camera 1's metadata file now sits on a full disk.
    const int fd = OpenDescriptor(Meta(1));
    ASSERT_GE(fd, 0);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ASSERT_EQ(::dup2(full, fd), fd);
    ::close(full);
    Publish(1, 3);
    ASSERT_TRUE(log.Has("_cam1.vmd] - recording of camera[1] ends"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !mCatalog.IsRecording(1); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Feed({0}, 4, 3));
    EXPECT_TRUE(mCatalog.IsRecording(0));
    Status(Corvane::RecStopped);
    EXPECT_EQ(RecordedVideo::FrameLines(Meta(0)), 5);
    EXPECT_EQ(RecordedVideo::FrameLines(Meta(1)), 2);
}

} // namespace
