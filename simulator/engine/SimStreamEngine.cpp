/*
 * Turns the active streams into packets in tick order. Run follows the clock and cuts the elapsed
 * time into chunks; Produce repeatedly picks the earliest `next` among the active streams, Emit
 * decides whether and how a packet goes out, Write fills it, and Reserve and FlushAll hand full
 * and partial batches to the transport. The stream list, packet counters and batches belong to the
 * engine's thread and carry no lock, while other threads pass in injections and counter skips
 * under two mutexes. Version numbers tell Produce when its stream list or spike rules must be read
 * again.
 */
#include "SimStreamEngine.h"

#include "SimClock.h"
#include "SimFaults.h"
#include "SimPropertyStore.h"
#include "SimSignal.h"
#include "SimTransport.h"
#include "SimWire.h"

#include <time.h>

#include <algorithm>

using W = SimWire;

// The raw pointers are kept and used for as long as Run or Produce works, so the objects behind
// them must outlive the engine.
SimStreamEngine::SimStreamEngine(SimClock* clock, SimPropertyStore* store, SimTransport* transport,
                                 SimFaults* faults, SimStats* stats)
    : mClock(clock), mStore(store), mTransport(transport), mFaults(faults), mStats(stats)
{
}

// Finds the first tick strictly later than `after` at which the stream is due, or ~0 when there is
// none. Produce compares these values directly, so they stay 64-bit even though packets carry
// 32-bit time.
uint64_t SimStreamEngine::NextDue(const Active& a, uint64_t after) const
{
    const SimStreamDef& d = *a.def;
    const uint64_t t = after + 1;
    if (d.dataType == W::Continuous || d.dataType == W::FloatData) {
        const uint64_t p = d.period;
        // Rounds up to a multiple of the period, which must not be 0. With period 10, `after` 30
        // gives t = 31 and so 40, while `after` 29 gives 30.
        return (t + p - 1) / p * p;
    }
    // Event streams: their times are defined on the 32-bit processor time.
    const uint64_t wrap = t & ~0xFFFFFFFFULL;
    uint32_t at = 0;
    bool ok = false;
    if (d.dataType == W::Spike) {
        const SimWaveform* w = a.sources.empty() ? nullptr : a.sources[0];
        if (!w)
            return ~0ULL;
        ok = SimSignal::NextSpike(*w, uint32_t(t), &at);
        if (!ok) {
            // Nothing is left in this turn of the 32-bit time, so the search starts over at 0 and
            // the hit is placed in the next turn, 2^32 ticks on. A second miss means the waveform
            // has no spike at all.
            if (!SimSignal::NextSpike(*w, 0, &at))
                return ~0ULL;
            return wrap + (1ULL << 32) + at;
        }
    } else if (d.dataType == W::NevLegacy) {
        // Injections are keyed by 64-bit tick and need no wrap handling. The earlier of the
        // injected and the scheduled event wins, and ~0 from NextInjected drops out of the
        // minimum.
        const uint64_t injected = NextInjected(a.guid, after);
        if (!mDigitalSchedule.load())
            return injected;
        ok = SimSignal::NextDigitalEvent(d.digital, uint32_t(t), &at);
        if (!ok) {
            if (!SimSignal::NextDigitalEvent(d.digital, 0, &at))
                return injected;
            return std::min<uint64_t>(injected, wrap + (1ULL << 32) + at);
        }
        return std::min<uint64_t>(injected, wrap + at);
    } else {
        return ~0ULL;
    }
    return wrap + at;
}

// Takes the channel's threshold and hoop packets from the property store. A stream without a valid
// spike channel gets default rules, and a property id of 0 is passed on as an empty packet.
void SimStreamEngine::ReadRules(Active& a) const
{
    const SimModuleDef* m = mModel ? mModel->Processor(a.proc)->Module(a.mod) : nullptr;
    if (!m || a.def->spikeChannel < 0 || size_t(a.def->spikeChannel) >= m->spikeChannels.size()) {
        a.rules = SimSpikeRules();
        return;
    }
    const SimSpikeChannelDef& c = m->spikeChannels[size_t(a.def->spikeChannel)];
    auto stored = [&](uint16_t id) { return id ? mStore->Stored(a.proc, a.mod, id) : QByteArray(); };
    a.rules = SimSpikeRules::FromProperties(stored(c.thresholdId), stored(c.hoopId), c.factor);
}

// The search excludes `after` itself, so an event just written is not found again when Produce
// asks for the next one.
uint64_t SimStreamEngine::NextInjected(uint32_t guid, uint64_t after) const
{
    std::lock_guard<std::mutex> l(mDigitalMutex);
    const auto q = mInjected.find(guid);
    if (q == mInjected.end())
        return ~0ULL;
    const auto it = q->second.upper_bound(after);
    return it == q->second.end() ? ~0ULL : it->first;
}

// Merges and consumes the injections at exactly this tick. False means there were none, and Write
// then falls back to the scheduled event.
bool SimStreamEngine::WriteInjected(uint32_t guid, uint64_t tick, uint8_t* out)
{
    std::lock_guard<std::mutex> l(mDigitalMutex);
    const auto q = mInjected.find(guid);
    if (q == mInjected.end())
        return false;
    const auto range = q->second.equal_range(tick);
    if (range.first == range.second)
        return false;
    // Changes at one tick go out as one event with all their flags.
    Held& h = mHeld[guid];
    // mHeld keeps the levels between events, so an event repeats the inputs that did not change.
    // Injecting input 2 with value 5 sets sma[1] to 1 and adds the flag at index 1. If one input
    // is injected twice at a tick, the later insertion decides its level.
    uint8_t flags = SimSignal::kDigitalWordCarried;
    for (auto it = range.first; it != range.second; ++it) {
        const Injection& j = it->second;
        if (j.input == 0) {
            h.parallel = j.value;
        } else {
            flags |= SimSignal::kDigitalSmaChanged[j.input - 1];
            h.sma[j.input - 1] = j.value ? 1 : 0;
        }
    }
    q->second.erase(range.first, range.second);
    // The 16 bytes are the flags at 0, the parallel word at 2 and the four SMA words at 4, 6, 8
    // and 10; the rest stay zero.
    std::memset(out, 0, 16);
    out[0] = flags;
    W::Put16(out, 2, h.parallel);
    for (int s = 0; s < 4; ++s)
        W::Put16(out, 4 + 2 * s, h.sma[s]);
    return true;
}

bool SimStreamEngine::InjectDigital(uint32_t streamGuid, uint64_t tick, int input, uint16_t value, QString* error)
{
    if (input < 0 || input > 4) {
        *error = QStringLiteral("inputs are 0 (parallel port) and 1 to 4 (SMA)");
        return false;
    }
    std::lock_guard<std::mutex> l(mDigitalMutex);
    // Checked under the mutex with which Produce raises mHorizon, so a tick accepted here is not
    // one already being sent. After Produce(0, 3000), tick 3000 is refused and 3001 accepted.
    if (tick <= mHorizon) {
        *error = QStringLiteral("tick %1 has been sent already; the next free tick is %2").arg(tick).arg(mHorizon + 1);
        return false;
    }
    mInjected[streamGuid].insert({tick, Injection{input, value}});
    // The new version makes the next Produce call Refresh, which recomputes `next` for digital
    // streams; otherwise an injection earlier than the planned event would be passed over.
    ++mDigitalVersion;
    return true;
}

// Only a snapshot: the engine may move on before the caller injects, so InjectDigital checks the
// tick again.
uint64_t SimStreamEngine::DigitalHorizon() const
{
    std::lock_guard<std::mutex> l(mDigitalMutex);
    return mHorizon + 1;
}

void SimStreamEngine::SetDigitalSchedule(bool on)
{
    std::lock_guard<std::mutex> l(mDigitalMutex);
    mDigitalSchedule = on;
    ++mDigitalVersion;
}

// Pending ticks belong to the time before the discontinuity. The horizon is assigned, not raised,
// because the clock may have gone back.
void SimStreamEngine::ForgetInjections(uint64_t now)
{
    std::lock_guard<std::mutex> l(mDigitalMutex);
    mInjected.clear();
    mHeld.clear();
    mHorizon = now;
    ++mDigitalVersion;
}

void SimStreamEngine::SetShare(int index, int count, std::vector<const SimStreamEngine*> peers)
{
    mShareIndex = index;
    // Takes divides by this count, so it must be at least 1.
    mShareCount = std::max(1, count);
    mPeers = std::move(peers);
}

bool SimStreamEngine::Takes(const SimPropertyStore::ActiveStream& s, int* continuous) const
{
    const uint8_t type = s.stream->dataType;
    if ((type != W::Continuous && type != W::FloatData) || s.module->id == 0 || s.stream->alwaysOn ||
        s.stream->hwStatus)
        return mShareIndex == 0;
    // The position advances for streams this engine leaves to others too, so the engines number
    // them alike as long as they see the same stream order. With count 3, index 1 takes positions
    // 1, 4 and 7.
    return (*continuous)++ % mShareCount == mShareIndex;
}

uint64_t SimStreamEngine::PaceLimit() const
{
    uint64_t slowest = ~0ULL;
    for (const SimStreamEngine* p : mPeers)
        slowest = std::min(slowest, p->SentTick());
    // Without peers the limit stays at ~0; adding a chunk would wrap it to a small tick and stall
    // the engine. A slowest peer at 6000 gives 9000.
    return slowest == ~0ULL ? slowest : slowest + kChunkTicks;
}

void SimStreamEngine::Refresh(uint64_t lastTick)
{
    SimModelPtr model;
    // Both versions are read before the streams. A change that lands in between leaves an older
    // number stored here, so the next Produce refreshes once more instead of missing it.
    const uint64_t version = mStore->Version();
    const uint64_t detectVersion = mStore->DetectionVersion();
    std::vector<SimPropertyStore::ActiveStream> streams = mStore->ActiveStreams(&model);
    const bool newModel = model != mModel;
    std::vector<Active> next;
    int continuous = 0;
    for (const SimPropertyStore::ActiveStream& s : streams) {
        if (!Takes(s, &continuous))
            continue;
        Active a;
        a.proc = s.proc;
        a.mod = s.module->id;
        a.def = s.stream;
        a.guid = SimModel::StreamGuid(a.proc, a.mod, s.stream->number);
        // A negative source becomes a null entry rather than being left out, so the later channels
        // keep their places in the packet.
        for (int src : s.stream->sources)
            a.sources.push_back(src >= 0 ? &model->waveforms[size_t(src)] : nullptr);
        a.counters = &mStats->Stream(a.guid);
        // A stream that stays active keeps its schedule and held packet.
        bool kept = false;
        if (!newModel)
            for (Active& old : mActive)
                if (old.guid == a.guid) {
                    a.next = old.next;
                    // The swap also empties the old entry, which keeps the loop below from sending
                    // this packet as one of a stopped stream.
                    a.held.swap(old.held);
                    kept = true;
                }
        // Digital events may have been injected or switched since.
        if (!kept || a.def->dataType == W::NevLegacy)
            a.next = NextDue(a, lastTick);
        next.push_back(std::move(a));
    }
    // Packets still held by streams that stopped go out now.
    for (Active& old : mActive)
        if (!old.held.empty()) {
            bool stays = false;
            for (const Active& a : next)
                stays = stays || (a.guid == old.guid && !newModel);
            if (!stays) {
                uint8_t* p = Reserve(old.proc, int(old.held.size()));
                std::memcpy(p, old.held.data(), old.held.size());
            }
        }
    mActive.swap(next);
    mModel = model;
    mStoreVersion = version;
    mDetectVersion = detectVersion;
    // Has to follow the assignment of mModel, since ReadRules looks the channel up there.
    for (Active& a : mActive)
        if (a.def->dataType == W::Spike)
            ReadRules(a);
    if (newModel) {
        mCounter.clear();
        mHwStatusCount.clear();
        mRng = model ? SimSignal::Mix(model->seed + uint64_t(mShareIndex)) : 0;   // faults repeat with the seed
    }
}

uint8_t* SimStreamEngine::Reserve(uint8_t proc, int bytes)
{
    auto& b = mBatches[proc];
    if (!b)
        b = std::make_unique<SimDatagramBatch>(64);
    uint8_t* p = b->Reserve(bytes);
    // A null pointer is taken to mean a full batch: it is sent and the reservation repeated. This
    // relies on Send leaving the batch ready for reuse, as does FlushAll.
    if (!p) {
        mStats->Count(SimStats::DataDatagrams, uint64_t(mTransport->Send(proc, SimTransport::Data, *b)));
        p = b->Reserve(bytes);
    }
    return p;
}

void SimStreamEngine::FlushAll()
{
    for (auto& b : mBatches)
        if (!b.second->Empty())
            mStats->Count(SimStats::DataDatagrams,
                          uint64_t(mTransport->Send(b.first, SimTransport::Data, *b.second)));
}

// Call it once for each packet made, whether or not it is sent, because it advances the stream's
// counter and consumes injections. `spike` must be set for spike streams.
void SimStreamEngine::Write(Active& a, uint8_t* p, uint32_t time, const SpikeContent* spike)
{
    const SimStreamDef& d = *a.def;
    const int bytes = d.packetBytes;
    std::memset(p, 0, size_t(bytes));
    W::PutHeader(p, bytes, a.proc, a.mod, d.number, time);
    // The counter starts at 1 for a stream not seen before and wraps from 65535 to 0.
    uint16_t& counter = mCounter.try_emplace(a.guid, uint16_t(1)).first->second;
    W::Put16(p, 10, counter);
    ++counter;
    switch (d.dataType) {
    case W::Continuous:
        if (d.hwStatus) {
            W::Put16(p, 12, NextHwStatusCount(a.guid));
            break;
        }
        // Null sources leave their zeroed sample in place. Source 3 lands at byte 18 here, and at
        // byte 24 in the float packets below.
        for (size_t i = 0; i < a.sources.size(); ++i)
            if (a.sources[i])
                W::Put16(p, 12 + 2 * int(i), uint16_t(SimSignal::Sample(*a.sources[i], time, d.lowpass)));
        break;
    case W::FloatData:
        for (size_t i = 0; i < a.sources.size(); ++i)
            if (a.sources[i])
                W::PutF32(p, 12 + 4 * int(i), float(SimSignal::Sample(*a.sources[i], time, d.lowpass)));
        break;
    case W::Spike:
        p[12] = spike->unit;
        W::Put16(p, 14, W::kSpikeSamples);
        for (int j = 0; j < W::kSpikeSamples; ++j)
            W::Put16(p, 16 + 2 * j, uint16_t(spike->wave[j]));
        break;
    // Injections are tried first, so when an injected and a scheduled event share a tick, the
    // injected one is written.
    case W::NevLegacy:
        // a.next is the 64-bit tick of the event being written.
        if (!WriteInjected(a.guid, a.next, p + 12))
            SimSignal::DigitalEvent(d.digital, time, p + 12);
        break;
    default:
        break;
    }
}

// True means a packet was made, even if it was then dropped, held back or lost to an outage. The
// checks that return false come before Write, so they leave no gap in the counter.
bool SimStreamEngine::Emit(Active& a, uint64_t t)
{
    const uint32_t time = uint32_t(t);
    const int bytes = a.def->packetBytes;
    SpikeContent spikeContent;
    const SpikeContent* spike = nullptr;
    if (a.def->hwStatus && !mStore->LinkUp(a.proc, a.mod, t))
        return false;   // the transceiver sends its link packets while linked
    if (a.def->dataType == W::Spike) {
        // A seeded spike the channel's thresholds let pass; no packet is made otherwise.
        const SimWaveform* w = a.sources.empty() ? nullptr : a.sources[0];
        if (!w || !SimSignal::SpikeEvent(*w, time, a.rules, spikeContent.wave, &spikeContent.unit))
            return false;
        spike = &spikeContent;
    }
    // Comes before the fault decision, so an outage neither draws from mRng nor touches the
    // stream's statistics.
    if (mOutage) {
        uint8_t scratch[W::kMaxPacketBytes];
        Write(a, scratch, time, spike);
        return true;
    }
    const SimFaults::Action act = mFaults->Decide(a.guid, false, &mRng);
    a.counters->lastTime.store(time, std::memory_order_relaxed);
    if (act == SimFaults::Drop) {
        // The packet is made (its counter advances) and then left out.
        uint8_t scratch[W::kMaxPacketBytes];
        Write(a, scratch, time, spike);
        a.counters->dropped.fetch_add(1, std::memory_order_relaxed);
        mStats->LogDrop(a.guid, time);
        return true;
    }
    // The packet waits in `held` until this stream next sends one, and follows it: packets 5 and 6
    // go out as 6, 5. With one already held, a further reorder is ignored and the packet is sent
    // normally.
    if (act == SimFaults::Reorder && a.held.empty()) {
        a.held.resize(size_t(bytes));
        Write(a, a.held.data(), time, spike);
        a.counters->reordered.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    uint8_t* p = Reserve(a.proc, bytes);
    Write(a, p, time, spike);
    int copies = 1;
    if (act == SimFaults::Duplicate) {
        uint8_t* q = Reserve(a.proc, bytes);
        std::memcpy(q, p, size_t(bytes));
        a.counters->duplicated.fetch_add(1, std::memory_order_relaxed);
        ++copies;
    }
    // A held packet is counted as sent only now. Released behind a duplicated packet, it makes
    // `copies` 3.
    if (!a.held.empty()) {
        uint8_t* q = Reserve(a.proc, int(a.held.size()));
        std::memcpy(q, a.held.data(), a.held.size());
        a.held.clear();
        ++copies;
    }
    a.counters->sent.fetch_add(uint64_t(copies), std::memory_order_relaxed);
    a.counters->bytes.fetch_add(uint64_t(copies * bytes), std::memory_order_relaxed);
    mStats->Count(SimStats::DataPackets, uint64_t(copies));
    return true;
}

uint16_t SimStreamEngine::NextHwStatusCount(uint32_t guid)
{
    uint32_t& next = mHwStatusCount[guid];
    // The atomic flag spares the usual packet the lock. It is recomputed under the mutex
    // SkipHwStatus also takes, so a skip added meanwhile is not lost.
    if (mAnySkip.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> l(mSkipMutex);
        const auto it = mSkips.find(guid);
        if (it != mSkips.end()) {
            next += it->second;
            mSkips.erase(it);
        }
        mAnySkip = !mSkips.empty();
    }
    // Values run from 0 to 255. With `next` at 254, a skip of 3 gives 257, which is sent as 1.
    return uint16_t(next++ % 256);
}

void SimStreamEngine::SkipHwStatus(uint32_t streamGuid, uint32_t values)
{
    std::lock_guard<std::mutex> l(mSkipMutex);
    // Skips requested before the next packet add up.
    mSkips[streamGuid] += values;
    mAnySkip = true;
}

void SimStreamEngine::AnnounceDue(uint64_t now)
{
    const std::vector<std::pair<uint8_t, QByteArray>> due = mStore->TakeDue(now);
    if (due.empty() || !mAnnounce)
        return;
    // In order, one call per run of packets of one processor.
    std::vector<QByteArray> run;
    for (size_t k = 0; k < due.size(); ++k) {
        run.push_back(due[k].second);
        // Only neighbours are joined, which keeps the order: packets for processors 1, 1, 2, 1
        // lead to three calls.
        if (k + 1 == due.size() || due[k + 1].first != due[k].first) {
            mAnnounce(due[k].first, run);
            run.clear();
        }
    }
}

uint64_t SimStreamEngine::Produce(uint64_t from, uint64_t to)
{
    bool digitalChanged;
    {
        std::lock_guard<std::mutex> l(mDigitalMutex);
        // Raised before anything is produced, closing the range to new injections. Those accepted
        // earlier show in the version read under the same lock, and Refresh(from) still schedules
        // them within this range.
        mHorizon = std::max(mHorizon, to);
        digitalChanged = mDigitalVersion != mDigitalSeen;
        mDigitalSeen = mDigitalVersion;
    }
    if (mStore->Version() != mStoreVersion || digitalChanged)
        Refresh(from);
    else if (mStore->DetectionVersion() != mDetectVersion) {
        // A change of detection settings alone needs only new spike rules; schedules and held
        // packets stay as they are.
        mDetectVersion = mStore->DetectionVersion();
        for (Active& a : mActive)
            if (a.def->dataType == W::Spike)
                ReadRules(a);
    }
    uint64_t produced = 0;
    // Merges the streams by time: periods 10 and 15 give ticks 10, 15, 20 and 30, with both
    // streams served at 30. No active stream leaves t at ~0, which ends the loop.
    for (;;) {
        uint64_t t = ~0ULL;
        for (const Active& a : mActive)
            t = std::min(t, a.next);
        if (t > to)
            break;
        for (Active& a : mActive) {
            if (a.next != t)
                continue;
            if (Emit(a, t))
                ++produced;
            // Moves on even when Emit sent nothing, or the loop would never end. It must follow
            // Emit, because Write reads `next` as the tick of a digital event.
            a.next = NextDue(a, t);
        }
    }
    FlushAll();
    return produced;
}

void SimStreamEngine::Run(const std::atomic<bool>* stop, uint64_t start, uint32_t epoch)
{
    uint64_t last = start;
    // The tick is published before its epoch, so a reader that sees the new epoch also sees a tick
    // at least as new.
    mSent.store(last, std::memory_order_release);
    mSentEpoch.store(epoch, std::memory_order_release);
    Refresh(last);
    while (!stop->load()) {
        const uint64_t now = mClock->Now();
        if (mClock->Epoch() != epoch) {
            // The clock jumped or was set: schedules restart from now.
            epoch = mClock->Epoch();
            last = now;
            // A discontinuity alone lets the packet counters run on; they restart only if
            // ResetCounters was called beforehand.
            if (mResetCounters.exchange(false)) {
                mCounter.clear();
                mHwStatusCount.clear();
            }
            ForgetInjections(now);
            mStoreVersion = ~0ULL;
            // Emptying the list first keeps Refresh from carrying over schedules of the old time;
            // packets held for reordering are discarded with it.
            mActive.clear();
            Refresh(last);
            mSent.store(last, std::memory_order_release);
            mSentEpoch.store(epoch, std::memory_order_release);
        }
        // `last` stands still during a hold, so the time that passes becomes backlog for the code
        // below.
        if (const uint32_t hold = mFaults->Holding(SimClock::MonotonicNs())) {
            // Data held back on command: nothing goes out meanwhile.
            mHoldSeen = hold;
            timespec ts{0, 1000000};
            nanosleep(&ts, nullptr);
            continue;
        }
        // True on the first pass after a hold. Unless the hold asks for a skip, its backlog is
        // sent by the normal path.
        if (mHoldSeen != mHoldDone) {
            bool skip = false;
            if (mFaults->LastHold(&skip) == mHoldSeen && skip && now > last) {
                // An outage: its packets are made (the counters go on) and
                // never sent, as while a cable is out.
                const uint64_t resume = mFaults->OutageResume(mHoldSeen, last + 1, now);
                if (resume > last) {
                    mOutage = true;
                    // Announcements and the follower still run for the outage span; only the data
                    // packets are withheld.
                    Produce(last, resume);
                    mOutage = false;
                    AnnounceDue(resume);
                    if (mFollower)
                        mFollower(resume);
                    last = resume;
                    mSent.store(last, std::memory_order_release);
                }
            }
            mHoldDone = mHoldSeen;
        }
        if (now > last) {
            uint64_t target = now;
            if (!mClock->Paused() && now - last > kMaxCatchUpTicks) {
                // Too far behind the clock to be of use: skip ahead.
                mStats->Count(SimStats::LagSkippedTicks, now - last);
                last = now - 1;
                mSent.store(last, std::memory_order_release);
            }
            mMaxLag.store(std::max(mMaxLag.load(), now - last));
            // With last 6000, now 20000 and the slowest peer at 4500, the target is 7500 rather
            // than 9000. If a peer is so far behind that the target does not pass `last`, the
            // thread sleeps and tries again.
            target = std::min({now, last + kChunkTicks, PaceLimit()});
            if (target > last) {
                Produce(last, target);
                AnnounceDue(target);
                if (mFollower)
                    mFollower(target);
                last = target;
                // Published last, so peers pace themselves by data already handed to the
                // transport.
                mSent.store(last, std::memory_order_release);
                // Still behind the clock, so the next chunk follows without the 1 ms sleep.
                if (target < now)
                    continue;
            }
        }
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
}
