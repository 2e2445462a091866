// The cameras recorded with a user's recording: opxsim with a known clock
// base, a real cache server and core whose camera manager connects two
// synthetic cameras on that time base, the recording panel bound to the
// core's saver starting and stopping the recording, and a reader of the
// test noting every frame's ring stamp. The files are read back: the
// videos by ffprobe and ffmpeg, the metadata lines against the noted stamps
// and the start time the core announced, the end against the continuous
// data file.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneFileSaveServer.h"
#include "CorvaneFrameCode.h"
#include "CorvaneVideoPlugin.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "RecordedVideo.h"
#include "RecordingFiles.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr qint64 kFrameTicks = 1000;  // 30 fps at 30 kHz
// Scheduling slack of a loaded test machine.
constexpr qint64 kSlackTicks = 20 * 30;

bool Invoke(QObject* target, const std::function<bool()>& call)
{
    bool result = false;
    QMetaObject::invokeMethod(
        target, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Notes the serial and stamp of every frame published in the rings, as a
// live view would read them.
class StampNotes
{
public:
    explicit StampNotes(const QList<int>& ids) : mThread([this, ids] { Run(ids); }) {}
    ~StampNotes()
    {
        mStop.store(true);
        mThread.join();
    }
    // The stamps noted for that serial of the camera: a poll that finds no
    // newer capture publishes the same frame again.
    std::set<quint32> StampsOf(int id, int64_t serial)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNotes[id][serial];
    }
    // Ring frames noted with stamps from..until.
    int FramesBetween(int id, quint32 from, quint32 until)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        int n = 0;
        for (const auto& serial : mNotes[id])
            for (quint32 stamp : serial.second)
                n += stamp >= from && stamp <= until ? 1 : 0;
        return n;
    }
    bool Ready() const { return mReady.load(); }

private:
    void Run(const QList<int>& ids)
    {
        std::map<int, std::unique_ptr<CameraBufferReader>> readers;
        for (int id : ids)
            readers[id] = std::make_unique<CameraBufferReader>(CameraCatalog::DefaultCatalogKey(id));
        mReady.store(true);
        cv::Mat copy(480, 640, CV_8UC3);
        while (!mStop.load()) {
            for (auto& r : readers) {
                unsigned int stamp = 0;
                while (const quint8* slot = r.second->NextFrame(&stamp)) {
                    std::memcpy(copy.data, slot, size_t(r.second->FrameBytes()));
                    if (!r.second->LatestReadOk())
                        continue;
                    const CorvaneFrameCode::Reading code = CorvaneFrameCode::Read(copy);
                    if (code.Whole()) {
                        std::lock_guard<std::mutex> lock(mMutex);
                        mNotes[r.first][code.top].insert(stamp);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> mStop{false};
    std::atomic<bool> mReady{false};
    std::mutex mMutex;
    std::map<int, std::map<int64_t, std::set<quint32>>> mNotes;
    std::thread mThread;
};

struct FormatCase
{
    const char* name;
    const char* format;
    const char* fourcc;
    const char* codec;
};

class CameraRecordingSession : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mHomeBefore = qgetenv("HOME");
        ASSERT_TRUE(QDir(mDir.path()).mkpath(QStringLiteral("home")));
        qputenv("HOME", mDir.filePath(QStringLiteral("home")).toLocal8Bit());
    }
    void TearDown() override { qputenv("HOME", mHomeBefore); }

    QTemporaryDir mDir;
    QByteArray mHomeBefore;
};

TEST_P(CameraRecordingSession, VideosAndMetadataFollowTheRecordingOnTheProcessorClock)
{
    const FormatCase& f = GetParam();
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost", "--clock-base", QString::number(base)}))
        << sim.Out().All().toStdString();
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30;clockbase=" + QByteArray::number(base));
    CorvaneCoreHarness<> harness(QStringLiteral("CameraRecording"), false);
    // Past the core's quiet start: it takes requests at its first tick.
    gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
    ASSERT_TRUE(harness.core->Start());
    VexaServer* server = harness.server;
    FileSaver* saver = harness.core->MainFileSaver();
    ASSERT_NE(saver, nullptr);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcClock(1) != 0; }, 60000));

    CameraManager* manager = harness.core->CamManager();
    CameraRecorder* recorder = harness.core->CamRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->thread(), harness.core->RunThread());
    Invoke(manager, [&] {
        manager->SearchForCams();
        return true;
    });
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(0); }));
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(1); }));
    // The recording page's check boxes.
    CameraCatalog catalog(true);
    catalog.SetRecordingEnabled(0, true);
    catalog.SetRecordingEnabled(1, true);
    Invoke(recorder, [&] {
        recorder->SetVideoFormat(QString::fromLatin1(f.format));
        return true;
    });
    // A real camera loads the video plugin when it connects; the synthetic
    // ones do not, so it is loaded here rather than at the recording's start.
    ASSERT_TRUE(CorvaneVideoPlugin::Current()->Load());
    StampNotes notes({0, 1});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return notes.Ready(); }, 10000));

    std::mutex announcedMutex;
    QList<QPair<quint32, quint32>> announced;
    quint32 clockAtStart = 0;  // the processor clock when the start was announced
    QObject context;
    QObject::connect(
        harness.core->FileSaveServer(), &CorvaneFileSaveCache::RecordingChanged, &context,
        [&](quint32 status, quint32 time, QString) {
            std::lock_guard<std::mutex> lock(announcedMutex);
            if (announced.isEmpty())
                clockAtStart = server->ProcClock(1);
            announced << qMakePair(status, time);
        },
        Qt::DirectConnection);

    // The recording panel as the recording page binds it.
    FileSaveUI panel(server, saver->UUID(), nullptr);
    ASSERT_TRUE(panel.Init());
    QPushButton* start = panel.findChild<QPushButton*>(QStringLiteral("btn_Start"));
    ASSERT_NE(start, nullptr);
    const QString dataBase = mDir.filePath(QStringLiteral("camrec"));
    const auto path = [&] {
        const VexaRecordingTrialDescriptor* d = panel.TrialDesc();
        return d ? QString::fromUtf8(d->filePath) : QString();
    };
    QElapsedTimer sent;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel.Update();
            if (path() != dataBase && (!sent.isValid() || sent.elapsed() > 500)) {
                sent.start();
                panel.RequestTrialPathChng(dataBase);
            }
            return path() == dataBase && start->isEnabled();
        },
        60000))
        << path().toStdString();
    const auto* desc = static_cast<const volatile VexaRecordingTrialDescriptor*>(panel.TrialDesc());
    start->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel.Update();
            return desc->status == Corvane::RecRecording && desc->elapsedMs >= 3000;
        },
        60000))
        << "status " << desc->status;
    EXPECT_TRUE(recorder->IsStarted());
    panel.RequestStop();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel.Update();
            return desc->status == Corvane::RecStopped && !recorder->IsStarted();
        },
        60000));

    quint32 startTime = 0;
    {
        std::lock_guard<std::mutex> lock(announcedMutex);
        ASSERT_FALSE(announced.isEmpty());
        EXPECT_EQ(announced.first().first, quint32(Corvane::RecStartRequested));
        startTime = announced.first().second;
    }
    EXPECT_NE(startTime, 0u);

    // The continuous data file's last sample.
    const QStringList files = QDir(mDir.path()).entryList(QDir::Files, QDir::Name);
    SCOPED_TRACE(files.join(' ').toStdString());
    QString stem;
    qint64 lastSample = -1;
    for (const QString& name : files) {
        if (name.endsWith(QLatin1String("_cam0.vmd")))
            stem = name.left(name.size() - int(strlen("_cam0.vmd")));
        if (QRegularExpression(QStringLiteral("\\.ns\\d$")).match(name).hasMatch()) {
            TestUtil::ContinuousFile c;
            ASSERT_TRUE(c.Load(mDir.filePath(name), 2));
            ASSERT_FALSE(c.packets.isEmpty());
            const TestUtil::ContinuousFile::Packet& p = c.packets.last();
            lastSample = std::max(lastSample, qint64(p.timestamp) + qint64(p.points - 1) * c.period);
        }
    }
    ASSERT_FALSE(stem.isEmpty());
    ASSERT_GE(lastSample, 0);

    for (int id : {0, 1}) {
        SCOPED_TRACE("camera " + std::to_string(id));
        RecordedVideo::Metadata m;
        ASSERT_TRUE(m.Load(mDir.filePath(QStringLiteral("%1_cam%2.vmd").arg(stem).arg(id))));
        const QString video = mDir.filePath(QStringLiteral("%1_cam%2.%3").arg(stem).arg(id).arg(f.format));
        ASSERT_GE(m.lines.size(), 10u);
        EXPECT_EQ(m.header.value(6), "#      Resolution: [640x480]");
        EXPECT_EQ(m.header.value(5), "#  Frames Per Sec: [30]");

        ASSERT_NO_FATAL_FAILURE(RecordedVideo::ExpectVideo(video, f.codec, f.fourcc, m.lines.size()));
        QByteArray error;

        const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(video, 640, 480, &error);
        ASSERT_EQ(serials.size(), m.lines.size()) << error.constData();
        int placed = 0;
        for (size_t k = 0; k < serials.size(); ++k) {
            ASSERT_GE(serials[k], 0) << "decoded frame " << k << " is torn";
            if (k > 0) {
                EXPECT_GE(serials[k], serials[k - 1]) << "frame " << k;
            }
            const std::set<quint32> stamps = notes.StampsOf(id, serials[k]);
            if (!stamps.empty()) {
                ++placed;
                EXPECT_EQ(stamps.count(m.lines[k].clock + startTime), 1u) << "line " << k;
            }
        }
        // The test's reader polls every 2 ms and misses few frames.
        EXPECT_GE(placed, int(serials.size()) * 9 / 10);
        // The first line is the ring's newest frame when the recorder
        // started, right after the start was announced.
        const qint64 first = qint32(m.lines.front().clock);
        const qint64 announcedAfter = qint32(clockAtStart - startTime);
        EXPECT_GE(first, -(kFrameTicks + kSlackTicks));
        EXPECT_LE(first, announcedAfter + kFrameTicks + kSlackTicks);
        // Data file times count from the recording's start too. No frame
        // after the data's end; the last one close to it. A sanitizer build
        // on a loaded machine encodes far fewer frames than the cameras
        // give (the figures below), so the recorder may be a ring and a
        // starved second behind when the stop comes.
        const qint64 last = m.lines.back().clock;
        EXPECT_LE(last, lastSample + 3 * kFrameTicks + kSlackTicks);
        EXPECT_GE(last, lastSample - (CameraRecorder::LapLimit + 30) * kFrameTicks - kSlackTicks);
        // The Time field: the recording's length to the second.
        const QTime time = QTime::fromString(m.Time().left(8), QStringLiteral("hh:mm:ss"));
        ASSERT_TRUE(time.isValid()) << m.Time().toStdString();
        EXPECT_EQ(m.Time().mid(8), "]" + QString(34, ' '));
        const double seconds = double(lastSample) / 30000.0;
        EXPECT_LT(std::abs(time.msecsSinceStartOfDay() / 1000.0 - seconds), 1.5);
        std::printf("camera %d: %zu frames, first line %lld ticks from the start (announced after %lld), last %lld "
                    "from the data's end, "
                    "%d placed by the reader, Time %s; the ring held %d frames meanwhile\n",
                    id, m.lines.size(), (long long)first, (long long)announcedAfter, (long long)(last - lastSample),
                    placed,
                    qPrintable(m.Time().left(8)), notes.FramesBetween(id, startTime, quint32(startTime + lastSample)));
    }

    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(0); }));
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(1); }));
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraRecordingSession,
                         ::testing::Values(FormatCase{"Avi", "avi", "MJPG", "mjpeg"},
                                           FormatCase{"Mp4", "mp4", "mp4v", "mpeg4"}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

} // namespace
