// The cameras of the main program: searches the ten device indices and
// lists what it finds in the camera catalog, connects a camera on request
// (a Camera, which creates its frame ring) or disconnects it, and on its own
// polling thread publishes every connected camera's newest frame once per
// poll period and reports cameras that stop delivering frames.
//
// The core process object creates it as a child, so its slots (search,
// toggle, frame-rate choice) and the connect and disconnect work run on the
// core thread; the polling thread (run, time-critical priority) runs only
// while a camera is connected. The mutex guards the cameras, the poll order
// and the manager's catalog writes; the polling thread only tries it, so a
// poll never waits for a search or a connection. The decisions that end the
// polling thread (no camera left) and that start it (a camera connected
// while it is not polling) are both taken under the mutex, so a camera
// connected while the thread ends is still polled.
//
// At construction the catalog is cleared of what an earlier run left in it
// (connected words, states, ring keys, recording counts): a run killed
// while capturing would otherwise leave cameras that no search or connect
// could take again.
#pragma once

#include "CameraCatalog.h"
#include "CorvaneVideoCapture.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <map>
#include <mutex>

class Camera;
class CorvaneVideoClock;
class VexaCache;

class CameraManager : public QThread
{
    Q_OBJECT
public:
    static const double DEFAULT_FRAME_RATE;  // 30.0
    static constexpr int DefaultPollPeriodMs = 33;
    // A search pass that finds nothing while index -1 delivers is repeated
    // this often at most, so a camera the indices cannot reach does not
    // hold the core thread.
    static constexpr int MaxSearchRepeats = 1;
    static constexpr int ProbeFps = 30;

    // Frame rate (not used: the poll period starts at 33 ms), cache, parent.
    // Throws CorvaneException when the catalog cannot be opened.
    CameraManager(int frameRate, VexaCache* cache, QObject* parent = nullptr);
    ~CameraManager() override;

    CameraCatalog* Cameras() const { return mCatalog; }

    bool ConnectToCamera(int id, int width, int height, int fps);
    bool DisconnectFromCamera(int id);
    void DeleteAllCameras();
    // 640 x 480, then 1280 x 720 and 1920 x 1080 when the device takes them.
    static CameraSupportedResolution checkSupportedResolutions(CorvaneVideoCapture capture);

    bool Lock(QString name, bool tryOnly);
    void Unlock();

    // The period in whole milliseconds; the polls keep the rate's exact one.
    int PollPeriodMs() const { return mPollPeriodMs.load(std::memory_order_relaxed); }
    // True from the connection that starts the polling thread until the
    // poll that finds no camera.
    bool IsPolling();

public slots:
    void SearchForCams();
    void UpdateCams();
    bool TogglConnection(int deviceID);
    void NewFpsSelected(int newFps);

signals:
    void SearchStarted();
    void SearchUpdated(int searchCnt);
    void SearchEnded();
    void CameraInitError(int, QStringList msg);
    void CameraReadError(int);
    void CameraConnected(int deviceID, bool isConnecting);

protected:
    void run() override;
    // Called on the polling thread once it has decided to end, just before
    // it does; a test holds the thread here.
    virtual void PollingEnding() {}

private:
    void ClearEarlierRun();
    // One pass over indices 0 to 9; the number of cameras found.
    int SearchPass();
    bool ProbeIndex(int id, CameraSupportedResolution* resolutions);
    // Whether the camera at id is another index of the nearest available,
    // unconnected camera below it: opening that one changes id's width.
    bool IsAliasOfLowerIndex(int id, int width);
    // One poll under a held mutex; false when no camera is left, after
    // which the thread ends.
    bool PollOnce();
    // The polling thread's pass under a held mutex: polls each camera whose
    // time has come, each at its own rate, and moves next to the earliest
    // poll due; false when no camera is left (the thread ends).
    struct PollTimes
    {
        qint64 due;     // the next poll
        qint64 polled;  // the last poll that published or reported
    };
    bool PollDue(CorvaneVideoClock& clock, std::map<int, PollTimes>* times, qint64* next);
    // Publishes a camera's frame when it read one since the last (news);
    // reports one that stopped delivering.
    void Poll(int id, Camera* camera, bool news);
    void WaitForPollingThread();

    VexaCache* const mCache;
    std::atomic<int> mPollPeriodMs{DefaultPollPeriodMs};
    // The rate chosen last: a search writes it into the catalog, and a
    // connection and the choice itself ask the cameras for it; each camera
    // is polled at the rate it takes (Camera::TakeFps).
    std::atomic<int> mSelectedFps{ProbeFps};
    cv::Mat mProbeFrame;
    CorvaneVideoCapture mProbe;
    CorvaneVideoCapture mSecondProbe;
    CameraCatalog* mCatalog = nullptr;
    QMap<int, Camera*> mCameras;
    QList<int> mConnectedIds;
    // Guarded by the mutex: the polling thread has been started and has not
    // yet decided to end.
    bool mPolling = false;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mRunEnded{false};
    // Standard mutexes: their hand-overs are visible to ThreadSanitizer.
    std::mutex mMutex;
    // Who holds and who last waited for the mutex, for a reader of a stack.
    std::mutex mNamesMutex;
    QString mLockHolder;
    QString mLockWaiter;
};
