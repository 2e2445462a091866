/*
 * Presents a shared synthetic device as a CorvaneVideoInput. Open pairs the device with the
 * settings of the index asked for, Set and Get pass properties on to it, and Grab and Read both go
 * through Take. The flags for the mode and the first-read fault belong to one opening and are each
 * used up once.
 */
#include "CorvaneSyntheticInput.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

CorvaneSyntheticInput* CorvaneSyntheticInput::Open(const CorvaneCameraTable& table, int index)
{
    const int resolved = table.Resolve(index);
    const CorvaneCameraEntry* entry = table.Entry(resolved);
    if (!entry || entry->failOpen)
        return nullptr;
    const bool alias = entry->kind == CorvaneCameraEntry::Alias;
    // An alias borrows its target's device but keeps its own mode and first-read fault, taken from
    // entry below. An alias of an alias gives null, as Acquire accepts only synthetic entries.
    std::shared_ptr<CorvaneSyntheticCamera> device = CorvaneSyntheticCamera::Acquire(table, alias ? entry->target
                                                                                                   : resolved);
    if (!device)
        return nullptr;
    return new CorvaneSyntheticInput(std::move(device), entry->mode, entry->failFirstRead);
}

CorvaneSyntheticInput::CorvaneSyntheticInput(std::shared_ptr<CorvaneSyntheticCamera> device, const QSize& ownMode,
                                             bool failFirstRead)
    : mDevice(std::move(device)), mOwnMode(ownMode), mModePending(ownMode.isValid()), mFailFirstRead(failFirstRead)
{
}

bool CorvaneSyntheticInput::Set(int propId, double value)
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
        // Dropped even if the device refuses the size, so the first read cannot undo the request.
        mModePending = false;
        return mDevice->RequestWidth(int(value));
    case cv::CAP_PROP_FRAME_HEIGHT:
        mModePending = false;
        return mDevice->RequestHeight(int(value));
    case cv::CAP_PROP_FPS:
        return mDevice->RequestRate(value);
    default:
        return false;
    }
}

double CorvaneSyntheticInput::Get(int propId)
{
    switch (propId) {
    case cv::CAP_PROP_FRAME_WIDTH:
        return mDevice->Mode().width();
    case cv::CAP_PROP_FRAME_HEIGHT:
        return mDevice->Mode().height();
    case cv::CAP_PROP_FPS:
        return mDevice->Rate();
    case cv::CAP_PROP_POS_MSEC:
        // The capture time of the frame read last, on the clock the device
        // runs on, as a V4L2 buffer's (0 before the first).
        return double(mLastDueNs.load()) / 1e6;
    default:
        return 0.0;
    }
}

bool CorvaneSyntheticInput::Take(CorvaneSyntheticCamera::Frame* frame)
{
    // The exchange lets just one of several concurrent reads switch the mode.
    if (mModePending.exchange(false))
        mDevice->SetMode(mOwnMode);
    // Fails before Next, so no serial is used up and the device's delivered count stays as it was.
    if (mFailFirstRead.exchange(false))
        return false;
    if (!mDevice->Next(frame))
        return false;
    mLastDueNs.store(frame->dueNs);
    return true;
}

bool CorvaneSyntheticInput::Grab()
{
    CorvaneSyntheticCamera::Frame frame;
    // Waits and uses up a serial like Read, but spares the drawing; a later Read gets a later
    // frame.
    return Take(&frame);
}

bool CorvaneSyntheticInput::Read(cv::Mat& image)
{
    CorvaneSyntheticCamera::Frame frame;
    if (!Take(&frame)) {
        image.release();
        return false;
    }
    mDevice->Render(frame, image);
    return true;
}
