#include "CameraManager.h"

#include "Camera.h"
#include "CorvaneVideoClock.h"
#include "CorvaneVideoPlugin.h"
#include "VexaLogger.h"
#include "VexaThreadPriority.h"

#include <QCoreApplication>

#include <opencv2/videoio.hpp>

#include <limits>
#include <map>

const double CameraManager::DEFAULT_FRAME_RATE = 30.0;

namespace {

const QString kSearch = QStringLiteral("void CameraManager::SearchForCams()");
const QString kConnect = QStringLiteral("bool CameraManager::ConnectToCamera(int, int, int, int)");
const QString kDisconnect = QStringLiteral("bool CameraManager::DisconnectFromCamera(int)");
const QString kToggle = QStringLiteral("void CameraManager::TogglConnection(int)");
const QString kUpdate = QStringLiteral("void CameraManager::UpdateCams()");
const QString kDeleteAll = QStringLiteral("void CameraManager::DeleteAllCameras()");
const QString kIsPolling = QStringLiteral("bool CameraManager::IsPolling()");
const QString kNewFps = QStringLiteral("void CameraManager::NewFpsSelected(int)");

const qint64 kNsPerSecond = 1000000000;
// A poll that finds the mutex held waits this long before it tries again.
const qint64 kRetryNs = 1000000;
const qint64 kNsPerMs = 1000000;
// Linux's default scheduler ignores Qt's priorities: the polls, which keep
// each camera's frames at its rate, ask the kernel for a weight beside CPU
// hogs, less than the data recording thread's, which must win.
constexpr VexaThreadPriority kPollingPriority{"Camera polling thread", 0, -10};
const int kProbeWidth = 640;
const int kProbeHeight = 480;
const CameraResolution kLargerSizes[] = {{720, 1280}, {1080, 1920}};

} // namespace

CameraManager::CameraManager(int frameRate, VexaCache* cache, QObject* parent) : QThread(parent), mCache(cache)
{
    Q_UNUSED(frameRate);
    mCatalog = new CameraCatalog(true, this);
    ClearEarlierRun();
}

CameraManager::~CameraManager()
{
    mStopping.store(true, std::memory_order_release);
    WaitForPollingThread();
    DeleteAllCameras();
}

void CameraManager::WaitForPollingThread()
{
    wait();
    mRunEnded.load(std::memory_order_acquire);
}

void CameraManager::ClearEarlierRun()
{
    for (int id = 0; id < CameraCatalog::CameraCount; ++id) {
        mCatalog->MarkConnected(id, false, 0, 0, 0, QString());
        mCatalog->ChangeRecording(id, std::numeric_limits<int>::min());
    }
}

// ---------------------------------------------------------------------------
// Search

void CameraManager::SearchForCams()
{
    for (int pass = 0;; ++pass) {
        if (SearchPass() > 0 || pass == MaxSearchRepeats)
            break;
        // Nothing at 0 to 9: another pass only when some camera answers.
        const bool delivered = mProbe.open(-1, cv::CAP_ANY) && mProbe.read(mProbeFrame);
        mProbe.release();
        if (!delivered)
            break;
    }
    emit SearchEnded();
}

int CameraManager::SearchPass()
{
    emit SearchStarted();
    QCoreApplication::processEvents();
    int found = 0;
    for (int id = 0; id < CameraCatalog::CameraCount; ++id) {
        if (!mCatalog->IsConnected(id)) {
            CameraSupportedResolution resolutions;
            const bool available = ProbeIndex(id, &resolutions);
            found += available ? 1 : 0;
            Lock(kSearch, false);
            mCatalog->MarkAvailable(id, available, resolutions,
                                    available ? mSelectedFps.load(std::memory_order_relaxed) : 0,
                                    available ? QStringLiteral("device[%1]").arg(id) : QString());
            Unlock();
            mProbe.release();
        }
        emit SearchUpdated(id);
        QCoreApplication::processEvents();
    }
    return found;
}

bool CameraManager::ProbeIndex(int id, CameraSupportedResolution* resolutions)
{
    *resolutions = CameraSupportedResolution();
    if (!mProbe.open(id, cv::CAP_ANY) || !mProbe.read(mProbeFrame))
        return false;
    const int width = Camera::DeviceSize(mProbe.get(cv::CAP_PROP_FRAME_WIDTH));
    if (id > 0 && IsAliasOfLowerIndex(id, width))
        return false;
    *resolutions = checkSupportedResolutions(mProbe);
    return true;
}

bool CameraManager::IsAliasOfLowerIndex(int id, int width)
{
    int lower = id - 1;
    while (lower >= 0 && !mCatalog->IsAvailable(lower))
        --lower;
    if (lower < 0 || mCatalog->IsConnected(lower))
        return false;
    if (mSecondProbe.open(lower, cv::CAP_ANY))
        mSecondProbe.read(mProbeFrame);
    mSecondProbe.release();
    return Camera::DeviceSize(mProbe.get(cv::CAP_PROP_FRAME_WIDTH)) != width;
}

CameraSupportedResolution CameraManager::checkSupportedResolutions(CorvaneVideoCapture capture)
{
    CameraSupportedResolution list;
    addResolutionToList(&list, kProbeWidth, kProbeHeight);
    for (const CameraResolution& size : kLargerSizes) {
        capture.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        capture.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
        if (Camera::DeviceSize(capture.get(cv::CAP_PROP_FRAME_WIDTH)) == size.width
            && Camera::DeviceSize(capture.get(cv::CAP_PROP_FRAME_HEIGHT)) == size.height)
            addResolutionToList(&list, size);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Connecting

bool CameraManager::ConnectToCamera(int id, int width, int height, int fps)
{
    VexaLogger::LogInfo(QStringLiteral("Connect requested for camera[%1]").arg(id), kConnect);
    if (!mCatalog->IsAvailable(id)) {
        VexaLogger::LogError(QStringLiteral("Camera[%1] does not exist - Cannot Connect").arg(id), kConnect);
        return false;
    }
    // The map changes only on this thread; the catalog may say otherwise
    // when another process wrote it.
    if (mCatalog->IsConnected(id) || mCameras.contains(id)) {
        VexaLogger::LogWarning(QStringLiteral("Camera[%1] is already connected").arg(id), kConnect);
        return false;
    }
    const QString key = CameraCatalog::DefaultCatalogKey(id);
    // Opening the device and settling its rate may take long: outside the mutex.
    auto* camera = new Camera(id, key, false, mCache, this, height, width, fps);
    if (!camera->IsValid()) {
        emit CameraInitError(id, camera->ErrorTexts());
        delete camera;
        VexaLogger::LogWarning(QStringLiteral("Camera[%1] exists but connection failed").arg(id), kConnect);
        return false;
    }
    // The rate chosen last, should the catalog's entry say another.
    const int selected = mSelectedFps.load(std::memory_order_relaxed);
    if (camera->TakeFps() != selected)
        camera->ChangeFrameRate(selected);
    Lock(kConnect, false);
    // The catalog carries the rate frames are taken at, one a poll: the
    // recorder labels the videos with it.
    mCatalog->MarkConnected(id, true, camera->TakeFps(), camera->Cols(), camera->Rows(), key);
    mCameras.insert(id, camera);
    mConnectedIds.append(id);
    const bool startPolling = !mPolling;
    mPolling = true;
    Unlock();
    if (startPolling) {
        // A thread that decided to end under the mutex is about to return.
        WaitForPollingThread();
        start(QThread::TimeCriticalPriority);
    }
    // A connected camera is about to be recorded: the video plugin is loaded
    // now (a real camera has loaded it to open), not at the recording's
    // start, where its second would be missing from the videos.
    CorvaneVideoPlugin::Current()->Load();
    emit CameraConnected(id, true);
    VexaLogger::LogInfo(QStringLiteral("Successfully connected to camera[%1]").arg(id), kConnect);
    return true;
}

bool CameraManager::DisconnectFromCamera(int id)
{
    Lock(kDisconnect, false);
    VexaLogger::LogInfo(QStringLiteral("Disconnect requested for camera[%1]").arg(id), kDisconnect);
    Camera* camera = mCameras.take(id);
    if (!camera) {
        VexaLogger::LogWarning(QStringLiteral("Could not find Camera[%1]").arg(id), kDisconnect);
        Unlock();
        return false;
    }
    mCatalog->MarkConnected(id, false, 0, 0, 0, QString());
    mConnectedIds.removeAll(id);
    // Ends its capture thread and detaches its ring.
    delete camera;
    VexaLogger::LogInfo(QStringLiteral("Successfully disconnected from camera[%1]").arg(id), kDisconnect);
    Unlock();
    emit CameraConnected(id, false);
    return true;
}

bool CameraManager::TogglConnection(int deviceID)
{
    Lock(kToggle, false);
    const bool connected = mCameras.contains(deviceID);
    Unlock();
    if (connected)
        return DisconnectFromCamera(deviceID);
    return ConnectToCamera(deviceID, mCatalog->CamWidth(deviceID), mCatalog->CamHeight(deviceID),
                           mCatalog->CamFrameRate(deviceID));
}

void CameraManager::DeleteAllCameras()
{
    Lock(kDeleteAll, false);
    for (auto it = mCameras.cbegin(); it != mCameras.cend(); ++it) {
        mCatalog->MarkConnected(it.key(), false, 0, 0, 0, QString());
        delete it.value();
    }
    mCameras.clear();
    mConnectedIds.clear();
    Unlock();
}

// ---------------------------------------------------------------------------
// Polling

void CameraManager::NewFpsSelected(int newFps)
{
    if (newFps <= 0)
        return;
    // In single precision throughout: 25 fps gives 40 ms (widened before
    // the product, 1/25 would give 39).
    const float periodMs = (1.0f / float(newFps)) * 1000.0f;
    Lock(kNewFps, false);
    mSelectedFps.store(newFps, std::memory_order_relaxed);
    mPollPeriodMs.store(int(periodMs), std::memory_order_relaxed);
    // The connected cameras' devices take the new rate (or run faster),
    // and the cameras are polled at it from their next poll: their catalog
    // entries, which label their videos, say so. A device that cannot run
    // as fast is polled at its own rate, so no frame repeats.
    for (auto it = mCameras.cbegin(); it != mCameras.cend(); ++it)
        mCatalog->SetCamFps(it.key(), it.value()->ChangeFrameRate(newFps));
    Unlock();
}

bool CameraManager::IsPolling()
{
    Lock(kIsPolling, false);
    const bool polling = mPolling;
    Unlock();
    return polling;
}

void CameraManager::UpdateCams()
{
    if (!Lock(kUpdate, true))
        return;
    PollOnce();
    Unlock();
}

bool CameraManager::PollOnce()
{
    if (mConnectedIds.isEmpty()) {
        // Only the polling thread decides its own end.
        if (QThread::currentThread() == this)
            mPolling = false;
        return false;
    }
    for (int id : qAsConst(mConnectedIds)) {
        Camera* camera = mCameras.value(id);
        if (camera && camera->IsOk())
            Poll(id, camera, camera->HasNewFrame());
    }
    return true;
}

void CameraManager::Poll(int id, Camera* camera, bool news)
{
    // Without news the last frame stays where it is: a picture published
    // twice would be a frame the camera never took.
    if (!(news ? camera->Update() : camera->NothingNew())) {
        mCatalog->SetConnectionState(id, CameraConnectRequested);
        emit CameraReadError(id);
    }
}

void CameraManager::run()
{
    // An even period per camera, its own rate's: each poll is due one
    // period after the one before, whatever the poll took; a poll more than
    // a period late starts afresh. A poll that finds the mutex held is
    // tried again a little later.
    RaiseThreadPriority(kPollingPriority);
    CorvaneSteadyVideoClock clock;
    std::map<int, PollTimes> times;
    while (!mStopping.load(std::memory_order_acquire)) {
        // No camera due sooner (none polled, all failed): the chosen rate's
        // period.
        qint64 next = clock.NowNs() + kNsPerSecond / qMax(1, mSelectedFps.load(std::memory_order_relaxed));
        if (Lock(kUpdate, true)) {
            const bool more = PollDue(clock, &times, &next);
            Unlock();
            if (!more)
                break;
        } else {
            next = clock.NowNs() + kRetryNs;
        }
        clock.SleepUntilNs(next);
    }
    PollingEnding();
    // Seen by whoever waits for the thread (QThread::wait synchronises
    // inside Qt, where ThreadSanitizer cannot see it).
    mRunEnded.store(true, std::memory_order_release);
}

bool CameraManager::PollDue(CorvaneVideoClock& clock, std::map<int, PollTimes>* times, qint64* next)
{
    if (mConnectedIds.isEmpty()) {
        mPolling = false;
        return false;
    }
    for (auto it = times->begin(); it != times->end();)
        it = mCameras.contains(it->first) ? std::next(it) : times->erase(it);
    for (int id : qAsConst(mConnectedIds)) {
        Camera* camera = mCameras.value(id);
        if (!camera || !camera->IsOk())
            continue;
        // The rate's own period, not its whole milliseconds: 33 ms would
        // take 30.3 frames a second into videos labelled 30.
        const qint64 period = kNsPerSecond / qMax(1, camera->TakeFps());
        const qint64 now = clock.NowNs();
        auto at = times->find(id);
        if (at == times->end())
            at = times->emplace(id, PollTimes{now, now}).first;
        PollTimes& t = at->second;
        if (now >= t.due) {
            // A device at the same rate as the polls delivers its frame a
            // little before or after each: one that comes late is waited
            // for until the next poll is due. A poll that finds no new
            // frame then publishes none: no picture is published twice,
            // also after a stall of this thread. A camera that has read
            // nothing for a read error's time has its polls count as
            // polls without a frame, towards its read error.
            const bool news = camera->HasNewFrame();
            if (!news && now - t.due < period - kRetryNs) {
                *next = qMin(*next, now + kRetryNs);
                continue;
            }
            if (news || now - t.polled >= Camera::ReadErrorMs * kNsPerMs) {
                Poll(id, camera, news);
                t.polled = now;
            }
            t.due += period;
            if (now - t.due > period)
                t.due = now;
        }
        *next = qMin(*next, t.due);
    }
    return true;
}

bool CameraManager::Lock(QString name, bool tryOnly)
{
    {
        std::lock_guard<std::mutex> names(mNamesMutex);
        mLockWaiter = name;
    }
    const bool locked = tryOnly ? mMutex.try_lock() : (mMutex.lock(), true);
    std::lock_guard<std::mutex> names(mNamesMutex);
    if (locked)
        mLockHolder = name;
    mLockWaiter.clear();
    return locked;
}

void CameraManager::Unlock()
{
    {
        std::lock_guard<std::mutex> names(mNamesMutex);
        mLockHolder.clear();
    }
    mMutex.unlock();
}
