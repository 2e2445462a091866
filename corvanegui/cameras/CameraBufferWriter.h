// The writing end of a camera's frame ring: creates the ring and publishes
// one frame at a time. One writer per ring, on one thread (the camera
// manager's polling thread): Open, copy F bytes into the slot, stamp it,
// Close (or Abort). A frame is visible to readers only once closed.
#pragma once

#include "CameraBuffer.h"

#include <QString>

class CameraBufferWriter : public CameraBuffer
{
    Q_OBJECT
public:
    // Creates the ring under the key and fills its header; throws
    // CorvaneException when the key is taken (a reader of the camera's
    // previous connection may still hold the old ring), a size is not
    // positive or the segment cannot be made.
    CameraBufferWriter(int cameraId, int rows, int cols, int pixelType, int bytesPerPixel, int frameRate,
                       QString key, QObject* parent = nullptr);

    bool IsValid() const override { return mHeader != nullptr; }

    // Where to write the next frame's F bytes (its slot through slot when
    // given); null, with a warning, while a frame is open.
    quint8* OpenNewFrame(int* slot = nullptr);
    // Publishes the open frame.
    void CloseNewFrame();
    // Gives the open frame up: the next frame takes the same slot.
    void AbortNewFrame();
    // The slot's clock stamp and second word; false for a slot outside 0 to 31.
    bool SetMetadataForFrame(int slot, unsigned int stamp, unsigned int second);

private:
    // True with the write state when a frame is open; otherwise warns under method.
    bool FrameIsOpen(const QString& method, quint32* state) const;
};
