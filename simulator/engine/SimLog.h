// A log that keeps its newest entries up to a fixed count, numbering them
// from 1 in the order they were added, and hands out a range of them as
// JSON. The simulator's request, drop and stimulation logs. Not
// thread-safe: its owner locks.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <deque>

template <typename Entry>   // an Entry has a uint64_t member `seq`
class SimLog
{
public:
    static constexpr size_t kMaxEntries = 200000;

    void Add(Entry e)
    {
        e.seq = ++mSeq;
        mEntries.push_back(std::move(e));
        if (mEntries.size() > kMaxEntries)
            mEntries.pop_front();
    }

    // Entries numbered so far, including those no longer kept.
    uint64_t Count() const { return mSeq; }

    // The entries from sequence number `fromSeq` on, at most `max` (-1: all),
    // each turned into an object by `toJson`, which fills in everything but
    // "seq".
    template <typename ToJson>
    QJsonArray Json(uint64_t fromSeq, int max, ToJson toJson) const
    {
        QJsonArray a;
        for (const Entry& e : mEntries) {
            if (e.seq < fromSeq)
                continue;
            if (max >= 0 && a.size() >= max)
                break;
            QJsonObject o;
            o.insert("seq", double(e.seq));
            toJson(e, &o);
            a.append(o);
        }
        return a;
    }

private:
    std::deque<Entry> mEntries;
    uint64_t mSeq = 0;
};
