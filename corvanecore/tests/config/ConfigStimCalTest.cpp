// A front end's stimulation calibration found in saved files: a file saved
// from the full model (whose front ends K70122-0102 and K70146-0104 carry a
// "Stim Calibration" status item and five value items), edited where a
// case needs it, and queried by serial.
#include "LogCapture.h"
#include "RestoreTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using H = VexaNetworkConfigHelper;

namespace {

// The edits below reach the front end by processor and module id while the queries reach it by
// serial, so these two ids and kSerial must go on naming the same front end.
constexpr quint8 kProc = 1;
constexpr quint8 kCalibrated = 3;  // K70122-0102
const QString kSerial = QStringLiteral("K70122-0102");

// Offsets in the descriptors the queries walk.
constexpr int kCountAt = 18;
constexpr int kLabelOfBlockAt = 32;
// Adding 16 gives the byte just past "Stim Calibration", which has 16 characters; a case below
// writes there to make the label longer.
constexpr int kLabelOfScopeAt = 24;
constexpr int kTypeAt = 13;

// Ids in module 3, as the cache finds them.
struct CalIds
{
    int block = 0;   // "Module Properties Descriptor Block"
    int scope = 0;   // "Stim Calibration"
    // Id of the status packet; item n of the calibration has the id status + n, so the five values
    // are status + 1 to status + 5.
    int status = 0;  // item 0; the values follow
};

using FileEdit = std::function<bool(const QString& path, const CalIds& ids)>;

struct Row
{
    const char* name;
    FileEdit edit;
    QString serial;
    // Counted from CalIds::status, like the value items, so a row needs no absolute id.
    int statusItem;              // item index of the status packet, -1 none
    // Must ascend, because the test compares them with the sorted keys of a QMap.
    std::vector<int> valueItems; // item indexes of the value packets
    bool notFoundLogged;         // "Stim calibration packet - NOT FOUND"
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the row.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The ids are known only once the suite is set up, after the table of cases has been built. A
// pointer to member therefore stands for the id until the edit runs: Patch(&CalIds::status, 3,
// kTypeAt, ...) overwrites byte 13 of the packet with id status + 3.
FileEdit Patch(int CalIds::*which, int offset, int byteAt, QByteArray bytes)
{
    // Captures by copy, since the returned edit outlives the arguments of Patch.
    return [=](const QString& path, const CalIds& ids) {
        return PatchPacket(path, kProc, kCalibrated, ids.*which + offset, byteAt, bytes);
    };
}

const FileEdit kAsSaved = [](const QString&, const CalIds&) { return true; };

class StimCalFile : public ::testing::TestWithParam<Row>
{
protected:
    // Saves the full model once and finds the calibration's ids through the cache, not through the
    // file queries, so that the expected values don't depend on the functions under test. Tests
    // must leave sSaved alone and edit a Copy().
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        sCache = new VexaCatalogFixture;
        sDir = new QTemporaryDir;
        ASSERT_TRUE(sCache->LoadModel(QStringLiteral("full")));
        sSaved = sDir->filePath(QStringLiteral("full.wfg"));
        ASSERT_TRUE(H::SaveNetworkConfig(sCache, sSaved, QString()));
        const QList<quint32> status = sCache->StimCalStatusGUIDs(kProc, kCalibrated);
        ASSERT_EQ(status.size(), 1);
        ASSERT_EQ(sCache->StimCalValueGUIDs(kProc, kCalibrated).size(), 5);
        // A GUID holds the processor in its top byte, the module in the next and the property id
        // in the low 16 bits, which the mask keeps.
        sIds.status = int(status.first() & 0xFFFF);
        const VexaPropertyBlockDesc* block = sCache->PropBlockByLabelSHMEM(
            kProc, kCalibrated, QStringLiteral("Module Properties Descriptor Block"));
        ASSERT_TRUE(block);
        for (quint32 guid : sCache->ModuleScopedPropDescGUIDs(kProc, kCalibrated)) {
            const auto* desc = reinterpret_cast<const VexaModuleScopePropertyDesc*>(sCache->PropSHMEM(guid));
            if (desc && QString::fromLatin1(desc->label) == QLatin1String("Stim Calibration"))
                sIds.scope = int(guid & 0xFFFF);
        }
        // Id 0 belongs to the module descriptor, so 0 can mean that no label matched.
        ASSERT_NE(sIds.scope, 0);
        // The block descriptor whose run holds the scope descriptor.
        for (quint16 id = 1; id <= sCache->ModuleDescSHMEM(kProc, kCalibrated)->blockCount; ++id) {
            const auto* b = reinterpret_cast<const VexaPropertyBlockDesc*>(sCache->PropSHMEM(kProc, kCalibrated, id));
            // A block covers the ids from firstProp up to, but not including, firstProp +
            // propCount: a first id of 10 and a count of 4 cover 10 to 13.
            if (b && b->firstProp <= sIds.scope && sIds.scope < b->firstProp + b->propCount)
                sIds.block = id;
        }
        ASSERT_NE(sIds.block, 0);
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        delete sDir;
    }
    // A copy of the saved file for one test to edit.
    QString Copy()
    {
        // QFile::copy doesn't overwrite, so a test can call this once; mDir is new for each test,
        // and the name is free again in the next one.
        const QString path = mDir.filePath(QStringLiteral("copy.wfg"));
        return QFile::copy(sSaved, path) ? path : QString();
    }
    static QByteArray Cached(int id) { return CachedPacket(*sCache, kProc, kCalibrated, quint16(id)); }
    static QByteArray Bytes(const VexaConfigPacket* pkt)
    {
        // The header gives the size in words, so the whole packet is compared, header included.
        return QByteArray(reinterpret_cast<const char*>(pkt), pkt->header.size * kVexaWordBytes);
    }

    static VexaCatalogFixture* sCache;
    static QTemporaryDir* sDir;
    static QString sSaved;
    static CalIds sIds;
    QTemporaryDir mDir;
};

VexaCatalogFixture* StimCalFile::sCache = nullptr;
QTemporaryDir* StimCalFile::sDir = nullptr;
QString StimCalFile::sSaved;
CalIds StimCalFile::sIds;

} // namespace

// Edits a copy of the file, asks for the status and the value packets by serial, and compares what
// comes back byte for byte with the cache, which the edit never touches.
TEST_P(StimCalFile, StatusAndValuePackets)
{
    const Row& row = GetParam();
    const QString path = Copy();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(row.edit(path, sIds));
    LogCapture log;
    // The threshold belongs to the logger and not to this test, so it is put back at the end; at
    // LOG_DEBUG the "NOT FOUND" entry counted below gets through.
    const int threshold = VexaLogger::Threshold();
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);

    // The caller owns the packet and must release it with FreePkt, hence the deleter.
    std::unique_ptr<VexaConfigPacket, void (*)(VexaConfigPacket*)> status(H::StimCalStatusPkt(path, row.serial),
                                                                          H::FreePkt);
    if (row.statusItem < 0) {
        EXPECT_FALSE(status);
    } else {
        ASSERT_TRUE(status);
        EXPECT_EQ(Bytes(status.get()), Cached(sIds.status + row.statusItem));
    }
    QMap<quint16, VexaConfigPacket*> values = H::StimCalValuePkts(path, row.serial);
    QList<quint16> expected;
    for (int item : row.valueItems)
        expected << quint16(sIds.status + item);
    // Comparing the whole key list also catches a packet too many, which a lookup of each expected
    // id would miss.
    EXPECT_EQ(values.keys(), expected);
    for (auto it = values.begin(); it != values.end(); ++it) {
        EXPECT_EQ(Bytes(it.value()), Cached(it.key()));
        H::FreePkt(it.value());
    }
    VexaLogger::SetThreshold(VexaLogger::LogLevel(threshold));
    // Only presence is checked, as both queries above may log the entry.
    EXPECT_EQ(log.Count("Stim calibration packet - NOT FOUND") > 0, row.notFoundLogged);
}

// With item 0 dropped, item 1 is returned as the status and the values start at 2, while an item
// of another type is just passed over. The QByteArray arguments with an explicit length are needed
// for zero bytes, at which a plain string literal would end.
INSTANTIATE_TEST_SUITE_P(
    Files, StimCalFile,
    ::testing::Values(
        Row{"as_saved", kAsSaved, kSerial, 0, {1, 2, 3, 4, 5}, false},
        Row{"serial_with_a_version", kAsSaved, kSerial + QStringLiteral(" v3.17"), 0, {1, 2, 3, 4, 5}, false},
        Row{"unknown_serial", kAsSaved, QStringLiteral("K70122-9999"), -1, {}, false},
        Row{"front_end_without_calibration", kAsSaved, QStringLiteral("K70116-0101"), -1, {}, true},
        Row{"block_label_in_another_case", Patch(&CalIds::block, 0, kLabelOfBlockAt, "m"), kSerial, -1, {}, true},
        Row{"descriptor_label_with_more", Patch(&CalIds::scope, 0, kLabelOfScopeAt + 16, "X"), kSerial, -1, {}, true},
        Row{"descriptor_without_items", Patch(&CalIds::scope, 0, kCountAt, QByteArray(2, '\0')), kSerial, -1, {}, true},
        Row{"block_without_properties", Patch(&CalIds::block, 0, kCountAt, QByteArray(2, '\0')), kSerial, -1, {},
            true},
        Row{"only_the_status_item", Patch(&CalIds::scope, 0, kCountAt, QByteArray("\x01\x00", 2)), kSerial, 0, {},
            false},
        Row{"item_0_missing",
            [](const QString& path, const CalIds& ids) { return DropPacket(path, kProc, kCalibrated, ids.status); },
            kSerial, 1, {2, 3, 4, 5}, false},
        Row{"item_of_another_type", Patch(&CalIds::status, 3, kTypeAt, "\x17"), kSerial, 0, {1, 2, 4, 5}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StimCalFile, MissingAndInvalidFiles)
{
    LogCapture log;
    const QString missing = mDir.filePath(QStringLiteral("missing.wfg"));
    EXPECT_TRUE(H::StimCalibrationPkts(missing, {kSerial}).isEmpty());
    EXPECT_TRUE(log.Has(QStringLiteral("Could not find Vexa configuration file [%1]").arg(missing).toUtf8()));
    log.Clear();
    const QString invalid = mDir.filePath(QStringLiteral("invalid.wfg"));
    // The root element is never closed, so the file exists but doesn't parse; the "Could not find"
    // entry must then stay away.
    ASSERT_TRUE(WriteAll(invalid, "<vexa_network_configuration>"));
    EXPECT_TRUE(H::StimCalibrationPkts(invalid, {kSerial}).isEmpty());
    EXPECT_EQ(H::StimCalStatusPkt(invalid, kSerial), nullptr);
    EXPECT_TRUE(H::StimCalValuePkts(invalid, kSerial).isEmpty());
    EXPECT_EQ(log.Count("Could not find Vexa configuration file"), 0);
    QString binData;
    EXPECT_TRUE(H::StimCalibrationPkts(nullptr, binData, {kSerial}).isEmpty());
}

TEST_F(StimCalFile, SerialListsAndExplicitItems)
{
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(sSaved, nullptr));
    ASSERT_TRUE(doc);
    QString binData = H::BinData(sSaved);
    EXPECT_TRUE(H::StimCalibrationPkts(doc.get(), binData, {}).isEmpty());

    // Two serials give two keys; the same serial twice gives every packet
    // twice, each its own copy; a key's values run from the highest item.
    const QString other = QStringLiteral("K70146-0104v3.17");
    QMultiMap<QString, VexaConfigPacket*> found = H::StimCalibrationPkts(doc.get(), binData, {kSerial, other, kSerial});
    // The keys are the serials as they were asked for, version included.
    EXPECT_EQ(found.uniqueKeys(), (QList<QString>{kSerial, other}));
    EXPECT_EQ(found.count(other), 6);
    const QList<VexaConfigPacket*> mine = found.values(kSerial);
    // Twice the status item and five values, once for each mention of the serial.
    ASSERT_EQ(mine.size(), 12);
    EXPECT_EQ(std::set<VexaConfigPacket*>(mine.begin(), mine.end()).size(), 12u);
    // QMultiMap returns the values of a key with the latest insertion first, so index 0 holds item
    // 5, index 5 holds item 0, and indexes 6 to 11 repeat the run.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Bytes(mine[i]), Cached(sIds.status + 5 - i));
        EXPECT_EQ(Bytes(mine[6 + i]), Bytes(mine[i]));
    }
    for (VexaConfigPacket* pkt : found)
        H::FreePkt(pkt);

    // Only the indexes given that exist are read.
    const QDomNode module = H::HwModulesByFeSerial(doc.get(), 0).value(kSerial);
    // Items 0 to 5 exist, so 9, -1 and 6 are passed over without an entry in the map.
    QMap<int, VexaConfigPacket*> items =
        H::ModScpPropTgts(module, QStringLiteral("Stim Calibration"), {5, 0, 9, -1, 6, 2}, binData);
    EXPECT_EQ(items.keys(), (QList<int>{0, 2, 5}));
    for (auto it = items.begin(); it != items.end(); ++it) {
        EXPECT_EQ(Bytes(it.value()), Cached(sIds.status + it.key()));
        H::FreePkt(it.value());
    }
    EXPECT_EQ(H::PropBlockID(module, QStringLiteral("Module Properties Descriptor Block"), binData), sIds.block);
    // Block ids start at 1, which leaves 0 free to mean that no label matched.
    EXPECT_EQ(H::PropBlockID(module, QStringLiteral("No Such Block"), binData), 0);
}
