// The entry point of signal access for a display: a view asks it for a feed
// of one signal GUID and reads time bins or events from that feed. Behind it
// stand one clock-domain monitor per clock domain and, behind each, one
// extractor per output stream, which reads the stream's ring.
//
// Two ways to drive it:
// - as a thread (start()): every 10 ms run() turns processor 1's clock into
//   whole bins of msec-per-bin milliseconds, 600 ticks behind the clock, and
//   has every monitor bin exactly those intervals (server-clocked); a delay
//   of more than a second of bins is skipped (catch-up), one of more than
//   9,999 bins, or a clock that went back, starts again from the clock
//   (resync);
// - from the owner's timer through Update(catchUpFlag): every extractor bins
//   on its own clock (self-clocked).
//
// Feeds are created and deleted only through the server. From start() until
// run() has left its loop, requests from other threads are queued and served
// by the server thread (the requester of a feed waits for it); while it is
// paused or not running they are served on the caller's thread. A caller can
// see the thread as paused a moment before it begins a pass again: so each
// pass, and each request served on the caller's thread, holds the pass
// mutex, and the monitors are never used by two threads at once.
#pragma once

#include <QMap>
#include <QMultiMap>
#include <QHash>
#include <QList>
#include <QThread>

#include <atomic>
#include <mutex>

class VexaCache;
class VexaClockDomainMonitor;
class VexaSignalFeed;

class VexaSignalServer : public QThread
{
    Q_OBJECT
public:
    static constexpr int PassMsec = 10;
    static constexpr quint32 LatencyTicks = 600;  // bins end this far behind the clock
    static constexpr int CatchUpMsec = 1000;      // more due at once is skipped
    static constexpr quint32 ResyncBins = 9999;   // more due at once restarts from the clock

    // What one pass of the server thread does, from processor 1's clock,
    // the start of the next bins and the bins produced so far.
    struct Pass
    {
        enum Kind { Idle, FirstSync, Resync, Bins };
        Kind kind = Idle;
        quint32 bins = 0;
        quint32 from = 0;  // FirstSync, Resync: the new start of the next bins
        quint32 to = 0;
        bool catchUp = false;
    };
    static Pass PlanPass(quint32 clock, quint32 start, quint64 binCount, int msecPerBin);

    VexaSignalServer(VexaCache* cache, QObject* parent = nullptr);
    // Stops the thread and deletes every monitor, and with them every
    // extractor and feed still held.
    ~VexaSignalServer() override;

    // Stops the loop after the current pass (before the first one, when the
    // thread has not begun yet); with wait set (and called from another
    // thread) returns once run() has left its loop.
    void Stop(bool wait);
    void Pause() { mPauseRequested.store(true); }
    void UnPause() { mPauseRequested.store(false); }
    // The thread's actual state: it has honoured a pause request.
    bool IsPaused() const { return mPaused.load(); }
    void SetMsecPerBin(int msec) { mMsecPerBin.store(msec < 2 ? 2 : msec); }
    int MsecPerBin() const { return mMsecPerBin.load(); }
    // Bins handed to the monitors since start(), catch-up bins included.
    quint64 BinCount() const { return mBinCount.load(std::memory_order_acquire); }
    // End of the last bins produced (the start of the next ones).
    quint32 CurrentBinEnd() const { return mCurrentBinEnd.load(std::memory_order_acquire); }

    // Monitor calls in ascending clock-domain order.
    bool Sync(quint32* pSyncTime);
    // Finds or makes the signal's monitor; passes on the VexaException of a
    // monitor that cannot be made. A monitor left without extractors by a
    // refused feed is deleted again.
    VexaSignalFeed* AddFeed(quint32 signalGUID, quint32* pSyncTime);
    bool DelFeed(VexaSignalFeed* feed);
    int MonitorCount() const { return mMonitors.size(); }

public slots:
    // Sets the running state (running, not paused, no bins yet) before the
    // thread begins, so that a Stop or Pause right after it is honoured, and
    // requests are queued from here on. Hides QThread::start.
    // A thread still leaving its loop after a Stop is waited for first.
    void start(QThread::Priority priority = QThread::InheritPriority);

    // Null when the signal cannot be fed or its clock domain cannot be
    // watched. A request queued as the thread stops is still served by it.
    VexaSignalFeed* CreateFeed(quint32 signalGUID);
    void DeleteFeed(VexaSignalFeed* pFeed);
    bool Update(int binCount, quint32 from, quint32 to, bool catchUpFlag);
    bool Update(bool catchUpFlag);

signals:
    void ClockDomainReset(quint32 clockDomainDescGUID);

protected slots:
    void HandleClockDomainTimerReset(quint32 clockDomainDescGUID);

protected:
    void run() override;

private:
    bool OnServerThread() const { return QThread::currentThread() == this; }
    // From start() until run() has left its loop.
    bool ServerThreadRunning() const { return mBusy.load(std::memory_order_acquire); }
    // A feed made on the calling thread (the direct path).
    VexaSignalFeed* AddFeedNow(quint32 signalGUID);
    void ServeCreations(quint32* binEnd);
    void ServeDeletions();
    // One pass of the loop, with the pass mutex held.
    void RunPass(quint32* start, quint32* end);

    VexaCache* mCache;
    QMap<quint32, VexaClockDomainMonitor*> mMonitors;

    std::atomic<quint32> mCurrentBinEnd{0};
    std::atomic<quint64> mBinCount{0};
    std::atomic<int> mMsecPerBin{2};
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mBusy{false};
    std::atomic<bool> mPauseRequested{false};
    std::atomic<bool> mPaused{false};

    // Held by each pass of the server thread and by every monitor change
    // made on another thread; taken before mRequestMutex.
    std::mutex mPassMutex;

    // Guards the three request containers. A standard mutex, so that the
    // thread sanitizer sees every hand-over of a request.
    std::mutex mRequestMutex;
    std::atomic<int> mCreationsPosted{0};
    std::atomic<int> mCreationsServed{0};
    std::atomic<int> mDeletionsPosted{0};
    std::atomic<int> mDeletionsServed{0};
    // Signal GUID -> request id; a GUID requested twice at once is served
    // once per request.
    QMultiMap<quint32, QString> mPendingCreations;
    QList<VexaSignalFeed*> mPendingDeletions;
    QHash<QString, VexaSignalFeed*> mResults;
};
