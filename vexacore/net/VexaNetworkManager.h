// The main program's network thread. It owns every channel and is the only
// code that activates, reads, deactivates and deletes them, all on its own
// thread: instrument-facing channels are read with the cache server's packet
// handler, the local forwarding channels with the forwarder. Between passes
// the thread sleeps until a datagram arrives on one of its UDP channels or a
// millisecond passes.
//
// Other threads only ask. A new channel is staged in the pending list and
// activated at the thread's next pass, at most about a millisecond later (channels
// staged before Start are active before the first reading pass); one that
// cannot bind stays pending and is tried again at each housekeeping pass
// (every 200 ms). A channel to be removed is marked as a zombie and deleted
// at the next pass; forwarding exceptions and ignore entries asked for while
// the thread runs are queued and applied by it at its next pass. While the
// thread does not run, a caller that takes the run mutex changes the lists
// and tables directly.
//
// The manager also keeps the TCP servers that instruments connect to; every
// accepted connection becomes a client channel, staged like any other. The
// servers and their connection handling live on the thread that created the
// manager, which must run an event loop for connections to be taken over.
#pragma once

#include "VexaNetTypes.h"
#include "VexaNetworkMetrics.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMultiMap>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <poll.h>

class QTcpServer;
class VexaChannel;
class VexaIP4Channel;
class VexaPacketHandler;
class VexaPktForwarder;
class VexaTcpChannel;

class VexaNetworkManager : public QThread
{
    Q_OBJECT
public:
    enum CountCompare { EqualTo = 0, LessThan = 1, GreaterThan = 2 };

    // Throws VexaException for a null handler. The handler counts into this
    // manager's metrics from here on; it is not owned.
    VexaNetworkManager(VexaPacketHandler* serverHandler, QObject* parent);
    ~VexaNetworkManager() override;

    // ---- Life (the owner's thread) ----
    bool Start(QThread::Priority priority);
    bool Stop();
    bool Clear();
    bool IsRunning() const { return mIsRunning.load(); }
    // Reading passes of the loop since the thread started (diagnostics).
    quint64 LoopPasses() const { return mLoopPasses.load(); }

    // ---- Channels, from any thread ----
    bool AddIP4Channel(quint32 address, quint16 port, Vexa::IP4Mode mode, quint8 info);
    void StageChannel(VexaChannel* channel);
    bool RemoveIP4Channel(quint32 subnet, quint16 port, Vexa::IP4Mode mode);
    void RemoveChannels(QList<VexaChannel*> channels);
    void RemoveAllChannels();
    quint32 ClearPendingChannels();
    void MarkPending(VexaChannel* channel);
    void MarkPendings(QList<VexaChannel*>& channels);
    void MarkZombie(VexaChannel* channel);
    void MarkZombies(QList<VexaChannel*>& channels);

    QList<VexaChannel*> ActiveChannels() const;
    QList<const VexaIP4Channel*> ActiveIP4Channels() const;
    QList<const VexaIP4Channel*> ActiveUdpChannels() const;
    QList<const VexaIP4Channel*> ActiveTcpChannels() const;
    QList<const VexaIP4Channel*> ActiveSslChannels() const;
    QList<VexaChannel*> PendingChannels() const;
    QList<VexaChannel*> AllChannels() const;
    QList<VexaIP4Channel*> AllIP4Channels() const;
    quint32 ActiveChannelCount() const;
    VexaIP4Channel* IP4Channel(quint32 address, quint8 infoMask) const;
    bool HasIP4Channel(quint32 address, quint16 port, Vexa::IP4Mode mode, quint8 info) const;
    bool WaitForChannelCount(int count, CountCompare compare);

    static bool IsIP4(VexaChannel* channel);
    static VexaIP4Channel* ToIP4(VexaChannel* channel);
    static VexaTcpChannel* ToTcp(VexaChannel* channel);

    // ---- Channels, on the network thread only ----
    void ActivatePendingChannels();
    bool ActivateChannel(VexaChannel* channel);
    bool ActivateIP4Channel(VexaIP4Channel* channel);
    bool DeactivateChannel(VexaChannel* channel);
    void DeleteZombieChannels();
    quint32 CheckDeleteList(quint32 last);
    quint32 CheckActivateList(quint32 last);
    void ReadChannels(QList<VexaChannel*>& channels, VexaPacketHandler* handler, int limit);

    // ---- Deletion, for whoever owns the lists at that moment (the network
    // thread, or a caller holding the run mutex while the thread is down;
    // the _UNPROTECTED ones with the active mutex held) ----
    void DeleteChanWithChecks(VexaChannel* channel);
    void DeleteChannel_UNPROTECTED(VexaChannel* channel);
    void DeleteChannels_UNPROTECTED(QList<VexaChannel*> channels);
    void DeleteAllChannels_UNPROTECTED();

    // ---- Forwarding exceptions and ignore entries ----
    bool AddFwdExceptionHndlr(quint8 processor, VexaPacketHandler* handler, bool wait);
    bool HasSpecialFwdHandler(quint8 processor, VexaPacketHandler* handler);
    quint32 SpecialFwdHandlerCnt();
    bool RemSpecialFwdHandlers();
    bool WaitForSpecialFwdHandlerCount(int count, CountCompare compare);
    bool AddIgnored(quint32 address, quint8 processor, bool wait);
    bool HasIgnored(quint32 address, quint8 processor);
    quint32 IgnoredCount();
    bool RemIgnored();
    quint32 CheckSpecialFwdHandlerAdds(quint32 last);
    quint32 CheckSpecialFwdHandlerRems(quint32 last);
    quint32 CheckIgnoreListAdds(quint32 last);
    quint32 CheckIgnoreListRems(quint32 last);

    // ---- TCP servers (the owner's thread) ----
    bool AddTcpServer(quint32 address, quint16 port, bool);
    void RemTcpClient(VexaChannel* channel);
    void DeleteTcpServers(QMultiHash<quint32, quint16>& servers);
    void CloseTcpServerAndClients(quint32 address, quint16 port);
    void CloseAllTcpServers();
    bool HasTcpServer(quint32 address, quint16 port);
    QList<quint32> TcpServerIP4s();
    QList<quint16> TcpServerPorts(quint32 address);
    quint32 TcpServerCount();
    bool WaitForTcpServerCount(int count, CountCompare compare);
    // Whether a connecting peer is on the /24 subnet of the server's address
    // (any loopback address for a server on the loopback); others are refused.
    static bool IsPeerOnServerSubnet(quint32 server, quint32 peer);

    VexaPktForwarder* Forwarder() const { return mForwarder; }

    VexaNetworkMetrics mMetrics;

protected:
    void run() override;

protected slots:
    void start(QThread::Priority priority);
    void start();
    void HandleNewTcpConnection();

private:
    bool OnNetThread() const;
    void Log(int level, const QString& message, const char* where) const;
    bool WaitForCount(const std::function<quint32()>& count, int target, CountCompare compare);
    // On the network thread, every pass: carries out what other threads
    // asked for since the last one.
    void TakeRequests();
    // Between passes: until a datagram waits on a channel, or msec pass.
    void WaitForData(int msec);
    // With mActiveMutex held.
    bool ActivateIP4Channel_UNPROTECTED(VexaIP4Channel* channel);
    void RemoveFromActiveLists_UNPROTECTED(VexaChannel* channel);
    void MoveChannels(QThread* from, QThread* to);

    VexaPacketHandler* mServerHandler;
    VexaPktForwarder* mForwarder = nullptr;
    std::atomic<bool> mKeepRunning{false};
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> mMovingChannels{false};
    // Standard mutexes throughout, so that the thread sanitizer sees every
    // hand-over between the network thread and its callers. Order: active,
    // pending, then zombie or TCP.
    std::mutex mRunMutex;
    std::atomic<QThread*> mNetThread{nullptr};
    std::atomic<quint64> mLoopPasses{0};

    std::mutex mFwdHndlrMutex;
    std::atomic<quint32> mFwdHndlrAddReqs{0};
    std::atomic<quint32> mFwdHndlrRemReqs{0};
    QMultiMap<quint8, VexaPacketHandler*> mFwdHndlrAdds;
    std::mutex mIgnoreMutex;
    std::atomic<quint32> mIgnoreAddReqs{0};
    std::atomic<quint32> mIgnoreRemReqs{0};
    QMultiMap<quint32, quint8> mIgnoreAdds;
    // The requests the network thread has carried out. Kept across runs, so
    // that a removal done before a restart is not done again after it.
    quint32 mFwdAddMark = 0;
    quint32 mFwdRemMark = 0;
    quint32 mIgnoreAddMark = 0;
    quint32 mIgnoreRemMark = 0;
    // The network thread's own marks of the staging and zombie counters, and
    // whether a pending channel failed to bind and waits for a retry.
    quint32 mStagingMark = 0;
    quint32 mZombieMark = 0;
    bool mRetryPending = false;
    std::vector<pollfd> mWaitFds;

    std::atomic<quint32> mStagingCnt{0};
    mutable std::mutex mPendingMutex;
    QList<VexaChannel*> mPendingChans;
    QList<VexaChannel*> mPendingIP4Chans;
    std::atomic<quint32> mZombieCnt{0};
    std::mutex mZombieMutex;
    QList<VexaChannel*> mZombieChans;

    mutable std::mutex mActiveMutex;
    QList<VexaChannel*> mActiveChans;
    QList<VexaChannel*> mActiveIP4Chans;
    QList<VexaChannel*> mInChans;
    QList<VexaChannel*> mOutChans;
    QList<VexaChannel*> mDataReadChans;
    QList<VexaChannel*> mCfgReadChans;
    QList<VexaChannel*> mDataInChans;
    QList<VexaChannel*> mCfgAckInChans;
    QList<VexaChannel*> mCfgReqInChans;
    QList<VexaChannel*> mFwdReadChans;
    QList<VexaChannel*> mDataOutChans;
    QList<VexaChannel*> mCfgAckOutChans;
    QList<VexaChannel*> mCfgReqOutChans;

    std::mutex mTcpMutex;
    QMultiHash<quint32, quint16> mTcpPorts;
    QMultiHash<quint32, QTcpServer*> mTcpServers;
    QMultiHash<QTcpServer*, VexaChannel*> mTcpClients;
};
