/*
 * Runs the network thread that reads instrument traffic, and manages the channels, TCP servers,
 * forwarding exceptions and ignore entries around it. Callers on other threads put channels or
 * entries in mutex-guarded lists and raise a counter; the loop in run() compares each counter with
 * its last mark and does the work on its own thread. A channel is staged as pending, initialised
 * and activated into the read lists, and goes back to pending or on to the zombie list when it
 * fails or is removed. While no thread runs, callers take mRunMutex and make most of these changes
 * themselves.
 */
#include "VexaNetworkManager.h"

#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetUtil.h"
#include "VexaPacketHandler.h"
#include "VexaPktForwarder.h"
#include "VexaSslChannel.h"
#include "VexaTcpChannel.h"
#include "VexaThreadRegistry.h"
#include "VexaUdpChannel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <poll.h>

#include <cerrno>

namespace {

// These strings name the calling method in log entries; Log passes them on as the location text.
const char* const kCtorWhere = "VexaNetworkManager::VexaNetworkManager(VexaPacketHandler *, QObject *)";
const char* const kStartWhere = "bool VexaNetworkManager::Start(QThread::Priority)";
const char* const kStopWhere = "bool VexaNetworkManager::Stop()";
const char* const kClearWhere = "bool VexaNetworkManager::Clear()";
const char* const kRunWhere = "virtual void VexaNetworkManager::run()";
const char* const kAddWhere = "bool VexaNetworkManager::AddIP4Channel(uint32_t, uint16_t, Vexa::IP4Mode, uint8_t)";
const char* const kStageWhere = "void VexaNetworkManager::StageChannel(VexaChannel *)";
const char* const kRemoveChannelsWhere = "void VexaNetworkManager::RemoveChannels(QList<VexaChannel *>)";
const char* const kHasWhere = "bool VexaNetworkManager::HasIP4Channel(quint32, quint16, Vexa::IP4Mode, quint8)";
const char* const kActivatePendingWhere = "void VexaNetworkManager::ActivatePendingChannels()";
const char* const kActivateWhere = "bool VexaNetworkManager::ActivateChannel(VexaChannel *)";
const char* const kActivateIP4Where = "bool VexaNetworkManager::ActivateIP4Channel(VexaIP4Channel *)";
const char* const kDeactivateWhere = "bool VexaNetworkManager::DeactivateChannel(VexaChannel *)";
const char* const kDeleteZombiesWhere = "void VexaNetworkManager::DeleteZombieChannels()";
const char* const kCheckDeleteWhere = "quint32 VexaNetworkManager::CheckDeleteList(quint32)";
const char* const kDeleteChanWhere = "void VexaNetworkManager::DeleteChanWithChecks(VexaChannel *)";
const char* const kAddFwdWhere = "bool VexaNetworkManager::AddFwdExceptionHndlr(quint8, VexaPacketHandler *, bool)";
const char* const kAddIgnoredWhere = "bool VexaNetworkManager::AddIgnored(quint32, quint8, bool)";
const char* const kAddTcpServerWhere = "bool VexaNetworkManager::AddTcpServer(quint32, quint16, bool)";
const char* const kNewTcpWhere = "void VexaNetworkManager::HandleNewTcpConnection()";
const char* const kRemTcpClientWhere = "void VexaNetworkManager::RemTcpClient(VexaChannel *)";
const char* const kDeleteTcpServersWhere =
    "void VexaNetworkManager::DeleteTcpServers(QMultiHash<quint32, quint16> &)";

// This one limit bounds the wait for the thread to appear in Start, the wait after Stop, and each
// WaitForCount call, so an operation made of several waits can take a multiple of it.
const int kWaitMsec = 3000;
const int kHousekeepingMsec = 200;
const int kRateMsec = 50;
const int kMsecPerDay = 86400000;
// ReadChannels hands this limit to each data channel's Recv once per pass. The configuration and
// forwarding channels get the much smaller kCfgBudget, so that one busy channel gives way to the
// others.
const int kDataBudget = 50000;
// Longest wait between passes: what TCP channels, requests and rates wait at
// most for when no datagram arrives.
const int kIdleMsec = 1;
const int kCfgBudget = 500;
const quint8 kTcpClientInfo =
    Vexa::InfoCfgAckIn | Vexa::InfoCfgAckOut | Vexa::InfoCfgReqIn | Vexa::InfoCfgReqOut;  // 0x66

QString IP4Text(quint32 ip4) { return QHostAddress(ip4).toString(); }

// This thread runs at a real-time priority where permitted, and a yield
// there hands the core to no ordinary thread: waiting for the thread that
// moves the channels over (beside CPU hogs, for up to a second) it would
// hold a core from every other program. It sleeps between looks instead.
void PauseOnNetThread() { QThread::usleep(100); }

// The lists are used later to move and delete channels, so a pointer entered twice would be
// handled twice. The scan is linear, which suits short lists.
void AppendUnique(QList<VexaChannel*>& list, VexaChannel* channel)
{
    if (!list.contains(channel))
        list.append(channel);
}

// A copy of a list for a caller of another thread, taken under the list's
// lock and sharing nothing with it: Qt looks whether a list is shared with a
// relaxed load, so a shallow copy read after the lock while this thread
// changes the list in place would race with it.
QList<VexaChannel*> OwnCopy(const QList<VexaChannel*>& list)
{
    QList<VexaChannel*> copy = list;
    copy.detach();
    return copy;
}

// Both sides are widened to 64 bits before comparing. Otherwise a negative target would be
// converted to unsigned, and a count of 0 would pass as less than -1, which turns into 4294967295.
bool Compare(quint32 value, int target, VexaNetworkManager::CountCompare compare)
{
    const qint64 v = qint64(value);
    switch (compare) {
    case VexaNetworkManager::EqualTo: return v == target;
    case VexaNetworkManager::LessThan: return v < target;
    case VexaNetworkManager::GreaterThan: return v > target;
    }
    return false;
}

} // namespace

// A null handler throws before the forwarder is created, so nothing is left behind. The forwarder
// and the server handler both receive a pointer to this object's mMetrics. The manager deletes the
// forwarder but not the server handler.
VexaNetworkManager::VexaNetworkManager(VexaPacketHandler* serverHandler, QObject* parent)
    : QThread(parent)
    , mServerHandler(serverHandler)
{
    if (!serverHandler) {
        const QString message = QStringLiteral("VexaPacketHandler arg was NULL!");
        Log(VexaLogger::LOG_ERROR, message, kCtorWhere);
        throw VexaException(message, QStringLiteral("VexaNetworkManager::VexaNetworkManager(VexaPacketHandler *, "
                                                    "QObject *)"));
    }
    mForwarder = new VexaPktForwarder(&mMetrics);
    mServerHandler->SetMetrics(&mMetrics);
}

// The order matters. The thread is stopped first, so that the loop no longer uses the channels.
// The servers are closed before mActiveMutex is taken, because RemoveChannels locks that mutex
// itself. The forwarder goes last, since deleting the channels still clears its targets.
VexaNetworkManager::~VexaNetworkManager()
{
    if (isRunning())
        Stop();
    CloseAllTcpServers();
    {
        std::lock_guard<std::mutex> active(mActiveMutex);
        DeleteAllChannels_UNPROTECTED();
    }
    delete mForwarder;
}

void VexaNetworkManager::Log(int level, const QString& message, const char* where) const
{
    VexaLogger::Log(int(gAppID), level, message, QLatin1String(where), false);
}

// mNetThread is set while run() is in charge and null outside that time, so this is false for
// every thread until the loop has taken mRunMutex.
bool VexaNetworkManager::OnNetThread() const
{
    QThread* net = mNetThread.load();
    return net && net == QThread::currentThread();
}

// The lower-case forms start the bare thread. They neither move staged channels over nor wait for
// the loop, both of which Start does.
void VexaNetworkManager::start(QThread::Priority priority) { QThread::start(priority); }

void VexaNetworkManager::start() { QThread::start(); }

// ---------------------------------------------------------------- life

bool VexaNetworkManager::Start(QThread::Priority priority)
{
    // A second Start logs an error but reports true, because the thread the caller asked for
    // exists.
    if (isRunning()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not start VexaNetworkManger - it is already running"),
            kStartWhere);
        return true;
    }
    QElapsedTimer startTime;
    startTime.start();
    Log(VexaLogger::LOG_INFO, QStringLiteral("VexaNetworkManger STARTING..."), kStartWhere);
    // The new thread waits until the channels are moved over to it.
    mMovingChannels = true;
    QThread::start(priority);
    QElapsedTimer wait;
    wait.start();
    // run() publishes mNetThread only once it holds mRunMutex, so the pointer can stay null while
    // another thread makes a change under that mutex.
    while (!mNetThread.load() && wait.elapsed() < kWaitMsec)
        QThread::yieldCurrentThread();
    QThread* net = mNetThread.load();
    if (!net) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("network manager thread failed to start terminating..."),
            kStartWhere);
        if (isRunning()) {
            // The thread never announced itself within the limit, so it is ended by force. The
            // moving flag is cleared afterwards, so that it does not hold up a later run.
            terminate();
            wait.restart();
            QThread::wait(kWaitMsec);
        }
        mMovingChannels = false;
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not start VexaNetworkManger run thread"), kStartWhere);
        return false;
    }

    Log(VexaLogger::LOG_DEBUG, QStringLiteral("waiting form MUTEX to move new channels to run thread"), kStartWhere);
    {
        // Both lists stay locked from the collection to the last move, so no channel can be added
        // or deleted in between.
        std::lock_guard<std::mutex> active(mActiveMutex);
        std::lock_guard<std::mutex> pending(mPendingMutex);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("new channel mutex LOCKED"), kStartWhere);
        // Channels staged while no thread existed live on this thread; so do
        // the active ones that a previous run handed back when it ended.
        QList<VexaChannel*> moving;
        // Qt lets an object be pushed to another thread only from the thread it lives on, so
        // channels that belong elsewhere are left alone.
        for (VexaChannel* c : qAsConst(mPendingChans))
            if (c->thread() == QThread::currentThread())
                AppendUnique(moving, c);
        for (VexaChannel* c : qAsConst(mActiveChans))
            if (c->thread() == QThread::currentThread())
                AppendUnique(moving, c);
        if (!moving.isEmpty()) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("moving [%1] channel to run thread").arg(moving.size()),
                kStartWhere);
            for (VexaChannel* c : qAsConst(moving))
                c->moveToThread(net);
        }
        // Clearing the flag releases run(), which waits for it before its first activation. By now
        // every collected channel lives on the network thread.
        mMovingChannels = false;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("new channel mutex UNLOCKED"), kStartWhere);
    // The loop may have taken its staging mark already. Raising the counter after the move
    // guarantees an activation pass that sees the moved channels.
    ++mStagingCnt;
    Log(VexaLogger::LOG_INFO, QStringLiteral("VexaNetworkManger - RUNNING in [%1]msec").arg(startTime.elapsed()),
        kStartWhere);
    return true;
}

// Holds mRunMutex for as long as the loop lives; that tells other threads that channels and
// handlers are now this thread's to change. Each pass handles events, queued requests, timed work,
// reading and then a short wait.
void VexaNetworkManager::run()
{
    QThread* self = QThread::currentThread();
    VexaThreadRegistry::RegisterThread(
        self, QStringLiteral("VexaNetworkManager @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    RaiseIntakePriority();
    mKeepRunning = true;
    bool locked = false;
    // try_lock in a loop, rather than a blocking lock, lets a cleared mKeepRunning end the wait.
    // In that case the body is skipped and the thread just leaves the registry.
    while (!(locked = mRunMutex.try_lock()) && mKeepRunning)
        PauseOnNetThread();

    if (locked) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network thread - STARTING..."), kRunWhere);
        mLoopPasses = 0;
        mNetThread = self;
        while (mMovingChannels)
            PauseOnNetThread();

        QElapsedTimer clock;
        clock.start();
        // Starting from 0 deletes whatever was marked while no thread ran. The staging mark is
        // read before the activation below, so a channel staged during that activation still
        // triggers another pass.
        mZombieMark = CheckDeleteList(0);
        mStagingMark = mStagingCnt;
        mRetryPending = false;
        if (mStagingMark != 0)
            ActivatePendingChannels();
        mIsRunning = true;
        int housekeepingTime = 0;
        int rateTime = 0;

        while (mKeepRunning) {
            // The channels and their sockets live on this thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Folding the clock into one day keeps the time within an int: at most 86,399,999, far
            // below the limit of 2,147,483,647. The differences are taken with DtMsec24 instead of
            // a plain subtraction, because the value starts again at 0 each day.
            const int now = int(clock.elapsed() % kMsecPerDay);
            TakeRequests();
            if (DtMsec24(now, housekeepingTime) > kHousekeepingMsec) {
                // Channels that could not bind are tried again at this pace.
                if (mRetryPending) {
                    // The flag is lowered before the call because ActivatePendingChannels raises
                    // it again for each channel that still cannot be initialised.
                    mRetryPending = false;
                    ActivatePendingChannels();
                }
                housekeepingTime = now;
            }
            if (DtMsec24(now, rateTime) > kRateMsec) {
                mMetrics.UpdateRates();
                rateTime = now;
            }
            // Data channels are read first in each pass. The first two lists feed the server
            // handler, while the channels that carry forwarding bits feed the forwarder.
            ReadChannels(mDataReadChans, mServerHandler, kDataBudget);
            ReadChannels(mCfgReadChans, mServerHandler, kCfgBudget);
            ReadChannels(mFwdReadChans, mForwarder, kCfgBudget);
            ++mLoopPasses;
            WaitForData(kIdleMsec);
        }

        // Zombies marked since the last pass are deleted while mNetThread is still set, because
        // DeleteZombieChannels refuses to work once OnNetThread is false.
        CheckDeleteList(mZombieMark);
        mIsRunning = false;
        mNetThread = nullptr;
        // Hand the remaining channels back to the owner's thread, so that it
        // can delete them cleanly or a later Start can move them again.
        MoveChannels(self, thread());
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network thread - DONE"), kRunWhere);
        // The mutex is released only after the channels have been handed back, so whoever takes it
        // next finds them on the owner's thread.
        mRunMutex.unlock();
    }
    VexaThreadRegistry::RemoveThread(self);
}

// Sleeps until a channel can be read or msec has passed. Only readiness for input is watched;
// which descriptor woke it is not recorded, since ReadChannels asks every channel anyway.
void VexaNetworkManager::WaitForData(int msec)
{
    // Waking as a datagram arrives, rather than after a fixed sleep, leaves
    // the socket's whole receive buffer to cover the times this thread does
    // not get a core.
    std::vector<pollfd>& fds = mWaitFds;
    // The vector is a member, so clearing it keeps its memory and a pass needs no new allocation
    // once the vector has grown.
    fds.clear();
    for (const QList<VexaChannel*>* list : {&mDataReadChans, &mCfgReadChans, &mFwdReadChans}) {
        for (VexaChannel* c : *list) {
            // Bytes already taken out of the kernel into a channel's own buffer would not wake
            // poll, so the wait is skipped altogether.
            if (c->HasBufferedData())
                return;
            const int fd = c->WaitDescriptor();
            if (fd >= 0)
                fds.push_back(pollfd{fd, POLLIN, 0});
        }
    }
    // Without a descriptor there is nothing to poll, and the sleep keeps the loop from spinning on
    // a core.
    if (fds.empty()) {
        QThread::msleep(unsigned(msec));
        return;
    }
    // A signal can interrupt the wait, which then starts again with the full time. Any other error
    // ends it, and the next pass goes on as after a timeout.
    while (poll(fds.data(), nfds_t(fds.size()), msec) < 0 && errno == EINTR) {
    }
}

// Additions are carried out before removals. When both kinds are waiting in one pass, the list
// ends up empty whichever was asked for first.
void VexaNetworkManager::TakeRequests()
{
    // Each request kind is a counter compared with the mark of the last one
    // carried out, so a pass without requests costs a few loads.
    const quint32 staging = mStagingCnt;
    if (staging != mStagingMark) {
        mStagingMark = staging;
        ActivatePendingChannels();
    }
    mFwdAddMark = CheckSpecialFwdHandlerAdds(mFwdAddMark);
    mIgnoreAddMark = CheckIgnoreListAdds(mIgnoreAddMark);
    mZombieMark = CheckDeleteList(mZombieMark);
    mFwdRemMark = CheckSpecialFwdHandlerRems(mFwdRemMark);
    mIgnoreRemMark = CheckIgnoreListRems(mIgnoreRemMark);
    mMetrics.HandleResetReqs();
}

// Has to run on the thread named by from, because a QObject can be pushed away only by the thread
// it lives on.
void VexaNetworkManager::MoveChannels(QThread* from, QThread* to)
{
    // The lock order here, active, then pending, then zombie, holds wherever the class nests these
    // mutexes. mTcpMutex is taken inside active or pending as well, never around them. Reversing a
    // pair could make two threads wait for each other.
    std::lock_guard<std::mutex> active(mActiveMutex);
    std::lock_guard<std::mutex> pending(mPendingMutex);
    // The same channel can be in more than one list, for example marked as a zombie while still
    // active, so the lists are merged without duplicates before the move.
    QList<VexaChannel*> all = mActiveChans;
    for (VexaChannel* c : qAsConst(mPendingChans))
        AppendUnique(all, c);
    {
        std::lock_guard<std::mutex> zombies(mZombieMutex);
        for (VexaChannel* c : qAsConst(mZombieChans))
            AppendUnique(all, c);
    }
    for (VexaChannel* c : qAsConst(all))
        if (c->thread() == from)
            c->moveToThread(to);
}

// The return value says whether the thread is still running, so false is the good outcome. A call
// from the network thread is refused, since the thread would wait for its own end.
bool VexaNetworkManager::Stop()
{
    if (QThread::currentThread() == this) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Cannot call Stop() from within network thread"), kStopWhere);
        return isRunning();
    }
    Log(VexaLogger::LOG_INFO, QStringLiteral("Network manager - STOPPING..."), kStopWhere);
    mKeepRunning = false;
    WaitTH(this, false, kWaitMsec);
    if (isRunning()) {
        Log(VexaLogger::LOG_INFO, QStringLiteral("Network manager - TERMINATING..."), kStopWhere);
        terminate();
        QThread::wait(kWaitMsec);
        // A terminated thread does not reach the end of run(), so the two values normally reset
        // there are reset here.
        mNetThread = nullptr;
        mIsRunning = false;
    } else {
        Log(VexaLogger::LOG_INFO, QStringLiteral("Network manager - STOPPED"), kStopWhere);
    }
    return isRunning();
}

// Empties the manager in three steps, each confirmed by a wait of up to 3 seconds, so the worst
// case is about 9 seconds. The first step that times out ends the call with false and leaves the
// later ones undone. Ignore entries are not touched; RemIgnored handles those.
bool VexaNetworkManager::Clear()
{
    RemoveAllChannels();
    if (!WaitForChannelCount(0, EqualTo)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to clear all channels"), kClearWhere);
        return false;
    }
    CloseAllTcpServers();
    if (!WaitForTcpServerCount(0, EqualTo)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to close TCP servers"), kClearWhere);
        return false;
    }
    if (SpecialFwdHandlerCnt() == 0)
        return true;
    RemSpecialFwdHandlers();
    if (WaitForSpecialFwdHandlerCount(0, EqualTo))
        return true;
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to remove all special forward handlers"), kClearWhere);
    return false;
}

// The network thread carries out the changes being waited for, so it gets false at once instead of
// waiting for itself. The count is tested before the clock, so a condition that already holds
// succeeds immediately. The count function is called without a lock, and those passed in take
// their own.
bool VexaNetworkManager::WaitForCount(const std::function<quint32()>& count, int target, CountCompare compare)
{
    if (OnNetThread())
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (Compare(count(), target, compare))
            return true;
        if (timer.elapsed() >= kWaitMsec)
            return false;
        QThread::yieldCurrentThread();
    }
}

// ---------------------------------------------------------------- channels, any thread

bool VexaNetworkManager::AddIP4Channel(quint32 address, quint16 port, Vexa::IP4Mode mode, quint8 info)
{
    // True means that the channel was created and handed to StageChannel, not that it is open:
    // binding or connecting comes later on the network thread. A constructor that throws ends in
    // the same false as a mode without a channel class.
    VexaChannel* channel = nullptr;
    QString text;
    try {
        if (mode == Vexa::IP4ModeSsl) {
            text = QStringLiteral("Adding new TCP-SSL chan - ip4[%1]").arg(IP4Text(address));
            channel = new VexaSslChannel(address, port, info, nullptr);
        } else if (mode == Vexa::IP4ModeTcp) {
            text = QStringLiteral("Adding new TCP chan - ip4[%1]").arg(IP4Text(address));
            channel = new VexaTcpChannel(address, port, info, nullptr);
        } else if (mode == Vexa::IP4ModeUdp) {
            const quint32 subnet = address == Vexa::LocalhostIP4 ? address : (address & 0xFFFFFF00u);
            text = QStringLiteral("Adding new UDP chan - subnet[%1]").arg(IP4Text(subnet));
            channel = new VexaUdpChannel(address, port, info, false, nullptr);
        }
        if (!text.isEmpty())
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("%1 port[%2] info[%3]").arg(text).arg(port).arg(InfoTypesStr(info)), kAddWhere);
    } catch (const VexaException&) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Caught exception while trying to create VexaChannel type[%1]").arg(Vexa::IP4ModeLabel(mode)),
            kAddWhere);
        channel = nullptr;
    }
    if (channel) {
        StageChannel(channel);
        return true;
    }
    // Modes of 4 and up are reported as invalid. What remains is a constructor that threw, or mode
    // 2, which matches no branch above and has the label "-".
    if (quint32(mode) >= 4)
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Channel mode[%1] is invalid").arg(quint32(mode)), kAddWhere);
    else
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not create [%1] channels for info types[%2] on subnet[%3] port[%4]")
                .arg(Vexa::IP4ModeLabel(mode), InfoTypesStr(info), IP4Text(address))
                .arg(port),
            kAddWhere);
    return false;
}

// Must be called on the thread the channel lives on, because only that thread can push it
// elsewhere. A refused channel is neither listed nor deleted.
void VexaNetworkManager::StageChannel(VexaChannel* channel)
{
    if (!channel || channel->thread() != QThread::currentThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Cannot stage a channel from thread that doesn't own it"),
            kStageWhere);
        return;
    }
    // One load serves both the test and the move, so the two cannot disagree when the loop starts
    // or ends in between.
    QThread* net = mNetThread.load();
    if (QThread::currentThread() != net) {
        if (net) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("moving new channel to network thread"), kStageWhere);
            // The move comes before the channel enters the pending list, because activation skips
            // any channel that does not yet live on the network thread. With no network thread the
            // channel stays here until Start moves it.
            channel->moveToThread(net);
        } else {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                            QStringLiteral("Can't move VexaChannel to network thread - it doesn't exist"), QString(),
                            false);
        }
    }
    {
        std::lock_guard<std::mutex> pending(mPendingMutex);
        if (!mPendingChans.contains(channel)) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Staging new channel..."), kStageWhere);
            mPendingChans.append(channel);
        }
        AppendUnique(mPendingIP4Chans, channel);
    }
    // The counter goes up after the list has been filled. In the reverse order the loop could note
    // the new count, find nothing and not look again.
    ++mStagingCnt;
}

void VexaNetworkManager::MarkPending(VexaChannel* channel)
{
    QList<VexaChannel*> one{channel};
    MarkPendings(one);
}

// Lists the channels without changing their thread, so they have to live on the network thread for
// activation to take them up. Null and repeated entries are skipped.
void VexaNetworkManager::MarkPendings(QList<VexaChannel*>& channels)
{
    {
        std::lock_guard<std::mutex> pending(mPendingMutex);
        for (VexaChannel* c : qAsConst(channels)) {
            if (!c)
                continue;
            AppendUnique(mPendingChans, c);
            AppendUnique(mPendingIP4Chans, c);
        }
    }
    ++mStagingCnt;
}

void VexaNetworkManager::MarkZombie(VexaChannel* channel)
{
    QList<VexaChannel*> one{channel};
    MarkZombies(one);
}

// Marks channels for deletion but leaves them in the active and pending lists until
// DeleteChannel_UNPROTECTED takes them out. A channel marked several times is listed once.
void VexaNetworkManager::MarkZombies(QList<VexaChannel*>& channels)
{
    {
        std::lock_guard<std::mutex> zombies(mZombieMutex);
        for (VexaChannel* c : qAsConst(channels))
            if (c)
                AppendUnique(mZombieChans, c);
    }
    // Raised after the list is filled, since CheckDeleteList reads the counter first and takes the
    // list afterwards.
    ++mZombieCnt;
}

bool VexaNetworkManager::RemoveIP4Channel(quint32 subnet, quint16 port, Vexa::IP4Mode mode)
{
    QList<const VexaIP4Channel*> candidates;
    if (mode == Vexa::IP4ModeSsl)
        candidates = ActiveSslChannels();
    else if (mode == Vexa::IP4ModeTcp)
        candidates = ActiveTcpChannels();
    else if (mode == Vexa::IP4ModeUdp)
        candidates = ActiveUdpChannels();
    QList<VexaChannel*> matching;
    // The subnet is compared as it stands, without masking, so the caller has to pass the same
    // form that SubnetIP4() returns.
    for (const VexaIP4Channel* c : qAsConst(candidates))
        if (c->SubnetIP4() == subnet && c->Port() == port)
            matching.append(const_cast<VexaIP4Channel*>(c));
    if (!matching.isEmpty())
        MarkZombies(matching);
    // Marking is all this does; the deletion comes later on the network
    // thread, so there is no success to report yet.
    return false;
}

void VexaNetworkManager::RemoveChannels(QList<VexaChannel*> channels)
{
    // With the thread gone and the mutex free, the caller deletes the channels itself. Holding
    // mRunMutex keeps a thread started meanwhile waiting at the top of run() until the deletion is
    // over.
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> active(mActiveMutex);
            DeleteChannels_UNPROTECTED(channels);
        }
        mRunMutex.unlock();
        return;
    }
    if (!isRunning())
        Log(VexaLogger::LOG_WARNING, QStringLiteral("No thread to execute action"), kRemoveChannelsWhere);
    // With no thread to act on them the marks are not lost: the next run begins with
    // CheckDeleteList(0), which deletes everything marked before it.
    MarkZombies(channels);
}

// The pending channels are dealt with first, so that the network thread cannot activate one of
// them after the list of active channels has been copied.
void VexaNetworkManager::RemoveAllChannels()
{
    ClearPendingChannels();
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> active(mActiveMutex);
            DeleteAllChannels_UNPROTECTED();
        }
        mRunMutex.unlock();
        return;
    }
    QList<VexaChannel*> active = ActiveChannels();
    MarkZombies(active);
}

// Returns how many channels left the pending list, including those merely marked for deletion
// because they live on another thread. Channels of the calling thread are deleted on the spot.
quint32 VexaNetworkManager::ClearPendingChannels()
{
    quint32 taken = 0;
    QList<VexaChannel*> elsewhere;
    {
        std::lock_guard<std::mutex> pending(mPendingMutex);
        while (!mPendingChans.isEmpty()) {
            VexaChannel* c = mPendingChans.takeLast();
            mPendingIP4Chans.removeAll(c);
            ++taken;
            if (c->thread() == QThread::currentThread())
                DeleteChanWithChecks(c);
            else
                elsewhere.append(c);
        }
        mPendingIP4Chans.clear();
    }
    if (!elsewhere.isEmpty())
        MarkZombies(elsewhere);
    return taken;
}

// The copied list is the caller's own but the channels are not: the network thread may delete one
// at any time after the lock is released.
QList<VexaChannel*> VexaNetworkManager::ActiveChannels() const
{
    std::lock_guard<std::mutex> active(mActiveMutex);
    return OwnCopy(mActiveChans);
}

QList<const VexaIP4Channel*> VexaNetworkManager::ActiveIP4Channels() const
{
    std::lock_guard<std::mutex> active(mActiveMutex);
    QList<const VexaIP4Channel*> list;
    for (VexaChannel* c : mActiveIP4Chans)
        if (const VexaIP4Channel* ip4 = ToIP4(c))
            list.append(ip4);
    return list;
}

// Filters a snapshot taken by ActiveIP4Channels, so the mutex is already free while the modes are
// compared.
QList<const VexaIP4Channel*> VexaNetworkManager::ActiveUdpChannels() const
{
    QList<const VexaIP4Channel*> list;
    for (const VexaIP4Channel* c : ActiveIP4Channels())
        if (c->Mode() == Vexa::IP4ModeUdp)
            list.append(c);
    return list;
}

QList<const VexaIP4Channel*> VexaNetworkManager::ActiveTcpChannels() const
{
    QList<const VexaIP4Channel*> list;
    for (const VexaIP4Channel* c : ActiveIP4Channels())
        if (c->Mode() == Vexa::IP4ModeTcp)
            list.append(c);
    return list;
}

QList<const VexaIP4Channel*> VexaNetworkManager::ActiveSslChannels() const
{
    QList<const VexaIP4Channel*> list;
    for (const VexaIP4Channel* c : ActiveIP4Channels())
        if (c->Mode() == Vexa::IP4ModeSsl)
            list.append(c);
    return list;
}

QList<VexaChannel*> VexaNetworkManager::PendingChannels() const
{
    std::lock_guard<std::mutex> pending(mPendingMutex);
    return OwnCopy(mPendingChans);
}

// Activation moves a channel from pending to active while holding both of these mutexes, so taking
// both here means that a channel on its way across is not missed.
QList<VexaChannel*> VexaNetworkManager::AllChannels() const
{
    std::lock_guard<std::mutex> active(mActiveMutex);
    std::lock_guard<std::mutex> pending(mPendingMutex);
    return OwnCopy(mActiveChans + mPendingChans);
}

QList<VexaIP4Channel*> VexaNetworkManager::AllIP4Channels() const
{
    std::lock_guard<std::mutex> active(mActiveMutex);
    std::lock_guard<std::mutex> pending(mPendingMutex);
    QList<VexaIP4Channel*> all;
    for (VexaChannel* c : mActiveIP4Chans + mPendingIP4Chans)
        if (VexaIP4Channel* ip4 = ToIP4(c))
            all.append(ip4);
    return all;
}

quint32 VexaNetworkManager::ActiveChannelCount() const
{
    std::lock_guard<std::mutex> active(mActiveMutex);
    return quint32(mActiveChans.size());
}

// A single shared bit is enough for a match, and a mask of 0 matches nothing. Active channels come
// first in the combined list, so they win over pending ones with the same target.
VexaIP4Channel* VexaNetworkManager::IP4Channel(quint32 address, quint8 infoMask) const
{
    const QList<VexaIP4Channel*> all = AllIP4Channels();
    for (VexaIP4Channel* c : all)
        if ((c->Info() & infoMask) && c->TargetIP4() == address)
            return c;
    return nullptr;
}

bool VexaNetworkManager::HasIP4Channel(quint32 address, quint16 port, Vexa::IP4Mode mode, quint8 info) const
{
    const quint32 target =
        (address == Vexa::LocalhostIP4 || mode != Vexa::IP4ModeUdp) ? address : (address | 0xFFu);
    const QList<const VexaIP4Channel*> active = ActiveIP4Channels();
    // The info byte has to be equal as a whole, with the bits that activation adds: a channel
    // staged with 0x08 (CfgAckFwd) carries 0x0A once it is active.
    for (const VexaIP4Channel* c : active)
        if (c->TargetIP4() == target && c->Port() == port && c->Info() == info && c->Mode() == mode)
            return true;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Channel Not Found: IP4[%1] Port[%2]").arg(IP4Text(address)).arg(port),
        kHasWhere);
    return false;
}

bool VexaNetworkManager::WaitForChannelCount(int count, CountCompare compare)
{
    return WaitForCount([this] { return ActiveChannelCount(); }, count, compare);
}

bool VexaNetworkManager::IsIP4(VexaChannel* channel)
{
    return qobject_cast<VexaIP4Channel*>(channel) != nullptr;
}

// qobject_cast yields null for a null pointer as well as for another type, so callers can pass the
// result on and test it once.
VexaIP4Channel* VexaNetworkManager::ToIP4(VexaChannel* channel)
{
    return qobject_cast<VexaIP4Channel*>(channel);
}

VexaTcpChannel* VexaNetworkManager::ToTcp(VexaChannel* channel)
{
    return qobject_cast<VexaTcpChannel*>(channel);
}

// ---------------------------------------------------------------- channels, network thread

void VexaNetworkManager::ActivatePendingChannels()
{
    // Initialising opens sockets, which belong to the thread they are used on, so other threads
    // are turned away.
    if (!OnNetThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaChannel can only be activated from the network thread."),
            kActivatePendingWhere);
        return;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Waiting for MUTEX to activate new channels..."), kActivatePendingWhere);
    // Only this thread deletes channels that live on it, so the ones taken
    // here stay valid while they are initialised without a lock (a TCP
    // connect may take a second, which must not block the list readers).
    QList<VexaChannel*> ours;
    {
        std::lock_guard<std::mutex> pending(mPendingMutex);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("new channel mutex LOCKED"), kActivatePendingWhere);
        if (!mPendingChans.isEmpty())
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("Attempting to activate [%1]channels").arg(mPendingChans.size()),
                kActivatePendingWhere);
        // Walking from the back means that the channels staged last are tried first. Those living
        // on another thread stay in the list for a later pass.
        for (int i = mPendingChans.size() - 1; i >= 0; --i) {
            VexaChannel* c = mPendingChans.at(i);
            if (c->thread() != QThread::currentThread())
                Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not activate Channel - not in run thread"),
                    kActivatePendingWhere);
            else
                ours.append(c);
        }
    }
    for (VexaChannel* c : qAsConst(ours)) {
        // Which channel: a start adds four, and four alike lines said nothing.
        const VexaIP4Channel* ip4 = ToIP4(c);
        const QString which =
            ip4 ? QStringLiteral(" [%1:%2]").arg(ip4->LocalAddr().toString()).arg(ip4->Port()) : QString();
        Log(VexaLogger::LOG_CORE, QStringLiteral("Attempting to add new Vexa channel") + which, kActivatePendingWhere);
        // A channel that is already valid, such as an accepted connection whose socket is open,
        // keeps its socket and goes straight to activation.
        if (!c->IsValid()) {
            Log(VexaLogger::LOG_CORE, QStringLiteral("Initializing new Vexa channel") + which, kActivatePendingWhere);
            try {
                c->Init();
            } catch (const VexaException&) {
                // A UDP channel that cannot bind again stays pending and is
                // tried at the next pass; the channel has logged why.
            }
        }
        if (!c->IsValid()) {
            // The channel stays in the pending list, and the flag makes the main loop try again at
            // its housekeeping pace of 200 ms.
            mRetryPending = true;
            continue;
        }
        bool present = false;
        bool activated = false;
        {
            // Both locks are held across the change of lists, so a reader that takes both sees the
            // channel in one of them.
            std::lock_guard<std::mutex> active(mActiveMutex);
            std::lock_guard<std::mutex> pending(mPendingMutex);
            // Another thread may have emptied the pending list while Init ran without the lock.
            // The channel is then marked as a zombie, and activating it would revive something
            // that is about to be deleted.
            present = mPendingChans.removeAll(c) > 0;
            mPendingIP4Chans.removeAll(c);
            if (present) {
                Log(VexaLogger::LOG_CORE, QStringLiteral("Adding new Vexa channel") + which, kActivatePendingWhere);
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Activating channel"), kActivateWhere);
                activated = ActivateIP4Channel_UNPROTECTED(ToIP4(c));
            }
        }
        // The channel has left the pending list and entered no other, so this is the last chance
        // to delete it.
        if (present && !activated) {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not activate VexaChannel"), kActivatePendingWhere);
            DeleteChanWithChecks(c);
        }
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("new channel mutex UNLOCKED"), kActivatePendingWhere);
}

bool VexaNetworkManager::ActivateChannel(VexaChannel* channel)
{
    if (!OnNetThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaChannel can only be activated from the network thread."),
            kActivateWhere);
        return false;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Activating channel"), kActivateWhere);
    return ActivateIP4Channel(ToIP4(channel));
}

bool VexaNetworkManager::ActivateIP4Channel(VexaIP4Channel* channel)
{
    if (!OnNetThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaChannel can only be activated from the network thread."),
            kActivateIP4Where);
        return false;
    }
    std::lock_guard<std::mutex> active(mActiveMutex);
    return ActivateIP4Channel_UNPROTECTED(channel);
}

// The caller holds mActiveMutex. The channel is entered in one list per info bit and in the
// summary and read lists; false means that nothing was listed.
bool VexaNetworkManager::ActivateIP4Channel_UNPROTECTED(VexaIP4Channel* channel)
{
    if (!channel)
        return false;
    if (channel->thread() != QThread::currentThread()) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Cannot activate VexaChannel because it is not in the run() thread"),
            kActivateIP4Where);
        return false;
    }
    const quint8 info = channel->Info();
    // The target lists are gathered before anything is appended, so a channel without a known info
    // bit is refused with the lists unchanged.
    QList<QList<VexaChannel*>*> lists;
    if (info & Vexa::InfoDataIn)
        lists << &mDataInChans;
    if (info & Vexa::InfoCfgAckIn)
        lists << &mCfgAckInChans;
    if (info & Vexa::InfoCfgReqIn)
        lists << &mCfgReqInChans;
    if (info & Vexa::InfoDataOut)
        lists << &mDataOutChans;
    if (info & Vexa::InfoCfgAckOut)
        lists << &mCfgAckOutChans;
    if (info & Vexa::InfoCfgReqOut)
        lists << &mCfgReqOutChans;
    // A forwarding channel also carries out what it forwards, which is what
    // the forwarder matches the targets against.
    if (info & Vexa::InfoCfgAckFwd) {
        lists << &mFwdReadChans;
        channel->SetInfo(channel->Info() | Vexa::InfoCfgAckOut);
    }
    if (info & Vexa::InfoCfgReqFwd) {
        lists << &mFwdReadChans;
        channel->SetInfo(channel->Info() | Vexa::InfoCfgReqOut);
    }
    if (lists.isEmpty()) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("VexaChannel info types not recornized - types[%1].").arg(int(info)), kActivateIP4Where);
        return false;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("adding channel to active lists"), kActivateIP4Where);
    for (QList<VexaChannel*>* list : qAsConst(lists))
        list->append(channel);
    // DataIn decides the read path: a channel with 0x70 is read from the data list and its
    // configuration traffic comes along, while 0x66 goes to the configuration list. Channels that
    // only send are put there too, so that a lost connection is noticed by the read pass.
    if (info & Vexa::InfoDataIn)
        mDataReadChans.append(channel);
    else if (!(info & Vexa::InfoFwdMask))
        mCfgReadChans.append(channel);
    mActiveChans.append(channel);
    if (info & Vexa::InfoInMask)
        mInChans.append(channel);
    // A forwarding channel that returns after a deactivation already carries the out bits added
    // above. The test of the forwarding bits is what still keeps it from becoming a target of the
    // forwarder.
    if ((info & Vexa::InfoOutMask) && !(info & Vexa::InfoFwdMask)) {
        mOutChans.append(channel);
        mForwarder->AddFwdTarget(channel);
    }
    mActiveIP4Chans.append(channel);
    return true;
}

// Needs mActiveMutex held. Every list is searched, whatever the channel's info bits are now, so no
// pointer stays behind when the bits have changed since activation.
void VexaNetworkManager::RemoveFromActiveLists_UNPROTECTED(VexaChannel* channel)
{
    for (QList<VexaChannel*>* list :
         {&mActiveChans, &mActiveIP4Chans, &mInChans, &mOutChans, &mDataReadChans, &mCfgReadChans, &mDataInChans,
          &mCfgAckInChans, &mCfgReqInChans, &mFwdReadChans, &mDataOutChans, &mCfgAckOutChans, &mCfgReqOutChans})
        list->removeAll(channel);
    mForwarder->RemFwdTarget(channel);
}

bool VexaNetworkManager::DeactivateChannel(VexaChannel* channel)
{
    if (!OnNetThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaChannel can only be deactivated from the network thread."),
            kDeactivateWhere);
        return false;
    }
    if (!channel)
        return false;
    {
        std::lock_guard<std::mutex> active(mActiveMutex);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("removing channel from all active lists"), kDeactivateWhere);
        RemoveFromActiveLists_UNPROTECTED(channel);
    }
    // From here there are two ways on. An accepted client connection becomes a zombie, while a
    // channel that this side opened goes back to pending and is initialised again.
    VexaTcpChannel* tcp = ToTcp(channel);
    if (tcp && tcp->PeerType() == VexaTcpChannel::PeerClient) {
        // An accepted connection cannot be opened again: it goes.
        {
            std::lock_guard<std::mutex> zombies(mZombieMutex);
            AppendUnique(mZombieChans, channel);
        }
        // The next request check of the loop deletes the channel. Until then the pointer stays
        // valid for the log line below, because this same thread does the deleting.
        ++mZombieCnt;
        Log(VexaLogger::LOG_CORE,
            QStringLiteral("Removing client connection from ip4[%1] port[%2] - state[%3]")
                .arg(IP4Text(tcp->TargetIP4()))
                .arg(tcp->Port())
                .arg(tcp->Socket() ? int(tcp->Socket()->state()) : 0),
            kDeactivateWhere);
    } else {
        // This also raises the staging counter, so the first new attempt comes with the next pass
        // and does not wait for the 200 ms retry.
        MarkPending(channel);
    }
    return true;
}

// The live lists are read here without mActiveMutex: while the loop runs, this thread is the only
// one that changes them.
void VexaNetworkManager::ReadChannels(QList<VexaChannel*>& channels, VexaPacketHandler* handler, int limit)
{
    // A copy to walk: deactivation takes channels out of the live list on
    // the way, and a channel taken out is not visited again.
    const QList<VexaChannel*> walk = channels;
    for (int i = walk.size() - 1; i >= 0; --i) {
        VexaChannel* c = walk.at(i);
        if (!channels.contains(c))
            continue;
        // A negative result from Recv means that the channel failed. The continue keeps the
        // validity check below from deactivating the same channel a second time.
        if (c->HasData() && c->Recv(handler, limit) < 0) {
            DeactivateChannel(c);
            continue;
        }
        // This catches a channel that became invalid without delivering an error through Recv, for
        // example one with nothing to read.
        if (!c->IsValid())
            DeactivateChannel(c);
    }
}

// Returns the count to pass in next time. It is read before the deletion, so channels marked while
// that is going on leave the counter ahead and cause another pass.
quint32 VexaNetworkManager::CheckDeleteList(quint32 last)
{
    const quint32 z = mZombieCnt;
    if (z > last) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting old channels..."), kCheckDeleteWhere);
        DeleteZombieChannels();
    }
    return z;
}

quint32 VexaNetworkManager::CheckActivateList(quint32 last)
{
    const quint32 s = mStagingCnt;
    if (s > last)
        ActivatePendingChannels();
    return s;
}

void VexaNetworkManager::DeleteZombieChannels()
{
    if (!OnNetThread()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaChannels can only be deleted from the network thread."),
            kDeleteZombiesWhere);
        return;
    }
    QList<VexaChannel*> zombies;
    {
        std::lock_guard<std::mutex> lock(mZombieMutex);
        // The swap empties the shared list in one step and frees mZombieMutex early. It has to be
        // free below, because DeleteChanWithChecks locks it again and std::mutex cannot be locked
        // twice by one thread.
        zombies.swap(mZombieChans);
    }
    std::lock_guard<std::mutex> active(mActiveMutex);
    for (int i = zombies.size() - 1; i >= 0; --i)
        DeleteChannel_UNPROTECTED(zombies.at(i));
}

// ---------------------------------------------------------------- deletion

void VexaNetworkManager::DeleteChanWithChecks(VexaChannel* channel)
{
    // The common end of every deletion. The caller has to take the channel out of the active and
    // pending lists first; only the TCP client table and the zombie list are cleaned here.
    if (!channel)
        return;
    // A foreign thread is reported but does not stop the deletion.
    if (QThread::currentThread() != channel->thread())
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Warning - deleting VexaChannel from thread[%1] but chan lives in thread[%2]")
                .arg(ThreadToStr(QThread::currentThread()), ThreadToStr(channel->thread())),
            kDeleteChanWhere);
    RemTcpClient(channel);
    {
        // No deletion may leave the pointer behind for a second one.
        std::lock_guard<std::mutex> zombies(mZombieMutex);
        mZombieChans.removeAll(channel);
    }
    delete channel;
}

// The caller holds mActiveMutex. The pending lock is released before the channel is destroyed, so
// the remaining clean-up runs with as few locks as possible.
void VexaNetworkManager::DeleteChannel_UNPROTECTED(VexaChannel* channel)
{
    if (!channel)
        return;
    RemoveFromActiveLists_UNPROTECTED(channel);
    {
        // A zombie may have been deactivated and put back in the pending
        // list meanwhile.
        std::lock_guard<std::mutex> pending(mPendingMutex);
        mPendingChans.removeAll(channel);
        mPendingIP4Chans.removeAll(channel);
    }
    DeleteChanWithChecks(channel);
}

void VexaNetworkManager::DeleteChannels_UNPROTECTED(QList<VexaChannel*> channels)
{
    // The set remembers the addresses already deleted. They are compared and not dereferenced, so
    // a channel listed twice is destroyed once.
    QSet<VexaChannel*> done;
    for (VexaChannel* c : qAsConst(channels)) {
        if (!c || done.contains(c))
            continue;
        done.insert(c);
        DeleteChannel_UNPROTECTED(c);
    }
}

// The caller holds mActiveMutex and no loop may be running, since every list is emptied without
// regard to readers on the network thread. Active, pending and zombie channels are deleted in that
// order.
void VexaNetworkManager::DeleteAllChannels_UNPROTECTED()
{
    // One set spans all three lists, because a channel marked as a zombie can still be in the
    // active or pending list.
    QSet<VexaChannel*> done;
    const QList<VexaChannel*> active = mActiveChans;
    mActiveChans.clear();
    mInChans.clear();
    mOutChans.clear();
    for (VexaChannel* c : active) {
        if (done.contains(c))
            continue;
        done.insert(c);
        DeleteChanWithChecks(c);
    }
    QList<VexaChannel*> pending;
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        // Swapping the list out lets the channels be deleted without holding mPendingMutex.
        pending.swap(mPendingChans);
        mPendingIP4Chans.clear();
    }
    for (VexaChannel* c : qAsConst(pending)) {
        if (done.contains(c))
            continue;
        done.insert(c);
        DeleteChanWithChecks(c);
    }
    // Zombies in no other list (accepted connections already deactivated)
    // would otherwise be lost.
    QList<VexaChannel*> zombies;
    {
        std::lock_guard<std::mutex> lock(mZombieMutex);
        zombies.swap(mZombieChans);
    }
    for (VexaChannel* c : qAsConst(zombies)) {
        if (done.contains(c))
            continue;
        done.insert(c);
        DeleteChanWithChecks(c);
    }
    // These lists still hold pointers to the channels just deleted. They are emptied before the
    // caller gives up mActiveMutex, so a reader that waits for it finds no stale entry.
    for (QList<VexaChannel*>* list : {&mActiveIP4Chans, &mDataReadChans, &mCfgReadChans, &mDataInChans,
                                      &mCfgAckInChans, &mCfgReqInChans, &mFwdReadChans, &mDataOutChans,
                                      &mCfgAckOutChans, &mCfgReqOutChans})
        list->clear();
    mForwarder->ClearFwdTargets();
}

// ---------------------------------------------------------------- forwarding exceptions, ignore entries

bool VexaNetworkManager::AddFwdExceptionHndlr(quint8 processor, VexaPacketHandler* handler, bool wait)
{
    if (!handler)
        return false;
    // Without a running thread the handler is entered directly, and mRunMutex keeps a new run from
    // starting its loop meanwhile. If the thread has ended but the mutex is taken, the request is
    // refused.
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
            mForwarder->AddSpecialHandler(processor, handler);
        }
        mRunMutex.unlock();
        return true;
    }
    if (!isRunning())
        return false;
    {
        std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
        mFwdHndlrAdds.insert(processor, handler);
    }
    ++mFwdHndlrAddReqs;
    if (!wait)
        return true;
    // The request is already queued and will be carried out by a later pass; false only says that
    // this thread cannot wait for it.
    if (OnNetThread())
        return false;
    // The bool counts as 0 or 1, so waiting for 1 means waiting until the loop has entered the
    // handler. A timeout does not withdraw the request.
    if (WaitForCount([&] { return quint32(HasSpecialFwdHandler(processor, handler)); }, 1, EqualTo))
        return true;
    Log(VexaLogger::LOG_WARNING, QStringLiteral("Addition of Message Forward Exception Handler timed out"),
        kAddFwdWhere);
    return false;
}

bool VexaNetworkManager::HasSpecialFwdHandler(quint8 processor, VexaPacketHandler* handler)
{
    // mFwdHndlrMutex covers both the queue and the forwarder's table, so this can be asked from
    // any thread while the loop applies additions.
    std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
    return mForwarder->HasSpecialHandler(processor, handler);
}

quint32 VexaNetworkManager::SpecialFwdHandlerCnt()
{
    std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
    return quint32(mForwarder->SpecialHandlerCnt());
}

bool VexaNetworkManager::RemSpecialFwdHandlers()
{
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
            mForwarder->RemSpecialHandlers();
        }
        mRunMutex.unlock();
        return true;
    }
    if (!isRunning())
        return false;
    // With a running thread, true means that the removal has been requested. A caller that needs
    // it done waits with WaitForSpecialFwdHandlerCount, as Clear does.
    ++mFwdHndlrRemReqs;
    return true;
}

bool VexaNetworkManager::WaitForSpecialFwdHandlerCount(int count, CountCompare compare)
{
    return WaitForCount([this] { return SpecialFwdHandlerCnt(); }, count, compare);
}

bool VexaNetworkManager::AddIgnored(quint32 address, quint8 processor, bool wait)
{
    // Follows the same pattern as the forwarding exceptions: a direct change when idle, otherwise
    // a queue entry and a counter. The target is the server handler's ignore table, guarded by
    // mIgnoreMutex.
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> lock(mIgnoreMutex);
            mServerHandler->AddIgnored(address, processor);
        }
        mRunMutex.unlock();
        return true;
    }
    if (!isRunning())
        return false;
    {
        std::lock_guard<std::mutex> lock(mIgnoreMutex);
        mIgnoreAdds.insert(address, processor);
    }
    ++mIgnoreAddReqs;
    if (!wait)
        return true;
    // The entry stays queued here as well, although the call reports false.
    if (OnNetThread())
        return false;
    if (WaitForCount([&] { return quint32(HasIgnored(address, processor)); }, 1, EqualTo))
        return true;
    Log(VexaLogger::LOG_WARNING, QStringLiteral("Addition of Message Ignored Entity timed out"), kAddIgnoredWhere);
    return false;
}

bool VexaNetworkManager::HasIgnored(quint32 address, quint8 processor)
{
    std::lock_guard<std::mutex> lock(mIgnoreMutex);
    return mServerHandler->HasIgnored(address, processor);
}

quint32 VexaNetworkManager::IgnoredCount()
{
    std::lock_guard<std::mutex> lock(mIgnoreMutex);
    return quint32(mServerHandler->IgnoredCount());
}

bool VexaNetworkManager::RemIgnored()
{
    if (!isRunning() && mRunMutex.try_lock()) {
        {
            std::lock_guard<std::mutex> lock(mIgnoreMutex);
            mServerHandler->RemIgnored();
        }
        mRunMutex.unlock();
        return true;
    }
    if (!isRunning())
        return false;
    // The loop empties the table in a later pass, so IgnoredCount can still show the old entries
    // right after this returns true.
    ++mIgnoreRemReqs;
    return true;
}

quint32 VexaNetworkManager::CheckSpecialFwdHandlerAdds(quint32 last)
{
    // The counter is read before the queue is locked. An entry queued between the two is applied
    // now, and its count merely causes one more pass over an empty queue.
    const quint32 requests = mFwdHndlrAddReqs;
    if (!(requests > last))
        return last;
    std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
    for (auto it = mFwdHndlrAdds.cbegin(); it != mFwdHndlrAdds.cend(); ++it)
        mForwarder->AddSpecialHandler(it.key(), it.value());
    mFwdHndlrAdds.clear();
    // Returning the counter settles several requests at once: with a last mark of 2 and a counter
    // of 5, all three go through in this pass and 5 becomes the new mark.
    return requests;
}

// One removal empties the whole table, so any number of waiting requests is met by a single call.
quint32 VexaNetworkManager::CheckSpecialFwdHandlerRems(quint32 last)
{
    const quint32 requests = mFwdHndlrRemReqs;
    if (!(requests > last))
        return last;
    std::lock_guard<std::mutex> lock(mFwdHndlrMutex);
    mForwarder->RemSpecialHandlers();
    return requests;
}

// Runs on the network thread, which applies the queued entries under the mutex that HasIgnored and
// IgnoredCount also take.
quint32 VexaNetworkManager::CheckIgnoreListAdds(quint32 last)
{
    const quint32 requests = mIgnoreAddReqs;
    if (!(requests > last))
        return last;
    std::lock_guard<std::mutex> lock(mIgnoreMutex);
    for (auto it = mIgnoreAdds.cbegin(); it != mIgnoreAdds.cend(); ++it)
        mServerHandler->AddIgnored(it.key(), it.value());
    mIgnoreAdds.clear();
    return requests;
}

quint32 VexaNetworkManager::CheckIgnoreListRems(quint32 last)
{
    const quint32 requests = mIgnoreRemReqs;
    if (!(requests > last))
        return last;
    std::lock_guard<std::mutex> lock(mIgnoreMutex);
    mServerHandler->RemIgnored();
    return requests;
}

// ---------------------------------------------------------------- TCP servers

bool VexaNetworkManager::AddTcpServer(quint32 address, quint16 port, bool)
{
    // Both tables are keyed by this interface address, not by the address passed in. Later lookups
    // through HasTcpServer or CloseTcpServerAndClients have to use the same key.
    const quint32 iface = FindIP4Interface(address, 0xFFFFFF00u);
    if (iface == 0) {
        const quint32 subnet = address == Vexa::LocalhostIP4 ? address : (address & 0xFFFFFF00u);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not find interface for subnet[%1]").arg(IP4Text(subnet)),
            kAddTcpServerWhere);
        return false;
    }
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress(address), port)) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not create TCP Server for addr[%1] port[%2] - err[%3]")
                .arg(IP4Text(address))
                .arg(port)
                .arg(server->errorString()),
            kAddTcpServerWhere);
        // The server has no connected slots yet and no pending events that matter, so it can be
        // deleted at once instead of later.
        delete server;
        return false;
    }
    // The manager object lives on the thread that owns it and not on the one it runs, so new
    // connections are handled there and need that thread's event loop.
    connect(server, &QTcpServer::newConnection, this, &VexaNetworkManager::HandleNewTcpConnection);
    std::lock_guard<std::mutex> lock(mTcpMutex);
    mTcpServers.insert(iface, server);
    mTcpPorts.insert(iface, port);
    return true;
}

void VexaNetworkManager::HandleNewTcpConnection()
{
    // sender() is null when the method is called directly and not through a signal; there is then
    // no server to ask.
    QObject* from = sender();
    if (!from)
        return;
    auto* server = qobject_cast<QTcpServer*>(from);
    if (!server) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not convert sender to QTcpServer"), kNewTcpWhere);
        return;
    }
    VexaTcpChannel* channel = nullptr;
    try {
        if (!server->hasPendingConnections())
            return;
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        const quint32 peer = socket->peerAddress().toIPv4Address();
        const quint16 localPort = socket->localPort();
        Log(VexaLogger::LOG_CORE,
            QStringLiteral("New connection from ip4[%1] port[%2] - state[%3]")
                .arg(IP4Text(peer))
                .arg(localPort)
                .arg(int(socket->state())),
            kNewTcpWhere);
        // Instruments sit on the subnet the server listens on (or, on the
        // loopback, on this computer); nobody else may send them requests.
        const quint32 listening = server->serverAddress().toIPv4Address();
        // The check comes before a channel is created, so a refused peer has its connection
        // dropped at once and leaves no entry in the client table.
        if (!IsPeerOnServerSubnet(listening, peer)) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Refused connection from ip4[%1] - not on subnet of [%2]")
                    .arg(IP4Text(peer), IP4Text(listening)),
                kNewTcpWhere);
            socket->abort();
            socket->deleteLater();
            return;
        }
        // A connection on any other port gets no info bits. Activation refuses such a channel and
        // deletes it.
        const quint8 info = localPort == Vexa::NetCRRPort ? kTcpClientInfo : 0;
        // PeerClient is what makes DeactivateChannel delete this channel after a failure instead
        // of trying to open it again.
        channel = new VexaTcpChannel(peer, localPort, info, socket, VexaTcpChannel::PeerClient, nullptr);
        {
            // The client is recorded before it is staged, so that any later deletion finds the
            // entry through RemTcpClient and takes it out.
            std::lock_guard<std::mutex> lock(mTcpMutex);
            mTcpClients.insert(server, channel);
        }
    } catch (const std::exception&) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not convert sender to QTcpServer"), kNewTcpWhere);
        return;
    }
    // The channel was created on this thread, which is what StageChannel requires in order to move
    // it to the network thread.
    StageChannel(channel);
}

bool VexaNetworkManager::IsPeerOnServerSubnet(quint32 server, quint32 peer)
{
    if ((server >> 24) == 127)
        return (peer >> 24) == 127;
    return (peer & 0xFFFFFF00u) == (server & 0xFFFFFF00u);
}

void VexaNetworkManager::RemTcpClient(VexaChannel* channel)
{
    std::lock_guard<std::mutex> lock(mTcpMutex);
    // The channel does not say which server accepted it, so every server's clients are searched.
    // For a channel that is no TCP client nothing matches and nothing is changed.
    const QList<QTcpServer*> servers = mTcpClients.uniqueKeys();
    for (QTcpServer* server : servers) {
        if (mTcpClients.contains(server, channel)) {
            Log(VexaLogger::LOG_INFO, QStringLiteral("Removing channel from TCP server's client list"),
                kRemTcpClientWhere);
            mTcpClients.remove(server, channel);
        }
    }
}

void VexaNetworkManager::DeleteTcpServers(QMultiHash<quint32, quint16>& servers)
{
    QList<VexaChannel*> clients;
    QMultiHash<quint32, quint16> entries;
    {
        // The table may be mTcpPorts itself.
        std::lock_guard<std::mutex> lock(mTcpMutex);
        entries = servers;
    }
    const QList<quint32> addresses = entries.uniqueKeys();
    for (quint32 address : addresses) {
        // The address table can hold several servers for one address, so they are arranged by the
        // port they listen on to find the one for each entry.
        QHash<quint16, QTcpServer*> byPort;
        {
            std::lock_guard<std::mutex> lock(mTcpMutex);
            const QList<QTcpServer*> list = mTcpServers.values(address);
            for (QTcpServer* s : list)
                byPort.insert(s->serverPort(), s);
        }
        const QList<quint16> ports = entries.values(address);
        for (quint16 port : ports) {
            QTcpServer* server = byPort.value(port, nullptr);
            if (!server) {
                Log(VexaLogger::LOG_WARNING,
                    QStringLiteral("There is no TCP server for adddr[%1] port[%2]").arg(IP4Text(address)).arg(port),
                    kDeleteTcpServersWhere);
                continue;
            }
            // Taking the server out of the map keeps a repeated port entry from closing and
            // deleting the same one twice.
            byPort.remove(port);
            {
                std::lock_guard<std::mutex> lock(mTcpMutex);
                // The server leaves all tables under one lock before it is closed, and its clients
                // are collected before their entries go, since afterwards nothing would link them
                // to it.
                mTcpServers.remove(address, server);
                mTcpPorts.remove(address, port);
                clients << mTcpClients.values(server);
                mTcpClients.remove(server);
            }
            server->close();
            // Deletion is left to the event loop, so signals already being delivered from the
            // server can finish first.
            server->deleteLater();
        }
    }
    // This has to wait until mTcpMutex is free, because deleting a client locks it again in
    // RemTcpClient.
    if (!clients.isEmpty())
        RemoveChannels(clients);
}

void VexaNetworkManager::CloseTcpServerAndClients(quint32 address, quint16 port)
{
    bool present = false;
    {
        std::lock_guard<std::mutex> lock(mTcpMutex);
        present = mTcpPorts.contains(address, port);
    }
    // An unknown address and port pair is passed over quietly, without the warning that
    // DeleteTcpServers would log.
    if (!present)
        return;
    QMultiHash<quint32, quint16> one;
    one.insert(address, port);
    DeleteTcpServers(one);
}

void VexaNetworkManager::CloseAllTcpServers()
{
    // The live table itself is passed, which is why DeleteTcpServers copies its argument under the
    // lock before removing entries.
    DeleteTcpServers(mTcpPorts);
}

bool VexaNetworkManager::HasTcpServer(quint32 address, quint16 port)
{
    std::lock_guard<std::mutex> lock(mTcpMutex);
    return mTcpPorts.contains(address, port);
}

QList<quint32> VexaNetworkManager::TcpServerIP4s()
{
    std::lock_guard<std::mutex> lock(mTcpMutex);
    return mTcpPorts.uniqueKeys();
}

QList<quint16> VexaNetworkManager::TcpServerPorts(quint32 address)
{
    std::lock_guard<std::mutex> lock(mTcpMutex);
    return mTcpPorts.values(address);
}

quint32 VexaNetworkManager::TcpServerCount()
{
    std::lock_guard<std::mutex> lock(mTcpMutex);
    // A server stops counting when it leaves the table, which is shortly before it is closed and
    // its object deleted.
    return quint32(mTcpServers.size());
}

bool VexaNetworkManager::WaitForTcpServerCount(int count, CountCompare compare)
{
    return WaitForCount([this] { return TcpServerCount(); }, count, compare);
}
