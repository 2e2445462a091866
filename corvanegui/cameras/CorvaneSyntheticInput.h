// A capture's opening of a synthetic camera index (see CorvaneCameraTable):
// the device it shares, the index's own mode and its fault switches. The
// first read of an opening sets the device to the index's mode, unless the
// opening asked for a size first: an alias and the index it shares thus
// take the device back and forth, as two indices of one real camera do.
// Its position (CAP_PROP_POS_MSEC) is the capture time of the frame it read
// last, on the device's clock, as a V4L2 device's is.
#pragma once

#include "CorvaneSyntheticCamera.h"
#include "CorvaneVideoBackend.h"

#include <atomic>
#include <memory>

class CorvaneSyntheticInput : public CorvaneVideoInput
{
public:
    // The opening of an index of the table (-1 resolved by the table); null
    // when the index is not listed or its entry fails to open.
    static CorvaneSyntheticInput* Open(const CorvaneCameraTable& table, int index);

    bool Set(int propId, double value) override;
    double Get(int propId) override;
    bool Grab() override;
    bool Read(cv::Mat& frame) override;

private:
    CorvaneSyntheticInput(std::shared_ptr<CorvaneSyntheticCamera> device, const QSize& ownMode, bool failFirstRead);
    bool Take(CorvaneSyntheticCamera::Frame* frame);

    const std::shared_ptr<CorvaneSyntheticCamera> mDevice;
    const QSize mOwnMode;
    std::atomic<bool> mModePending;
    std::atomic<bool> mFailFirstRead;
    std::atomic<qint64> mLastDueNs{0};
};
