// The reading end of a camera's frame ring, in any process: attaches
// read-only, starts at the next frame published after it attached and
// hands out each frame's slot in place, so that the caller copies or
// converts it once. Lock-free and allocation-free after construction; one
// thread per reader object.
//
// The header is another process's word: the reader attaches only to a ring
// whose header fits the segment (slot count 32, positive sizes, every slot
// inside), and takes the frame size and slot arithmetic from it once, then.
// A reader whose copy the writer may have overwritten learns it from
// LatestReadOk and drops the copy.
#pragma once

#include "CameraBuffer.h"

#include <QString>

class CameraBufferReader : public CameraBuffer
{
    Q_OBJECT
public:
    // Throws CorvaneException when no ring can be attached under the key or
    // its header does not fit the segment.
    explicit CameraBufferReader(QString key, QObject* parent = nullptr);

    bool IsValid() const override { return mHeader != nullptr; }

    // Moves the read position by clock: 0 to the newest frame; otherwise to
    // the first of the newest 32 frames stamped at or after clock, or past
    // the newest when even that is older. False (unmoved) when clock is not
    // 0 and no frame was written yet.
    bool InitReadLocation(unsigned int clock);
    // Frames written - read position.
    int Lag() const;
    // Moves the read position forward, when needed, so that at most lag
    // frames wait.
    void KeepWithin(int lag);
    // The next unread frame's slot, its stamp and second word, or null when
    // there is none; lag gets the lag before the read. Out-pointers may be null.
    quint8* NextFrame(unsigned int* stamp = nullptr, unsigned int* second = nullptr, int* lag = nullptr);
    // Called after copying the frame NextFrame returned: false when the
    // writer may have overwritten it meanwhile, so the copy is to be dropped.
    bool LatestReadOk() const;

    // The frame size that a header promises when it fits a segment of
    // segmentBytes; -1 with the reason (naming the field) when it does not.
    static qint64 CheckHeader(const CameraBufferHeader& header, qint64 segmentBytes, QString* problem);

protected:
    // Takes bytes of ring at data as this reader's ring when the header fits;
    // the constructor calls it on the attached segment.
    bool UseRing(quint8* data, qint64 bytes, QString* problem);

private:
    quint32 FramesWritten() const;

    quint32 mReadPos = 0;
};
