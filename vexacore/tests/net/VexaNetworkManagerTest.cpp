/*
 * Drives a real network manager, with its own thread, over UDP and TCP sockets on this computer.
 * The tests stage channels, servers and exception entries from the owner's thread, start the
 * network thread, and then wait until its passes have taken the changes over, since a change to a
 * running manager is queued or marked first. Datagrams and streams come from plain Qt sockets that
 * play the instruments, and recording handlers show what was delivered. Further tests cover thread
 * priority, calls made from inside the network thread, and channels kept through a stop and
 * restart.
 */
#include "NetTestSupport.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaIP4Channel.h"
#include "VexaNetworkManager.h"
#include "VexaPktForwarder.h"
#include "VexaTcpChannel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <sched.h>


using NetTest::Call;
using NetTest::MessageCapture;
using NetTest::Packet;
using NetTest::RecordingHandler;
using TestUtil::WaitUntil;

namespace {

// The probing socket closes on return, so the number names a port that was free a moment ago and
// is not reserved; callers bind it soon after.
quint16 FreeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

// Returns void because gtest's ASSERT macros need that. A failed send marks the test as failed but
// returns just from here, and the caller goes on.
void SendTo(const QByteArray& datagram, quint16 port)
{
    QUdpSocket s;
    ASSERT_EQ(s.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port), datagram.size());
}

// A socket where a simulated instrument would listen, beside the channel.
class Listener
{
public:
    // A constructor cannot use the ASSERT macros, so the result of the bind is kept for Ok().
    // Sharing is asked for because the channel under test binds the same port.
    explicit Listener(quint16 port)
    {
        mOk = mSocket.bind(QHostAddress(QHostAddress::LocalHost), port,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }
    bool Ok() const { return mOk; }
    // Empties the socket without waiting. What it returns is gone from the queue, so a second call
    // shows just what came in since.
    QList<QByteArray> Take()
    {
        QList<QByteArray> got;
        while (mSocket.hasPendingDatagrams()) {
            // Sized to the waiting datagram, because readDatagram throws away what does not fit.
            QByteArray d(int(mSocket.pendingDatagramSize()), '\0');
            mSocket.readDatagram(d.data(), d.size());
            got << d;
        }
        return got;
    }
    // Collects until at least n datagrams are there or the time is up. The list can be shorter
    // than n after a timeout and longer when several were waiting, so callers compare the whole
    // list and not just its size.
    QList<QByteArray> WaitFor(int n, int ms = 3000)
    {
        QList<QByteArray> got;
        WaitUntil(
            [&] {
                got += Take();
                return got.size() >= n;
            },
            ms);
        return got;
    }

private:
    QUdpSocket mSocket;
    bool mOk = false;
};

// Returns the first channel on the port, or null. The list holds plain pointers to channels the
// manager can delete, so the result must not be kept past a removal.
const VexaIP4Channel* FindByPort(const QList<const VexaIP4Channel*>& list, quint16 port)
{
    for (const VexaIP4Channel* c : list)
        if (c->Port() == port)
            return c;
    return nullptr;
}

} // namespace

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { mMgr.reset(new VexaNetworkManager(&mServer, nullptr)); }
    // Ends the manager while the fixture's handler still exists.
    void TearDown() override { mMgr.reset(); }

    // Asks for the highest Qt priority below inheriting the creator's; what the system makes of it
    // depends on the rights of the process.
    bool StartMgr() { return mMgr->Start(QThread::TimeCriticalPriority); }

    RecordingHandler mServer;  // stands in for the cache server's handler
    // Declared after mServer and so destroyed before it, because the manager is given a pointer to
    // that handler.
    std::unique_ptr<VexaNetworkManager> mMgr;
};

TEST(VexaNetworkManager, NullHandlerThrows)
{
    // The constructor itself has to throw, so that no manager without a handler can exist.
    EXPECT_THROW(VexaNetworkManager manager(nullptr, nullptr), VexaException);
}

TEST_F(NetworkManagerTest, ChannelsStagedBeforeStartAreActiveBeforeTheFirstPass)
{
    EXPECT_EQ(mServer.Metrics(), &mMgr->mMetrics) << "the server handler counts into the manager's metrics";
    // Without a running thread the channel is just staged: it counts as pending and not yet as
    // active.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, Vexa::NetCRRPort, Vexa::IP4ModeUdp, 0x44));
    EXPECT_EQ(mMgr->PendingChannels().size(), 1);
    EXPECT_EQ(mMgr->ActiveChannelCount(), 0u);
    // The channel's socket is bound already, so the kernel keeps this datagram until the network
    // thread first reads.
    SendTo(Packet(4, 0, 1, 1), Vexa::NetCRRPort);

    // Stays -1 until the handler is called, because 0 is a valid pass number and the one expected
    // here.
    std::atomic<qint64> passAtFirstCall{-1};
    mServer.mOnCall = [&](const Call&) {
        qint64 unset = -1;
        // Stores the pass number of the first call and leaves it alone afterwards. The expected
        // value is a fresh local each time, since a failed exchange overwrites it with the value
        // found.
        passAtFirstCall.compare_exchange_strong(unset, qint64(mMgr->LoopPasses()));
    };
    ASSERT_TRUE(StartMgr());
    EXPECT_TRUE(WaitUntil([&] { return mMgr->IsRunning(); }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return passAtFirstCall.load() != -1; }, 3000));
    EXPECT_EQ(passAtFirstCall.load(), 0) << "read in the very first pass";
    EXPECT_EQ(mServer.Count(), 1);
    EXPECT_EQ(mMgr->ActiveChannelCount(), 1u);
    // Activation moves a channel from one list to the other, so it must not be left in both.
    EXPECT_TRUE(mMgr->PendingChannels().isEmpty());
    const Call call = mServer.Calls()[0];
    EXPECT_EQ(call.mode, Vexa::IP4ModeUdp);
    EXPECT_EQ(quint16(call.port), Vexa::NetCRRPort);
    EXPECT_TRUE(mMgr->Start(QThread::InheritPriority)) << "a second Start reports the running thread";
}


// Linux's default scheduler ignores Qt's thread priorities: the network
// thread takes a real-time one where the process may (or, else, a lower
// nice value where it may), so that a busy computer does not leave it
// waiting for a core while the socket fills.
TEST_F(NetworkManagerTest, TheNetworkThreadGetsWhatThePlatformPermits)
{
    // What the process may do is found out first, because the expected result differs between a
    // plain user and one with real-time or nice rights.
    const TestUtil::ThreadRights may = TestUtil::MayRaiseThreads();
    const bool mayRealTime = may.realTime, mayNice = may.nice;
    // The network thread is recognised by the change in the process's totals: the first number
    // counts real-time threads, so the test looks for one more than before.
    const std::pair<int, int> before = TestUtil::ThreadPolicies();
    ASSERT_TRUE(StartMgr());
    // Read as soon as Start returns, without waiting, so the priority has to be in place by then.
    const std::pair<int, int> running = TestUtil::ThreadPolicies();
    if (mayRealTime) {
        EXPECT_EQ(running.first, before.first + 1);
    } else {
        EXPECT_EQ(running.first, before.first);
        if (mayNice) {
            EXPECT_LT(running.second, 0);
        }
    }
    mMgr->Stop();
    // QThread::wait returns once run() is over; the system thread can still
    // be listed a moment after.
    EXPECT_TRUE(WaitUntil([&] { return TestUtil::ThreadPolicies().first == before.first; }, 3000))
        << TestUtil::ThreadPolicies().first << " real-time threads, " << before.first << " before";
}

// At a real-time priority a yield hands the core to no ordinary thread: on
// one core, the network thread waiting for Start to move the channels over
// would hold it until the kernel's real-time limit (most of a second) let
// the mover back in.
TEST_F(NetworkManagerTest, OnOneCoreTheRealTimeNetworkThreadLeavesItToTheStarter)
{
    if (!TestUtil::MayRaiseThreads().realTime)
        GTEST_SKIP() << "no real-time priority here";
    // The old set of cores is kept in before, so that the pinning ends with the start and does not
    // slow later tests.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    // Pins to the core this thread is running on, so that starter and network thread have to share
    // it.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the new thread inherits it
    // The ids of the threads that exist before the start; a real-time thread that is not among
    // them is the network thread.
    QSet<qint64> others;
    for (const TestUtil::ThreadStat& t : TestUtil::ThreadStats())
        others << t.id;
    const bool started = StartMgr();
    // Undone before the result is asserted, since a failed ASSERT leaves the test at once and the
    // pinning would stay.
    sched_setaffinity(0, sizeof before, &before);
    ASSERT_TRUE(started);
    // The core time the network thread has taken so far (its first field of
    // schedstat, in ns).
    qint64 netNs = -1;
    // The thread's real-time policy and its new id together pick it out; if its schedstat cannot
    // be read, netNs stays -1 and the next check fails.
    for (const TestUtil::ThreadStat& t : TestUtil::ThreadStats())
        if (t.realTime && !others.contains(t.id)) {
            QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(t.id));
            if (f.open(QIODevice::ReadOnly))
                netNs = f.readAll().split(' ').value(0).toLongLong();
        }
    ASSERT_GE(netNs, 0) << "the network thread was not found";
    // 200 ms lies well between the two outcomes: a thread that spins until the kernel steps in
    // shows most of a second, say 900000000 ns, while one that sleeps as it waits uses a small
    // part of that.
    EXPECT_LT(netNs, 200 * 1000 * 1000) << netNs / 1000000 << " ms on the core while starting";
    mMgr->Stop();
}

TEST_F(NetworkManagerTest, ChannelAddedWhileRunningIsActivatedAtTheNextPass)
{
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, Vexa::NetDACARPort, Vexa::IP4ModeUdp, 0x33));
    // The owner has to wait here, because the network thread does the activation in its own time.
    ASSERT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));
    EXPECT_TRUE(mMgr->HasIP4Channel(Vexa::LocalhostIP4, Vexa::NetDACARPort, Vexa::IP4ModeUdp, 0x33));
    // The lookup wants the same mode and the same info byte: 0x11 is refused although its bits are
    // all part of 0x33.
    EXPECT_FALSE(mMgr->HasIP4Channel(Vexa::LocalhostIP4, Vexa::NetDACARPort, Vexa::IP4ModeUdp, 0x11));
    EXPECT_FALSE(mMgr->HasIP4Channel(Vexa::LocalhostIP4, Vexa::NetDACARPort, Vexa::IP4ModeTcp, 0x33));
    EXPECT_EQ(mMgr->ActiveUdpChannels().size(), 1);
    EXPECT_TRUE(mMgr->ActiveTcpChannels().isEmpty());
    // Here one common bit is enough: 0x33 & 0x10 is not zero, so the channel is found, while 0x33
    // & 0x40 is zero and gives null.
    EXPECT_NE(mMgr->IP4Channel(Vexa::LocalhostIP4, 0x10), nullptr);
    EXPECT_EQ(mMgr->IP4Channel(Vexa::LocalhostIP4, 0x40), nullptr);

    // A data channel is read with the server handler.
    SendTo(Packet(6, 5) + Packet(6, 5), Vexa::NetDACARPort);
    // The two packets share one datagram and reach the handler as a single call with many set, so
    // the count is 1 and not 2.
    ASSERT_TRUE(WaitUntil([&] { return mServer.Count() == 1; }, 3000));
    EXPECT_TRUE(mServer.Calls()[0].many);
}

TEST_F(NetworkManagerTest, AddIP4ChannelRefusals)
{
    MessageCapture capture;
    // Neither 2 nor 7 is a usable mode. The message for 2 shows the mode as [-] and spells out the
    // info bits, which ties the refusal to the request that caused it.
    EXPECT_FALSE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, 2046, Vexa::IP4Mode(2), 0x33));
    EXPECT_EQ(capture.Count(QStringLiteral(
                  "Could not create [-] channels for info types[DataIn DataOut CfgAckIn CfgAckOut] on subnet[127.0.0.1] "
                  "port[2046]")),
              1);
    EXPECT_FALSE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, 2046, Vexa::IP4Mode(7), 0x33));
    EXPECT_EQ(capture.Count(QStringLiteral("Channel mode[7] is invalid")), 1);
    // No interface of this computer is on TEST-NET-2.
    EXPECT_FALSE(mMgr->AddIP4Channel(0xC6336400u, 2046, Vexa::IP4ModeUdp, 0x33));
    // The failure to create the channel surfaces as false and one message; the exception does not
    // reach the caller.
    EXPECT_EQ(capture.Count(QStringLiteral("Caught exception while trying to create VexaChannel type[UDP]")), 1);
    // A refused request leaves nothing staged that a later start could pick up.
    EXPECT_TRUE(mMgr->AllChannels().isEmpty());
}

TEST_F(NetworkManagerTest, ForwardingBitsAtActivation)
{
    const quint16 reqPort = FreeUdpPort();
    const quint16 bothPort = FreeUdpPort();
    const quint16 nonePort = FreeUdpPort();
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, reqPort, Vexa::IP4ModeUdp, 0x80));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, bothPort, Vexa::IP4ModeUdp, 0x88));
    // No info bits are accepted when the channel is added; they matter at activation.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, nonePort, Vexa::IP4ModeUdp, 0));
    // Three channels are staged and two remain. The count alone could read 2 while the third is
    // still pending, so the pending list has to be empty as well.
    ASSERT_TRUE(WaitUntil([&] { return mMgr->ActiveChannelCount() == 2 && mMgr->PendingChannels().isEmpty(); }, 3000));
    const QList<const VexaIP4Channel*> active = mMgr->ActiveIP4Channels();
    ASSERT_NE(FindByPort(active, reqPort), nullptr);
    // Activation adds the matching way out to a forwarding bit: 0x80 brings 0x04, which makes
    // 0x84.
    EXPECT_EQ(FindByPort(active, reqPort)->Info(), 0x84);
    ASSERT_NE(FindByPort(active, bothPort), nullptr);
    // 0x88 has both forwarding bits, so it gains 0x04 and 0x02: 0x88 + 0x06 = 0x8E.
    EXPECT_EQ(FindByPort(active, bothPort)->Info(), 0x8E);
    EXPECT_EQ(FindByPort(active, nonePort), nullptr) << "a channel without info bits is deleted";
    EXPECT_EQ(mMgr->Forwarder()->FwdTargetCount(), 0) << "forwarding channels are no targets";
}

// The road of a config request: a program sends it to the request-forward
// port, the network thread sends it out of the instrument request channel
// as it came, and the server sees the packets addressed to the operator.
TEST_F(NetworkManagerTest, RequestsAndAcknowledgementsAreForwarded)
{
    // These sockets stand on the instrument ports, so what they receive is what the network thread
    // sent out.
    Listener instrumentReq(Vexa::NetCRRPort);
    Listener instrumentAck(Vexa::NetDACARPort);
    ASSERT_TRUE(instrumentReq.Ok() && instrumentAck.Ok());
    // The two forwarding channels, 0x84 for requests and 0x0A for acknowledgements, take traffic
    // in; the two channels after them carry it out to the instruments.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, 0x84));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::AckFwdPort, Vexa::IP4ModeUdp, 0x0A));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, Vexa::NetCRRPort, Vexa::IP4ModeUdp, 0x44));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, Vexa::NetDACARPort, Vexa::IP4ModeUdp, 0x33));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->WaitForChannelCount(4, VexaNetworkManager::EqualTo));
    RecordingHandler special;
    // The last argument makes the call wait until the network thread has taken the entry over, so
    // it is in place before the first request is sent.
    ASSERT_TRUE(mMgr->AddFwdExceptionHndlr(150, &special, true));

    // Nobody can bind beside the forwarding ports to take the requests.
    QUdpSocket thief;
    EXPECT_FALSE(thief.bind(QHostAddress(QHostAddress::LocalHost), Vexa::ReqFwdPort,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));

    // Two packets in one datagram, of which just the first is for 150, the number the special
    // handler is registered for.
    const QByteArray request = Packet(5, 0, 150, 1) + Packet(6, 0, 1, 2);
    SendTo(request, Vexa::ReqFwdPort);
    const QList<QByteArray> out = instrumentReq.WaitFor(1);
    EXPECT_EQ(out, QList<QByteArray>{request}) << "one datagram in, the same datagram out";
    ASSERT_TRUE(WaitUntil([&] { return special.Count() == 1; }, 3000));
    // A packet of five four-byte words has 20 bytes. The handler for 150 gets those alone,
    // although all 44 bytes of the datagram were forwarded.
    EXPECT_EQ(special.Calls()[0].bytes, request.left(20));
    // The port in the call is the one the request came in on, not the one it was forwarded to.
    EXPECT_EQ(quint16(special.Calls()[0].port), Vexa::ReqFwdPort);

    const QByteArray ack = Packet(4, 0, 1, 3);
    SendTo(ack, Vexa::AckFwdPort);
    EXPECT_EQ(instrumentAck.WaitFor(1), QList<QByteArray>{ack});
    // Looked at after the acknowledgement has arrived at the other listener, so the forwarding has
    // already taken place.
    EXPECT_TRUE(instrumentReq.Take().isEmpty()) << "an acknowledgement does not go out as a request";
    EXPECT_EQ(mServer.Count(), 0) << "forwarded traffic does not reach the server handler";
    // Packets are counted, not datagrams: two in the request and one acknowledgement make 3. The
    // counter belongs to the network thread, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return mMgr->mMetrics.mCfgPktsOut.load() == 3; }, 3000));
}

// Instruments connect to the TCP server; each accepted connection becomes a
// channel at the network thread's next pass, while the owner runs its event loop.
TEST_F(NetworkManagerTest, TcpConnectionBecomesChannel)
{
    // The server can be added before the start; connections are turned into channels once the
    // thread runs.
    ASSERT_TRUE(mMgr->AddTcpServer(Vexa::LocalhostIP4, Vexa::NetCRRPort, true));
    EXPECT_TRUE(mMgr->HasTcpServer(Vexa::LocalhostIP4, Vexa::NetCRRPort));
    EXPECT_EQ(mMgr->TcpServerIP4s(), QList<quint32>{Vexa::LocalhostIP4});
    EXPECT_EQ(mMgr->TcpServerPorts(Vexa::LocalhostIP4), QList<quint16>{Vexa::NetCRRPort});
    EXPECT_EQ(mMgr->TcpServerCount(), 1u);
    {
        MessageCapture capture;
        // A second server on the same address and port is refused, and the first one stays as it
        // was.
        EXPECT_FALSE(mMgr->AddTcpServer(Vexa::LocalhostIP4, Vexa::NetCRRPort, true));
        EXPECT_EQ(capture.Count(QStringLiteral("Could not create TCP Server for addr[127.0.0.1] port[2047]")), 1);
        EXPECT_EQ(mMgr->TcpServerCount(), 1u);
        EXPECT_FALSE(mMgr->AddTcpServer(0xC6336400u, 2047, true));
        EXPECT_EQ(capture.Count(QStringLiteral("Could not find interface for subnet[198.51.100.0]")), 1);
    }
    ASSERT_TRUE(StartMgr());

    QTcpSocket instrument;
    instrument.connectToHost(QHostAddress(QHostAddress::LocalHost), Vexa::NetCRRPort);
    ASSERT_TRUE(WaitUntil([&] { return instrument.state() == QAbstractSocket::ConnectedState; }, 3000));
    QElapsedTimer t;
    t.start();
    // The short limit checks that a connection is taken up promptly, and a miss is reported
    // without ending the test. The longer wait after it guards the access to the first channel
    // further down.
    EXPECT_TRUE(WaitUntil([&] { return mMgr->ActiveTcpChannels().size() == 1; }, 300))
        << "active after " << t.elapsed() << " ms";
    ASSERT_TRUE(WaitUntil([&] { return mMgr->ActiveTcpChannels().size() == 1; }, 3000));
    const auto* channel = qobject_cast<const VexaTcpChannel*>(mMgr->ActiveTcpChannels()[0]);
    ASSERT_NE(channel, nullptr);
    // 0x66 stands for configuration requests and acknowledgements in both directions, without
    // data; a connection accepted on this port gets these bits.
    EXPECT_EQ(channel->Info(), 0x66);
    EXPECT_EQ(channel->PeerType(), VexaTcpChannel::PeerClient);
    EXPECT_EQ(mMgr->Forwarder()->FwdTargetCount(), 1) << "it carries requests out to its instrument";

    const QByteArray packet = Packet(75, 0, 1, 4);
    // The packet of 75 words has 300 bytes and is written as 100 and 200. TCP keeps no packet
    // borders, so the channel has to hold the first part until the rest is there and then deliver
    // one whole packet.
    instrument.write(packet.left(100));
    // Hands the first part to the system before the second is written, so that the two are not
    // joined in the socket's own buffer.
    ASSERT_TRUE(instrument.waitForBytesWritten(3000));
    instrument.write(packet.mid(100));
    ASSERT_TRUE(instrument.waitForBytesWritten(3000));
    ASSERT_TRUE(WaitUntil([&] { return mServer.Count() == 1; }, 3000));
    const Call call = mServer.Calls()[0];
    EXPECT_EQ(call.bytes, packet);
    EXPECT_EQ(call.mode, Vexa::IP4ModeTcp);
    EXPECT_EQ(quint16(call.port), Vexa::NetCRRPort);
    EXPECT_EQ(call.ip4, Vexa::LocalhostIP4);

    // A closed connection cannot be reopened from here: its channel goes.
    instrument.disconnectFromHost();
    // Both lists are checked, so the channel is gone and not just moved back to pending.
    EXPECT_TRUE(WaitUntil([&] { return mMgr->ActiveChannelCount() == 0 && mMgr->AllChannels().isEmpty(); }, 3000));
}

TEST_F(NetworkManagerTest, ConnectionOnAnotherPortIsRefused)
{
    ASSERT_TRUE(mMgr->AddTcpServer(Vexa::LocalhostIP4, Vexa::NetDACARPort, true));
    ASSERT_TRUE(StartMgr());
    QTcpSocket instrument;
    // The manager may accept and close it again between two looks at its
    // state: the signal says it was connected.
    bool connected = false;
    // Connected before connectToHost is called, so that the signal cannot be missed.
    QObject::connect(&instrument, &QTcpSocket::connected, [&] { connected = true; });
    instrument.connectToHost(QHostAddress(QHostAddress::LocalHost), Vexa::NetDACARPort);
    ASSERT_TRUE(WaitUntil([&] { return connected; }, 3000));
    // Its channel has no info bits, so activation deletes it.
    EXPECT_TRUE(WaitUntil([&] { return instrument.state() == QAbstractSocket::UnconnectedState; }, 3000));
    // Looked at after the instrument has seen the close, so the channel has been through
    // activation by then.
    EXPECT_EQ(mMgr->ActiveChannelCount(), 0u);
    EXPECT_TRUE(mMgr->PendingChannels().isEmpty());
}

TEST_F(NetworkManagerTest, ClosingServersRemovesTheirClients)
{
    ASSERT_TRUE(mMgr->AddTcpServer(Vexa::LocalhostIP4, Vexa::NetCRRPort, true));
    ASSERT_TRUE(StartMgr());
    // Two clients on one server show that closing it removes more than a single channel.
    QTcpSocket a;
    QTcpSocket b;
    a.connectToHost(QHostAddress(QHostAddress::LocalHost), Vexa::NetCRRPort);
    b.connectToHost(QHostAddress(QHostAddress::LocalHost), Vexa::NetCRRPort);
    ASSERT_TRUE(WaitUntil([&] { return mMgr->ActiveChannelCount() == 2; }, 3000));

    MessageCapture capture;
    mMgr->CloseTcpServerAndClients(Vexa::LocalhostIP4, 9);  // unknown: nothing happens
    EXPECT_EQ(mMgr->TcpServerCount(), 1u);
    // A multi-hash, because one address can have servers on several ports. The unknown port 9
    // beside the real one shows that an entry without a server does not stop the others.
    QMultiHash<quint32, quint16> entries;
    entries.insert(Vexa::LocalhostIP4, 9);
    entries.insert(Vexa::LocalhostIP4, Vexa::NetCRRPort);
    mMgr->DeleteTcpServers(entries);
    // Port 9 was named in both calls above and is reported once.
    EXPECT_EQ(capture.Count(QStringLiteral("There is no TCP server for adddr[127.0.0.1] port[9]")), 1);
    EXPECT_EQ(mMgr->TcpServerCount(), 0u) << "the server goes at once";
    EXPECT_TRUE(mMgr->WaitForChannelCount(0, VexaNetworkManager::EqualTo)) << "its clients at the next pass";
    // The instruments see the close as well: the connections themselves end, not just the
    // manager's channels.
    EXPECT_TRUE(WaitUntil([&] {
        return a.state() == QAbstractSocket::UnconnectedState && b.state() == QAbstractSocket::UnconnectedState;
    }, 3000));
}

// A TCP channel that connects to its instrument loses the framing: the
// network thread closes it, connects again and reads on.
TEST_F(NetworkManagerTest, TcpFramingErrorReconnects)
{
    // The roles are turned round here: the test listens as the instrument and the manager's
    // channel connects to it.
    QTcpServer instrument;
    ASSERT_TRUE(instrument.listen(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, instrument.serverPort(), Vexa::IP4ModeTcp, 0x66));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(WaitUntil([&] { return instrument.hasPendingConnections(); }, 3000));
    // The connection belongs to the listening server object, so the test does not delete it.
    QTcpSocket* first = instrument.nextPendingConnection();
    ASSERT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));

    const QByteArray good = Packet(4, 0, 1, 1);
    QByteArray bad = Packet(4);
    // Spoils the first byte of a packet, which is enough for the channel to lose its place in the
    // stream.
    bad[0] = 0;
    // Sent in one piece to show what becomes of each part: the packet before the bad one is
    // delivered, and the intact one behind it is dropped with the old connection.
    first->write(good + bad + Packet(4));
    // No channel was added in between, so a new connection can come just from the network thread
    // connecting again.
    ASSERT_TRUE(WaitUntil([&] { return instrument.hasPendingConnections(); }, 3000)) << "reconnected";
    QTcpSocket* second = instrument.nextPendingConnection();
    EXPECT_TRUE(WaitUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }, 3000));
    const QByteArray next = Packet(9, 0, 1, 2);
    second->write(next);
    // The count is 2, the good packet and the one sent after the reconnect. Had the packet behind
    // the bad one been delivered, the comparison of the second call would fail.
    ASSERT_TRUE(WaitUntil([&] { return mServer.Count() == 2; }, 3000));
    EXPECT_EQ(mServer.Calls()[0].bytes, good);
    EXPECT_EQ(mServer.Calls()[1].bytes, next);
    // The same channel is used again; reconnecting does not leave a second one behind.
    EXPECT_EQ(mMgr->ActiveTcpChannels().size(), 1);
}

TEST_F(NetworkManagerTest, ForwardingExceptionsAndIgnoreEntries)
{
    RecordingHandler h;
    // Not running: changed at once.
    EXPECT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, false));
    EXPECT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, true));
    // Registering the same handler for the same number twice leaves one entry.
    EXPECT_EQ(mMgr->SpecialFwdHandlerCnt(), 1u);
    EXPECT_TRUE(mMgr->AddIgnored(0x7F000001u, 150, false));
    EXPECT_TRUE(mMgr->HasIgnored(0x7F000001u, 150));
    EXPECT_TRUE(mMgr->RemSpecialFwdHandlers());
    EXPECT_TRUE(mMgr->RemIgnored());
    EXPECT_EQ(mMgr->SpecialFwdHandlerCnt(), 0u);
    EXPECT_EQ(mMgr->IgnoredCount(), 0u);

    // Running: queued and applied by the network thread.
    ASSERT_TRUE(StartMgr());
    // Measures that the waiting call comes back once the entry is applied and does not sit out a
    // time limit.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, true));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(mMgr->HasSpecialFwdHandler(150, &h));
    EXPECT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, true));
    EXPECT_EQ(mMgr->SpecialFwdHandlerCnt(), 1u);
    // With false as the last argument the calls do not wait, so the count is polled until both
    // entries are in.
    EXPECT_TRUE(mMgr->AddIgnored(0x0A000001u, 150, false));
    EXPECT_TRUE(mMgr->AddIgnored(0x0A000002u, 151, false));
    EXPECT_TRUE(WaitUntil([&] { return mMgr->IgnoredCount() == 2; }, 3000));
    EXPECT_TRUE(mMgr->HasIgnored(0x0A000002u, 151));
    EXPECT_TRUE(mMgr->RemSpecialFwdHandlers());
    EXPECT_TRUE(mMgr->WaitForSpecialFwdHandlerCount(0, VexaNetworkManager::EqualTo));
    EXPECT_TRUE(mMgr->RemIgnored());
    EXPECT_TRUE(WaitUntil([&] { return mMgr->IgnoredCount() == 0; }, 3000));

    // A removal carried out before a restart is not carried out again after it.
    EXPECT_FALSE(mMgr->Stop());
    // Added while the thread is stopped, so it is in the table at once. A removal request left
    // over from the last run would delete it in the first pass, and the final count would be 0.
    EXPECT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, false));
    ASSERT_TRUE(StartMgr());
    // Each of these is applied at a later pass than the one
    // before, so the first pass has run whole once the second returns.
    EXPECT_TRUE(mMgr->AddIgnored(0x0A000003u, 150, true));
    EXPECT_TRUE(mMgr->AddIgnored(0x0A000004u, 150, true));
    // Still 1 after a whole pass, so the earlier removal was not repeated.
    EXPECT_EQ(mMgr->SpecialFwdHandlerCnt(), 1u);
}

// What the network thread's own handlers may call, and what they may not.
TEST_F(NetworkManagerTest, CallsFromTheNetworkThread)
{
    MessageCapture capture;
    const quint16 port = FreeUdpPort();
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, port, Vexa::IP4ModeUdp, 0x44));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));

    // The results start at -1 for not yet called; the handler then stores 0 or 1 for false or
    // true.
    std::atomic<int> stopResult{-1}, waitResult{-1}, ignoreResult{-1}, clearResult{-1};
    mServer.mOnCall = [&](const Call&) {
        // The calls are made once, on the first packet; a later packet must not overwrite the
        // results.
        if (stopResult.load() != -1)
            return;
        // Stop returns whether the thread is still running, so 1 here means that the call was
        // turned down.
        stopResult = mMgr->Stop() ? 1 : 0;
        waitResult = mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo) ? 1 : 0;
        // Asked to wait, the call returns false, because the thread that would apply the entry is
        // the one asking. The entry itself stays queued.
        ignoreResult = mMgr->AddIgnored(0x0A000009u, 150, true) ? 1 : 0;
        // Comes last on purpose: the test waits for this result alone and then reads the other
        // three.
        clearResult = mMgr->Clear() ? 1 : 0;
    };
    SendTo(Packet(4), port);
    ASSERT_TRUE(WaitUntil([&] { return clearResult.load() != -1; }, 3000));
    EXPECT_EQ(stopResult.load(), 1) << "still running";
    EXPECT_EQ(capture.Count(QStringLiteral("Cannot call Stop() from within network thread")), 1);
    EXPECT_EQ(waitResult.load(), 0) << "the thread would wait for itself";
    EXPECT_EQ(ignoreResult.load(), 0);
    EXPECT_EQ(clearResult.load(), 0);
    EXPECT_EQ(capture.Count(QStringLiteral("Failed to clear all channels")), 1);
    // Still queued and marked: carried out at the next pass.
    EXPECT_TRUE(WaitUntil([&] { return mMgr->HasIgnored(0x0A000009u, 150); }, 3000));
    // Clear reported failure because it could not wait, but it had marked the channels, so they go
    // at a later pass.
    EXPECT_TRUE(mMgr->WaitForChannelCount(0, VexaNetworkManager::EqualTo));
    EXPECT_TRUE(mMgr->IsRunning());
}

TEST_F(NetworkManagerTest, ClearRemovesChannelsServersAndExceptions)
{
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(mMgr->Clear()) << "nothing to clear";
    // With nothing to remove, Clear must return without waiting for a thread that is not running.
    EXPECT_LT(t.elapsed(), 1000);

    RecordingHandler h;
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, 0x84));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, Vexa::NetCRRPort, Vexa::IP4ModeUdp, 0x44));
    // TCP and UDP have separate port spaces, so this server does not collide with the UDP channel
    // on the same number.
    ASSERT_TRUE(mMgr->AddTcpServer(Vexa::LocalhostIP4, Vexa::NetCRRPort, true));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->AddFwdExceptionHndlr(150, &h, true));
    ASSERT_TRUE(mMgr->AddIgnored(0x0A000001u, 150, true));
    ASSERT_TRUE(mMgr->WaitForChannelCount(2, VexaNetworkManager::EqualTo));

    EXPECT_TRUE(mMgr->Clear());
    // Read without any waiting: Clear, called from the owner's thread, returns when the network
    // thread has carried the removals out.
    EXPECT_EQ(mMgr->ActiveChannelCount(), 0u);
    EXPECT_EQ(mMgr->TcpServerCount(), 0u);
    EXPECT_EQ(mMgr->SpecialFwdHandlerCnt(), 0u);
    EXPECT_EQ(mMgr->IgnoredCount(), 1u) << "the ignore list stays";
    EXPECT_EQ(mMgr->Forwarder()->FwdTargetCount(), 0);

    // The ports are free again for the next configuration.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, 0x84));
    // A forwarding port is bound so that others cannot share it, so this works just because Clear
    // closed the old socket.
    EXPECT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));
}

TEST_F(NetworkManagerTest, RemovingChannels)
{
    const quint16 a = FreeUdpPort();
    const quint16 b = FreeUdpPort();
    // Stopped: removal deletes at once.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, a, Vexa::IP4ModeUdp, 0x44));
    mMgr->RemoveAllChannels();
    EXPECT_TRUE(mMgr->AllChannels().isEmpty());

    // The same port can be bound again because the deletion above closed its socket.
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, a, Vexa::IP4ModeUdp, 0x44));
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, b, Vexa::IP4ModeUdp, 0x33));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->WaitForChannelCount(2, VexaNetworkManager::EqualTo));
    // Running: marked, then deleted by the network thread.
    EXPECT_FALSE(mMgr->RemoveIP4Channel(Vexa::LocalhostIP4, a, Vexa::IP4ModeUdp));
    // The false from the removal means not deleted yet, so the test waits for the network thread;
    // the other channel must stay.
    EXPECT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));
    EXPECT_FALSE(mMgr->HasIP4Channel(Vexa::LocalhostIP4, a, Vexa::IP4ModeUdp, 0x44));
    // Takes the list the manager hands out; the channels in it are marked here and deleted in the
    // network thread.
    mMgr->RemoveChannels(mMgr->ActiveChannels());
    EXPECT_TRUE(mMgr->WaitForChannelCount(0, VexaNetworkManager::EqualTo));
}

// Channels outlive a stop: they come back to the owner's thread and go to
// the new network thread at the next start.
TEST_F(NetworkManagerTest, ChannelsSurviveStopAndStart)
{
    const quint16 port = FreeUdpPort();
    ASSERT_TRUE(mMgr->AddIP4Channel(Vexa::LocalhostIP4, port, Vexa::IP4ModeUdp, 0x44));
    ASSERT_TRUE(StartMgr());
    ASSERT_TRUE(mMgr->WaitForChannelCount(1, VexaNetworkManager::EqualTo));
    // False means that the thread is no longer running, not that stopping failed.
    EXPECT_FALSE(mMgr->Stop());
    EXPECT_FALSE(mMgr->IsRunning());
    ASSERT_EQ(mMgr->ActiveChannels().size(), 1);
    // Qt lets an object be moved to another thread just by the thread it lives in. The network
    // thread therefore has to hand its channels back before it ends, or the next start could not
    // move them on.
    EXPECT_EQ(mMgr->ActiveChannels()[0]->thread(), QThread::currentThread());

    ASSERT_TRUE(StartMgr());
    // Sent after the restart, so its arrival shows that the same channel is read by the new thread
    // without being added again.
    SendTo(Packet(4), port);
    EXPECT_TRUE(WaitUntil([&] { return mServer.Count() == 1; }, 3000));
}

TEST(VexaNetworkManager, TcpPeersMustBeOnTheServersSubnet)
{
    struct Case { const char* name; quint32 server; quint32 peer; bool accepted; };
    const Case cases[] = {
        {"instrument on the subnet", 0xC0A82A01u, 0xC0A82A02u, true},
        {"another subnet", 0xC0A82A01u, 0xC0A82B02u, false},
        {"loopback peer of a subnet server", 0xC0A82A01u, 0x7F000001u, false},
        {"loopback server, loopback peer", 0x7F000001u, 0x7F000081u, true},
        {"loopback server, other peer", 0x7F000001u, 0xC0A82A02u, false},
    };
    // The check is a static function of the two addresses, so it needs no manager, socket or
    // thread.
    for (const Case& c : cases)
        EXPECT_EQ(VexaNetworkManager::IsPeerOnServerSubnet(c.server, c.peer), c.accepted) << c.name;
}
