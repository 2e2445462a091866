/*
 * Attaches to an existing ring, checks its header against the segment's size and then hands out
 * slots in place. The constructor calls UseRing, which runs CheckHeader on a snapshot of the
 * header and only then sets mHeader, the pointer that the reading methods test first. From then on
 * the state that moves is mReadPos, the number of the next frame to return; it lives in the reader
 * object, so readers do not disturb each other. A caller takes a slot from NextFrame, copies it
 * and asks LatestReadOk before using the copy.
 */
#include "CameraBufferReader.h"

#include "CameraShmFailure.h"
#include "VexaCache.h"
#include "VexaWriter.h"

#include <atomic>
#include <memory>

namespace {

const QString kConstructor = QStringLiteral("CameraBufferReader::CameraBufferReader(QString, QObject *)");

[[noreturn]] void Fail(int error, const QString& errorText)
{
    ThrowCameraShmFailure(QStringLiteral("Could not attach to camera buffer for reading in shared memory."), error,
                          errorText, kConstructor);
}

// The header's words, each read once, the slot count first with acquire
// (the writer stores it last): every check below looks at this copy only.
CameraBufferHeader Snapshot(const CameraBufferHeader& h)
{
    // Words not copied stay 0; framesWritten keeps changing and is read afresh through
    // FramesWritten.
    CameraBufferHeader copy = {};
    copy.slotCount = VexaShm::LoadAcquire(h.slotCount);
    copy.cameraId = VexaShm::Load(h.cameraId);
    copy.rows = VexaShm::Load(h.rows);
    copy.cols = VexaShm::Load(h.cols);
    copy.pixelType = VexaShm::Load(h.pixelType);
    copy.bytesPerPixel = VexaShm::Load(h.bytesPerPixel);
    copy.frameRate = VexaShm::Load(h.frameRate);
    return copy;
}

} // namespace

CameraBufferReader::CameraBufferReader(QString key, QObject* parent) : CameraBuffer(parent)
{
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    QString errorText;
    mShmem = VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly, &error, &errorText);
    if (!mShmem || !mShmem->isAttached()) {
        // An object that came back unattached carries its own error; without an object the reason
        // is in the two out-parameters.
        if (mShmem)
            Fail(mShmem->error(), mShmem->errorString());
        Fail(error, errorText);
    }
    QString problem;
    if (!UseRing(static_cast<quint8*>(mShmem->data()), mShmem->size(), &problem))
        Fail(QSharedMemory::InvalidSize, problem);
}

qint64 CameraBufferReader::CheckHeader(const CameraBufferHeader& header, qint64 segmentBytes, QString* problem)
{
    auto refuse = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return qint64(-1);
    };
    if (segmentBytes < HeaderBytes)
        return refuse(QStringLiteral("Segment of %1 bytes is smaller than the %2-byte header")
                          .arg(segmentBytes)
                          .arg(HeaderBytes));
    if (header.slotCount != SlotCount)
        return refuse(QStringLiteral("Slot count [%1] is not %2").arg(header.slotCount).arg(SlotCount));
    if (header.rows <= 0)
        return refuse(QStringLiteral("Rows [%1] not positive").arg(header.rows));
    if (header.cols <= 0)
        return refuse(QStringLiteral("Columns [%1] not positive").arg(header.cols));
    if (header.bytesPerPixel <= 0)
        return refuse(QStringLiteral("Bytes per pixel [%1] not positive").arg(header.bytesPerPixel));
    // In 64 bits; -1 when even those overflow.
    const qint64 needed = SegmentBytesFor(header.rows, header.cols, header.bytesPerPixel);
    if (needed < 0 || needed > segmentBytes)
        return refuse(QStringLiteral("Frame size [%1 x %2 x %3 bytes] needs %4 bytes, the segment holds %5")
                          .arg(header.rows)
                          .arg(header.cols)
                          .arg(header.bytesPerPixel)
                          .arg(needed < 0 ? QStringLiteral("more than 2^63") : QString::number(needed))
                          .arg(segmentBytes));
    // Divides exactly, because needed is 292 plus 32 equal slots: 29491492 gives back 921600. The
    // segment may be larger than needed, so its own size is no basis for the frame size.
    return (needed - HeaderBytes) / SlotCount;
}

bool CameraBufferReader::UseRing(quint8* data, qint64 bytes, QString* problem)
{
    if (!data)
        return false;
    // A segment too short for a header is not read at all; CheckHeader refuses it by its size
    // before it looks at these zeros.
    const CameraBufferHeader settings =
        bytes >= HeaderBytes ? Snapshot(*reinterpret_cast<const CameraBufferHeader*>(data)) : CameraBufferHeader{};
    const qint64 frameBytes = CheckHeader(settings, bytes, problem);
    if (frameBytes < 0)
        return false;
    // Set only after the check, because IsValid reports it, and before FramesWritten, which reads
    // through it.
    mHeader = data;
    KeepSettings(settings, int(frameBytes));
    // The first frame returned is the next one published from now on.
    mReadPos = FramesWritten();
    return true;
}

quint32 CameraBufferReader::FramesWritten() const
{
    return VexaShm::LoadAcquire(Header()->framesWritten);
}

bool CameraBufferReader::InitReadLocation(unsigned int clock)
{
    if (!mHeader)
        return false;
    const quint32 written = FramesWritten();
    if (clock == 0) {
        // Frames count from 0, so the newest is written - 1. With none written, position 0 waits
        // for the first.
        mReadPos = written > 0 ? written - 1 : 0;
        return true;
    }
    if (written == 0)
        return false;
    // Back from the newest frame while the frame before n was stamped at or
    // after clock, at most down to the oldest frame the ring still holds.
    const quint32 lowest = written > quint32(SlotCount - 1) ? written - quint32(SlotCount - 1) : 0;
    // Adding 31 and masking gives the slot of frame n - 1 without going below 0. With 40 written,
    // n starts at 40 and looks at frame 39 in slot 7; if that is older than clock, the position
    // becomes 40, past the newest. At most it walks to n = 9, which looks at frame 8, the oldest
    // held. If frame 40 is already open in that slot, the stamp there is 0 and the walk stops at
    // 9.
    const quint32 mask = quint32(SlotCount - 1);
    quint32 n = written;
    for (;;) {
        const quint32 stamp = VexaShm::Load(Header()->stamps[(n + mask) & mask]);
        if (stamp < clock) {
            mReadPos = n;
            break;
        }
        if (n <= lowest) {
            mReadPos = n > 0 ? n - 1 : 0;
            break;
        }
        --n;
    }
    return true;
}

int CameraBufferReader::Lag() const
{
    // The unsigned difference stays right when the frame count wraps past 2^32.
    return mHeader ? int(FramesWritten() - mReadPos) : 0;
}

void CameraBufferReader::KeepWithin(int lag)
{
    // With 40 written, position 10 and lag 2, the position becomes 38, leaving frames 38 and 39. A
    // reader already close enough is not moved back.
    if (mHeader && lag >= 0 && Lag() > lag)
        mReadPos = FramesWritten() - quint32(lag);
}

quint8* CameraBufferReader::NextFrame(unsigned int* stamp, unsigned int* second, int* lag)
{
    if (!mHeader) {
        if (lag)
            *lag = 0;
        return nullptr;
    }
    const int behind = int(FramesWritten() - mReadPos);
    if (lag)
        *lag = behind;
    if (behind <= 0)
        return nullptr;
    const quint32 s = mReadPos % quint32(SlotCount);
    if (stamp)
        *stamp = VexaShm::Load(Header()->stamps[s]);
    if (second)
        *second = VexaShm::Load(Header()->metadata[s]);
    // Moves on before the caller has copied, so LatestReadOk judges frame mReadPos - 1. A reader
    // more than 32 frames behind still gets a slot here, though it holds a later frame;
    // LatestReadOk then refuses it.
    ++mReadPos;
    return SlotData(s);
}

bool CameraBufferReader::LatestReadOk() const
{
    if (!mHeader)
        return false;
    // The caller's copy before the reload: if it saw any byte of a later
    // frame, the reload sees the count that let that frame be opened.
    std::atomic_thread_fence(std::memory_order_acquire);
    const quint32 written = FramesWritten();
    if (written < mReadPos)
        return false;
    // Frame k shares its slot with frame k + 32, which can be opened once k + 32 frames are
    // written. After reading frame 8, mReadPos is 9: with 39 written the difference is 30 and the
    // copy stands; with 40 it is 31, and frame 40 may already be going into slot 8.
    return written - mReadPos < quint32(SlotCount - 1);
}
