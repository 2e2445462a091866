// Stimulation calibration: the calibration properties of the full model's
// two calibrated front ends (modules 3 and 7), the sample .cal files read
// into request packets, and the edge cases on purpose-built front ends.
#include "LookupTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const QString kFe3 = QStringLiteral("K70122-0102");
const QString kFe7 = QStringLiteral("K70146-0104");
// The time stored in the sample file K70122-0102.cal, in the four bytes from 16 on.
constexpr quint32 kCalTime = 1718200000u;

// The file readers hand their packets over to the caller, who must free them as the byte arrays
// they are, hence the cast before delete[]. Null is allowed, since delete[] ignores it; a status
// reader that found nothing returns null.
void Release(VexaConfigPacket* pkt)
{
    delete[] reinterpret_cast<quint8*>(pkt);
}

// Frees the packets but not the map entries, so the pointers in the map must not be used
// afterwards.
void Release(const QMap<quint16, VexaConfigPacket*>& pkts)
{
    for (VexaConfigPacket* pkt : pkts)
        Release(pkt);
}

// Copying the bytes out avoids a misaligned read, as the offset need not suit a quint32. The value
// is taken in the byte order of the host.
quint32 U32At(const VexaConfigPacket* pkt, int at)
{
    quint32 v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(pkt) + at, 4);
    return v;
}

// Unlike the sending tests, these share one cache for the whole suite. That works because they use
// it through a const reference; a test that rewrote a property here would change what the
// following ones see.
class VexaStimCalFull : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
        sCache = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sCache->LoadModel(*sModel, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        sCache = nullptr;
        sModel.reset();
    }
    static quint32 G(quint8 m, const QString& name)
    {
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(name);
        EXPECT_NE(id, 0) << name.toStdString();
        return Guid(1, m, id);
    }
    // The list runs from calValue[0] to calValue[4]. The file test counts back from its end, so
    // the order matters.
    static QList<quint32> Values(quint8 m)
    {
        QList<quint32> list;
        for (int i = 0; i < 5; ++i)
            list << G(m, QStringLiteral("calValue[%1]").arg(i));
        return list;
    }

    static VexaCatalogFixture* sCache;
    static SimModelPtr sModel;
};

VexaCatalogFixture* VexaStimCalFull::sCache = nullptr;
SimModelPtr VexaStimCalFull::sModel;

} // namespace

TEST_F(VexaStimCalFull, CalibrationPropertiesOfTheCalibratedFrontEnds)
{
    const VexaCache& c = *sCache;
    LogCapture log;
    // Module 255 stands for all modules of the processor, and the results come in module order, 3
    // before 7.
    EXPECT_EQ(c.StimCalStatusGUIDs(1, 255), (QList<quint32>{G(3, "calStatus"), G(7, "calStatus")}));
    EXPECT_TRUE(log.Has("Could not find [Stim Calibration] mod scoped prop desc"));  // modules 1 and 5
    EXPECT_EQ(c.StimCalValueGUIDs(1, 255), Values(3) + Values(7));
    EXPECT_EQ(c.StimCalValueGUIDs(1, 7), Values(7));
    EXPECT_EQ(c.StimCalStatusGUIDs(1, 3), QList<quint32>{G(3, "calStatus")});
    EXPECT_TRUE(c.StimCalStatusGUIDs(1, 2).isEmpty());  // not a stimulating front end
    EXPECT_TRUE(log.Has("Could not find stim cal prop for proc[1] mod[2]"));
    // A processor of 255 yields nothing from this GUID lookup, whereas the packet lookup just
    // below accepts it as all processors.
    EXPECT_TRUE(c.StimCalValueGUIDs(255, 255).isEmpty());

    const QMap<QString, const VexaConfigPacket*> status = c.StimCalStatusPktsSHMEM(255, 255);
    EXPECT_EQ(status, (QMap<QString, const VexaConfigPacket*>{{kFe3, c.PropPktSHMEM(G(3, "calStatus"))},
                                                              {kFe7, c.PropPktSHMEM(G(7, "calStatus"))}}));
    const QMultiMap<QString, const VexaConfigPacket*> values = c.StimCalValuePktsSHMEM(1, 255);
    EXPECT_EQ(values.size(), 10);
    QList<const VexaConfigPacket*> descending;
    for (int i = 4; i >= 0; --i)
        descending << c.PropPktSHMEM(G(7, QStringLiteral("calValue[%1]").arg(i)));
    // QMultiMap returns the values of one key with the latest insertion first. The packets went in
    // from calValue[0] to calValue[4], so they come out from 4 down to 0.
    EXPECT_EQ(values.values(kFe7), descending);
    EXPECT_EQ(c.StimCalValuePktsSHMEM(1, 3).size(), 5);

    EXPECT_EQ(c.ModIDFromKnSn(kFe7, 1), 7);
    // The name has to match in full, and 255 is the answer for not found. The same front end asked
    // for on processor 2 is not found either.
    EXPECT_EQ(c.ModIDFromKnSn(QStringLiteral("K70116"), 1), 255);
    EXPECT_EQ(c.ModIDFromKnSn(kFe7, 2), 255);
    EXPECT_TRUE(c.ModuleHasStimCal(1, 3));
    EXPECT_TRUE(c.ModuleHasStimCal(1, 1));  // can hold one, although it has none
    EXPECT_FALSE(c.ModuleHasStimCal(1, 2));
    EXPECT_FALSE(c.ModuleHasStimCal(1, 33));
}

TEST_F(VexaStimCalFull, WholeFileGivesOneStatusAndFiveValuePackets)
{
    const VexaCache& c = *sCache;
    const QString path = DataPath(QStringLiteral("K70122-0102.cal"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 16 bytes of text, 4 bytes of time and five blocks of 256 bytes: 16 + 4 + 1280 = 1300.
    ASSERT_EQ(bytes.size(), 1300);

    VexaConfigPacket* status = c.StimCalStatusPktFromFile(path, kFe3);
    ASSERT_NE(status, nullptr);
    QByteArray expected = Stored(c, G(3, "calStatus"));
    // The request is the cached status packet with nothing but the time at byte 28 replaced, by
    // the file's bytes 16 to 19.
    expected.replace(28, 4, bytes.mid(16, 4));
    EXPECT_EQ(PacketBytes(status), expected);
    EXPECT_EQ(U32At(status, 28), kCalTime);
    Release(status);

    const QMap<quint16, VexaConfigPacket*> values = c.StimCalValuePktsFromFile(path, kFe3);
    ASSERT_EQ(values.size(), 5);
    for (int k = 1; k <= 5; ++k) {
        // Block k belongs to the k-th highest value property.
        const quint32 guid = Values(3)[5 - k];
        // The map is keyed by property id, which is the low 16 bits of the GUID.
        ASSERT_TRUE(values.contains(quint16(guid)));
        const VexaConfigPacket* pkt = values.value(quint16(guid));
        QByteArray want = Stored(c, guid);
        ASSERT_EQ(want.size(), 288);
        want.replace(28, 4, bytes.mid(16, 4));
        // The packet is 32 + 256 = 288 bytes, with the block behind the time. Block 1 is read from
        // byte 20 and goes to calValue[4]; block 5 is read from 20 + 1024 = 1044 and goes to
        // calValue[0].
        want.replace(32, 256, bytes.mid(20 + 256 * (k - 1), 256));
        EXPECT_EQ(PacketBytes(pkt), want) << k;
        EXPECT_EQ(U32At(pkt, 28), kCalTime);
    }
    Release(values);
    // The cache is not changed by reading.
    EXPECT_EQ(U32At(c.PropPktSHMEM(G(3, "calStatus")), 28), 0u);
}

TEST_F(VexaStimCalFull, ShortMissingAndForeignFiles)
{
    const VexaCache& c = *sCache;
    LogCapture log;

    // 20 bytes: a status, but no value block; the message names block 5.
    const QString cut = DataPath(QStringLiteral("K70122-0102_cut.cal"));
    // The cut file still holds the whole text and time, which is all the status reader needs.
    VexaConfigPacket* status = c.StimCalStatusPktFromFile(cut, kFe3);
    EXPECT_NE(status, nullptr);
    Release(status);
    EXPECT_TRUE(c.StimCalValuePktsFromFile(cut, kFe3).isEmpty());
    EXPECT_TRUE(log.Has(QStringLiteral("Error parsing calibration info for FE[K70122-0102] - Could not read Cal "
                                       "Values for Prop[5]. File[%1]")
                            .arg(cut)
                            .toUtf8()));

    // Another front end's file: nothing from either reader.
    const QString other = DataPath(QStringLiteral("K70146-0104_for_other_fe.cal"));
    EXPECT_EQ(c.StimCalStatusPktFromFile(other, kFe3), nullptr);
    EXPECT_TRUE(log.Has(QStringLiteral("Serial number found in calibration file[K70146-0104] does not match "
                                       "expected[K70122-0102] - File[%1]")
                            .arg(other)
                            .toUtf8()));
    EXPECT_TRUE(c.StimCalValuePktsFromFile(other, kFe3).isEmpty());
    EXPECT_TRUE(log.Has(QStringLiteral("KNum-SNum found in file [K70146-0104] does not match expected [K70122-0102] "
                                       "- File[%1]")
                            .arg(other)
                            .toUtf8()));
    // ... which serves its own front end.
    const QMap<quint16, VexaConfigPacket*> own = c.StimCalValuePktsFromFile(other, kFe7);
    EXPECT_EQ(own.size(), 5);
    Release(own);

    // Missing: silent for the status, told by the value reader.
    const QString missing = DataPath(QStringLiteral("no-such.cal"));
    // The log is cleared so that the single entry counted below can be put down to these two
    // calls.
    log.Clear();
    EXPECT_EQ(c.StimCalStatusPktFromFile(missing, kFe3), nullptr);
    EXPECT_TRUE(c.StimCalValuePktsFromFile(missing, kFe3).isEmpty());
    const QList<QByteArray> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains(QStringLiteral("Could not open File[%1]").arg(missing).toUtf8()));

    // Shorter than the text: both readers say so.
    QTemporaryDir dir;
    // Six bytes, fewer than the 16 of the name field, so reading stops before any comparison of
    // names.
    const QString tiny = WriteFile(dir, QStringLiteral("tiny.cal"), "K70122");
    EXPECT_EQ(c.StimCalStatusPktFromFile(tiny, kFe3), nullptr);
    EXPECT_TRUE(log.Has("Error reading KNum-SNum for FE[K70122-0102]"));
    EXPECT_TRUE(c.StimCalValuePktsFromFile(tiny, kFe3).isEmpty());
    EXPECT_TRUE(log.Has("Could not read KNum-SNum string."));
    // The name is padded to its 16 bytes and followed by one byte of the time, three short of the
    // four needed.
    const QString noTime = WriteFile(dir, QStringLiteral("notime.cal"), QByteArray("K70122-0102\0\0\0\0\0\x01", 17));
    EXPECT_EQ(c.StimCalStatusPktFromFile(noTime, kFe3), nullptr);
    EXPECT_TRUE(log.Has("Error reading Linux Epoch for FE[K70122-0102]"));
    EXPECT_TRUE(c.StimCalValuePktsFromFile(noTime, kFe3).isEmpty());
    EXPECT_TRUE(log.Has("Could not read Linux Epoch Time."));

    // A front end that has no calibration, or is not there.
    EXPECT_EQ(c.StimCalStatusPktFromFile(DataPath(QStringLiteral("K70122-0102.cal")), QStringLiteral("K70116-0101")),
              nullptr);
    // The file itself is whole, so these failures come from the front end asked for: the first is
    // known but has no calibration status, the second matches no module.
    EXPECT_TRUE(log.Has("Could not find stim cal status prop for FE[K70116-0101]"));
    EXPECT_TRUE(c.StimCalValuePktsFromFile(DataPath(QStringLiteral("K70122-0102.cal")), QStringLiteral("K7")).isEmpty());
    EXPECT_TRUE(log.Has("Could not find FE[K7]"));
}

// ---------------------------------------------------------------------------
// Purpose-built front ends

namespace {

struct CalItems
{
    // The six items are one status and five value arrays. The default array size has room for the
    // time and a 256-byte block, so a test changes just the field whose effect it wants to see.
    int count = 6;                // the descriptor's item count
    quint8 valueType = Vexa::TypeWordArray;
    quint16 valueWords = 130;     // size of each value array
    quint16 stimFlags = 0;        // flags of the first stim control word array
};

// A stimulating front end with two channels and a calibration block.
std::vector<QByteArray> StimFrontEnd(quint8 m, const QString& knSn, const CalItems& items = CalItems())
{
    ModuleMaker mk(QStringLiteral("garrit2+stim front end"), knSn + QStringLiteral("v3.17"), 2);
    mk.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
             {PhysChan(QStringLiteral("elec1"), 0, 0, 0), PhysChan(QStringLiteral("elec2"), 0, 0, 1)});
    mk.Block(Vexa::TypeWordArray, QStringLiteral("Stim Control Descriptor Block"),
             {WordArray(16, items.stimFlags), WordArray(16)});
    // The descriptor added next takes the id Next() gives, so the items it points to begin one
    // later. Nothing may be added between the descriptor and its items, or the range would be off.
    const int first = mk.Next() + 1;
    mk.Single(Scope(Vexa::TypeWordArray, quint16(first), QStringLiteral("Stim Calibration"), quint16(items.count)));
    // The status comes first, and its two words hold the time. The five values must follow it
    // directly.
    mk.Single(WordArray(2));
    for (int i = 0; i < 5; ++i)
        mk.Single(items.valueType == Vexa::TypeWordArray ? WordArray(items.valueWords) : TP::Bool(true));
    return mk.Build(m);
}

QString CalFile(const QTemporaryDir& dir, const QString& knSn)
{
    // The same layout as the sample file: the name padded with zeros to 16 bytes, 4 bytes of time,
    // and 1280 bytes for five blocks.
    QByteArray bytes = knSn.toLatin1().leftJustified(16, '\0');
    bytes += QByteArray("\x01\x02\x03\x04", 4) + QByteArray(1280, '\x5A');
    return WriteFile(dir, QStringLiteral("fe.cal"), bytes);
}

} // namespace

TEST(VexaStimCalEdges, CalibrationDescriptorsOfAnotherShape)
{
    const QString kn = QStringLiteral("K70116-0042");
    QTemporaryDir dir;
    const QString file = CalFile(dir, kn);
    struct Row
    {
        const char* name;
        CalItems items;
        QByteArray message;
    };
    // One of the items is the status, so a count of 4 leaves 3 values, the number found in the
    // expected message.
    CalItems four;
    four.count = 4;
    CalItems bools;
    bools.valueType = Vexa::TypeBool;
    CalItems shortArrays;
    shortArrays.valueWords = 64;
    CalItems noCal;
    // With this flag the front end is passed over in the search itself, so the message says it was
    // not found and does not mention its properties.
    noCal.stimFlags = Vexa::FlagNoStimCalibration;
    const Row rows[] = {
        {"item count other than 6", four,
         "Invalid number of stim cal value props for FE[K70116-0042] - found[3] expected[5]"},
        {"items that are not word arrays", bools, "is not correct type found[3] expected[24]"},
        {"value arrays too short for a block", shortArrays, "cannot hold a calibration block"},
        {"stimulation flagged as not calibratable", noCal, "Could not find FE[K70116-0042]"},
    };
    for (const Row& row : rows) {
        // Each row builds its own cache, since all of them place their front end as module 1 of
        // processor 1.
        SCOPED_TRACE(row.name);
        VexaCatalogFixture f;
        ASSERT_TRUE(f.AddModule(1, 1, StimFrontEnd(1, kn, row.items)));
        LogCapture log;
        EXPECT_TRUE(f.StimCalValuePktsFromFile(file, kn).isEmpty());
        EXPECT_TRUE(log.Has(row.message));
    }
    // The shape above is whole: five value packets.
    VexaCatalogFixture f;
    // The same file and name with the default items succeed, which ties each failure above to the
    // one field its row changed.
    ASSERT_TRUE(f.AddModule(1, 1, StimFrontEnd(1, kn)));
    const QMap<quint16, VexaConfigPacket*> values = f.StimCalValuePktsFromFile(file, kn);
    EXPECT_EQ(values.size(), 5);
    Release(values);
    EXPECT_TRUE(f.ModuleHasStimCal(1, 1));
}

TEST(VexaStimCalEdges, FrontEndsOffProcessorOneAndTwins)
{
    QTemporaryDir dir;
    const QString kn = QStringLiteral("K70116-0042");
    const QString file = CalFile(dir, kn);
    VexaCatalogFixture f;
    ASSERT_TRUE(f.AddModule(1, 0, Module0(QStringLiteral("K70101-1"), 2)));
    ASSERT_TRUE(f.AddModule(1, 1, StimFrontEnd(1, QStringLiteral("K70116-0001"))));
    // The same name as module 1 on purpose: the lookups keyed by name now meet two modules for one
    // key.
    ASSERT_TRUE(f.AddModule(1, 2, StimFrontEnd(2, QStringLiteral("K70116-0001"))));
    ASSERT_TRUE(f.AddModule(2, 0, Module0(QStringLiteral("K70101-2"), 1)));
    ASSERT_TRUE(f.AddModule(2, 1, StimFrontEnd(1, kn)));
    ASSERT_EQ(f.ProcIDs(), (QList<quint8>{1, 2}));

    // The file readers look on processor 1 only.
    LogCapture log;
    EXPECT_EQ(f.StimCalStatusPktFromFile(file, kn), nullptr);
    EXPECT_TRUE(log.Has("Could not find FE[K70116-0042]"));

    // Every discovered processor; the later of two twins in the status map,
    // both in the value map.
    const QMap<QString, const VexaConfigPacket*> status = f.StimCalStatusPktsSHMEM(255, 255);
    // Two keys for three front ends. QMap keeps its keys sorted, so the order here is that of the
    // names, not of the processors.
    EXPECT_EQ(status.keys(), (QStringList{QStringLiteral("K70116-0001"), kn}));
    const VexaConfigPacket* twin = status.value(QStringLiteral("K70116-0001"));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->target.module, 2);
    const QMultiMap<QString, const VexaConfigPacket*> values = f.StimCalValuePktsSHMEM(255, 255);
    // Both twins add their five values under the shared name, which makes ten.
    EXPECT_EQ(values.count(QStringLiteral("K70116-0001")), 10);
    EXPECT_EQ(values.count(kn), 5);
    EXPECT_EQ(values.values(QStringLiteral("K70116-0001")).first()->target.module, 2);  // latest first
}
