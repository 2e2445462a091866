#include "CameraRecorder.h"

#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "CorvaneVideoWriter.h"
#include "FileSaverRecords.h"
#include "VexaLogger.h"
#include "VexaThreadPriority.h"
#include "VexaThreadRegistry.h"
#include "VideoFrameMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/core/mat.hpp>

#include <cstring>
#include <deque>
#include <vector>

const QString CameraRecorder::META_EXT = QStringLiteral("vmd");

namespace {

const char kStartInternal[] = "bool CameraRecorder::StartInternal()";
const char kInitRecording[] = "bool CameraRecorder::InitRecording(int, QString, QString, QString)";
const char kUpdateInternal[] = "bool CameraRecorder::UpdateInternal()";
// Linux's default scheduler ignores Qt's priorities: the recorder, which
// must keep ahead of the cameras' rings, asks the kernel for a weight beside
// CPU hogs, less than the data recording thread's, which must win.
constexpr VexaThreadPriority kRecorderPriority{"Camera recording thread", 0, -10};

// The only frames the writer takes: 8-bit BGR.
constexpr int kBgrType = 16;  // CV_8UC3
constexpr int kBgrBytes = 3;
constexpr int kDurationSpaces = 43;

void LogVideoFailed(const QString& path, int id)
{
    VexaLogger::LogError(
        QStringLiteral("Could not write video file [%1] - recording of camera[%2] ends").arg(path).arg(id),
        QLatin1String(kUpdateInternal));
}

// A camera's file names without their endings.
QString CameraFileStem(const QString& baseName, int id)
{
    return QStringLiteral("%1_cam%2").arg(baseName).arg(id);
}

QString RuleLine()
{
    return QLatin1Char('#') + QString(99, QLatin1Char('='));
}

QString FourccText(int fourcc)
{
    QString s;
    for (int i = 0; i < 4; ++i)
        s += QLatin1Char(char((quint32(fourcc) >> (8 * i)) & 0xFF));
    return s;
}

// The catalog's description is another process's text: kept on its line.
QString OneLine(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

// Lines 1 to 10 up to the "[" of the Time line, then the rest.
QString HeaderHead(int fps, int width, int height, int fourcc, const QString& camId)
{
    return QStringLiteral("%1\n#\n# [Video Recording Metada File]\n#\n# Corvane Version: [%2]\n"
                          "#  Frames Per Sec: [%3]\n#      Resolution: [%4]\n#        Encoding: [%5]\n"
                          "#          Cam ID: [%6]\n#            Time: [")
        .arg(RuleLine(), CorvaneVersion(), QString::number(fps),
             QStringLiteral("%1x%2").arg(width).arg(height), FourccText(fourcc), OneLine(camId));
}

QString HeaderTail()
{
    return QString(kDurationSpaces, QLatin1Char(' ')) + QStringLiteral("\n#\n") + VideoFrameMetadata::ColumnHeaders()
           + RuleLine() + QLatin1Char('\n');
}

} // namespace

struct CameraRecorder::CameraFiles
{
    int id = 0;
    QString ringKey;
    QString videoPath;
    QString metaPath;
    std::unique_ptr<CorvaneVideoWriter> writer;
    std::unique_ptr<QFile> meta;
    std::unique_ptr<CameraBufferReader> reader;
    cv::Mat frame;  // the shape of the copies
    // Frames copied from the ring that wait to be written, oldest first,
    // and the copies free for the next ones.
    struct Taken
    {
        cv::Mat frame;
        quint32 stamp = 0;
        bool estimated = false;
        quint32 takenAt = 0;  // timer reading
    };
    std::deque<Taken> waiting;
    std::vector<cv::Mat> spare;
    qint64 durationPos = 0;
    int fps = 30;  // the video's, the rate the frames are taken at
    quint32 nextFrameNo = 0;
    bool hasPrevious = false;
    // The last frame written had an estimated clock: its run is marked.
    bool estimated = false;
    quint32 prevClock = 0;
    quint32 prevTimer = 0;
    // Frames written to the video since its last flush, and the timer
    // reading of the first of them.
    int unflushed = 0;
    quint32 unflushedSince = 0;
    bool counted = false;  // in the catalog's recordings
    bool ended = false;
};

CameraRecorder::CameraRecorder(VexaCache* cache, QObject* parent)
    : QThread(parent), mTimerClock(&mSteadyClock), mFourcc(CorvaneVideoWriter::fourcc('m', 'p', '4', 'v'))
{
    Q_UNUSED(cache);
    mTimerStartNs = mTimerClock->NowNs();
    mCatalog = new CameraCatalog(true, this);
    mRepair.reset(QThread::create([this] {
        VexaThreadRegistry::RegisterThread(QThread::currentThread(), QStringLiteral("CameraVideoRepair"));
        QList<CameraVideoRepair::Repaired> videos;
        const QStringList report = CameraVideoRepair::RepairLeftOpen(&mRepairStop, &videos);
        VexaThreadRegistry::RemoveThread(QThread::currentThread());
        if (mRepairStop.load())
            return;
        {
            std::lock_guard<std::mutex> lock(mRepairMutex);
            mRepairReport = report;
            mRepairedVideos = videos;
            mRepairOver = true;
        }
        emit VideosRepaired();
    }));
    mRepair->start(QThread::LowPriority);
}

CameraRecorder::~CameraRecorder()
{
    mStarted.store(false);
    WaitUntilEnded();
    // A repair cut short leaves its journal for the next start.
    mRepairStop.store(true);
    mRepair->wait();
}

QStringList CameraRecorder::TakeRepairReport()
{
    std::lock_guard<std::mutex> lock(mRepairMutex);
    QStringList report;
    report.swap(mRepairReport);
    return report;
}

bool CameraRecorder::RepairOver()
{
    std::lock_guard<std::mutex> lock(mRepairMutex);
    return mRepairOver;
}

QList<CameraVideoRepair::Repaired> CameraRecorder::TakeRepairedVideos()
{
    std::lock_guard<std::mutex> lock(mRepairMutex);
    QList<CameraVideoRepair::Repaired> videos;
    videos.swap(mRepairedVideos);
    return videos;
}

void CameraRecorder::TellFilesTo(FilesSink sink)
{
    std::lock_guard<std::mutex> lock(mSourceMutex);
    mFilesSink = std::move(sink);
}

void CameraRecorder::FollowRecording(RecordingSource source)
{
    std::lock_guard<std::mutex> lock(mSourceMutex);
    mSource = std::move(source);
}

bool CameraRecorder::FollowedRecordingEnded()
{
    FollowedRecording state;
    {
        std::lock_guard<std::mutex> lock(mSourceMutex);
        if (!mSource)
            return false;
        state = mSource();
    }
    mDataClock = state.dataClock;
    if (state.status != Corvane::RecStopped) {
        mSeenRunning = true;
        // Asked to stop: no frame is written until the recording thread has
        // stamped the stop's time (frames after it are not the recording's,
        // and on a loaded machine many are taken meanwhile).
        mHoldFrames = state.status == Corvane::RecStopRequested && state.stopTime == 0;
        if (state.status == Corvane::RecStopRequested && state.stopTime != 0 && mStopClock.load() == 0)
            mStopClock.store(state.stopTime);
        return false;
    }
    mHoldFrames = false;
    // A start told before the recording took it (a trigger's) finds it
    // still stopped for a moment.
    if (!mSeenRunning && TimerMs() - mStartTimer < NeverStartedMs)
        return false;
    if (mStopClock.load() == 0)
        mStopClock.store(state.stopTime);
    return true;
}

void CameraRecorder::SetTimerClock(CorvaneVideoClock* clock)
{
    mTimerClock = clock ? clock : &mSteadyClock;
    mTimerStartNs = mTimerClock->NowNs();
}

quint32 CameraRecorder::TimerMs() const
{
    return quint32((mTimerClock->NowNs() - mTimerStartNs) / 1000000);
}

void CameraRecorder::WaitUntilEnded()
{
    while (isRunning()) {
        QThread::yieldCurrentThread();
        QThread::usleep(200);
    }
}

// ---------------------------------------------------------------------------
// Slot thread

bool CameraRecorder::StartRecording(QString dir, QString baseName, quint32 startTime)
{
    if (isRunning())
        return false;
    mDir = dir;
    mBaseName = baseName;
    mRequestedStart = startTime;
    mStopClock.store(0);
    if (mSegmentVideos.load())
        mBaseName += QStringLiteral("(%1)").arg(mSegmentNumber);
    mStarting.store(true);
    start(QThread::TimeCriticalPriority);
    while (mStarting.load() && !isFinished()) {
        QThread::yieldCurrentThread();
        QThread::usleep(200);
    }
    return mStarted.load();
}

void CameraRecorder::StopRecording()
{
    mStarted.store(false);
    WaitUntilEnded();
}

void CameraRecorder::PauseRecording()
{
    mPaused.store(isRunning());
}

void CameraRecorder::UnpauseRecording()
{
    mPaused.store(false);
}

void CameraRecorder::SetVideoFormat(QString videoFormat)
{
    if (videoFormat == QLatin1String("avi")) {
        mVideoExt = videoFormat;
        mFourcc = CorvaneVideoWriter::fourcc('M', 'J', 'P', 'G');
    } else if (videoFormat == QLatin1String("mp4")) {
        mVideoExt = videoFormat;
        mFourcc = CorvaneVideoWriter::fourcc('m', 'p', '4', 'v');
    }
}

void CameraRecorder::SetSegmentVideoEnable(bool enable)
{
    mSegmentVideos.store(enable);
}

void CameraRecorder::OnRecordingChanged(quint32 newStatus, quint32 nipTime, QString filePath)
{
    const bool running = isRunning();
    if ((newStatus == Corvane::RecStartRequested || newStatus == Corvane::RecRecording) && !running) {
        // The last recording ended by itself, unannounced: as a stop would.
        if (mEndedWithRecording.exchange(false))
            mSegmentNumber = 1;
        mLastRecordingPath = filePath;
        // The path has no extension: its whole file name is the data files'
        // base name, dots and all.
        const QFileInfo info(filePath);
        if (!StartRecording(info.path(), info.fileName(), nipTime)) {
            StopRecording();
            mSegmentNumber = 1;
        }
    } else if (newStatus == Corvane::RecStopped || newStatus == Corvane::RecStopRequested) {
        // The frames still waiting are written up to the stop's time.
        mStopClock.store(nipTime);
        StopRecording();
        mSegmentNumber = 1;
        mEndedWithRecording.store(false);
    } else if ((newStatus == Corvane::RecPaused || newStatus == Corvane::RecPauseRequested) && running
               && !mPaused.load()) {
        mPaused.store(true);
    } else if ((newStatus == Corvane::RecRecording || newStatus == Corvane::RecUnpauseRequested) && running
               && mPaused.load()) {
        mPaused.store(false);
    }
}

void CameraRecorder::NewVideoSegmentRequest(quint32 segmentNumber)
{
    if (!mSegmentVideos.load() || int(segmentNumber) == mSegmentNumber)
        return;
    mSegmentNumber = int(segmentNumber);
    if (!isRunning())
        return;
    StopRecording();
    if (mLastRecordingPath.isEmpty())
        return;
    const QFileInfo info(mLastRecordingPath);
    // A new segment begins at the newest frame, not at the recording's start.
    mSegmentRestart = true;
    const bool restarted = StartRecording(info.path(), info.fileName(), mRequestedStart);
    mSegmentRestart = false;
    if (!restarted) {
        StopRecording();
        StopInternal();
    }
}

// ---------------------------------------------------------------------------
// Recorder thread

void CameraRecorder::run()
{
    RaiseThreadPriority(kRecorderPriority);
    mStarting.store(true);
    mSeenRunning = false;
    mHoldFrames = false;
    if (StartInternal()) {
        mStarted.store(true);
        while (mStarted.load()) {
            mStarting.store(false);
            if (FollowedRecordingEnded()) {
                mEndedWithRecording.store(true);
                mStarted.store(false);
                break;
            }
            UpdateInternal();
            QThread::msleep(PassSleepMs);
        }
        // The frames that wait were taken before the stop came; its time
        // is known by now, or never will be.
        mHoldFrames = false;
        mFinalPass = true;
        UpdateInternal();
        mFinalPass = false;
        StopInternal();
    }
    mStarted.store(false);
    mStarting.store(false);
}

bool CameraRecorder::StartInternal()
{
    if (!QDir(mDir).exists()) {
        VexaLogger::LogWarning(QStringLiteral("Dir [%1] does not exist").arg(mDir), QLatin1String(kStartInternal));
        return false;
    }
    const QMap<int, QString> cameras = mCatalog->CamerasToRecord();
    if (cameras.isEmpty()) {
        // A recording without cameras is the usual one, no fault.
        VexaLogger::LogInfo(QStringLiteral("No Cameras set to be recorded"), QLatin1String(kStartInternal));
        return false;
    }
    mStartClock = mRequestedStart;
    mStartTimer = TimerMs();
    // The saver hears the names before the files exist: its check for a
    // name another recording has taken runs meanwhile, and must not find
    // this recording's own videos.
    QStringList names;
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        const QString name = CameraFileStem(mBaseName, it.key());
        names << QStringLiteral("%1.%2").arg(name, mVideoExt) << QStringLiteral("%1.%2").arg(name, META_EXT);
    }
    TellFiles(names);
    bool allSet = true;
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        if (!InitRecording(it.key(), it.value(), mDir, mBaseName)) {
            VexaLogger::LogError(QStringLiteral("Recording for camera[%1] did not initialize").arg(it.key()),
                                 QLatin1String(kStartInternal));
            allSet = false;
            break;
        }
    }
    if (allSet) {
        mCameraCount = mCameraIds.size();
        mJournal.NewSegment();
        WriteJournal();
        // Every writer is open (the video plugin loaded) before any reader
        // takes its first frame, so that no reader falls behind meanwhile.
        for (int id : qAsConst(mCameraIds))
            PositionReader(*mCameras.at(id));
        mPaused.store(false);
        return true;
    }
    DeleteRecordedFiles(mCameraIds.size());
    TellFiles({});
    StopInternal();
    return false;
}

void CameraRecorder::TellFiles(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(mSourceMutex);
    if (mFilesSink)
        mFilesSink(names);
}

bool CameraRecorder::InitRecording(int id, QString ringKey, QString dir, QString baseName)
{
    const QString where = QLatin1String(kInitRecording);
    const QString prefix = QDir::toNativeSeparators(dir + QLatin1Char('/'));
    const QString name = CameraFileStem(baseName, id);
    auto cam = std::make_unique<CameraFiles>();
    cam->id = id;
    cam->ringKey = ringKey;
    cam->videoPath = QStringLiteral("%1%2.%3").arg(prefix, name, mVideoExt);
    cam->metaPath = QStringLiteral("%1%2.%3").arg(prefix, name, META_EXT);
    if (QFile::exists(cam->videoPath) || QFile::exists(cam->metaPath)) {
        VexaLogger::LogWarning(
            QStringLiteral("Could not start recording for cameras because a file with name [%1] or [%2] already exists")
                .arg(cam->videoPath, cam->metaPath),
            where);
        return false;
    }
    try {
        cam->reader = std::make_unique<CameraBufferReader>(ringKey);
    } catch (const CorvaneException& e) {
        VexaLogger::LogWarning(QStringLiteral("Could not create CameraBufferReader for shmemKey[%1] reason[%2]")
                                   .arg(ringKey, e.Messages().join(QLatin1Char(' '))),
                               where);
        return false;
    }
    // The ring's own header sizes the frames: the catalog is written by
    // another object and may disagree with the slots.
    const CameraBufferReader& ring = *cam->reader;
    if (ring.PixelType() != kBgrType || ring.BytesPerPixel() != kBgrBytes) {
        VexaLogger::LogWarning(QStringLiteral("Camera[%1] frame ring holds pixel type[%2] with [%3] bytes per pixel; "
                                              "only type [%4] with [%5] can be recorded")
                                   .arg(id)
                                   .arg(ring.PixelType())
                                   .arg(ring.BytesPerPixel())
                                   .arg(kBgrType)
                                   .arg(kBgrBytes),
                               where);
        return false;
    }
    int fps = mCatalog->CamFrameRate(id);
    if (fps <= 0)
        fps = ring.FrameRate() > 0 ? ring.FrameRate() : 30;

    cam->writer = std::make_unique<CorvaneVideoWriter>();
    const bool videoOpen = cam->writer->open(cam->videoPath, mFourcc, fps, cv::Size(ring.Cols(), ring.Rows()), true);
    cam->meta = std::make_unique<QFile>(cam->metaPath);
    const bool metaOpen = cam->meta->open(QIODevice::ReadWrite | QIODevice::Text);
    const QByteArray head = HeaderHead(fps, ring.Cols(), ring.Rows(), mFourcc, mCatalog->CamModel(id)).toUtf8();
    const QByteArray tail = HeaderTail().toUtf8();
    cam->durationPos = head.size();
    const bool headerWritten = videoOpen && metaOpen && cam->meta->write(head) == head.size()
                               && cam->meta->write(tail) == tail.size() && cam->meta->flush();
    if (!headerWritten) {
        VexaLogger::LogWarning(QStringLiteral("Could not open file [%1] or [%2]").arg(cam->videoPath, cam->metaPath),
                               where);
        cam->meta->close();
        cam->meta.reset();
        cam->writer.reset();
        cam->reader.reset();
        const bool videoGone = QFile::remove(cam->videoPath);
        const bool metaGone = QFile::remove(cam->metaPath);
        if (!videoGone || !metaGone)
            VexaLogger::LogWarning(QStringLiteral("Could not delete one or both files video[%1] meta[%2]")
                                       .arg(cam->videoPath, cam->metaPath),
                                   where);
        return false;
    }

    cam->fps = fps;
    cam->counted = mCatalog->AddRecording(id);
    cam->frame.create(ring.Rows(), ring.Cols(), kBgrType);
    mCameras[id] = std::move(cam);
    mCameraIds << id;
    return true;
}

void CameraRecorder::PositionReader(CameraFiles& cam)
{
    CameraBufferReader& reader = *cam.reader;
    // A segment goes on from the newest frame. A recording begins with the
    // frame its start falls in: the first stamped at or after one frame
    // period before the start, however late the start reached the recorder,
    // as long as the ring still holds it (a start later than that begins
    // with the oldest frame it can still read whole, not skipping to the
    // newest); the newest when the ring holds no frame yet or there is no
    // clock.
    const quint32 period = TicksPerMs * 1000 / quint32(cam.fps);
    const quint32 from = mStartClock > period ? mStartClock - period : mStartClock;
    if (mSegmentRestart || from == 0 || !reader.InitReadLocation(from))
        reader.InitReadLocation(0);
    reader.KeepWithin(LapLimit - 1);
}

bool CameraRecorder::UpdateInternal()
{
    // A camera that left the catalog (or came back on another ring) ends
    // its files and lets its ring go, so that it can connect again; so does
    // one whose frames stopped (the manager marks it before it tells the
    // user), so that its files are finished while the user is told.
    const QMap<int, QString> connected = mCatalog->ConnectedCameras();
    for (int i = 0; i < mCameraCount && i < mCameraIds.size(); ++i) {
        CameraFiles& cam = *mCameras.at(mCameraIds[i]);
        if (cam.ended)
            continue;
        const CameraConnectionState state = mCatalog->ConnectionState(cam.id);
        if (connected.value(cam.id) != cam.ringKey) {
            VexaLogger::LogWarning(
                QStringLiteral("Camera[%1] is no longer connected - its recording ends").arg(cam.id),
                QLatin1String(kUpdateInternal));
            WriteTakenFrames(cam, true);
            EndCameraEarly(cam);
        } else if (state == CameraConnectRequested || state == CameraDisconnectRequested) {
            VexaLogger::LogWarning(
                QStringLiteral("Camera[%1] delivers no frames - its recording ends").arg(cam.id),
                QLatin1String(kUpdateInternal));
            WriteTakenFrames(cam, true);
            EndCameraEarly(cam);
        }
    }
    if (mPaused.load()) {
        // Frames taken before the pause are the recording's.
        for (int i = 0; i < mCameraCount && i < mCameraIds.size(); ++i) {
            CameraFiles& cam = *mCameras.at(mCameraIds[i]);
            if (!cam.ended && WriteTakenFrames(cam, false) == FrameFailed)
                EndCameraEarly(cam);
        }
        FlushDue();
        return true;
    }
    // Every frame that waits, at most a ring's worth, one camera's frame
    // after the other's: a pass that wrote one frame a camera would never
    // catch up with a backlog, and one that wrote a camera's backlog whole
    // would leave the next camera's to the ring.
    bool taken = true;
    for (int round = 0; taken && round < CameraBuffer::SlotCount; ++round) {
        taken = false;
        for (int i = 0; i < mCameraCount && i < mCameraIds.size(); ++i) {
            CameraFiles& cam = *mCameras.at(mCameraIds[i]);
            if (cam.ended)
                continue;
            // A pause asked during the pass ends its taking at once: a frame
            // taken now would be of the pause.
            const FrameResult result = mPaused.load() ? NoFrame : TakeNextFrame(cam);
            taken = taken || result == FrameTaken;
            if (WriteTakenFrames(cam, mFinalPass) == FrameFailed)
                EndCameraEarly(cam);
        }
    }
    FlushDue();
    return true;
}

void CameraRecorder::FlushDue()
{
    const quint32 now = TimerMs();
    for (int i = 0; i < mCameraCount && i < mCameraIds.size(); ++i) {
        CameraFiles& cam = *mCameras.at(mCameraIds[i]);
        if (cam.ended || cam.unflushed == 0)
            continue;
        if (cam.unflushed < FlushFrames(cam.fps) && now - cam.unflushedSince < FlushMs)
            continue;
        cam.unflushed = 0;
        if (!cam.writer->flush()) {
            LogVideoFailed(cam.videoPath, cam.id);
            EndCameraEarly(cam);
        }
    }
}

int CameraRecorder::FlushFrames(int fps)
{
    return qMax(1, fps * int(FlushMs) / 1000);
}

CameraRecorder::FrameResult CameraRecorder::TakeNextFrame(CameraFiles& cam)
{
    CameraBufferReader& reader = *cam.reader;
    const int lag = reader.Lag();
    if (lag >= LapLimit) {
        reader.InitReadLocation(0);
        VexaLogger::LogWarning(
            QStringLiteral("Camera[%1] recording fell [%2] frames behind - skipped to the newest frame")
                .arg(cam.id)
                .arg(lag - 1),
            QLatin1String(kUpdateInternal));
    }
    unsigned int stamp = 0;
    unsigned int flags = 0;
    const quint8* slot = reader.NextFrame(&stamp, &flags);
    if (!slot)
        return NoFrame;
    // Stopping: a frame taken after the stop's time is not the recording's,
    // nor any after it.
    const quint32 stopClock = mStopClock.load();
    if (stopClock != 0 && qint32(quint32(stamp) - stopClock) > 0)
        return NoFrame;
    CameraFiles::Taken t;
    if (!cam.spare.empty()) {
        t.frame = std::move(cam.spare.back());
        cam.spare.pop_back();
    } else {
        t.frame.create(cam.frame.rows, cam.frame.cols, cam.frame.type());
    }
    std::memcpy(t.frame.data, slot, size_t(reader.FrameBytes()));
    if (!reader.LatestReadOk()) {
        cam.spare.push_back(std::move(t.frame));
        return FrameTaken;  // overwritten while copied: the next frame follows
    }
    t.stamp = stamp;
    t.estimated = (flags & CameraBuffer::EstimatedClock) != 0;
    // Read once the frame is in hand: a reading from before the pass found
    // it may predate the frame itself.
    t.takenAt = TimerMs();
    cam.waiting.push_back(std::move(t));
    return FrameTaken;
}

CameraRecorder::FrameResult CameraRecorder::WriteTakenFrames(CameraFiles& cam, bool final)
{
    const QString where = QLatin1String(kUpdateInternal);
    // The longest a frame waits is also a count, so that the copies stay
    // within a second of frames however the timer runs.
    const size_t mostWaiting = size_t(qMax(1, cam.fps * int(MaxWaitMs) / 1000));
    const quint32 stopClock = mStopClock.load();
    FrameResult result = NoFrame;
    if (mHoldFrames && !final)
        return result;
    while (!cam.waiting.empty()) {
        CameraFiles::Taken& t = cam.waiting.front();
        if (stopClock != 0 && qint32(t.stamp - stopClock) > 0) {
            for (CameraFiles::Taken& late : cam.waiting)
                cam.spare.push_back(std::move(late.frame));
            cam.waiting.clear();
            break;
        }
        const bool due = final || stopClock != 0 || mDataClock == 0 || qint32(t.stamp - mDataClock) <= 0
                         || TimerMs() - t.takenAt >= MaxWaitMs || cam.waiting.size() > mostWaiting;
        if (!due)
            break;
        const quint32 relClock = t.stamp - mStartClock;
        const quint32 relNow = t.takenAt - mStartTimer;
        float procDt = 0;
        float sysDt = 0;
        if (cam.hasPrevious) {
            procDt = float(quint32(relClock - cam.prevClock)) / float(TicksPerMs);
            sysDt = float(quint32(relNow - cam.prevTimer));
        }
        if (procDt > LateFrameMs)
            VexaLogger::LogWarning(QStringLiteral("Successive camera frames more than 1000 msec apart on OPX clock"),
                                   where);
        const quint32 before = TimerMs();
        if (!cam.writer->write(t.frame)) {
            LogVideoFailed(cam.videoPath, cam.id);
            return FrameFailed;
        }
        if (cam.unflushed++ == 0)
            cam.unflushedSince = before;
        const float compressionDt = float(quint32(TimerMs() - before));

        // A run of frames whose clocks the capture could only estimate
        // begins and ends with a comment line naming its frame.
        QByteArray line;
        if (t.estimated != cam.estimated)
            line = VideoFrameMetadata::ClockLine(t.estimated, int(cam.nextFrameNo)).toUtf8() + '\n';
        line += VideoFrameMetadata::ToString(int(cam.nextFrameNo), relClock, procDt, sysDt, compressionDt).toUtf8()
                + '\n';
        if (cam.meta->write(line) != line.size() || !cam.meta->flush()) {
            VexaLogger::LogError(QStringLiteral("Could not write metadata file [%1] - recording of camera[%2] ends")
                                     .arg(cam.metaPath)
                                     .arg(cam.id),
                                 where);
            return FrameFailed;
        }
        ++cam.nextFrameNo;
        cam.estimated = t.estimated;
        cam.hasPrevious = true;
        cam.prevClock = relClock;
        cam.prevTimer = relNow;
        cam.spare.push_back(std::move(t.frame));
        cam.waiting.pop_front();
        result = FrameTaken;
    }
    return result;
}

void CameraRecorder::EndCamera(CameraFiles& cam, quint32 durationMs)
{
    if (cam.ended)
        return;
    cam.ended = true;
    if (cam.counted)
        mCatalog->RemoveRecording(cam.id);
    cam.counted = false;
    const QString duration = VideoFrameMetadata::DurationText(durationMs);
    cam.writer.reset();
    if (cam.meta) {
        if (cam.meta->seek(cam.durationPos))
            cam.meta->write(QStringLiteral("%1]").arg(duration).toUtf8());
        cam.meta->close();
        cam.meta.reset();
    }
    cam.reader.reset();
    cam.frame.release();
    cam.waiting.clear();
    cam.spare.clear();
}

void CameraRecorder::EndCameraEarly(CameraFiles& cam)
{
    // Its Time is the span of the frames it recorded.
    EndCamera(cam, cam.prevTimer);
    WriteJournal();
}

void CameraRecorder::WriteJournal()
{
    QList<OpenRecordingJournal::Entry> open;
    for (int id : qAsConst(mCameraIds)) {
        const CameraFiles& cam = *mCameras.at(id);
        if (!cam.ended)
            open.append({cam.videoPath, 0});
    }
    if (!mJournal.Write(open))
        VexaLogger::LogWarning(QStringLiteral("Could not write the journal of open videos [%1]").arg(mJournal.Path()),
                               QLatin1String(kStartInternal));
}

void CameraRecorder::StopInternal()
{
    // The recording's length, not the time the files take to finish.
    const quint32 length = TimerMs() - mStartTimer;
    for (int id : qAsConst(mCameraIds))
        EndCamera(*mCameras.at(id), length);
    mJournal.Remove();
    mCameras.clear();
    mCameraIds.clear();
    mCameraCount = 0;
    mPaused.store(false);
    mStartClock = 0;
    mStartTimer = 0;
    mDir.clear();
    mBaseName.clear();
}

void CameraRecorder::DeleteRecordedFiles(int count)
{
    for (int i = 0; i < count && i < mCameraIds.size(); ++i) {
        CameraFiles& cam = *mCameras.at(mCameraIds[i]);
        if (cam.writer) {
            cam.writer.reset();
            QFile::remove(cam.videoPath);
        }
        if (cam.meta) {
            cam.meta->close();
            cam.meta.reset();
            QFile::remove(cam.metaPath);
        }
    }
}
