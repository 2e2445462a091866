/*
 * Creates a ring and publishes frames into it one at a time. The constructor makes the segment and
 * fills its header; after that each frame goes through OpenNewFrame, the caller's copy into the
 * slot, SetMetadataForFrame and CloseNewFrame or AbortNewFrame. The parity of writeState enforces
 * that order between opening and closing, while framesWritten alone decides which slot comes next
 * and what readers may see.
 */
#include "CameraBufferWriter.h"

#include "CameraShmFailure.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaWriter.h"

#include <atomic>
#include <limits>

namespace {

const QString kConstructor =
    QStringLiteral("CameraBufferWriter::CameraBufferWriter(int, int, int, int, int, int, QString, QObject *)");

[[noreturn]] void Fail(int error, const QString& errorText)
{
    ThrowCameraShmFailure(QStringLiteral("Could not create camera buffer for writing in shared memory."), error,
                          errorText, kConstructor);
}

} // namespace

CameraBufferWriter::CameraBufferWriter(int cameraId, int rows, int cols, int pixelType, int bytesPerPixel,
                                       int frameRate, QString key, QObject* parent)
    : CameraBuffer(parent)
{
    // Checked before anything is created, and needed because SegmentBytesFor looks only at
    // overflow: two negative sizes would multiply to a plausible positive one.
    if (rows <= 0 || cols <= 0 || bytesPerPixel <= 0)
        Fail(QSharedMemory::InvalidSize, QStringLiteral("Frame size [%1 x %2 x %3 bytes] is not positive")
                                             .arg(rows)
                                             .arg(cols)
                                             .arg(bytesPerPixel));
    // A size past what a segment can hold is refused by the creation.
    const qint64 bytes = SegmentBytesFor(rows, cols, bytesPerPixel);
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    QString errorText;
    mShmem = VexaCache::CreateShmem(key, bytes < 0 ? std::numeric_limits<unsigned long>::max() : (unsigned long)bytes,
                                    QSharedMemory::ReadWrite, &error, &errorText);
    if (!mShmem)
        Fail(error, errorText);
    mHeader = static_cast<quint8*>(mShmem->data());

    CameraBufferHeader& h = *Header();
    VexaShm::Store(h.cameraId, qint32(cameraId));
    VexaShm::Store(h.rows, qint32(rows));
    VexaShm::Store(h.cols, qint32(cols));
    VexaShm::Store(h.pixelType, qint32(pixelType));
    VexaShm::Store(h.bytesPerPixel, qint32(bytesPerPixel));
    VexaShm::Store(h.frameRate, qint32(frameRate));
    // Count 0 sends the first frame to slot 0; an even write state means that no frame is open.
    VexaShm::Store(h.framesWritten, 0u);
    VexaShm::Store(h.writeState, 0u);
    // Last, with release: a reader that attaches meanwhile refuses a header
    // without its slot count rather than take half of it.
    VexaShm::StoreRelease(h.slotCount, qint32(SlotCount));
    // Built from the arguments, not read back from the segment, so this end's slot arithmetic does
    // not depend on words that other processes can reach.
    CameraBufferHeader settings = {};
    settings.cameraId = cameraId;
    settings.rows = rows;
    settings.cols = cols;
    settings.pixelType = pixelType;
    settings.bytesPerPixel = bytesPerPixel;
    settings.frameRate = frameRate;
    KeepSettings(settings, int((bytes - HeaderBytes) / SlotCount));
}

quint8* CameraBufferWriter::OpenNewFrame(int* slot)
{
    if (!mHeader)
        return nullptr;
    CameraBufferHeader& h = *Header();
    // Opening and ending a frame each add 1, so the state runs 0, 1, 2, 3 and its lowest bit tells
    // whether a frame is open.
    const quint32 state = VexaShm::Load(h.writeState);
    if (state & 1u) {
        VexaLogger::LogWarning(QStringLiteral("Frame not closed"),
                               QStringLiteral("quint8 *CameraBufferWriter::OpenNewFrame(int *)"));
        return nullptr;
    }
    VexaShm::Store(h.writeState, state + 1);
    // Nothing of this frame (its zeroed stamp, its bytes) may become visible
    // before the count that published the previous one: a reader that sees
    // any of it must also see that count when it checks after its copy.
    std::atomic_thread_fence(std::memory_order_release);
    // With 33 frames written, the next is frame 33 and goes into slot 1, over frame 1.
    const quint32 s = VexaShm::Load(h.framesWritten) % quint32(SlotCount);
    // The slot still carries the stamp of the frame 32 back. Zero is below any clock other than 0,
    // so a reader's search by clock stops at this slot instead of choosing it.
    VexaShm::Store(h.stamps[s], 0u);
    VexaShm::Store(h.metadata[s], 0u);
    if (slot)
        *slot = int(s);
    return SlotData(s);
}

// Callers may use state only when this returns true. Without a ring it returns false with no
// warning; the warning is for a close or abort that has no matching open.
bool CameraBufferWriter::FrameIsOpen(const QString& method, quint32* state) const
{
    if (!mHeader)
        return false;
    *state = VexaShm::Load(Header()->writeState);
    if (*state & 1u)
        return true;
    VexaLogger::LogWarning(QStringLiteral("Frame not opened"), method);
    return false;
}

void CameraBufferWriter::CloseNewFrame()
{
    quint32 state = 0;
    if (!FrameIsOpen(QStringLiteral("void CameraBufferWriter::CloseNewFrame()"), &state))
        return;
    // A separate load and store are enough to count up, since the ring has one writer.
    CameraBufferHeader& h = *Header();
    // Publishes the frame's bytes and stamp with it.
    VexaShm::StoreRelease(h.framesWritten, VexaShm::Load(h.framesWritten) + 1);
    VexaShm::Store(h.writeState, state + 1);
}

void CameraBufferWriter::AbortNewFrame()
{
    quint32 state = 0;
    if (!FrameIsOpen(QStringLiteral("void CameraBufferWriter::AbortNewFrame()"), &state))
        return;
    // framesWritten stays as it was, so readers learn nothing of the frame and the next
    // OpenNewFrame computes the same slot again.
    VexaShm::Store(Header()->writeState, state + 1);
}

// Belongs between OpenNewFrame, which zeroes both words and gives the slot number, and
// CloseNewFrame, whose release store publishes them with the frame. Called later, it would change
// words that readers may already have loaded.
bool CameraBufferWriter::SetMetadataForFrame(int slot, unsigned int stamp, unsigned int second)
{
    if (!mHeader || slot < 0 || slot >= SlotCount)
        return false;
    CameraBufferHeader& h = *Header();
    VexaShm::Store(h.stamps[slot], quint32(stamp));
    VexaShm::Store(h.metadata[slot], quint32(second));
    return true;
}
