#include "VexaSignalServer.h"

#include "VexaCache.h"
#include "VexaClockDomainMonitor.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalFeed.h"
#include "VexaThreadRegistry.h"

#include <QDateTime>
#include <QUuid>

VexaSignalServer::VexaSignalServer(VexaCache* cache, QObject* parent) : QThread(parent), mCache(cache) {}

VexaSignalServer::~VexaSignalServer()
{
    Stop(false);
    wait();
    // QThread's wait is out of the thread sanitizer's sight; busy cleared
    // (release) is the hand-over of the monitors.
    while (mBusy.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
    qDeleteAll(mMonitors);
    mMonitors.clear();
}

VexaSignalServer::Pass VexaSignalServer::PlanPass(quint32 clock, quint32 start, quint64 binCount, int msecPerBin)
{
    Pass pass;
    const quint32 m = quint32(msecPerBin < 2 ? 2 : msecPerBin);
    if (start == 0 && binCount == 0 && clock >= LatencyTicks + 1) {
        pass.kind = Pass::FirstSync;
        pass.from = pass.to = ((clock - LatencyTicks) / 60u) * 60u;
        return pass;
    }
    if (clock <= LatencyTicks - 1 && clock < start)
        return pass;
    // The latest bin boundary allowed, on a 1 ms grid; all modulo 2^32, so
    // a clock that went back gives a huge count and a resync.
    const quint32 latest = ((clock - LatencyTicks) / 30u) * 30u;
    const quint32 n = ((latest - start) / 30u) / m;
    if (n == 0)
        return pass;
    if (n > ResyncBins) {
        pass.kind = Pass::Resync;
        pass.from = pass.to = latest;
        return pass;
    }
    pass.kind = Pass::Bins;
    pass.bins = n;
    pass.from = start;
    pass.to = start + n * m * 30u;
    pass.catchUp = quint64(n) * m > quint64(CatchUpMsec);
    return pass;
}

void VexaSignalServer::HandleClockDomainTimerReset(quint32 clockDomainDescGUID)
{
    emit ClockDomainReset(clockDomainDescGUID);
}

// ---------------------------------------------------------------------------
// Monitors

bool VexaSignalServer::Update(int binCount, quint32 from, quint32 to, bool catchUpFlag)
{
    bool ok = true;
    for (VexaClockDomainMonitor* monitor : qAsConst(mMonitors))
        ok = monitor->Update(binCount, from, to, catchUpFlag) && ok;
    return ok;
}

bool VexaSignalServer::Update(bool catchUpFlag)
{
    for (VexaClockDomainMonitor* monitor : qAsConst(mMonitors)) {
        if (!monitor->Update(catchUpFlag))
            return false;
    }
    return true;
}

bool VexaSignalServer::Sync(quint32* pSyncTime)
{
    for (VexaClockDomainMonitor* monitor : qAsConst(mMonitors)) {
        if (!monitor->Sync(pSyncTime))
            return false;
    }
    return true;
}

VexaSignalFeed* VexaSignalServer::AddFeed(quint32 signalGUID, quint32* pSyncTime)
{
    const quint32 domain = mCache->ClockDomainGUID(signalGUID);
    VexaClockDomainMonitor* monitor = mMonitors.value(domain, nullptr);
    if (!monitor) {
        monitor = new VexaClockDomainMonitor(mCache, domain, nullptr);
        connect(monitor, &VexaClockDomainMonitor::ClockDomainReset, this,
                &VexaSignalServer::HandleClockDomainTimerReset);
        mMonitors.insert(domain, monitor);
    }
    VexaSignalFeed* feed = monitor->GetFeed(signalGUID, pSyncTime);
    if (!feed && !monitor->HasExtractors()) {
        // Monitors live exactly as long as they have feeds.
        mMonitors.remove(domain);
        monitor->disconnect();
        delete monitor;
    }
    return feed;
}

bool VexaSignalServer::DelFeed(VexaSignalFeed* feed)
{
    if (!feed)
        return false;
    const quint32 domain = mCache->ClockDomainGUID(feed->SignalGUID());
    VexaClockDomainMonitor* monitor = mMonitors.value(domain, nullptr);
    if (!monitor || !monitor->DeleteFeed(feed))
        return false;
    if (monitor->HasExtractors())
        return true;
    mMonitors.remove(domain);
    monitor->disconnect();
    delete monitor;
    return true;
}

// ---------------------------------------------------------------------------
// Requests

VexaSignalFeed* VexaSignalServer::AddFeedNow(quint32 signalGUID)
{
    // Once the thread has made bins, a new extractor starts with its next.
    quint32 end = mCurrentBinEnd.load();
    return AddFeed(signalGUID, end != 0 && mBinCount.load() != 0 ? &end : nullptr);
}

VexaSignalFeed* VexaSignalServer::CreateFeed(quint32 signalGUID)
{
    if (OnServerThread())
        return AddFeedNow(signalGUID);
    const QString id = QUuid::createUuid().toString();
    int served = mCreationsServed.load(std::memory_order_acquire);
    bool posted = false;
    if (!mPaused.load()) {
        // Looked at under the request mutex: the thread serves every request
        // posted before it clears its running state under that mutex.
        std::lock_guard<std::mutex> lock(mRequestMutex);
        if (ServerThreadRunning()) {
            mPendingCreations.insert(signalGUID, id);
            mCreationsPosted.fetch_add(1);
            posted = true;
        }
    }
    if (!posted) {
        std::lock_guard<std::mutex> pass(mPassMutex);
        return AddFeedNow(signalGUID);
    }
    for (;;) {
        while (mCreationsServed.load(std::memory_order_acquire) == served && ServerThreadRunning())
            QThread::yieldCurrentThread();
        std::lock_guard<std::mutex> lock(mRequestMutex);
        served = mCreationsServed.load(std::memory_order_acquire);
        const auto found = mResults.find(id);
        if (found != mResults.end()) {
            VexaSignalFeed* feed = found.value();
            mResults.erase(found);
            return feed;
        }
        if (!ServerThreadRunning()) {
            // Not reached while the thread serves what it took before it
            // ended; withdrawn, so that a later run makes no feed nobody holds.
            mPendingCreations.remove(signalGUID, id);
            return nullptr;
        }
    }
}

void VexaSignalServer::DeleteFeed(VexaSignalFeed* pFeed)
{
    if (!pFeed)
        return;
    if (OnServerThread()) {
        DelFeed(pFeed);
        return;
    }
    if (!mPaused.load()) {
        std::lock_guard<std::mutex> lock(mRequestMutex);
        if (ServerThreadRunning()) {
            mPendingDeletions.append(pFeed);
            mDeletionsPosted.fetch_add(1);
            return;
        }
    }
    std::lock_guard<std::mutex> pass(mPassMutex);
    DelFeed(pFeed);
}

void VexaSignalServer::ServeCreations(quint32* binEnd)
{
    if (mCreationsPosted.load() == mCreationsServed.load())
        return;
    std::lock_guard<std::mutex> lock(mRequestMutex);
    for (auto it = mPendingCreations.cbegin(); it != mPendingCreations.cend(); ++it) {
        VexaSignalFeed* feed = nullptr;
        try {
            feed = AddFeed(it.key(), binEnd);
        } catch (const VexaException&) {
            // Already logged by the monitor; the requester gets null and the
            // thread goes on.
        }
        mResults.insert(it.value(), feed);
        mCreationsServed.fetch_add(1, std::memory_order_release);
    }
    mPendingCreations.clear();
    const int posted = mCreationsPosted.load();
    if (mCreationsServed.load() != posted)
        mCreationsServed.store(posted, std::memory_order_release);
}

void VexaSignalServer::ServeDeletions()
{
    if (mDeletionsPosted.load() == mDeletionsServed.load())
        return;
    std::lock_guard<std::mutex> lock(mRequestMutex);
    for (VexaSignalFeed* feed : qAsConst(mPendingDeletions)) {
        if (feed)
            DelFeed(feed);
        mDeletionsServed.fetch_add(1);
    }
    mPendingDeletions.clear();
}

// ---------------------------------------------------------------------------
// The thread

void VexaSignalServer::start(QThread::Priority priority)
{
    if (isRunning()) {
        if (mRunning.load())
            return;
        wait();
    }
    mCurrentBinEnd.store(0);
    mBinCount.store(0);
    mPauseRequested.store(false);
    mPaused.store(false);
    mRunning.store(true);
    mBusy.store(true);
    QThread::start(priority);
    // Neither running nor finished: the thread could not be made.
    if (!isRunning() && !isFinished()) {
        mRunning.store(false);
        mBusy.store(false, std::memory_order_release);
    }
}

void VexaSignalServer::Stop(bool wait)
{
    mRunning.store(false);
    if (!wait || OnServerThread())
        return;
    while (mBusy.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

void VexaSignalServer::RunPass(quint32* start, quint32* end)
{
    const Pass pass = PlanPass(mCache->ProcClock(1), *start, mBinCount.load(), mMsecPerBin.load());
    switch (pass.kind) {
    case Pass::FirstSync:
    case Pass::Resync:
        // The next bins start here; a stream whose reader stood elsewhere
        // is moved there.
        *start = *end = pass.from;
        Sync(start);
        break;
    case Pass::Bins:
        *end = pass.to;
        Update(int(pass.bins), *start, *end, pass.catchUp);
        *start = *end;
        mBinCount.store(mBinCount.load() + pass.bins, std::memory_order_release);
        break;
    case Pass::Idle:
        break;
    }
    mCurrentBinEnd.store(*end, std::memory_order_release);

    ServeCreations(end);
    ServeDeletions();
}

void VexaSignalServer::run()
{
    VexaThreadRegistry::RegisterThread(
        this, QStringLiteral("VexaSignalServer @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    if (mMsecPerBin.load() < 2)
        mMsecPerBin.store(2);

    // The running state was set by start(): a Stop or a Pause that came
    // before this line is honoured.
    quint32 start = 0;
    quint32 end = 0;
    while (mRunning.load()) {
        if (mPauseRequested.load()) {
            mPaused.store(true);
            QThread::msleep(PassMsec);
            continue;
        }
        mPaused.store(false);
        {
            std::lock_guard<std::mutex> pass(mPassMutex);
            RunPass(&start, &end);
        }
        QThread::msleep(PassMsec);
    }

    mPauseRequested.store(false);
    mPaused.store(false);
    VexaThreadRegistry::RemoveThread(this);
    // Requests posted as the loop ended are served before the running state
    // is cleared, under the request mutex the requesters look at it under:
    // none waits for an answer that never comes, no deletion is left over.
    // Last: whoever sees busy clear (acquire) sees everything the thread did.
    for (;;) {
        std::lock_guard<std::mutex> pass(mPassMutex);
        ServeCreations(&end);
        ServeDeletions();
        std::lock_guard<std::mutex> lock(mRequestMutex);
        if (mCreationsPosted.load() == mCreationsServed.load() &&
            mDeletionsPosted.load() == mDeletionsServed.load()) {
            mBusy.store(false, std::memory_order_release);
            break;
        }
    }
}
