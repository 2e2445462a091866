// Patterns the stimulation player owns while it plays: the copies of what it
// was given and the silent fillers it makes for looped scores. Each lives in
// a handle of its own, so that it can stand in a StimItem; Clear deletes
// every pattern and handle.
#pragma once

#include "StimPattern.h"

#include <utility>
#include <vector>

class StimOwnedPatterns
{
public:
    StimOwnedPatterns() = default;
    ~StimOwnedPatterns() { Clear(); }
    StimOwnedPatterns(const StimOwnedPatterns&) = delete;
    StimOwnedPatterns& operator=(const StimOwnedPatterns&) = delete;

    // A new handle holding the pattern, which this store now owns.
    StimPattern** Adopt(StimPattern* pattern)
    {
        mHandles.push_back(new StimPattern*(pattern));
        return mHandles.back();
    }
    void Clear()
    {
        for (StimPattern** h : mHandles) {
            delete *h;
            delete h;
        }
        mHandles.clear();
    }
    void Swap(StimOwnedPatterns& other) { std::swap(mHandles, other.mHandles); }
    int Count() const { return int(mHandles.size()); }

private:
    std::vector<StimPattern**> mHandles;
};
