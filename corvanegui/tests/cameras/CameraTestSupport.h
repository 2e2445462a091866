// Helpers shared by the camera shared-memory tests and their peer program:
// frames that carry their serial in every word (so a torn copy shows), a
// raw view of a segment for checking bytes at their offsets, and a catalog
// cleared for a test.
#pragma once

#include "CameraCatalog.h"
#include "VexaCache.h"

#include <QSharedMemory>
#include <QString>

#include <algorithm>
#include <cstring>

namespace CameraTest {

inline void FillFrame(quint8* slot, int bytes, quint32 serial)
{
    if (bytes < 4)
        return;
    std::memcpy(slot, &serial, 4);
    for (int done = 4; done < bytes;) {
        const int n = std::min(done, bytes - done);
        std::memcpy(slot + done, slot, size_t(n));
        done += n;
    }
}

// True when every word of the copy holds the same serial (stored in serial):
// then the copy equals itself shifted by one word.
inline bool WholeFrame(const quint8* copy, int bytes, quint32* serial)
{
    std::memcpy(serial, copy, 4);
    return std::memcmp(copy, copy + 4, size_t(bytes - 4)) == 0;
}

// A segment attached (or made) without the camera classes, detached at the end.
class RawSegment
{
public:
    static RawSegment Attach(const QString& key, QSharedMemory::AccessMode mode)
    {
        return RawSegment(VexaCache::AttachToShmem(key, mode));
    }
    static RawSegment Create(const QString& key, qint64 bytes)
    {
        return RawSegment(VexaCache::CreateShmem(key, (unsigned long)bytes, QSharedMemory::ReadWrite));
    }
    RawSegment(RawSegment&& other) noexcept : mSegment(other.mSegment) { other.mSegment = nullptr; }
    RawSegment(const RawSegment&) = delete;
    RawSegment& operator=(const RawSegment&) = delete;
    ~RawSegment()
    {
        if (mSegment) {
            VexaCache::DetachShmem(mSegment);
            delete mSegment;
        }
    }

    bool IsAttached() const { return mSegment && mSegment->isAttached(); }
    int Size() const { return mSegment ? mSegment->size() : 0; }
    quint8* Bytes() const { return static_cast<quint8*>(mSegment->data()); }
    qint32 Word(qint64 offset) const
    {
        qint32 w;
        std::memcpy(&w, Bytes() + offset, 4);
        return w;
    }
    void SetWord(qint64 offset, qint32 value) { std::memcpy(Bytes() + offset, &value, 4); }

private:
    explicit RawSegment(QSharedMemory* segment) : mSegment(segment) {}
    QSharedMemory* mSegment;
};

// Zeroes the whole camera catalog, as if no process had listed anything.
// The caller keeps a catalog open: a segment goes with its last attachment.
inline bool ClearCatalog()
{
    CameraCatalog make(true);
    RawSegment raw = RawSegment::Attach(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadWrite);
    if (!raw.IsAttached())
        return false;
    std::memset(raw.Bytes(), 0, size_t(CameraCatalog::SegmentBytes));
    return true;
}

} // namespace CameraTest
