#include "ProtocolFixtures.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"
#include "VexaPropertyWrapperFactory.h"
#include "VexaPropertyWrappers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

struct WrapperCase
{
    const char* name;
    std::function<PacketBuilder()> packet;
    std::function<bool(const VexaProp*)> isWrapperClass;
    Attrs attrs;  // empty: the list stays null
};

template <typename T>
std::function<bool(const VexaProp*)> Is()
{
    return [](const VexaProp* p) { return dynamic_cast<const T*>(p) != nullptr; };
}

Attrs AttributesOf(const VexaProp* prop)
{
    Attrs out;
    const VexaPropAttrList* list = prop->AttributeList();
    for (int i = 0; list && i < list->Count(); ++i)
        out.emplace_back(list->LabelAt(i), list->ValueAt(i) ? list->ValueAt(i) : "<unset>");
    return out;
}

// One fixture packet per property type that has a wrapper, with exactly the
// attribute texts it must show.
std::vector<WrapperCase> Cases()
{
    return {
        {"PropertyBlockDesc",
         [] {
             return PacketBuilder(1, 160 + 15)
                 .u8(16, 1).u8(17, 14).u16(18, 96).u16(20, 10).u16(22, 258).u16(24, 7)
                 .i16(26, -3).u32(28, 0xDEADBEEF).text(32, "Physical Descriptor Block")
                 .text(160, "Front-end pins");
         },
         Is<VexaPropertyBlockDescWrapper>(),
         {{"Property Vendor", "1"}, {"Property Type", "14"}, {"First Property", "10"},
          {"Property Count", "96"}, {"Extended Info", "258"}, {"Signal Source Property ID", "7"},
          {"Display Idx", "-3"}, {"Label", "Physical Descriptor Block"},
          {"Detailed Description", "Front-end pins"}}},
        {"ModuleScopePropertyDesc",
         [] {
             return PacketBuilder(2, 152 + 26)
                 .u8(16, 1).u8(17, 3).u16(18, 4).u16(20, 200).u16(22, 5)
                 .text(24, "Stim Enable").text(152, "Global stimulation switch");
         },
         Is<VexaModuleScopePropertyDescWrapper>(),
         {{"Item Vendor", "1"}, {"Item Type", "3"}, {"Item Count", "4"}, {"First Item", "200"},
          {"Source Property ID", "5"}, {"Property Label", "Stim Enable"},
          {"Property Description", "Global stimulation switch"}}},
        {"Bool", [] { return PacketBuilder(3, 20).u8(16, 1); }, Is<VexaBoolWrapper>(),
         {{"Value", "1"}}},
        {"Int", [] { return PacketBuilder(4, 28).i32(16, -5).i32(20, -100).i32(24, 100); },
         Is<VexaIntWrapper>(), {{"Value", "-5"}, {"Min", "-100"}, {"Max", "100"}}},
        {"Float", [] { return PacketBuilder(5, 28).f32(16, 1.5f).f32(20, -2.25f).f32(24, 1000.f); },
         Is<VexaFloatWrapper>(), {{"Value", "1.50"}, {"Min", "-2.25"}, {"Max", "1000.00"}}},
        {"String", [] { return PacketBuilder(6, 28).u16(16, 8).u16(18, 5).text(20, "hello"); },
         Is<VexaStringWrapper>(), {{"MaxLength", "8"}, {"Value", "hello"}}},
        {"ComboBox",
         [] {
             return PacketBuilder(7, 36).u16(16, 2).u16(18, 0).u16(20, 300).u16(22, 5)
                 .text(24, "Sample Rate");
         },
         Is<VexaComboBoxWrapper>(),
         {{"Current Item", "2"}, {"Default Item", "0"}, {"First Item Property ID", "300"},
          {"Item Count", "5"}, {"Combo Box Label", "Sample Rate"}}},
        {"ClockDomainDesc",
         [] {
             return PacketBuilder(8, 40).u32(16, 0x01020304).u32(20, 30000000)
                 .text(24, "Processor Clock");
         },
         Is<VexaClockDomainDescWrapper>(),
         {{"Domain Clock Stream GUID", "1.2.772"}, {"Clock Frequency Millihertz", "30000000"},
          {"Label", "Processor Clock"}}},
        {"ModuleDesc",
         [] {
             return PacketBuilder(9, 348)
                 .flags(0x1004).u8(16, 0xEE).u8(17, 2).u16(18, 3).u16(20, 4).u16(22, 5)
                 .u16(24, 3).u16(26, 120).u32(28, 0x01000005).u32(32, 65536)
                 .text(36, "Vendor Inc").text(164, "Front End Module").text(292, "1.14")
                 .text(308, "K123-S456v2.3").text(324, "3").text(340, "1.14.0");
         },
         Is<VexaModuleDescWrapper>(),
         {{"State", "Running"}, {"Process ID", "3"}, {"Vendor ID", "4"}, {"Module Type ID", "5"},
          {"Block Count", "3"}, {"Total Property Count", "120"},
          {"Clock Domain Descriptor Property GUID", "1.0.5"}, {"Module Size in Bytes", "65536"},
          {"Vendor Label", "Vendor Inc"}, {"Module Label", "Front End Module"},
          {"Software Version", "1.14"}, {"Hardware Version", "K123-S456v2.3"},
          {"Property Schema Version", "3"}, {"Vexa Version", "1.14.0"}, {"Hardware Error", "1"}}},
        {"ModuleMetaDesc", [] { return PacketBuilder(10, 24).u32(16, 7); },
         Is<VexaModuleMetaDescWrapper>(), {}},
        {"LoadModuleRequest", [] { return PacketBuilder(11, 24); },
         Is<VexaLoadModuleRequestWrapper>(), {}},
        {"ProcessorDesc",
         [] {
             return PacketBuilder(12, 536)
                 .u8(16, 1).u8(17, 4).u16(18, 3).text(20, "Quellspan").text(148, "OPX-256")
                 .text(276, "PN-4410").text(404, "OPX 1").u8(532, 1).u8(533, 2).u16(534, 7);
         },
         Is<VexaProcessorDescWrapper>(),
         {{"Number of Networks This OPX is Publishing Data On", "1"},
          {"Number of Runnable Modules", "4"}, {"Number of Active Modules", "3"},
          {"Vendor", "Quellspan"}, {"Model", "OPX-256"}, {"Serial Number", "PN-4410"},
          {"Label", "OPX 1"}, {"2OPX Sync Is Active", "1"}, {"2OPX Sync Role", "Slave"},
          {"2OPX Sync Errors", "7"}, {"Hardware Error", "0"}}},
        {"NetworkDesc",
         [] {
             return PacketBuilder(13, 92)
                 .u16(16, 2046).u16(18, 2047).u16(20, 1000).u8(24, 1).text(25, "192.168.42.1")
                 .text(41, "00:11:22:33:44").text(57, "0.0.0.0").text(73, "Instrument Net");
         },
         Is<VexaNetworkDescWrapper>(),
         {{"Port for Receiving Data And Config Acknowledgements", "2046"},
          {"Port for Receiving Config Requests", "2047"}, {"Bandwidth Mbps", "1000"},
          {"Type of Network", "1"}, {"Logical Address of OPX network Interface", "192.168.42.1"},
          {"Physical Address of OPX network Interface", "00:11:22:33:44"},
          {"Routing Address", "0.0.0.0"}, {"Network Label", "Instrument Net"}}},
        {"PhysicalChannelDesc",
         [] {
             return PacketBuilder(14, 300)
                 .u8(16, 1).u8(17, 2).u8(18, 1).u8(19, 16).u16(20, 31).f32(24, -8191.75f)
                 .f32(28, 8191.75f).f32(32, 0.25f).text(36, "uV").text(44, "chan-032")
                 .text(172, "elec-7");
         },
         Is<VexaPhysicalChannelDescWrapper>(),
         {{"Physical Signal Type", "Continuous"}, {"Port Index", "2"}, {"Front End Index", "1"},
          {"Pin Index", "31"}, {"Number of Bits Used for Analog to Digital Conversion", "16"},
          {"Minimum Voltage", "-8191.75"}, {"Maximum Voltage", "8191.75"},
          {"Factor to convert from Bits to Physical Units", "0.25000000"},
          {"Physical Units", "uV"}, {"Default Label", "chan-032"},
          {"User Specified Label", "elec-7"}}},
        {"InputConnectionDesc",
         [] {
             return PacketBuilder(15, 36).u8(16, 2).u8(17, 1).u8(18, 3).u8(19, 2).u16(20, 32)
                 .u16(22, 0).text(24, "Spike Input");
         },
         Is<VexaInputConnectionDescWrapper>(),
         {{"Expected Output Stream Type", "Spike"}, {"Vexa ID of Source Processor", "1"},
          {"Vexa ID of Source Module", "3"}, {"Vexa ID of Source Output Stream", "2"},
          {"Expected Source Output Stream Signal Count", "32"}, {"Source Network", "0"},
          {"Input Connection Label", "Spike Input"}}},
        {"DerivedSignalSetDesc", [] { return PacketBuilder(16, 20); },
         Is<VexaDerivedSignalSetDescWrapper>(), {}},
        {"SignalDesc",
         [] { return PacketBuilder(17, 32).u16(16, 40).u16(18, 3).u16(20, 500).text(24, "ch 4"); },
         Is<VexaSignalDescWrapper>(),
         {{"Source Property ID", "40"}, {"Index Of This Signal Within Source", "3"},
          {"ID of On/Off Property", "500"}, {"User Label", "ch 4"}}},
        {"OutputStreamDesc",
         [] {
             return PacketBuilder(18, 164)
                 .u8(16, 1).u8(17, 1).u16(18, 600).u16(20, 32).u16(22, 30).f32(24, 0.25f)
                 .text(28, "uV").text(32, "Raw 30 kHz").text(160, "raw");
         },
         Is<VexaOutputStreamDescWrapper>(),
         {{"Data Type ID", "Continuous"}, {"Period Clock Ticks", "1"},
          {"ID of First Signal Descriptor", "600"}, {"Signal Count", "32"},
          {"Timeout Period Clock Ticks", "30"},
          {"Factor to convert from Bits to Physical Units", "0.25000000"},
          {"Physical Units", "uV"}, {"Descriptive Stream Label", "Raw 30 kHz"},
          {"Display Suffix", "raw"}}},
        {"ComboBoxItem",
         [] {
             return PacketBuilder(23, 32).u8(16, 1).u8(17, 2).u16(18, 77).u32(20, 30000)
                 .text(24, "30 kS/s");
         },
         Is<VexaComboBoxItemWrapper>(),
         {{"Item Is Enabled", "1"}, {"Item Display Order", "2"}, {"ID of Reference Property", "77"},
          {"Item Value", "30000"}, {"Item Label", "30 kS/s"}}},
        {"WordArray",
         [] { return PacketBuilder(24, 44).u16(16, 8).u16(18, 2).u16(28, 0x0001).u16(30, 0xABCD); },
         Is<VexaWordArrayWrapper>(),
         {{"Max Length", "8"}, {"Current Length", "2"}, {"Words", "0001 ABCD "}}},
        {"CountdownTimer",
         [] { return PacketBuilder(25, 28).u32(16, 10).u32(20, 60).u32(24, 0x01020003); },
         Is<VexaCountdownTimerWrapper>(),
         {{"Current Timer Value", "10"}, {"Maximum Timer Value", "60"},
          {"Last User GUID", "16908291"}}},
        {"SosFilterDesc",
         [] {
             return PacketBuilder(26, 164 + 4 * 16)
                 .text(16, "Bandpass").f32(144, 1000.f).f32(148, 250.f).f32(152, 5000.f)
                 .u8(156, 1).u8(157, 2).u8(158, 3).u8(159, 4).u8(160, 5).u8(161, 6).u8(162, 4)
                 .u8(163, 2)
                 .f32(164, 1.f).f32(168, 0.5f).f32(172, -0.25f).f32(176, 0.125f)
                 .f32(180, 2.f).f32(184, -1.f).f32(188, 0.75f).f32(192, 0.0625f);
         },
         Is<VexaSosFilterDescWrapper>(),
         {{"Filter Label", "Bandpass"}, {"Center Frequency", "1000.00"},
          {"Low Cutoff Frequency", "250.00"}, {"High Cutoff Frequency", "5000.00"},
          {"Center Order", "1"}, {"Center Flags", "2"}, {"Low Order", "3"}, {"Low Flags", "4"},
          {"High Order", "5"}, {"High Flags", "6"}, {"Maximum number of Stages", "4"},
          {"Current Number of Stages", "2"},
          {"Stages",
           "stage [1]: b0=1.00000000 b1=0.50000000 a1=-0.25000000 a2=0.12500000\n"
           "stage [2]: b0=2.00000000 b1=-1.00000000 a1=0.75000000 a2=0.06250000\n"}}},
        {"HoopSortSetDesc",
         [] {
             return PacketBuilder(27, 40)
                 .u16(16, 2).u16(18, 1).u32(20, 1)
                 .u16(24, 1).u16(26, 10).i16(28, -50).i16(30, 60)
                 .u16(32, 0).u16(34, 12).i16(36, -40).i16(38, 40);
         },
         Is<VexaHoopSortSetDescWrapper>(),
         {{"Unit Count", "2"}, {"Hoop Count", "1"}, {"Flags", "1"},
          {"Units",
           "Unit [1]:\n  hoop[1]: on=1 samp=10 min=-50 max=60\n"
           "\n"
           "Unit [2]:\n  hoop[1]: on=0 samp=12 min=-40 max=40\n"}}},
        {"FloatArray",
         [] {
             return PacketBuilder(29, 48).u16(16, 4).u16(18, 3).f32(20, 0.f).f32(24, -10.f)
                 .f32(28, 10.f).f32(32, 1.f).f32(36, 2.5f).f32(40, -3.f);
         },
         Is<VexaFloatArrayWrapper>(),
         {{"Maximum Length", "4"}, {"Length", "3"}, {"Default", "0.00"}, {"Minimum", "-10.00"},
          {"Maximum", "10.00"}, {"Values", "[1.00, 2.50, -3.00]"}}},
    };
}

} // namespace

TEST(PropertyWrappers, EveryTypeShowsItsAttributes)
{
    for (const WrapperCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const PacketBuilder b = c.packet();
        std::unique_ptr<VexaProp> w(
            VexaPropertyWrapperFactory::WrapperFromPacket(b.pkt(), b.size()));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(c.isWrapperClass(w.get()));
        EXPECT_EQ(w->Type(), b.pkt()->property.type);
        EXPECT_EQ(w->ID(), 42);
        EXPECT_STREQ(w->IDLabel(), "42");
        EXPECT_EQ(w->PacketByteCount(), b.size());
        EXPECT_EQ(w->PropertyTotalByteCount(), quint32(b.size() - 12));
        if (c.attrs.empty())
            EXPECT_EQ(w->AttributeList(), nullptr);
        else
            EXPECT_EQ(AttributesOf(w.get()), c.attrs);

        // The pointer-only form reads the same whole packet.
        QByteArray copy = b.bytes();
        std::unique_ptr<VexaProp> w2(VexaPropertyWrapperFactory::WrapperFromPacket(
            reinterpret_cast<VexaConfigPacket*>(copy.data())));
        ASSERT_NE(w2, nullptr);
        EXPECT_EQ(AttributesOf(w2.get()), AttributesOf(w.get()));
    }
}

TEST(PropertyWrappers, FactoryGivesNullForTypesWithoutWrapperAndOtherVendors)
{
    struct Row { const char* name; quint8 type; quint8 vendor; };
    const Row rows[] = {
        {"type 0", 0, 1},           {"type 19", 19, 1},  {"type 20", 20, 1},
        {"type 21", 21, 1},         {"type 22", 22, 1},  {"type 28", 28, 1},
        {"type 30", 30, 1},         {"type 31", 31, 1},  {"type 128", 128, 1},
        {"type 200", 200, 1},       {"vendor 2", 3, 2},  {"vendor 0", 4, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PacketBuilder b(r.type, 64);
        b.u8(12, r.vendor);
        EXPECT_EQ(VexaPropertyWrapperFactory::WrapperFromPacket(b.pkt(), b.size()), nullptr);
    }
    EXPECT_EQ(VexaPropertyWrapperFactory::WrapperFromPacket(nullptr), nullptr);
    EXPECT_EQ(VexaPropertyWrapperFactory::WrapperFromPacket(nullptr, 64), nullptr);
}

TEST(PropertyWrappers, WrapperOfAnotherTypeHoldsNoPacket)
{
    const PacketBuilder b = PacketBuilder(4, 28).i32(16, 9);
    VexaBoolWrapper w(b.pkt(), b.size());
    EXPECT_EQ(w.XPacket(), nullptr);
    EXPECT_EQ(w.Type(), 0);
    EXPECT_EQ(w.ID(), 0xFFFF);
    EXPECT_STREQ(w.IDLabel(), "");
    EXPECT_STREQ(w.TypeLabel(), "INVALID TYPE");
    ASSERT_NE(w.AttributeList(), nullptr);
    ASSERT_EQ(w.AttributeList()->Count(), 1);
    EXPECT_STREQ(w.AttributeList()->LabelAt(0), "Value");
    EXPECT_EQ(w.AttributeList()->ValueAt(0), nullptr);

    VexaBoolWrapper empty(nullptr);
    EXPECT_EQ(empty.XPacket(), nullptr);
    EXPECT_EQ(empty.AttributeList()->ValueAt(0), nullptr);
}

TEST(PropertyWrappers, DescriptorIsBuiltOnce)
{
    const PacketBuilder b = PacketBuilder(3, 20).u8(16, 1);
    VexaBoolWrapper w(b.pkt(), b.size());
    const VexaPropAttrList* first = w.AttributeList();
    w.GenerateDescriptor();
    EXPECT_EQ(w.AttributeList(), first);
    // The list shows the packet as it was when it was filled.
    QByteArray changed = b.bytes();
    changed[16] = 0;
    w.Copy(reinterpret_cast<const VexaConfigPacket*>(changed.constData()), changed.size());
    EXPECT_STREQ(w.AttributeList()->ValueAt(0), "1");
    w.UpdateAttributeList();
    EXPECT_STREQ(w.AttributeList()->ValueAt(0), "0");
}

// Packets that must be refused: no wrapper, and exactly one log line.
TEST(PropertyWrappers, MalformedPacketsAreRefusedWithOneLogLine)
{
    struct Row { const char* name; QByteArray bytes; int length; const char* logFragment; };
    auto withSize = [](PacketBuilder b, quint8 size) {
        b.u8(0, size);
        return b.bytes();
    };
    const Row rows[] = {
        {"size byte 0", withSize(PacketBuilder(3, 64), 0), 64, "shorter than a property"},
        {"size byte 3 (a query)", withSize(PacketBuilder(3, 64), 3), 64, "shorter than a property"},
        {"size byte past the buffer", withSize(PacketBuilder(4, 28), 20), 28, "claims [80] bytes"},
        {"length cuts the packet", PacketBuilder(4, 28).bytes(), 24, "claims [28] bytes"},
        {"length 0", PacketBuilder(3, 20).bytes(), 0, "shorter than a property"},
        {"negative length", PacketBuilder(3, 20).bytes(), -4, "shorter than a property"},
        {"module desc short of its fields", PacketBuilder(9, 336).bytes(), 336, "type [9]"},
        {"processor desc short of its fields", PacketBuilder(12, 532).bytes(), 532, "type [12]"},
        {"block desc without its label", PacketBuilder(1, 156).bytes(), 156, "type [1]"},
        {"int without its max", PacketBuilder(4, 24).bytes(), 24, "type [4]"},
        {"physical channel short", PacketBuilder(14, 296).bytes(), 296, "type [14]"},
        {"output stream short", PacketBuilder(18, 156).bytes(), 156, "type [18]"},
        {"sos filter short", PacketBuilder(26, 160).bytes(), 160, "type [26]"},
        {"float array short", PacketBuilder(29, 28).bytes(), 28, "type [29]"},
        {"network desc short", PacketBuilder(13, 72).bytes(), 72, "type [13]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(r.bytes.constData());
        EXPECT_EQ(VexaPropertyWrapperFactory::WrapperFromPacket(pkt, r.length), nullptr);
        EXPECT_EQ(log.Count("WrapperFromPacket"), 1) << log.Lines().join("\n").toStdString();
        EXPECT_EQ(log.Count(r.logFragment), 1) << log.Lines().join("\n").toStdString();
    }
}

TEST(PropertyWrappers, ShortPacketGivenToAWrapperDirectlyIsDropped)
{
    LogCapture log;
    const PacketBuilder b(9, 200);
    VexaModuleDescWrapper w(b.pkt(), b.size());
    EXPECT_EQ(w.XPacket(), nullptr);
    EXPECT_EQ(w.ID(), 0xFFFF);
    EXPECT_EQ(log.Count("fewer than the [340]"), 1);
    ASSERT_NE(w.AttributeList(), nullptr);
    EXPECT_EQ(w.AttributeList()->ValueAt(0), nullptr);
}

// Lengths inside a value that claim more than the packet holds are read only
// as far as the packet goes.
TEST(PropertyWrappers, CountsInsideTheValueStopAtThePacketEnd)
{
    struct Row { const char* name; PacketBuilder packet; int attr; QByteArray expected; };
    const Row rows[] = {
        {"word array longer than the packet",
         PacketBuilder(24, 32).u16(16, 500).u16(18, 400).u16(28, 0x1234).u16(30, 0xBEEF), 2,
         "1234 BEEF "},
        {"float array longer than the packet",
         PacketBuilder(29, 40).u16(16, 500).u16(18, 1000).f32(32, 1.f).f32(36, -1.f), 5,
         "[1.00, -1.00]"},
        {"float array with no values", PacketBuilder(29, 32).u16(16, 4).u16(18, 0), 5, "[]"},
        {"sos stages beyond the packet",
         PacketBuilder(26, 180).u8(162, 255).u8(163, 255).f32(164, 1.f), 12,
         "stage [1]: b0=1.00000000 b1=0.00000000 a1=0.00000000 a2=0.00000000\n"},
        {"hoops beyond the packet: only whole units",
         PacketBuilder(27, 48).u16(16, 100).u16(18, 2).u16(24, 1).u16(32, 1).u16(40, 1), 3,
         "Unit [1]:\n  hoop[1]: on=1 samp=0 min=0 max=0\n  hoop[2]: on=1 samp=0 min=0 max=0\n"},
        {"string longer than its packet",
         PacketBuilder(6, 24).u16(16, 900).u16(18, 900).text(20, "abcd"), 1, "abcd"},
        {"string cut at its maximum length",
         PacketBuilder(6, 32).u16(16, 4).u16(18, 4).text(20, "abcdefghij"), 1, "abcd"},
        {"string of maximum length 0", PacketBuilder(6, 24).u16(16, 0).text(20, "abc"), 1, ""},
        {"trailing text without terminator runs to the packet end",
         PacketBuilder(17, 28).text(24, "wxyz"), 3, "wxyz"},
        {"128-byte label without terminator stays in its field",
         PacketBuilder(1, 168).fill(32, 128, 'L').text(160, "next"), 7, QByteArray(128, 'L')},
        {"label tables: unknown state", PacketBuilder(9, 340).u8(17, 9), 0, "Unknown (9)"},
        {"label tables: unknown stream type", PacketBuilder(18, 160).u8(16, 12), 0, "Unknown (12)"},
        {"label tables: unknown physical type", PacketBuilder(14, 300).u8(16, 3), 0, "Unknown (3)"},
        {"label tables: sync role above 2", PacketBuilder(12, 536).u8(533, 3), 8, "Unknown"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<VexaProp> w(
            VexaPropertyWrapperFactory::WrapperFromPacket(r.packet.pkt(), r.packet.size()));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->AttributeList(), nullptr);
        EXPECT_EQ(QByteArray(w->AttributeList()->ValueAt(r.attr)), r.expected);
    }
}

TEST(PropertyWrappers, LongTextsAreBuiltWhole)
{
    // A full packet of floats of extreme magnitude, and one full of hoops:
    // both need far more than 4096 characters.
    PacketBuilder floats(29, 1020);
    floats.u16(16, 247).u16(18, 247);
    for (int i = 0; i < 247; ++i)
        floats.f32(32 + 4 * i, -FLT_MAX);
    std::unique_ptr<VexaProp> f(VexaPropertyWrapperFactory::WrapperFromPacket(floats.pkt(), 1020));
    ASSERT_NE(f, nullptr);
    const QByteArray values(f->AttributeList()->ValueAt(5));
    EXPECT_GT(values.size(), 10000);
    EXPECT_EQ(values.count(','), 246);
    EXPECT_TRUE(values.startsWith("[-340282346638528859811704183484516925440.00, "));
    EXPECT_TRUE(values.endsWith("]"));

    PacketBuilder hoops(27, 1020);
    hoops.u16(16, 124).u16(18, 1);
    for (int i = 0; i < 124; ++i)
        hoops.u16(24 + 8 * i, 65535).u16(26 + 8 * i, 65535).i16(28 + 8 * i, -32768)
            .i16(30 + 8 * i, -32768);
    std::unique_ptr<VexaProp> h(VexaPropertyWrapperFactory::WrapperFromPacket(hoops.pkt(), 1020));
    ASSERT_NE(h, nullptr);
    const QByteArray units(h->AttributeList()->ValueAt(3));
    EXPECT_GT(units.size(), 4096);
    EXPECT_EQ(units.count("Unit ["), 124);
    EXPECT_TRUE(units.endsWith("hoop[1]: on=65535 samp=65535 min=-32768 max=-32768\n"));
}

TEST(PropertyWrappers, HoopSetDefinedUnits)
{
    struct Row { const char* name; PacketBuilder packet; quint32 defined; };
    const Row rows[] = {
        {"no units", PacketBuilder(27, 24), 0},
        {"unit 2 of 3 has a hoop on",
         PacketBuilder(27, 24 + 6 * 8).u16(16, 3).u16(18, 2).u16(24 + 3 * 8, 1), 1},
        {"every unit on",
         PacketBuilder(27, 24 + 4 * 8).u16(16, 2).u16(18, 2).u16(24, 1).u16(24 + 3 * 8, 7), 2},
        {"units beyond the packet are not read",
         PacketBuilder(27, 32).u16(16, 1000).u16(18, 1).u16(24, 1), 1},
        {"units without hoops", PacketBuilder(27, 24).u16(16, 5).u16(18, 0), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VexaHoopSortSetDescWrapper w(r.packet.pkt(), r.packet.size());
        EXPECT_EQ(w.DefinedUnits(), r.defined);
    }
    VexaHoopSortSetDescWrapper other(PacketBuilder(3, 20).pkt(), 20);
    EXPECT_EQ(other.DefinedUnits(), 0u);
}

TEST(PropAttrList, SetValueAtOnlyForLabelledSlots)
{
    VexaPropAttrList list(2);
    list.SetLabelAt(0, "A");
    list.SetValueAt(0, "x");
    list.SetValueAt(1, "y");   // label 1 not set
    list.SetValueAt(2, "z");   // out of range
    list.SetValueAt(-1, "z");
    list.SetValueAt(0, static_cast<const char*>(nullptr));
    EXPECT_STREQ(list.ValueAt(0), "x");
    EXPECT_EQ(list.ValueAt(1), nullptr);
    EXPECT_EQ(list.ValueAt(2), nullptr);
    EXPECT_EQ(list.LabelAt(1), nullptr);
}
