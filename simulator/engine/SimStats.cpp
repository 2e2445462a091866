/*
 * Collects counters and two logs and turns them into JSON on request. Counters are atomics that
 * are updated without a lock, while one mutex guards the stream map and both logs. Because of this
 * split a JSON dump taken during traffic is not one consistent moment: a counter may move on while
 * others are being read.
 */
#include "SimStats.h"

#include "SimClock.h"
#include "SimModel.h"

SimStats::SimStats()
{
    // Set by hand, since before C++20 a default-constructed atomic holds no defined value.
    for (auto& c : mCounters)
        c = 0;
    mStartNs = SimClock::MonotonicNs();
}

const char* SimStats::CounterName(Counter c)
{
    // Looked up by enum value, so the names must stay in the order of Counter; `c` must be below
    // CounterCount.
    static const char* const names[CounterCount] = {
        "datagramsIn", "networkQueries", "processorQueries", "moduleDescriptorQueries",
        "propertyQueries", "allPropertyQueries", "changesApplied", "changesRefused", "changesDropped",
        "otherProcessor", "unknownTarget", "malformed", "repliesSent", "repliesDropped",
        "replyDatagrams", "dataDatagrams", "dataPackets", "lagSkippedTicks",
        "injectedDatagrams", "errorMessagesSent", "reboots",
    };
    return names[c];
}

// Creates the counters on first use. The reference stays valid after the lock is released, because
// the map holds pointers and no method removes an entry; callers can keep it and count without the
// mutex.
SimStats::StreamCounters& SimStats::Stream(uint32_t guid)
{
    std::lock_guard<std::mutex> l(mMutex);
    auto& p = mStreams[guid];
    if (!p)
        p = std::make_unique<StreamCounters>();
    return *p;
}

void SimStats::LogRequest(RequestEntry e)
{
    // Stamped before the lock is taken, so requests logged from several threads may stand slightly
    // out of time order.
    e.wallMs = (SimClock::MonotonicNs() - mStartNs) / 1000000;
    std::lock_guard<std::mutex> l(mMutex);
    mRequests.Add(std::move(e));
}

void SimStats::LogDrop(uint32_t streamGuid, uint32_t time)
{
    std::lock_guard<std::mutex> l(mMutex);
    mDrops.Add({0, streamGuid, time});
}

uint64_t SimStats::RequestCount() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mRequests.Count();
}

uint64_t SimStats::DropCount() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mDrops.Count();
}

QJsonObject SimStats::ToJson() const
{
    QJsonObject counters;
    // JSON numbers are doubles, exact for counts up to 2^53.
    for (int c = 0; c < CounterCount; ++c)
        counters.insert(QLatin1String(CounterName(Counter(c))), double(mCounters[c].load()));
    QJsonArray streams;
    std::lock_guard<std::mutex> l(mMutex);
    for (const auto& s : mStreams) {
        QJsonObject o;
        o.insert("stream", SimModel::StreamText(s.first));
        o.insert("guid", double(s.first));
        o.insert("sent", double(s.second->sent.load()));
        o.insert("dropped", double(s.second->dropped.load()));
        o.insert("duplicated", double(s.second->duplicated.load()));
        o.insert("reordered", double(s.second->reordered.load()));
        o.insert("bytes", double(s.second->bytes.load()));
        o.insert("lastTime", double(s.second->lastTime.load()));
        streams.append(o);
    }
    QJsonObject out;
    out.insert("counters", counters);
    out.insert("streams", streams);
    out.insert("requestsLogged", double(mRequests.Count()));
    out.insert("dropsLogged", double(mDrops.Count()));
    return out;
}

QJsonArray SimStats::Requests(uint64_t fromSeq, int max) const
{
    std::lock_guard<std::mutex> l(mMutex);
    // The callback runs with the mutex held, so it must not call a method that locks it again.
    return mRequests.Json(fromSeq, max, [](const RequestEntry& e, QJsonObject* o) {
        o->insert("datagram", double(e.datagram));
        o->insert("wallMs", double(e.wallMs));
        o->insert("clock", double(e.clock));
        o->insert("from", e.from);
        o->insert("kind", e.kind);
        o->insert("proc", e.proc);
        o->insert("mod", e.mod);
        o->insert("id", e.id);
        o->insert("result", e.result);
    });
}

QJsonArray SimStats::Drops(uint64_t fromSeq, int max) const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mDrops.Json(fromSeq, max, [](const Drop& d, QJsonObject* o) {
        o->insert("stream", SimModel::StreamText(d.guid));
        o->insert("guid", double(d.guid));
        o->insert("time", double(d.time));
    });
}
