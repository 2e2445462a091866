// The cameras recorded with a user's recording: opxsim with a known clock
// base, a real cache server and core whose camera manager connects two
// synthetic cameras on that time base, the recording panel bound to the
// core's saver starting and stopping the recording, and a reader of the
// test noting every frame's ring stamp. The files are read back: the
// videos by ffprobe and ffmpeg, the metadata lines against the noted stamps
// and the start time the core announced, the end against the continuous
// data file. Then a session of recordings at each frame rate chosen on the
// camera list panel, under names with dots.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CamerasWidget.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneFileSaveServer.h"
#include "CorvaneFrameCode.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "LogCapture.h"
#include "RecordedVideo.h"
#include "RecordingFiles.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VideoPlaybackViewer.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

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

// What a session stands on: a home of its own, opxsim on a clock base 20 s
// back, the cameras of a table on that base, a core with its server, and
// the recording panel as the recording page binds it.
class SessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mHomeBefore = qgetenv("HOME");
        ASSERT_TRUE(QDir(mDir.path()).mkpath(QStringLiteral("home")));
        qputenv("HOME", mDir.filePath(QStringLiteral("home")).toLocal8Bit());
    }
    void TearDown() override
    {
        mPanel.reset();
        mHarness.reset();
        mTable.reset();
        qputenv("HOME", mHomeBefore);
    }

    // The cameras: "<id>=synthetic:..." entries, the clock base appended.
    void StartSession(const char* model, const QByteArray& cameras)
    {
        // A base 20 s ago: the processor clock reads about 600,000.
        const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
        ASSERT_TRUE(mSim.Start({"--model", model, "--mode", "localhost", "--clock-base", QString::number(base)}))
            << mSim.Out().All().toStdString();
        mTable = std::make_unique<CameraTableScope>(cameras + ";clockbase=" + QByteArray::number(base));
        mHarness = std::make_unique<CorvaneCoreHarness<>>(QStringLiteral("CameraRecording"), false);
        // Past the core's quiet start: it takes requests at its first tick.
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
        ASSERT_TRUE(mHarness->core->Start());
        ASSERT_NE(Saver(), nullptr);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Server()->ProcClock(1) != 0; }, 60000));
        EXPECT_EQ(Recorder()->thread(), mHarness->core->RunThread());
        mPanel = std::make_unique<FileSaveUI>(Server(), Saver()->UUID(), nullptr);
        ASSERT_TRUE(mPanel->Init());
        Invoke(Manager(), [&] {
            Manager()->SearchForCams();
            return true;
        });
    }
    VexaServer* Server() const { return mHarness->server; }
    FileSaver* Saver() const { return mHarness->core->MainFileSaver(); }
    CameraManager* Manager() const { return mHarness->core->CamManager(); }
    CameraRecorder* Recorder() const { return mHarness->core->CamRecorder(); }
    // Connects or disconnects a camera as its connect button does; a camera
    // that connects is marked for recording, as the main window marks it.
    bool Toggle(int id)
    {
        if (!Invoke(Manager(), [&] { return Manager()->TogglConnection(id); }))
            return false;
        mCatalog.SetRecordingEnabled(id, mCatalog.IsConnected(id));
        return true;
    }

    // A recording from the panel into the path until it has run ms, or
    // longer until done holds; the start time the core announced for it.
    quint32 Record(const QString& dataBase, quint32 ms, const std::function<bool()>& done = {})
    {
        quint32 start = 0;
        Record(dataBase, ms, done, &start);
        return start;
    }
    void Record(const QString& dataBase, quint32 ms, const std::function<bool()>& done, quint32* startTime)
    {
        QPushButton* start = mPanel->findChild<QPushButton*>(QStringLiteral("btn_Start"));
        ASSERT_NE(start, nullptr);
        const auto path = [&] {
            const VexaRecordingTrialDescriptor* d = mPanel->TrialDesc();
            return d ? QString::fromUtf8(d->filePath) : QString();
        };
        QElapsedTimer sent;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                mPanel->Update();
                if (path() != dataBase && (!sent.isValid() || sent.elapsed() > 500)) {
                    sent.start();
                    mPanel->RequestTrialPathChng(dataBase);
                }
                return path() == dataBase && start->isEnabled();
            },
            60000))
            << path().toStdString();
        const auto* desc = static_cast<const volatile VexaRecordingTrialDescriptor*>(mPanel->TrialDesc());
        std::atomic<quint32> announced{0};
        QObject context;
        QObject::connect(
            mHarness->core->FileSaveServer(), &CorvaneFileSaveCache::RecordingChanged, &context,
            [&](quint32 status, quint32 time, QString) {
                if (status == Corvane::RecStartRequested && announced.load() == 0)
                    announced.store(time);
            },
            Qt::DirectConnection);
        start->click();
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                mPanel->Update();
                return desc->status == Corvane::RecRecording && desc->elapsedMs >= ms && (!done || done());
            },
            60000))
            << "status " << quint32(desc->status) << " err " << const_cast<const char*>(desc->fileErrMsg);
        EXPECT_TRUE(Recorder()->IsStarted());
        mPanel->RequestStop();
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                mPanel->Update();
                return desc->status == Corvane::RecStopped && !Recorder()->IsStarted();
            },
            60000));
        *startTime = announced.load();
    }

    // The first and last sample times of the data files named base.ns*,
    // relative to the recording's start as their stamps are.
    static void DataSpan(const QString& dir, const QString& base, qint64* first, qint64* last)
    {
        *first = -1;
        *last = -1;
        const QRegularExpression ns(QStringLiteral("^%1\\.ns\\d$").arg(QRegularExpression::escape(base)));
        for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
            if (!ns.match(name).hasMatch())
                continue;
            TestUtil::ContinuousFile c;
            ASSERT_TRUE(c.Load(dir + QLatin1Char('/') + name, 2)) << name.toStdString();
            ASSERT_FALSE(c.packets.isEmpty());
            const TestUtil::ContinuousFile::Packet& p = c.packets.last();
            *last = std::max(*last, qint64(p.timestamp) + qint64(p.points - 1) * c.period);
            *first = *first < 0 ? qint64(c.packets.first().timestamp)
                                : std::min(*first, qint64(c.packets.first().timestamp));
        }
    }

    QTemporaryDir mDir;
    QByteArray mHomeBefore;
    TestUtil::SimulatorProcess mSim;
    std::unique_ptr<CameraTableScope> mTable;
    std::unique_ptr<CorvaneCoreHarness<>> mHarness;
    std::unique_ptr<FileSaveUI> mPanel;
    CameraCatalog mCatalog{true};
};

class CameraRecordingSession : public SessionFixture, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(CameraRecordingSession, VideosAndMetadataFollowTheRecordingOnTheProcessorClock)
{
    const FormatCase& f = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSession("full", "0=synthetic:640x480@30;1=synthetic:640x480@30"));
    VexaServer* server = Server();
    CameraManager* manager = Manager();
    CameraRecorder* recorder = Recorder();
    ASSERT_TRUE(Toggle(0));
    ASSERT_TRUE(Toggle(1));
    Invoke(recorder, [&] {
        recorder->SetVideoFormat(QString::fromLatin1(f.format));
        return true;
    });
    StampNotes notes({0, 1});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return notes.Ready(); }, 10000));

    std::mutex announcedMutex;
    QList<QPair<quint32, quint32>> announced;
    quint32 clockAtStart = 0;  // the processor clock when the start was announced
    QObject context;
    QObject::connect(
        mHarness->core->FileSaveServer(), &CorvaneFileSaveCache::RecordingChanged, &context,
        [&](quint32 status, quint32 time, QString) {
            std::lock_guard<std::mutex> lock(announcedMutex);
            if (announced.isEmpty())
                clockAtStart = server->ProcClock(1);
            announced << qMakePair(status, time);
        },
        Qt::DirectConnection);
    QElapsedTimer recording;
    recording.start();
    ASSERT_NO_FATAL_FAILURE(Record(mDir.filePath(QStringLiteral("camrec")), 3000));
    const qint64 recordingMs = recording.elapsed();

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
    for (const QString& name : files)
        if (name.endsWith(QLatin1String("_cam0.vmd")))
            stem = name.left(name.size() - int(strlen("_cam0.vmd")));
    ASSERT_FALSE(stem.isEmpty());
    qint64 firstSample = -1, lastSample = -1;
    ASSERT_NO_FATAL_FAILURE(DataSpan(mDir.path(), stem, &firstSample, &lastSample));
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
        // The Time field: the recorder's own length of the recording, whole
        // seconds cut down. It is timed on this machine's clock, within the
        // test's Record call; the data's length is on the processor's, whose
        // data reach a loaded host up to a second late at the start and
        // not at the stop.
        const QTime time = QTime::fromString(m.Time().left(8), QStringLiteral("hh:mm:ss"));
        ASSERT_TRUE(time.isValid()) << m.Time().toStdString();
        EXPECT_EQ(m.Time().mid(8), "]" + QString(34, ' '));
        const double seconds = double(lastSample) / 30000.0;
        EXPECT_LE(time.msecsSinceStartOfDay(), recordingMs);
        EXPECT_GT(time.msecsSinceStartOfDay() / 1000.0, seconds - 2.0);
        EXPECT_LT(time.msecsSinceStartOfDay() / 1000.0, seconds + 1.5);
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

// A user's session: two cameras whose devices run at 30 frames a second and
// take 20 or 10 when asked; the rate chosen on the camera list panel of
// the applications page, with camera 0 connected before each choice and
// camera 1 connected after it; four recordings from the recording panel,
// named with dots, the first one the run's first, while the video plugin
// is loaded only by the cameras' connection. Every video holds the chosen
// rate: its r_frame_rate, the metadata file's header and its frames, whose
// clocks span as long as the data run (within a frame period per second),
// each frame on its line, a new picture, at a rate the devices take the
// serials they drew; each begins within two frame periods of its
// recording's start, nothing skipped; the playback viewer opens each.
// Each recording runs 8 s at 30 frames a second and shorter at lower rates
// (2.7 s at 10), so that every tolerance is 0.27 s: the data files of a
// sanitizer build on a loaded machine can end a few hundred milliseconds
// before the stop request that ends the video, while a video labelled 20
// that holds 15 frames a second is 25 % short.
TEST_F(SessionFixture, EveryChosenFrameRateIsTheVideosRate)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(StartSession(
        "small", "0=synthetic:640x480@30,rates=30|20|10;1=synthetic:640x480@30,rates=30|20|10"));
    // The applications page's panel, wired as the page wires it.
    CamerasWidget apps(CamerasWidget::Table);
    QObject::connect(&apps, &CamerasWidget::CamSelectedFpsChanged, Manager(), &CameraManager::NewFpsSelected);
    QComboBox* fps = apps.findChild<QComboBox*>(QStringLiteral("fps_comboBox"));
    ASSERT_NE(fps, nullptr);
    ASSERT_TRUE(Toggle(0));

    struct Take
    {
        int fps;
        QString name;
        bool deviceRate;  // the devices take it (else they stay faster)
        quint32 start;
    };
    QList<Take> takes{{20, "a.b1", true, 0}, {15, "a.b2", false, 0}, {10, "a.b3", true, 0}, {30, "a.b4", true, 0}};
    for (Take& t : takes) {
        SCOPED_TRACE(t.name.toStdString());
        if (mCatalog.IsConnected(1)) {
            ASSERT_TRUE(Toggle(1));
        }
        fps->setCurrentText(QStringLiteral("%1 FPS").arg(t.fps));
        ASSERT_TRUE(Toggle(1));
        ASSERT_NO_FATAL_FAILURE(Record(mDir.filePath(t.name), quint32(8000 * t.fps / 30), {}, &t.start));
        ASSERT_NE(t.start, 0u);
    }

    EXPECT_FALSE(log.Has("fell [", 0));
    VideoPlaybackViewer viewer;
    for (const Take& t : takes) {
        qint64 firstSample = -1, lastSample = -1;
        ASSERT_NO_FATAL_FAILURE(DataSpan(mDir.path(), t.name, &firstSample, &lastSample));
        ASSERT_GE(lastSample, 0) << t.name.toStdString();
        const double dataSeconds = double(lastSample - firstSample + 1) / 30000.0;
        const qint64 periodTicks = 30000 / t.fps;
        for (int id : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("%1 camera %2 at %3").arg(t.name).arg(id).arg(t.fps).toStdString());
            const QString stem = mDir.filePath(QStringLiteral("%1_cam%2").arg(t.name).arg(id));
            RecordedVideo::Metadata m;
            ASSERT_TRUE(m.Load(stem + ".vmd")) << QDir(mDir.path()).entryList().join(' ').toStdString();
            ASSERT_GE(m.lines.size(), size_t(t.fps));
            EXPECT_EQ(m.header.value(5), QStringLiteral("#  Frames Per Sec: [%1]").arg(t.fps));
            QByteArray error;
            const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(stem + ".mp4", &error);
            ASSERT_FALSE(probe.isEmpty()) << error.constData();
            EXPECT_EQ(probe.value("r_frame_rate"), QByteArray::number(t.fps) + "/1");
            EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(m.lines.size())));
            const double seconds = probe.value("duration").toDouble();
            EXPECT_NEAR(seconds, double(m.lines.size()) / t.fps, 0.5 / t.fps);
            // A starved capture thread skips to the newest frame due, as a
            // device does, so the video may hold fewer frames than its span
            // on the processor clock; that span runs as long as the data.
            // A rate the devices take shows in the serials they drew over
            // the span: one not applied (a video labelled 20 whose device
            // made 30 a second, 50 % over, or 10, 50 % short) is off by
            // more than the 15 % the stamps of a loaded machine's first and
            // last frames may add. From a faster device the capture takes
            // the rate itself: a video labelled 15 that holds 10 or 20 a
            // second still shows in the count.
            const double spanned =
                double(qint32(m.lines.back().clock) - qint32(m.lines.front().clock)) / 30000.0 + 1.0 / t.fps;
            EXPECT_NEAR(spanned, dataSeconds, dataSeconds / t.fps) << "the data ran " << dataSeconds << " s";
            const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(stem + ".mp4", 640, 480, &error);
            ASSERT_EQ(serials.size(), m.lines.size()) << error.constData();
            for (size_t k = 0; k < serials.size(); ++k) {
                ASSERT_GE(serials[k], 0) << "decoded frame " << k << " is torn";
                if (k > 0)
                    ASSERT_GT(serials[k], serials[k - 1]) << "frame " << k;
            }
            const double drawn = double(serials.back() - serials.front() + 1);
            // Half a frame more for the stamps' jitter on the processor
            // clock. A frame is stamped at its capture, up to a device
            // period before the poll that takes it: from a faster device the
            // first frame's stamp can lead by that much more.
            const double devicePeriods = t.deviceRate ? 0.0 : t.fps * spanned / drawn;
            EXPECT_LE(double(m.lines.size()), spanned * t.fps + 1.5 + devicePeriods);
            EXPECT_GE(double(m.lines.size()), (t.deviceRate ? 0.5 : 0.85) * spanned * t.fps);
            if (t.deviceRate)
                EXPECT_NEAR(drawn, spanned * t.fps, 0.15 * spanned * t.fps + 1.5) << "serials the device drew";
            EXPECT_EQ(RecordedVideo::DecoderMessages(stem + ".mp4"), QByteArray());
            const qint64 first = qint32(m.lines.front().clock);
            EXPECT_LE(std::abs(first), 2 * periodTicks) << "ticks from the start to the first frame";
            EXPECT_TRUE(viewer.SetFile(stem + ".mp4"));
            EXPECT_EQ(viewer.MetadataFilePath(), QDir::toNativeSeparators(stem + ".vmd"));
            std::printf("%s camera %d at %d fps: %zu frames of %.0f drawn spanning %.3f s, %.3f s against %.3f s of "
                        "data, first frame %lld ticks from the start\n",
                        qPrintable(t.name), id, t.fps, m.lines.size(), drawn, spanned, seconds, dataSeconds,
                        (long long)first);
        }
    }
    ASSERT_TRUE(Toggle(0));
    ASSERT_TRUE(Toggle(1));
}

// A rate chosen after the cameras connected reaches their devices: for each
// change, the next recording's videos carry the new rate (their header and
// r_frame_rate), play as long as the data ran, and every frame of them is a
// new picture (the serials the camera drew all differ), on both cameras.
// With the poll at the new rate and the device left at the old one, a
// change from 15 to 30 repeated every other frame.
TEST_F(SessionFixture, ARateChosenAfterConnectingReachesTheDevices)
{
    ASSERT_NO_FATAL_FAILURE(StartSession(
        "small", "0=synthetic:640x480@30,rates=30|20|15|10;1=synthetic:640x480@30,rates=30|20|15|10"));
    CamerasWidget apps(CamerasWidget::Table);
    QObject::connect(&apps, &CamerasWidget::CamSelectedFpsChanged, Manager(), &CameraManager::NewFpsSelected);
    QComboBox* fps = apps.findChild<QComboBox*>(QStringLiteral("fps_comboBox"));
    ASSERT_NE(fps, nullptr);
    const struct
    {
        int from, to;
    } changes[] = {{15, 30}, {30, 15}, {20, 30}};
    for (const auto& c : changes) {
        const QString name = QStringLiteral("rate%1to%2").arg(c.from).arg(c.to);
        SCOPED_TRACE(name.toStdString());
        fps->setCurrentText(QStringLiteral("%1 FPS").arg(c.from));
        ASSERT_TRUE(Toggle(0));
        ASSERT_TRUE(Toggle(1));
        fps->setCurrentText(QStringLiteral("%1 FPS").arg(c.to));
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] { return mCatalog.CamFrameRate(0) == c.to && mCatalog.CamFrameRate(1) == c.to; }, 10000));
        auto notes = std::make_unique<StampNotes>(QList<int>{0, 1});
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return notes->Ready(); }, 10000));
        ASSERT_NO_FATAL_FAILURE(Record(mDir.filePath(name), 3000));

        qint64 firstSample = -1, lastSample = -1;
        ASSERT_NO_FATAL_FAILURE(DataSpan(mDir.path(), name, &firstSample, &lastSample));
        ASSERT_GE(lastSample, 0);
        const double dataSeconds = double(lastSample - firstSample + 1) / 30000.0;
        for (int id : {0, 1}) {
            SCOPED_TRACE("camera " + std::to_string(id));
            const QString stem = mDir.filePath(QStringLiteral("%1_cam%2").arg(name).arg(id));
            RecordedVideo::Metadata m;
            ASSERT_TRUE(m.Load(stem + ".vmd"));
            EXPECT_EQ(m.header.value(5), QStringLiteral("#  Frames Per Sec: [%1]").arg(c.to));
            QByteArray error;
            const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(stem + ".mp4", &error);
            ASSERT_FALSE(probe.isEmpty()) << error.constData();
            EXPECT_EQ(probe.value("r_frame_rate"), QByteArray::number(c.to) + "/1");
            EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(m.lines.size())));
            EXPECT_NEAR(probe.value("duration").toDouble(), dataSeconds, dataSeconds / c.to + 0.2);
            const std::vector<int64_t> serials = RecordedVideo::DecodedSerials(stem + ".mp4", 640, 480, &error);
            ASSERT_EQ(serials.size(), m.lines.size()) << error.constData();
            int repeats = 0;
            for (size_t k = 0; k < serials.size(); ++k) {
                ASSERT_GE(serials[k], 0) << "decoded frame " << k << " is torn";
                if (k > 0) {
                    EXPECT_GE(serials[k], serials[k - 1]) << "frame " << k;
                    if (serials[k] == serials[k - 1]) {
                        ++repeats;
                        std::printf("frame %zu repeats serial %lld (line %s) ring stamps %zu\n", k, (long long)serials[k],
                                    qPrintable(m.lines[k].text), notes->StampsOf(id, serials[k]).size());
                    }
                }
            }
            EXPECT_EQ(repeats, 0) << "of " << serials.size() << " frames";
            std::printf("%s camera %d: %zu frames, %d repeated, %.3f s against %.3f s of data\n", qPrintable(name), id,
                        serials.size(), repeats, probe.value("duration").toDouble(), dataSeconds);
        }
        notes.reset();
        ASSERT_TRUE(Toggle(0));
        ASSERT_TRUE(Toggle(1));
    }
}

// A small volume of this thread's own (a mount namespace of its own: the
// session's threads and tools start from this thread after it), unmounted
// at the end.
class SmallVolume
{
public:
    SmallVolume(const QString& path, const char* size) : mPath(path)
    {
        mMounted = QDir().mkpath(path) && unshare(CLONE_NEWNS) == 0
                   && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                   && mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                            QByteArray("size=").append(size).constData())
                          == 0;
    }
    ~SmallVolume()
    {
        if (mMounted)
            umount2(QFile::encodeName(mPath).constData(), MNT_DETACH);
    }
    bool Mounted() const { return mMounted; }

private:
    QString mPath;
    bool mMounted = false;
};

// A recording that stops by itself for disk space ends its video with its
// data: the recorder follows the saver's own status, which no status change
// announced. The video opens as it is (no restart, no repair), holds the
// frames its metadata file lists, ends within a second of the data and the
// metadata file has its Time.
TEST_F(SessionFixture, ARecordingStoppedForDiskSpaceEndsItsVideosWithTheData)
{
    // The saver stops under 100 MB free: a volume some 2 MB larger.
    SmallVolume volume(mDir.filePath(QStringLiteral("vol")), "99600k");
    if (!volume.Mounted())
        GTEST_SKIP() << "no mount namespace for a small volume here";
    ASSERT_NO_FATAL_FAILURE(StartSession("small", "0=synthetic:640x480@30"));
    ASSERT_TRUE(Toggle(0));
    const QString dataBase = mDir.filePath(QStringLiteral("vol/full"));
    // The box the user gets.
    std::mutex boxMutex;
    QString box;
    QObject context;
    QObject::connect(
        mHarness->core->FileSaveServer(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError),
        &context,
        [&](quint32, QString text) {
            std::lock_guard<std::mutex> lock(boxMutex);
            box = text;
        },
        Qt::DirectConnection);
    QPushButton* start = mPanel->findChild<QPushButton*>(QStringLiteral("btn_Start"));
    ASSERT_NE(start, nullptr);
    const auto* desc = static_cast<const volatile VexaRecordingTrialDescriptor*>(mPanel->TrialDesc());
    QElapsedTimer sent;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            mPanel->Update();
            const bool there = QString::fromUtf8(const_cast<const char*>(desc->filePath)) == dataBase;
            if (!there && (!sent.isValid() || sent.elapsed() > 500)) {
                sent.start();
                mPanel->RequestTrialPathChng(dataBase);
            }
            return there && start->isEnabled();
        },
        60000));
    start->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            mPanel->Update();
            return desc->status == Corvane::RecRecording;
        },
        60000));
    ASSERT_TRUE(Recorder()->IsStarted());
    // The data stop by themselves; the videos within a pass after them.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            mPanel->Update();
            return desc->status == Corvane::RecStopped;
        },
        120000));
    QElapsedTimer stopped;
    stopped.start();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !Recorder()->IsStarted(); }, 5000));
    const qint64 endedAfterMs = stopped.elapsed();

    const QStringList files = QDir(mDir.filePath(QStringLiteral("vol"))).entryList(QDir::Files, QDir::Name);
    SCOPED_TRACE(files.join(' ').toStdString());
    qint64 firstSample = -1, lastSample = -1;
    ASSERT_NO_FATAL_FAILURE(DataSpan(mDir.filePath(QStringLiteral("vol")), QStringLiteral("full"), &firstSample,
                                     &lastSample));
    ASSERT_GE(lastSample, 0);
    RecordedVideo::Metadata m;
    ASSERT_TRUE(m.Load(dataBase + QStringLiteral("_cam0.vmd")));
    ASSERT_FALSE(m.lines.empty());
    QByteArray error;
    const QString video = dataBase + QStringLiteral("_cam0.mp4");
    const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(video, &error);
    ASSERT_FALSE(probe.isEmpty()) << error.constData();
    EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(m.lines.size())));
    EXPECT_EQ(RecordedVideo::DecoderMessages(video), QByteArray());
    const QTime time = QTime::fromString(m.Time().left(8), QStringLiteral("hh:mm:ss"));
    EXPECT_TRUE(time.isValid()) << m.Time().toStdString();
    const qint64 last = m.lines.back().clock;
    EXPECT_LE(last, lastSample + kFrameTicks + kSlackTicks);
    EXPECT_GE(last, lastSample - 30 * kFrameTicks);
    std::printf("data ran %.3f s; %zu frames, the last %lld ticks from the data's end; the recorder ended %lld ms "
                "after the status; Time %s\n",
                double(lastSample - firstSample) / 30000.0, m.lines.size(), (long long)(last - lastSample),
                (long long)endedAfterMs, qPrintable(m.Time().left(8)));
    // The box names the videos with the data files.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(boxMutex);
            return !box.isEmpty();
        },
        10000));
    {
        std::lock_guard<std::mutex> lock(boxMutex);
        EXPECT_TRUE(box.contains(QStringLiteral("full_cam0.mp4, full_cam0.vmd"))) << box.toStdString();
    }
    ASSERT_TRUE(Toggle(0));
}

// The recording's videos and their metadata files are listed with its data
// files: in Current Files while it records, in Recent Files after it.
TEST_F(SessionFixture, TheVideosAreListedWithTheRecordingsFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartSession("small", "0=synthetic:640x480@30"));
    ASSERT_TRUE(Toggle(0));
    const QStringList videos{QStringLiteral("listed_cam0.mp4"), QStringLiteral("listed_cam0.vmd")};
    const auto current = [&] { return FileSaver::CurNames(Saver()->TrialID(), Saver()->Props()); };
    QStringList whileRecording;
    ASSERT_NO_FATAL_FAILURE(Record(mDir.filePath(QStringLiteral("listed")), 1000, [&] {
        whileRecording = current();
        return whileRecording.contains(videos[0]) && whileRecording.contains(videos[1]);
    }));
    EXPECT_TRUE(whileRecording.contains(QStringLiteral("listed.nev"))) << whileRecording.join(' ').toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return current().isEmpty(); }, 10000));
    QStringList recent = FileSaver::PrevPaths(Saver()->TrialID(), Saver()->Props());
    recent.sort();
    QStringList files = QDir(mDir.path()).entryList({QStringLiteral("listed*")}, QDir::Files, QDir::Name);
    EXPECT_EQ(recent, files);
    EXPECT_TRUE(files.contains(videos[0]) && files.contains(videos[1])) << files.join(' ').toStdString();
    ASSERT_TRUE(Toggle(0));
}

} // namespace
