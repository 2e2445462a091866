// Intake of single packets through VexaServer::Upload and the server
// wrapper, on a server whose catalogs were built from the small simulator
// model the way discovery builds them.
#include "ServerTestSupport.h"
#include "TestUtil.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaModuleCatalog.h"
#include "VexaNetworkManager.h"
#include "VexaNetworkMetrics.h"
#include "VexaProcessorCatalog.h"
#include "VexaServerWrapper.h"
#include "VexaTestPackets.h"
#include "VexaUdpChannel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ServerTest;

namespace {

// The tests below put half a second at 15,000 ticks, so the clock runs at 30,000 ticks a second
// and this value stands for 100 seconds. Steps of either sign in the tables stay far above zero.
constexpr quint32 kT0 = 3000000;  // well past the first second

// Gives each test a server with operator 150 and processor 1 already discovered from the small
// model, but with no packet taken yet. Tests send packets with Up and compare counters and ring
// byte counts before and after. Table-driven tests call SetUp again for each row that needs an
// untouched server.
class Intake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<VexaServer>(Logger());
        ASSERT_TRUE(server->SetVexaID(150));
        ASSERT_TRUE(UploadModel(*server, QStringLiteral("small")));
        ASSERT_EQ(server->ProcIsDiscoverd(1), 1);
        // A raw pointer into the current server's catalog. Each SetUp replaces the server, so it
        // has to be fetched again here, and a copy kept from before would point at the old one.
        master = server->MasterCatalog();
    }

    // The packet comes by value, so a temporary from Data or Ack can be passed directly. The
    // default port 2046 is the one on which instrument acknowledgements count as such; the same
    // bytes on 2047 are treated as a request.
    int Up(QByteArray pkt, int mode = Vexa::IP4ModeUdp, quint16 port = 2046)
    {
        return server->Upload(AsPacket(pkt), mode, port);
    }
    // Reaches the stream's writer through a short-lived reader and returns null if no reader could
    // be made. The tests read bytesWritten before and after an upload, and the difference is what
    // intake wrote.
    VexaWriter* Ring(quint8 m, quint8 s) const
    {
        std::unique_ptr<VexaReader> r(server->NewStreamReader(1, m, s));
        return r ? const_cast<VexaWriter*>(r->Writer()) : nullptr;
    }
    // First property of the module whose packet has the type.
    quint16 FirstOfType(quint8 m, quint8 type) const
    {
        // Starts at 1 because property 0 is the module descriptor. That leaves 0 free to mean that
        // no property has the type, which is why callers assert that the id is not 0.
        for (quint16 id = 1; id < server->PropCount(1, m); ++id) {
            const VexaConfigPacket* pkt = server->PropPktSHMEM(1, m, id);
            if (pkt && pkt->property.type == type)
                return id;
        }
        return 0;
    }
    // The processor catalog, through an attachment of its own.
    const VexaProcessorCatalog* ProcCatalog()
    {
        // The key is built from the server's prefix, so the call has to come after SetUp. A second
        // call replaces the segment and ends the life of the pointer returned earlier.
        procSegment = std::make_unique<QSharedMemory>(VexaCache::ProcShmemKEY(1, server->Prefix()));
        if (!procSegment->attach(QSharedMemory::ReadOnly))
            return nullptr;
        return static_cast<const VexaProcessorCatalog*>(procSegment->constData());
    }

    // Holds the attachment open for as long as a test reads through the pointer from ProcCatalog.
    std::unique_ptr<QSharedMemory> procSegment;
    std::unique_ptr<VexaServer> server;
    VexaMasterCatalog* master = nullptr;
};


// Pins the limit on both sides: a difference of exactly 15,000 ticks is still accepted, and one
// tick more is held, whether the packet is ahead of the processor's clock or behind it.
TEST_F(Intake, ClockWithinHalfASecondGoesOnBeyondItIsHeld)
{
    struct Row
    {
        const char* name;
        // Signed and 64 bits wide, so that adding a negative step to kT0 gives the right time
        // before the cast back to 32 bits.
        qint64 step;
        bool held;
    } rows[] = {
        {"15,000 ticks ahead", 15000, false},
        {"15,000 ticks behind", -15000, false},
        {"15,001 ticks ahead", 15001, true},
        {"15,001 ticks behind", -15001, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a clock that has not been set. After the first row it would stand at
        // 3,015,000, and the next kT0 packet, being 15,000 behind, would leave it there and fail
        // the check of the starting clock.
        SetUp();
        ASSERT_EQ(Up(Data(1, 0, 1, kT0)), 0);
        // The first packet sets the clock to its own time however large that is; the half-second
        // limit applies from the second packet on.
        ASSERT_EQ(server->ProcClock(1), kT0);
        EXPECT_EQ(Up(Data(1, 0, 1, quint32(kT0 + row.step))) == VexaServer::UploadHeld, row.held);
        // A held packet moves nothing; behind, the clock stays as well.
        EXPECT_EQ(server->ProcClock(1), row.step == 15000 ? kT0 + 15000 : kT0);
    }
}

TEST_F(Intake, HeartbeatStreamCountsHeartbeatsAndIsWritten)
{
    // Taken before the first upload so that the check measures growth only. The two equal
    // heartbeat packets add 24 bytes, 12 for each.
    const quint64 before = Ring(0, 1)->bytesWritten;
    ASSERT_EQ(Up(Data(1, 0, 1, kT0)), 0);
    ASSERT_EQ(Up(Data(1, 0, 1, kT0 + 150)), 0);
    EXPECT_EQ(server->ProcHeartBeatCnt(1), 2u);
    EXPECT_EQ(server->ProcHeartBeatTime(1), kT0 + 150);
    EXPECT_EQ(Ring(0, 1)->bytesWritten, before + 24);
    EXPECT_TRUE(server->ProcIsOnline(1));
}

// On a stream with a fixed period the gap is worked out from packet times: 90 ticks at 30 per
// packet is three periods, so two packets are missing. The counter argument is 0 in both packets,
// which shows that it plays no part here.
TEST_F(Intake, FixedRateDropsCountGapsButNeverPacketsBehind)
{
    // LFP of module 2: 30 ticks per packet, 76-byte packets.
    struct Row
    {
        const char* name;
        qint64 step;
        quint64 drops;
        int result;
    } rows[] = {
        {"next packet in step", 30, 0, 0},
        {"90 ticks after: two lost", 90, 2, VexaServer::UploadDropsCounted},
        {"30 ticks behind: reordered, none lost", -30, 0, 0},
        {"same time again", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        ASSERT_EQ(Up(Data(1, 2, 2, kT0, 0, 76)), 0);
        EXPECT_EQ(Up(Data(1, 2, 2, quint32(kT0 + row.step), 0, 76)), row.result);
        EXPECT_EQ(server->DroppedPackets(), row.drops);
        // A repeated time counts as reordered just as an earlier one does, so the steps 0 and -30
        // both raise this counter while the drop count stays at 0.
        EXPECT_EQ(server->ReorderedPackets(), row.step <= 0 ? 1u : 0u);
    }
}

TEST_F(Intake, ReorderedPacketDoesNotCountItsSuccessorAsAGap)
{
    // 0, 60, 30, 90: the gap at 60 is one missing packet; 30 fills it late
    // and 90 follows 60 in step.
    ASSERT_EQ(Up(Data(1, 2, 2, kT0, 0, 76)), 0);
    EXPECT_EQ(Up(Data(1, 2, 2, kT0 + 60, 0, 76)), VexaServer::UploadDropsCounted);
    EXPECT_EQ(Up(Data(1, 2, 2, kT0 + 30, 0, 76)), 0);
    // The step is measured from the latest time seen, 60, and not from the packet that arrived
    // last. Measured from 30 it would be 60 ticks and count a second, false drop.
    EXPECT_EQ(Up(Data(1, 2, 2, kT0 + 90, 0, 76)), 0);
    // The late packet fills the gap but does not take the drop back, so one missing packet leaves
    // both a drop and a reordering on the books.
    EXPECT_EQ(server->DroppedPackets(), 1u);
    EXPECT_EQ(server->ReorderedPackets(), 1u);
}

// Without a period, loss is read from the counter with wraparound. From 0xFFFF to 4 the packets 0,
// 1, 2 and 3 are missing, which makes 4. From 0xFFFE to 0 nothing is counted, so a sender may
// leave out 0xFFFF when it wraps.
TEST_F(Intake, VariableRateDropsFollowThe16BitCounter)
{
    // Spike stream 3 of module 2: no period; the counter at bytes 10-11.
    struct Row
    {
        const char* name;
        // Counters of the first and second packet. For 9 to 3 the 16-bit difference is 65,530,
        // which is taken as a packet from behind and not as a huge loss.
        quint16 from, to;
        quint64 drops;
    } rows[] = {
        {"0xFFFF to 4", 0xFFFF, 4, 4}, {"5 to 7", 5, 7, 1},       {"0xFFFE to 0", 0xFFFE, 0, 0},
        {"0xFFFF to 0", 0xFFFF, 0, 0}, {"9 to 3 (behind)", 9, 3, 0}, {"in step", 41, 42, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        ASSERT_EQ(Up(Data(1, 2, 3, kT0, row.from, 120)), 0);
        const int result = Up(Data(1, 2, 3, kT0 + 10, row.to, 120));
        EXPECT_EQ(server->DroppedPackets(), row.drops);
        EXPECT_EQ(result, row.drops ? VexaServer::UploadDropsCounted : 0);
    }
}

// Data from a source without a catalog is no error for the caller, so Upload returns 0, but the
// source is noted for discovery. Processor 0 and the operator's own id 150 are left out, and a
// repeated source adds no second entry.
TEST_F(Intake, UnknownDataSourcesAreReportedOnceExceptProcessorZeroAndTheOperator)
{
    EXPECT_EQ(Up(Data(1, 40, 1, kT0)), 0);
    EXPECT_EQ(Up(Data(1, 40, 1, kT0 + 1)), 0);
    EXPECT_EQ(Up(Data(0, 3, 1, kT0)), 0);
    EXPECT_EQ(Up(Data(150, 3, 1, kT0)), 0);
    EXPECT_EQ(Up(Data(2, 0, 1, kT0)), 0);
    EXPECT_EQ(server->UnknownDataEntityCnt(), 2u);
    // An entry is processor times 255 plus module: module 40 of processor 1 gives 295, module 0 of
    // processor 2 gives 510.
    EXPECT_EQ(server->UnknownDataEntities(), (QList<quint16>{255 + 40, 2 * 255}));
}

TEST_F(Intake, AcknowledgementsAreStoredBetweenTwoCounterIncrements)
{
    const quint16 id = FirstOfType(0, Vexa::TypeBool);
    ASSERT_NE(id, 0);
    // A guid holds the processor in the top byte, the module in the next and the property id in
    // the low 16 bits, so property 3 of module 0 would be 0x01000003.
    const quint32 guid = 0x01000000u | id;
    QByteArray ack = Ack(*server, 1, 0, id, kT0);
    ack[kVexaValueOffset] = 1;
    const quint32 count = server->PropChangeCount(guid);
    const quint32 masterCount = master->changeCounter;
    const quint64 ackRing = RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks);
    EXPECT_EQ(Up(ack), 0);
    // The counter moves once before the packet is written and once after it, so one stored
    // acknowledgement adds 2.
    EXPECT_EQ(server->PropChangeCount(guid), count + 2);
    EXPECT_GT(master->changeCounter, masterCount);
    EXPECT_EQ(RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks), ackRing + quint64(ack.size()));
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(server->PropPkt(guid, buf));
    EXPECT_EQ(buf[kVexaValueOffset], 1);

    // The same packet arriving as a request (port 2047) is no acknowledgement.
    ack[kVexaValueOffset] = 0;
    EXPECT_EQ(Up(ack, Vexa::IP4ModeUdp, 2047), 0);
    ASSERT_TRUE(server->PropPkt(guid, buf));
    EXPECT_EQ(buf[kVexaValueOffset], 1);
}

TEST_F(Intake, AcknowledgementOfAModuleNotRunningIsRingedButNotStored)
{
    QByteArray desc = Ack(*server, 1, 1, 0, kT0);
    // The second value byte of a module descriptor holds its run state. The descriptor itself has
    // to be stored even though it pauses the module, as the read-back below shows.
    desc[kVexaValueOffset + 1] = char(Vexa::RunStatePaused);
    ASSERT_EQ(Up(desc), 0);
    ASSERT_EQ(server->ModuleRunState(1, 1), Vexa::RunStatePaused);

    const quint16 id = FirstOfType(1, Vexa::TypeBool);
    ASSERT_NE(id, 0);
    const quint32 guid = 0x01010000u | id;
    const quint32 count = server->PropChangeCount(guid);
    // Read after the pausing descriptor went in, because that packet is an acknowledgement too and
    // adds its own bytes to this ring.
    const quint64 ring = RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks);
    const QByteArray ack = Ack(*server, 1, 1, id, kT0 + 5);
    EXPECT_EQ(Up(ack), 0);
    EXPECT_EQ(RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks), ring + quint64(ack.size()));
    EXPECT_EQ(server->PropChangeCount(guid), count);
}

// A descriptor that repeats the known run state is stored like any other property but wakes nobody
// waiting for state changes. One with a new state also moves the counters of the processor and
// module, and the server-wide one.
TEST_F(Intake, ModuleDescriptorStateChangesBumpTheRunStateSets)
{
    const VexaProcessorCatalog* pc = ProcCatalog();
    ASSERT_NE(pc, nullptr);
    // Unchanged state: only the descriptor's own slot counter moves.
    const quint32 change = master->changeCounter;
    const quint32 state = master->stateChangeCounter;
    const quint32 slot = server->PropChangeCount(1, 2, 0);
    EXPECT_EQ(Up(Ack(*server, 1, 2, 0, kT0)), 0);
    EXPECT_EQ(server->PropChangeCount(1, 2, 0), slot + 2);
    EXPECT_EQ(master->changeCounter, change);
    EXPECT_EQ(master->stateChangeCounter, state);

    // Module 0 paused: the processor's and the module's run-state sets.
    const quint32 procState = master->procStateCounters[1];
    const quint32 mod0State = pc->moduleStateCounters[0];
    QByteArray desc = Ack(*server, 1, 0, 0, kT0 + 1);
    desc[kVexaValueOffset + 1] = char(Vexa::RunStatePaused);
    EXPECT_EQ(Up(desc), 0);
    EXPECT_EQ(server->ProcRunState(1), Vexa::RunStatePaused);
    EXPECT_EQ(server->ModuleRunState(1, 0), Vexa::RunStatePaused);
    EXPECT_EQ(master->procStateCounters[1], procState + 1);
    EXPECT_EQ(pc->moduleStateCounters[0], mod0State + 2);
    // Compared with the value from before both uploads. The repeated descriptor added nothing, so
    // the whole increase of 2 comes from the pause.
    EXPECT_EQ(master->stateChangeCounter, state + 2);
}

TEST_F(Intake, AcknowledgementSizeIsCheckedAgainstTheSlotNotTheLastPacket)
{
    // A Bool property packet of 20 bytes sits in a 24-byte slot.
    const quint16 id = FirstOfType(0, Vexa::TypeBool);
    ASSERT_NE(id, 0);
    const quint32 guid = 0x01000000u | id;
    QSignalSpy errors(server.get(), &VexaServer::VexaServerError);

    QByteArray shorter = Ack(*server, 1, 0, id, kT0).left(16);
    // Byte 0 is the packet length in 4-byte words, so it has to follow each change of size: 4 for
    // 16 bytes, 5 for 20, 6 for 24 and 7 for 28.
    shorter[0] = 4;
    EXPECT_EQ(Up(shorter), 0);
    EXPECT_EQ(server->PropPktSize(1, 0, id), 16);

    // The first length fits the slot again, and so does the slot's room.
    QByteArray full = Ack(*server, 1, 0, id, kT0 + 1);
    full.append(QByteArray(4, '\0'));
    full[0] = 5;
    full[kVexaValueOffset] = 1;
    EXPECT_EQ(Up(full), 0);
    EXPECT_EQ(server->PropPktSize(guid), 20);
    QByteArray room = full + QByteArray(4, '\0');
    room[0] = 6;
    EXPECT_EQ(Up(room), 0);
    EXPECT_EQ(server->PropPktSize(guid), 24);
    EXPECT_EQ(errors.count(), 0);

    // Beyond the slot: refused with 0x200, the slot unchanged.
    const quint32 count = server->PropChangeCount(guid);
    QByteArray big = room + QByteArray(4, '\0');
    big[0] = 7;
    // The refusal shows only in the error signal: first the cause, then the acknowledgement that
    // was not stored. Upload still returns 0.
    EXPECT_EQ(Up(big), 0);
    EXPECT_EQ(server->PropChangeCount(guid), count);
    ASSERT_GE(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toUInt(), VexaServer::ErrPropTooLarge);
    EXPECT_EQ(errors.last().at(0).toUInt(), VexaServer::ErrAckNotStored);
}

TEST_F(Intake, AcknowledgementOfAnUncataloguedPropertyIsAnError)
{
    QSignalSpy errors(server.get(), &VexaServer::VexaServerError);
    QByteArray ack = Ack(*server, 1, 0, 1, kT0);
    const quint16 beyond = server->PropCount(1, 0) + 3;
    // Bytes 10 and 11 hold the target property id. Patching them keeps the rest of a valid
    // acknowledgement, so the unknown id is the only thing wrong with it.
    std::memcpy(ack.data() + 10, &beyond, 2);
    EXPECT_EQ(Up(ack), 0);
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toUInt(), VexaServer::ErrPropNotCatalogued);
    EXPECT_TRUE(errors.at(1).at(1).toString().startsWith(QStringLiteral("Could not set prop with ack -> ")));
}

// Bytes 1 and 2 are the header's processor and module, the sender; bytes 8 and 9 are the target's.
// Each variant changes one of these pairs, or part of one, and the ring follows from sender,
// target and port together.
TEST_F(Intake, ConfigPacketsGoToTheRingOfTheirOrigin)
{
    const QByteArray ack = Ack(*server, 1, 2, 5, kT0);
    QByteArray request = ack;
    request[1] = char(150);
    request[2] = char(7);
    QByteArray appAck = ack;
    appAck[1] = char(200);
    appAck[2] = 1;
    appAck[8] = char(200);
    appAck[9] = 1;
    QByteArray unknown = ack;
    unknown[2] = 60;
    unknown[9] = 60;
    QByteArray nobody = ack;
    nobody[2] = char(255);
    QByteArray notAck = ack;
    // Only the target module changes, to 5, while the header still says module 2. A module's
    // packet about something other than itself is not an acknowledgement, even on port 2046.
    notAck[9] = 5;
    struct Row
    {
        const char* name;
        QByteArray pkt;
        quint16 port;
        int ring;
    } rows[] = {
        {"instrument acknowledgement", ack, 2046, VexaMasterCatalog::RingInstrumentAcks},
        {"instrument packet on the request port", ack, 2047, VexaMasterCatalog::RingInstrumentConfig},
        {"instrument packet about another processor", notAck, 2046, VexaMasterCatalog::RingInstrumentConfig},
        {"request of the operator", request, 2057, VexaMasterCatalog::RingAppRequests},
        {"application acknowledgement", appAck, 2056, VexaMasterCatalog::RingAppAcks},
        {"module without catalog", unknown, 2046, VexaMasterCatalog::RingUnknownModule},
        {"header module 255", nobody, 2046, VexaMasterCatalog::RingUnknownModule},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sizes of all rings are taken for each row, so a packet that lands in a second ring
        // as well fails the test. Working with differences lets the rows share one server.
        quint64 before[VexaMasterCatalog::RingCount];
        for (int i = 0; i < VexaMasterCatalog::RingCount; ++i)
            before[i] = RingBytes(*server, i);
        Up(row.pkt, Vexa::IP4ModeUdp, row.port);
        for (int i = 0; i < VexaMasterCatalog::RingCount; ++i)
            EXPECT_EQ(RingBytes(*server, i), before[i] + (i == row.ring ? quint64(row.pkt.size()) : 0)) << "ring " << i;
    }
}

TEST_F(Intake, InstrumentErrorMessageIsTabledAndSignalledOnce)
{
    QByteArray pkt = VexaTestPackets::Make(Vexa::TypePropertyListDesc, 48);
    pkt[1] = 1;
    pkt[8] = 1;
    const quint16 none = 0xFFFE;
    // Property id 0xFFFE together with the property list type is the form in which the
    // instrument's error record arrives.
    std::memcpy(pkt.data() + 10, &none, 2);
    auto* rec = reinterpret_cast<VexaErrorMessage*>(pkt.data() + kVexaPropertyOffset);
    rec->errorType = 3;
    rec->time = kT0;
    rec->module = 1;
    rec->port = 0;
    rec->slot = 2;
    // The text is copied without a terminating zero, so its end is known only from this length:
    // "power trip" has 10 characters.
    rec->textLength = 10;
    std::memcpy(rec->text, "power trip", 10);
    QSignalSpy spy(server.get(), &VexaCache::VexaErrMsg);
    EXPECT_EQ(Up(pkt), 0);
    // The identical record, with the same time, comes a second time and must add neither a signal
    // nor a table entry.
    EXPECT_EQ(Up(pkt), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 3u);
    EXPECT_EQ(spy.at(0).at(2).toUInt(), 1u);
    EXPECT_EQ(spy.at(0).at(6).toString(), QStringLiteral("power trip"));
    EXPECT_EQ(server->VexaErrorCnt(), 1);
}

TEST_F(Intake, MalformedPacketsAreDroppedWithoutHarm)
{
    QByteArray tiny(8, '\0');
    tiny[0] = 2;  // a config packet without target
    EXPECT_EQ(Up(tiny), 0);
    QByteArray zero(8, '\0');  // size 0
    // Byte 3 is the stream number. Setting it makes this a data packet, while tiny keeps 0 there
    // and is a config packet.
    zero[3] = 5;
    EXPECT_EQ(Up(zero), 0);
    EXPECT_EQ(server->Upload(nullptr, 0, 2046), VexaServer::UploadNullPacket);
    // A data packet for a stream beyond the module's streams.
    EXPECT_EQ(Up(Data(1, 0, 9, kT0)), 0);
}

// ---------------------------------------------------------------------------
// The server wrapper

class WrapperTest : public Intake
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the tests take the wrapper from the server it makes.
        Intake::SetUp();
        // Any channel object will do; it is only passed through.
        channel = std::make_unique<VexaUdpChannel>(Vexa::LocalhostIP4, 0, 0x10, false, nullptr);
    }
    std::unique_ptr<VexaUdpChannel> channel;
};

// An ignored sender is filtered on the data port only. HandlePacket still returns true there,
// since the packet was dealt with by dropping it; false is kept for a null channel or packet.
TEST_F(WrapperTest, IgnoredSenderOnTheDataPortIsNotUploaded)
{
    VexaServerWrapper* wrapper = server->Wrapper();
    const quint32 self = 0x7F000001u;
    wrapper->AddIgnored(self, 1);
    QByteArray ack = Ack(*server, 1, 2, 5, kT0);
    const quint64 acks = RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks);
    const quint64 config = RingBytes(*server, VexaMasterCatalog::RingInstrumentConfig);
    EXPECT_TRUE(wrapper->HandlePacket(AsPacket(ack), channel.get(), Vexa::IP4ModeUdp, self, 2046));
    EXPECT_EQ(RingBytes(*server, VexaMasterCatalog::RingInstrumentAcks), acks);
    EXPECT_TRUE(wrapper->HandlePacket(AsPacket(ack), channel.get(), Vexa::IP4ModeUdp, self, 2047));
    EXPECT_EQ(RingBytes(*server, VexaMasterCatalog::RingInstrumentConfig), config + quint64(ack.size()));
    EXPECT_FALSE(wrapper->HandlePacket(AsPacket(ack), nullptr, Vexa::IP4ModeUdp, self, 2046));
    EXPECT_FALSE(wrapper->HandlePacket(nullptr, channel.get(), Vexa::IP4ModeUdp, self, 2046));
}

TEST_F(WrapperTest, ThreePacketsAreAllUploadedEvenWhenOneIsRefused)
{
    // The middle one is held: its processor's clock jumped.
    QByteArray buf = Data(1, 0, 1, kT0) + Data(1, 0, 1, kT0 + 100000) + Data(1, 0, 1, kT0 + 150);
    const quint64 before = server->NetworkManager()->mMetrics.mDataPktsIn;
    EXPECT_TRUE(server->Wrapper()->HandlePackets(reinterpret_cast<unsigned char*>(buf.data()), buf.size(),
                                                 channel.get(), Vexa::IP4ModeUdp, 0x7F000081u, 2046));
    EXPECT_EQ(server->ProcHeartBeatCnt(1), 2u);
    // Only the packets intake took are counted in.
    EXPECT_EQ(server->NetworkManager()->mMetrics.mDataPktsIn, before + 2);
}

} // namespace
