#include "Camera.h"

#include "CameraBufferWriter.h"
#include "CameraShmFailure.h"
#include "CorvaneVideoClock.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <QSharedMemory>
#include <QVector>

#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kConstructor =
    QStringLiteral("Camera::Camera(int, QString, bool, VexaCache *, QObject *, int, int, int)");
const qint64 kNsPerMs = 1000000;
const int kMeasureMs = 2000;
// Rates tried, in order, after the wanted one when the device does not
// report that: the ones the warning names.
const int kFallbackRates[] = {15, 20, 10, 30};
// The rates the camera panel offers, slowest first: a rate chosen while
// connected that the device does not offer is taken from the next faster
// one it does.
const int kChoosableRates[] = {5, 10, 15, 20, 25, 30};

bool FitsInt(double value)
{
    return std::isfinite(value) && value >= double(std::numeric_limits<int>::min())
           && value <= double(std::numeric_limits<int>::max());
}

// True when the bytes hold anything but zeros; stops at the first that does.
bool HasPicture(const quint8* bytes, size_t n)
{
    size_t i = 0;
    for (; i + sizeof(quint64) <= n; i += sizeof(quint64)) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word)
            return true;
    }
    for (; i < n; ++i)
        if (bytes[i])
            return true;
    return false;
}

} // namespace

int Camera::DeviceSize(double value)
{
    return FitsInt(value) ? int(value) : 0;
}

bool Camera::DeviceRate(double value, int* rate)
{
    const double rounded = std::floor(value + 0.5);
    if (!FitsInt(rounded))
        return false;
    *rate = int(rounded);
    return true;
}

Camera::Camera(int cameraId, QString key, bool unused, VexaCache* cache, QObject* parent, int rows, int cols,
               int fps)
    : QThread(nullptr), mCache(cache), mId(cameraId), mCols(cols), mRows(rows)
{
    Q_UNUSED(unused);
    Q_UNUSED(parent);
    if (!Open(rows, cols))
        return;
    const int wanted = fps == 0 ? DefaultFps : fps;
    const int rate = SettleFrameRate(wanted);
    // A device that settled below the wanted rate is taken at its own.
    const int device = DeviceFps();
    mTakeFps.store(device > 0 && device < wanted ? device : wanted, std::memory_order_relaxed);
    VexaLogger::LogInfo(
        QStringLiteral("Creating Camera Buffer Writer rows[%1] cols[%2] fps[%3]").arg(mRows).arg(mCols).arg(rate),
        kConstructor);
    if (!CreateRing(key, rate))
        return;
    mOk.store(true, std::memory_order_release);
    if (!mCache)
        VexaLogger::LogWarning(QStringLiteral("VexaCache is NULL - cannot access Quellspan Processor clock"),
                               kConstructor);
    start(QThread::InheritPriority);
}

Camera::~Camera()
{
    mStop.store(true, std::memory_order_release);
    wait();
    // Pairs with the thread's last store: what it touched is released to
    // this thread (QThread::wait synchronises inside Qt, where
    // ThreadSanitizer cannot see it).
    mRunEnded.load(std::memory_order_acquire);
    delete mWriter;
    mWriter = nullptr;
    mCapture.release();
}

bool Camera::Open(int rows, int cols)
{
    if (!mCapture.open(mId)) {
        VexaLogger::LogError(QStringLiteral("Unable to open camera[%1]").arg(mId), kConstructor);
        return false;
    }
    mCapture.set(cv::CAP_PROP_FRAME_WIDTH, cols);
    mCapture.set(cv::CAP_PROP_FRAME_HEIGHT, rows);
    mCapture.set(cv::CAP_PROP_FPS, double(DefaultFps));
    if (!mCapture.read(mCurrent) || mCurrent.empty()) {
        const QString text = QStringLiteral("Could not initialize and read from camera[%1]").arg(mId);
        VexaLogger::LogError(text, kConstructor);
        mErrorTexts << text;
        return false;
    }
    mCurrentCaptureNs = CaptureNs(mCapture.get(cv::CAP_PROP_POS_MSEC), CorvaneVideoClock::Current()->NowNs());
    // Whatever the device chose.
    mRows = mCurrent.rows;
    mCols = mCurrent.cols;
    return true;
}

int Camera::SettleFrameRate(int wanted)
{
    int reported = 0;
    if (DeviceRate(mCapture.get(cv::CAP_PROP_FPS), &reported) && reported == wanted)
        return wanted;
    QVector<int> rates{wanted};
    for (int rate : kFallbackRates)
        if (rate != wanted)
            rates << rate;
    for (int rate : qAsConst(rates)) {
        mCapture.set(cv::CAP_PROP_FPS, double(rate));
        if (DeviceRate(mCapture.get(cv::CAP_PROP_FPS), &reported) && reported == rate)
            return rate;
    }
    VexaLogger::LogWarning(
        QStringLiteral("Tried several frame rates for camera[%1] {15fps, 20fps, 10fps, and 30fps} but none worked")
            .arg(mId),
        kConstructor);
    return DefaultFps;
}

int Camera::DeviceFps()
{
    int rate = 0;
    return DeviceRate(mCapture.get(cv::CAP_PROP_FPS), &rate) && rate > 0 ? rate : 0;
}

int Camera::ChangeFrameRate(int wanted)
{
    if (wanted <= 0 || !IsValid())
        return TakeFps();
    // The rate itself; else, unless the device runs faster already (every
    // frame taken is then still a new one), the next faster it offers.
    int device = DeviceFps();
    if (device != wanted) {
        mCapture.set(cv::CAP_PROP_FPS, double(wanted));
        device = DeviceFps();
    }
    for (int rate : kChoosableRates) {
        if (device >= wanted)
            break;
        if (rate > wanted) {
            mCapture.set(cv::CAP_PROP_FPS, double(rate));
            device = DeviceFps();
        }
    }
    const int take = device > 0 && device < wanted ? device : wanted;
    if (take != wanted)
        VexaLogger::LogWarning(QStringLiteral("Camera[%1] runs at [%2] fps, not the [%3] chosen: its frames are taken "
                                              "at [%2]")
                                   .arg(mId)
                                   .arg(take)
                                   .arg(wanted),
                               QStringLiteral("int Camera::ChangeFrameRate(int)"));
    mTakeFps.store(take, std::memory_order_relaxed);
    return take;
}

bool Camera::CreateRing(const QString& key, int fps)
{
    // A segment of the key left by a killed run (no process attached) went
    // with the failed attempt's detach: the second attempt makes the ring.
    // One still held by a live reader fails both times.
    for (int attempt = 0; attempt < 2 && !mWriter; ++attempt) {
        try {
            mWriter = new CameraBufferWriter(mId, mRows, mCols, mCurrent.type(), int(mCurrent.elemSize()), fps, key);
        } catch (const CorvaneException& e) {
            const auto* shm = dynamic_cast<const CameraShmException*>(&e);
            if (attempt == 0 && shm && shm->ErrorCode() == QSharedMemory::AlreadyExists)
                continue;
            mErrorTexts << QStringLiteral("Could not create camera buffer [%1]").arg(e.Messages().join(' '));
            VexaLogger::LogError(mErrorTexts.last(), kConstructor);
            return false;
        }
    }
    return mWriter != nullptr;
}

bool Camera::IsValid() const
{
    return mCapture.isOpened() && mWriter && mWriter->IsValid();
}

int Camera::FrameRate() const
{
    return mWriter ? mWriter->FrameRate() : 0;
}

qint64 Camera::CaptureNs(double devicePosMs, qint64 readNs)
{
    if (!std::isfinite(devicePosMs) || devicePosMs <= 0.0 || devicePosMs > double(readNs) / double(kNsPerMs))
        return readNs;
    const qint64 deviceNs = std::llround(devicePosMs * double(kNsPerMs));
    return deviceNs <= readNs && readNs - deviceNs <= MaxDeviceAgeNs ? deviceNs : readNs;
}

void Camera::run()
{
    CorvaneVideoClock* clock = CorvaneVideoClock::Current();
    while (!mStop.load(std::memory_order_acquire)) {
        const bool read = mCapture.read(mReading);
        if (read)
            mReadingCaptureNs = CaptureNs(mCapture.get(cv::CAP_PROP_POS_MSEC), clock->NowNs());
        mReads.fetch_add(1, std::memory_order_relaxed);
        HandOver(read);
        if (!read && !mStop.load(std::memory_order_acquire))
            QThread::msleep(FailedReadPauseMs);
    }
    mRunEnded.store(true, std::memory_order_release);
}

void Camera::HandOver(bool read)
{
    std::lock_guard<std::mutex> lock(mFrameMutex);
    if (read) {
        cv::swap(mCurrent, mReading);
        mCurrentCaptureNs = mReadingCaptureNs;
    } else {
        mCurrent.release();
    }
    // A failed read is news too: the poll that takes it finds no frame.
    mFrameSerial.fetch_add(1, std::memory_order_release);
}

bool Camera::CopyCurrentFrame(quint8* slot, qint64* captureNs)
{
    const size_t bytes = size_t(mWriter->FrameBytes());
    std::lock_guard<std::mutex> lock(mFrameMutex);
    if (bytes == 0 || !mCurrent.isContinuous() || mCurrent.total() * mCurrent.elemSize() < bytes
        || !HasPicture(mCurrent.data, bytes))
        return false;
    std::memcpy(slot, mCurrent.data, bytes);
    *captureNs = mCurrentCaptureNs;
    mPublishedSerial.store(mFrameSerial.load(std::memory_order_acquire), std::memory_order_release);
    return true;
}

bool Camera::Update()
{
    // Every poll reads the clock the cache last heard into the map.
    HearClock();
    if (!mWriter)
        return mOk.load(std::memory_order_acquire);
    int slot = -1;
    quint8* data = mWriter->OpenNewFrame(&slot);
    qint64 captureNs = 0;
    if (data && CopyCurrentFrame(data, &captureNs)) {
        // The processor time of the capture, not of this poll: a poll held
        // (the process stopped, a busy machine) or an instrument silent for
        // a while moves no stamp. Without a cache there is no clock: 0.
        bool estimated = false;
        const quint32 stamp = mCache ? mClockMap.Stamp(captureNs, &estimated) : 0;
        mWriter->SetMetadataForFrame(slot, stamp, estimated ? CameraBuffer::EstimatedClock : 0u);
        mWriter->CloseNewFrame();
        if (mFailSinceNs >= 0) {
            mFailSinceNs = -1;
            mOk.store(true, std::memory_order_release);
        }
        return mOk.load(std::memory_order_acquire);
    }
    if (data)
        mWriter->AbortNewFrame();
    NoFrame();
    return mOk.load(std::memory_order_acquire);
}

bool Camera::NothingNew()
{
    HearClock();
    if (mWriter)
        NoFrame();
    return mOk.load(std::memory_order_acquire);
}

void Camera::HearClock()
{
    if (!mCache)
        return;
    // The clock before the time: a poll taken off its core between the two
    // reads makes the reading late news, which the map discounts; read the
    // other way round, it seems ahead of its time and moves the course, and
    // every stamp for seconds after, by as long as the poll was held.
    const quint32 procClock = mCache->ProcClock(1);
    mClockMap.Sample(CorvaneVideoClock::Current()->NowNs(), procClock);
}

void Camera::NoFrame()
{
    VexaLogger::LogWarning(QStringLiteral("Could not read video frame"), QStringLiteral("bool Camera::Update()"));
    const qint64 now = CorvaneVideoClock::Current()->NowNs();
    if (mFailSinceNs < 0)
        mFailSinceNs = now;
    else
        mOk.store(now - mFailSinceNs < ReadErrorMs * kNsPerMs, std::memory_order_release);
}

int Camera::CheckSupportedFps(CorvaneVideoCapture capture, int fps)
{
    const QString method = QStringLiteral("static int Camera::CheckSupportedFps(cv::VideoCapture, int)");
    CorvaneVideoClock* clock = CorvaneVideoClock::Current();
    capture.set(cv::CAP_PROP_FPS, double(fps));
    cv::Mat scratch;
    const qint64 start = clock->NowNs();
    qint64 elapsedMs = 0;
    int reads = 0;
    while (elapsedMs < kMeasureMs) {
        capture.read(scratch);
        ++reads;
        elapsedMs = (clock->NowNs() - start) / kNsPerMs;
    }
    const float estimate = float(reads) / float(double(elapsedMs) / 1000.0);
    VexaLogger::LogInfo(QStringLiteral("Estimated FPS = [%1]").arg(double(estimate), 0, 'g', 6), method);
    const int rounded = int(std::floor(estimate / 5.0f + 0.5f)) * 5;
    VexaLogger::LogInfo(QStringLiteral("FPS Rounded to Nearest 5 = [%1]").arg(rounded), method);
    return rounded;
}
