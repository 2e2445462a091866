/*
 * Forwards each call to one shared input, chosen at open: a synthetic camera or the plugin's
 * device or file. An empty mInput means closed, and every call then fails or gives 0.
 */
#include "CorvaneVideoCapture.h"

#include "CorvaneCameraTable.h"
#include "CorvaneSyntheticInput.h"
#include "CorvaneVideoPlugin.h"

CorvaneVideoCapture::CorvaneVideoCapture() = default;
CorvaneVideoCapture::~CorvaneVideoCapture() = default;
CorvaneVideoCapture::CorvaneVideoCapture(const CorvaneVideoCapture&) = default;
CorvaneVideoCapture& CorvaneVideoCapture::operator=(const CorvaneVideoCapture&) = default;

bool CorvaneVideoCapture::open(int index, int apiPreference)
{
    // The old share goes first: if it was the last on a synthetic device, reopening that index
    // starts a new schedule at frame 0.
    release();
    const CorvaneCameraTable table = CorvaneCameraTable::Current();
    // A table that is set but invalid opens nothing; it does not fall back to a real device.
    if (!table.IsSet())
        mInput.reset(CorvaneVideoPlugin::Current()->OpenDevice(index, apiPreference));
    else if (table.IsValid())
        mInput.reset(CorvaneSyntheticInput::Open(table, index));
    return isOpened();
}

bool CorvaneVideoCapture::open(const QString& path)
{
    release();
    mInput.reset(CorvaneVideoPlugin::Current()->OpenFile(path));
    return isOpened();
}

bool CorvaneVideoCapture::isOpened() const
{
    return mInput != nullptr;
}

void CorvaneVideoCapture::release()
{
    mInput.reset();
}

bool CorvaneVideoCapture::set(int propId, double value)
{
    return mInput && mInput->Set(propId, value);
}

double CorvaneVideoCapture::get(int propId) const
{
    return mInput ? mInput->Get(propId) : 0.0;
}

bool CorvaneVideoCapture::grab()
{
    return mInput && mInput->Grab();
}

bool CorvaneVideoCapture::read(cv::Mat& frame)
{
    if (!mInput) {
        // Empties the caller's image, so that an earlier frame is not taken for a new one.
        frame.release();
        return false;
    }
    return mInput->Read(frame);
}
