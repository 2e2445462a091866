// What the server sends and listens on: the network start and the default
// channels, the queries of module collection and discovery (caught on the
// request-forward port), and the configuration comparison after a
// processor's clock jumped.
#include "ServerTestSupport.h"
#include "TestUtil.h"
#include "VexaEntityManager.h"
#include "VexaNetworkManager.h"
#include "VexaProcessorCatalog.h"
#include "VexaServerWrapper.h"
#include "VexaStimSwitch.h"
#include "VexaTestPackets.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace ServerTest;
namespace P = VexaTestPackets;

namespace {

// 100 seconds at 30,000 ticks a second. The comparison tests rely on its distance from zero: a
// later time of 150 has to look like a restarted clock.
constexpr quint32 kT0 = 3000000;

// Spins until the timer reads more than ms, so PassMsec(2) returns at a reading of 3. No event
// loop runs meanwhile, so queued signals are not delivered during the wait.
void PassMsec(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= ms)
        QThread::yieldCurrentThread();
}

// A query is exactly 12 bytes long, which tells it from other traffic in the sink. Id 0xFFFF asks
// for all properties of a module; module 255 with id 0 is the question put to a whole processor.
int CountQueries(const QList<QByteArray>& pkts, quint8 p, quint8 m, quint16 id)
{
    int n = 0;
    for (const QByteArray& q : pkts)
        n += (q.size() == 12 && TargetProc(q) == p && TargetMod(q) == m && TargetId(q) == id) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Network start and channels

TEST(ServerNetwork, StartRunsTheThreadAndTheDefaultUdpChannelsComeWithTheSetUp)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    // The thread is started, but without channels the server is not yet running as a whole, so the
    // call returns false. The same call returns true further down, once the default channels
    // exist.
    EXPECT_FALSE(server.Start());
    // The thread says it runs once its loop has begun.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return server.IsRunning(); }, 3000));
    EXPECT_EQ(server.Runstate(), VexaMasterCatalog::ServerCreated);

    ASSERT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    EXPECT_TRUE(server.HasIntranetFwdChans());
    EXPECT_EQ(server.NetworkManager()->ActiveChannelCount(), 4u);
    EXPECT_EQ(server.Runstate(), VexaMasterCatalog::ServerRunning);
    // The server's own address and operator id are on the ignore list, so that what it sends over
    // loopback does not come back in as instrument data.
    EXPECT_TRUE(server.NetworkManager()->HasIgnored(Vexa::LocalhostIP4, 150));
    EXPECT_TRUE(server.Start());

    // Again for the same subnet: nothing is rebuilt.
    const QList<VexaChannel*> before = server.NetworkManager()->ActiveChannels();
    EXPECT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    // Compares the channel pointers, so channels that were torn down and built again would fail
    // even if their number were the same.
    EXPECT_EQ(server.NetworkManager()->ActiveChannels(), before);

    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.Runstate(), VexaMasterCatalog::ServerCreated);
}

// A set-up that fails does not fall back on the previous network: the loopback channels that
// worked a moment ago are gone too. The test counts on the machine having no interface in the
// subnet it names.
TEST(ServerNetwork, SubnetWithoutInterfaceLeavesTheNetworkCleared)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    server.Start();
    ASSERT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    EXPECT_FALSE(server.InitDefaultUdp(0x0A630000u));  // 10.99.0.0
    EXPECT_EQ(server.NetworkManager()->ActiveChannelCount(), 0u);
    EXPECT_FALSE(server.HasDefaultUdp(Vexa::LocalhostIP4));
    EXPECT_FALSE(server.InitDefaultTcp(0x0A630000u));
}

// With operator id 0 the subnet's channels are enough for the default set to count as complete.
// Once an id is set, the forwarding channels are needed as well, so the same channels no longer
// satisfy the check.
TEST(ServerNetwork, WithOperatorZeroOnlyTheSubnetChannelsCount)
{
    VexaServer server(Logger());
    server.Start();
    ASSERT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    server.NetworkManager()->RemSpecialFwdHandlers();
    // The removal is waited for, because checking before the forwarding handlers are really gone
    // would not test the reduced set.
    ASSERT_TRUE(server.NetworkManager()->WaitForSpecialFwdHandlerCount(0, VexaNetworkManager::EqualTo));
    EXPECT_TRUE(server.HasDefaultUdp(Vexa::LocalhostIP4));
    server.SetVexaID(150);
    EXPECT_FALSE(server.HasDefaultUdp(Vexa::LocalhostIP4));
}

// The way to the instruments past the main program's own forwarding, for
// the kill switch and the stimulation program: a UDP network's, never a TCP
// network's or a cleared one's.
TEST(ServerNetwork, TheInstrumentsRequestAddressIsPublishedForAUdpNetworkOnly)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    server.Start();
    EXPECT_FALSE(VexaStimSwitch::RouteOf(&server).Valid());
    ASSERT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    VexaStimSwitch::Route r = VexaStimSwitch::RouteOf(&server);
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.requests, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(r.requestPort, Vexa::NetCRRPort);
    EXPECT_EQ(r.answerPort, Vexa::NetDACARPort);
    // The TCP set-up replaces the UDP one on the same server, and the route has to be withdrawn
    // with it. Setting up UDP again publishes it anew.
    ASSERT_TRUE(server.InitDefaultTcp(Vexa::LocalhostIP4));
    EXPECT_FALSE(VexaStimSwitch::RouteOf(&server).Valid());
    ASSERT_TRUE(server.InitDefaultUdp(Vexa::LocalhostIP4));
    EXPECT_TRUE(VexaStimSwitch::RouteOf(&server).Valid());
    server.ClearNetConfig();
    EXPECT_FALSE(VexaStimSwitch::RouteOf(&server).Valid());
}

// Each port has a single entry in which the flags of its channels are combined. Whole maps are
// compared, so an additional port fails as surely as a changed flag.
TEST(ServerNetwork, DefaultTablesCombineTheirPorts)
{
    EXPECT_EQ(VexaServer::DefaultUdpInfoByPort(), (QMap<unsigned short, unsigned char>{{2046, 0x33}, {2047, 0x44}}));
    EXPECT_EQ(VexaServer::DefaultTcpInfoByPort(), (QMap<unsigned short, unsigned char>{{2046, 0x11}, {2047, 0x66}}));
}

// The set-up succeeds as soon as the listener on port 2047 stands. HasDefaultTcp is still false at
// that point, because no instrument has connected.
TEST(ServerNetwork, TcpSetUpListensOnTheConfigPortOnly)
{
    VexaServer server(Logger());
    server.SetVexaID(150);
    server.Start();
    ASSERT_TRUE(server.InitDefaultTcp(Vexa::LocalhostIP4));
    EXPECT_FALSE(server.HasDefaultTcp(Vexa::LocalhostIP4));
    EXPECT_TRUE(server.NetworkManager()->HasTcpServer(Vexa::LocalhostIP4, 2047));
    EXPECT_FALSE(server.NetworkManager()->HasTcpServer(Vexa::LocalhostIP4, 2046));
    QTcpSocket probe;
    // A real connection shows that the port is open to others and not merely entered in the
    // manager's list.
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), 2047);
    EXPECT_TRUE(probe.waitForConnected(3000));
    server.ClearNetConfig();
    EXPECT_EQ(server.NetworkManager()->TcpServerCount(), 0u);
}

// ---------------------------------------------------------------------------
// Module queries

// A module descriptor promising count properties.
QByteArray Desc(quint16 count)
{
    QByteArray d = P::ModuleDesc(0, count, QStringLiteral("m"));
    auto* c = reinterpret_cast<VexaConfigPacket*>(d.data());
    // Header and target both name module 4 of processor 1, the same module for which QueryHolding
    // opens its query.
    c->header.processor = 1;
    c->header.module = 4;
    c->target.processor = 1;
    c->target.module = 4;
    return d;
}

// Builds a query for module (1, 4) that already holds the given ids. Id 0 gets the descriptor with
// the promised count and every other id the same integer packet, since only the presence of an id
// matters to these tests.
std::unique_ptr<VexaModuleQuery> QueryHolding(VexaServer& server, quint16 count, const QList<int>& ids)
{
    auto q = std::make_unique<VexaModuleQuery>(&server, 1, 4);
    const QByteArray desc = Desc(count);
    const QByteArray other = P::Int(1);
    for (int id : ids)
        q->InsertProp(quint16(id), reinterpret_cast<const VexaConfigPacket*>((id == 0 ? desc : other).constData()));
    return q;
}

TEST(ModuleQuery, CompletesWhenEveryExpectedIdIsHeld)
{
    VexaServer server(Logger());
    QList<int> all;
    for (int i = 0; i < 40; ++i)
        all << i;
    // Ids 0 to 39 are what a count of 40 asks for. The extra id 45 lies outside that range and
    // must not stand in the way.
    auto q = QueryHolding(server, 40, all + QList<int>{45});
    EXPECT_EQ(q->UpdateQueryStatus(), QStringLiteral("Query Complete"));
    EXPECT_EQ(q->State(), VexaModuleQuery::Complete);
    EXPECT_EQ(q->UpdateQueryStatus(), QStringLiteral("Query Already Completed"));

    QList<int> gap = all;
    gap.removeAll(7);
    // 39 wanted ids and 2 surplus ones make 41 packets, more than the 40 promised, yet id 7 is
    // missing. Completion therefore depends on which ids are held and not on how many.
    auto incomplete = QueryHolding(server, 40, gap + QList<int>{41, 42});
    EXPECT_EQ(incomplete->UpdateQueryStatus(), QString());
    EXPECT_EQ(incomplete->State(), VexaModuleQuery::Collecting);
    auto partial = QueryHolding(server, 40, {0, 1, 2});
    EXPECT_EQ(partial->UpdateQueryStatus(), QStringLiteral("Expecting 40 properties: Received 3."));
    // No query has been sent for this one, so there is no time to count from.
    EXPECT_EQ(partial->Elapsed(), 0);
}

TEST(ModuleQuery, AsksForWhatIsMissingInTheCheapestForm)
{
    // The sink has to hold the port before anything is sent, or the first queries would be lost.
    RequestSink sink;
    ASSERT_TRUE(sink.IsBound());
    // These globals supply the sender stamp checked below. The server in this test gets no id of
    // its own through SetVexaID.
    gOperatorID = 150;
    gAppID = 0;
    VexaServer server(Logger());
    QList<int> held;
    for (int i = 0; i < 26; ++i)
        held << i;
    struct Row
    {
        const char* name;
        QList<int> ids;
        // Expected number of packets in each form. With 40 properties the change comes between 13
        // and 14 missing: up to there each one is asked for singly, beyond it one query for all is
        // sent.
        int all, singles, descriptor;
    } rows[] = {
        {"14 of 40 missing: one all-properties query", held, 1, 0, 0},
        {"13 of 40 missing: one query each", held + QList<int>{26}, 0, 13, 0},
        {"no descriptor yet", {3, 4}, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto q = QueryHolding(server, 40, row.ids);
        q->QueryMissingProps();
        const QList<QByteArray> sent = sink.Take(300);
        EXPECT_EQ(CountQueries(sent, 1, 4, 0xFFFF), row.all);
        // Until the descriptor has come the number of properties is unknown, so ids 3 and 4 say
        // nothing about what is missing and only property 0 is asked for.
        EXPECT_EQ(CountQueries(sent, 1, 4, 0), row.descriptor);
        // The single queries are checked through the total: in the second row 0 + 13 + 0 packets
        // must have come, none of them for all properties or the descriptor.
        EXPECT_EQ(sent.size(), row.all + row.singles + row.descriptor);
        for (const QByteArray& pkt : sent) {
            EXPECT_EQ(quint8(pkt[1]), 150);  // stamped with the operator id
            EXPECT_EQ(quint8(pkt[3]), 0);
        }
        // A round is one call, whether it sent 1 packet or 13.
        EXPECT_EQ(q->Rounds(), 1);
    }
}

// ---------------------------------------------------------------------------
// Discovery

// Properties of a small valid module (1, m) in acknowledgement form.
std::vector<QByteArray> ModulePackets(quint8 m, quint8 period = 30)
{
    std::vector<QByteArray> props;
    props.push_back(P::ModuleDesc(1, 0, QStringLiteral("fe")));
    props.push_back(P::Block(Vexa::TypeOutputStreamDesc, 1, 2, QStringLiteral("Output Stream Descriptor Block")));
    // With period 0 this continuous stream makes the module invalid, which the test of bad modules
    // uses.
    props.push_back(P::OutputStream(Vexa::StreamContinuous, period, 0, 4, QStringLiteral("s")));
    props.push_back(P::Int(5));
    // Runs once the list is complete, since the descriptor was made with a count of 0 and its
    // totals depend on every entry.
    P::FixTotals(props);
    // The position in the list becomes the property id, so the order above is the module's layout:
    // descriptor 0, stream block 1, stream 2, integer 3.
    for (size_t id = 0; id < props.size(); ++id) {
        auto* c = reinterpret_cast<VexaConfigPacket*>(props[id].data());
        c->header.processor = 1;
        c->header.module = m;
        c->target.processor = 1;
        c->target.module = m;
        c->target.propId = quint16(id);
    }
    return props;
}

// Starts from a server without any catalog, so whatever arrives is unknown. Feed hands packets
// straight to the entity manager, past Upload and its rings, and the sink collects the queries the
// manager sends in answer.
class Discovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sink.IsBound());
        server = std::make_unique<VexaServer>(Logger());
        server->SetVexaID(150);
        // Belongs to the server and is valid only as long as the server is.
        manager = server->EntityManager();
    }
    void Feed(const std::vector<QByteArray>& props)
    {
        for (const QByteArray& p : props)
            manager->HandleConfigSource(reinterpret_cast<const VexaConfigPacket*>(p.constData()));
    }

    RequestSink sink;
    std::unique_ptr<VexaServer> server;
    VexaEntityManager* manager = nullptr;
};

TEST_F(Discovery, ConfigSourcesOpenQueriesOnlyForUncataloguedModulesOfProcessorOne)
{
    // From this valid module four variants are made, each spoilt in one respect: another
    // processor, module 255, an error record, and a target module that differs from the sender.
    // None of them may open a query.
    std::vector<QByteArray> props = ModulePackets(5);
    QByteArray otherProc = props[0];
    otherProc[1] = 2;
    otherProc[8] = 2;
    QByteArray nobody = props[0];
    nobody[2] = char(255);
    nobody[9] = char(255);
    QByteArray error = P::Make(Vexa::TypePropertyListDesc, 48);
    error[1] = 1;
    error[2] = 6;
    error[8] = 1;
    error[9] = 6;
    QByteArray aboutAnother = props[0];
    aboutAnother[9] = 7;
    for (const QByteArray& p : {otherProc, nobody, error, aboutAnother})
        manager->HandleConfigSource(reinterpret_cast<const VexaConfigPacket*>(p.constData()));
    EXPECT_EQ(manager->ModuleQueryCount(), 0);

    Feed(props);
    ASSERT_EQ(manager->ModuleQueryCount(), 1);
    // The first packet of a property is kept.
    QByteArray later = props[3];
    later[kVexaValueOffset] = 99;
    manager->HandleConfigSource(reinterpret_cast<const VexaConfigPacket*>(later.constData()));
    // Property 3 was first fed with the value 5; the packet with 99 came later and is ignored.
    EXPECT_EQ(manager->ModuleQuery(1, 5)->PropPkt(3)->value[0], 5);
    // Processor 1 has no catalog: it was queried once.
    EXPECT_EQ(CountQueries(sink.Take(300), 1, 255, 0), 1);
    EXPECT_TRUE(server->IsDiscoveringProc());

    // A module that has a catalog is not collected again.
    ASSERT_EQ(server->UploadModule(Query(*server, 1, 6, ModulePackets(6)).get()), 0);
    Feed(ModulePackets(6));
    EXPECT_EQ(manager->ModuleQuery(1, 6), nullptr);
}

TEST_F(Discovery, CompleteModulesBecomeCatalogsAndBadOnesAreDroppedWithAnError)
{
    QSignalSpy added(server.get(), &VexaServer::NewModule);
    QSignalSpy failed(server.get(), &VexaServer::QueryError);
    Feed(ModulePackets(5));
    Feed(ModulePackets(9, 0));  // a continuous stream without a period
    // Collected modules take two passes. The first sends their queries and leaves both open
    // although they already hold every property; the second finds them complete and turns them
    // into catalogs or drops them.
    EXPECT_EQ(manager->UpdateModQueries(), 2);  // the first queries go out
    EXPECT_EQ(manager->UpdateModQueries(), 0);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(1).toUInt(), 5u);
    EXPECT_TRUE(server->EntityExists(1, 5));
    ASSERT_EQ(failed.count(), 1);
    // The failure is reported for module 9 alone. Module 5, handled in the same pass, still gets
    // its catalog.
    EXPECT_EQ(failed.at(0).at(2).toString(), QStringLiteral("Could not write Mod[9] (for Proc[1]) To Shared Memory"));
    EXPECT_EQ(manager->ModuleQuery(1, 9), nullptr);
}

TEST_F(Discovery, FirstQueriesAreThrottled)
{
    for (int m = 1; m <= 30; ++m)
        manager->QueryModule(1, quint8(m));
    // Empties the sink of what opening the queries has sent, so that only the packets of the next
    // pass are counted.
    sink.Take(200);
    // The result is the number of queries still open and not of packets sent: all 30 are waiting,
    // but only 11 are asked in this pass.
    EXPECT_EQ(manager->UpdateModQueries(), 30);
    int sent = 0;
    for (const QByteArray& q : sink.Take(300))
        sent += TargetId(q) == 0xFFFF ? 1 : 0;
    EXPECT_EQ(sent, 11);

    manager->SetBusy(true);
    manager->UpdateModQueries();
    // Module 12 is the first one left over from the pass before. Being busy does not keep its
    // first query from going out.
    EXPECT_EQ(CountQueries(sink.Take(300), 1, 12, 0xFFFF), 1);
}

TEST_F(Discovery, ModuleThatNeverCompletesIsGivenUp)
{
    QSignalSpy failed(server.get(), &VexaServer::QueryError);
    std::vector<QByteArray> props = ModulePackets(5);
    // The descriptor promises 10 properties while only 4 are ever fed, so the query can neither
    // complete nor fail for its content.
    P::Put16(props[0], kVexaPropertyOffset + int(offsetof(VexaModuleDesc, totalPropCount)), 10);
    Feed(props);
    manager->UpdateModQueries();
    // Ends as soon as the query is dropped. The limit on passes keeps the test from running
    // forever if the manager does not give up.
    for (int pass = 0; pass <= VexaEntityManager::MaxQueryRounds && manager->ModuleQueryCount() > 0; ++pass) {
        PassMsec(2);
        manager->UpdateModQueries();
    }
    EXPECT_EQ(manager->ModuleQueryCount(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(2).toString().contains(QStringLiteral("gave up after [50] rounds")));
    // Its traffic does not reopen it at once.
    Feed(props);
    // The same packets would open a query for a module not seen before. Here the failed one is
    // remembered, or each packet of a broken module would start another 50 rounds.
    EXPECT_EQ(manager->ModuleQueryCount(), 0);
}

TEST_F(Discovery, UnknownDataAndRingFourStartDiscoveryUntilAFatalError)
{
    // Data of a module without catalog.
    QByteArray data = Data(1, 0, 1, kT0);
    // Upload only notes the unknown source. The query is opened by the manager's next Update,
    // which is why each upload in this test is followed by one.
    server->Upload(AsPacket(data), Vexa::IP4ModeUdp, 2046);
    manager->Update();
    EXPECT_NE(manager->ModuleQuery(1, 0), nullptr);
    EXPECT_EQ(CountQueries(sink.Take(300), 1, 255, 0), 1);

    // An instrument packet for a module without catalog lands in ring 4.
    QByteArray desc = ModulePackets(3)[0];
    server->Upload(AsPacket(desc), Vexa::IP4ModeUdp, 2046);
    manager->Update();
    EXPECT_NE(manager->ModuleQuery(1, 3), nullptr);

    // The arguments follow the order of the VexaErrMsg signal, with the error type first. Type 6
    // is fatal and halts discovery.
    manager->OnVexaErrMsg(6, 0, 1, 0, 0, 255, QStringLiteral("sync"));
    EXPECT_TRUE(manager->IsHalted());
    QByteArray desc7 = ModulePackets(7)[0];
    server->Upload(AsPacket(desc7), Vexa::IP4ModeUdp, 2046);
    manager->Update();
    EXPECT_EQ(manager->ModuleQuery(1, 7), nullptr);
    // Nothing is expected of these calls beyond returning: module 3 was queried earlier, module 40
    // has not been seen at all.
    manager->RequeryProps(1, 3);
    manager->RequeryProps(1, 40);
}

// ---------------------------------------------------------------------------
// Configuration comparison

class Compare : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sink.IsBound());
        server = std::make_unique<VexaServer>(Logger());
        server->SetVexaID(150);
        ASSERT_TRUE(UploadModel(*server, QStringLiteral("small")));
        // Sets the processor's clock to kT0. Without it the first packet of a test would be
        // accepted at any time, and there would be no jump to notice.
        QByteArray beat = Data(1, 0, 1, kT0);
        ASSERT_EQ(Up(beat), 0);
        // The low 16 bits of the guid are the property id of the processor descriptor within
        // module 0. It cannot be 0, which is the module's own descriptor.
        pdId = quint16(server->ProcDescriptorGUID(1) & 0xFFFF);
        ASSERT_NE(pdId, 0);
    }
    int Up(QByteArray pkt) { return server->Upload(AsPacket(pkt), Vexa::IP4ModeUdp, 2046); }

    RequestSink sink;
    std::unique_ptr<VexaServer> server;
    quint16 pdId = 0;
};

// Walks through a whole comparison. A held packet leads to a query for the processor descriptor;
// its answer leads to one for the module descriptors; and when those of all three modules have
// come, in whatever order, the processor is released.
TEST_F(Compare, ResetProcessorIsComparedThenItsRingsRestart)
{
    QByteArray lfp = Data(1, 2, 2, kT0, 0, 76);
    ASSERT_EQ(Up(lfp), 0);
    std::unique_ptr<VexaReader> reader(server->NewStreamReader(1, 2, 2));
    // Shows that the ring holds something, without which the zero after the restart would prove
    // nothing.
    ASSERT_GT(reader->Writer()->bytesWritten, 0u);

    // The clock restarted: held, and the processor descriptor is asked for.
    EXPECT_EQ(Up(Data(1, 0, 1, 150)), VexaServer::UploadHeld);
    EXPECT_EQ(CountQueries(sink.Take(300), 1, 0, pdId), 1);
    EXPECT_EQ(Up(Ack(*server, 1, 0, pdId, 160)), VexaServer::UploadHeld);
    EXPECT_EQ(CountQueries(sink.Take(300), 1, 255, 0), 1);
    EXPECT_EQ(Up(Ack(*server, 1, 1, 0, 170)), VexaServer::UploadHeld);
    EXPECT_EQ(Up(Ack(*server, 1, 0, 0, 180)), VexaServer::UploadHeld);
    EXPECT_EQ(server->ProcClock(1), kT0);
    // The last descriptor completes it: all properties asked again, the
    // rings restart and the clock follows the processor again.
    EXPECT_EQ(Up(Ack(*server, 1, 2, 0, 190)), 0);
    const QList<QByteArray> again = sink.Take(300);
    for (quint8 m : {0, 1, 2})
        EXPECT_EQ(CountQueries(again, 1, m, 0xFFFF), 1) << int(m);
    // Seen through the reader opened before the reset, so the ring was started afresh in place and
    // existing readers remain attached to it.
    EXPECT_EQ(reader->Writer()->bytesWritten, 0u);
    // The clock takes the time of the packet that completed the comparison, and the data packet at
    // 300 is then in step with it.
    EXPECT_EQ(server->ProcClock(1), 190u);
    EXPECT_EQ(server->NetworkManager()->mMetrics.mProcResets.load(), 1u);
    EXPECT_EQ(Up(Data(1, 0, 1, 300)), 0);
    EXPECT_EQ(server->ProcClock(1), 300u);
}

TEST_F(Compare, JumpPastTheFirstSecondKeepsTheRings)
{
    ASSERT_EQ(Up(Data(1, 2, 2, kT0, 0, 76)), 0);
    std::unique_ptr<VexaReader> reader(server->NewStreamReader(1, 2, 2));
    // 900,000 ticks are 30 seconds ahead. The new time is far beyond the first second, so this is
    // a gap and not a restart, and what the rings hold is kept.
    const quint32 t = kT0 + 900000;
    // The processor descriptor is itself the packet that jumps. It is held like any other but
    // already serves the comparison, so the three module descriptors are enough to finish it.
    EXPECT_EQ(Up(Ack(*server, 1, 0, pdId, t)), VexaServer::UploadHeld);
    for (quint8 m : {0, 1})
        EXPECT_EQ(Up(Ack(*server, 1, m, 0, t + 1 + m)), VexaServer::UploadHeld);
    EXPECT_EQ(Up(Ack(*server, 1, 2, 0, t + 5)), 0);
    EXPECT_GT(reader->Writer()->bytesWritten, 0u);
}

// A clock that jumped ahead (an instrument whose data stopped for a while):
// the data that come while its configuration is compared are stored, in
// the order they came, once the comparison clears the processor.
TEST_F(Compare, DataThatComeDuringTheComparisonAreStoredOnceItClears)
{
    ASSERT_EQ(Up(Data(1, 2, 2, kT0, 0, 76)), 0);
    std::unique_ptr<VexaReader> reader(server->NewStreamReader(1, 2, 2));
    // Moves the reader to the writer's position, past the packet at kT0, so that only what is
    // stored from here on counts as unread.
    ASSERT_TRUE(reader->SeekWriter());
    const quint32 t = kT0 + 150000;
    // The packet that sets off the comparison is kept as well: t is the first time read back
    // below, followed by t + 30.
    EXPECT_EQ(Up(Data(1, 2, 2, t, 0, 76)), VexaServer::UploadHeld);
    EXPECT_EQ(Up(Ack(*server, 1, 0, pdId, t + 10)), VexaServer::UploadHeld);
    EXPECT_EQ(Up(Data(1, 2, 2, t + 30, 0, 76)), VexaServer::UploadHeld);
    for (quint8 m : {0, 1})
        EXPECT_EQ(Up(Ack(*server, 1, m, 0, t + 31 + m)), VexaServer::UploadHeld);
    // While the comparison runs the data is set aside and not yet in the ring, so readers see
    // nothing of it.
    EXPECT_EQ(reader->UnreadPktCnt(), 0u);
    EXPECT_EQ(Up(Ack(*server, 1, 2, 0, t + 35)), 0);
    for (const quint32 expect : {t, t + 30}) {
        unsigned int got = 0;
        EXPECT_EQ(reader->ReadNextPktTime(&got, nullptr), 1u);
        EXPECT_EQ(got, expect);
    }
    EXPECT_EQ(reader->UnreadPktCnt(), 0u);
}

TEST_F(Compare, ChangedConfigurationStopsTheNetworkAndHoldsTheProcessor)
{
    struct Row
    {
        const char* name;
        bool processor;  // change the processor descriptor, else module 1's label
    } rows[] = {{"another number of active modules", true}, {"another module label", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row leaves its processor held for good, so each row needs a new server. The
        // spy is made afterwards because it has to watch that one.
        SetUp();
        QSignalSpy changed(server.get(), &VexaServer::HardwareChanged);
        // Set by hand, as no network is started in this fixture. Otherwise the fall back to
        // ServerCreated could not be seen.
        server->SetRunstate(VexaMasterCatalog::ServerRunning);
        EXPECT_EQ(Up(Data(1, 0, 1, 150)), VexaServer::UploadHeld);
        QByteArray pd = Ack(*server, 1, 0, pdId, 160);
        if (row.processor)
            pd[kVexaValueOffset + 2] = char(pd[kVexaValueOffset + 2] + 1);
        Up(pd);
        // Module descriptors are compared only after the processor descriptor has matched, so in
        // this row the unchanged one goes first and the difference comes with module 1.
        if (!row.processor) {
            QByteArray md = Ack(*server, 1, 1, 0, 170);
            md[kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleLabel))] = 'X';
            EXPECT_EQ(Up(md), VexaServer::UploadHeld);
        }
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toUInt(), 1u);
        EXPECT_EQ(server->Runstate(), VexaMasterCatalog::ServerCreated);
        // Held for good: even complete descriptors do not release it.
        for (quint8 m : {0, 1, 2})
            EXPECT_EQ(Up(Ack(*server, 1, m, 0, 200 + m)), VexaServer::UploadHeld);
        // Not one of the held packets moved the clock, not even the full set of matching
        // descriptors that would release an unchanged processor.
        EXPECT_EQ(server->ProcClock(1), kT0);
    }
}

} // namespace
