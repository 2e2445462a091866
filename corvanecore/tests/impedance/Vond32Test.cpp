// The wireless front end's status record and monitor on the impedance
// model's catalogs: module 4, a "vond-32 front end" (K70128-0111v1.3) on port
// B. The test plays the transceiver: it rewrites the "Implant Status" packet
// and writes "HW Status" packets into the stream's ring (each write moves the
// processor clock to the packet's time; the test then sets the clock).
#include "CorvaneException.h"
#include "ImpedanceTestSupport.h"
#include "Instrument.h"
#include "Vond32Monitor.h"
#include "Vond32Status.h"
#include "VexaPropertyRecords.h"
#include "VexaTestPackets.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

using namespace ImpTest;
namespace TP = VexaTestPackets;

namespace {

// Gives a descriptor field's offset in the whole packet: the record T starts kVexaPropertyOffset
// bytes in, and the text helpers below count from the packet's first byte. A bare offsetof would
// land that many bytes too early.
#define AT(T, f) (kVexaPropertyOffset + int(offsetof(T, f)))

constexpr quint32 kStatusStream = quint32(kProc) << 24 | quint32(kVond) << 16 | 1u << 8;
// Stands for every text that is not exactly "K70200": the scale checks below expect a null string
// to decode like this one.
const QString kOstra = QStringLiteral("K70128");
const QString kK70200 = QStringLiteral("K70200");

using Bytes = QList<QPair<int, quint8>>;

// The stored status packet with the given bytes (packet offsets) set.
QByteArray StatusPkt(const VexaCache& cache, const Bytes& bytes, quint32 time = 0)
{
    // Starting from the stored packet keeps its length and, apart from the time word, its first 28
    // bytes, so a test only has to name the status bytes it cares about.
    QByteArray pkt = Stored(cache, Guid(kVond, "implantStatus"));
    // Makes each call a complete new status: a field the caller does not name reads 0, whatever an
    // earlier call set. Setting the servo byte alone therefore also clears the implant's hardware
    // and temperature bytes.
    pkt.replace(28, pkt.size() - 28, QByteArray(pkt.size() - 28, '\0'));
    for (const auto& b : bytes)
        pkt[b.first] = char(b.second);
    qToLittleEndian<quint32>(time, pkt.data() + 4);
    return pkt;
}

// A "HW Status" packet: header, 4 bytes, the counter, padding (16 bytes, the
// slot of the stream's ring).
QByteArray HwStatusPkt(quint16 counter, quint32 time, int bytes = 16)
{
    QByteArray pkt(bytes, '\0');
    // The length is in words: 16 bytes give 4, the 12 bytes of a cut packet give 3. The next three
    // bytes address the stream: processor, module, and 1 for the stream itself.
    pkt[0] = char(bytes / 4);
    pkt[1] = char(kProc);
    pkt[2] = char(kVond);
    pkt[3] = 1;
    qToLittleEndian<quint32>(time, pkt.data() + 4);
    // The counter takes bytes 12 and 13, so 14 bytes is the shortest packet that can hold it.
    // Without this check a 12-byte packet would be written past its end.
    if (bytes >= 14)
        qToLittleEndian<quint16>(counter, pkt.data() + 12);
    return pkt;
}

// Googletest builds a new fixture object for each test, so no status, ring packet or clock value
// carries over from one to the next. Records and monitors are locals of the test body and are gone
// before mCache is, which keeps the raw pointer they were given valid.
class Wireless : public ::testing::Test
{
protected:
    void SetUp() override { mCache = LoadedFixture(); }

    bool SetStatus(const Bytes& bytes) { return mCache->RewriteProperty(StatusPkt(*mCache, bytes)); }
    bool Packet(quint16 counter, quint32 time, int bytes = 16)
    {
        const QByteArray pkt = HwStatusPkt(counter, time, bytes);
        return mCache->WriteData(reinterpret_cast<const VexaPacket*>(pkt.constData()));
    }
    // Call it after Packet, not before: a write moves the clock to the packet's own time and would
    // undo the value set here. The clock may also be set backwards, which several tests do.
    void Clock(quint32 ticks) { mCache->SetProcClock(kProc, ticks, QDateTime::currentMSecsSinceEpoch()); }
    // A monitor whose status says servo state 3.
    std::unique_ptr<Vond32Monitor> LinkedMonitor()
    {
        // The status has to be stored before the monitor reads it. Hardware 5 selects the scale on
        // which temperature byte 100 reads 25.0 for kOstra. Servo state 3 alone is not a link: the
        // test still has to write a packet in sequence.
        EXPECT_TRUE(SetStatus({{Vond32Status::ServoAt, 3}, {Vond32Status::ImpHWAt, 5}, {Vond32Status::ImpTempAt, 100}}));
        auto monitor = std::make_unique<Vond32Monitor>(kProc, kVond, mCache.get());
        monitor->IsConnected();  // reads the status
        return monitor;
    }

    std::unique_ptr<VexaCatalogFixture> mCache;
};

} // namespace

// ---------------------------------------------------------------------------
// Status record

TEST_F(Wireless, StatusReadsNothingBeforeItsFirstRead)
{
    // Stored before the record is made, so the zeros below show that the constructor reads
    // nothing. A constructor that read the status would already give 0x28 and 3.
    ASSERT_TRUE(SetStatus({{Vond32Status::ServoAt, 3}, {Vond32Status::TransKNumAt, 0x28}, {Vond32Status::ImpTempAt, 9}}));
    Vond32Status status(kProc, kVond, mCache.get());
    EXPECT_EQ(status.StatusTime(), 0u);
    EXPECT_EQ(status.TransKNum(), 0);
    EXPECT_EQ(status.TransServoState(), 0);
    EXPECT_EQ(status.ImpImpedanceStatus(), 0);
    EXPECT_EQ(status.ImpTemp(kK70200), 0.0f);
    status.ReadStatus();
    EXPECT_EQ(status.TransKNum(), 0x28);
    EXPECT_EQ(status.TransServoState(), 3);
}

// Checks the decoding in three steps: the whole-number fields at literal packet offsets, the servo
// bits, then the scales, which depend on the serial text and for some values on the implant's
// hardware number.
TEST_F(Wireless, StatusFieldsAndScales)
{
    Vond32Status status(kProc, kVond, mCache.get());
    // SetStatus changes only the catalog; the record keeps its old values until ReadStatus. A
    // failed ASSERT in here leaves the lambda, not the test, so the checks after it still run.
    const auto read = [&](const Bytes& bytes) {
        ASSERT_TRUE(SetStatus(bytes));
        status.ReadStatus();
    };
    // Literal offsets pin the layout independently of the class's own constants. Two-byte values
    // are little-endian: 0x8C at 34 and 0x12 at 35 give 0x128C. The transceiver has firmware
    // before hardware (38, 39), the implant hardware before firmware (56, 57).
    read({{34, 0x8C}, {35, 0x12}, {36, 0x6F}, {37, 0x00}, {38, 3}, {39, 2}, {52, 0x34}, {53, 0x12}, {54, 7},
          {56, 4}, {57, 9}, {60, 200}, {62, 5}, {72, 0x01}, {73, 0x80}, {74, 11}, {75, 12}});
    EXPECT_EQ(status.TransKNum(), 0x128C);
    EXPECT_EQ(status.TransSN(), 0x6F);
    EXPECT_EQ(status.TransFW(), 3);
    EXPECT_EQ(status.TransHW(), 2);
    EXPECT_EQ(status.ImpKNum(), 0x1234);
    EXPECT_EQ(status.ImpSerial(), 7);
    EXPECT_EQ(status.ImpHW(), 4);
    EXPECT_EQ(status.ImpFW(), 9);
    EXPECT_EQ(status.ImpPktCnt(), 200);
    EXPECT_EQ(status.ImpLedCfg(), 5);
    EXPECT_EQ(status.ImpImpedanceStatus(), 0x8001);
    EXPECT_EQ(status.ImpImpedanceClkSkew(), 11);
    EXPECT_EQ(status.ImpImpedanceFreq(), 12);

    // The servo state is the low two bits.
    read({{Vond32Status::ServoAt, 7}});
    // 7 is binary 111, whose low two bits give 3; 4 is 100 and gives 0.
    EXPECT_EQ(status.TransServoState(), 3);
    read({{Vond32Status::ServoAt, 4}});
    EXPECT_EQ(status.TransServoState(), 0);

    // Raw bytes chosen for easy results: a transceiver temperature of 100 is 25.0 at a quarter per
    // count and 50.0 at a half; light 64 times 0.016 is 1.024; coil current 125 times 0.0032 is
    // 0.4.
    read({{Vond32Status::TransTempAt, 100}, {Vond32Status::ImpTempAt, 100}, {Vond32Status::ImpHWAt, 4},
          {Vond32Status::ImpVoltageAt, 128}, {Vond32Status::LightAt, 64}, {Vond32Status::TransInVoltageAt, 50},
          {Vond32Status::CoilVoltageAt, 50}, {Vond32Status::CoilCurrentAt, 125}, {Vond32Status::TransInCurrentAt, 128}});
    EXPECT_FLOAT_EQ(status.TransTemp(kK70200), 25.0f);
    EXPECT_FLOAT_EQ(status.TransTemp(kOstra), 50.0f);
    EXPECT_FLOAT_EQ(status.ImpTemp(kK70200), 25.0f);
    EXPECT_NEAR(status.ImpTemp(kOstra), 21.79f, 1e-3);
    EXPECT_NEAR(status.ImpVoltage(kOstra), 2.917f, 1e-3);
    EXPECT_FLOAT_EQ(status.TransLightAmplitude(), 1.024f);
    EXPECT_FLOAT_EQ(status.TransInputVoltage(kK70200), 1.0f);
    EXPECT_FLOAT_EQ(status.TransCoilVoltage(kK70200), 1.0f);
    EXPECT_FLOAT_EQ(status.TransCoilCurrent(kK70200), 0.4f);
    EXPECT_FLOAT_EQ(status.TransInputCurrent(), 0.2048f);
    // The same raw bytes with implant hardware 5 instead of 4: for kOstra the temperature goes
    // from 21.79 to 25.0 and the voltage from 2.917 to 5.12. The K70200 voltage stays on the 2.917
    // scale.
    read({{Vond32Status::ImpTempAt, 100}, {Vond32Status::ImpHWAt, 5}, {Vond32Status::ImpVoltageAt, 128}});
    EXPECT_FLOAT_EQ(status.ImpTemp(kOstra), 25.0f);
    EXPECT_NEAR(status.ImpVoltage(kOstra), 5.12f, 1e-3);
    EXPECT_NEAR(status.ImpVoltage(kK70200), 2.917f, 1e-3);

    // Only the exact text selects the K70200 scales.
    for (const QString& text : {QStringLiteral("k70200"), QStringLiteral(" K70200"), QStringLiteral("K70200 "),
                                QStringLiteral("K70200-0001"), QString()}) {
        // The record still holds voltage byte 128 and hardware 5 from the last read, so 5.12 shows
        // that the other scales were chosen; K70200's would give 2.917.
        EXPECT_TRUE(status.UseOstraValues(text)) << text.toStdString();
        EXPECT_NEAR(status.ImpVoltage(text), 5.12f, 1e-3);
    }
    EXPECT_FALSE(status.UseOstraValues(kK70200));
}

TEST_F(Wireless, StatusBeyondItsPacketReadsZero)
{
    Vond32Status status(kProc, kVond, mCache.get());
    ASSERT_TRUE(SetStatus({{Vond32Status::ServoAt, 3}, {Vond32Status::ImpTempAt, 77}, {Vond32Status::ImpHWAt, 5}}));
    status.ReadStatus();
    // 77 quarters are 19.25. The value has to be nonzero first, or the zero after the short packet
    // would not show that the old reading is dropped.
    ASSERT_EQ(status.ImpTemp(kK70200), 77 * 0.25f);
    // A packet that ends before the implant's words.
    QByteArray shortPkt = StatusPkt(*mCache, {{Vond32Status::ServoAt, 2}}).left(44);
    // The header's word count must shrink with the packet: 44 bytes are 11 words. The implant's
    // hardware byte, at 56, now lies beyond the end, while the servo byte is still inside.
    shortPkt[0] = char(shortPkt.size() / 4);
    ASSERT_TRUE(mCache->RewriteProperty(shortPkt));
    status.ReadStatus();
    EXPECT_EQ(status.TransServoState(), 2);
    EXPECT_EQ(status.ImpHW(), 0);
    EXPECT_EQ(status.ImpTemp(kK70200), 0.0f);
}

// While the status is rewritten as fast as it goes, every decode is one of
// the two packets, never a mix.
TEST_F(Wireless, StatusUnderARewriteStorm)
{
    // The packets differ in the time and in all four fields, so a decode that takes even one
    // checked value from the other packet matches neither. Temperature bytes 10 and 20 read 2.5
    // and 5.0.
    const QByteArray a = StatusPkt(*mCache, {{Vond32Status::ServoAt, 1}, {Vond32Status::ImpTempAt, 10},
                                             {Vond32Status::ImpKNumAt, 0x11}, {Vond32Status::TransSNAt, 0x21}}, 100);
    const QByteArray b = StatusPkt(*mCache, {{Vond32Status::ServoAt, 2}, {Vond32Status::ImpTempAt, 20},
                                             {Vond32Status::ImpKNumAt, 0x12}, {Vond32Status::TransSNAt, 0x22}}, 200);
    Vond32Status status(kProc, kVond, mCache.get());
    // Stored before the writer starts, so that a read which beats the writer's first rewrite
    // already finds one of the two packets.
    ASSERT_TRUE(mCache->RewriteProperty(a));
    status.ReadStatus();
    std::atomic<bool> stop{false};
    // From here to the join nothing may leave the test early: destroying a std::thread that is
    // still joinable ends the process. That is why the loop counts mixed decodes instead of
    // asserting. The iteration bound ends the writer even if stop is not seen.
    std::thread writer([&] {
        for (int i = 0; !stop && i < 10000000; ++i)
            mCache->RewriteProperty(i % 2 ? a : b);
    });
    int mixed = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // Ends after 20,000 reads or three seconds, whichever comes first, so a slow machine does not
    // stretch the test.
    for (int i = 0; i < 20000 && elapsed.elapsed() < 3000; ++i) {
        status.ReadStatus();
        const quint32 t = status.StatusTime();
        const quint8 servo = status.TransServoState();
        const bool isA = t == 100 && servo == 1 && status.ImpKNum() == 0x11 && status.TransSN() == 0x21 &&
                         status.ImpTemp(kK70200) == 2.5f;
        const bool isB = t == 200 && servo == 2 && status.ImpKNum() == 0x12 && status.TransSN() == 0x22 &&
                         status.ImpTemp(kK70200) == 5.0f;
        mixed += !isA && !isB;
    }
    // The writer uses stop, a and b by reference, so it must have finished before they go out of
    // scope.
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
}

// One change to the module's catalog and the exception texts expected from making a status record
// and a monitor on it.
struct ConstructionRow
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(SimModuleDef&)> edit;
    const char* statusMessage;   // empty: the record is made; %1: the status property's id
    // An empty text really means "the same as the record": the monitor is expected to throw
    // statusMessage, and to be made only when that is empty too.
    const char* monitorMessage;  // empty: the monitor is made
};

// Googletest finds this by argument lookup and prints the row's name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const ConstructionRow& row, std::ostream* os)
{
    *os << row.name;
}

class WirelessConstruction : public ::testing::TestWithParam<ConstructionRow>
{
};

TEST_P(WirelessConstruction, Table)
{
    const ConstructionRow& row = GetParam();
    // The edit has to be made on a model of its own before LoadModel. Model(), which Guid and the
    // other tests share, must stay as loaded.
    std::shared_ptr<SimModel> model = VexaCatalogFixture::EditableModel(ModelPath());
    SimModuleDef* module = model->Processor(kProc)->Module(kVond);
    if (row.edit)
        row.edit(*module);
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(*model, &error)) << error.toStdString();

    // Turns an outcome into text: the exception's messages joined with a bar, or an empty string
    // when construction succeeds. Only CorvaneException is caught; another type would fail the
    // test by itself.
    const auto messageOf = [&](const std::function<void()>& make) {
        try {
            make();
        } catch (const CorvaneException& e) {
            return e.Messages().join(QLatin1Char('|'));
        }
        return QString();
    };
    // A guid is processor, module and 16-bit property id, so the mask leaves the id that the
    // message quotes. It comes from the unedited model, whose ids the rows do not change.
    const QString statusMessage =
        QString::fromLatin1(row.statusMessage).replace(QStringLiteral("%1"), QString::number(Guid(kVond, "implantStatus") & 0xFFFF));
    EXPECT_EQ(messageOf([&] { Vond32Status s(kProc, kVond, &cache); }), statusMessage);
    EXPECT_EQ(messageOf([&] { Vond32Monitor m(kProc, kVond, &cache); }),
              *row.monitorMessage ? QString::fromLatin1(row.monitorMessage) : statusMessage);
}

// A fixed-width text field of a packet, the rest of the field zeroed.
void PutField(QByteArray& pkt, int at, const char* text, int width)
{
    // Padding to the full width with zeros overwrites the whole field. Otherwise the last letter
    // of "HW Status" could survive behind the shorter "HW State".
    TP::PutText(pkt, at, QString::fromLatin1(text).leftJustified(width, QChar(0)), width);
}

// The name is the model's key for the property, not its label. An unknown key gives index 0, which
// is the module's own descriptor, so a misspelt key would write into that packet.
void Relabel(SimModuleDef& m, const char* name, int at, const char* text)
{
    PutField(m.props[m.names.value(QLatin1String(name))], at, text, kVexaLabelLen);
}

// The rows fall into groups: a changed module label, a missing status property or one of another
// type stops the record and so the monitor; a wrong or empty serial or a missing stream stops only
// the monitor; a missing search trigger stops neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, WirelessConstruction,
    ::testing::Values(
        ConstructionRow{"made", nullptr, "", ""},
        ConstructionRow{"label_in_another_case",
                        [](SimModuleDef& m) { PutField(m.props[0], AT(VexaModuleDesc, moduleLabel), "Vond-32 front end", kVexaLabelLen); },
                        "Proc[1] Mod[4] with label [Vond-32 front end] is not a valid Vond32 module", ""},
        ConstructionRow{"no_status_property",
                        [](SimModuleDef& m) { Relabel(m, "scope[0]", AT(VexaModuleScopePropertyDesc, label), "Implant State"); },
                        "Mod scoped prop [Implant Status] does not exist", ""},
        ConstructionRow{"status_of_another_type",
                        [](SimModuleDef& m) { TP::Put8(m.props[m.names.value("implantStatus")], 13, Vexa::TypeInt); },
                        "Status prop (proc[1] mod[4] prop[%1]) is not a VexaWordArray", ""},
        ConstructionRow{"not_a_transceiver",
                        [](SimModuleDef& m) { PutField(m.props[0], AT(VexaModuleDesc, hardwareVersion), "K70116-0111v1.3", kVexaVersionLen); },
                        "", "Unknown Vond32 transceiver serial number: found[K70116-0111v1.3]"},
        ConstructionRow{"no_serial",
                        [](SimModuleDef& m) { PutField(m.props[0], AT(VexaModuleDesc, hardwareVersion), "", kVexaVersionLen); },
                        "", "Could initalize front end serial number"},
        ConstructionRow{"no_status_stream",
                        [](SimModuleDef& m) { Relabel(m, "streams[0]", AT(VexaOutputStreamDesc, label), "HW State"); },
                        "", "Could initalize status stream reader for Vond32 front end"},
        ConstructionRow{"no_search_trigger",
                        [](SimModuleDef& m) { Relabel(m, "scope[1]", AT(VexaModuleScopePropertyDesc, label), "Implant Search"); },
                        "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Monitor

TEST(Vond32Names, TransceiversAndTitles)
{
    // The letter K must be a capital and stand at the start or after a hyphen: "k-K70128" counts,
    // "AK70128" and "K-k70128" do not. With both numbers present, K70203 decides the title even
    // when it comes second.
    struct Row
    {
        const char* serial;
        bool transceiver;
        const char* title;
    } rows[] = {
        {"K70128-0111v1.3", true, "VOND 32 Recording Front End"},
        {"k-K70128-0111v1.3", true, "VOND 32 Recording Front End"},
        {"k70128-0111v1.3", false, "Unknown transceiver"},
        {"K70203-0001", true, "External Recording Transceiver"},
        {"K70158-1", true, "VOND 32 Recording Front End"},
        {"K70200", true, "VOND 32 Recording Front End"},
        {"K70128-K70203", true, "External Recording Transceiver"},
        {"Kx70203", false, "Unknown transceiver"},
        {"K-k70128", false, "Unknown transceiver"},
        {"X70128", false, "Unknown transceiver"},
        {"AK70128", false, "Unknown transceiver"},
        {"K70116-0101v3.17", false, "Unknown transceiver"},
        {"", false, "Unknown transceiver"},
    };
    for (const Row& row : rows) {
        const QString serial = QString::fromLatin1(row.serial);
        EXPECT_EQ(Vond32Monitor::IsVond32Transceiver(serial), row.transceiver) << row.serial;
        EXPECT_EQ(Vond32Monitor::GetVond32Title(serial).toStdString(), row.title) << row.serial;
    }
}

TEST_F(Wireless, MonitorAsksForTheStatusAndSwitchesTheLink)
{
    // The instrument must exist before the monitor, whose construction alone already leads to the
    // first status request.
    Instrument instrument(mCache.get());
    instrument.acknowledge = false;
    Vond32Monitor monitor(kProc, kVond, mCache.get());
    EXPECT_EQ(monitor.mProc, kProc);
    EXPECT_EQ(monitor.mMod, kVond);
    // Port B is 1 and slot and pin are 0, so the address is 0x01010000, the front end as a whole.
    EXPECT_EQ(monitor.FeAddr(kProc, kVond), Pin(1, 0, 0));
    ASSERT_TRUE(instrument.WaitRequests(1));
    EXPECT_EQ(Instrument::Target(instrument.requests[0]), Guid(kVond, "implantStatus"));
    // Not again before 501 ms.
    monitor.Update();
    EXPECT_TRUE(instrument.Quiet(100));
    EXPECT_EQ(instrument.requests.size(), 1);

    monitor.TurnOn();
    monitor.TurnOff();
    monitor.SetConnectionState(true);
    ASSERT_TRUE(instrument.WaitRequests(4));
    // Request 0 was the status query; 1 to 3 are on, off, on. Byte 16 carries the switch, so only
    // request 2 has 0 there. SetConnectionState(true) sends the same as TurnOn.
    for (int i = 1; i < 4; ++i) {
        const QByteArray& r = instrument.requests[i];
        EXPECT_EQ(Instrument::Target(r), Guid(kVond, "implantSearch"));
        EXPECT_EQ(r.mid(1, 7), QByteArray(7, '\0'));
        EXPECT_EQ(quint8(r[16]), i == 2 ? 0 : 1);
    }
}

TEST_F(Wireless, WithoutASearchTriggerNothingIsSent)
{
    std::shared_ptr<SimModel> model = VexaCatalogFixture::EditableModel(ModelPath());
    SimModuleDef* m = model->Processor(kProc)->Module(kVond);
    Relabel(*m, "scope[1]", AT(VexaModuleScopePropertyDesc, label), "Implant Search");
    VexaCatalogFixture cache;
    ASSERT_TRUE(cache.LoadModel(*model));
    Instrument instrument(&cache);
    instrument.acknowledge = false;
    Vond32Monitor monitor(kProc, kVond, &cache);
    // Waiting for the query first means that anything arriving during the quiet period could only
    // come from the two switch calls.
    ASSERT_TRUE(instrument.WaitRequests(1));  // the status query
    monitor.TurnOn();
    monitor.TurnOff();
    EXPECT_TRUE(instrument.Quiet());
    EXPECT_EQ(instrument.requests.size(), 1);
}

TEST_F(Wireless, CountersInSequenceAndGaps)
{
    auto monitor = LinkedMonitor();
    const quint32 t0 = 100000;
    // The first packet is a gap unless its counter is 1.
    ASSERT_TRUE(Packet(253, t0));
    // 254, 255, 0, 1 arrive at 100150 to 100600. The counter field has 16 bits but counts modulo
    // 256, so 0 after 255 is in sequence.
    int i = 1;
    for (quint16 c : {254, 255, 0, 1})
        ASSERT_TRUE(Packet(c, t0 + 150 * quint32(i++)));
    const quint32 last = t0 + 150 * 4;
    Clock(t0 + Vond32Monitor::DropRecentTicks - 1);
    EXPECT_TRUE(monitor->HasDrop());
    // The only gap is the first packet's, now exactly 15,000 ticks old and expired. Had the step
    // from 255 to 0 counted as a gap at 100450, a drop would still show here.
    Clock(t0 + Vond32Monitor::DropRecentTicks);
    EXPECT_FALSE(monitor->HasDrop());  // 254, 255, 0, 1 were in sequence
    Clock(last + Vond32Monitor::DataCurrentTicks - 1);
    EXPECT_TRUE(monitor->HasData());

    // 5 then 7: one gap, "Packet Drops" for the next 15,000 ticks.
    const quint32 t7 = 200000;
    // 5 does not follow 1 either, but that gap is 150 ticks older and has expired by the first
    // check below, so the text there rests on the gap at 7 alone.
    ASSERT_TRUE(Packet(5, t7 - 150));
    ASSERT_TRUE(Packet(7, t7));
    Clock(t7 + Vond32Monitor::DropRecentTicks - 1);
    EXPECT_EQ(monitor->DataStatus().toStdString(), "Packet Drops");
    Clock(t7 + Vond32Monitor::DropRecentTicks);
    // A packet after a gap does not count as data: the last one in sequence came at 100600, so "No
    // Data" is left once the drop expires.
    EXPECT_EQ(monitor->DataStatus().toStdString(), "No Data");
    // A repeat moves neither time.
    const quint32 later = t7 + 3 * Vond32Monitor::DropRecentTicks;
    ASSERT_TRUE(Packet(7, later));
    Clock(later + 1);
    EXPECT_FALSE(monitor->HasData());
    EXPECT_FALSE(monitor->HasDrop());
}

TEST_F(Wireless, FirstPacketAfterConstruction)
{
    // A new monitor behaves as if the last counter were 0: 1 follows it, 0 is a repeat that
    // changes nothing, and 2 and 255 are gaps.
    struct Row
    {
        quint16 counter;
        bool inSequence, gap;
    } rows[] = {{1, true, false}, {0, false, false}, {2, false, true}, {255, false, true}};
    quint32 t = 50000;
    for (const Row& row : rows) {
        // The rows share one ring, but a new monitor does not count older packets: the one with
        // counter 1 is only 1,000 ticks old in the next row, which still expects no data.
        auto monitor = LinkedMonitor();
        ASSERT_TRUE(Packet(row.counter, t += 1000));
        Clock(t + 1);
        EXPECT_EQ(monitor->HasData(), row.inSequence) << row.counter;
        EXPECT_EQ(monitor->HasDrop(), row.gap) << row.counter;
    }
}

TEST_F(Wireless, LinkUpOnlyWithCurrentData)
{
    auto monitor = LinkedMonitor();
    ASSERT_TRUE(Packet(1, 60000));
    // One tick inside the limit, at 67499. The data age must be strictly below 7,500 ticks.
    Clock(60000 + Vond32Monitor::DataCurrentTicks - 1);
    EXPECT_TRUE(monitor->IsConnected());
    EXPECT_EQ(monitor->PowerStatus().toStdString(), "Connected");
    EXPECT_EQ(monitor->ImpTemp(kOstra), 25.0f);
    EXPECT_EQ(monitor->ImpHW(), 5);

    // Exactly 7,500 ticks old: the link is down and the implant reads 0.
    Clock(60000 + Vond32Monitor::DataCurrentTicks);
    // The stored status still says servo state 3 with hardware 5 and temperature 100; the
    // implant's values read 0 only because the link is down.
    EXPECT_FALSE(monitor->IsConnected());
    EXPECT_EQ(monitor->PowerStatus().toStdString(), "Searching (Off)...");
    EXPECT_EQ(monitor->ImpTemp(kOstra), 0.0f);
    EXPECT_EQ(monitor->ImpVoltage(kOstra), 0.0f);
    EXPECT_EQ(monitor->ImpHW(), 0);
    EXPECT_EQ(monitor->ImpKNum(), 0);
    EXPECT_EQ(monitor->ImpSN(), 0);
    EXPECT_EQ(monitor->ImpImpedanceStatus(), 0);

    // A stored time ahead of the clock is not current either.
    Clock(59000);
    EXPECT_FALSE(monitor->HasData());
}

TEST_F(Wireless, LinkAndDataTexts)
{
    struct Row
    {
        quint8 servoByte;
        const char* power;
        const char* data;
    } rows[] = {
        {0, "Push Button", "No Data"},
        {1, "Initializing IR...", "No Data"},
        {2, "Searching (Off)...", "No Data"},
        {3, "Connected", "Good"},
        {0xFF, "Connected", "Good"},
    };
    // One monitor serves all rows and the counters run on from 1, so there is no gap and state 3
    // can read "Good". In states 0 to 2 the text is "No Data" although current packets are there.
    auto monitor = LinkedMonitor();
    quint16 counter = 1;
    quint32 t = 70000;
    for (const Row& row : rows) {
        ASSERT_TRUE(SetStatus({{Vond32Status::ServoAt, row.servoByte}}));
        // Packets keep arriving whatever the state.
        ASSERT_TRUE(Packet(counter++, t += 150));
        Clock(t + 1);
        // Called for its effect: it makes the monitor take in the status just stored.
        monitor->IsConnected();
        EXPECT_EQ(monitor->PowerStatus().toStdString(), row.power) << int(row.servoByte);
        EXPECT_EQ(monitor->DataStatus().toStdString(), row.data) << int(row.servoByte);
    }
    // Servo 3 without current data searches.
    Clock(t + Vond32Monitor::DataCurrentTicks);
    EXPECT_EQ(monitor->PowerStatus().toStdString(), "Searching (Off)...");
    EXPECT_EQ(monitor->DataStatus().toStdString(), "No Data");
}

TEST_F(Wireless, AShortPacketReadsNoCounter)
{
    auto monitor = LinkedMonitor();
    ASSERT_TRUE(Packet(1, 80000));
    ASSERT_TRUE(Packet(2, 80150));
    // A packet that ends before the counter: it reads 0, not the last
    // packet's 2, so it is a gap.
    ASSERT_TRUE(Packet(0, 80300, 12));
    Clock(80301);
    EXPECT_TRUE(monitor->HasDrop());
    monitor->ClearStreamStatus();
    // At 95000 the gap from 80300 is 14,700 ticks old and would still count as recent, so the
    // missing drop is due to ClearStreamStatus.
    Clock(80000 + Vond32Monitor::DropRecentTicks);
    EXPECT_FALSE(monitor->HasDrop());
    EXPECT_FALSE(monitor->HasData());
}

#undef AT  // shares a unity unit with other tests
