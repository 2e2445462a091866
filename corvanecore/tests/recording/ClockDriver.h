// Moves processor 1's clock of a catalog fixture on a thread of its own, as
// the instrument's time arrives: a given number of ticks per millisecond,
// held still on request, or set to a given value.
#pragma once

#include "VexaCatalogFixture.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <thread>

class ClockDriver
{
public:
    ClockDriver(VexaCatalogFixture* cache, quint32 start, quint32 ticksPerMs)
        : mCache(cache), mClock(start), mRate(ticksPerMs)
    {
        mCache->SetProcClock(1, start, QDateTime::currentMSecsSinceEpoch());
        mThread = std::thread([this] {
            while (!mStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (mHold)
                    continue;
                const quint32 t = mClock.fetch_add(mRate) + mRate;
                mCache->SetProcClock(1, t, QDateTime::currentMSecsSinceEpoch());
            }
        });
    }
    ~ClockDriver()
    {
        mStop = true;
        mThread.join();
    }
    void Hold(bool hold) { mHold = hold; }
    // Holds the clock at t.
    void HoldAt(quint32 t)
    {
        mHold = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mClock = t;
        mCache->SetProcClock(1, t, QDateTime::currentMSecsSinceEpoch());
    }
    quint32 Now() const { return mClock.load(); }

private:
    VexaCatalogFixture* mCache;
    std::atomic<quint32> mClock;
    std::atomic<quint32> mRate;
    std::atomic<bool> mHold{false};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
