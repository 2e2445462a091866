#include "ProtocolFixtures.h"
#include "VexaBoolWrapper.h"
#include "VexaConfigPacketWrapper.h"
#include "VexaException.h"
#include "VexaIntWrapper.h"
#include "VexaPacketWalker.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"
#include "VexaSignal.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Packet, StreamNumberSeparatesConfigFromData)
{
    VexaPacketHeader h{};
    for (int stream : {0, 255})
        EXPECT_TRUE((h.stream = quint8(stream), IsVexaConfigPacket(&h))) << stream;
    for (int stream : {1, 128, 254})
        EXPECT_FALSE((h.stream = quint8(stream), IsVexaConfigPacket(&h))) << stream;
    EXPECT_FALSE(IsVexaConfigPacket(nullptr));
}

TEST(Packet, RecordsReadTheBytesOfTheTables)
{
    // A spot check that the structs and a packet built by offsets agree (the
    // offsets themselves are pinned at compile time).
    const PacketBuilder b = PacketBuilder(9, 348).u8(17, 2).u16(24, 3).u32(28, 0x01000005)
                                .text(308, "K1-S2v3.4");
    const auto* desc = reinterpret_cast<const VexaModuleDesc*>(
        reinterpret_cast<const quint8*>(b.pkt()) + kVexaPropertyOffset);
    EXPECT_EQ(desc->header.type, 9);
    EXPECT_EQ(desc->state, Vexa::RunStateRunning);
    EXPECT_EQ(desc->blockCount, 3);
    EXPECT_EQ(desc->clockDomainDescGUID, 0x01000005u);
    EXPECT_STREQ(desc->hardwareVersion, "K1-S2v3.4");
    EXPECT_EQ(b.pkt()->header.time, 30000u);
    EXPECT_EQ(b.pkt()->target.propId, 42);
}

TEST(Packet, MinimumBytesPerType)
{
    struct Row { unsigned type; int bytes; };
    const Row rows[] = {{1, 160}, {2, 152}, {3, 17},  {4, 28},  {5, 28},  {6, 20},  {7, 24},
                        {8, 24},  {9, 340}, {10, 16}, {12, 536}, {13, 73}, {14, 300}, {15, 24},
                        {17, 24}, {18, 160}, {21, 16}, {23, 24}, {24, 28}, {25, 28}, {26, 164},
                        {27, 24}, {29, 32}, {31, 32}, {200, 16}};
    for (const Row& r : rows)
        EXPECT_EQ(Vexa::MinPacketBytes(r.type), r.bytes) << r.type;
}

TEST(Packet, InitPropCfgPkt)
{
    VexaConfigPacket pkt;
    std::memset(&pkt, 0xAA, sizeof pkt);
    VexaPacketHeader header{9, 150, 3, 0, 123};
    VexaConfigTarget target{1, 2, 999};
    InitPropCfgPkt(&pkt, &header, &target, 77, Vexa::TypeInt, 22, 4567);
    const quint8* p = reinterpret_cast<const quint8*>(&pkt);
    EXPECT_EQ(p[0], 5);  // 22 / 4
    EXPECT_EQ(p[1], 150);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(pkt.header.time, 4567u);
    EXPECT_EQ(p[8], 1);
    EXPECT_EQ(p[9], 2);
    EXPECT_EQ(pkt.target.propId, 77);
    EXPECT_EQ(p[12], 1);
    EXPECT_EQ(p[13], Vexa::TypeInt);
    EXPECT_EQ(pkt.property.flags, 0);
    EXPECT_EQ(p[16], 0xAA);  // the value is the caller's
}

TEST(Packet, CopyVexaBoolAndString)
{
    PacketBuilder to = PacketBuilder(3, 20).u8(16, 0);
    PacketBuilder from = PacketBuilder(3, 20).u8(16, 1);
    QByteArray t = to.bytes(), f = from.bytes();
    auto* tp = reinterpret_cast<VexaConfigPacket*>(t.data());
    auto* fp = reinterpret_cast<VexaConfigPacket*>(f.data());
    CopyVexaBool(tp, fp);
    EXPECT_EQ(t.at(16), 1);
    CopyVexaBool(nullptr, fp);
    CopyVexaBool(tp, nullptr);

    struct Row { const char* name; int toMax; int fromLen; const char* text; bool copies; };
    const Row rows[] = {
        {"fits", 16, 5, "hello", true},
        {"exactly the maximum", 5, 5, "hello", true},
        {"longer than the target's maximum", 4, 5, "hello", false},
        {"length beyond the source packet", 64, 60, "hello", false},
        {"maximum beyond the target packet", 100, 40, "a long text of forty characters........", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QByteArray dst = PacketBuilder(6, 36).u16(16, quint16(r.toMax)).u16(18, 3).text(20, "old").bytes();
        QByteArray src = PacketBuilder(6, 64).u16(16, 64).u16(18, quint16(r.fromLen)).text(20, r.text).bytes();
        const QByteArray before = dst;
        CopyVexaString(reinterpret_cast<VexaConfigPacket*>(dst.data()),
                       reinterpret_cast<VexaConfigPacket*>(src.data()));
        if (r.copies) {
            quint16 len;
            std::memcpy(&len, dst.constData() + 18, 2);
            EXPECT_EQ(len, r.fromLen);
            EXPECT_EQ(dst.mid(20, r.fromLen), QByteArray(r.text, r.fromLen));
        } else {
            EXPECT_EQ(dst, before);
        }
    }
}

TEST(Packet, StrnlenStopsAtZeroOrWidth)
{
    EXPECT_EQ(Vexa::strnlen("abc", 8), 3u);
    EXPECT_EQ(Vexa::strnlen("abcdef", 4), 4u);
    EXPECT_EQ(Vexa::strnlen("abc", 0), 0u);
    EXPECT_EQ(Vexa::strnlen(nullptr, 5), 0u);
}

TEST(Identifiers, GuidTexts)
{
    VexaPropertyGUID pg{1, 2, 7};
    EXPECT_EQ(VexaProp::GuidToU32(pg), 0x01020007u);
    EXPECT_EQ(VexaProp::GuidToStr(pg), "1.2.7");
    EXPECT_EQ(VexaProp::GuidToStr(0x0102FFFFu, ":"), "1:2:65535");
    EXPECT_EQ(VexaProp::GuidToStr(0xFFFF0000u, "%1"), "255%1255%10");

    VexaSignalGUID sg{1, 2, 3, 4};
    EXPECT_EQ(VexaSignal::SigGuidToU32(sg), 0x01020304u);
    EXPECT_EQ(VexaSignal::SigGuidToStr(sg), "1.2.3.4");
    EXPECT_EQ(VexaSignal::SigGuidToStr(0x01020304u, "-"), "1-2-3-4");
    EXPECT_EQ(VexaSignal::SigGuidToStr(0xFFFEFD00u, "."), "255.254.253.0");
}

TEST(Identifiers, TypeLabels)
{
    EXPECT_STREQ(VexaProp::TypeLabel(0u), "INVALID TYPE");
    EXPECT_STREQ(VexaProp::TypeLabel(3u), "VexaBool");
    EXPECT_STREQ(VexaProp::TypeLabel(31u), "VexaPropertyListDesc");
    EXPECT_STREQ(VexaProp::TypeLabel(40u), "");
    EXPECT_STREQ(VexaProp::TypeLabel(127u), "");
    EXPECT_STREQ(VexaProp::TypeLabel(128u), "CorvaneQsDigitalTriggerDesc");
    EXPECT_STREQ(VexaProp::TypeLabel(132u), "CorvaneRecordingSyncHeartBeat");
    EXPECT_EQ(VexaProp::TypeLabel(133u), nullptr);
    EXPECT_EQ(VexaProp::TypeLabel(200u), nullptr);
}

TEST(Prop, PartsConstructorBuildsAWholePacket)
{
    VexaPacketHeader header{0, 1, 2, 0, 99};
    VexaConfigTarget target{1, 2, 5};
    VexaPropertyHeader prop{1, Vexa::TypeBool, 0x0004};
    unsigned char value[2] = {1, 0xFF};
    // VexaProp itself is abstract.
    struct PartsProp : VexaProp
    {
        using VexaProp::VexaProp;
        void GenerateDescriptor() override {}
        void UpdateAttributeList() override {}
    };
    PartsProp p(6, &header, &target, &prop, value, 300);
    ASSERT_NE(p.XPacket(), nullptr);
    const quint8* bytes = reinterpret_cast<const quint8*>(p.XPacket());
    EXPECT_EQ(bytes[0], 5);  // 6 + 12 = 18, rounded up to 20
    EXPECT_EQ(p.PacketByteCount(), 20);
    EXPECT_EQ(p.PropertyTotalByteCount(), 8u);
    EXPECT_EQ(p.ID(), 300);
    EXPECT_STREQ(p.IDLabel(), "300");
    EXPECT_EQ(p.Type(), Vexa::TypeBool);
    EXPECT_EQ(p.Flags(), 0x0004);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 0xFF);
    EXPECT_EQ(bytes[18], 0);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(p.XConfigPacket()->header.time, 99u);
    EXPECT_EQ(reinterpret_cast<const quint8*>(p.XPropertyBase()), bytes + 12);

    PartsProp bare(4, nullptr, nullptr, nullptr, nullptr, 7);
    EXPECT_EQ(bare.PacketByteCount(), 16);
    EXPECT_EQ(bare.ID(), 7);

    LogCapture log;
    PartsProp tooBig(2000, &header, &target, &prop, value, 1);
    PartsProp tooSmall(3, &header, &target, &prop, value, 1);
    EXPECT_EQ(tooBig.XPacket(), nullptr);
    EXPECT_EQ(tooSmall.XPacket(), nullptr);
    EXPECT_EQ(log.Count("Property byte count"), 2);
}

TEST(Prop, AccessorsSettersAndInvalidate)
{
    const PacketBuilder b = PacketBuilder(4, 28, 1234).flags(0x1008).i32(16, 5);
    VexaIntWrapper w(b.pkt(), b.size());
    EXPECT_EQ(w.Vendor(), 1);
    EXPECT_EQ(w.Flags(), 0x1008);
    EXPECT_STREQ(w.TypeLabel(), "VexaInt");
    EXPECT_STREQ(w.IDLabel(), "1234");

    w.SetID(65535);
    EXPECT_EQ(w.ID(), 65535);
    EXPECT_STREQ(w.IDLabel(), "65535");
    w.SetVendor(2);
    w.SetType(5);
    w.SetFlags(0x0001);
    EXPECT_EQ(w.Vendor(), 2);
    EXPECT_EQ(w.Type(), 5);
    EXPECT_EQ(w.Flags(), 0x0001);

    w.Invalidate();
    EXPECT_EQ(w.XPacket(), nullptr);
    EXPECT_EQ(w.XPropertyBase(), nullptr);
    EXPECT_EQ(w.ID(), 0xFFFF);
    EXPECT_EQ(w.Type(), 0);
    EXPECT_EQ(w.Vendor(), 0);
    EXPECT_EQ(w.Flags(), 0);
    EXPECT_EQ(w.PacketByteCount(), 0);
    EXPECT_EQ(w.PropertyTotalByteCount(), 0u);
    EXPECT_STREQ(w.IDLabel(), "");
    EXPECT_STREQ(w.TypeLabel(), "INVALID TYPE");
    w.SetID(3);  // nothing without a packet
    EXPECT_EQ(w.ID(), 0xFFFF);

    // Copy takes a new packet (even an empty wrapper can be refilled).
    const PacketBuilder c = PacketBuilder(4, 28, 9).i32(16, 6);
    w.Copy(c.pkt(), c.size());
    EXPECT_EQ(w.ID(), 9);
    LogCapture log;
    w.Copy(PacketBuilder(4, 28, 10).pkt(), 12);  // refused: nothing changes
    w.Copy(nullptr, 28);
    EXPECT_EQ(w.ID(), 9);
    EXPECT_EQ(log.Count("claims [28] bytes but only [12]"), 1);
}

TEST(ConfigPacketWrapper, DebugText)
{
    PacketBuilder b = PacketBuilder(3, 20, 42);
    b.u8(1, 1).u8(2, 2).u8(3, 0).u8(8, 1).u8(9, 5);
    VexaConfigPacketWrapper w(b.pkt(), b.size());
    EXPECT_EQ(w.ToString(), "CFGPKT{ [ 1, 2, 0 ] [ 1, 5, 42 ] }");

    // A query (3 words) has a target too.
    PacketBuilder q(0, 12, 0xFFFF);
    q.u8(1, 150).u8(2, 7).u8(3, 255).u8(8, 2).u8(9, 3);
    EXPECT_EQ(VexaConfigPacketWrapper(q.pkt()).ToString(), "CFGPKT{ [ 150, 7, 255 ] [ 2, 3, 65535 ] }");

    LogCapture log;
    b.u8(0, 2);  // claims 8 bytes: shorter than a query
    EXPECT_EQ(VexaConfigPacketWrapper(b.pkt(), b.size()).ToString(), "");
    EXPECT_EQ(VexaConfigPacketWrapper(q.pkt(), 8).ToString(), "");
    EXPECT_EQ(VexaConfigPacketWrapper(nullptr).ToString(), "");
    EXPECT_EQ(log.Count("is not whole"), 2);
}

TEST(Exception, MessagesAndPlace)
{
    EXPECT_STREQ(VexaException(QStringList(), "here").What(", "), "Vexa Exception");
    EXPECT_STREQ(VexaException(QString(), "here").What("|"), "Vexa Exception");
    VexaException e(QStringList{"one", "two"}, "void X::Y()");
    const char* first = e.What("\n");
    const char* second = e.What(" + ");
    EXPECT_STREQ(first, "one\ntwo");  // still valid after a second call
    EXPECT_STREQ(second, "one + two");
    EXPECT_EQ(e.Place(), "void X::Y()");
    try {
        throw VexaException("cannot", "ctor");
    } catch (const std::exception& ex) {
        EXPECT_STREQ(dynamic_cast<const VexaException&>(ex).What(""), "cannot");
    }
}

// A buffer of packets is walked without ever reading past it; a size byte of
// 0 stops the walk instead of stalling it.
TEST(PacketWalker, WalksWholePacketsAndStopsAtBadOnes)
{
    struct Row
    {
        const char* name;
        QByteArray buffer;
        int length;
        int packets;
        VexaPacketWalker::Status status;
        int badOffset;
    };
    const QByteArray a = PacketBuilder(3, 20).bytes();
    const QByteArray q = PacketBuilder(0, 12).bytes();
    QByteArray zero = PacketBuilder(3, 20).bytes();
    zero[0] = 0;
    QByteArray one = zero;
    one[0] = 1;
    QByteArray big = PacketBuilder(3, 20).bytes();
    big[0] = 100;
    const Row rows[] = {
        {"three packets", a + q + a, 52, 3, VexaPacketWalker::End, 32},
        {"empty", QByteArray(), 0, 0, VexaPacketWalker::End, 0},
        {"size 0 in the middle", a + zero + a, 60, 1, VexaPacketWalker::BadSize, 20},
        {"size 1", one + a, 40, 0, VexaPacketWalker::BadSize, 0},
        {"last packet partial", a + big, 40, 1, VexaPacketWalker::Partial, 20},
        {"length shorter than the buffer", a + a, 30, 1, VexaPacketWalker::Partial, 20},
        {"negative length", a, -5, 0, VexaPacketWalker::End, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VexaPacketWalker walk(r.buffer.constData(), r.length);
        int n = 0;
        while (const VexaPacket* p = walk.Next()) {
            EXPECT_EQ(reinterpret_cast<const char*>(p), r.buffer.constData() + walk.Offset());
            ASSERT_LT(++n, 100);
        }
        EXPECT_EQ(n, r.packets);
        EXPECT_EQ(walk.Count(), r.packets);
        EXPECT_EQ(walk.LastStatus(), r.status);
        if (r.status != VexaPacketWalker::End) {
            EXPECT_EQ(walk.Offset(), r.badOffset);
        }
        EXPECT_EQ(walk.Next(), nullptr);  // stays stopped
    }
    VexaPacketWalker none(nullptr, 100);
    EXPECT_EQ(none.Next(), nullptr);
    EXPECT_EQ(none.LastStatus(), VexaPacketWalker::End);

    // A caller may ask for more than a header, e.g. whole property packets.
    const QByteArray aq = a + q;
    VexaPacketWalker props(aq.constData(), aq.size(), kVexaMinPropertyBytes);
    EXPECT_NE(props.Next(), nullptr);
    EXPECT_EQ(props.Next(), nullptr);
    EXPECT_EQ(props.LastStatus(), VexaPacketWalker::BadSize);
    EXPECT_EQ(props.PacketBytes(), 12);
}
