// Captures by device index: the synthetic cameras of CORVANE_CAMERAS (size
// and rate requests as a driver answers them, the frame schedule, the frame
// codes, the fault switches, shared devices and aliases, the -1 rule, a
// malformed table), and the real source when the table is unset, through
// the plugin.
#include "CorvaneVideoCapture.h"
#include "CorvaneVideoPlugin.h"
#include "CorvaneVideoWriter.h"
#include "LogCapture.h"
#include "VideoTestSupport.h"

#include <QSize>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace {

bool Mapped(const char* library)
{
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
// Taken before any test runs: what the program loaded with the library.
const bool gVideoioAtStart = Mapped("libopencv_videoio.so.406");
const bool gAvcodecAtStart = Mapped("libavcodec.so.59");

const qint64 kNsPerSecond = 1000000000LL;

QSize SizeOf(const CorvaneVideoCapture& cap)
{
    return QSize(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), int(cap.get(cv::CAP_PROP_FRAME_HEIGHT)));
}

// ---- Size requests, read back after each as the camera manager's probe does

struct SizeCase
{
    const char* name;
    const char* table;
    std::vector<std::pair<int, int>> requests;  // property, value
    std::vector<QSize> after;                   // the size read back after each request
};

const int W = cv::CAP_PROP_FRAME_WIDTH;
const int H = cv::CAP_PROP_FRAME_HEIGHT;
const char kTwoModes[] = "0=synthetic:640x480@30,modes=640x480|1280x720";

const SizeCase kSizeCases[] = {
    {"WidthThenHeightOfAListedModeIsTaken", kTwoModes, {{W, 1280}, {H, 720}}, {{640, 480}, {1280, 720}}},
    {"HeightThenWidthOfAListedModeIsTaken", kTwoModes, {{H, 720}, {W, 1280}}, {{640, 480}, {1280, 720}}},
    {"AnUnlistedModeIsRefusedAndTheModeStays",
     kTwoModes,
     {{W, 1280}, {H, 720}, {W, 1920}, {H, 1080}},
     {{640, 480}, {1280, 720}, {1280, 720}, {1280, 720}}},
    {"ThePendingPairOutlivesARefusal",
     kTwoModes,
     {{W, 1920}, {H, 720}, {W, 1280}},
     {{640, 480}, {640, 480}, {1280, 720}}},
    {"640x480IsAlwaysListed", "0=synthetic:1280x720@30", {{W, 640}, {H, 480}}, {{1280, 720}, {640, 480}}},
    {"TheOpeningModeIsListed",
     "0=synthetic:1280x720@30",
     {{W, 640}, {H, 480}, {W, 1280}, {H, 720}},
     {{1280, 720}, {640, 480}, {640, 480}, {1280, 720}}},
    {"ASizeAlreadyInForceStays", kTwoModes, {{W, 640}, {H, 480}}, {{640, 480}, {640, 480}}},
};

class SizeRequests : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(SizeRequests, ReadBackAfterEachRequest)
{
    const SizeCase& c = GetParam();
    CameraTableScope table(c.table);
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    for (size_t i = 0; i < c.requests.size(); ++i) {
        const bool taken = cap.set(c.requests[i].first, c.requests[i].second);
        EXPECT_EQ(SizeOf(cap), c.after[i]) << "after request " << i;
        const int now = c.requests[i].first == W ? c.after[i].width() : c.after[i].height();
        EXPECT_EQ(taken, now == c.requests[i].second) << "after request " << i;
    }
    // Frames come in the mode read back.
    cv::Mat frame;
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(QSize(frame.cols, frame.rows), c.after.back());
    EXPECT_EQ(frame.type(), 16);  // CV_8UC3
    EXPECT_EQ(frame.elemSize(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeRequests, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// ---- Rate requests

struct RateCase
{
    const char* name;
    const char* table;
    double request;  // 0: none
    bool taken;
    double reported;
};

const RateCase kRateCases[] = {
    {"TheConfiguredRateIsReported", "0=synthetic:640x480@29.6", 0, false, 29.6},
    {"AnUnlistedRateChangesNothing", "0=synthetic:640x480@29.6", 30, false, 29.6},
    {"AListedRateIsTaken", "0=synthetic:640x480@29.6,rates=30|20", 30, true, 30},
    {"AnotherListedRateIsTaken", "0=synthetic:640x480@29.6,rates=30|20", 20, true, 20},
    {"ARateNotAmongTheListedChangesNothing", "0=synthetic:640x480@29.6,rates=30|20", 15, false, 29.6},
    {"TheDefaultRateIs30", "0=synthetic:640x480", 0, false, 30},
};

class RateRequests : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(RateRequests, ReportTheRateInForce)
{
    const RateCase& c = GetParam();
    CameraTableScope table(c.table);
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    if (c.request > 0) {
        EXPECT_EQ(cap.set(cv::CAP_PROP_FPS, c.request), c.taken);
    }
    EXPECT_DOUBLE_EQ(cap.get(cv::CAP_PROP_FPS), c.reported);
    // A device has no frame count.
    EXPECT_EQ(cap.get(cv::CAP_PROP_FRAME_COUNT), 0.0);
    EXPECT_FALSE(cap.set(cv::CAP_PROP_FRAME_COUNT, 5));
}

INSTANTIATE_TEST_SUITE_P(Cases, RateRequests, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

// ---- The frame schedule

// On the test's clock frame k of a 30 fps camera comes at k/30 s, carrying
// serial k; a rate switch re-paces the frames that follow; a reader more
// than a period late gets the newest frame due.
TEST(SyntheticCamera, FramesComeOnTheTestClockAtTheirTimes)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,rates=20");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    for (int k = 0; k < 300; ++k) {
        ASSERT_TRUE(cap.read(frame));
        ASSERT_EQ(clock.SinceStartNs(), std::llround(k * 1e9 / 30)) << "frame " << k;
        ASSERT_EQ(SerialOf(frame), k);
    }
    ASSERT_TRUE(cap.set(cv::CAP_PROP_FPS, 20));
    const qint64 last = clock.SinceStartNs();
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(cap.read(frame));
        EXPECT_EQ(clock.SinceStartNs() - last, k * 50000000LL);
        EXPECT_EQ(SerialOf(frame), 299 + k);
    }
    // A reader 10 periods late: the frame due last comes at once.
    clock.Clock().Advance(10 * 50000000LL + 1000);
    const qint64 late = clock.SinceStartNs();
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(clock.SinceStartNs(), late);
    EXPECT_EQ(SerialOf(frame), 312);
    // A grab takes a frame too.
    ASSERT_TRUE(cap.grab());
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(SerialOf(frame), 314);
}


// On the steady clock no frame comes before its time: with the clock base 0
// each frame carries the tick of its time on CLOCK_MONOTONIC, which the
// read returns after; consecutive frames are a period apart.
TEST(SyntheticCamera, NoFrameComesEarlyOnTheSteadyClock)
{
    CameraTableScope table("0=synthetic:640x480@30;clockbase=0");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    quint32 previous = 0;
    for (int k = 0; k < 15; ++k) {
        ASSERT_TRUE(cap.read(frame));
        const quint32 now = quint32(quint64(CorvaneSteadyVideoClock().NowNs()) * 3 / 100000);
        const CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(frame);
        ASSERT_TRUE(r.Whole() && r.hasTick);
        EXPECT_LT(qint32(r.tick - now), 1) << "frame " << k << " came early";
        if (k > 0 && r.top == quint32(k)) {
            EXPECT_NEAR(double(r.tick - previous), 1000.0, 1.0);
        }
        previous = r.tick;
    }
}

// ---- Frame codes

TEST(FrameCode, ReadsWholeTornAndMissingCodes)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:64x48;2=synthetic:640x480,black;clockbase=500");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat a, b;
    ASSERT_TRUE(cap.read(a));
    ASSERT_TRUE(cap.read(b));
    a = a.clone();

    CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(b);
    EXPECT_TRUE(r.Whole());
    EXPECT_FALSE(r.Torn());
    EXPECT_EQ(r.top, 1u);
    // Frame 1 is due 1/30 s after the camera started at 1 s; the base is 500 ns.
    ASSERT_TRUE(r.hasTick);
    EXPECT_EQ(r.tick, quint32((ManualClockScope::kStartNs + std::llround(1e9 / 30) - 500) * 3 / 100000));

    // The top half of frame 0 over the bottom half of frame 1.
    cv::Mat spliced = b.clone();
    a.rowRange(0, 240).copyTo(spliced.rowRange(0, 240));
    r = CorvaneFrameCode::Read(spliced);
    EXPECT_TRUE(r.Torn());
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(r.top, 0u);
    EXPECT_EQ(r.bottom, 1u);

    // A single bit flipped in a block is no code.
    cv::Mat flipped = b.clone();
    flipped(cv::Rect(16 * 31, 0, 16, 16)).setTo(cv::Scalar::all(255 - flipped.at<cv::Vec3b>(8, 16 * 31 + 8)[0]));
    r = CorvaneFrameCode::Read(flipped);
    EXPECT_FALSE(r.hasTop);
    EXPECT_TRUE(r.hasBottom);

    // Small frames still carry their codes; black ones, grey ones and no frame carry none.
    CorvaneVideoCapture small, black;
    ASSERT_TRUE(small.open(1, cv::CAP_ANY));
    ASSERT_TRUE(small.read(a));
    EXPECT_EQ(SerialOf(a), 0);
    ASSERT_TRUE(black.open(2, cv::CAP_ANY));
    ASSERT_TRUE(black.read(a));
    r = CorvaneFrameCode::Read(a);
    EXPECT_FALSE(r.hasTop || r.hasBottom || r.hasTick);
    EXPECT_FALSE(CorvaneFrameCode::Read(cv::Mat(480, 640, CV_8UC1, cv::Scalar(255))).hasTop);
    EXPECT_FALSE(CorvaneFrameCode::Read(cv::Mat()).hasTop);
}

TEST(FrameCode, NoTickWithoutAClockBase)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(cap.read(frame));
        const CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(frame);
        EXPECT_TRUE(r.Whole());
        EXPECT_FALSE(r.hasTick);
    }
}

// ---- Fault switches

TEST(SyntheticFaults, FailOpenAndFailFirstReadActOnEveryOpening)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480,fail-open;1=synthetic:640x480,fail-first-read");
    CorvaneVideoCapture cap;
    EXPECT_FALSE(cap.open(0, cv::CAP_ANY));
    EXPECT_FALSE(cap.isOpened());
    cv::Mat frame(4, 4, CV_8UC3);
    EXPECT_FALSE(cap.read(frame));
    EXPECT_TRUE(frame.empty());

    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(cap.open(1, cv::CAP_ANY));
        frame.create(4, 4, CV_8UC3);
        EXPECT_FALSE(cap.read(frame)) << "opening " << opening;
        EXPECT_TRUE(frame.empty());
        EXPECT_TRUE(cap.read(frame));
        EXPECT_EQ(frame.cols, 640);
        cap.release();
    }
}

// After N frames reads fail at once, as an unplugged device's; the device
// stays unplugged until no capture has it open.
TEST(SyntheticFaults, FailAfterNFramesUnplugsTheDevice)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,fail-after=3");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(cap.read(frame));
    const qint64 at = clock.SinceStartNs();
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(cap.read(frame));
        EXPECT_TRUE(frame.empty());
        EXPECT_FALSE(cap.grab());
    }
    EXPECT_EQ(clock.SinceStartNs(), at) << "a failing read waited";

    CorvaneVideoCapture other;
    ASSERT_TRUE(other.open(0, cv::CAP_ANY));
    EXPECT_FALSE(other.read(frame));
    other.release();
    cap.release();
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    EXPECT_TRUE(cap.read(frame));
    EXPECT_EQ(SerialOf(frame), 0);
}

// Reads fail at once from 1000 ms until 1500 ms after the device started;
// then the newest frame due comes.
TEST(SyntheticFaults, FailDuringAWindow)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,fail-during=1000-1500");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    int good = 0;
    while (cap.read(frame) && good < 100)
        ++good;
    EXPECT_EQ(good, 30);  // frames 0 to 29 are due before 1000 ms
    EXPECT_EQ(clock.SinceStartNs(), 29 * kNsPerSecond / 30 + 1);
    clock.Clock().Set(ManualClockScope::kStartNs + 1499 * 1000000LL);
    EXPECT_FALSE(cap.read(frame));
    clock.Clock().Set(ManualClockScope::kStartNs + 1500 * 1000000LL);
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(SerialOf(frame), 45);
}

TEST(SyntheticFaults, BlackFramesAreAllZeroBytes)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,black");
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(cap.read(frame));
        EXPECT_EQ(frame.size(), cv::Size(640, 480));
        EXPECT_EQ(frame.type(), CV_8UC3);
        EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    }
}

// ---- Shared devices

// Copies share one device: a size set through a copy is the original's,
// reads through either take the next frame, and releasing a copy leaves the
// original open.
TEST(SharedDevice, CopiesShareOneDevice)
{
    ManualClockScope clock;
    CameraTableScope table(kTwoModes);
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    {
        CorvaneVideoCapture copy = cap;
        EXPECT_FALSE(copy.set(W, 1280)) << "1280x480 is no mode";
        ASSERT_TRUE(copy.set(H, 720));
        EXPECT_EQ(SizeOf(cap), QSize(1280, 720));
        ASSERT_TRUE(copy.read(frame));
        EXPECT_EQ(SerialOf(frame), 0);
        ASSERT_TRUE(cap.read(frame));
        EXPECT_EQ(SerialOf(frame), 1);
        copy.release();
        EXPECT_FALSE(copy.isOpened());
        EXPECT_EQ(copy.get(W), 0.0);
    }
    EXPECT_TRUE(cap.isOpened());
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(SerialOf(frame), 2);
    EXPECT_EQ(frame.cols, 1280);

    // A capture released and opened again finds the device started anew.
    cap.release();
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    EXPECT_EQ(SizeOf(cap), QSize(640, 480));
    ASSERT_TRUE(cap.read(frame));
    EXPECT_EQ(SerialOf(frame), 0);
}

// An alias shares another index's device with a mode of its own: opening
// that index elsewhere and reading a frame sets the device to its mode, so
// the alias's width changes, and stays changed once that handle is gone,
// which is what the camera search's same-camera test looks for.
TEST(SharedDevice, AnAliasTakesTheModeOfWhoeverReadLast)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30;3=alias:0:1280x720");
    CorvaneVideoCapture alias;
    ASSERT_TRUE(alias.open(3, cv::CAP_ANY));
    cv::Mat frame;
    ASSERT_TRUE(alias.read(frame));
    EXPECT_EQ(frame.cols, 1280);
    EXPECT_EQ(alias.get(W), 1280.0);
    {
        CorvaneVideoCapture zero;
        ASSERT_TRUE(zero.open(0, cv::CAP_ANY));
        EXPECT_EQ(alias.get(W), 1280.0) << "opening alone changes nothing";
        ASSERT_TRUE(zero.read(frame));
        EXPECT_EQ(frame.cols, 640);
        EXPECT_EQ(SerialOf(frame), 1) << "one device, one frame sequence";
        EXPECT_EQ(alias.get(W), 640.0);
        zero.release();
    }
    EXPECT_EQ(alias.get(W), 640.0);
    ASSERT_TRUE(alias.read(frame));
    EXPECT_EQ(frame.cols, 640);
}

// An opening that asks for a size before its first read keeps it.
TEST(SharedDevice, ASizeAskedForBeforeTheFirstReadIsKept)
{
    ManualClockScope clock;
    CameraTableScope table("0=synthetic:640x480@30,modes=1280x720;3=alias:0:1280x720");
    CorvaneVideoCapture zero, alias;
    ASSERT_TRUE(zero.open(0, cv::CAP_ANY));
    ASSERT_TRUE(alias.open(3, cv::CAP_ANY));
    ASSERT_TRUE(alias.set(W, 640));
    ASSERT_TRUE(alias.set(H, 480));
    cv::Mat frame;
    ASSERT_TRUE(alias.read(frame));
    EXPECT_EQ(frame.cols, 640);
}

// ---- Which index opens

struct IndexCase
{
    const char* name;
    const char* table;
    int index;
    int opensWidth;  // 0: does not open
};

const IndexCase kIndexCases[] = {
    {"AnyCameraOpensTheLowestListedIndex", "5=synthetic:800x600;2=synthetic:320x240", -1, 320},
    {"AnyCameraOpensItsOwnEntry", "2=synthetic:320x240;-1=synthetic:1024x768", -1, 1024},
    {"AnyCameraMayBeAnAlias", "2=synthetic:320x240;4=synthetic:800x600;-1=alias:4", -1, 800},
    {"AnyCameraWithoutCamerasDoesNotOpen", "clockbase=5", -1, 0},
    {"AnUnlistedIndexDoesNotOpen", "2=synthetic:320x240", 4, 0},
    {"AListedIndexOpens", "2=synthetic:320x240;4=synthetic:800x600", 4, 800},
    {"AnIndexOutsideTheTableRangeDoesNotOpen", "2=synthetic:320x240", 10, 0},
};

class IndexRule : public ::testing::TestWithParam<IndexCase>
{
};

TEST_P(IndexRule, OpensTheEntryOfTheTable)
{
    const IndexCase& c = GetParam();
    CameraTableScope table(c.table);
    CorvaneVideoCapture cap;
    EXPECT_EQ(cap.open(c.index, cv::CAP_ANY), c.opensWidth != 0);
    EXPECT_EQ(cap.get(W), double(c.opensWidth));
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexRule, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

// ---- A malformed table: logged once with the offending entry; no cameras

struct MalformedCase
{
    const char* name;
    const char* table;
    const char* entry;  // the entry the log names
};

const MalformedCase kMalformedCases[] = {
    {"IndexAbove9", "0=synthetic:640x480;10=synthetic:640x480", "10=synthetic:640x480"},
    {"IndexBelowMinus1", "0=synthetic:640x480;-2=synthetic:640x480", "-2=synthetic:640x480"},
    {"IndexNotANumber", "0=synthetic:640x480;one=synthetic:640x480", "one=synthetic:640x480"},
    {"UnknownSwitch", "0=synthetic:640x480,fail-sometimes", "0=synthetic:640x480,fail-sometimes"},
    {"FlagWithAValue", "0=synthetic:640x480,black=1", "0=synthetic:640x480,black=1"},
    {"ModeNotWxH", "0=synthetic:640by480", "0=synthetic:640by480"},
    {"ModeWithoutHeight", "0=synthetic:640x@30", "0=synthetic:640x@30"},
    {"ListedModeNotWxH", "0=synthetic:640x480,modes=1280x720|big", "0=synthetic:640x480,modes=1280x720|big"},
    {"ModeTooSmall", "0=synthetic:8x8", "0=synthetic:8x8"},
    {"RateZero", "0=synthetic:640x480@0", "0=synthetic:640x480@0"},
    {"UnknownSource", "0=webcam:640x480", "0=webcam:640x480"},
    {"IndexListedTwice", "0=synthetic:640x480;0=synthetic:320x240", "0=synthetic:320x240"},
    {"AliasOfAnUnlistedIndex", "0=synthetic:640x480;3=alias:4", "3=alias:4"},
    {"AliasOfAnAlias", "0=synthetic:640x480;3=alias:0;4=alias:3", "4=alias:3"},
    {"AliasWithACameraSwitch", "0=synthetic:640x480;3=alias:0,black", "3=alias:0,black"},
    {"WindowEndingBeforeItStarts", "0=synthetic:640x480,fail-during=500-200",
     "0=synthetic:640x480,fail-during=500-200"},
    {"NegativeClockBase", "0=synthetic:640x480;clockbase=-5", "clockbase=-5"},
    {"EntryWithoutEquals", "0=synthetic:640x480;synthetic", "synthetic"},
};

class MalformedTable : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedTable, IsLoggedOnceAndGivesNoCameras)
{
    const MalformedCase& c = GetParam();
    LogCapture log;
    CameraTableScope table(c.table);
    for (int attempt = 0; attempt < 2; ++attempt) {
        CorvaneVideoCapture cap;
        EXPECT_FALSE(cap.open(0, cv::CAP_ANY));
        EXPECT_FALSE(cap.open(-1, cv::CAP_ANY));
    }
    const QByteArray named = QByteArray("CORVANE_CAMERAS is malformed at entry [") + c.entry + "]";
    EXPECT_EQ(log.Count(named), 1) << log.Entries().join("\n").constData();
    EXPECT_EQ(log.Count("ERROR"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedTable, ::testing::ValuesIn(kMalformedCases),
                         [](const ::testing::TestParamInfo<MalformedCase>& i) { return std::string(i.param.name); });

TEST(CameraTable, WellFormedTablesReadAsWritten)
{
    const CorvaneCameraTable t = CorvaneCameraTable::Parse(
        " 0=synthetic:640x480@30 ; 1=synthetic:1280x720@29.6,modes=640x480|1280x720,rates=30|20 ;"
        "3=alias:0:1280x720,fail-first-read;4=synthetic:320X240,fail-after=7,fail-during=10-20,black;"
        "clockbase=123456789;");
    ASSERT_TRUE(t.IsValid()) << qPrintable(t.Error() + " " + t.ErrorEntry());
    EXPECT_TRUE(t.IsSet());
    EXPECT_EQ(t.Indices(), QList<int>({0, 1, 3, 4}));
    EXPECT_EQ(t.ClockBaseNs(), 123456789);
    const CorvaneCameraEntry* one = t.Entry(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->mode, QSize(1280, 720));
    EXPECT_DOUBLE_EQ(one->rate, 29.6);
    EXPECT_EQ(one->modes, QList<QSize>({{640, 480}, {1280, 720}}));
    EXPECT_EQ(one->rates, QList<double>({29.6, 30, 20}));
    const CorvaneCameraEntry* alias = t.Entry(3);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->kind, CorvaneCameraEntry::Alias);
    EXPECT_EQ(alias->target, 0);
    EXPECT_TRUE(alias->failFirstRead);
    const CorvaneCameraEntry* four = t.Entry(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->failAfterFrames, 7);
    EXPECT_EQ(four->failFromMs, 10);
    EXPECT_EQ(four->failUntilMs, 20);
    EXPECT_TRUE(four->black);
    EXPECT_EQ(t.Resolve(-1), 0);

    EXPECT_FALSE(CorvaneCameraTable::Parse(QString()).IsSet());
    EXPECT_FALSE(CorvaneCameraTable::Parse(QStringLiteral("  ")).IsSet());
}

// ---- The real source and the plugin

// Unset (or empty), a capture by index opens OpenCV's devices through the
// plugin, which loads then and not before; here there is no camera, so
// index 0 fails cleanly.
TEST(RealSource, UnsetTableOpensRealDevicesThroughThePlugin)
{
    EXPECT_FALSE(gVideoioAtStart);
    EXPECT_FALSE(gAvcodecAtStart);
    const char* const texts[] = {"", nullptr};
    for (const char* text : texts) {
        if (text)
            qputenv(CorvaneCameraTable::Variable, text);
        else
            qunsetenv(CorvaneCameraTable::Variable);
        CorvaneCameraTable::Reload();
        CorvaneVideoCapture cap;
        EXPECT_FALSE(cap.open(0, cv::CAP_ANY));
        cv::Mat frame;
        EXPECT_FALSE(cap.read(frame));
        EXPECT_TRUE(CorvaneVideoPlugin::Current()->IsLoaded());
        EXPECT_TRUE(Mapped("libopencv_videoio.so.406"));
    }
    CorvaneCameraTable::Reload();
}

// A plugin that cannot be loaded: every real open fails as a device or
// file that does not open, with one ERROR naming it.
TEST(RealSource, APluginThatCannotLoadFailsEveryRealOpenWithOneError)
{
    CorvaneVideoPlugin missing(QStringLiteral("/nonexistent/libCorvaneVideo.so"));
    CorvaneVideoPlugin* before = CorvaneVideoPlugin::SetCurrent(&missing);
    LogCapture log;
    CorvaneVideoCapture cap;
    EXPECT_FALSE(cap.open(0, cv::CAP_ANY));
    EXPECT_FALSE(cap.open(QStringLiteral("/tmp/any.avi")));
    CorvaneVideoWriter writer;
    EXPECT_FALSE(writer.open(QStringLiteral("/tmp/any.avi"), CorvaneVideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                             cv::Size(640, 480)));
    EXPECT_FALSE(writer.isOpened());
    writer.write(cv::Mat(480, 640, CV_8UC3));
    {
        CameraTableScope table("0=synthetic:640x480");
        EXPECT_TRUE(cap.open(0, cv::CAP_ANY)) << "synthetic cameras need no plugin";
    }
    EXPECT_EQ(log.Count("Video plugin [/nonexistent/libCorvaneVideo.so] could not be loaded"), 1)
        << log.Entries().join("\n").constData();
    EXPECT_EQ(log.Count("ERROR"), 1);
    CorvaneVideoPlugin::SetCurrent(before);
}

} // namespace
