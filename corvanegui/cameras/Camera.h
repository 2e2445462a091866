// One connected camera of the main program: opens the device, settles its
// frame size and rate, creates the camera's frame ring and reads frames on
// its own thread; the camera manager's polling thread calls Update once per
// poll period to publish the newest frame, stamped with the processor time
// of its capture: the device's time of the frame (or, from a device that
// gives none, the time its read returned) carried onto processor 1's clock
// by a CameraClockMap that each poll feeds with the clock the cache last
// heard. A stamp the map could only estimate (the instrument silent, this
// process held) is flagged in the slot's second word
// (CameraBuffer::EstimatedClock).
//
// Threads: the manager's owner thread constructs and destroys a Camera; the
// capture thread (run) reads frames; the polling thread calls Update. The
// manager's mutex keeps construction, destruction and polling apart. The
// capture thread reads into a frame of its own and swaps it with the
// current frame under the frame lock; Update copies the current frame under
// that lock, so it never copies a buffer being replaced nor a frame torn
// between two reads. The capture thread ends on a stop flag checked after
// each read; the destructor waits for it before the device, the frames and
// the ring go.
//
// The failure clock and CheckSupportedFps's clock are the video clock
// (CorvaneVideoClock::Current), the one the synthetic devices run on, so
// that a test can set it.
#pragma once

#include "CameraClockMap.h"
#include "CorvaneVideoCapture.h"

#include <QStringList>
#include <QThread>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <mutex>

class CameraBufferWriter;
class VexaCache;

class Camera : public QThread
{
    Q_OBJECT
public:
    // A camera silent this long is reported by Update.
    static constexpr int ReadErrorMs = 1000;
    // The capture thread's pause after a failed read: a device that fails at
    // once (unplugged) is not spun on.
    static constexpr int FailedReadPauseMs = 5;
    // The rate asked for at set-up, and the one settled when nothing else is.
    static constexpr int DefaultFps = 30;

    // Camera id (the device index), frame-ring key, an unused flag, cache
    // (null: frames are stamped 0), parent (not given to the thread object:
    // its owner deletes it), requested rows and columns, wanted rate (0: 30).
    // Performs the whole set-up and starts the capture thread when the ring
    // exists; IsValid tells whether it did, ErrorTexts why not.
    Camera(int cameraId, QString key, bool unused, VexaCache* cache, QObject* parent, int rows, int cols, int fps);
    ~Camera() override;

    bool IsValid() const;
    // The rate in the ring's header (the settled rate); 0 when not valid.
    int FrameRate() const;
    // The rate frames are taken at, one a poll: the one wanted, or the
    // device's when it runs slower, so that every frame taken is a new
    // picture. The manager polls the camera at it and the catalog labels
    // the camera's videos with it.
    int TakeFps() const { return mTakeFps.load(std::memory_order_relaxed); }
    // A rate chosen while connected (owner thread, not while polled): asks
    // the device for it, or for a faster rate it offers; TakeFps follows
    // what the device then runs at. Returns TakeFps.
    int ChangeFrameRate(int wanted);
    int Rows() const { return mRows; }
    int Cols() const { return mCols; }
    // Why the set-up failed; empty when the device did not open.
    QStringList ErrorTexts() const { return mErrorTexts; }
    // False from the first poll 1000 ms or more into a run of polls without
    // a frame; the manager stops polling the camera then.
    bool IsOk() const { return mOk.load(std::memory_order_acquire); }
    // Reads the capture thread has made, frames or not.
    quint64 ReadCount() const { return mReads.load(std::memory_order_relaxed); }

    // True when the capture thread has read (or failed to read) since the
    // last frame published: a poll that finds nothing new may wait for it.
    bool HasNewFrame() const
    {
        return mFrameSerial.load(std::memory_order_acquire) != mPublishedSerial.load(std::memory_order_acquire);
    }

    // One poll (polling thread): publishes the current frame in the ring,
    // stamped with the processor time of its capture; returns the ok flag.
    bool Update();
    // A poll that found no frame read since the last one published: nothing
    // is published (no picture twice), and it counts as a poll without a
    // frame towards the read error; returns the ok flag.
    bool NothingNew();

    // A device's time of the frame just read, when it gives one on the
    // video clock that lies between maxAgeNs before readNs and readNs (V4L2
    // buffers carry CLOCK_MONOTONIC); otherwise readNs.
    static qint64 CaptureNs(double devicePosMs, qint64 readNs);
    // How old a device's frame time may be: frames queued in the driver
    // while this process was held.
    static constexpr qint64 MaxDeviceAgeNs = 10000000000LL;

    // Measures a capture's frame rate over 2 s of reads after asking for
    // fps, rounded to the nearest multiple of 5.
    static int CheckSupportedFps(CorvaneVideoCapture capture, int fps);

    // What a device answers for a size or a rate, read only when finite and
    // within int: a size cut to int (0 otherwise), a rate rounded to the
    // nearest integer (false otherwise, counting as no match).
    static int DeviceSize(double value);
    static bool DeviceRate(double value, int* rate);

protected:
    void run() override;

private:
    bool Open(int rows, int cols);
    int SettleFrameRate(int wanted);
    // The device's rate as it reports it; 0 when it reports none.
    int DeviceFps();
    bool CreateRing(const QString& key, int fps);
    // Swaps a frame just read in as the current one, or empties the current
    // one after a failed read.
    void HandOver(bool read);
    // The current frame's first F bytes into the open slot, with its
    // capture time; false when it has no F bytes or they are all zero.
    bool CopyCurrentFrame(quint8* slot, qint64* captureNs);
    // Reads the clock the cache last heard into the clock map.
    void HearClock();
    void NoFrame();

    VexaCache* const mCache;
    const int mId;
    CorvaneVideoCapture mCapture;
    CameraBufferWriter* mWriter = nullptr;

    // The frame lock guards mCurrent and its capture time; mReading and its
    // time are the capture thread's own.
    std::mutex mFrameMutex;
    cv::Mat mCurrent;
    qint64 mCurrentCaptureNs = 0;
    cv::Mat mReading;
    qint64 mReadingCaptureNs = 0;
    // The polling thread's.
    CameraClockMap mClockMap;

    // Video-clock time of the first poll of a run without a frame; -1: none.
    qint64 mFailSinceNs = -1;
    std::atomic<bool> mOk{false};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRunEnded{false};
    std::atomic<quint64> mReads{0};
    std::atomic<int> mTakeFps{DefaultFps};
    // Reads handed over by the capture thread, and the count at the last
    // frame published (both written under the frame lock).
    std::atomic<quint64> mFrameSerial{0};
    std::atomic<quint64> mPublishedSerial{0};
    int mCols;
    int mRows;
    QStringList mErrorTexts;
};
