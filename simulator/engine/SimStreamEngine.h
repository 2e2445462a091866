// Produces the data packets of every active stream as the processor clock
// advances: continuous packets exactly one period apart (time stamps are
// multiples of the period), spike and digital-input events at their known
// times with a 16-bit counter per stream, the heartbeat on module 0. Packets
// are written straight into per-processor datagram batches and sent with
// batched system calls. Faults (drop, duplicate, reorder) apply here.
// Digital inputs injected from the control port (any thread) join the
// digital-input streams at their ticks; the engine's thread takes them.
#pragma once

#include "SimDatagramBatch.h"
#include "SimModel.h"
#include "SimPropertyStore.h"
#include "SimSpikeRules.h"
#include "SimStats.h"
#include "SimWire.h"

#include <QByteArray>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class SimClock;
class SimFaults;
class SimTransport;

class SimStreamEngine
{
public:
    SimStreamEngine(SimClock* clock, SimPropertyStore* store, SimTransport* transport,
                    SimFaults* faults, SimStats* stats);

    // Thread body: runs until `stop` is set. It sends from `start`, the
    // clock's reading in `epoch` when the simulator started, so a command
    // that moves the clock before the thread runs loses no data.
    void Run(const std::atomic<bool>* stop, uint64_t start, uint32_t epoch);

    // Generates and sends every packet stamped in (from, to]; returns the
    // number of packets produced. Run() calls it; benchmarks call it
    // directly.
    uint64_t Produce(uint64_t from, uint64_t to);

    // Re-reads which streams are active (the property store's version).
    void Refresh(uint64_t lastTick);
    // Restarts the counters at the clock's next discontinuity (call it
    // before setting the clock for a reboot).
    void ResetCounters() { mResetCounters = true; }

    uint64_t MaxLagTicks() const { return mMaxLag.load(); }

    // Several engines may share one simulator's streams, each on a thread of
    // its own, where one core cannot send the load alone. Engine `index` of
    // `count` sends every count-th continuous stream of the front ends,
    // starting at `index`; engine 0 also sends every other stream (events,
    // digital inputs, link-packet counts, the processor's own), so
    // injections, skips, announcements and the follower stay with it. No engine runs more than one chunk ahead of the slowest
    // of `peers`, so a processor's clock never looks reset between them. Set
    // before Run.
    void SetShare(int index, int count, std::vector<const SimStreamEngine*> peers);
    // The tick up to which this engine has sent.
    uint64_t SentTick() const { return mSent.load(std::memory_order_acquire); }
    // The clock epoch of SentTick (~0 before Run): read it first, then
    // SentTick, which is then of that epoch or a later one.
    uint32_t SentEpoch() const { return mSentEpoch.load(std::memory_order_acquire); }
    // Config packets that fall due as the clock advances (impedance
    // results) go out through this; set before Run.
    using Announcer = std::function<void(uint8_t proc, const std::vector<QByteArray>& packets)>;
    void SetAnnouncer(Announcer a) { mAnnounce = std::move(a); }
    // The link-packet counter of a wireless transceiver's stream leaves out
    // `values` values before its next packet. Any thread.
    void SkipHwStatus(uint32_t streamGuid, uint32_t values);

    // Called on the engine's thread with every tick up to which data has
    // been sent (stimulation follows the clock this way).
    void SetFollower(std::function<void(uint64_t)> follower) { mFollower = std::move(follower); }

    // A change of digital input 1-4 (SMA, value 0 or 1) or 0 (the parallel
    // port, a 16-bit word) at `tick` on digital-input stream `streamGuid`:
    // one event packet stamped `tick` with the reason byte of that change
    // (SimSignal::DigitalEvent's) and the levels held since the injections
    // before it. False when the tick has been
    // sent already (`error` says from when on it may lie).
    bool InjectDigital(uint32_t streamGuid, uint64_t tick, int input, uint16_t value, QString* error);
    // The first tick an injection may name.
    uint64_t DigitalHorizon() const;
    // The model's scheduled digital events on or off (injected ones always go).
    void SetDigitalSchedule(bool on);
    bool DigitalSchedule() const { return mDigitalSchedule.load(); }

    static constexpr uint64_t kMaxCatchUpTicks = 300000;  // ten seconds
    static constexpr uint64_t kChunkTicks = 3000;

private:
    struct Active
    {
        uint8_t proc = 0, mod = 0;
        const SimStreamDef* def = nullptr;
        uint32_t guid = 0;
        uint64_t next = 0;
        std::vector<const SimWaveform*> sources;
        SimStats::StreamCounters* counters = nullptr;
        std::vector<uint8_t> held;   // a packet held back by a reorder fault
        SimSpikeRules rules;         // spike streams: thresholds and hoops of the channel
    };

    // The content of one spike packet, decided before the packet is made.
    struct SpikeContent
    {
        int16_t wave[SimWire::kSpikeSamples] = {};
        uint8_t unit = 0;
    };

    struct Held
    {
        uint16_t parallel = 0;
        uint16_t sma[4] = {};
    };
    struct Injection
    {
        int input = 0;
        uint16_t value = 0;
    };

    bool Takes(const SimPropertyStore::ActiveStream& s, int* continuous) const;
    uint64_t PaceLimit() const;
    uint64_t NextDue(const Active& a, uint64_t after) const;
    void ReadRules(Active& a) const;
    // False when the stream sends nothing at t (a spike under no threshold).
    bool Emit(Active& a, uint64_t t);
    void Write(Active& a, uint8_t* p, uint32_t time, const SpikeContent* spike);
    uint16_t NextHwStatusCount(uint32_t guid);
    void AnnounceDue(uint64_t now);
    uint64_t NextInjected(uint32_t guid, uint64_t after) const;
    bool WriteInjected(uint32_t guid, uint64_t tick, uint8_t* out16);
    void ForgetInjections(uint64_t now);
    uint8_t* Reserve(uint8_t proc, int bytes);
    void FlushAll();

    SimClock* mClock;
    SimPropertyStore* mStore;
    SimTransport* mTransport;
    SimFaults* mFaults;
    SimStats* mStats;

    SimModelPtr mModel;
    std::vector<Active> mActive;
    std::map<uint32_t, uint16_t> mCounter;        // stream GUID -> next 16-bit counter
    std::map<uint8_t, std::unique_ptr<SimDatagramBatch>> mBatches;
    uint64_t mStoreVersion = ~0ULL;
    uint64_t mDetectVersion = ~0ULL;
    uint64_t mRng = 0;
    std::atomic<bool> mResetCounters{false};
    Announcer mAnnounce;
    std::map<uint32_t, uint32_t> mHwStatusCount;   // stream GUID -> next link-packet count
    std::mutex mSkipMutex;
    std::map<uint32_t, uint32_t> mSkips;           // stream GUID -> values to leave out
    std::atomic<bool> mAnySkip{false};
    std::atomic<uint64_t> mMaxLag{0};
    std::function<void(uint64_t)> mFollower;
    int mShareIndex = 0;
    int mShareCount = 1;
    std::vector<const SimStreamEngine*> mPeers;
    std::atomic<uint64_t> mSent{0};
    uint32_t mHoldSeen = 0;   // the last data hold of SimFaults this engine sat out
    uint32_t mHoldDone = 0;   // and the last one it resumed after
    bool mOutage = false;     // packets made now are left out
    std::atomic<uint32_t> mSentEpoch{~0u};

    // Injected digital events; the engine takes them as it sends.
    mutable std::mutex mDigitalMutex;
    std::map<uint32_t, std::multimap<uint64_t, Injection>> mInjected;   // stream GUID -> tick -> change
    std::map<uint32_t, Held> mHeld;
    uint64_t mHorizon = 0;            // ticks up to here are sent or being sent
    uint64_t mDigitalVersion = 0;     // raised by every injection and schedule switch
    uint64_t mDigitalSeen = 0;
    std::atomic<bool> mDigitalSchedule{true};
};
