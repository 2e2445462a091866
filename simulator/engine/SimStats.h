// Evidence of what the simulator did: per-stream packet counters, per-kind
// request counters, a log of every request received and a log of every data
// packet dropped on purpose. Read over the control port and dumped on exit.
// Both logs keep their newest entries up to a fixed length.
#pragma once

#include "SimLog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class SimStats
{
public:
    struct StreamCounters
    {
        std::atomic<uint64_t> sent{0};       // packets that went out (duplicates count twice)
        std::atomic<uint64_t> dropped{0};    // left out on purpose
        std::atomic<uint64_t> duplicated{0};
        std::atomic<uint64_t> reordered{0};
        std::atomic<uint64_t> bytes{0};
        std::atomic<uint32_t> lastTime{0};
    };

    enum Counter {
        DatagramsIn,
        NetworkQueries,
        ProcessorQueries,
        ModuleDescQueries,
        PropertyQueries,
        AllPropertyQueries,
        ChangesApplied,
        ChangesRefused,
        ChangesDropped,
        OtherProcessor,
        UnknownTarget,
        Malformed,
        RepliesSent,
        RepliesDropped,
        ReplyDatagrams,
        DataDatagrams,
        DataPackets,
        LagSkippedTicks,
        InjectedDatagrams,
        ErrorMessagesSent,
        Reboots,
        CounterCount
    };

    struct RequestEntry
    {
        uint64_t seq = 0;
        uint64_t datagram = 0;  // the datagram it came in, counted from 1
        int64_t wallMs = 0;     // since the simulator started
        uint32_t clock = 0;     // processor time when it arrived
        QString from;
        QString kind;           // query form, "change" or "malformed"
        uint8_t proc = 0, mod = 0;
        uint16_t id = 0;
        QString result;
    };

    SimStats();

    StreamCounters& Stream(uint32_t guid);
    // The counter's new value.
    uint64_t Count(Counter c, uint64_t n = 1) { return mCounters[c] += n; }
    uint64_t Value(Counter c) const { return mCounters[c].load(); }

    void LogRequest(RequestEntry e);
    void LogDrop(uint32_t streamGuid, uint32_t time);

    QJsonObject ToJson() const;
    QJsonArray Requests(uint64_t fromSeq, int max) const;
    QJsonArray Drops(uint64_t fromSeq, int max) const;
    uint64_t RequestCount() const;
    uint64_t DropCount() const;

    static const char* CounterName(Counter c);

private:
    std::atomic<uint64_t> mCounters[CounterCount];
    int64_t mStartNs;
    mutable std::mutex mMutex;
    std::map<uint32_t, std::unique_ptr<StreamCounters>> mStreams;
    SimLog<RequestEntry> mRequests;
    struct Drop
    {
        uint64_t seq;
        uint32_t guid;
        uint32_t time;
    };
    SimLog<Drop> mDrops;
};
