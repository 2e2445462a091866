// Sending config packets to the forwarding ports (caught on loopback sockets
// that the ports are moved to), the ready-made requests over the full
// model, and the published state of output streams on a purpose-built
// module.
#include "LookupTestSupport.h"
#include "VexaModuleCatalog.h"
#include "VexaWriter.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QThread>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// The parsed model is loaded once for the suite and is then read by the tests, while each test
// gets a fresh cache filled from it. A test may therefore rewrite cached properties, as the
// digital echo test does, without the change reaching the next test.
class VexaSendFullModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
    }
    static void TearDownTestSuite() { sModel.reset(); }
    void SetUp() override
    {
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(*sModel, &error)) << error.toStdString();
    }
    static quint16 Id(quint8 m, const char* name)
    {
        // A name the module does not have comes back from value() as the default 0, so 0 counts as
        // not found. EXPECT is used here because the ASSERT macros need a function that returns
        // void; after a miss the test goes on with id 0.
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(QString::fromLatin1(name));
        EXPECT_NE(id, 0) << name;
        return id;
    }
    // Three whole physical channel packets of module 1, back to back.
    QByteArray ThreePackets() const
    {
        // Each of these packets is 300 bytes long, which puts the headers at 0, 300 and 600. Tests
        // that cut the buffer with left() or patch it by offset depend on these sizes.
        QByteArray buf;
        for (int k = 0; k < 3; ++k)
            buf += Stored(*mCache, Guid(1, 1, Id(1, qPrintable(QStringLiteral("phys[%1]").arg(k)))));
        return buf;
    }

    static SimModelPtr sModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
};

SimModelPtr VexaSendFullModel::sModel;

// Restores the process's ids after a test sets them.
struct IdsScope
{
    // The member initialisers run before the body, so the old ids are saved before they are
    // overwritten. The destructor puts them back even when an ASSERT leaves the test early, which
    // matters because the ids are globals.
    IdsScope(qint64 op, qint64 app) : mOp(gOperatorID), mApp(gAppID)
    {
        gOperatorID = op;
        gAppID = app;
    }
    ~IdsScope()
    {
        gOperatorID = mOp;
        gAppID = mApp;
    }
    qint64 mOp, mApp;
};

// Header bytes 1 to 7 of each packet of a buffer.
QList<QByteArray> Stamps(const QByteArray& buf)
{
    QList<QByteArray> stamps;
    // A packet's first byte is its length in 32-bit words: 75 means 300 bytes, so three such
    // packets are visited at 0, 300 and 600 and the walk ends at 900. A length of 0 has to end the
    // loop, as the position would otherwise stop advancing. The quint8 cast keeps lengths above
    // 127 from turning negative where char is signed.
    for (int at = 0; at < buf.size() && buf[at] != 0; at += quint8(buf[at]) * 4)
        stamps << buf.mid(at + 1, 7);
    return stamps;
}

} // namespace

TEST_F(VexaSendFullModel, AddressModesStampEveryPacketOfACopy)
{
    ForwardPortCatcher requests;
    IdsScope ids(150, 7);
    const QByteArray three = ThreePackets();
    ASSERT_EQ(three.size(), 900);
    QByteArray caller = three;
    const auto* bytes = reinterpret_cast<const quint8*>(caller.constData());

    struct Row
    {
        const char* name;
        Vexa::VexaAddressMode mode;
        QByteArray stamp;
    };
    // Operator 150 is 0x96 and application 7 is 0x07, so the stamp is those two bytes followed by
    // five zeros. The explicit length of 7 is needed because the literal contains zero bytes, at
    // which a plain C string conversion would stop.
    const Row rows[] = {
        {"clear", Vexa::AddressModeClear, QByteArray(7, '\0')},
        {"operator", Vexa::AddressModeOperator, QByteArray("\x96\x07\0\0\0\0\0", 7)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(VexaCache::SendConfigReqs(bytes, caller.size(), row.mode));
        const QList<QByteArray> got = requests.Take(1);
        ASSERT_EQ(got.size(), 1);
        // Three equal stamps show that the walk reaches each packet in the buffer and not just the
        // first header.
        EXPECT_EQ(Stamps(got[0]), (QList<QByteArray>{row.stamp, row.stamp, row.stamp}));
        // Everything else as the caller gave it, and the caller's bytes untouched.
        QByteArray expected = three;
        for (int at : {0, 300, 600})
            expected.replace(at + 1, 7, row.stamp);
        EXPECT_EQ(got[0], expected);
        EXPECT_EQ(caller, three);
    }

    // As is: the datagram is the caller's bytes.
    ASSERT_TRUE(VexaCache::SendConfigReqs(bytes, caller.size(), Vexa::AddressModeAsIs));
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{three});
}

TEST_F(VexaSendFullModel, DatagramsUpTo1440BytesAndNoMore)
{
    ForwardPortCatcher requests;
    LogCapture log;
    // Four channel packets of 300 bytes give 1200, which leaves 240 bytes up to the limit of 1440.
    QByteArray packed = ThreePackets() + Stored(*mCache, Guid(1, 1, Id(1, "phys[3]")));
    // A fifth packet of 240 bytes fills the datagram exactly.
    QByteArray filler = TP::Make(Vexa::TypeWordArray, 240);
    packed += filler;
    ASSERT_EQ(packed.size(), VexaCache::MaxDatagramBytes);
    const auto* bytes = reinterpret_cast<const quint8*>(packed.constData());
    ASSERT_TRUE(VexaCache::SendConfigReqs(bytes, packed.size(), Vexa::AddressModeClear));
    const QList<QByteArray> got = requests.Take(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].size(), 1440);
    EXPECT_EQ(Stamps(got[0]).size(), 5);

    // One byte more: refused before anything is sent or logged.
    QByteArray over = packed + QByteArray(1, '\0');
    // Drops whatever was logged up to here, so that the empty log expected at the end speaks for
    // the refused calls alone.
    log.Clear();
    EXPECT_FALSE(VexaCache::SendVexaBuff(reinterpret_cast<const quint8*>(over.constData()), over.size(),
                                         Vexa::ReqFwdPort, Vexa::AddressModeAsIs));
    // Null pointers are refused with false by all three entry points, even where a plausible
    // length of 20 comes with them.
    EXPECT_FALSE(VexaCache::SendVexaBuff(nullptr, 20, Vexa::ReqFwdPort, Vexa::AddressModeAsIs));
    EXPECT_FALSE(VexaCache::SendConfigReq(nullptr, Vexa::AddressModeAsIs));
    EXPECT_FALSE(VexaCache::SendConfigAck(nullptr));
    EXPECT_TRUE(requests.Quiet());
    EXPECT_TRUE(log.Entries().isEmpty());
}

TEST_F(VexaSendFullModel, AcknowledgementsGoAsTheyAreToTheAckPort)
{
    ForwardPortCatcher requests;
    ForwardPortCatcher acks(ForwardPortCatcher::Acks);
    const QByteArray pkt = Stored(*mCache, Guid(1, 2, Id(2, "rawOn[0]")));
    ASSERT_EQ(pkt.size(), 20);
    // The header has to hold something for the comparison below to mean anything: if the send
    // cleared bytes 1 to 7, as the clear mode does, the datagram would differ from pkt.
    ASSERT_NE(pkt[1], 0);  // the catalog keeps the sender's header
    ASSERT_TRUE(VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(pkt.constData())));
    const QByteArray two = ThreePackets().left(600);
    ASSERT_TRUE(VexaCache::SendConfigAcks(reinterpret_cast<const quint8*>(two.constData()), two.size()));
    // Two datagrams are expected, of 20 and 600 bytes: the packets handed over in one buffer
    // travel together and are not split up.
    EXPECT_EQ(acks.Take(2), (QList<QByteArray>{pkt, two}));
    EXPECT_TRUE(requests.Quiet(50));

    // SendVexaPkt: to the port given, its size byte's length.
    ASSERT_TRUE(VexaCache::SendVexaPkt(reinterpret_cast<const VexaPacket*>(two.constData()), Vexa::ReqFwdPort,
                                       Vexa::AddressModeAsIs));
    // The pointer leads to 600 bytes, but the call takes no length. The first packet's size byte,
    // 75 words, limits the datagram to 300 bytes, so the second packet stays behind.
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{two.left(300)});
}

// The instrument network is reached directly: a proxy set for the
// application (a SOCKS5 one with nothing listening here) carries no request.
TEST(VexaSendProxy, RequestsBypassTheApplicationProxy)
{
    ForwardPortCatcher requests;
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9));
    const QByteArray pkt = TP::Make(Vexa::TypeWordArray, 16);
    const bool sent = VexaCache::SendConfigReqs(reinterpret_cast<const quint8*>(pkt.constData()), pkt.size(),
                                                Vexa::AddressModeAsIs);
    // The proxy applies to the whole process, so it is put back before anything is checked; a
    // failed check then cannot leave it set for later tests.
    QNetworkProxy::setApplicationProxy(before);
    EXPECT_TRUE(sent);
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{pkt});
}

// Requests sent from any thread arrive, in order: the main thread, a
// QThread and a thread Qt never saw, and the main thread again after them.
TEST(VexaSendThreads, EverySendingThreadArrivesAndEndsCleanly)
{
    ForwardPortCatcher requests;
    const auto send = [](char tag) {
        // The tag replaces the last of the 16 bytes, behind the header, and the as-is mode leaves
        // it alone. The last byte of a received datagram therefore tells which send produced it.
        const QByteArray pkt = TP::Make(Vexa::TypeWordArray, 16).replace(15, 1, QByteArray(1, tag));
        return VexaCache::SendConfigReqs(reinterpret_cast<const quint8*>(pkt.constData()), pkt.size(),
                                         Vexa::AddressModeAsIs);
    };
    ASSERT_TRUE(send('m'));
    bool fromQThread = false;
    // The && sends Q only after q has succeeded, which fixes their order. The flags are plain
    // bools, so they may be read only after wait() or join() has returned; that is what makes the
    // other thread's write visible here.
    std::unique_ptr<QThread> qthread(QThread::create([&] { fromQThread = send('q') && send('Q'); }));
    qthread->start();
    ASSERT_TRUE(qthread->wait(30000));
    bool fromStd = false;
    std::thread plain([&] { fromStd = send('s'); });
    plain.join();
    EXPECT_TRUE(fromQThread);
    EXPECT_TRUE(fromStd);
    ASSERT_TRUE(send('M'));
    QList<QByteArray> got = requests.Take(5);
    QByteArray tags;
    for (const QByteArray& d : got)
        tags += d.right(1);
    // Each thread has finished before the next send starts, so the order of arrival can be
    // compared with one fixed string.
    EXPECT_EQ(tags, QByteArray("mqQsM"));
}

TEST(VexaSendStamp, InPlaceStampingWalksWholePackets)
{
    IdsScope ids(0x1FF, 0x102);  // only the low bytes are stamped
    // The 0x55 filling shows up any byte that is written by mistake. The headers lie at 0, at 16
    // and at 16 + 40 = 56.
    QByteArray buf(64, '\x55');
    buf[0] = 4;    // 16 bytes
    buf[16] = 10;  // 40 bytes
    buf[56] = 0;   // a size of 0 ends the walk
    QByteArray expected = buf;
    expected.replace(1, 7, QByteArray("\xFF\x02\0\0\0\0\0", 7));
    expected.replace(17, 7, QByteArray("\xFF\x02\0\0\0\0\0", 7));
    // The header with size 0 is still stamped itself; the walk ends after it. It just fits, as
    // bytes 57 to 63 are the last seven of the buffer.
    expected.replace(57, 7, QByteArray("\xFF\x02\0\0\0\0\0", 7));
    QByteArray stamped = buf;
    VexaCache::SetVexaAddress(reinterpret_cast<quint8*>(stamped.data()), stamped.size(), Vexa::AddressModeOperator);
    EXPECT_EQ(stamped, expected);

    QByteArray same = buf;
    // Three calls that must write nothing: the as-is mode, a length of 0 even with the clear mode,
    // and a mode cast from the number 3.
    VexaCache::SetVexaAddress(reinterpret_cast<quint8*>(same.data()), same.size(), Vexa::AddressModeAsIs);
    VexaCache::SetVexaAddress(reinterpret_cast<quint8*>(same.data()), 0, Vexa::AddressModeClear);
    VexaCache::SetVexaAddress(reinterpret_cast<quint8*>(same.data()), same.size(), Vexa::VexaAddressMode(3));
    EXPECT_EQ(same, buf);

    // A header that runs past the end: only the bytes inside are written.
    QByteArray tail(20, '\x55');
    tail[0] = 4;
    // The length passed is 19, one less than the buffer. The first packet takes 16 bytes, so the
    // second header starts at 16 and its address would cover 17 to 23. Bytes 17 and 18 are
    // cleared, while byte 19 keeps its 0x55.
    VexaCache::SetVexaAddress(reinterpret_cast<quint8*>(tail.data()), 19, Vexa::AddressModeClear);
    EXPECT_EQ(tail.mid(17), QByteArray("\0\0\x55", 3));
}

TEST_F(VexaSendFullModel, RequestPropChangeSendsTheCachedPacketWithNewBytes)
{
    ForwardPortCatcher requests;
    const quint32 guid = Guid(1, 2, Id(2, "rawOn[3]"));
    const QByteArray cached = Stored(*mCache, guid);
    ASSERT_EQ(cached.size(), 20);
    // The property starts at byte 12, behind the packet header and the target, and is 8 bytes long
    // here. Its byte 4 is therefore byte 16 of the packet.
    QByteArray prop = cached.mid(12);
    prop[4] = 0;  // the value byte: off
    const auto* bytes = reinterpret_cast<const quint8*>(prop.constData());

    // The length must equal that of the cached property: 7 and 12 are refused for one of 8 bytes.
    // An id the module does not have and a null pointer are refused too, and none of the four
    // calls sends anything.
    EXPECT_FALSE(mCache->RequestPropChange(guid, bytes, prop.size() - 1));
    EXPECT_FALSE(mCache->RequestPropChange(guid, bytes, prop.size() + 4));
    EXPECT_FALSE(mCache->RequestPropChange(Guid(1, 2, 9999), bytes, prop.size()));
    EXPECT_FALSE(mCache->RequestPropChange(guid, nullptr, prop.size()));
    EXPECT_TRUE(requests.Quiet());

    ASSERT_TRUE(mCache->RequestPropChange(guid, bytes, prop.size()));
    QByteArray expected = cached;
    // The request goes out with its address bytes cleared, whatever the cached packet carries
    // there; the property is the other part that changes.
    expected.replace(1, 7, QByteArray(7, '\0'));
    expected.replace(12, 8, prop);
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{expected});
    // Never applied locally: the cache keeps the old value until acknowledged.
    EXPECT_EQ(Stored(*mCache, guid), cached);
}

TEST_F(VexaSendFullModel, GlobalStimEnableRequest)
{
    ForwardPortCatcher requests;
    const quint16 id = Id(0, "stimEnable");
    mCache->SetGlobalStimEnable(false, 2);
    mCache->SetGlobalStimEnable(true, 1);
    const QList<QByteArray> got = requests.Take(2);
    ASSERT_EQ(got.size(), 2);
    // The expected packet is built byte by byte: 5 words are 20 bytes, byte 8 is the processor,
    // byte 9 is module 0, bytes 10 and 11 are the property id with the low byte first, and byte 16
    // is the value. An id of 0x0123 would be written as 0x23, 0x01. The remaining bytes, 12 to 15
    // among them, are zero.
    QByteArray off(20, '\0');
    off[0] = 5;
    off[8] = 2;
    off[10] = char(id & 0xFF);
    off[11] = char(id >> 8);
    QByteArray on = off;
    on[8] = 1;
    on[16] = 1;
    EXPECT_EQ(got[0], off);
    EXPECT_EQ(got[1], on);
}

TEST(VexaSendMissing, NoStimEnableMeansNoRequest)
{
    ForwardPortCatcher requests;
    VexaCatalogFixture f;
    ASSERT_TRUE(f.AddModule(1, 0, Module0(QStringLiteral("K70101-1"), 0)));
    LogCapture log;
    f.SetGlobalStimEnable(true, 1);
    EXPECT_TRUE(log.Has("Could not find [Stim Enable] mod scoped prop desc"));
    EXPECT_TRUE(requests.Quiet());
    // And without module 34: no echo switch to find.
    EXPECT_FALSE(f.SetDigEchoEnabled(true));
    EXPECT_TRUE(requests.Quiet(50));
}

TEST_F(VexaSendFullModel, DigitalEchoSendsOnlyAChange)
{
    ForwardPortCatcher requests;
    const quint32 guid = Guid(1, 34, Id(34, "loopback"));
    const QByteArray cached = Stored(*mCache, guid);
    ASSERT_EQ(cached[16], 0);

    // The switch is already off in the cache. Asking for the state it has counts as success,
    // although no datagram leaves.
    EXPECT_TRUE(mCache->SetDigEchoEnabled(false));
    EXPECT_TRUE(requests.Quiet());

    ASSERT_TRUE(mCache->SetDigEchoEnabled(true));
    QByteArray expected = cached;
    expected.replace(1, 7, QByteArray(7, '\0'));
    expected[16] = 1;
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{expected});

    // Acknowledged: the same switch again sends nothing.
    QByteArray ack = cached;
    ack[16] = 1;
    // Sending a request does not change the cache, so the test plays the instrument's answer here.
    // Without this step the cache would still say off, and the next call would send again.
    ASSERT_TRUE(mCache->RewriteProperty(ack));
    EXPECT_TRUE(mCache->SetDigEchoEnabled(true));
    EXPECT_TRUE(requests.Quiet());

    // A send that fails is reported as failed.
    LogCapture log;
    const quint16 port = Vexa::ReqFwdPort;
    // Port 0 makes the send fail. The request must be a real change, from on to off, because an
    // unchanged state returns true before any send is tried. The port is put back before the log
    // is checked.
    Vexa::ReqFwdPort = 0;
    EXPECT_FALSE(mCache->SetDigEchoEnabled(false));
    Vexa::ReqFwdPort = port;
    EXPECT_TRUE(log.Has("Failed to send VEXA config packet!"));
    EXPECT_TRUE(log.Has("Sent only [-1] of [20] bytes"));
}

// ---------------------------------------------------------------------------
// Published state

namespace {

// Module 2 of processor 1: stream 1 with 40 signals, streams 2 to 36 with
// one signal each, a Bool per signal, and a Bool that switches nothing.
class PublishedStreams : public ::testing::Test
{
protected:
    // The constants lay out the property ids of the module: streams at 4 to 39, signals at 40 to
    // 114 and their Bools at 115 to 189. Signal index i thus has id 40 + i and is switched by Bool
    // 115 + i.
    static constexpr int kStreams = 36;
    static constexpr int kSignals = 40 + 35;
    static constexpr int kStreamAt = 4;
    static constexpr int kSignalAt = kStreamAt + kStreams;
    static constexpr int kBoolAt = kSignalAt + kSignals;

    void SetUp() override
    {
        VexaCatalogFixture::Options options;
        options.streamBufferMs = 50;
        mCache = std::make_unique<VexaCatalogFixture>(options);
        ModuleMaker mk(QStringLiteral("vuriz processing"), QString(), 3, 2);
        std::vector<QByteArray> streams{TP::OutputStream(Vexa::StreamContinuous, 1, kSignalAt, 40, "wide")};
        // Here s counts from 0, so s = 1 describes stream 2 and points to signal 40 + 39 + 1 = 80,
        // the first one after the 40 of stream 1. The last, s = 35, points to 114.
        for (int s = 1; s < kStreams; ++s)
            streams.push_back(TP::OutputStream(Vexa::StreamContinuous, 30, quint16(kSignalAt + 39 + s), 1, "one"));
        std::vector<QByteArray> sigs;
        std::vector<QByteArray> bools;
        for (int i = 0; i < kSignals; ++i) {
            sigs.push_back(TP::Signal(0, 0, quint16(kBoolAt + i)));
            bools.push_back(TP::Bool(false));
        }
        // The descriptors already contain ids computed from the constants, so the blocks must be
        // added in this order. The asserts stop the test if a block lands elsewhere, since streams
        // and signals would then point at the wrong items.
        ASSERT_EQ(mk.Block(Vexa::TypeOutputStreamDesc, "streams", streams), kStreamAt);
        ASSERT_EQ(mk.Block(Vexa::TypeSignalDesc, "signals", sigs), kSignalAt);
        ASSERT_EQ(mk.Block(Vexa::TypeBool, "on/off", bools), kBoolAt);
        mOther = quint16(mk.Single(TP::Bool(true)));
        ASSERT_TRUE(mCache->AddModule(1, 2, mk.Build(2)));
    }
    // Signal i of stream 1, or the one signal of stream s >= 2.
    void Switch(int signal, bool on)
    {
        QByteArray pkt = Stored(*mCache, Guid(1, 2, quint16(kBoolAt + signal)));
        // Only the value byte of the stored packet changes, and the result goes into the cache the
        // way the echo test feeds in an acknowledgement.
        pkt[16] = on ? 1 : 0;
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }
    const VexaConfigPacket* Desc(int s) const { return mCache->StreamDescPktSHMEM(1, 2, quint8(s)); }

    std::unique_ptr<VexaCatalogFixture> mCache;
    quint16 mOther = 0;
};

} // namespace

TEST_F(PublishedStreams, SignalsBeyond32ShareBits)
{
    const VexaConfigPacket* wide = Desc(1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(mCache->StreamPublishedFlags(wide), 0u);
    EXPECT_FALSE(mCache->StreamIsPublished(wide));
    Switch(33, true);
    // A signal's bit is its index modulo 32, so signals 33 and 1 both stand for bit 1. Signal 32
    // falls on bit 0 and signal 39 on bit 7, which gives 0x01 + 0x02 + 0x80 = 0x83.
    EXPECT_EQ(mCache->StreamPublishedFlags(wide), 0x2u);
    Switch(1, true);
    EXPECT_EQ(mCache->StreamPublishedFlags(wide), 0x2u);
    Switch(32, true);
    Switch(39, true);
    EXPECT_EQ(mCache->StreamPublishedFlags(wide), 0x83u);
    EXPECT_TRUE(mCache->StreamIsPublished(wide));
    EXPECT_EQ(mCache->StreamPublishedFlags(nullptr), 0u);

    // The module is the one the descriptor's header names.
    QByteArray moved = PacketBytes(wide);
    // The copy describes the same stream, whose flags are still 0x83, so a result of 0 comes from
    // the changed header. Byte 2 is the module and byte 1 the processor; the module is set back to
    // 2 first, so that each lookup fails on one byte alone.
    moved[2] = 9;
    EXPECT_EQ(mCache->StreamPublishedFlags(reinterpret_cast<const VexaConfigPacket*>(moved.constData())), 0u);
    moved[2] = 2;
    moved[1] = char(255);
    EXPECT_EQ(mCache->StreamPublishedFlags(reinterpret_cast<const VexaConfigPacket*>(moved.constData())), 0u);
}

TEST_F(PublishedStreams, StreamFlagsLookAtTheFirst32Descriptors)
{
    QList<const VexaConfigPacket*> descs;
    for (int s = 2; s <= kStreams; ++s)
        descs << Desc(s);
    ASSERT_EQ(descs.size(), 35);
    // The signal of stream s has index 38 + s, and the bit is the place in the list, not the
    // stream number. Entries past 31 are left out and do not wrap as signals do: entry 33 would
    // otherwise set bit 1.
    Switch(40 + 33, true);  // stream 35: list entry 33
    EXPECT_EQ(mCache->StreamsPublishedFlags(descs), 0u);
    Switch(40 + 1, true);  // stream 3: list entry 1
    Switch(40 + 31, true);  // stream 33: list entry 31
    EXPECT_EQ(mCache->StreamsPublishedFlags(descs), 0x80000002u);
}

TEST_F(PublishedStreams, RingEntryFollowsThePublishedStateOnce)
{
    VexaWriter* entry = mCache->StreamWriter(StreamGuid(1, 2, 1));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->published, 1);  // as catalogued
    const quint32 publishedAt = entry->publishTime;

    // The entry starts as published although all signals are off, so the first update has a change
    // to record. The second finds the same state and must leave the time at 1000: the times mark
    // changes, not calls.
    mCache->UpdateStreamWriter(Desc(1), 1, 1000);
    EXPECT_EQ(entry->published, 0);
    EXPECT_EQ(entry->unpublishTime, 1000u);
    mCache->UpdateStreamWriter(Desc(1), 1, 2000);
    EXPECT_EQ(entry->unpublishTime, 1000u);
    EXPECT_EQ(entry->publishTime, publishedAt);

    Switch(5, true);
    mCache->UpdateStreamWriter(Desc(1), 1, 3000);
    EXPECT_EQ(entry->published, 1);
    EXPECT_EQ(entry->publishTime, 3000u);
    mCache->UpdateStreamWriter(Desc(1), 1, 4000);
    EXPECT_EQ(entry->publishTime, 3000u);
    EXPECT_EQ(entry->unpublishTime, 1000u);

    // Nothing for a null descriptor or a stream the module does not have.
    Switch(5, false);
    // Signal 5 has just been switched off while the entry still says published. Any of these three
    // calls that reached stream 1's entry would therefore show as a change to 0.
    mCache->UpdateStreamWriter(nullptr, 1, 5000);
    mCache->UpdateStreamWriter(Desc(1), 0, 5000);
    mCache->UpdateStreamWriter(Desc(1), 200, 5000);
    EXPECT_EQ(entry->published, 1);
    // Another stream's entry is its own.
    VexaWriter* second = mCache->StreamWriter(StreamGuid(1, 2, 2));
    mCache->UpdateStreamWriter(Desc(2), 2, 6000);
    EXPECT_EQ(second->published, 0);
    EXPECT_EQ(second->unpublishTime, 6000u);
    EXPECT_EQ(entry->published, 1);
}

TEST_F(PublishedStreams, StreamOfAnOnOffProperty)
{
    auto bool_ = [&](int id) { return reinterpret_cast<const VexaConfigPacket*>(mCache->PropPktSHMEM(Guid(1, 2, quint16(id)))); };
    quint8 s = 77;
    // Bool 33 switches signal 33, one of the 40 of stream 1. Signal 43 lies past those and belongs
    // to stream 43 - 38 = 5. The stream number is an optional output, as the call without it
    // shows.
    EXPECT_EQ(mCache->StreamDescPktFromSignalEnabledPropertySHMEM(bool_(kBoolAt + 33), &s), Desc(1));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(mCache->StreamDescPktFromSignalEnabledPropertySHMEM(bool_(kBoolAt + 43), &s), Desc(5));
    EXPECT_EQ(s, 5);
    EXPECT_EQ(mCache->StreamDescPktFromSignalEnabledPropertySHMEM(bool_(kBoolAt + 43)), Desc(5));
    // The 77 is a marker: when no stream is found, the output must keep the value it had.
    s = 77;
    EXPECT_EQ(mCache->StreamDescPktFromSignalEnabledPropertySHMEM(bool_(mOther), &s), nullptr);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(mCache->StreamDescPktFromSignalEnabledPropertySHMEM(nullptr, &s), nullptr);
    EXPECT_EQ(s, 77);
}
