// The cameras in a user's session: opxsim with a known clock base, a real
// cache server and core whose camera manager connects two synthetic cameras
// on that time base, and a live view's reader in another process; then a
// run killed while capturing and the run after it, and a run killed while
// recording and the run after it.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraVideoRepair.h"
#include "ChildProcess.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "RecordedVideo.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VideoTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {

const qint64 kTicksPerMs = 30;
const qint64 kFrameTicks = 1000;  // 30 fps at 30 kHz
const int kWatchMs = 3000;
// Scheduling slack of a loaded test machine, beyond the bounds below.
const qint64 kSlackTicks = 20 * kTicksPerMs;
const qint64 kRingBytes = 292 + 32LL * 640 * 480 * 3;

bool Invoke(CameraManager* manager, const std::function<bool()>& call)
{
    bool result = false;
    QMetaObject::invokeMethod(
        manager, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

struct Frame
{
    qint64 stamp, top, bottom, tick;
};

// Frame rings of the camera size that no process is attached to.
int OrphanRings()
{
    QFile shm(QStringLiteral("/proc/sysvipc/shm"));
    if (!shm.open(QIODevice::ReadOnly))
        return -1;
    shm.readLine();  // the column names
    int orphans = 0;
    while (!shm.atEnd()) {
        const QStringList f = QString::fromLatin1(shm.readLine()).simplified().split(' ');
        // key shmid perms size cpid lpid nattch ...
        if (f.size() > 6 && f[3].toLongLong() == kRingBytes && f[6].toInt() == 0)
            ++orphans;
    }
    return orphans;
}

TEST(CameraSession, TwoCamerasOnTheSimulatorsClockFillTheirRingsForAReaderInAnotherProcess)
{
    // A base 20 s ago: the processor clock reads about 600,000.
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost", "--clock-base", QString::number(base)}))
        << sim.Out().All().toStdString();
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30;clockbase=" + QByteArray::number(base));
    CorvaneCoreHarness<> harness(QStringLiteral("CameraSession"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return harness.server->ProcClock(1) != 0; }, 30000));

    CameraManager* manager = harness.core->CamManager();
    ASSERT_NE(manager, nullptr);
    // Its slots run on the core thread.
    EXPECT_EQ(manager->thread(), harness.core->RunThread());
    Invoke(manager, [&] {
        manager->SearchForCams();
        return true;
    });
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(0); }));
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(1); }));

    TestUtil::ChildProcess reader;
    ASSERT_TRUE(reader.Start("camera_shm_peer", {"watch", QString::number(kWatchMs),
                                                 CameraCatalog::DefaultCatalogKey(0),
                                                 CameraCatalog::DefaultCatalogKey(1)}));
    ASSERT_FALSE(reader.WaitLine("ready", 30000).isEmpty()) << reader.All().toStdString();
    ASSERT_FALSE(reader.WaitLine("done", kWatchMs + 60000).isEmpty()) << reader.All().toStdString();
    const qint64 maxLag = qint64(sim.Run(QStringLiteral("status")).value(QStringLiteral("maxLagTicks")).toDouble());

    std::map<int, std::vector<Frame>> frames;
    std::map<int, int> published;
    for (const QString& line : reader.All().split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() == 6 && f[0] == "frame")
            frames[f[1].toInt()].push_back({f[2].toLongLong(), f[3].toLongLong(), f[4].toLongLong(), f[5].toLongLong()});
        if (f.size() == 3 && f[0] == "published")
            published[f[1].toInt()] = f[2].toInt();
    }
    // A poll after the frame's capture, within a poll period, a frame period
    // and the simulator's own lag; never before it by more than that lag.
    const qint64 pollTicks = CameraManager::DefaultPollPeriodMs * kTicksPerMs;
    for (int cam : {0, 1}) {
        const std::vector<Frame>& got = frames[cam];
        SCOPED_TRACE("camera " + std::to_string(cam));
        // About 30 a second; a loaded machine delays some polls. The reader
        // may fall behind and skip frames: it checks those it took.
        EXPECT_GE(published[cam], kWatchMs * 30 / 1000 * 6 / 10);
        EXPECT_LE(published[cam], kWatchMs * 31 / 1000 + 5);
        EXPECT_GE(got.size(), 10u);
        qint64 earliest = std::numeric_limits<qint64>::max(), latest = std::numeric_limits<qint64>::min();
        for (size_t k = 0; k < got.size(); ++k) {
            const Frame& f = got[k];
            ASSERT_TRUE(f.top >= 0 && f.top == f.bottom) << "frame " << k << " torn or unreadable: " << f.top
                                                         << " / " << f.bottom;
            ASSERT_GE(f.tick, 0) << "frame " << k;
            const qint64 late = qint32(quint32(f.stamp) - quint32(f.tick));
            earliest = std::min(earliest, late);
            latest = std::max(latest, late);
            EXPECT_LE(late, pollTicks + kFrameTicks + maxLag + kSlackTicks) << "frame " << k;
            EXPECT_GE(late, -(maxLag + kSlackTicks)) << "frame " << k;
            if (k > 0) {
                EXPECT_GE(f.stamp, got[k - 1].stamp) << "frame " << k;
                EXPECT_GE(f.top, got[k - 1].top) << "frame " << k;
            }
        }
        std::printf("camera %d: %d frames published in %d ms, %zu read (%d lapped), stamp - capture tick %lld to "
                    "%lld, simulator lag %lld\n",
                    cam, published[cam], kWatchMs, got.size(), reader.Count(QStringLiteral("lapped %1").arg(cam)),
                    (long long)earliest, (long long)latest, (long long)maxLag);
    }

    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(0); }));
    ASSERT_TRUE(Invoke(manager, [&] { return manager->TogglConnection(1); }));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager->isFinished(); }, 10000));
    EXPECT_TRUE(manager->Cameras()->ConnectedCameras().isEmpty());
}

TEST(CameraSession, AfterARunKilledWhileCapturingTheNextConnectsBothAtTheFirstAttempt)
{
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30");
    QTemporaryDir dir;
    TestUtil::ChildProcess killed;
    ASSERT_TRUE(killed.Start("camera_core_host", {dir.path(), "0", "1"}));
    ASSERT_FALSE(killed.WaitLine("ready", 60000).isEmpty()) << killed.All().toStdString();
    EXPECT_EQ(killed.Count("connect 0 1"), 1) << killed.All().toStdString();
    EXPECT_EQ(killed.Count("connect 1 1"), 1) << killed.All().toStdString();
    // This process keeps the catalog, so that what the killed run wrote stays.
    CameraCatalog catalog(false);
    killed.Kill();
    ASSERT_EQ(killed.Process().state(), QProcess::NotRunning);
    EXPECT_EQ(catalog.ConnectedCameras().keys(), (QList<int>{0, 1}));
    EXPECT_EQ(OrphanRings(), 2);

    TestUtil::ChildProcess next;
    ASSERT_TRUE(next.Start("camera_core_host", {dir.path(), "0", "1"}));
    ASSERT_FALSE(next.WaitLine("ready", 60000).isEmpty()) << next.All().toStdString();
    EXPECT_EQ(next.Count("connect 0 1"), 1) << next.All().toStdString();
    EXPECT_EQ(next.Count("connect 1 1"), 1) << next.All().toStdString();
    EXPECT_EQ(catalog.ConnectedCameras().keys(), (QList<int>{0, 1}));
    next.Write("quit");
    ASSERT_TRUE(next.Process().waitForFinished(30000));
    EXPECT_EQ(next.Process().exitCode(), 0);
    EXPECT_TRUE(catalog.ConnectedCameras().isEmpty());
}

// Killed with kill -9 7 s into a recording of three cameras at 30, 15 and
// 10 frames a second (the last one at 320 x 240): every video opens as the
// kill left it, before any restart, and holds every frame its metadata
// file names but at most a second's worth (the writer flushes a fragment
// at least every half second). The next start repairs them from the
// journal the recorder kept: each opens whole, ffmpeg decodes it without a
// word, its metadata file's frame lines are exactly the frames it holds
// (the lines of frames the kill took are comments), and each frame of the
// 640 x 480 videos is the one its line names (the frame's capture tick
// against the line's processor clock).
TEST(CameraSession, AfterARunKilledWhileRecordingTheVideosHoldAllButTheirLastSecond)
{
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost", "--clock-base", QString::number(base)}))
        << sim.Out().All().toStdString();
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@15,rates=15;"
                           "2=synthetic:320x240@10,modes=320x240,rates=10;clockbase="
                           + QByteArray::number(base));
    const struct
    {
        int fps, width, height;
    } cams[] = {{30, 640, 480}, {15, 640, 480}, {10, 320, 240}};
    QTemporaryDir dir;
    const QString journals = CameraVideoRepair::JournalDirPath();
    TestUtil::ChildProcess killed;
    ASSERT_TRUE(killed.Start("camera_core_host", {dir.path(), "0", "1", "2:320x240"}));
    ASSERT_FALSE(killed.WaitLine("ready", 60000).isEmpty()) << killed.All().toStdString();
    for (int cam : {0, 1, 2})
        EXPECT_EQ(killed.Count(QStringLiteral("connect %1 1").arg(cam).toUtf8()), 1) << killed.All().toStdString();
    {
        // Past the frames a camera's first polls publish from its set-up.
        CameraBufferReader ring0(CameraCatalog::DefaultCatalogKey(0)), ring1(CameraCatalog::DefaultCatalogKey(1));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return ring0.Lag() >= 15 && ring1.Lag() >= 8; }, 30000));
    }
    killed.Write("record " + dir.path().toLocal8Bit() + " take");
    const QStringList started = killed.WaitLine("recording", 60000).split(' ');
    ASSERT_EQ(started.size(), 3) << killed.All().toStdString();
    ASSERT_EQ(started[1], "1") << killed.All().toStdString();
    const quint32 startTime = started[2].toUInt();
    const auto vmd = [&](int cam) { return dir.filePath(QStringLiteral("take_cam%1.vmd").arg(cam)); };
    const auto video = [&](int cam) { return dir.filePath(QStringLiteral("take_cam%1.mp4").arg(cam)); };
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            return RecordedVideo::FrameLines(vmd(0)) >= 7 * 30 && RecordedVideo::FrameLines(vmd(1)) >= 7 * 15
                   && RecordedVideo::FrameLines(vmd(2)) >= 7 * 10;
        },
        60000))
        << RecordedVideo::FrameLines(vmd(0)) << " " << RecordedVideo::FrameLines(vmd(1)) << " "
        << RecordedVideo::FrameLines(vmd(2)) << " lines\n"
        << killed.All().toStdString();
    killed.Kill();
    ASSERT_EQ(killed.Process().state(), QProcess::NotRunning);
    EXPECT_EQ(QDir(journals).entryList({"*.journal"}, QDir::Files).size(), 1);
    QByteArray error;
    for (int cam : {0, 1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(cam) + ", before the next start");
        const int lines = RecordedVideo::FrameLines(vmd(cam));
        const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(video(cam), &error);
        ASSERT_FALSE(probe.isEmpty()) << error.constData();
        EXPECT_EQ(probe.value("r_frame_rate"), QByteArray::number(cams[cam].fps) + "/1");
        const int frames = probe.value("nb_read_frames").toInt();
        EXPECT_GE(frames, lines - cams[cam].fps) << lines << " lines";
        EXPECT_LE(frames, lines + 1);
        std::printf("camera %d at %d fps: %d frames of %d lines before the restart\n", cam, cams[cam].fps, frames,
                    lines);
    }

    TestUtil::ChildProcess next;
    ASSERT_TRUE(next.Start("camera_core_host", {dir.path(), "0", "1", "2:320x240"}));
    ASSERT_FALSE(next.WaitLine("ready", 60000).isEmpty()) << next.All().toStdString();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return QDir(journals).entryList({"*.journal"}, QDir::Files).isEmpty(); },
                                    120000));
    next.Write("quit");
    ASSERT_TRUE(next.Process().waitForFinished(30000));
    EXPECT_EQ(next.Process().exitCode(), 0);

    const qint64 maxLag = qint64(sim.Run(QStringLiteral("status")).value(QStringLiteral("maxLagTicks")).toDouble());
    for (int cam : {0, 1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(cam) + ", repaired");
        RecordedVideo::Metadata m;
        ASSERT_TRUE(m.Load(vmd(cam)));
        const QMap<QByteArray, QByteArray> probe = RecordedVideo::Probe(video(cam), &error);
        ASSERT_FALSE(probe.isEmpty()) << error.constData();
        EXPECT_EQ(probe.value("codec_tag_string"), "mp4v");
        EXPECT_EQ(probe.value("r_frame_rate"), QByteArray::number(cams[cam].fps) + "/1");
        EXPECT_EQ(probe.value("width"), QByteArray::number(cams[cam].width));
        EXPECT_EQ(RecordedVideo::DecoderMessages(video(cam)), QByteArray());
        // Every frame line names a frame the video holds.
        EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(m.lines.size())));
        ASSERT_GE(m.lines.size(), size_t(6 * cams[cam].fps));
        EXPECT_TRUE(QTime::fromString(m.Time().left(8), QStringLiteral("hh:mm:ss")).isValid())
            << m.Time().toStdString();
        if (cams[cam].width != 640)
            continue;
        const std::vector<CorvaneFrameCode::Reading> codes =
            RecordedVideo::DecodedCodes(video(cam), 640, 480, &error);
        ASSERT_EQ(codes.size(), m.lines.size()) << error.constData();
        const qint64 pollTicks = 30000 / cams[cam].fps;
        for (size_t k = 0; k < codes.size(); ++k) {
            ASSERT_TRUE(codes[k].Whole() && codes[k].hasTick) << "frame " << k;
            const qint64 late = qint32(quint32(m.lines[k].clock + startTime) - codes[k].tick);
            EXPECT_LE(late, pollTicks + kFrameTicks + maxLag + kSlackTicks) << "frame " << k;
            EXPECT_GE(late, -(maxLag + kSlackTicks)) << "frame " << k;
            if (k > 0) {
                EXPECT_GT(codes[k].top, codes[k - 1].top) << "frame " << k;
            }
        }
        std::printf("camera %d: %zu frames kept\n", cam, codes.size());
    }
}

// The frame lines of a metadata file in order, each with whether its clock
// lies in a run marked as estimated.
std::vector<bool> EstimatedLines(const QString& vmd)
{
    std::vector<bool> lines;
    QFile f(vmd);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    bool estimated = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("# Estimated Clock: [from frame "))
            estimated = true;
        else if (line.startsWith("#  Measured Clock: [from frame "))
            estimated = false;
        else if (!line.startsWith('#') && !line.trimmed().isEmpty())
            lines.push_back(estimated);
    }
    return lines;
}

// Two cameras recorded by the main program's cameras (camera_core_host) on
// the simulator's clock through a hold of the program (SIGSTOP, 3 s) and an
// outage of the instrument (no packets for 3 s, the cameras capturing on).
// With the ticks the cameras drew into their frames as the judge, every
// frame line's clock lies within one frame interval of its frame's capture,
// no picture is in a video twice, and the frames of the outage lie in runs
// marked as estimated, the others not (but for the first moments after the
// hold, before the program has heard the instrument again).
TEST(CameraSession, ThroughAHeldProgramAndAnOutageEachFrameKeepsTheTimeOfItsCapture)
{
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost", "--clock-base", QString::number(base)}))
        << sim.Out().All().toStdString();
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@15,rates=15;clockbase="
                           + QByteArray::number(base));
    const int fps[] = {30, 15};
    QTemporaryDir dir;
    TestUtil::ChildProcess host;
    ASSERT_TRUE(host.Start("camera_core_host", {dir.path(), "0", "1"}));
    ASSERT_FALSE(host.WaitLine("ready", 60000).isEmpty()) << host.All().toStdString();
    for (int cam : {0, 1})
        ASSERT_EQ(host.Count(QStringLiteral("connect %1 1").arg(cam).toUtf8()), 1) << host.All().toStdString();
    {
        CameraBufferReader ring0(CameraCatalog::DefaultCatalogKey(0)), ring1(CameraCatalog::DefaultCatalogKey(1));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return ring0.Lag() >= 15 && ring1.Lag() >= 8; }, 30000));
    }
    host.Write("record " + dir.path().toLocal8Bit() + " held");
    const QStringList started = host.WaitLine("recording", 60000).split(' ');
    ASSERT_EQ(started.size(), 3) << host.All().toStdString();
    ASSERT_EQ(started[1], "1") << host.All().toStdString();
    const quint32 startTime = started[2].toUInt();
    const auto vmd = [&](int cam) { return dir.filePath(QStringLiteral("held_cam%1.vmd").arg(cam)); };
    const auto video = [&](int cam) { return dir.filePath(QStringLiteral("held_cam%1.mp4").arg(cam)); };
    // A second and a half of frames, then lines for that much more.
    const auto linesGrow = [&](int by) {
        const int from = RecordedVideo::FrameLines(vmd(0));
        return TestUtil::WaitUntil([&] { return RecordedVideo::FrameLines(vmd(0)) >= from + by; }, 60000);
    };
    ASSERT_TRUE(linesGrow(45));

    const qint64 pid = host.Process().processId();
    const quint32 heldFrom = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
    ASSERT_EQ(kill(pid_t(pid), SIGSTOP), 0);
    TestUtil::WaitUntil([] { return false; }, 3000);  // the hold itself
    ASSERT_EQ(kill(pid_t(pid), SIGCONT), 0);
    const quint32 heldUntil = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
    ASSERT_TRUE(linesGrow(45));

    sim.Run(QStringLiteral("fault outage 3000"));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return sim.Run(QStringLiteral("status")).value(QStringLiteral("outage")).isObject(); }, 20000));
    const QJsonObject outage = sim.Run(QStringLiteral("status")).value(QStringLiteral("outage")).toObject();
    const quint32 outFrom = quint32(outage.value(QStringLiteral("from")).toDouble());
    const quint32 outTo = quint32(outage.value(QStringLiteral("to")).toDouble());
    ASSERT_TRUE(linesGrow(45));
    host.Write("quit");
    ASSERT_TRUE(host.Process().waitForFinished(60000));
    EXPECT_EQ(host.Process().exitCode(), 0);

    QByteArray error;
    for (int cam : {0, 1}) {
        SCOPED_TRACE("camera " + std::to_string(cam));
        RecordedVideo::Metadata m;
        ASSERT_TRUE(m.Load(vmd(cam)));
        const std::vector<bool> estimated = EstimatedLines(vmd(cam));
        ASSERT_EQ(estimated.size(), m.lines.size());
        const std::vector<CorvaneFrameCode::Reading> codes = RecordedVideo::DecodedCodes(video(cam), 640, 480, &error);
        ASSERT_EQ(codes.size(), m.lines.size()) << error.constData();
        const qint64 interval = 30000 / fps[cam];
        qint64 worst = 0;
        int inOutage = 0, estimatedLines = 0;
        for (size_t k = 0; k < codes.size(); ++k) {
            ASSERT_TRUE(codes[k].Whole() && codes[k].hasTick) << "frame " << k;
            const quint32 tick = codes[k].tick;
            const qint64 off = qint32(m.lines[k].clock + startTime - tick);
            worst = std::max(worst, std::abs(off));
            EXPECT_LE(std::abs(off), interval) << "frame " << k << " line " << m.lines[k].text.toStdString();
            if (k > 0) {
                EXPECT_GT(codes[k].top, codes[k - 1].top) << "frame " << k << " repeats a picture";
            }
            const auto within = [tick](quint32 from, quint32 until) {
                return qint32(tick - from) >= 0 && qint32(until - tick) > 0;
            };
            // Half a second into the silence (the clock confirmed up to its
            // start) to its end, two frame intervals apart from each (a
            // frame published after the clock was heard again lies between
            // two readings: measured).
            if (within(outFrom + 15000 + 2 * interval, outTo - 2 * interval)) {
                ++inOutage;
                EXPECT_TRUE(estimated[k]) << "frame " << k << " in the outage";
            } else if (!within(outFrom, outTo + 30000) && !within(heldFrom, heldUntil + 30000)) {
                EXPECT_FALSE(estimated[k]) << "frame " << k << " of tick " << tick;
            }
            estimatedLines += estimated[k] ? 1 : 0;
        }
        EXPECT_GE(inOutage, fps[cam] * 2 - 4);
        std::printf("camera %d at %d fps: %zu frames, clocks within %lld ticks of their capture, %d in the outage, "
                    "%d marked estimated\n",
                    cam, fps[cam], codes.size(), (long long)worst, inOutage, estimatedLines);
    }
}

} // namespace
