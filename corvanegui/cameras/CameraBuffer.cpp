/*
 * Does the work that both ends of a frame ring share: sizing the segment, keeping a private copy
 * of its settings and letting go of it on destruction.
 */
#include "CameraBuffer.h"

#include "VexaCache.h"

CameraBuffer::CameraBuffer(QObject* parent) : QObject(parent)
{
}

CameraBuffer::~CameraBuffer()
{
    // Also runs when a derived constructor throws, so a segment taken by then is still detached.
    Release();
}

qint64 CameraBuffer::SegmentBytesFor(qint64 rows, qint64 cols, qint64 bytesPerPixel)
{
    qint64 frame = 0, ring = 0, total = 0;
    // Signs are not checked here: both ends refuse sizes of 0 or less first. 480 x 640 x 3 gives
    // 32 x 921600 + 292 = 29491492.
    if (__builtin_mul_overflow(rows, cols, &frame) || __builtin_mul_overflow(frame, bytesPerPixel, &frame) ||
        __builtin_mul_overflow(frame, qint64(SlotCount), &ring) ||
        __builtin_add_overflow(ring, qint64(HeaderBytes), &total))
        return -1;
    return total;
}

void CameraBuffer::KeepSettings(const CameraBufferHeader& header, int frameBytes)
{
    mCameraId = header.cameraId;
    mRows = header.rows;
    mCols = header.cols;
    mPixelType = header.pixelType;
    mBytesPerPixel = header.bytesPerPixel;
    mFrameRate = header.frameRate;
    mFrameBytes = frameBytes;
}

void CameraBuffer::Release()
{
    if (mShmem) {
        VexaCache::DetachShmem(mShmem);
        delete mShmem;
        mShmem = nullptr;
    }
    // Pointed into the detached segment; null makes IsValid false.
    mHeader = nullptr;
}
