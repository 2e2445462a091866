#include "SimFaults.h"

#include "SimClock.h"
#include "SimSignal.h"

#include <algorithm>

void SimFaults::Set(const Settings& s)
{
    std::lock_guard<std::mutex> l(mMutex);
    mSettings = s;
    mAny = s.drop > 0 || s.duplicate > 0 || s.reorder > 0;
}

void SimFaults::Clear()
{
    Set(Settings());
    ClearChangeRules();
    std::lock_guard<std::mutex> l(mMutex);
    mCounted.clear();
    mAnyCounted = false;
    mHoldUntilNs = 0;
}

void SimFaults::DropNext(uint32_t streamGuid, uint32_t count)
{
    std::lock_guard<std::mutex> l(mMutex);
    if (count)
        mCounted[streamGuid] = count;
    else
        mCounted.erase(streamGuid);
    mAnyCounted = !mCounted.empty();
}


void SimFaults::SetChangeRule(uint32_t propertyGuid, ChangeRule rule)
{
    std::lock_guard<std::mutex> l(mMutex);
    if (rule == ApplyChange)
        mRules.erase(propertyGuid);
    else
        mRules[propertyGuid] = rule;
    mAnyRule = !mRules.empty();
}

void SimFaults::ClearChangeRules()
{
    std::lock_guard<std::mutex> l(mMutex);
    mRules.clear();
    mAnyRule = false;
}

SimFaults::ChangeRule SimFaults::RuleFor(uint32_t propertyGuid) const
{
    if (!mAnyRule.load(std::memory_order_relaxed))
        return ApplyChange;
    std::lock_guard<std::mutex> l(mMutex);
    const auto it = mRules.find(propertyGuid);
    return it == mRules.end() ? ApplyChange : it->second;
}

std::map<uint32_t, SimFaults::ChangeRule> SimFaults::ChangeRules() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mRules;
}

SimFaults::Settings SimFaults::Get() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mSettings;
}

SimFaults::Action SimFaults::Decide(uint32_t streamGuid, bool config, uint64_t* rng)
{
    if (!config && mAnyCounted.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> l(mMutex);
        const auto it = mCounted.find(streamGuid);
        if (it != mCounted.end()) {
            if (--it->second == 0)
                mCounted.erase(it);
            mAnyCounted = !mCounted.empty();
            return Drop;
        }
    }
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

void SimFaults::Hold(int64_t ms, bool skip)
{
    std::lock_guard<std::mutex> l(mMutex);
    mHoldSkips = skip;
    mHoldUntilNs = SimClock::MonotonicNs() + ms * 1000000;
    ++mHold;
}

uint32_t SimFaults::Holding(int64_t nowNs) const
{
    const uint32_t hold = mHold.load();
    return hold != 0 && nowNs < mHoldUntilNs.load() ? hold : 0;
}

uint32_t SimFaults::LastHold(bool* skip) const
{
    std::lock_guard<std::mutex> l(mMutex);
    *skip = mHoldSkips;
    return mHold;
}

uint64_t SimFaults::OutageResume(uint32_t hold, uint64_t firstUnsent, uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    if (mOutageHold != hold) {
        mOutageHold = hold;
        mOutageFirst = firstUnsent;
        mOutageResume = now;
    }
    mOutageFirst = std::min(mOutageFirst, firstUnsent);
    return mOutageResume;
}

bool SimFaults::LastOutage(uint64_t* firstUnsent, uint64_t* resume) const
{
    std::lock_guard<std::mutex> l(mMutex);
    *firstUnsent = mOutageFirst;
    *resume = mOutageResume;
    return mOutageHold != 0;
}
