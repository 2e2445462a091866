// Records the cameras in step with the suite's recordings. When a recording
// starts it opens, for every connected camera marked for recording in the
// camera catalog, a video "<base>_cam<id>.mp4" (mp4v; "avi" selects MJPG)
// and a metadata file "<base>_cam<id>.vmd" beside the data files, then
// writes every new frame of the camera's ring to the video with one
// metadata line holding its processor-clock time relative to the start.
// It pauses, resumes and stops with the recording and, when segment videos
// are on, starts new files "(n)" for each data-file segment.
//
// Threads: the core process object owns it as a child, so the slots,
// StartRecording, StopRecording and the destructor run on the core thread;
// run and everything it calls (the Internal steps) on the recorder's own
// thread (time-critical, one pass every 5 ms). The flags started, starting
// and paused are the only state both threads touch while the thread runs;
// the rest is written by the slot thread only while the thread is stopped
// (or held in StartRecording during start-up), and otherwise by the thread.
//
// Each frame is copied out of its ring slot and encoded only when the copy
// proved whole (the capture may lap a slow reader); a recorder 31 frames or
// more behind moves to the newest frame and logs the skip. A camera that
// disconnects, or whose metadata cannot be written, ends its own files as
// a stop would and frees its ring; the other cameras record on.
#pragma once

#include "CorvaneVideoClock.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>

class CameraCatalog;
class VexaCache;

class CameraRecorder : public QThread
{
    Q_OBJECT
public:
    static const QString META_EXT;  // "vmd"
    static constexpr quint32 TicksPerMs = 30;
    static constexpr int PassSleepMs = 5;
    // Frames behind the camera at which the recorder skips to the newest:
    // one fewer than the ring holds, so the next frame is still there.
    static constexpr int LapLimit = 31;
    static constexpr float LateFrameMs = 1000.0f;

    // Throws CorvaneException when the camera catalog cannot be opened.
    explicit CameraRecorder(VexaCache* cache, QObject* parent = nullptr);
    ~CameraRecorder() override;

    // Starts the recording thread on the files "<dir>/<base>_cam<id>.*"
    // with frame clocks relative to startTime; returns once its start-up is
    // over, true when the cameras record.
    bool StartRecording(QString dir, QString baseName, quint32 startTime);
    void StopRecording();
    void PauseRecording();
    void UnpauseRecording();
    bool IsStarted() const { return isRunning(); }
    bool IsPaused() const { return mPaused.load(); }
    void ResetSegmentNumber() { mSegmentNumber = 1; }
    int SegmentNumber() const { return mSegmentNumber; }
    bool SegmentVideoEnabled() const { return mSegmentVideos.load(); }
    QString VideoExtension() const { return mVideoExt; }

    // The clock of the millisecond timer (the steady clock unless a test
    // sets its own; the caller keeps ownership). Set while idle; the timer
    // restarts at the clock's reading.
    void SetTimerClock(CorvaneVideoClock* clock);

public slots:
    // "avi" (MJPG) or "mp4" (mp4v); anything else changes nothing. Takes
    // effect at the next start.
    void SetVideoFormat(QString videoFormat);
    void SetSegmentVideoEnable(bool enable);
    void OnRecordingChanged(quint32 newStatus, quint32 nipTime, QString filePath);
    void NewVideoSegmentRequest(quint32 segmentNumber);

protected:
    void run() override;

private:
    struct CameraFiles;

    bool StartInternal();
    bool InitRecording(int id, QString ringKey, QString dir, QString baseName);
    bool UpdateInternal();
    void StopInternal();
    void DeleteRecordedFiles(int count);
    // One camera's pass: false when its files had to end.
    bool RecordNextFrame(CameraFiles& cam, quint32 now);
    // Finishes a camera's files as a stop does and frees its ring.
    void EndCamera(CameraFiles& cam);
    void WaitUntilEnded();
    quint32 TimerMs() const;

    CorvaneVideoClock* mTimerClock;
    CorvaneSteadyVideoClock mSteadyClock;
    qint64 mTimerStartNs = 0;

    QString mVideoExt = QStringLiteral("mp4");
    int mFourcc;
    CameraCatalog* mCatalog = nullptr;
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mStarting{false};
    std::atomic<bool> mPaused{true};

    QString mDir;
    QString mBaseName;
    quint32 mRequestedStart = 0;
    quint32 mStartClock = 0;
    quint32 mStartTimer = 0;
    int mCameraCount = 0;
    QList<int> mCameraIds;
    std::map<int, std::unique_ptr<CameraFiles>> mCameras;

    QString mLastRecordingPath;
    int mSegmentNumber = 1;
    std::atomic<bool> mSegmentVideos{false};
};
