// The camera manager on the synthetic devices of CORVANE_CAMERAS and the
// real catalog and rings: the search (aliases, sizes, connected cameras, the
// bounded repeat on index -1), connecting and disconnecting, the polling
// thread's life (ending with the last camera, a connection made while it
// ends), a stalled camera reported once, the poll period, and a catalog left
// by a killed run. Built also in the ThreadSanitizer tree.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraTestSupport.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VideoTestSupport.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the manager emitted, from whichever thread emitted it.
class Emitted
{
public:
    // Direct: recorded on the emitting thread, under the mutex.
    explicit Emitted(CameraManager* manager)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(manager, &CameraManager::SearchStarted, &mContext, [this] { Add(&mStarted, 0); }, direct);
        QObject::connect(
            manager, &CameraManager::SearchUpdated, &mContext, [this](int id) { Add(&mUpdated, id); }, direct);
        QObject::connect(manager, &CameraManager::SearchEnded, &mContext, [this] { Add(&mEnded, 0); }, direct);
        QObject::connect(
            manager, &CameraManager::CameraReadError, &mContext, [this](int id) { Add(&mReadErrors, id); }, direct);
        QObject::connect(
            manager, &CameraManager::CameraInitError, &mContext,
            [this](int id, const QStringList&) { Add(&mInitErrors, id); }, direct);
        QObject::connect(
            manager, &CameraManager::CameraConnected, &mContext,
            [this](int id, bool connecting) { Add(&mConnected, connecting ? id : -1 - id); }, direct);
    }
    std::vector<int> Started() { return Get(mStarted); }
    std::vector<int> Updated() { return Get(mUpdated); }
    std::vector<int> Ended() { return Get(mEnded); }
    std::vector<int> ReadErrors() { return Get(mReadErrors); }
    std::vector<int> InitErrors() { return Get(mInitErrors); }
    // Connections as ids, disconnections as -1 - id.
    std::vector<int> Connected() { return Get(mConnected); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto* v : {&mStarted, &mUpdated, &mEnded, &mReadErrors, &mInitErrors, &mConnected})
            v->clear();
    }

private:
    void Add(std::vector<int>* to, int v)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        to->push_back(v);
    }
    std::vector<int> Get(const std::vector<int>& v)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return v;
    }
    QObject mContext;
    std::mutex mMutex;
    std::vector<int> mStarted, mUpdated, mEnded, mReadErrors, mInitErrors, mConnected;
};

std::vector<int> Indices(int passes)
{
    std::vector<int> ids;
    for (int p = 0; p < passes; ++p)
        for (int id = 0; id < CameraCatalog::CameraCount; ++id)
            ids.push_back(id);
    return ids;
}

// True once the ring of camera id has published n more frames than now.
bool RingGrows(int id, int n, int ms = 15000)
{
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(id));
    return TestUtil::WaitUntil([&] { return reader.Lag() >= n; }, ms);
}

struct SearchCase
{
    const char* name;
    const char* table;
    std::vector<int> available;
    int passes;
    std::vector<CameraResolution> firstResolutions;
};

const SearchCase kSearchCases[] = {
    {"AnIndexWhoseWidthChangesWhenALowerOneOpensIsRefused",
     "0=synthetic:640x480@30;1=alias:0:1280x720",
     {0},
     1,
     {{480, 640}}},
    {"TwoCamerasOfTheirOwn", "0=synthetic:640x480@30;4=synthetic:1280x720@30", {0, 4}, 1, {{480, 640}}},
    {"720pTakenBut1080pNot",
     "2=synthetic:640x480@30,modes=640x480|1280x720",
     {2},
     1,
     {{480, 640}, {720, 1280}}},
    {"BothLargerSizesTaken",
     "0=synthetic:640x480@30,modes=1280x720|1920x1080",
     {0},
     1,
     {{480, 640}, {720, 1280}, {1080, 1920}}},
    {"OnlyIndexMinus1DeliversOneRepeatedPass", "-1=synthetic:640x480@30", {}, 2, {}},
    {"NoCameraAnswersOnePass", "5=synthetic:640x480@30,fail-first-read", {}, 1, {}},
};

class Search : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(Search, ListsTheUsableCameras)
{
    const SearchCase& c = GetParam();
    CameraTableScope table(c.table);
    CameraManager manager(30, nullptr);
    Emitted emitted(&manager);
    manager.SearchForCams();
    CameraCatalog* catalog = manager.Cameras();
    const QList<int> available = catalog->AvailableCameras();
    EXPECT_EQ(std::vector<int>(available.begin(), available.end()), c.available);
    EXPECT_EQ(emitted.Started().size(), size_t(c.passes));
    EXPECT_EQ(emitted.Updated(), Indices(c.passes));
    EXPECT_EQ(emitted.Ended().size(), 1u);
    for (int id : c.available) {
        EXPECT_EQ(catalog->CamWidth(id), 640);
        EXPECT_EQ(catalog->CamHeight(id), 480);
        EXPECT_EQ(catalog->CamFrameRate(id), 30);
        EXPECT_EQ(catalog->CamModel(id), QStringLiteral("device[%1]").arg(id));
        EXPECT_EQ(catalog->ConnectionState(id), CameraNotConnected);
    }
    if (!c.available.empty()) {
        const CameraSupportedResolution list = catalog->CamSupportedResolutions(c.available.front());
        ASSERT_EQ(list.count, int(c.firstResolutions.size()));
        for (int k = 0; k < list.count; ++k) {
            EXPECT_EQ(list.resolutions[k].height, c.firstResolutions[size_t(k)].height) << k;
            EXPECT_EQ(list.resolutions[k].width, c.firstResolutions[size_t(k)].width) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Search, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

TEST(CameraManagerSearch, ASearchLeavesAConnectedCameraAloneAndClearsTheRest)
{
    CameraTableScope table("0=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    ASSERT_TRUE(manager.TogglConnection(0));
    CameraCatalog* catalog = manager.Cameras();
    catalog->SetCamLabel(0, QStringLiteral("bench camera"));
    // What an earlier search left at other indices.
    for (int id = 1; id < CameraCatalog::CameraCount; ++id)
        ASSERT_TRUE(catalog->MarkAvailable(id, true, 1280, 720, 30, QStringLiteral("gone")));

    Emitted emitted(&manager);
    manager.SearchForCams();
    EXPECT_TRUE(catalog->IsConnected(0));
    EXPECT_EQ(catalog->CamModel(0), QStringLiteral("bench camera"));
    EXPECT_EQ(catalog->ConnectionState(0), CameraConnected);
    EXPECT_EQ(catalog->AvailableCameras(), QList<int>{0});
    // Index -1 answers with camera 0, so the pass that found nothing new
    // runs once more, and no more.
    EXPECT_EQ(emitted.Updated(), Indices(2));
    EXPECT_EQ(emitted.Ended().size(), 1u);
    EXPECT_TRUE(RingGrows(0, 3));
}

// The panel writes a chosen rate into the catalog before any search; a
// search then lists its cameras at that rate, not the probe's, or videos
// polled at 15 fps would be labelled 30 and play twice as fast.
TEST(CameraManagerSearch, ASearchListsItsCamerasAtTheChosenRate)
{
    CameraTableScope table("0=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.NewFpsSelected(15);
    manager.SearchForCams();
    CameraCatalog* catalog = manager.Cameras();
    ASSERT_EQ(catalog->AvailableCameras(), QList<int>{0});
    EXPECT_EQ(catalog->CamFrameRate(0), 15);
    manager.NewFpsSelected(0);  // refused: the rate stays
    manager.SearchForCams();
    EXPECT_EQ(catalog->CamFrameRate(0), 15);
}

// The rate chosen, before or after connecting, is the one frames are
// polled at and the one the catalog gives the recorder, whatever rate the
// device settled at (here 20, for a choice of 15).
TEST(CameraManagerConnection, TheCatalogCarriesTheRateFramesAreTakenAt)
{
    CameraTableScope table("0=synthetic:640x480@30,rates=20;1=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.NewFpsSelected(15);
    manager.SearchForCams();
    CameraCatalog* catalog = manager.Cameras();
    ASSERT_TRUE(manager.TogglConnection(0));
    EXPECT_EQ(catalog->CamFrameRate(0), 15);
    CameraBufferReader ring(CameraCatalog::DefaultCatalogKey(0));
    EXPECT_EQ(ring.FrameRate(), 20);
    manager.NewFpsSelected(10);
    EXPECT_EQ(catalog->CamFrameRate(0), 10);
    EXPECT_EQ(manager.PollPeriodMs(), 100);
    EXPECT_EQ(catalog->CamFrameRate(1), 15);  // not connected: the search's
    ASSERT_TRUE(manager.TogglConnection(1));
    EXPECT_EQ(catalog->CamFrameRate(1), 10);
}

TEST(CameraManagerConnection, ConnectToggleAndDisconnectWithThePollingThreadsLife)
{
    CameraTableScope table("0=synthetic:640x480@30;3=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    CameraCatalog* catalog = manager.Cameras();
    Emitted emitted(&manager);
    LogCapture log;

    // Refusals change nothing and emit nothing.
    EXPECT_FALSE(manager.ConnectToCamera(5, 640, 480, 30));
    EXPECT_TRUE(log.Has("Camera[5] does not exist - Cannot Connect"));
    EXPECT_FALSE(manager.DisconnectFromCamera(3));
    EXPECT_TRUE(log.Has("Could not find Camera[3]"));
    EXPECT_TRUE(emitted.Connected().empty());
    EXPECT_TRUE(emitted.InitErrors().empty());
    EXPECT_FALSE(manager.IsPolling());

    // Linux ignores Qt's thread priorities: the polling thread takes the
    // weight the platform permits, so that CPU hogs do not thin the frames.
    const bool mayNice = TestUtil::MayRaiseThreads().nice;
    const int before = TestUtil::ThreadPolicies().second;
    ASSERT_TRUE(manager.TogglConnection(3));
    EXPECT_TRUE(manager.IsPolling());
    if (mayNice)
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return TestUtil::ThreadPolicies().second < std::min(before, 0); }, 5000));
    EXPECT_TRUE(catalog->IsConnected(3));
    EXPECT_EQ(catalog->ConnectionState(3), CameraConnected);
    EXPECT_EQ(catalog->ConnectedCameras().value(3), QStringLiteral("CORVANE_CAMERA_ITEM_3"));
    EXPECT_EQ(emitted.Connected(), std::vector<int>{3});
    EXPECT_TRUE(RingGrows(3, 5));
    EXPECT_FALSE(manager.ConnectToCamera(3, 640, 480, 30));
    EXPECT_TRUE(log.Has("Camera[3] is already connected"));

    ASSERT_TRUE(manager.TogglConnection(3));
    EXPECT_TRUE(catalog->IsAvailable(3));
    EXPECT_FALSE(catalog->IsConnected(3));
    EXPECT_EQ(catalog->ConnectionState(3), CameraNotConnected);
    EXPECT_TRUE(catalog->ConnectedCameras().isEmpty());
    EXPECT_EQ(emitted.Connected(), (std::vector<int>{3, -1 - 3}));
    // The ring went with the camera, and the polling thread with the last one.
    EXPECT_FALSE(CameraTest::RawSegment::Attach(CameraCatalog::DefaultCatalogKey(3), QSharedMemory::ReadOnly)
                     .IsAttached());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !manager.IsPolling() && manager.isFinished(); }, 10000));

    // Two cameras: the thread starts again and polls both.
    ASSERT_TRUE(manager.ConnectToCamera(0, 640, 480, 30));
    ASSERT_TRUE(manager.TogglConnection(3));
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(RingGrows(0, 5));
    EXPECT_TRUE(RingGrows(3, 5));
    ASSERT_TRUE(manager.DisconnectFromCamera(0));
    EXPECT_TRUE(manager.IsPolling());
    EXPECT_TRUE(RingGrows(3, 3));
    ASSERT_TRUE(manager.DisconnectFromCamera(3));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager.isFinished(); }, 10000));
}

TEST(CameraManagerConnection, AFailedSetUpIsReportedWithTheCamerasTexts)
{
    CameraTableScope table("0=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    Emitted emitted(&manager);
    QStringList texts;
    QObject::connect(&manager, &CameraManager::CameraInitError, [&](int, QStringList msg) { texts = msg; });
    table.Set("0=synthetic:640x480@30,fail-first-read");
    EXPECT_FALSE(manager.TogglConnection(0));
    EXPECT_EQ(emitted.InitErrors(), std::vector<int>{0});
    EXPECT_EQ(texts, QStringList{"Could not initialize and read from camera[0]"});
    EXPECT_TRUE(emitted.Connected().empty());
    EXPECT_FALSE(manager.Cameras()->IsConnected(0));
    EXPECT_FALSE(manager.IsPolling());
}

TEST(CameraManagerPolling, AStalledCameraIsReportedOnceAndTheOtherGoesOn)
{
    CameraTableScope table("0=synthetic:640x480@30,fail-after=15;2=synthetic:640x480@30");
    CameraManager manager(30, nullptr);
    manager.SearchForCams();
    Emitted emitted(&manager);
    ASSERT_TRUE(manager.TogglConnection(2));
    ASSERT_TRUE(manager.TogglConnection(0));
    CameraCatalog* catalog = manager.Cameras();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !emitted.ReadErrors().empty(); }, 20000));
    EXPECT_EQ(catalog->ConnectionState(0), CameraConnectRequested);
    EXPECT_TRUE(catalog->IsConnected(0));
    // Not reported again, while camera 2 keeps publishing.
    EXPECT_TRUE(RingGrows(2, 20));
    EXPECT_EQ(emitted.ReadErrors(), std::vector<int>{0});
    EXPECT_EQ(catalog->ConnectionState(2), CameraConnected);
    // The stalled camera stays until it is disconnected.
    ASSERT_TRUE(manager.TogglConnection(0));
    EXPECT_EQ(catalog->ConnectionState(0), CameraNotConnected);
}

// Holds the polling thread where it has decided to end.
class HeldManager : public CameraManager
{
public:
    using CameraManager::CameraManager;
    std::atomic<bool> atEnd{false};
    QSemaphore release;

protected:
    void PollingEnding() override
    {
        atEnd.store(true);
        release.tryAcquire(1, 60000);
    }
};

TEST(CameraManagerPolling, ACameraConnectedWhileThePollingThreadEndsIsPolled)
{
    CameraTableScope table("0=synthetic:640x480@30;1=synthetic:640x480@30");
    HeldManager manager(30, nullptr);
    manager.SearchForCams();
    ASSERT_TRUE(manager.TogglConnection(0));
    ASSERT_TRUE(manager.TogglConnection(0));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager.atEnd.load(); }, 10000));
    EXPECT_TRUE(manager.isRunning());

    // Let the thread go only once camera 1 is listed, that is, once the
    // connection has made its decision.
    std::thread releaser([&] {
        TestUtil::WaitUntil([&] { return manager.Cameras()->IsConnected(1); }, 30000);
        manager.release.release();
    });
    const bool connected = manager.ConnectToCamera(1, 640, 480, 30);
    releaser.join();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(manager.IsPolling());
    EXPECT_TRUE(RingGrows(1, 5));
    manager.release.release(10);
}

TEST(CameraManagerPolling, PollPeriodFromTheFrameRate)
{
    CameraManager manager(30, nullptr);
    EXPECT_EQ(manager.PollPeriodMs(), 33);
    const std::pair<int, int> cases[] = {{30, 33}, {15, 66}, {5, 200}, {10, 100}, {20, 50}, {25, 40}, {0, 40}};
    for (const auto& c : cases) {
        manager.NewFpsSelected(c.first);
        EXPECT_EQ(manager.PollPeriodMs(), c.second) << c.first << " fps";
    }
}

TEST(CameraManagerStart, ACatalogLeftByAKilledRunIsCleared)
{
    {
        CameraCatalog left(true);
        ASSERT_TRUE(left.MarkAvailable(1, true, 640, 480, 30, QStringLiteral("device[1]")));
        ASSERT_TRUE(left.MarkConnected(1, true, 30, 640, 480, CameraCatalog::DefaultCatalogKey(1)));
        left.SetRecordingEnabled(1, true);
        ASSERT_TRUE(left.AddRecording(1));
        ASSERT_TRUE(left.AddRecording(1));
        // The segment stays with the manager below attached.
        CameraTableScope table("1=synthetic:640x480@30");
        CameraManager manager(30, nullptr);
        CameraCatalog* catalog = manager.Cameras();
        EXPECT_FALSE(catalog->IsConnected(1));
        EXPECT_FALSE(catalog->IsRecording(1));
        EXPECT_EQ(catalog->ConnectionState(1), CameraNotConnected);
        EXPECT_TRUE(catalog->ConnectedCameras().isEmpty());
        EXPECT_TRUE(catalog->IsAvailable(1));
        EXPECT_EQ(catalog->CamModel(1), QStringLiteral("device[1]"));
        // The camera is taken again at the first attempt, with and without a search.
        ASSERT_TRUE(manager.TogglConnection(1));
        ASSERT_TRUE(manager.TogglConnection(1));
        manager.SearchForCams();
        ASSERT_TRUE(manager.TogglConnection(1));
        EXPECT_TRUE(RingGrows(1, 3));
    }
}

} // namespace
