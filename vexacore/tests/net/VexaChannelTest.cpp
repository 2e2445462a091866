/*
 * Tests the UDP, TCP and SSL channels, partly over real loopback sockets and partly by passing
 * bytes straight to the parsing methods. What comes in is checked through a RecordingHandler, what
 * goes out through plain Qt sockets, and errors through counters, return values or captured log
 * text. The UDP fixture sends a datagram followed by a sentinel packet, so that a drop can be told
 * from a late arrival. The TCP fixture must listen before it builds the channel and accept
 * afterwards, because the channel connects in its constructor. Waiting is done by polling with
 * WaitUntil, since socket data arrives at no fixed moment.
 */
#include "NetTestSupport.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkMetrics.h"
#include "VexaSslChannel.h"
#include "VexaTcpChannel.h"
#include "VexaUdpChannel.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

using NetTest::Call;
using NetTest::MessageCapture;
using NetTest::Packet;
using NetTest::RecordingHandler;
using TestUtil::WaitUntil;

namespace {

// A port nobody holds right now (the test runs in its own namespace).
quint16 FreeUdpPort()
{
    // Port 0 lets the system choose the number. The socket closes on return, which frees the port
    // for the channel that the caller then builds on it.
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

// Bound to loopback, so its datagrams carry a source address that the channels' sender filter
// accepts. Its own port is chosen by the system and differs from the channel's, which lets a test
// tell the two apart.
class UdpSender
{
public:
    UdpSender() { mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0); }
    void Send(const QByteArray& datagram, quint16 port)
    {
        // ASSERT needs a function returning void, and a failure leaves only Send, not the test
        // that called it.
        ASSERT_EQ(mSocket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port), datagram.size());
    }

private:
    QUdpSocket mSocket;
};

} // namespace

// ---------------------------------------------------------------- UDP

class UdpChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mPort = FreeUdpPort();
        mChannel.reset(new VexaUdpChannel(Vexa::LocalhostIP4, mPort, 0x44, false, nullptr));
        // Recv takes no metrics argument, so the drops it counts reach mMetrics by way of the
        // handler.
        mHandler.SetMetrics(&mMetrics);
    }

    // Sends the datagram and then a one-packet sentinel, reads until the
    // sentinel is handed over, and returns the calls made for the datagram.
    QList<Call> Deliver(const QByteArray& datagram)
    {
        // A dropped datagram causes no handler call, so silence alone proves nothing. Once this
        // later packet is handed over, the datagram sent before it has been dealt with. Its seed
        // differs from those of the test packets, so the bytes cannot be confused.
        const QByteArray sentinel = Packet(3, 0, 1, 0xEE);
        // Without the reset, the sentinel of an earlier Deliver would still be the last call and
        // could end the wait before the new datagram is read.
        mHandler.Reset();
        mSender.Send(datagram, mPort);
        mSender.Send(sentinel, mPort);
        const bool arrived = WaitUntil(
            [&] {
                mChannel->Recv(&mHandler, 100);
                const QList<Call> calls = mHandler.Calls();
                return !calls.isEmpty() && calls.last().bytes == sentinel;
            },
            3000);
        EXPECT_TRUE(arrived);
        QList<Call> calls = mHandler.Calls();
        // After a timeout the list can be empty, and removeLast must not be called on an empty
        // list.
        if (!calls.isEmpty())
            calls.removeLast();
        return calls;
    }

    quint16 mPort = 0;
    std::unique_ptr<VexaUdpChannel> mChannel;
    // Declared before mHandler, which is given its address, so it is destroyed after the handler.
    VexaNetworkMetrics mMetrics;
    RecordingHandler mHandler;
    UdpSender mSender;
};

// Each case shares one rule: a datagram reaches the handler complete and in a single call, or not
// at all. A bad packet therefore also holds back the good ones in front of it.
TEST_F(UdpChannelTest, DatagramsWholeOrNotAtAll)
{
    const QByteArray one = Packet(4, 0, 1, 1);
    const QByteArray three = Packet(4, 0, 1, 2) + Packet(255, 9, 1, 3) + Packet(3, 0, 1, 4);
    const QByteArray full = Packet(255, 5, 1, 5) + Packet(105, 5, 1, 6);  // exactly 1,440 bytes
    // Whole packets to byte 1,440 and one more behind: cut at 1,440 it would
    // look good and lose its tail.
    const QByteArray tooLong = full + Packet(2, 0, 1, 7);
    // A size of 0 gives a walk over the packets no step forward, and a size of 1 word is shorter
    // than the two-word header.
    QByteArray sizeZero = Packet(4);
    sizeZero[0] = 0;
    QByteArray sizeOne = Packet(4);
    sizeOne[0] = 1;
    // The second packet's size byte claims 40 bytes but only 20 follow, so the datagram ends at
    // byte 36 instead of 56. The next case ends in 3 bytes, less than one word.
    const QByteArray partial = Packet(4, 0, 1, 7) + Packet(10).left(20);
    const QByteArray shortTail = Packet(4, 0, 1, 8) + QByteArray(3, '\x01');

    struct Case
    {
        const char* name;
        QByteArray datagram;
        bool handed;
        bool many;
        bool dropped;
    };
    // The flags are handed, many and dropped. A lone packet goes through HandlePacket and a run
    // through HandlePackets. The empty datagram is the odd one: it is neither handed over nor
    // counted as a drop.
    const Case cases[] = {
        {"one packet", one, true, false, false},
        {"three packets", three, true, true, false},
        {"exactly 1440 bytes", full, true, true, false},
        {"more than 1440 bytes", tooLong, false, false, true},
        {"size byte 0", sizeZero, false, false, true},
        {"size byte 1", sizeOne, false, false, true},
        {"good then size byte 0", one + sizeZero, false, false, true},
        {"last packet partial", partial, false, false, true},
        {"three stray bytes at the end", shortTail, false, false, true},
        {"empty", QByteArray(), false, false, false},
    };
    // Packets of 255 and 105 words make 1,020 + 420 bytes. The limit cases mean nothing if this
    // sum is off, so the test stops here.
    ASSERT_EQ(full.size(), 1440);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel and its metrics live through all the cases, so only the difference made by
        // this datagram is compared.
        const quint64 dropsBefore = mChannel->DroppedDatagrams();
        const quint64 countedBefore = mMetrics.mUdpDrops.load();
        const QList<Call> calls = Deliver(c.datagram);
        if (c.handed) {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls[0].bytes, c.datagram);
            EXPECT_EQ(calls[0].many, c.many);
            EXPECT_EQ(calls[0].mode, Vexa::IP4ModeUdp);
            EXPECT_EQ(calls[0].ip4, Vexa::LocalhostIP4);
            // Call keeps the port as a signed short. Port 40000 would be stored as -25536, and the
            // cast to quint16 turns it back into 40000.
            EXPECT_EQ(quint16(calls[0].port), mPort) << "the channel's own port, not the sender's";
            EXPECT_EQ(calls[0].channel, mChannel.get());
        } else {
            EXPECT_TRUE(calls.isEmpty());
        }
        EXPECT_EQ(mChannel->DroppedDatagrams() - dropsBefore, c.dropped ? 1u : 0u);
        EXPECT_EQ(mMetrics.mUdpDrops.load() - countedBefore, c.dropped ? 1u : 0u);
        // A bad datagram leaves the UDP channel open, unlike a framing error on TCP, because the
        // next datagram starts at a known boundary again.
        EXPECT_TRUE(mChannel->IsValid());
    }
}

TEST_F(UdpChannelTest, BudgetAndBadDatagramEndTheCall)
{
    // With no budget or no handler the call returns 0.
    EXPECT_EQ(mChannel->Recv(&mHandler, 0), 0);
    EXPECT_EQ(mChannel->Recv(nullptr, 10), 0);

    for (int i = 0; i < 4; ++i)
        mSender.Send(Packet(2, 0, 1, quint8(i)), mPort);
    // This shows only that something has arrived, perhaps not all four datagrams, so the loop
    // below keeps calling Recv until the total is 4.
    ASSERT_TRUE(WaitUntil([&] { return mChannel->HasData(); }, 3000));
    // Reading stops after the datagram that reaches the budget.
    int total = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each datagram holds one packet, so a budget of 2 is met exactly and never passed. If
            // all have arrived, two calls return 2 and 2.
            const int n = mChannel->Recv(&mHandler, 2);
            EXPECT_LE(n, 2);
            total += n;
            return total == 4;
        },
        3000));
    EXPECT_EQ(mHandler.Count(), 4);
}

TEST_F(UdpChannelTest, SendsToTargetAndCounts)
{
    // The receiver binds the exact loopback address while the channel holds the same port on any
    // address, so the datagrams sent to the channel's target arrive here.
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::LocalHost), mPort,
                              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        << "an instrument channel shares its port with a simulated instrument";
    EXPECT_EQ(mChannel->TargetIP4(), Vexa::LocalhostIP4);
    EXPECT_EQ(mChannel->LocalIP4(), Vexa::AnyHostIP4);

    QByteArray one = Packet(5, 0);
    QByteArray run = Packet(4, 0) + Packet(6, 3);
    mChannel->Send(reinterpret_cast<VexaPacket*>(one.data()), &mMetrics);
    mChannel->Send(reinterpret_cast<quint8*>(run.data()), run.size(), &mMetrics);
    QList<QByteArray> got;
    ASSERT_TRUE(WaitUntil(
        [&] {
            while (receiver.hasPendingDatagrams()) {
                QByteArray d(int(receiver.pendingDatagramSize()), '\0');
                receiver.readDatagram(d.data(), d.size());
                got << d;
            }
            return got.size() == 2;
        },
        3000));
    // The run of 16 + 24 bytes must arrive as one datagram, after the single packet.
    EXPECT_EQ(got, (QList<QByteArray>{one, run}));
    // mUdpOut counts datagrams, here 2, while the other two count packets by stream: the two on
    // stream 0 are config packets and the one on stream 3 is data.
    EXPECT_EQ(mMetrics.mUdpOut.load(), 2u);
    EXPECT_EQ(mMetrics.mCfgPktsOut.load(), 2u);
    EXPECT_EQ(mMetrics.mDataPktsOut.load(), 1u);
}

TEST_F(UdpChannelTest, SenderFilter)
{
    // The local host "subnet" takes 127.x.x.odd senders, as the simulator's
    // 127.0.0.129.
    int count = 0;
    QByteArray d = Packet(4);
    auto* data = reinterpret_cast<quint8*>(d.data());
    // The last byte 0x81 is odd, so this sender is accepted. The next ends in 2, which is even,
    // and the third ends in an odd byte but lies outside the 127 network. Both are skipped without
    // a handler call.
    EXPECT_EQ(mChannel->HandleDatagram(data, d.size(), 0x7F000081u, &mHandler, &count),
              VexaUdpChannel::DatagramHandled);
    EXPECT_EQ(mChannel->HandleDatagram(data, d.size(), 0x7F000002u, &mHandler, &count),
              VexaUdpChannel::DatagramSkipped);
    EXPECT_EQ(mChannel->HandleDatagram(data, d.size(), 0xC0A82A01u, &mHandler, &count),
              VexaUdpChannel::DatagramSkipped);
    EXPECT_EQ(mHandler.Count(), 1);
}

// The forwarding ports carry requests to the instruments: nothing but this
// computer's own programs may send there, and nobody may bind beside them.
TEST(VexaUdpChannel, ForwardingChannelIsLoopbackOnlyAndExclusive)
{
    const quint16 port = FreeUdpPort();
    // With 0x80 as its info byte the channel binds to loopback alone, where the fixture's 0x44
    // channel binds to any address.
    VexaUdpChannel channel(Vexa::LocalhostIP4, port, 0x80, false, nullptr);
    EXPECT_TRUE(channel.IsLocalOnly());
    EXPECT_EQ(channel.LocalIP4(), Vexa::LocalhostIP4);
    ASSERT_TRUE(channel.IsValid());

    for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
        QUdpSocket thief;
        // The same sharing flags let a second socket bind beside the fixture's channel. Here they
        // must fail for the exact address and for the wildcard.
        EXPECT_FALSE(thief.bind(address, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            << qPrintable(address.toString());
    }

    RecordingHandler handler;
    QByteArray d = Packet(4, 0, 150);
    auto* data = reinterpret_cast<quint8*>(d.data());
    int count = 0;
    // 255.0.0.1 passes the local host mask, but is no loopback sender.
    EXPECT_EQ(channel.HandleDatagram(data, d.size(), 0xFF000001u, &handler, &count), VexaUdpChannel::DatagramSkipped);
    // The refused sender counts as a drop even though the result is DatagramSkipped and not
    // DatagramBad.
    EXPECT_EQ(channel.DroppedDatagrams(), 1u);
    EXPECT_EQ(channel.HandleDatagram(data, d.size(), Vexa::LocalhostIP4, &handler, &count),
              VexaUdpChannel::DatagramHandled);
    EXPECT_EQ(handler.Count(), 1);

    // And over a real socket.
    UdpSender sender;
    sender.Send(d, port);
    ASSERT_TRUE(WaitUntil([&] { return channel.Recv(&handler, 10) > 0; }, 3000));
    EXPECT_EQ(handler.Count(), 2);
}

TEST(VexaUdpChannel, SequencePrefixFromDotOne)
{
    MessageCapture capture;
    // The fourth argument makes the channel expect an 8-byte sequence number in front of the
    // packets.
    VexaUdpChannel channel(Vexa::LocalhostIP4, FreeUdpPort(), 0x33, true, nullptr);
    RecordingHandler handler;
    const QByteArray packet = Packet(4);
    int count = 0;
    // The 5 only sets the starting point, 6 follows on, and 8 leaves a gap with a difference of 2.
    // The datagram behind the gap is still handed over, so a gap is logged but loses no data that
    // did arrive.
    for (quint64 seq : {5, 6, 8}) {
        QByteArray d(reinterpret_cast<const char*>(&seq), 8);
        d += packet;
        EXPECT_EQ(channel.HandleDatagram(reinterpret_cast<quint8*>(d.data()), d.size(), Vexa::LocalhostIP4,
                                         &handler, &count),
                  VexaUdpChannel::DatagramHandled);
    }
    // The short text matches any sequence error, so a count of 1 also proves that 5 and 6 raised
    // none.
    EXPECT_EQ(capture.Count(QStringLiteral("UDP sequence error")), 1);
    EXPECT_EQ(capture.Count(QStringLiteral("UDP sequence error - prev[6] cur[8] diff[2]")), 1);
    EXPECT_EQ(channel.LastSequence(), 8u);
    ASSERT_EQ(handler.Count(), 3);
    EXPECT_EQ(handler.Calls()[2].bytes, packet) << "the packets start behind the prefix";

    // A prefix cut short is a bad datagram; the first number after a new
    // start is never an error.
    QByteArray stub(5, '\0');
    EXPECT_EQ(channel.HandleDatagram(reinterpret_cast<quint8*>(stub.data()), stub.size(), Vexa::LocalhostIP4,
                                     &handler, &count),
              VexaUdpChannel::DatagramBad);
    // This forgets the last number, 8. Otherwise the jump to 100 would be logged as a second
    // error.
    channel.ClearSendRecvState();
    quint64 seq = 100;
    QByteArray d(reinterpret_cast<const char*>(&seq), 8);
    d += packet;
    channel.HandleDatagram(reinterpret_cast<quint8*>(d.data()), d.size(), Vexa::LocalhostIP4, &handler, &count);
    EXPECT_EQ(capture.Count(QStringLiteral("UDP sequence error")), 1);
}

// The UDP constructor throws when it finds no matching interface, whereas a TCP channel without a
// peer is built and merely reports itself invalid.
TEST(VexaUdpChannel, NoInterfaceOnSubnetThrows)
{
    // TEST-NET-2: no interface of this computer is on it.
    EXPECT_THROW(VexaUdpChannel channel(0xC6336400u, FreeUdpPort(), 0x33, false, nullptr), VexaException);
}

// ---------------------------------------------------------------- TCP

class TcpChannelTest : public ::testing::Test
{
protected:
    // The channel can be valid before Accept runs, because the system completes the connection for
    // a listening socket. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(mServer.listen(QHostAddress(QHostAddress::LocalHost), 0));
        mChannel.reset(new VexaTcpChannel(Vexa::LocalhostIP4, mServer.serverPort(), 0x66, nullptr));
        ASSERT_TRUE(mChannel->IsValid());
        mPeer = Accept();
        ASSERT_NE(mPeer, nullptr);
    }

    QTcpSocket* Accept()
    {
        if (!WaitUntil([&] { return mServer.hasPendingConnections(); }, 3000))
            return nullptr;
        // The server is the parent of the returned socket and deletes it, so callers must not
        // delete it or use it after mServer is gone.
        return mServer.nextPendingConnection();
    }

    void Write(QTcpSocket* peer, const QByteArray& bytes)
    {
        ASSERT_EQ(peer->write(bytes), bytes.size());
        ASSERT_TRUE(peer->waitForBytesWritten(3000));
    }

    // Reads until n packets were handed over in all, or fails.
    bool ReadUntil(int n)
    {
        // The handler is not reset within a test, so n includes packets from earlier reads and
        // from before a reconnect.
        return WaitUntil(
            [&] {
                if (mChannel->HasData())
                    mChannel->Recv(&mHandler, 1000);
                return mHandler.Count() >= n;
            },
            3000);
    }

    QTcpServer mServer;
    std::unique_ptr<VexaTcpChannel> mChannel;
    QTcpSocket* mPeer = nullptr;
    RecordingHandler mHandler;
};

TEST_F(TcpChannelTest, PacketInTwoChunksArrivesOnce)
{
    EXPECT_EQ(mChannel->PeerType(), VexaTcpChannel::PeerServer);
    EXPECT_EQ(mChannel->Mode(), Vexa::IP4ModeTcp);
    const QByteArray packet = Packet(75, 4);  // 300 bytes
    Write(mPeer, packet.left(100));
    ASSERT_TRUE(WaitUntil([&] { return mChannel->HasData(); }, 3000));
    // A result of 0 here means that no packet is complete yet. The 100 bytes stay in the channel
    // until the other 200 arrive.
    EXPECT_EQ(mChannel->Recv(&mHandler, 10), 0);
    EXPECT_EQ(mChannel->HeldBytes(), 100);
    EXPECT_EQ(mHandler.Count(), 0);

    Write(mPeer, packet.mid(100));
    ASSERT_TRUE(ReadUntil(1));
    const QList<Call> calls = mHandler.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].bytes, packet);
    EXPECT_FALSE(calls[0].many);
    EXPECT_EQ(calls[0].mode, Vexa::IP4ModeTcp);
    EXPECT_EQ(calls[0].ip4, Vexa::LocalhostIP4);
    EXPECT_EQ(quint16(calls[0].port), mServer.serverPort());
    EXPECT_EQ(mChannel->HeldBytes(), 0);
}

TEST_F(TcpChannelTest, WholeReadIsHandedOverPastTheBudget)
{
    QByteArray stream;
    for (int i = 0; i < 20; ++i)
        stream += Packet(100, 5, 1, quint8(i));  // 20 x 400 = 8,000 bytes
    Write(mPeer, stream);
    // All 8,000 bytes must be waiting before the single Recv, or it could return fewer than 20
    // packets.
    ASSERT_TRUE(WaitUntil([&] { return mChannel->Socket()->bytesAvailable() == stream.size(); }, 3000));
    // Unlike the UDP case, the budget of 10 does not cut the result: packets already read from the
    // stream are all handed over.
    EXPECT_EQ(mChannel->Recv(&mHandler, 10), 20);
    EXPECT_EQ(mHandler.Count(), 20);
}

// Every way of cutting a stream into reads gives the same packets.
TEST_F(TcpChannelTest, StreamSplitAtAnyByteReassembles)
{
    const QList<QByteArray> packets = {Packet(2, 0, 1, 1), Packet(255, 3, 1, 2), Packet(3, 0, 1, 3),
                                       Packet(40, 9, 1, 4), Packet(2, 0, 1, 5)};
    QByteArray stream;
    for (const QByteArray& p : packets)
        stream += p;
    // Takes end offsets in rising order, the last being the stream's size, and passes the pieces
    // to the parser without a socket. Cuts of {100, 1208} give reads of 100 and 1,108 bytes.
    // Comparing the lists also requires a separate call for each packet.
    auto fed = [&](const QList<int>& cuts) {
        RecordingHandler handler;
        int last = 0;
        int handed = 0;
        for (int cut : cuts) {
            handed += mChannel->HandleStreamBytes(reinterpret_cast<const quint8*>(stream.constData()) + last,
                                                  cut - last, &handler);
            last = cut;
        }
        EXPECT_EQ(handed, packets.size());
        QList<QByteArray> got;
        for (const Call& c : handler.Calls())
            got << c.bytes;
        return got;
    };
    // The stream is 302 words, or 1,208 bytes, so the cut runs from 1 to 1,207 and falls within
    // headers, within bodies and between packets.
    for (int cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(fed({cut, stream.size()}), packets) << "cut at " << cut;
        // All rounds use the same channel, so bytes left over from one would shift the packets of
        // the next.
        ASSERT_EQ(mChannel->HeldBytes(), 0);
    }
    for (int step : {1, 3, 7, 64, 1021}) {
        QList<int> cuts;
        for (int at = step; at < stream.size(); at += step)
            cuts << at;
        // The loop stops short of the end, so the final piece is added here. A step of 1021 gives
        // reads of 1,021 and 187 bytes.
        cuts << stream.size();
        ASSERT_EQ(fed(cuts), packets) << "reads of " << step;
    }
}

// A size byte below 2 words: the stream is lost, the connection closes and
// is made again, and the next packet arrives whole.
TEST_F(TcpChannelTest, FramingErrorClosesAndReconnects)
{
    MessageCapture capture;
    const QByteArray good = Packet(4, 0, 1, 1);
    QByteArray bad = Packet(4);
    bad[0] = 1;
    // The packet behind the bad one is well formed but must not arrive, since its start can no
    // longer be known.
    Write(mPeer, good + bad + Packet(4));
    int result = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            result = mChannel->HasData() ? mChannel->Recv(&mHandler, 10) : 0;
            return result != 0;
        },
        3000));
    // The error outweighs the packet count: the good packet was handed over, yet the call returns
    // -1.
    EXPECT_EQ(result, -1);
    // The logged size is the claimed one: 1 word is 4 bytes.
    EXPECT_EQ(capture.Count(QStringLiteral("Received VexaPacket of invalid size - [4] bytes")), 1);
    ASSERT_EQ(mHandler.Count(), 1);
    EXPECT_EQ(mHandler.Calls()[0].bytes, good);
    EXPECT_FALSE(mChannel->IsValid());
    EXPECT_EQ(mChannel->Socket(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return mPeer->state() == QAbstractSocket::UnconnectedState; }, 3000));

    // Init connects to the same listening server again. The new connection needs its own Accept,
    // as mPeer belongs to the closed one.
    ASSERT_TRUE(mChannel->Init());
    QTcpSocket* again = Accept();
    ASSERT_NE(again, nullptr);
    const QByteArray next = Packet(6, 0, 1, 2);
    Write(again, next);
    ASSERT_TRUE(ReadUntil(2));
    EXPECT_EQ(mHandler.Calls()[1].bytes, next);
}

// A connection lost in the middle of a packet: its held bytes must not be
// glued to the first bytes of the next connection.
TEST_F(TcpChannelTest, HeldBytesAreDroppedOnReconnect)
{
    const QByteArray packet = Packet(50, 0, 1, 9);
    Write(mPeer, packet.left(30));
    ASSERT_TRUE(WaitUntil([&] { return mChannel->HasData(); }, 3000));
    EXPECT_EQ(mChannel->Recv(&mHandler, 10), 0);
    EXPECT_EQ(mChannel->HeldBytes(), 30);
    mPeer->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return !mChannel->IsValid(); }, 3000));

    // If the 30 held bytes survived, their header would still claim 200 bytes. The 32 bytes of the
    // next packet would bring the total to 62, and nothing would be handed over.
    ASSERT_TRUE(mChannel->Init());
    EXPECT_EQ(mChannel->HeldBytes(), 0);
    QTcpSocket* again = Accept();
    ASSERT_NE(again, nullptr);
    const QByteArray next = Packet(8, 0, 1, 3);
    Write(again, next);
    ASSERT_TRUE(ReadUntil(1));
    EXPECT_EQ(mHandler.Calls()[0].bytes, next);
}

TEST_F(TcpChannelTest, SendsWholePacketChunks)
{
    MessageCapture capture;
    VexaNetworkMetrics metrics;
    // One byte above the limit for a single buffer: SendTcpBuff must refuse it and log the sizes.
    QByteArray big(8193, '\x02');
    EXPECT_FALSE(mChannel->SendTcpBuff(reinterpret_cast<quint8*>(big.data()), big.size(), &metrics));
    EXPECT_EQ(capture.Count(QStringLiteral("Packet buffer too big: received [8193] bytes, limit is [8192] bytes.")), 1);

    QByteArray buffer;
    int packets = 0;
    // Stops at 20 packets of 1,020 bytes, 20,400 in all. That is over the 8,192-byte limit, so
    // Send has to split it. At most 8 whole packets, 8,160 bytes, fit in one chunk.
    while (buffer.size() < 20000) {
        buffer += Packet(255, 0, 1, quint8(packets));
        ++packets;
    }
    mChannel->Send(reinterpret_cast<quint8*>(buffer.data()), buffer.size(), &metrics);
    QByteArray got;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // TCP keeps no chunk boundaries, so the pieces are joined until the full length is
            // there.
            got += mPeer->readAll();
            return got.size() >= buffer.size();
        },
        3000));
    EXPECT_EQ(got, buffer);
    EXPECT_EQ(metrics.mCfgPktsOut.load(), quint64(packets));
    // Over TCP this counter rises by one per packet, not per chunk sent.
    EXPECT_EQ(metrics.mUdpOut.load(), quint64(packets));
    EXPECT_EQ(capture.Count(QStringLiteral("Error sending packet buffer via TCP.")), 0);

    QByteArray one = Packet(7, 2);
    mChannel->Send(reinterpret_cast<VexaPacket*>(one.data()), &metrics);
    got.clear();
    ASSERT_TRUE(WaitUntil(
        [&] {
            got += mPeer->readAll();
            return got.size() >= one.size();
        },
        3000));
    EXPECT_EQ(got, one);
    EXPECT_EQ(metrics.mDataPktsOut.load(), 1u);
}

TEST(VexaTcpChannel, NoPeerLeavesChannelInvalid)
{
    quint16 port = 0;
    {
        // The probe finds a port and closes at the end of the block, so nothing listens there when
        // the channel tries to connect.
        QTcpServer probe;
        probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
        port = probe.serverPort();
    }
    VexaTcpChannel channel(Vexa::LocalhostIP4, port, 0x66, nullptr);
    EXPECT_FALSE(channel.IsValid());
    EXPECT_FALSE(channel.HasData());
    RecordingHandler handler;
    // A channel that never connected returns 0, not the -1 of a framing error.
    EXPECT_EQ(channel.Recv(&handler, 10), 0);
}

// The SSL channel accepts both kinds of Send, even with null metrics, and receives nothing. It
// reports itself valid and Init succeeds although no server exists here, so IsValid says nothing
// about a connection. The target passed in is not kept either: TargetIP4 returns 0.
TEST(VexaSslChannel, IsInert)
{
    VexaSslChannel channel(Vexa::LocalhostIP4, 2047, 0x66, nullptr);
    RecordingHandler handler;
    QByteArray p = Packet(4);
    channel.Send(reinterpret_cast<VexaPacket*>(p.data()), nullptr);
    channel.Send(reinterpret_cast<quint8*>(p.data()), p.size(), nullptr);
    EXPECT_EQ(channel.Recv(&handler, 10), 0);
    EXPECT_FALSE(channel.HasData());
    EXPECT_TRUE(channel.IsValid());
    EXPECT_TRUE(channel.Init());
    EXPECT_EQ(channel.Mode(), Vexa::IP4ModeSsl);
    EXPECT_EQ(channel.TargetIP4(), 0u);
}
