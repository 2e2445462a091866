// A camera's frame ring in named shared memory: a 292-byte header and 32
// frame slots, written by exactly one writer (the camera's capture in the
// main program) and read by any number of readers in any process, each with
// its own read position. CameraBuffer is the common base of the two ends,
// CameraBufferWriter and CameraBufferReader.
//
// Frame k (from 0) goes into slot k mod 32 and is published when the
// frames-written word becomes k + 1. Nothing is locked: the writer stores a
// frame's bytes and stamp, then publishes with a release store of frames
// written, and opens the next frame only after that; a reader loads frames
// written with acquire before it reads a slot and again after its copy (with
// a fence between), so a reader that the writer lapped meanwhile learns it
// and drops its copy. Readers never slow the writer.
//
// The end object owns its handle; the segment lives until the writer and
// every reader have detached.
#pragma once

#include <QObject>
#include <QSharedMemory>

#include <cstddef>

// The header, exactly as it lies at the start of the segment.
struct CameraBufferHeader
{
    static constexpr int Slots = 32;

    qint32 cameraId;
    qint32 rows;
    qint32 cols;
    qint32 pixelType;      // OpenCV's matrix type code (16: 8-bit, three channels BGR)
    qint32 bytesPerPixel;  // OpenCV's element size of that type
    qint32 slotCount;      // always 32
    qint32 frameRate;
    quint32 framesWritten;
    quint32 writeState;  // odd while a frame is open; read only by the writer
    quint32 stamps[Slots];  // processor clock of each slot's frame; 0 while written
    quint32 metadata[Slots];
};
static_assert(sizeof(CameraBufferHeader) == 292, "ring layout");
static_assert(offsetof(CameraBufferHeader, framesWritten) == 28, "ring layout");
static_assert(offsetof(CameraBufferHeader, stamps) == 36, "ring layout");
static_assert(offsetof(CameraBufferHeader, metadata) == 164, "ring layout");

class CameraBuffer : public QObject
{
    Q_OBJECT
public:
    static constexpr int SlotCount = CameraBufferHeader::Slots;
    // Bits of a slot's second metadata word (0 for a frame without news):
    // the frame's clock stamp is an estimate (no processor time heard
    // around its capture).
    static constexpr quint32 EstimatedClock = 1u;
    static constexpr int HeaderBytes = int(sizeof(CameraBufferHeader));

    // 292 + 32 x rows x columns x bytes per pixel, in 64 bits; -1 when the
    // product does not fit in them.
    static qint64 SegmentBytesFor(qint64 rows, qint64 cols, qint64 bytesPerPixel);

    ~CameraBuffer() override;

    virtual bool IsValid() const = 0;

    // The ring's settings as this end took them: the writer as it made the
    // ring, a reader as it checked them when it attached.
    int CameraID() const { return mCameraId; }
    int Rows() const { return mRows; }
    int Cols() const { return mCols; }
    int PixelType() const { return mPixelType; }
    int BytesPerPixel() const { return mBytesPerPixel; }
    int FrameRate() const { return mFrameRate; }
    int FrameBytes() const { return mFrameBytes; }

protected:
    explicit CameraBuffer(QObject* parent);

    CameraBufferHeader* Header() const { return reinterpret_cast<CameraBufferHeader*>(mHeader); }
    quint8* SlotData(quint32 slot) const { return mHeader + HeaderBytes + qint64(slot) * mFrameBytes; }
    // Takes the settings from a header this end has made or checked.
    void KeepSettings(const CameraBufferHeader& header, int frameBytes);
    void Release();

    QSharedMemory* mShmem = nullptr;
    quint8* mHeader = nullptr;
    int mFrameBytes = 0;

private:
    int mCameraId = 0;
    int mRows = 0;
    int mCols = 0;
    int mPixelType = 0;
    int mBytesPerPixel = 0;
    int mFrameRate = 0;
};
