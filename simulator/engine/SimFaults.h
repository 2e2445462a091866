// Packet faults injected on command: a share of packets dropped, sent twice
// or held back behind the next packet of their stream, or exactly the next
// N packets of one stream dropped. Decisions come from
// a seeded generator per caller, so a run with the same seed and traffic
// drops the same packets. Change requests for chosen properties can be
// dropped (never applied, never acknowledged) or refused (acknowledged with
// the stored value) until the rule is cleared. The data of every stream can
// be held back for a while of wall time: sent late with every tick, as a
// loaded host or network delays a real instrument's (a delay), or never
// sent, as while a cable is out (an outage).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class SimFaults
{
public:
    enum Action { Send, Drop, Duplicate, Reorder };

    struct Settings
    {
        double drop = 0, duplicate = 0, reorder = 0;
        uint32_t streamGuid = 0;   // data faults on one stream only; 0: every stream
        bool data = true;          // apply to data packets
        bool config = false;       // apply to acknowledgements and query answers (drop, duplicate)
    };

    // What becomes of a change request for one property.
    enum ChangeRule { ApplyChange, DropChange, RefuseChange };

    void Set(const Settings& s);
    Settings Get() const;
    // No faults at all: packet faults and change rules.
    void Clear();

    // ApplyChange removes the property's rule.
    void SetChangeRule(uint32_t propertyGuid, ChangeRule rule);
    void ClearChangeRules();
    ChangeRule RuleFor(uint32_t propertyGuid) const;
    std::map<uint32_t, ChangeRule> ChangeRules() const;

    // The next `count` data packets of the stream are dropped, whatever
    // the shares say; replaces the stream's count still outstanding.
    void DropNext(uint32_t streamGuid, uint32_t count);

    // `rng` is the caller's generator state (seeded once from the model seed).
    Action Decide(uint32_t streamGuid, bool config, uint64_t* rng);

    // No data for `ms` milliseconds from now: afterwards the held ticks are
    // sent (skip false) or left out (skip true). Replaces a hold under way.
    void Hold(int64_t ms, bool skip);
    // The hold under way at monotonic time nowNs: its number (each Hold
    // gets the next one), 0 when none.
    uint32_t Holding(int64_t nowNs) const;
    // The last hold that ended: its number, and whether it skips.
    uint32_t LastHold(bool* skip) const;
    // An outage's ticks: the first one left out (the earliest any engine
    // had not sent) and the one sending resumes after, the clock when the
    // first engine saw the outage end. Every engine resumes there.
    uint64_t OutageResume(uint32_t hold, uint64_t firstUnsent, uint64_t now);
    bool LastOutage(uint64_t* firstUnsent, uint64_t* resume) const;

private:
    mutable std::mutex mMutex;
    Settings mSettings;
    std::atomic<bool> mAny{false};
    std::map<uint32_t, ChangeRule> mRules;   // property GUID -> rule
    std::atomic<bool> mAnyRule{false};
    std::map<uint32_t, uint32_t> mCounted;   // stream GUID -> packets still to drop
    std::atomic<bool> mAnyCounted{false};
    std::atomic<int64_t> mHoldUntilNs{0};
    std::atomic<uint32_t> mHold{0};
    std::atomic<bool> mHoldSkips{false};
    uint32_t mOutageHold = 0;                // the hold of the outage below
    uint64_t mOutageFirst = 0, mOutageResume = 0;
};
