// The wireless front-end page on the full model (catalog fixture,
// offscreen): module 11 is the "vond-32 front end" at port B, slot index 3. The
// test plays the transceiver: it rewrites "Implant Status" and writes "HW
// Status" packets into the stream's ring.
#include "FrontEndPanelsSupport.h"

#include "LogCapture.h"
#include "Vond32Control.h"
#include "Vond32Monitor.h"
#include "Vond32Status.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

using namespace FePanels;

namespace {

constexpr quint8 kVond = 11;
// 0x01010300. The page counts slots from 1, so it shows this one as B-4.
constexpr quint32 kVondAddr = 1u << 24 | 1u << 16 | 3u << 8;  // port B, slot index 3
constexpr quint32 kWiredAddr = 1u << 24;                      // module 1 at A-1

// Each value label of the page, used to check that none shows anything but the dash while no front
// end is selected.
const char* const ValueLabels[] = {
    "label_TransKN",   "label_TransSN",           "label_TransHWFW",           "label_TransPortSlot",
    "label_TransInputVoltage", "label_TransCoilVoltage", "label_TransTempOn", "label_LinkPowerStatus",
    "label_TransLightVolts",   "label_LinkDataStatus",   "label_ImpKNum",     "label_ImpSN",
    "label_ImpHWFW",   "label_ImpVoltage",        "label_ImpTemp",             "label_ImpADCBase",
    "label_ImpADCDepth", "label_ImpBitPosition",  "label_ImpEffectiveBitVal", "label_ImpOutRange",
    "label_ImpLedCfg"};
// The labels checked for a dash while a transceiver is selected but not linked. The ADC labels are
// not among them.
const char* const ImplantLabels[] = {"label_ImpKNum", "label_ImpSN", "label_ImpHWFW", "label_ImpVoltage",
                                     "label_ImpTemp", "label_ImpLedCfg"};

class WirelessPage : public Fixture
{
protected:
    void SetUp() override
    {
        mModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(mModel);
        LoadModel(*mModel);
        mSerial = mCache->ModuleKnSnHwFwStr(1, kVond);
        // The tests rest on this module being recognised by its serial string, so SetUp stops if
        // it is not.
        ASSERT_TRUE(Vond32Monitor::IsVond32Transceiver(mSerial)) << mSerial.toStdString();
        // The monitor asks for the status again now and then; the test
        // alone writes it.
        mInstrument->withheld.insert(Guid(kVond, "implantStatus"));
    }
    // A new page has no monitor and no address; SetFeAddr provides both.
    std::unique_ptr<Vond32Control> Page(const QString& serial)
    {
        return std::make_unique<Vond32Control>(mCache.get(), nullptr, serial, QMap<QString, QVariant>());
    }
    // The transceiver's status: the given packet bytes, the rest 0.
    void Status(const QList<QPair<int, int>>& bytes)
    {
        // Starting from the stored packet keeps its first 28 bytes, the header among them, so the
        // cache still finds the property it belongs to.
        QByteArray pkt = Stored(Guid(kVond, "implantStatus"));
        ASSERT_GT(pkt.size(), Vond32Status::ImpTempAt);
        // Clears what an earlier call wrote, so a field the caller does not name reads 0 and not
        // its old value.
        pkt.replace(28, pkt.size() - 28, QByteArray(pkt.size() - 28, '\0'));
        // Each pair sets a single byte, so a wider value takes one pair per byte, low byte first.
        for (const auto& b : bytes)
            pkt[b.first] = char(b.second);
        // Each status carries a higher number in bytes 4 to 7 than the one before it.
        qToLittleEndian<quint32>(++mClock, pkt.data() + 4);
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }
    // One "HW Status" packet now, and the clock just after it.
    void StreamPacket()
    {
        const quint32 stream = mCache->StreamDescGUIDByLbl(1, kVond, QStringLiteral("HW Status"));
        // 0 is the answer for a label that names no stream.
        ASSERT_NE(stream, 0u);
        QByteArray pkt(16, '\0');
        pkt[0] = 4;
        pkt[1] = 1;
        pkt[2] = char(kVond);
        pkt[3] = char((stream >> 8) & 0xFF);
        // Each packet is 150 ticks after the last, the first at 60150. The clock is then set one
        // tick later, to 60151, together with the present time, so the packet counts as current
        // when the page is refreshed.
        qToLittleEndian<quint32>(mTicks += 150, pkt.data() + 4);
        // The counter goes up by one per packet, so the packets follow each other without a gap.
        qToLittleEndian<quint16>(mCounter++, pkt.data() + Vond32Monitor::CounterAt);
        ASSERT_TRUE(mCache->WriteData(reinterpret_cast<const VexaPacket*>(pkt.constData())));
        mCache->SetProcClock(1, mTicks + 1, QDateTime::currentMSecsSinceEpoch());
    }
    // A label that is missing is reported by name and read as an empty text, so the test can go
    // on.
    QString Text(const Vond32Control& page, const char* name) const
    {
        QLabel* label = page.Label(name);
        EXPECT_TRUE(label) << name;
        return label ? label->text() : QString();
    }

    QString mSerial;
    quint32 mTicks = 60000;
    quint16 mCounter = 1;
};

} // namespace

TEST_F(WirelessPage, WithoutMonitorEveryValueIsADashAndTheButtonDoesNothing)
{
    auto page = Page(mSerial);
    EXPECT_EQ(page->Title()->text(), "VOND 32 Recording Front End");
    page->Update(false);
    for (const char* name : ValueLabels)
        EXPECT_EQ(Text(*page, name), " - ") << name;
    EXPECT_EQ(page->OnOffButton()->text(), "Turn On");
    // The button can be clicked even without a monitor; the click then simply makes no request.
    EXPECT_TRUE(page->OnOffButton()->isEnabled());
    page->OnOffButton()->click();
    EXPECT_TRUE(mInstrument->Quiet());
}

TEST_F(WirelessPage, SelectsTransceiversOnlyAndKeepsOneMonitorPerAddress)
{
    auto page = Page(mSerial);
    LogCapture log;
    EXPECT_FALSE(page->SetFeAddr(kWiredAddr));
    EXPECT_TRUE(log.Has("is not a Vond32"));
    // A refused address is not taken over, so the page still has none.
    EXPECT_EQ(page->CurrentAddress(), 0u);

    EXPECT_TRUE(page->SetFeAddr(kVondAddr));
    EXPECT_EQ(page->CurrentAddress(), kVondAddr);
    Vond32Monitor* monitor = page->Monitor(kVondAddr);
    ASSERT_TRUE(monitor);
    // Selecting the current address again is accepted and must not make a second monitor.
    EXPECT_TRUE(page->SetFeAddr(kVondAddr));
    EXPECT_FALSE(page->SetFeAddr(kWiredAddr));
    // Shown before: the same monitor again.
    EXPECT_TRUE(page->SetFeAddr(kVondAddr));
    // The same pointer as before the refused wired address, so the monitor was kept and not built
    // again.
    EXPECT_EQ(page->Monitor(kVondAddr), monitor);
    EXPECT_EQ(page->MonitorCount(), 1);
    EXPECT_EQ(Text(*page, "label_TransPortSlot"), "B-4");

    page->Clear();
    EXPECT_EQ(page->MonitorCount(), 0);
    // Clear drops the monitors, and after this refresh the values are dashes again.
    page->Update(false);
    EXPECT_EQ(Text(*page, "label_TransKN"), " - ");
}

TEST_F(WirelessPage, FillsTheTransceiverAndOnlyWhileLinkedTheImplant)
{
    auto page = Page(mSerial);
    ASSERT_TRUE(page->SetFeAddr(kVondAddr));
    // A K70200 transceiver (its own scales): serial 7, 25 degrees.
    Status({{Vond32Status::TransKNumAt, 200}, {Vond32Status::TransSNAt, 7}, {Vond32Status::TransTempAt, 100},
            {Vond32Status::TransHWAt, 2}, {Vond32Status::TransFWAt, 9}, {Vond32Status::ServoAt, 2}});
    page->Update(false);
    // The packet holds only 200, which is shown as 70000 + 200. In the same way the raw
    // temperature 100 reads 25.0, a quarter of a degree per count, and serial 7 is padded to four
    // digits.
    EXPECT_EQ(Text(*page, "label_TransKN"), "K70200");
    EXPECT_EQ(Text(*page, "label_TransSN"), "0007");
    EXPECT_EQ(Text(*page, "label_TransTempOn"), "25.0 C");
    EXPECT_EQ(Text(*page, "label_TransHWFW"), "2-9");
    for (const char* name : ImplantLabels)
        EXPECT_EQ(Text(*page, name), " - ") << name;
    // Servo value 2 does not count as linked, so the button offers to turn the link on. With 3,
    // further down, it offers the opposite.
    EXPECT_EQ(page->OnOffButton()->text(), "Turn On");

    // Linked with current data: an implant of the new hardware, 5.12 V.
    Status({{Vond32Status::TransKNumAt, 200}, {Vond32Status::TransSNAt, 0x39}, {Vond32Status::TransSNAt + 1, 0x30},
            {Vond32Status::ServoAt, 3}, {Vond32Status::ImpKNumAt, 128}, {Vond32Status::ImpSerialAt, 7},
            {Vond32Status::ImpHWAt, 5}, {Vond32Status::ImpFWAt, 1}, {Vond32Status::ImpVoltageAt, 128},
            {Vond32Status::ImpTempAt, 100}, {Vond32Status::ImpLedCfgAt, 3}});
    // Comes before the refresh, so that the page finds a packet in the ring as well as a linked
    // status.
    StreamPacket();
    page->Update(false);
    // The two bytes 0x39 and 0x30, low byte first, make 0x3039, which is 12345. Five digits are
    // shown in full.
    EXPECT_EQ(Text(*page, "label_TransSN"), "12345");
    EXPECT_EQ(Text(*page, "label_LinkPowerStatus"), "Connected");
    EXPECT_EQ(Text(*page, "label_ImpKNum"), "K70128");
    EXPECT_EQ(Text(*page, "label_ImpSN"), "0007");
    EXPECT_EQ(Text(*page, "label_ImpHWFW"), "5-1");
    // Raw 128 stands for 5.12 V, 0.04 V per count, and the page keeps one decimal.
    EXPECT_EQ(Text(*page, "label_ImpVoltage"), "5.1 V");
    EXPECT_EQ(Text(*page, "label_ImpTemp"), "25.0 C");
    EXPECT_EQ(Text(*page, "label_ImpADCBase"), "0.125 uV/bit");
    EXPECT_EQ(Text(*page, "label_ImpADCDepth"), "18 bits");
    EXPECT_EQ(Text(*page, "label_ImpBitPosition"), "bits 5:16");
    // The values agree with each other: dropping the 5 lowest bits scales 0.125 uV by 32 to 4 uV.
    // Bits 5 to 16 are 12 bits, so a signed value reaches 2048 steps of 4 uV, the 8.192 mV shown
    // next.
    EXPECT_EQ(Text(*page, "label_ImpEffectiveBitVal"), "4 uV/bit");
    EXPECT_EQ(Text(*page, "label_ImpOutRange"), "+/- 8.192 mV");
    EXPECT_EQ(Text(*page, "label_ImpLedCfg"), "3");
    EXPECT_EQ(page->OnOffButton()->text(), "Turn Off");
    page->resize(page->sizeHint());
    TestUtil::Screenshot(page.get(), QStringLiteral("wireless_page_linked"));

    // The button turns the link off and stays disabled until the next refresh.
    page->OnOffButton()->click();
    EXPECT_FALSE(page->OnOffButton()->isEnabled());
    const quint32 search = Guid(kVond, "implantSearch");
    // The request may leave some time after the click, so it is awaited.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !RequestsFor(search).isEmpty(); }, 2000));
    EXPECT_EQ(RequestsFor(search).first().at(kVexaValueOffset), 0);
    // Refreshing the monitors alone does not release the button; the page's own Update does.
    page->UpdateMonitors();
    EXPECT_FALSE(page->OnOffButton()->isEnabled());
    page->Update(false);
    EXPECT_TRUE(page->OnOffButton()->isEnabled());
}

TEST_F(WirelessPage, AnUnknownSerialGivesTheUnknownTitle)
{
    auto page = Page(QStringLiteral("K70116-0101v3.17"));
    // Capturing starts after the page is built, so the message has to come from Update.
    LogCapture log;
    page->Update(false);
    EXPECT_EQ(page->Title()->text(), "Unknown transceiver");
    EXPECT_TRUE(log.Has("is untitled"));
}
