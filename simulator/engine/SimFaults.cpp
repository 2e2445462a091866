#include "SimFaults.h"

#include "SimSignal.h"

void SimFaults::Set(const Settings& s)
{
    std::lock_guard<std::mutex> l(mMutex);
    mSettings = s;
    mAny = s.drop > 0 || s.duplicate > 0 || s.reorder > 0;
}

SimFaults::Settings SimFaults::Get() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mSettings;
}

SimFaults::Action SimFaults::Decide(uint32_t streamGuid, bool config, uint64_t* rng) const
{
    if (!mAny.load(std::memory_order_relaxed))
        return Send;
    std::lock_guard<std::mutex> l(mMutex);
    if (config ? !mSettings.config : !mSettings.data)
        return Send;
    if (!config && mSettings.streamGuid && mSettings.streamGuid != streamGuid)
        return Send;
    *rng = SimSignal::Mix(*rng);
    const double u = double(*rng >> 11) / 9007199254740992.0;
    if (u < mSettings.drop)
        return Drop;
    if (u < mSettings.drop + mSettings.duplicate)
        return Duplicate;
    if (!config && u < mSettings.drop + mSettings.duplicate + mSettings.reorder)
        return Reorder;
    return Send;
}
