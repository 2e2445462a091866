// Packet faults injected on command: a share of packets dropped, sent twice
// or held back behind the next packet of their stream. Decisions come from
// a seeded generator per caller, so a run with the same seed and traffic
// drops the same packets.
#pragma once

#include <atomic>
#include <cstdint>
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

    void Set(const Settings& s);
    Settings Get() const;
    void Clear() { Set(Settings()); }

    // `rng` is the caller's generator state (seeded once from the model seed).
    Action Decide(uint32_t streamGuid, bool config, uint64_t* rng) const;

private:
    mutable std::mutex mMutex;
    Settings mSettings;
    std::atomic<bool> mAny{false};
};
