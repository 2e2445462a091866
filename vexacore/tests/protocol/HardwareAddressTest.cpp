/*
 * Pins down the 32-bit hardware address and its text forms. Instrument, port, slot and pin take
 * one byte each; text writes the port as a letter and counts slots from 1, while the number counts
 * both from 0. Two parsers read text back and treat large values differently: ToUint32 cuts each
 * field to 8 bits, String2UInt lets it carry into the next byte. Both answer 0 for a text with the
 * wrong number of fields.
 */
#include "VexaHardwareAddress.h"

#include <gtest/gtest.h>

namespace {
constexpr quint32 Addr(quint32 instrument, quint32 port, quint32 slot, quint32 pin)
{
    // Addr(1, 0, 0, 5) is 0x01000005. Nothing is masked, so each argument has to fit in 8 bits.
    return instrument << 24 | port << 16 | slot << 8 | pin;
}
} // namespace

TEST(HardwareAddress, Validity)
{
    struct Row { const char* name; quint32 address; bool valid; };
    // Accepted are instruments 1 to 254, ports and slots 0 to 4 and pins 0 to 32; the rows sit on
    // these limits or just past them.
    const Row rows[] = {
        {"front end 1.A.1", Addr(1, 0, 0, 0), true},
        {"largest", Addr(254, 4, 4, 32), true},
        {"instrument 0", Addr(0, 0, 0, 1), false},
        {"instrument 255", Addr(255, 0, 0, 1), false},
        {"port 5", Addr(1, 5, 0, 1), false},
        {"slot 5", Addr(1, 0, 5, 1), false},
        {"pin 33", Addr(1, 0, 0, 33), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VexaHardwareAddress::IsValid(r.address), r.valid) << r.name;
}

TEST(HardwareAddress, TextForms)
{
    EXPECT_EQ(VexaHardwareAddress::ToString(Addr(1, 0, 0, 5), true), "1.A.1.05");
    EXPECT_EQ(VexaHardwareAddress::ToString(Addr(1, 0, 0, 5), false), "A.1.05");
    EXPECT_EQ(VexaHardwareAddress::ToString(Addr(2, 3, 4, 0), true), "2.D.5.00");
    EXPECT_EQ(VexaHardwareAddress::ToString(Addr(2, 1, 1, 7), false), "B.2.07");
    EXPECT_EQ(VexaHardwareAddress::ToString(Addr(254, 4, 4, 32), true), "254.E.5.32");
    EXPECT_EQ(VexaHardwareAddress::FeString(Addr(1, 0, 0, 5), true), "1.A.1");
    EXPECT_EQ(VexaHardwareAddress::FeString(Addr(1, 2, 3, 5), false), "C.4");
    // The prefix belongs to the instrument: it appears as P1 here and goes away with it in the
    // next call, as does the '-'. The last flag decides whether the pin is written.
    EXPECT_EQ(VexaHardwareAddress::ToStringCustom(Addr(1, 0, 0, 5), true, "P", '-', ':', true),
              "P1-A:1:05");
    EXPECT_EQ(VexaHardwareAddress::ToStringCustom(Addr(1, 0, 0, 5), false, "P", '-', ':', false),
              "A:1");
}

TEST(HardwareAddress, ParseTextForm)
{
    struct Row { const char* text; quint32 address; };
    // With three fields the instrument is taken as 1. The slot is lowered by one before it is cut:
    // 0 becomes -1 and so 255, 257 becomes 256 and so 0. An instrument or pin of 300 leaves 300 -
    // 256 = 44. A result can therefore lie outside what IsValid accepts.
    const Row rows[] = {
        {"A.1.5", Addr(1, 0, 0, 5)},
        {"2.C.3.17", Addr(2, 2, 2, 17)},
        {"D.5.32", Addr(1, 3, 4, 32)},
        {"E.1.5", Addr(1, 0, 0, 5)},        // port E is not parsed back
        {"a.1.5", Addr(1, 0, 0, 5)},        // letters are case-sensitive
        {".1.5", Addr(1, 0, 0, 5)},         // empty port field
        {"A.0.5", Addr(1, 0, 255, 5)},      // slot 0 wraps
        {"A.x.5", Addr(1, 0, 255, 5)},      // unreadable slot
        {"A.257.5", Addr(1, 0, 0, 5)},      // slot kept to 8 bits
        {"A.1.300", Addr(1, 0, 0, 44)},     // pin kept to 8 bits
        {"300.A.1.5", Addr(44, 0, 0, 5)},   // instrument kept to 8 bits
        {"x.A.1.5", Addr(0, 0, 0, 5)},      // unreadable instrument
        {"A.1", 0},
        {"1.A.1.5.6", 0},
        {"", 0},
        {"....", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VexaHardwareAddress::ToUint32(r.text), r.address) << r.text;
}

TEST(HardwareAddress, RoundTrips)
{
    int checked = 0;
    for (quint32 instrument : {1u, 2u, 100u, 254u})
        for (quint32 port = 0; port <= 4; ++port)
            for (quint32 slot = 0; slot <= 4; ++slot)
                for (quint32 pin = 0; pin <= 32; ++pin) {
                    const quint32 a = Addr(instrument, port, slot, pin);
                    ASSERT_TRUE(VexaHardwareAddress::IsValid(a));
                    // For port E the expected value has its port byte cleared: 0x02040107 becomes
                    // 0x02000107.
                    const quint32 back =
                        VexaHardwareAddress::ToUint32(VexaHardwareAddress::ToString(a, true));
                    // Port E (4) is written but read back as A.
                    ASSERT_EQ(back, port == 4 ? a & 0xFF00FFFF : a)
                        << VexaHardwareAddress::ToString(a, true).toStdString();
                    // The short form leaves the instrument out and the parser puts in 1, so only
                    // for instrument 1 do both forms read back alike.
                    if (instrument == 1) {
                        ASSERT_EQ(VexaHardwareAddress::ToUint32(
                                      VexaHardwareAddress::ToString(a, false)),
                                  back);
                    }
                    ++checked;
                }
    EXPECT_EQ(checked, 4 * 5 * 5 * 33);
}

TEST(HardwareAddress, ParseChannelMapForm)
{
    struct Row { const char* text; const char* sep; quint32 address; };
    // Slots 0 and x both end up as 0 here, where ToUint32 gives 255. Slot 300 is stored as 299, or
    // 0x12B, shifted by 8 bits, so its 1 goes into the port byte. With three fields the first must
    // be a port name, so AIO, which is accepted after an instrument, gives 0.
    const Row rows[] = {
        {"A.2.7", ".", Addr(1, 0, 1, 7)},
        {"1.AIO.1.3", ".", Addr(1, 0, 0, 3)},
        {"1.aio.2.3", ".", Addr(1, 0, 1, 3)},
        {"1.DIO.2.3", ".", Addr(1, 0, 1, 3)},
        {"1.a.1.3", ".", Addr(1, 0, 0, 3)},
        {"2.D.4.32", ".", Addr(2, 3, 3, 32)},
        {"1.B.0.3", ".", Addr(1, 1, 0, 3)},
        {"1.B.x.3", ".", Addr(1, 1, 0, 3)},
        {"H.1.1", ".", Addr(1, 0, 0, 1)},    // H is a port name here, read as A
        {"EF.1.2", ".", Addr(1, 0, 0, 2)},   // "EF" occurs within the port names
        {"A-2-7", "-", Addr(1, 0, 1, 7)},
        {"1.A.300.1", ".", 0x01012B01},      // slot 299 carries into the port byte
        {"1.A.1.256", ".", 0x01000100},      // pin 256 carries into the slot byte
        {"AIO.1.3", ".", 0},                 // 3 fields, first not a port name
        {"A.2", ".", 0},
        {"1.A.1.2.3", ".", 0},
        {"A.2.7", "-", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VexaHardwareAddress::String2UInt(r.text, r.sep), r.address)
            << r.text << " sep " << r.sep;
}

TEST(HardwareAddress, Value)
{
    VexaHardwareAddress a(nullptr, QString("2.C.3.17"));
    EXPECT_EQ(a.Uint32(), Addr(2, 2, 2, 17));
    EXPECT_EQ(a.Instrument(), 2);
    EXPECT_EQ(a.Port(), 2);
    EXPECT_EQ(a.Slot(), 2);
    EXPECT_EQ(a.Pin(), 17);
    // Starts with another address, so that the assignment has something to overwrite.
    VexaHardwareAddress b(nullptr, Addr(1, 0, 0, 5), nullptr, {{"k", 1}});
    b = a;
    EXPECT_EQ(b.Uint32(), a.Uint32());
    const VexaHardwareAddress c(b);
    EXPECT_EQ(c.Pin(), 17);
}
