// One camera's capture on the synthetic devices of CORVANE_CAMERAS: how
// size and rate settle, why a set-up fails, what a poll publishes (whole
// frames only, no black ones, the stamp of a missing cache), the failure
// clock on the test's video clock, the pause after failed reads, a ring
// key left by a killed run, and the frame-rate measurement.
#include "Camera.h"
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "ChildProcess.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VideoTestSupport.h"

#include <QElapsedTimer>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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
