// Records the cameras in step with the suite's recordings. When a recording
// starts it opens, for every connected camera marked for recording in the
// camera catalog, a video "<base>_cam<id>.mp4" (mp4v; "avi" selects MJPG)
// and a metadata file "<base>_cam<id>.vmd" beside the data files, then
// writes every new frame of the camera's ring to the video with one
// metadata line holding its processor-clock time relative to the start
// (the time of its capture); a run of frames whose time the capture could
// only estimate is marked by comment lines before its first frame and after
// its last (VideoFrameMetadata::ClockLine).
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
// Every writer is open before a reader takes its first frame: a recording
// begins with the frame its start falls in, a segment with the newest one.
// Each pass writes every frame that waits, and the stop writes those that
// wait when it comes, up to the stop's time. Each frame is copied out of its ring slot and encoded
// only when the copy proved whole (the capture may lap a slow reader); a
// recorder 31 frames or more behind moves to the newest frame and logs the
// skip. A camera that disconnects, stops delivering frames (the manager
// marks it so) or whose metadata cannot be written ends its own files as a
// stop would, their Time field the span of its frames, and frees its ring;
// the other cameras record on.
//
// The recording it follows may end without a status change reaching the
// slots (a full disk, a write error, a lost instrument): the thread reads
// the recording's own state once a pass (FollowRecording) and ends its
// files at the data's end, as a stop would.
//
// The videos are flushed at least every half second (an MP4 fragment, or
// the AVI's chunks handed to the file), so a crash leaves every frame
// older than a second readable.
//
// While its files are open a recording's videos are named in a journal
// (CameraVideoRepair), so that the next start can repair the videos of a
// program killed mid-recording.
#pragma once

#include "CameraVideoRepair.h"
#include "CorvaneVideoClock.h"
#include "OpenRecordingJournal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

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
    // A video is flushed at least this often (and every half second's
    // frames), so that a crash leaves every frame older than a second in
    // it, whatever the rate and the frames' size.
    static constexpr quint32 FlushMs = 500;
    // A frame taken ahead of the instrument's newest data waits for it (the
    // data reach Corvane later than the camera's frames on a loaded
    // machine, and a stop ends the data where they have reached), at most
    // this long.
    static constexpr quint32 MaxWaitMs = 1000;
    static int FlushFrames(int fps);

    // Throws CorvaneException when the camera catalog cannot be opened.
    // Repairs, on a thread of its own, the videos that recordings of
    // programs no longer running left open.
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

    // The recording the cameras follow, as its own state tells: its status
    // (Corvane::RecStopped and so on) and, once stopped, the time its data
    // end at (0 when unknown).
    struct FollowedRecording
    {
        quint32 status = 0;
        quint32 stopTime = 0;
        quint32 dataClock = 0;  // the newest time the instrument has sent (0: none)
    };
    using RecordingSource = std::function<FollowedRecording()>;
    // A stopped recording not yet seen running is taken for one that never
    // started after this long.
    static constexpr quint32 NeverStartedMs = 3000;
    // Follows the recording's own state besides the status changes the
    // slots are told of: a recording that ends by itself (a full disk, a
    // write error, a lost instrument, a shut-down) ends the videos within a
    // pass, at its data's end. The source is called on the recorder's
    // thread, once a pass; null follows nothing. Clear it before what it
    // reads goes.
    void FollowRecording(RecordingSource source);

    // What the repair at construction did, once it is over: a line per
    // video left open by a recording that did not close (how many frames it
    // kept and lost). Handed out once; empty before and after.
    QStringList TakeRepairReport();
    // The same, each video with its result; and whether the repair is over.
    QList<CameraVideoRepair::Repaired> TakeRepairedVideos();
    bool RepairOver();

    // Told the names of the files of each (segment) start, once they are
    // open, on the recorder's thread: the recording's videos and their
    // metadata files, for the recording's lists of its files. Null tells
    // no one; clear it before what it calls goes.
    using FilesSink = std::function<void(QStringList names)>;
    void TellFilesTo(FilesSink sink);

    // The clock of the millisecond timer (the steady clock unless a test
    // sets its own; the caller keeps ownership). Set while idle; the timer
    // restarts at the clock's reading.
    void SetTimerClock(CorvaneVideoClock* clock);

signals:
    // The repair at construction is over (TakeRepairReport and
    // TakeRepairedVideos tell what it repaired, if anything); emitted on the
    // repair's thread.
    void VideosRepaired();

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
    // A frame taken from the ring (written, or dropped when the camera
    // overwrote it while it was copied), none waiting, or files that failed.
    enum FrameResult { NoFrame, FrameTaken, FrameFailed };

    bool StartInternal();
    void TellFiles(const QStringList& names);
    bool InitRecording(int id, QString ringKey, QString dir, QString baseName);
    bool UpdateInternal();
    void StopInternal();
    void DeleteRecordedFiles(int count);
    // Where a camera's reader takes its first frame.
    void PositionReader(CameraFiles& cam);
    // Takes the camera's next frame from its ring, if one waits.
    FrameResult TakeNextFrame(CameraFiles& cam);
    // Writes the taken frames that are due (all up to the stop's time when
    // final); FrameFailed when the camera's files had to end.
    FrameResult WriteTakenFrames(CameraFiles& cam, bool final);
    // Flushes the videos whose frames have waited long enough.
    void FlushDue();
    // Finishes a camera's files as a stop does, with that Time, and frees
    // its ring.
    void EndCamera(CameraFiles& cam, quint32 durationMs);
    // The same for a camera that ends before the recording; the journal
    // then names the others.
    void EndCameraEarly(CameraFiles& cam);
    // Names the videos still open in the journal.
    void WriteJournal();
    void WaitUntilEnded();
    quint32 TimerMs() const;
    // True once the followed recording stopped (recorder thread); sets the
    // stop's time.
    bool FollowedRecordingEnded();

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
    // The time of the stop that ends the recording (0: none yet), set by the
    // slot thread before it clears started.
    std::atomic<quint32> mStopClock{0};
    quint32 mStartClock = 0;
    quint32 mStartTimer = 0;
    int mCameraCount = 0;
    QList<int> mCameraIds;
    std::map<int, std::unique_ptr<CameraFiles>> mCameras;

    QString mLastRecordingPath;
    int mSegmentNumber = 1;
    // Set by the slot thread around a segment's restart, read by the
    // recorder thread in its start-up, while StartRecording waits.
    bool mSegmentRestart = false;
    OpenRecordingJournal mJournal{CameraVideoRepair::JournalDirPath()};

    std::atomic<bool> mRepairStop{false};
    std::unique_ptr<QThread> mRepair;
    std::mutex mRepairMutex;
    QStringList mRepairReport;
    QList<CameraVideoRepair::Repaired> mRepairedVideos;
    bool mRepairOver = false;
    std::atomic<bool> mSegmentVideos{false};

    std::mutex mSourceMutex;
    RecordingSource mSource;
    FilesSink mFilesSink;
    // Recorder thread: the followed recording was seen not stopped since
    // this start.
    bool mSeenRunning = false;
    // Recorder thread: a stop was asked for whose time is not yet stamped;
    // the taken frames wait until it is.
    bool mHoldFrames = false;
    // Recorder thread: the followed recording's newest data time, and the
    // pass after the stop, which writes every frame up to the stop's time.
    quint32 mDataClock = 0;
    bool mFinalPass = false;
    // Set by the recorder thread when it ended with the followed recording;
    // the next start request takes it.
    std::atomic<bool> mEndedWithRecording{false};
};
