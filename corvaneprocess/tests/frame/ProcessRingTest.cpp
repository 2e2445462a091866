// The traffic pass over the master catalog's config rings, on real shared
// memory written the way the server writes it: the order of the rings, at
// most 100 handled packets per ring and pass, foreign requests drained
// without counting, which requests concern a process, and a lapped reader
// logged and moved to the oldest packet left.
#include <gtest/gtest.h>

#include <memory>

#include "FrameTestSupport.h"
#include "LogCapture.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaMasterCatalog.h"

namespace {

// Drives a TestProcess against a catalog fixture: a test writes numbered packets into the rings,
// calls MonitorVexaTraffic for one pass, and then looks at what the process recorded in its
// requests, acks and order lists. The last argument of CfgPkt serves as the packet's number and is
// read back from byte 4 of the recorded copy. A pass reads nothing until SetRunning(true), and a
// process sees just the packets written after it was made, so each test builds the process first
// and writes afterwards. The final test leaves the rings aside and asks CfgPktMatters directly.
constexpr quint8 kOp = 150;

class ProcessRing : public ::testing::Test
{
protected:
    // Builds the catalog and then a process on it, with property 7 in its table so that requests
    // for type 7 concern it. The ring size can be lowered to make a reader fall a lap behind after
    // few packets.
    void Make(quint32 ringBytes = VexaMasterCatalog::DefaultRingBytes)
    {
        VexaCatalogFixture::Options options;
        options.ringBytes = ringBytes;
        fixture = std::make_unique<VexaCatalogFixture>(options);
        process = std::make_unique<TestProcess>(fixture.get(), nullptr);
        process->AddProp(7, reinterpret_cast<VexaConfigPacket*>(new quint8[16]()));
    }
    bool Write(int ring, const QByteArray& pkt)
    {
        // The result is handed back so that callers can assert it; a packet that was not written
        // would otherwise look like one the process skipped.
        return fixture->MasterW()->RingEntry(ring)->WritePacket(
            reinterpret_cast<const VexaConfigPacket*>(pkt.constData()));
    }

    // Declared before the process, which holds a pointer to it: members are destroyed in reverse
    // order, so the process goes first.
    std::unique_ptr<VexaCatalogFixture> fixture;
    std::unique_ptr<TestProcess> process;
};

TEST_F(ProcessRing, ReadsRequestsThenInstrumentConfigThenAcknowledgementsInThatOrder)
{
    Make();
    process->SetRunning(true);
    // The rings are filled in a different order from the one expected, with the expected position
    // as the packet number. The result therefore shows the order of reading and not that of
    // writing.
    ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentAcks, CfgPkt(1, 2, 1, 2, 3, 4)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingAppAcks, CfgPkt(kOp, 5, kOp, 5, 0xFFFF, 3)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentConfig, CfgPkt(1, 2, kOp, 0, 7, 2)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingAppRequests, CfgPkt(kOp, 4, kOp, 0, 7, 1)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingUnknownModule, CfgPkt(kOp, 4, kOp, 0, 7, 5)));
    process->MonitorVexaTraffic();
    // Five packets were written but four calls arrive: number 5, in the unknown-module ring,
    // reaches neither handler.
    EXPECT_EQ(process->order, (QList<char>{'R', 'R', 'A', 'A'}));
    ASSERT_EQ(process->requests.size(), 2);
    EXPECT_EQ(quint8(process->requests[0][4]), 1);  // ring 2 first
    EXPECT_EQ(quint8(process->requests[1][4]), 2);
    ASSERT_EQ(process->acks.size(), 2);
    EXPECT_EQ(quint8(process->acks[0][4]), 3);  // ring 3 before ring 1
    EXPECT_EQ(quint8(process->acks[1][4]), 4);
}

TEST_F(ProcessRing, HandlesAtMost100PacketsPerRingAndPassAndLosesNone)
{
    Make();
    process->SetRunning(true);
    // With 150 packets in each of two rings, the first pass takes 100 from each, the second the
    // remaining 50, and the third finds nothing. The limit counts per ring; a shared one would
    // leave fewer than 100 in one of the lists.
    for (quint32 i = 0; i < 150; ++i) {
        ASSERT_TRUE(Write(VexaMasterCatalog::RingAppRequests, CfgPkt(kOp, 4, kOp, 0, 7, i)));
        ASSERT_TRUE(Write(VexaMasterCatalog::RingAppAcks, CfgPkt(kOp, 4, kOp, 4, 0, i)));
    }
    process->MonitorVexaTraffic();
    EXPECT_EQ(process->requests.size(), 100);
    EXPECT_EQ(process->acks.size(), 100);
    process->MonitorVexaTraffic();
    EXPECT_EQ(process->requests.size(), 150);
    EXPECT_EQ(process->acks.size(), 150);
    // Consecutive numbers show that the packet at the limit, number 100, is neither dropped nor
    // read twice.
    for (int i = 0; i < 150; ++i) {
        quint32 t;
        std::memcpy(&t, process->requests[i].constData() + 4, 4);
        ASSERT_EQ(t, quint32(i));
    }
    process->MonitorVexaTraffic();
    EXPECT_EQ(process->requests.size(), 150);
}

TEST_F(ProcessRing, DrainsForeignRequestsInOnePass)
{
    Make();
    process->SetRunning(true);
    // These are addressed to module 9, while the process is module 0. If they used up the limit of
    // 100, one pass would stop long before packet 42 behind them.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentConfig, CfgPkt(1, 2, kOp, 9, 7)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentConfig, CfgPkt(1, 2, kOp, 0, 7, 42)));
    process->MonitorVexaTraffic();
    ASSERT_EQ(process->requests.size(), 1);
    EXPECT_EQ(quint8(process->requests[0][4]), 42);
}

TEST_F(ProcessRing, ReadsNothingWhileTheRunningFlagIsClear)
{
    Make();
    ASSERT_TRUE(Write(VexaMasterCatalog::RingAppRequests, CfgPkt(kOp, 4, kOp, 0, 7)));
    ASSERT_TRUE(Write(VexaMasterCatalog::RingAppAcks, CfgPkt(kOp, 4, kOp, 4, 0)));
    process->MonitorVexaTraffic();
    EXPECT_TRUE(process->order.isEmpty());
    // Nothing was read and skipped: the packets are still there.
    process->SetRunning(true);
    process->MonitorVexaTraffic();
    EXPECT_EQ(process->order.size(), 2);
}

TEST_F(ProcessRing, PacketsWrittenBeforeTheProcessObjectAreNeverRead)
{
    // Uses its own catalog because Make creates the process along with the catalog, leaving no
    // moment to write a packet in between.
    VexaCatalogFixture fx;
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the write.
    ASSERT_TRUE(fx.MasterW()->RingEntry(2)->WritePacket(
        reinterpret_cast<const VexaConfigPacket*>(CfgPkt(kOp, 4, kOp, 0, 7).constData())));
    TestProcess late(&fx, nullptr);
    late.AddProp(7, reinterpret_cast<VexaConfigPacket*>(new quint8[16]()));
    late.SetRunning(true);
    late.MonitorVexaTraffic();
    EXPECT_TRUE(late.requests.isEmpty());
}

TEST_F(ProcessRing, LappedReaderIsLoggedAndMovedToTheOldestPacketLeft)
{
    // The packet number fills bytes 4 to 7, so a packet takes at least 8 bytes and 2000 of them at
    // least 16000, nearly twice what an 8192-byte ring holds.
    Make(8192);
    process->SetRunning(true);
    LogCapture log;
    // Far more than one lap of acknowledgements and requests.
    for (quint32 i = 0; i < 2000; ++i) {
        ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentAcks, CfgPkt(1, 2, 1, 2, 3, i)));
        ASSERT_TRUE(Write(VexaMasterCatalog::RingAppRequests, CfgPkt(kOp, 4, kOp, 0, 7, i)));
    }
    // The pass that notices the loss delivers nothing from these rings: it logs and moves the read
    // position. Packets arrive from the next pass on.
    process->MonitorVexaTraffic();
    EXPECT_TRUE(process->order.isEmpty());
    EXPECT_TRUE(log.Has("Corvane process[150:0] missed one or more Vexa config acknowledgments"));
    EXPECT_TRUE(log.Has("Corvane process[150:0] missed one or more Vexa config requests"));

    // The next passes read on from the oldest packets still in the rings.
    process->MonitorVexaTraffic();
    ASSERT_FALSE(process->acks.isEmpty());
    ASSERT_FALSE(process->requests.isEmpty());
    quint32 first;
    std::memcpy(&first, process->acks[0].constData() + 4, 4);
    // Reading resumes near the end of the 2000 numbers, which shows that the position moved
    // forward over the overwritten packets.
    EXPECT_GT(first, 1500u);
    // Twenty passes of up to 100 packets cover 2000, more than can be left in the ring, so the
    // reader has caught up with 1999 afterwards.
    for (int pass = 0; pass < 20; ++pass)
        process->MonitorVexaTraffic();
    quint32 last;
    std::memcpy(&last, process->acks.last().constData() + 4, 4);
    EXPECT_EQ(last, 1999u);
    // A reader that has recovered follows new packets again: this one arrives in a single pass.
    ASSERT_TRUE(Write(VexaMasterCatalog::RingInstrumentAcks, CfgPkt(1, 2, 1, 2, 3, 5000)));
    process->MonitorVexaTraffic();
    std::memcpy(&last, process->acks.last().constData() + 4, 4);
    EXPECT_EQ(last, 5000u);
}

TEST(ProcessRingMatters, WhichRequestsConcernAProcess)
{
    VexaCatalogFixture fx;
    fx.StartHeartbeat();
    VexaClient client(fx.Prefix(), 3);
    TestProcess core(&fx, nullptr);  // application id 0: the core
    TestProcess app(&client, nullptr);
    // Both get property 7, so differing answers in the table come from the application id alone.
    // Property 8 is left out for the row that needs an unknown one.
    for (TestProcess* p : {&core, &app})
        p->AddProp(7, reinterpret_cast<VexaConfigPacket*>(new quint8[16]()));
    struct Row
    {
        const char* name;
        QByteArray pkt;
        bool core;
        bool app;
    };
    // A property request matches by its target: (kOp, 3, 7) concerns application 3 and not the
    // core, and 255 for processor and module reaches both. Type 0xFFFF is accepted although it is
    // not in the property table, but just by the core and with its own id 0 in header and target;
    // application 3 declines even a message bearing its own id.
    const Row rows[] = {
        {"own property of the core", CfgPkt(kOp, 4, kOp, 0, 7), true, false},
        {"own property of application 3", CfgPkt(kOp, 4, kOp, 3, 7), false, true},
        {"processor and module 255", CfgPkt(kOp, 4, 255, 255, 7), true, true},
        {"another operator", CfgPkt(kOp, 4, 151, 255, 7), false, false},
        {"property not in the table", CfgPkt(kOp, 4, kOp, 255, 8), false, false},
        {"application message to the core", CfgPkt(kOp, 5, kOp, 5, 0xFFFF), false, false},
        {"application message of the core's own id", CfgPkt(kOp, 0, kOp, 0, 0xFFFF), true, false},
        {"application message of application 3", CfgPkt(kOp, 3, kOp, 3, 0xFFFF), false, false},
        {"header and target differ", CfgPkt(kOp, 4, kOp, 0, 0xFFFF), false, false},
    };
    for (const Row& r : rows) {
        const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(r.pkt.constData());
        EXPECT_EQ(core.CfgPktMatters(pkt), r.core) << r.name;
        EXPECT_EQ(app.CfgPktMatters(pkt), r.app) << r.name;
    }
    // The checks above are EXPECTs, which do not leave the function, so a wrong row still gets
    // here and the heartbeat is stopped.
    fx.StopHeartbeat();
}

} // namespace
