// One camera's capture on the synthetic devices of CORVANE_CAMERAS: how
// size and rate settle, why a set-up fails, what a poll publishes (whole
// frames only, no black ones, the stamp of a missing cache), the failure
// clock on the test's video clock, the pause after failed reads, a ring
// key left by a killed run, the processor time a frame's capture is
// stamped with, and the frame-rate measurement.
#include "Camera.h"
#include "CameraBufferReader.h"
#include "CameraClockMap.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "ChildProcess.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClock.h"
#include "VideoTestSupport.h"

#include <QElapsedTimer>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

const qint64 kNsPerMs = 1000000;

std::unique_ptr<Camera> MakeCamera(int id, int rows = 480, int cols = 640, int fps = 0)
{
    return std::make_unique<Camera>(id, CameraCatalog::DefaultCatalogKey(id), false, nullptr, nullptr, rows, cols,
                                    fps);
}

// A frame read back from a ring as a matrix of the ring's size.
cv::Mat Copy(const CameraBufferReader& reader, const quint8* slot)
{
    cv::Mat frame(reader.Rows(), reader.Cols(), CV_8UC3);
    std::memcpy(frame.data, slot, size_t(reader.FrameBytes()));
    return frame;
}

// ---- Size and rate settling

struct SettleCase
{
    const char* name;
    const char* table;
    int rows, cols, wantedFps;
    int settledRows, settledCols, settledFps;
    double deviceFps;  // what the device runs at afterwards
    bool warns;
};

const SettleCase kSettleCases[] = {
    {"ReportedRateOf29_6CountsAs30", "0=synthetic:640x480@29.6", 480, 640, 30, 480, 640, 30, 29.6, false},
    {"WantedZeroMeans30AndAsksNothingMore", "0=synthetic:640x480@30,rates=20|10", 480, 640, 0, 480, 640, 30, 30,
     false},
    {"Wanted30TakenAtSetUpAsksNothingMore", "0=synthetic:640x480@29.6,rates=30|20", 480, 640, 30, 480, 640, 30, 30,
     false},
    {"Wanted15Tries20Next", "0=synthetic:640x480@30,rates=20|10", 480, 640, 15, 480, 640, 20, 20, false},
    {"Wanted15TakenWhenTheDeviceLists15", "0=synthetic:640x480@30,rates=20|15", 480, 640, 15, 480, 640, 15, 15,
     false},
    {"OnlyRate25WarnsAndSettles30", "0=synthetic:640x480@25", 480, 640, 30, 480, 640, 30, 25, true},
    {"ARequestedSizeTheDeviceTakes", "0=synthetic:640x480@30,modes=1280x720", 720, 1280, 30, 720, 1280, 30, 30,
     false},
    {"ARefusedSizeTakesTheFirstFramesSize", "0=synthetic:640x480@30", 1080, 1920, 30, 480, 640, 30, 30, false},
};

class Settles : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P(Settles, RowsColumnsAndRateInTheRing)
{
    const SettleCase& c = GetParam();
    CameraTableScope table(c.table);
    LogCapture log;
    auto camera = MakeCamera(0, c.rows, c.cols, c.wantedFps);
    ASSERT_TRUE(camera->IsValid()) << camera->ErrorTexts().join('|').toStdString();
    EXPECT_EQ(camera->Rows(), c.settledRows);
    EXPECT_EQ(camera->Cols(), c.settledCols);
    EXPECT_EQ(camera->FrameRate(), c.settledFps);

    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
    EXPECT_EQ(reader.Rows(), c.settledRows);
    EXPECT_EQ(reader.Cols(), c.settledCols);
    EXPECT_EQ(reader.FrameRate(), c.settledFps);
    EXPECT_EQ(reader.PixelType(), CV_8UC3);
    EXPECT_EQ(reader.BytesPerPixel(), 3);

    // A second opening shares the device: the rate it was left at.
    CorvaneVideoCapture device;
    ASSERT_TRUE(device.open(0));
    EXPECT_DOUBLE_EQ(device.get(cv::CAP_PROP_FPS), c.deviceFps);
    EXPECT_EQ(log.Has("Tried several frame rates for camera[0] {15fps, 20fps, 10fps, and 30fps} but none worked",
                      c.warns ? 2000 : 200),
              c.warns);
}

INSTANTIATE_TEST_SUITE_P(Cases, Settles, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.name); });

// ---- Set-up failures

struct FailureCase
{
    const char* name;
    const char* table;
    QStringList errorTexts;
    const char* logged;
};

const FailureCase kFailureCases[] = {
    {"ADeviceThatDoesNotOpenGivesNoText", "0=synthetic:640x480@30,fail-open", {}, "Unable to open camera[0]"},
    {"AnUnlistedIndexDoesNotOpen", "1=synthetic:640x480@30", {}, "Unable to open camera[0]"},
    {"AFailedFirstRead",
     "0=synthetic:640x480@30,fail-first-read",
     {"Could not initialize and read from camera[0]"},
     "Could not initialize and read from camera[0]"},
};

class SetUpFails : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(SetUpFails, WithTheTextsForTheManager)
{
    const FailureCase& c = GetParam();
    CameraTableScope table(c.table);
    LogCapture log;
    auto camera = MakeCamera(0);
    EXPECT_FALSE(camera->IsValid());
    EXPECT_FALSE(camera->IsOk());
    EXPECT_EQ(camera->ErrorTexts(), c.errorTexts);
    EXPECT_TRUE(log.Has(c.logged));
    // No ring and no capture thread.
    EXPECT_FALSE(CameraTest::RawSegment::Attach(CameraCatalog::DefaultCatalogKey(0), QSharedMemory::ReadOnly)
                     .IsAttached());
    EXPECT_FALSE(camera->isRunning());
    EXPECT_FALSE(camera->Update());
}

INSTANTIATE_TEST_SUITE_P(Cases, SetUpFails, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST(CameraRing, AKeyHeldByALiveReaderFailsAndOneLeftByAKilledRunIsTakenAtOnce)
{
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30");
    {
        // Held: another process could still be reading the old ring.
        CameraTest::RawSegment held = CameraTest::RawSegment::Create(CameraCatalog::DefaultCatalogKey(0), 4096);
        ASSERT_TRUE(held.IsAttached());
        auto camera = MakeCamera(0);
        EXPECT_FALSE(camera->IsValid());
        EXPECT_EQ(camera->ErrorTexts(),
                  QStringList{"Could not create camera buffer [Could not create camera buffer for writing in shared "
                              "memory. ErrCode[4] ErrMsg[Shared Memory Segment Already Exists]]"});
        EXPECT_FALSE(camera->isRunning());
    }
    // A writer killed with its ring: the segment stays with no process on it.
    TestUtil::ChildProcess peer;
    ASSERT_TRUE(peer.Start("camera_shm_peer", {"ring", CameraCatalog::DefaultCatalogKey(1), "10", "480", "640", "3",
                                               "1000"}));
    ASSERT_FALSE(peer.WaitLine("ready", 20000).isEmpty()) << peer.All().toStdString();
    peer.Kill();
    ASSERT_EQ(peer.Process().state(), QProcess::NotRunning);
    auto camera = MakeCamera(1);
    ASSERT_TRUE(camera->IsValid()) << camera->ErrorTexts().join('|').toStdString();
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(1));
    EXPECT_EQ(reader.Rows(), 480);
    EXPECT_EQ(reader.Cols(), 640);
}

// ---- Polls

TEST(CameraPoll, PublishesWholeFramesInOrderWhileTheCaptureThreadReplacesThem)
{
    // The test clock lets the capture thread read frame after frame without
    // waiting, so frames are swapped in while the polls copy them.
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30");
    LogCapture log;
    auto camera = MakeCamera(0);
    ASSERT_TRUE(camera->IsValid());
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
    qint64 last = -1;
    int published = 0;
    for (int poll = 0; poll < 300; ++poll) {
        ASSERT_TRUE(camera->Update());
        unsigned int stamp = 1;
        const quint8* slot = reader.NextFrame(&stamp);
        ASSERT_NE(slot, nullptr) << "poll " << poll;
        const cv::Mat frame = Copy(reader, slot);
        ASSERT_TRUE(reader.LatestReadOk());
        const CorvaneFrameCode::Reading code = CorvaneFrameCode::Read(frame);
        ASSERT_TRUE(code.Whole()) << "poll " << poll << " serials " << code.top << " / " << code.bottom;
        EXPECT_GE(qint64(code.top), last) << "poll " << poll;
        // No cache: stamped 0.
        EXPECT_EQ(stamp, 0u);
        last = code.top;
        ++published;
    }
    EXPECT_EQ(published, 300);
    EXPECT_GT(last, 0) << "the capture thread never replaced the frame";
    // The missing cache is reported once, at set-up.
    EXPECT_EQ(log.Count("VexaCache is NULL - cannot access Quellspan Processor clock"), 1);
}

TEST(CameraPoll, ABlackFramePublishesNothing)
{
    CameraTableScope table("0=synthetic:640x480@30,black");
    LogCapture log;
    auto camera = MakeCamera(0);
    ASSERT_TRUE(camera->IsValid());
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
    EXPECT_TRUE(camera->Update());
    EXPECT_TRUE(camera->Update());
    EXPECT_EQ(reader.Lag(), 0);
    EXPECT_EQ(reader.NextFrame(), nullptr);
    EXPECT_TRUE(log.Has("Could not read video frame"));
}

TEST(CameraPoll, FailingPollsAreReportedFrom1000MsOnAndAGoodFrameEndsIt)
{
    // The device is out from 100 ms to 5 s after it started; the capture
    // thread reads the frames due before, then fails without moving the clock.
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,fail-during=100-5000");
    auto camera = MakeCamera(0);
    ASSERT_TRUE(camera->IsValid());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return camera->ReadCount() >= 6; }, 10000));
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));

    const qint64 firstFail = clock.Clock().NowNs();
    struct Step
    {
        qint64 afterMs;
        bool ok;
    };
    const Step steps[] = {{0, true}, {500, true}, {999, true}, {1000, false}, {1500, false}};
    for (const Step& s : steps) {
        clock.Clock().Set(firstFail + s.afterMs * kNsPerMs);
        EXPECT_EQ(camera->Update(), s.ok) << s.afterMs << " ms after the first failed poll";
        EXPECT_EQ(camera->IsOk(), s.ok);
    }
    EXPECT_EQ(reader.Lag(), 0);

    // Back after the outage: the next poll that finds a frame is good again.
    clock.Clock().Set(ManualClockScope::kStartNs + 6000 * kNsPerMs);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return camera->Update(); }, 10000));
    EXPECT_TRUE(camera->IsOk());
    EXPECT_EQ(reader.Lag(), 1);
}

TEST(CameraCaptureThread, PausesAfterEachFailedRead)
{
    // Unplugged after its first frame: every read fails at once.
    CameraTableScope table("0=synthetic:640x480@30,fail-after=1");
    auto camera = MakeCamera(0);
    ASSERT_TRUE(camera->IsValid());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return camera->ReadCount() >= 2; }, 10000));
    QElapsedTimer elapsed;
    const quint64 before = camera->ReadCount();
    elapsed.start();
    TestUtil::WaitUntil([] { return false; }, 500);
    const quint64 reads = camera->ReadCount() - before;
    const double perSecond = double(reads) * 1000.0 / double(elapsed.elapsed());
    EXPECT_LE(perSecond, 1000.0 / Camera::FailedReadPauseMs) << reads << " reads in " << elapsed.elapsed() << " ms";
    EXPECT_GT(reads, 0u);
}

// ---- The processor time of a capture

// A processor whose clock read 0 at kBase on the video clock: its time at
// ns, and the clock the cache hears at ns when the latest packet is lagNs old.
constexpr qint64 kBase = 5000 * kNsPerMs;
quint32 TruthAt(qint64 ns)
{
    return quint32(quint64(VexaClock::TicksOfNs(ns - kBase)));
}

// Readings every poll period from..until, each lagging by a few ms (a
// packet's way and age), the least 0.2 ms; the time after the last.
qint64 Hear(CameraClockMap& map, qint64 from, qint64 until, const std::function<quint32(qint64)>& clockAt)
{
    const qint64 lags[] = {3 * kNsPerMs, kNsPerMs, 200000, 5 * kNsPerMs, 2 * kNsPerMs};
    qint64 t = from;
    for (int i = 0; t < until; ++i, t += 33 * kNsPerMs)
        map.Sample(t, clockAt(t - lags[i % 5]));
    return t;
}

// A capture's time carried onto the processor clock, to within 0.4 ms of
// the truth (the least lag, and the rounding of ticks), and whether it was
// called estimated.
::testing::AssertionResult Carried(const CameraClockMap& map, qint64 captureNs, quint32 truth, bool estimated)
{
    bool called = false;
    const qint32 off = qint32(map.Ticks(captureNs, &called) - truth);
    if (off > 0 || off < -12 || called != estimated)
        return ::testing::AssertionFailure() << "off by " << off << " ticks"
                                             << (called != estimated ? (called ? ", estimated" : ", not estimated")
                                                                     : "");
    return ::testing::AssertionSuccess();
}

TEST(CameraClockMap, CapturesKeepTheirTimeThroughSilenceAHeldProcessAndAReset)
{
    CameraClockMap map;
    bool estimated = false;
    EXPECT_EQ(map.Ticks(10000 * kNsPerMs, &estimated), 0u);
    EXPECT_TRUE(estimated) << "nothing heard yet";
    map.Sample(10000 * kNsPerMs, 0);
    EXPECT_FALSE(map.HasCourse()) << "0 is no clock";

    qint64 t = Hear(map, 10000 * kNsPerMs, 12000 * kNsPerMs, TruthAt);
    EXPECT_TRUE(Carried(map, t - 20 * kNsPerMs, TruthAt(t - 20 * kNsPerMs), false));

    // The instrument silent 3 s: its clock stands still, the captures go on.
    const quint32 frozen = TruthAt(t - kNsPerMs);
    const qint64 silent = t;
    t = Hear(map, t, t + 3000 * kNsPerMs, [&](qint64) { return frozen; });
    struct
    {
        qint64 afterMs;
        bool estimated;
    } const during[] = {{100, false}, {400, false}, {600, true}, {2900, true}};
    for (const auto& d : during)
        EXPECT_TRUE(Carried(map, silent + d.afterMs * kNsPerMs, TruthAt(silent + d.afterMs * kNsPerMs), d.estimated))
            << d.afterMs << " ms into the silence";
    t = Hear(map, t, t + 100 * kNsPerMs, TruthAt);
    EXPECT_TRUE(Carried(map, t, TruthAt(t), false)) << "heard again";

    // This process held 3 s: no reading, then the server catching up on
    // its packets, seconds old, then fresh ones.
    const qint64 resumed = t + 3000 * kNsPerMs;
    for (int i = 0; i < 5; ++i)
        map.Sample(resumed + i * kNsPerMs, TruthAt(t + i * 700 * kNsPerMs));
    EXPECT_TRUE(Carried(map, resumed + 5 * kNsPerMs, TruthAt(resumed + 5 * kNsPerMs), true)) << "catching up";
    t = Hear(map, resumed + 10 * kNsPerMs, resumed + 200 * kNsPerMs, TruthAt);
    EXPECT_TRUE(Carried(map, t, TruthAt(t), false)) << "caught up";

    // The processor restarts its clock from 0: followed once it has kept to
    // it for 2 s, its captures estimates until then.
    const qint64 reset = t;
    const auto restarted = [&](qint64 ns) { return quint32(quint64(VexaClock::TicksOfNs(ns - reset))) + 1; };
    t = Hear(map, t, t + 1000 * kNsPerMs, restarted);
    EXPECT_TRUE(map.Ticks(t, &estimated) != restarted(t) && estimated);
    t = Hear(map, t, t + 1500 * kNsPerMs, restarted);
    EXPECT_TRUE(Carried(map, t, restarted(t), false)) << "on the new course";
}

// The clock heard falls 0.8 s behind for 20 s (a starved server's packets
// all late), longer than the window: the frames of a camera, one every
// 66 ms, keep to the processor's time within the drift the course may take,
// as estimates, and move forward; once the news is fresh they are confirmed
// again. A processor that restarts its clock is followed back.
TEST(CameraClockMap, ReadingsLateForLongerThanTheWindowMoveNoFrameBack)
{
    CameraClockMap map;
    const qint64 lag = 800 * kNsPerMs;
    const auto lagging = [&](qint64 ns) { return TruthAt(ns - lag); };
    qint64 t = Hear(map, 10000 * kNsPerMs, 13000 * kNsPerMs, TruthAt);
    bool estimated = false;
    qint64 last = qint64(map.Stamp(t, &estimated));
    EXPECT_FALSE(estimated);
    qint64 least = std::numeric_limits<qint64>::max(), worst = 0;
    int confirmed = 0;
    for (int frame = 0; frame < 300; ++frame) {
        t = Hear(map, t, t + 66 * kNsPerMs, lagging);
        const qint64 stamp = qint64(map.Stamp(t, &estimated));
        least = std::min(least, stamp - last);
        worst = std::max(worst, std::abs(stamp - qint64(TruthAt(t))));
        confirmed += frame >= 8 && !estimated ? 1 : 0;
        last = stamp;
    }
    EXPECT_GT(least, 0) << "a frame stamped at or before the one before";
    // 100 ppm of the 20 s: 2 ms, 60 ticks.
    EXPECT_LE(worst, 60) << "ticks off the processor's time";
    EXPECT_EQ(confirmed, 0) << "frames carried on late news were not called estimates";
    t = Hear(map, t, t + 1000 * kNsPerMs, TruthAt);
    EXPECT_TRUE(Carried(map, t, TruthAt(t), false)) << "fresh news again";

    const qint64 reset = t;
    const auto restarted = [&](qint64 ns) { return quint32(quint64(VexaClock::TicksOfNs(ns - reset))) + 1; };
    t = Hear(map, t, t + 2500 * kNsPerMs, restarted);
    EXPECT_LT(map.Stamp(t, &estimated), 100000u) << "the restarted clock is followed back";
    EXPECT_FALSE(estimated);
}

TEST(CameraClockMap, TimesAcrossTheClocksWrap)
{
    CameraClockMap map;
    // Half a second before the 32-bit clock wraps.
    const qint64 wrapNs = VexaClock::NsOfTicks(qint64(VexaClock::WrapTicks));
    const auto clockAt = [&](qint64 ns) { return quint32(quint64(VexaClock::TicksOfNs(ns - kBase))); };
    const qint64 from = kBase + wrapNs - 500 * kNsPerMs;
    const qint64 t = Hear(map, from, from + 1000 * kNsPerMs, clockAt);
    EXPECT_TRUE(Carried(map, t, clockAt(t), false));
    EXPECT_LT(clockAt(t), 30000u) << "past the wrap";
}

// Drives processor 1's clock of a catalog fixture from the video clock, as
// an instrument's packets arrive, every millisecond, until held.
class HeardClock
{
public:
    HeardClock(VexaCatalogFixture* cache, qint64 baseNs) : mCache(cache), mBaseNs(baseNs)
    {
        mThread = std::thread([this] {
            CorvaneSteadyVideoClock clock;
            while (!mStop.load()) {
                if (!mHold.load())
                    mCache->SetProcClock(1, quint32(quint64(VexaClock::TicksOfNs(clock.NowNs() - mBaseNs))), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~HeardClock()
    {
        mStop.store(true);
        mThread.join();
    }
    void Hold(bool hold) { mHold.store(hold); }

private:
    VexaCatalogFixture* mCache;
    const qint64 mBaseNs;
    std::atomic<bool> mHold{false};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// A synthetic camera on a simulator's time base, whose processor clock the
// test's cache hears every millisecond from its making on.
struct HeardCamera
{
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000 * kNsPerMs;
    CameraTableScope table{"0=synthetic:640x480@30;clockbase=" + QByteArray::number(base)};
    VexaCatalogFixture cache;
    HeardClock heard{&cache, base};

    bool Heard() { return TestUtil::WaitUntil([&] { return cache.ProcClock(1) != 0; }, 5000); }
    std::unique_ptr<Camera> Open()
    {
        return std::make_unique<Camera>(0, CameraCatalog::DefaultCatalogKey(0), false, &cache, nullptr, 480, 640, 0);
    }
};

// A camera on a simulator's time base, polled by the test: every frame's
// stamp is the tick the camera drew into it (its capture), also while the
// instrument is silent for 1.5 s, when the polls' clock stands still; the
// frames of the silence past half a second are flagged as estimated, the
// others not.
TEST(CameraPoll, EachFrameCarriesTheProcessorTimeOfItsCapture)
{
    HeardCamera setup;
    ASSERT_TRUE(setup.Heard());
    auto camera = setup.Open();
    ASSERT_TRUE(camera->IsValid());
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
    struct Taken
    {
        qint64 sinceSilenceMs;  // negative: before it
        quint32 stamp, tick, flags;
    };
    std::vector<Taken> taken;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 silenceStart = -1;
    while (elapsed.elapsed() < 3500) {
        const qint64 ms = elapsed.elapsed();
        if (silenceStart < 0 && ms >= 1000) {
            setup.heard.Hold(true);
            silenceStart = ms;
        }
        if (silenceStart >= 0 && ms - silenceStart >= 1500)
            setup.heard.Hold(false);
        if (camera->HasNewFrame())
            ASSERT_TRUE(camera->Update());
        unsigned int stamp = 0, flags = 0;
        while (const quint8* slot = reader.NextFrame(&stamp, &flags)) {
            const CorvaneFrameCode::Reading code = CorvaneFrameCode::Read(Copy(reader, slot));
            if (reader.LatestReadOk() && code.Whole() && code.hasTick)
                taken.push_back({silenceStart < 0 ? -1 : ms - silenceStart, stamp, code.tick, flags});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_GE(taken.size(), 60u);
    int flagged = 0;
    for (const Taken& f : taken) {
        // The least lag of the heard clock is under a few ms, on a busy machine too.
        const qint32 late = qint32(f.stamp - f.tick);
        EXPECT_LE(late, 1) << "frame of tick " << f.tick << ", " << f.sinceSilenceMs << " ms into the silence";
        EXPECT_GE(late, -150) << "frame of tick " << f.tick << ", " << f.sinceSilenceMs << " ms into the silence";
        const bool inSilence = f.sinceSilenceMs >= 700 && f.sinceSilenceMs < 1500;
        const bool heardAround = f.sinceSilenceMs < 400 || f.sinceSilenceMs >= 1600;
        if (inSilence)
            EXPECT_EQ(f.flags, CameraBuffer::EstimatedClock) << f.sinceSilenceMs << " ms into the silence";
        if (heardAround)
            EXPECT_EQ(f.flags, 0u) << f.sinceSilenceMs << " ms into the silence";
        flagged += f.flags ? 1 : 0;
    }
    EXPECT_GE(flagged, 15);
}

// The steady clock, except that a reading on the thread that polls the
// camera returns only 30 ms after it was taken, as on a busy machine that
// takes the poll off its core: the clock heard meanwhile moves on.
class HeldPollClock : public CorvaneVideoClock
{
public:
    HeldPollClock() : mBefore(CorvaneVideoClock::SetCurrent(this)) {}
    ~HeldPollClock() override { CorvaneVideoClock::SetCurrent(mBefore); }
    qint64 NowNs() override
    {
        const qint64 now = mSteady.NowNs();
        if (std::this_thread::get_id() == mPoller)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return now;
    }
    void SleepUntilNs(qint64 ns) override { mSteady.SleepUntilNs(ns); }

private:
    CorvaneSteadyVideoClock mSteady;
    CorvaneVideoClock* mBefore;
    const std::thread::id mPoller = std::this_thread::get_id();
};

// A poll held between reading the time and the heard clock takes the clock
// for late news, never for news ahead of its time: no frame after it is
// stamped later than its capture, nor flagged.
TEST(CameraPoll, APollHeldOffItsCoreMovesNoStamp)
{
    HeardCamera setup;
    ASSERT_TRUE(setup.Heard());
    HeldPollClock held;
    auto camera = setup.Open();
    ASSERT_TRUE(camera->IsValid());
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
    int frames = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 1500) {
        if (camera->HasNewFrame())
            ASSERT_TRUE(camera->Update());
        unsigned int stamp = 0, flags = 0;
        while (const quint8* slot = reader.NextFrame(&stamp, &flags)) {
            const CorvaneFrameCode::Reading code = CorvaneFrameCode::Read(Copy(reader, slot));
            if (!reader.LatestReadOk() || !code.Whole() || !code.hasTick)
                continue;
            ++frames;
            EXPECT_LE(qint32(stamp - code.tick), 1) << "frame of tick " << code.tick;
            EXPECT_EQ(flags, 0u) << "frame of tick " << code.tick;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GE(frames, 10);
}

// ---- Device answers and the rate measurement

TEST(CameraDeviceValues, OnlyFiniteValuesWithinIntAreRead)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value;
        int size;
        bool rateRead;
        int rate;
    };
    const Case cases[] = {
        {640.0, 640, true, 640},  {29.6, 29, true, 30},     {29.4, 29, true, 29}, {-0.6, 0, true, -1},
        {nan, 0, false, 0},       {inf, 0, false, 0},       {-inf, 0, false, 0},  {3e9, 0, false, 0},
        {-3e9, 0, false, 0},      {2147483647.0, 2147483647, true, 2147483647},
        {2147483648.0, 0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Camera::DeviceSize(c.value), c.size) << c.value;
        int rate = 0;
        EXPECT_EQ(Camera::DeviceRate(c.value, &rate), c.rateRead) << c.value;
        EXPECT_EQ(rate, c.rate) << c.value;
    }
}

TEST(CameraDeviceValues, ADevicesFrameTimeIsTakenOnlyWhenItIsOnTheVideoClock)
{
    const qint64 read = 100000 * kNsPerMs;
    const struct
    {
        const char* name;
        double posMs;
        qint64 capture;
    } cases[] = {
        {"the device's time", 99980.0, 99980 * kNsPerMs},
        {"a frame queued 9 s", 91000.5, 91000 * kNsPerMs + 500000},
        {"none (0)", 0.0, read},
        {"a stream position from 0", 40.0, read},
        {"after the read returned", 100000.001, read},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), read},
        {"infinite", std::numeric_limits<double>::infinity(), read},
        {"negative", -5.0, read},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Camera::CaptureNs(c.posMs, read), c.capture) << c.name;
}

TEST(CameraRateMeasurement, FiftySevenReadsIn2001MsGive30)
{
    // 56 periods of 1/27.985 s after frame 0 is 2001.07 ms: the 57th read
    // ends the measurement at 2001 ms.
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@27.985");
    LogCapture log;
    CorvaneVideoCapture capture;
    ASSERT_TRUE(capture.open(0));
    EXPECT_EQ(Camera::CheckSupportedFps(capture, 30), 30);
    EXPECT_TRUE(log.Has("Estimated FPS = [28.4858]"));
    EXPECT_TRUE(log.Has("FPS Rounded to Nearest 5 = [30]"));
}

} // namespace
