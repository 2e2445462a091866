// Discovery queries and change requests against a simulator running on its
// own threads, seen from a plain UDP socket on port 2046, in both ways the
// suite reaches a local processor without privileges.
#include "SimTestPeer.h"
#include "SimWire.h"
#include "Simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

struct ModeCase
{
    SimAddressing::Mode mode;
    uint32_t requestAddr;   // where the server sends requests
    uint32_t sender;        // where the simulator's packets come from
};

const ModeCase kLocalhost{SimAddressing::Localhost, 0x7F000001, 0x7F000081};       // 127.0.0.1 / .129
const ModeCase kLoopbackSubnet{SimAddressing::LoopbackSubnet, 0x7F0000FF, 0x7F000080};   // 127.0.0.255 / .128

QJsonObject Json(const QByteArray& reply)
{
    return QJsonDocument::fromJson(reply).object();
}

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << SimAddressing::ModeName(c.mode).toStdString();
}

} // namespace

class SimNetworkTest : public ::testing::TestWithParam<ModeCase>
{
protected:
    void SetUp() override
    {
        Simulator::Config cfg;
        cfg.model = "small";
        cfg.addressing.mode = GetParam().mode;
        cfg.controlPort = -1;
        mSim = std::make_unique<Simulator>(cfg);
        QString error;
        ASSERT_TRUE(mSim->Start(&error)) << error.toStdString();
        // The server's data port, on every address, as the cache server binds it.
        ASSERT_TRUE(mPeer.ListenUdp(0, 2046));
    }

    void Send(const QByteArray& d) { ASSERT_TRUE(mPeer.SendUdp(GetParam().requestAddr, 2047, d)); }

    uint16_t Id(uint8_t mod, const char* name) const
    {
        return mSim->Model()->Processor(1)->Module(mod)->names.value(QLatin1String(name));
    }

    // The config packets of property (mod, id) received so far.
    Packets Acks(uint8_t mod, uint16_t id) const
    {
        Packets out;
        for (const SimTestPeer::Packet& p : mPeer.Packets())
            if (p.IsConfig() && p.Mod() == mod && p.Id() == id)
                out.push_back(p);
        return out;
    }

    std::unique_ptr<Simulator> mSim;
    SimTestPeer mPeer;
};

TEST_P(SimNetworkTest, QueriesAreAnsweredAtTheServersPort)
{
    // The processor query: every module's descriptor.
    Send(SimTestPeer::Query(1, 255, 0));
    ASSERT_TRUE(mPeer.WaitFor([this](const Packets&) { return mPeer.Config(1, W::ModuleDesc).size() >= 3; }, 5000));
    std::set<int> mods;
    for (const SimTestPeer::Packet& p : mPeer.Config(1, W::ModuleDesc)) {
        EXPECT_EQ(p.from, GetParam().sender);
        EXPECT_EQ(p.Proc(), 1);
        EXPECT_EQ(p.Stream(), 0);
        EXPECT_EQ(p.bytes[8], 1);
        EXPECT_EQ(p.bytes[9], char(p.Mod()));   // an acknowledgement: header names the target
        EXPECT_EQ(p.Id(), 0);
        EXPECT_EQ(p.data()[17], 2);              // Running
        mods.insert(p.Mod());
    }
    EXPECT_EQ(mods, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(W::GetText(mPeer.Config(1, W::ModuleDesc)[0].data(), 292, 16).left(5), QByteArray("1.14."));

    // One module's descriptor.
    mPeer.Clear();
    Send(SimTestPeer::Query(1, 2, 0));
    ASSERT_TRUE(mPeer.WaitFor([this](const Packets&) { return !mPeer.Config(1, W::ModuleDesc).empty(); }, 5000));
    EXPECT_EQ(mPeer.Config(1, W::ModuleDesc)[0].Mod(), 2);

    // All properties of the processing module, in datagrams of at most 1440 bytes.
    mPeer.Clear();
    const int count = int(mSim->Model()->Processor(1)->Module(2)->props.size());
    Send(SimTestPeer::Query(1, 2, 0xFFFF));
    auto ids = [this] {
        std::set<int> s;
        for (const SimTestPeer::Packet& p : mPeer.Packets())
            if (p.IsConfig() && p.Mod() == 2)
                s.insert(p.Id());
        return s;
    };
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return int(ids().size()) == count; }, 5000));
    EXPECT_EQ(*ids().rbegin(), count - 1);
    for (int size : mPeer.DatagramSizes())
        EXPECT_LE(size, 1440);
    const auto st = Json(mSim->Execute("stats")).value("counters").toObject();
    EXPECT_EQ(st.value("processorQueries").toInt(), 1);
    EXPECT_EQ(st.value("moduleDescriptorQueries").toInt(), 1);
    EXPECT_EQ(st.value("allPropertyQueries").toInt(), 1);
}

TEST_P(SimNetworkTest, BoolChangesAreAcknowledgedRefusalsWithTheOldValue)
{
    const uint16_t id = Id(0, "stimEnable");
    Send(SimTestPeer::Query(1, 0, id));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, id).size() == 1; }, 5000));
    const SimTestPeer::Packet before = Acks(0, id)[0];
    EXPECT_EQ(before.data()[16], 0);

    // Property header and value as a control sends them.
    QByteArray on = before.bytes.mid(12);
    on[4] = 1;
    Send(SimTestPeer::Change(1, 0, id, on));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, id).size() == 2; }, 5000));
    const SimTestPeer::Packet applied = Acks(0, id)[1];
    EXPECT_EQ(applied.data()[16], 1);
    EXPECT_GT(applied.Time(), before.Time());
    EXPECT_EQ(applied.bytes.size(), before.bytes.size());

    // No value: refused, acknowledged with the stored value.
    Send(SimTestPeer::Change(1, 0, id, QByteArray(4, '\0')));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, id).size() == 3; }, 5000));
    const SimTestPeer::Packet refused = Acks(0, id)[2];
    EXPECT_EQ(refused.data()[16], 1);
    EXPECT_GT(refused.Time(), applied.Time());

    // A zeroed property header, as the kill switch sends, is taken by the
    // stored type; two requests in one datagram are answered one by one
    // and in order.
    QByteArray off(8, '\0');
    Send(SimTestPeer::Change(1, 0, id, off) + SimTestPeer::Change(1, 0, id, off));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, id).size() == 5; }, 5000));
    const Packets acks = Acks(0, id);
    EXPECT_EQ(acks[3].data()[16], 0);
    EXPECT_EQ(acks[3].Type(), W::Bool);
    EXPECT_GT(acks[4].Time(), acks[3].Time());
    const auto st = Json(mSim->Execute("stats")).value("counters").toObject();
    EXPECT_EQ(st.value("changesApplied").toInt(), 3);
    EXPECT_EQ(st.value("changesRefused").toInt(), 1);
}

TEST_P(SimNetworkTest, ChangeRulesDropOrRefuseOnePropertysRequestsUntilCleared)
{
    const uint16_t enable = Id(0, "stimEnable"), trigger = Id(0, "stimTrigger");
    QByteArray on(8, '\0');
    on[4] = 1;
    ASSERT_TRUE(Json(mSim->Execute("change drop 0 stimEnable")).value("ok").toBool());
    ASSERT_TRUE(Json(mSim->Execute(QStringLiteral("change refuse 0 %1").arg(trigger))).value("ok").toBool());
    EXPECT_FALSE(Json(mSim->Execute("change drop 0 noSuchName")).value("ok").toBool());
    EXPECT_FALSE(Json(mSim->Execute("change drop 0 60000")).value("ok").toBool());
    EXPECT_FALSE(Json(mSim->Execute("change ignore 0 stimEnable")).value("ok").toBool());

    // Dropped: no answer, nothing stored. Refused: the stored value comes back.
    // The request after them in the same datagram is what the peer waits for.
    Send(SimTestPeer::Change(1, 0, enable, on) + SimTestPeer::Change(1, 0, trigger, on)
         + SimTestPeer::Query(1, 0, 0));
    ASSERT_TRUE(mPeer.WaitFor([this](const Packets&) { return !mPeer.Config(1, W::ModuleDesc).empty(); }, 5000));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, trigger).size() == 1; }, 5000));
    EXPECT_TRUE(Acks(0, enable).empty());
    EXPECT_EQ(Acks(0, trigger)[0].data()[16], 0);
    EXPECT_EQ(mSim->Store().Stored(1, 0, enable).at(16), 0);
    EXPECT_EQ(mSim->Store().Stored(1, 0, trigger).at(16), 0);
    const QJsonArray log = Json(mSim->Execute("requests")).value("entries").toArray();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].toObject().value("result").toString(), "dropped: on command");
    EXPECT_EQ(log[1].toObject().value("result").toString(), "refused: on command");
    auto counters = Json(mSim->Execute("stats")).value("counters").toObject();
    EXPECT_EQ(counters.value("changesDropped").toInt(), 1);
    EXPECT_EQ(counters.value("changesRefused").toInt(), 1);
    EXPECT_EQ(counters.value("changesApplied").toInt(), 0);

    // Cleared one by one, then all: requests apply again.
    ASSERT_TRUE(Json(mSim->Execute("change apply 0 stimEnable")).value("ok").toBool());
    Send(SimTestPeer::Change(1, 0, enable, on));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, enable).size() == 1; }, 5000));
    EXPECT_EQ(Acks(0, enable)[0].data()[16], 1);
    ASSERT_TRUE(Json(mSim->Execute("change clear")).value("ok").toBool());
    Send(SimTestPeer::Change(1, 0, trigger, on));
    ASSERT_TRUE(mPeer.WaitFor([&](const Packets&) { return Acks(0, trigger).size() == 2; }, 5000));
    EXPECT_EQ(Acks(0, trigger)[1].data()[16], 1);
    // "fault clear" takes the rules away as well.
    ASSERT_TRUE(Json(mSim->Execute("change drop 0 stimEnable")).value("ok").toBool());
    ASSERT_TRUE(Json(mSim->Execute("fault clear")).value("ok").toBool());
    EXPECT_TRUE(mSim->Faults().ChangeRules().empty());
}

TEST_P(SimNetworkTest, MalformedAndForeignRequestsAreCountedAndIgnored)
{
    QByteArray zero = SimTestPeer::Query(1, 0, 0);
    zero[0] = 0;
    QByteArray partial = SimTestPeer::Query(1, 0, 0);
    partial[0] = 9;
    QByteArray oversized(1500, '\0');
    for (int k = 0; k + 12 <= oversized.size(); k += 12)
        oversized.replace(k, 12, SimTestPeer::Query(1, 0, 0));
    QByteArray data = SimTestPeer::Query(1, 0, 0);
    data[3] = 4;
    const QByteArray malformed[] = {QByteArray(), zero, partial, oversized, data, QByteArray("\x02garbage", 8)};
    for (const QByteArray& d : malformed)
        Send(d);
    Send(SimTestPeer::Query(9, 255, 0));                               // another processor
    Send(SimTestPeer::Change(9, 0, 11, QByteArray(8, '\1')));
    Send(SimTestPeer::Query(1, 77, 0));                                // no such module
    // The simulator keeps answering what is well-formed.
    Send(SimTestPeer::Query(1, 1, 0));
    ASSERT_TRUE(mPeer.WaitFor([this](const Packets&) { return !mPeer.Config(1, W::ModuleDesc).empty(); }, 5000));
    EXPECT_EQ(mPeer.Config(1, W::ModuleDesc).size(), 1u);
    const auto st = Json(mSim->Execute("stats")).value("counters").toObject();
    EXPECT_EQ(st.value("malformed").toInt(), 6);
    EXPECT_EQ(st.value("otherProcessor").toInt(), 2);
    EXPECT_EQ(st.value("unknownTarget").toInt(), 1);
    EXPECT_EQ(st.value("datagramsIn").toInt(), 10);
    // Every request is in the log, with what became of it.
    const QJsonArray log = Json(mSim->Execute("requests")).value("entries").toArray();
    ASSERT_EQ(log.size(), 10);
    EXPECT_EQ(log[1].toObject().value("kind").toString(), "malformed");
    EXPECT_TRUE(log[1].toObject().value("result").toString().contains("0 words"));
    EXPECT_TRUE(log[6].toObject().value("result").toString().startsWith("ignored"));
    EXPECT_EQ(log[9].toObject().value("kind").toString(), "module-descriptor query");
    for (int i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].toObject().value("datagram").toInt(), i + 1) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, SimNetworkTest, ::testing::Values(kLocalhost, kLoopbackSubnet),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                             return i.param.mode == SimAddressing::Localhost ? "Localhost" : "LoopbackSubnet";
                         });

// The simulator never takes the server's data port on the loopback: a server
// bound there exclusively still starts and the simulator too.
TEST(SimNetworkPorts, TheServersDataPortStaysFree)
{
    for (SimAddressing::Mode mode : {SimAddressing::Localhost, SimAddressing::LoopbackSubnet}) {
        Simulator::Config cfg;
        cfg.addressing.mode = mode;
        cfg.controlPort = -1;
        Simulator sim(cfg);
        QString error;
        ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
        // No address reuse: this fails if anything holds the port.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(2046);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
        sim.Stop();
    }
}
