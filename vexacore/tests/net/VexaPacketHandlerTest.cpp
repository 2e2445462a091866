/*
 * Checks two registries of the packet handler, special handlers and ignored senders, and then how
 * VexaPktForwarder passes packets on. Fake channels record what is sent to them, and a recording
 * handler what it is called with. The info byte of the channel a packet came in on selects the
 * targets; apart from that, config packets also go to the handlers registered for their processor.
 */
#include "NetTestSupport.h"
#include "VexaNetworkMetrics.h"
#include "VexaPktForwarder.h"

#include <gtest/gtest.h>

using NetTest::FakeChannel;
using NetTest::Packet;
using NetTest::RecordingHandler;

TEST(VexaPacketHandler, SpecialHandlerRegistry)
{
    RecordingHandler base;
    RecordingHandler h;
    RecordingHandler other;
    base.AddSpecialHandler(5, &h);
    base.AddSpecialHandler(5, &h);
    EXPECT_EQ(base.SpecialHandlerCnt(), 1) << "a pair is held once";
    base.AddSpecialHandler(5, nullptr);
    EXPECT_EQ(base.SpecialHandlerCnt(), 1);
    base.AddSpecialHandler(7, &h);
    base.AddSpecialHandler(7, &other);
    EXPECT_TRUE(base.HasSpecialHandler(7, &other));
    EXPECT_FALSE(base.HasSpecialHandler(5, &other));
    // Null matches nothing, here and in the call with 7 below; it does not mean any handler. The
    // pairs held at this point are (5, h), (7, h) and (7, other), so removing h takes 2.
    EXPECT_EQ(base.RemSpecialHandler(nullptr), 0);
    EXPECT_EQ(base.RemSpecialHandler(&h), 2);
    EXPECT_EQ(base.RemSpecialHandler(7, nullptr), 0);
    EXPECT_EQ(base.RemSpecialHandler(7, &other), 1);
    base.AddSpecialHandler(9, &h);
    base.AddSpecialHandler(9, &other);
    EXPECT_EQ(base.RemSpecialHandler(quint8(9)), 2);
    base.AddSpecialHandler(1, &h);
    EXPECT_EQ(base.RemSpecialHandlers(), 1);
    EXPECT_EQ(base.SpecialHandlerCnt(), 0);
}

TEST(VexaPacketHandler, IgnoreRegistry)
{
    RecordingHandler h;
    h.AddIgnored(0x0A000001u, 150);
    h.AddIgnored(0x0A000001u, 150);
    h.AddIgnored(0x0A000001u, 151);
    h.AddIgnored(0x0A000002u, 150);
    EXPECT_EQ(h.IgnoredCount(), 3);
    EXPECT_TRUE(h.HasIgnored(0x0A000001u, 151));
    // The address and the number are matched as a pair: both are known here, but not together.
    EXPECT_FALSE(h.HasIgnored(0x0A000002u, 151));
    // The fewer arguments, the more is removed: first one pair, then the rest of one address, then
    // everything.
    EXPECT_EQ(h.RemIgnored(0x0A000001u, 151), 1);
    EXPECT_EQ(h.RemIgnored(0x0A000001u), 1);
    EXPECT_EQ(h.RemIgnored(), 1);
    EXPECT_EQ(h.IgnoredCount(), 0);
}

TEST(VexaPktForwarder, TargetsNeedAnOutputBit)
{
    VexaPktForwarder fwd(nullptr);
    FakeChannel dataIn(0x10);
    FakeChannel reqFwd(0x80);
    FakeChannel req(0x44);
    // 0x10 and 0x80 carry no output bit, so these targets are left out just as null is. The one
    // with 0x44 is held once although it is added twice, so one removal is enough.
    fwd.AddFwdTarget(&dataIn);
    fwd.AddFwdTarget(&reqFwd);
    fwd.AddFwdTarget(nullptr);
    EXPECT_EQ(fwd.FwdTargetCount(), 0);
    fwd.AddFwdTarget(&req);
    fwd.AddFwdTarget(&req);
    EXPECT_EQ(fwd.FwdTargetCount(), 1);
    fwd.RemFwdTarget(&req);
    EXPECT_EQ(fwd.FwdTargetCount(), 0);
}

// The receiving channel's info decides which targets get a packet; config
// packets for a processor with special handlers reach those handlers too.
TEST(VexaPktForwarder, ForwardsByInfoAndCallsSpecialHandlers)
{
    VexaNetworkMetrics metrics;
    VexaPktForwarder fwd(&metrics);
    FakeChannel reqTarget(0x44);     // CfgReqIn | CfgReqOut
    FakeChannel dataAckTarget(0x33); // DataIn | DataOut | CfgAckIn | CfgAckOut
    fwd.AddFwdTarget(&reqTarget);
    fwd.AddFwdTarget(&dataAckTarget);
    // 0x84 shares bit 0x04 with the target of 0x44 and nothing with 0x33; 0x0A shares 0x02 with
    // 0x33 and nothing with 0x44. So each source below reaches one target.
    FakeChannel reqFwd(0x84);
    FakeChannel ackFwd(0x0A);
    RecordingHandler special;
    fwd.AddSpecialHandler(150, &special);

    QByteArray forOperator = Packet(5, 0, 150);
    QByteArray forInstrument = Packet(5, 0, 1);
    QByteArray data = Packet(5, 7, 150);  // byte 8 is 150, but it is a data packet
    auto P = [](QByteArray& b) { return reinterpret_cast<VexaPacket*>(b.data()); };

    EXPECT_TRUE(fwd.HandlePacket(P(forOperator), &reqFwd, Vexa::IP4ModeUdp, 0x7F000001u, 2057));
    EXPECT_TRUE(fwd.HandlePacket(P(forInstrument), &reqFwd, Vexa::IP4ModeUdp, 0x7F000001u, 2057));
    EXPECT_TRUE(fwd.HandlePacket(P(data), &reqFwd, Vexa::IP4ModeUdp, 0x7F000001u, 2057));
    ASSERT_EQ(special.Count(), 1);
    EXPECT_EQ(special.Calls()[0].bytes, forOperator);
    EXPECT_EQ(special.Calls()[0].port, 2057);
    EXPECT_EQ(special.Calls()[0].channel, &reqFwd);
    // The special handler gets its packet in addition to the target, not instead of it, and the
    // order of arrival is kept.
    EXPECT_EQ(reqTarget.mSent, (QList<QByteArray>{forOperator, forInstrument, data}));
    EXPECT_TRUE(dataAckTarget.mSent.isEmpty());

    EXPECT_TRUE(fwd.HandlePacket(P(forInstrument), &ackFwd, Vexa::IP4ModeUdp, 0x7F000001u, 2056));
    EXPECT_EQ(dataAckTarget.mSent, QList<QByteArray>{forInstrument});
    EXPECT_EQ(reqTarget.mSent.size(), 3);
}

TEST(VexaPktForwarder, RunOfPacketsLeavesAsOneBuffer)
{
    VexaPktForwarder fwd(nullptr);
    FakeChannel reqTarget(0x44);
    fwd.AddFwdTarget(&reqTarget);
    FakeChannel reqFwd(0x84);
    RecordingHandler special;
    fwd.AddSpecialHandler(150, &special);

    const QByteArray a = Packet(4, 0, 150, 1);
    const QByteArray b = Packet(6, 0, 1, 2);
    const QByteArray c = Packet(3, 0, 150, 3);  // a query
    QByteArray run = a + b + c;
    EXPECT_TRUE(fwd.HandlePackets(reinterpret_cast<quint8*>(run.data()), run.size(), &reqFwd, Vexa::IP4ModeUdp,
                                  0x7F000001u, 2057));
    // The packets are 16, 24 and 12 bytes long, and the target gets all 52 bytes in one send.
    // Special handlers are still called packet by packet: for a and c, but not for b, which is for
    // processor 1.
    EXPECT_EQ(reqTarget.mSent, QList<QByteArray>{run});
    ASSERT_EQ(special.Count(), 2);
    EXPECT_EQ(special.Calls()[0].bytes, a);
    EXPECT_EQ(special.Calls()[1].bytes, c);
}
