// VexaCache over real catalogs in shared memory: construction, existence
// and enumeration, states and clocks, versions, and property access. The
// catalogs come from the simulator's models through the test fixture, so
// the cache sees the same instruments the simulator serves.
#include "CacheTestSupport.h"
#include "VexaCache.h"
#include "VexaCatalogFixture.h"
#include "VexaException.h"
#include "VexaModuleCatalog.h"
#include "VexaObject.h"
#include "VexaProp.h"
#include "VexaTestPackets.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace TP = VexaTestPackets;

namespace {

// Exposes the server's records of what it received.
class RecordingCache : public VexaCache
{
public:
    // The using-declarations below compile only while these members stay accessible to derived
    // classes, so making them private in VexaCache would break the tests that fill the local
    // tables by hand.
    RecordingCache() : VexaCache(QStringLiteral("rec"), 3) {}
    using VexaCache::InsertVexaError;
    using VexaCache::StoreModDescLOCAL;
    using VexaCache::StoreProcDescLOCAL;
};

std::unique_ptr<VexaCatalogFixture> SmallFixture()
{
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed load the caller still gets a fixture and runs on, so look at this failure
    // first when later ones pile up.
    auto f = std::make_unique<VexaCatalogFixture>();
    QString error;
    EXPECT_TRUE(f->LoadModel(QStringLiteral("small"), &error)) << error.toStdString();
    return f;
}

// Module 0 of processor p holding only a module descriptor with a version.
void AddVersionedProcessor(VexaCatalogFixture& f, quint8 p, const QString& version)
{
    QByteArray md = TP::ModuleDesc(0, 1, QStringLiteral("proc"));
    // NULs go over the whole field first, so what ModuleDesc put there cannot show up behind a
    // shorter version such as "1.14".
    TP::PutText(md, kVexaPropertyOffset + int(offsetof(VexaModuleDesc, softwareVersion)),
                QString(kVexaVersionLen, QChar(0)), kVexaVersionLen);
    TP::PutText(md, kVexaPropertyOffset + int(offsetof(VexaModuleDesc, softwareVersion)), version,
                kVexaVersionLen);
    // A failure here leaves only this helper. The calling test carries on, and its later checks on
    // processor p fail as well.
    ASSERT_TRUE(f.AddModule(p, 0, {md}));
}

} // namespace

TEST(VexaCacheBare, EveryLookupIsNeutral)
{
    // The cache is constructed but no catalog is loaded. The answers below are therefore the
    // values a caller must be ready for before a server is up: mostly false, 0, null or an empty
    // list, with a few exceptions.
    VexaCache cache(QStringLiteral("{bare}"), 7);
    EXPECT_EQ(cache.AppID(), 7);
    EXPECT_EQ(cache.OperatorID(), 0);
    EXPECT_EQ(cache.MasterShmemKey(), QStringLiteral("{bare}CorvaneShMemMasterCatalog"));
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(cache.EntityExists(1));
    EXPECT_FALSE(cache.EntityExists(1, 0));
    EXPECT_FALSE(cache.ProcExists(0x01000000));
    EXPECT_TRUE(cache.ProcIDs().isEmpty());
    EXPECT_EQ(cache.ProcCount(), 0);
    EXPECT_EQ(cache.ProcsRunningCount(), 0);
    EXPECT_FALSE(cache.ProcsFullyDiscovered());
    // 0xFFFFFFFF stands for a count that cannot be told. It differs from 0, which is a real
    // answer, for instance from StreamCount for a module without streams.
    EXPECT_EQ(cache.ModuleCountExpected(1), 0xFFFFFFFFu);
    EXPECT_EQ(cache.ProcRunState(1), 0);
    EXPECT_EQ(cache.ModuleRunState(1, 0), 0);
    EXPECT_EQ(cache.ProcClock(1), 0u);
    EXPECT_FALSE(cache.ProcIsOnline(1));
    EXPECT_TRUE(cache.ProcSwVer(0x01000000).isEmpty());
    EXPECT_FALSE(cache.ProcSwIsOk(0x01000000));
    // The one pessimistic answer: without a processor descriptor the cache reports a hardware
    // error rather than none.
    EXPECT_TRUE(cache.ProcHasHwErr(1));
    EXPECT_FALSE(cache.ProcSynkOk(1));
    EXPECT_EQ(cache.ProcDescriptorSHMEM(1), nullptr);
    EXPECT_EQ(cache.PropPktSHMEM(1, 0, 0), nullptr);
    EXPECT_FALSE(cache.PropPkt(1, 0, 0, buf));
    EXPECT_EQ(cache.PropWrapper(1, 0, 0), nullptr);
    EXPECT_EQ(cache.StreamCount(1, 2), 0xFFFFFFFFu);
    EXPECT_TRUE(cache.StreamGUIDs(255, 255).isEmpty());
    EXPECT_EQ(cache.NewStreamReader(1, 2, 1), nullptr);
    EXPECT_EQ(cache.VexaErrorCnt(), 0);
    // The local descriptor table is separate from the shared memory catalogs and starts empty.
    // LocalDescriptorsAndErrorTable shows it filled.
    EXPECT_FALSE(cache.ProcDescLOCAL(1, reinterpret_cast<VexaConfigPacket*>(buf)));
}

TEST(VexaObject, NeedsACache)
{
    LogCapture log;
    try {
        VexaObject object(nullptr);
        FAIL() << "constructed without a cache";
    } catch (const VexaException& e) {
        // Message and place are compared as whole strings, so changing the constructor's
        // parameters means changing the text here too.
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL")});
        EXPECT_EQ(e.Place(), QStringLiteral("VexaObject::VexaObject(VexaCache *, QObject *)"));
    }
    EXPECT_TRUE(log.Has("VexaCache arg was NULL"));

    VexaCache cache(QStringLiteral("x"), 0);
    QObject parent;
    // No delete is needed, since the QObject parent owns the object. The cache is declared before
    // the parent and so is destroyed after it, which keeps the object's cache pointer valid until
    // the object is gone.
    auto* object = new VexaObject(&cache, &parent);
    EXPECT_EQ(object->Cache(), &cache);
    EXPECT_EQ(object->parent(), &parent);
    object->Log(VexaLogger::LOG_ERROR, QStringLiteral("object says %1").arg(5), QStringLiteral("here"));
    EXPECT_TRUE(log.Has("@ here ---> object says 5"));
}

TEST(VexaCacheBare, RLogWithoutMethodHasAnEmptyLocation)
{
    LogCapture log;
    VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("two-argument entry"));
    // The entry has the form "@ place ---> text". An empty place leaves two spaces after the @,
    // and the check relies on both.
    EXPECT_TRUE(log.Has("@  ---> two-argument entry"));
}

TEST(VexaCacheBare, PropsInHashKeepsTheLaterPacketOfAnId)
{
    QByteArray buffer = TP::Int(1) + TP::Bool(true) + TP::Int(2);
    // The property id sits at offset 10 of a packet. The Int packet takes 28 bytes and the Bool
    // 20, so the three packets start at 0, 28 and 48 and get the ids 7, 8 and 7.
    TP::Put16(buffer, 10, 7);
    TP::Put16(buffer, 28 + 10, 8);
    TP::Put16(buffer, 28 + 20 + 10, 7);
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    const QHash<quint16, VexaConfigPacket*> hash = VexaCache::PropsInHash(data, 3);
    // Three packets give two keys. Id 7 must lead to offset 48, the later packet, and not to
    // offset 0. The values point into the buffer, so the buffer has to outlive the hash.
    ASSERT_EQ(hash.size(), 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(hash.value(7)), data + 48);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(hash.value(8)), data + 28);
    EXPECT_TRUE(VexaCache::PropsInHash(data, 0).isEmpty());
    EXPECT_TRUE(VexaCache::PropsInHash(data, -1).isEmpty());

    LogCapture log;
    // A null pointer is reported in the log even though the count of 3 is valid; the result is the
    // same empty hash as for a count of 0 or less.
    EXPECT_TRUE(VexaCache::PropsInHash(nullptr, 3).isEmpty());
    EXPECT_TRUE(log.Has("Invalid data pointer (NULL)"));
}

TEST(VexaCacheBare, LocalDescriptorsAndErrorTable)
{
    RecordingCache cache;
    QByteArray pd = TP::Make(Vexa::TypeProcessorDesc);
    // Offset 18 is the active module count. Setting it gives the stored packet a recognisable
    // content for the byte comparison below.
    TP::Put16(pd, 18, 4);
    cache.StoreProcDescLOCAL(2, reinterpret_cast<const VexaConfigPacket*>(pd.constData()));
    QByteArray md = TP::ModuleDesc(3, 40, QStringLiteral("fe"));
    cache.StoreModDescLOCAL(2, 5, reinterpret_cast<const VexaConfigPacket*>(md.constData()));

    unsigned char buf[kVexaMaxPacketBytes];
    auto* out = reinterpret_cast<VexaConfigPacket*>(buf);
    ASSERT_TRUE(cache.ProcDescLOCAL(2, out));
    EXPECT_EQ(PacketBytes(buf), pd);
    EXPECT_FALSE(cache.ProcDescLOCAL(3, out));
    EXPECT_FALSE(cache.ProcDescLOCAL(2, nullptr));
    ASSERT_TRUE(cache.ModDescLOCAL(2, 5, out));
    EXPECT_EQ(PacketBytes(buf), md);
    // Processor and module are swapped against the stored pair (2, 5), which shows that the order
    // of the two numbers is part of the key.
    EXPECT_FALSE(cache.ModDescLOCAL(5, 2, out));

    cache.InsertVexaError(QStringLiteral("1_2_3_4_5_6"), VexaErrWrapper(1, 2, 3, 4, 5, 6, QStringLiteral("a")));
    cache.InsertVexaError(QStringLiteral("1_2_3_4_5_6"), VexaErrWrapper(1, 2, 3, 4, 5, 6, QStringLiteral("b")));
    EXPECT_EQ(cache.VexaErrorCnt(), 2);
    // The table keeps both entries of one key, and VexaErrorCnt counts entries rather than
    // distinct keys.
    EXPECT_EQ(cache.VexaErrors().values(QStringLiteral("1_2_3_4_5_6")).size(), 2);
}

TEST(VexaCacheModel, ProcessorsAndModulesOfTheSmallModel)
{
    auto f = SmallFixture();
    const VexaCache& c = *f;
    EXPECT_TRUE(c.EntityExists(1));
    EXPECT_FALSE(c.EntityExists(2));
    // The existence calls treat 255 as an absent processor or module, whereas StreamGUIDs takes it
    // as a wildcard.
    EXPECT_FALSE(c.EntityExists(255));
    EXPECT_TRUE(c.EntityExists(1, 2));
    EXPECT_FALSE(c.EntityExists(1, 3));
    EXPECT_FALSE(c.EntityExists(1, 255));
    // Only the top byte of the GUID counts here: module 9 does not exist, yet the processor does.
    // ModuleExists likewise looks at processor and module and ignores the property id.
    EXPECT_TRUE(c.ProcExists(Guid(1, 9, 9)));
    EXPECT_TRUE(c.ModuleExists(Guid(1, 2, 77)));
    EXPECT_FALSE(c.ModuleExists(Guid(1, 3, 0)));
    EXPECT_TRUE(c.ModuleExistsSomewhere(2));
    EXPECT_FALSE(c.ModuleExistsSomewhere(3));
    EXPECT_EQ(c.ProcIDs(), QList<quint8>{1});
    EXPECT_EQ(c.ProcCount(), 1);
    EXPECT_EQ(c.ProcsRunningCount(), 1);
    EXPECT_TRUE(c.ProcsFullyDiscovered());
    EXPECT_EQ(c.ProcIsDiscoverd(1), 1);
    EXPECT_EQ(c.ModuleIDs(1), (QList<quint8>{0, 1, 2}));
    EXPECT_TRUE(c.ModuleIDs(2).isEmpty());
    EXPECT_EQ(c.ModuleCount(1), 3);
    EXPECT_EQ(c.ModuleCount(2), 0);
    // The descriptor's count of active modules leaves out module 0, so 2 active modules mean 3
    // expected. Discovery is complete when that many are present.
    EXPECT_EQ(c.ModuleCountExpected(1), 3u);
    EXPECT_EQ(c.OperatorID(), 150);
    EXPECT_EQ(c.ProcRunState(1), Vexa::RunStateRunning);
    EXPECT_TRUE(c.ProcIsRunning(1));
    EXPECT_EQ(c.ModuleRunState(1, 2), Vexa::RunStateRunning);
    EXPECT_EQ(c.ProcRunState(255), 0);
    EXPECT_EQ(c.ModuleRunState(7, 0), 0);
    EXPECT_EQ(c.ModuleRunState(1, 255), 0);
    EXPECT_EQ(c.ProcSwVer(Guid(1, 2, 3)), QStringLiteral("1.14.3"));
    EXPECT_TRUE(c.ProcSwIsOk(Guid(1, 0, 0)));
    EXPECT_FALSE(c.ProcHasHwErr(1));
    EXPECT_FALSE(c.ProcSynkOk(1));  // solo
    ASSERT_NE(c.ProcDescriptorSHMEM(1), nullptr);
    EXPECT_EQ(c.ProcDescriptorSHMEM(1)->activeModules, 2);
    // The shift drops the property id: 0x0100 is processor 1, module 0. The processor descriptor
    // is a property of module 0, and its id there is left open.
    EXPECT_EQ(c.ProcDescriptorGUID(1) >> 16, 0x0100u);
    EXPECT_EQ(c.ProcDescriptorSHMEM(1)->header.type, Vexa::TypeProcessorDesc);
}

TEST(VexaCacheModel, EveryPropertyIsTheSimulatorsPacket)
{
    QString error;
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"), &error);
    ASSERT_TRUE(model) << error.toStdString();
    VexaCatalogFixture f;
    ASSERT_TRUE(f.LoadModel(*model, &error)) << error.toStdString();
    unsigned char buf[kVexaMaxPacketBytes];
    int checked = 0;
    for (const SimProcessorDef& proc : model->processors) {
        for (const SimModuleDef& mod : proc.modules) {
            const int P = int(mod.props.size());
            EXPECT_EQ(f.PropCount(proc.id, mod.id), P);
            for (int id = 0; id < P; ++id) {
                ASSERT_TRUE(f.PropPkt(proc.id, mod.id, quint16(id), buf)) << int(mod.id) << "." << id;
                const QByteArray got = PacketBytes(buf);
                // The header is the processor's acknowledgement stamp.
                EXPECT_EQ(got.mid(12), mod.props[size_t(id)].mid(12));
                EXPECT_EQ(got.size(), mod.props[size_t(id)].size());
                EXPECT_EQ(buf[1], proc.id);
                EXPECT_EQ(buf[2], mod.id);
                EXPECT_EQ(f.PropPktSize(proc.id, mod.id, quint16(id)), got.size());
                ++checked;
            }
            // Valid ids run from 0 to P - 1, so P is the first one that must be refused. Each
            // accessor is tried at this edge because an off-by-one would read past the module's
            // properties.
            EXPECT_TRUE(f.PropExists(proc.id, mod.id, quint16(P - 1)));
            EXPECT_FALSE(f.PropExists(proc.id, mod.id, quint16(P)));
            EXPECT_TRUE(f.EntityExists(proc.id, mod.id, quint16(P - 1)));
            EXPECT_FALSE(f.EntityExists(proc.id, mod.id, quint16(P)));
            EXPECT_EQ(f.PropPktSize(proc.id, mod.id, quint16(P)), 0);
            EXPECT_EQ(f.PropCtlg(proc.id, mod.id, quint16(P)), nullptr);
            EXPECT_EQ(f.PropChangeCount(proc.id, mod.id, quint16(P)), 0u);
            EXPECT_FALSE(f.PropPkt(proc.id, mod.id, quint16(P), buf));
        }
    }
    // Guards against passing with nothing compared, as an empty model would skip the loops
    // altogether.
    EXPECT_GT(checked, 300);
}

TEST(VexaCacheModel, PropertyAccessorsFollowARewrite)
{
    auto f = SmallFixture();
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
    // The lookup gives 0 for an unknown name. That is never a valid result here, because id 0
    // belongs to the module descriptor.
    const quint16 id = model->Processor(1)->Module(1)->names.value(QStringLiteral("sigOn[4]"));
    ASSERT_NE(id, 0);
    const quint32 guid = Guid(1, 1, id);
    EXPECT_EQ(f->PropChangeCount(guid), 0u);
    EXPECT_EQ(f->PropTimeStamp(guid), 0u);

    // The rewrite needs a complete packet: offset 4 holds the time, 8 to 11 the address
    // (processor, module and id), 14 the flags, and the value starts at kVexaValueOffset.
    QByteArray pkt = model->Processor(1)->Module(1)->props[id];
    TP::Put8(pkt, 0 + 8, 1);
    TP::Put8(pkt, 9, 1);
    TP::Put16(pkt, 10, id);
    TP::Put32(pkt, 4, 12345);
    TP::Put16(pkt, 14, 0x0204);
    TP::Put8(pkt, kVexaValueOffset, 1);
    const quint32 procCounter = f->MasterW()->procChangeCounters[1];
    ASSERT_TRUE(f->RewriteProperty(pkt));
    // One rewrite moves the property's counter by two: odd when it begins, even again when it
    // ends. The processor's counter moves by just one.
    EXPECT_EQ(f->PropChangeCount(guid), 2u);
    EXPECT_EQ(f->MasterW()->procChangeCounters[1], procCounter + 1);
    EXPECT_EQ(f->PropTimeStamp(guid), 12345u);
    EXPECT_EQ(f->PropFlags(guid), 0x0204);
    EXPECT_EQ(f->PropFlags(0u), 0);
    ASSERT_NE(f->PropSHMEM(guid), nullptr);
    // The property part begins 12 bytes into the packet, and both calls point into the same shared
    // memory.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(f->PropSHMEM(guid)),
              reinterpret_cast<const unsigned char*>(f->PropPktSHMEM(guid)) + 12);
    EXPECT_EQ(f->PropCtlg(guid)->changeCount, 2u);

    unsigned char buf[kVexaMaxPacketBytes];
    // The filler makes a write beyond the copied part visible.
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_TRUE(f->Prop(guid, buf));
    // Prop copies from packet offset 12 on, so offsets in buf are smaller by 12. For a 20-byte
    // packet the copy covers indexes 0 to 7, and index 8 must still hold the filler.
    EXPECT_EQ(buf[0], kVexaVendor);
    EXPECT_EQ(buf[1], Vexa::TypeBool);
    EXPECT_EQ(buf[4], 1);  // the value
    EXPECT_EQ(buf[pkt.size() - 12], 0xEE);  // nothing past the property part

    // The caller owns the wrapper that PropWrapper returns, hence the unique_ptr.
    std::unique_ptr<VexaProp> wrapper(f->PropWrapper(guid));
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->Type(), Vexa::TypeBool);
    EXPECT_EQ(wrapper->ID(), id);
    EXPECT_EQ(wrapper->PacketByteCount(), pkt.size());

    // A larger packet does not fit the slot.
    QByteArray larger = pkt + QByteArray(8, '\0');
    // Byte 0 holds the packet size in 4-byte words, so 28 bytes give 7. It is set to match the new
    // length so that the refusal is due to the size alone.
    larger[0] = char(larger.size() / 4);
    EXPECT_FALSE(f->RewriteProperty(larger));
    // A refused rewrite must not touch the counter, or readers would see a change that never took
    // place.
    EXPECT_EQ(f->PropChangeCount(guid), 2u);
}

TEST(VexaCacheModel, MissingEntitiesAreReportedByTheCopyingCalls)
{
    auto f = SmallFixture();
    LogCapture log;
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(f->PropPkt(1, 1, 0, nullptr));
    EXPECT_FALSE(f->PropPkt(9, 1, 0, buf));
    EXPECT_FALSE(f->PropPkt(1, 9, 0, buf));
    EXPECT_FALSE(f->PropPkt(255, 0, 0, buf));
    EXPECT_EQ(f->PropPktSHMEM(1, 77, 0), nullptr);
    EXPECT_EQ(f->PropWrapper(1, 77, 0), nullptr);
    EXPECT_TRUE(log.Has("bool VexaCache::PropPkt(quint8, quint8, quint16, quint8 *) const ---> processor [9] does not exist!"));
    EXPECT_TRUE(log.Has("---> module [9] in processor [1] does not exist!"));
    EXPECT_TRUE(log.Has("---> processor [255] does not exist!"));
    EXPECT_TRUE(log.Has("PropPktSHMEM(quint8, quint8, quint16) const ---> module [77] in processor [1] does not exist!"));
    // A null buffer is refused before anything is looked at.
    const QList<QByteArray> entries = log.Entries();
    // Of the four failing PropPkt calls three leave an entry, the null buffer none. The opening
    // bracket in the search text keeps entries of PropPktSHMEM out of the count.
    int errors = 0;
    for (const QByteArray& e : entries)
        errors += e.contains("PropPkt(quint8") ? 1 : 0;
    EXPECT_EQ(errors, 3);
}

TEST(VexaCacheModel, ProcessorDescriptorDrivesCountsSyncAndHardwareError)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    SimModuleDef* m0 = model->Processor(1)->Module(0);
    const quint16 pdId = model->Processor(1)->ProcessorDescId();
    QByteArray& pd = m0->props[pdId];
    // Three active modules plus module 0 make 4 expected, while the model still brings 3. The
    // processor must then count as not fully discovered.
    TP::Put16(pd, 18, 3);                              // active modules
    TP::Put8(pd, 533, Vexa::SyncMaster);               // sync role
    TP::Put16(pd, 534, 7);                             // sync errors
    TP::Put16(pd, 14, Vexa::FlagHardwareError);        // flags
    VexaCatalogFixture f;
    ASSERT_TRUE(f.LoadModel(*model));
    EXPECT_EQ(f.ModuleCountExpected(1), 4u);
    EXPECT_EQ(f.ProcIsDiscoverd(1), 0);  // three of four modules
    EXPECT_FALSE(f.ProcsFullyDiscovered());
    EXPECT_TRUE(f.ProcSynkOk(1));
    EXPECT_TRUE(f.ProcHasHwErr(1));

    // 7 sync errors still pass and 8 do not, so these two values pin the limit. The flags are
    // cleared along with it to show that the hardware error goes away too.
    TP::Put16(pd, 534, 8);
    TP::Put16(pd, 14, 0);
    VexaCatalogFixture g;
    ASSERT_TRUE(g.LoadModel(*model));
    EXPECT_FALSE(g.ProcSynkOk(1));
    EXPECT_FALSE(g.ProcHasHwErr(1));

    // Without the processor descriptor the count cannot be told.
    m0->props[pdId].clear();
    // An emptied packet is loaded as a property that is not stored. The count becomes unknown and
    // the hardware error is reported again, as in a cache without catalogs.
    VexaCatalogFixture h;
    ASSERT_TRUE(h.LoadModel(*model));
    EXPECT_EQ(h.ModuleCountExpected(1), 0xFFFFFFFFu);
    EXPECT_EQ(h.ProcDescriptorSHMEM(1), nullptr);
    EXPECT_TRUE(h.ProcHasHwErr(1));
}

TEST(VexaCacheModel, SoftwareVersionCheck)
{
    struct Row
    {
        const char* version;
        bool ok;
    };
    // The accepted rows have major 1, minor 14 and a dot after the minor. "1.14." passes with
    // nothing behind the dot while "1.14" fails, and "01.014.5" passes because the parts are
    // compared as numbers and not as text.
    const Row rows[] = {{"1.14.0", true},  {"1.14.2.7", true}, {"1.14", false},  {"1.13.9", false},
                        {"2.14.0", false}, {"1.14.", true},     {"1.x.0", false}, {"", false},
                        {"01.014.5", true}};
    VexaCatalogFixture f;
    quint8 p = 1;
    for (const Row& row : rows)
        AddVersionedProcessor(f, p++, QString::fromLatin1(row.version));
    // Starting again at 1 pairs the rows with the processor ids handed out in the loop above.
    p = 1;
    for (const Row& row : rows) {
        EXPECT_EQ(f.ProcSwVer(quint32(p) << 24), QString::fromLatin1(row.version));
        EXPECT_EQ(f.ProcSwIsOk(quint32(p) << 24), row.ok) << row.version;
        ++p;
    }
    // The switch is static and thus shared by all caches in the process. It has to be put back, or
    // version checks in later tests would pass regardless. While it is on, even the absent
    // processor 200 is accepted.
    VexaCache::IgnoreInstSwVer = true;
    EXPECT_TRUE(f.ProcSwIsOk(quint32(200) << 24));
    VexaCache::IgnoreInstSwVer = false;
    EXPECT_FALSE(f.ProcSwIsOk(quint32(200) << 24));
}

TEST(VexaCacheModel, ClockOnlineAndHeartbeat)
{
    auto f = SmallFixture();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The third argument is the wall clock time of the last update. An age of 400 ms counts as
    // online and 500 ms does not, so the limit lies between them. The time the test itself takes
    // adds to the age.
    f->SetProcClock(1, 900000, now - 400);
    EXPECT_EQ(f->ProcClock(1), 900000u);
    EXPECT_TRUE(f->ProcIsOnline(1));
    f->SetProcClock(1, 900000, now - 500);
    EXPECT_FALSE(f->ProcIsOnline(1));
    EXPECT_FALSE(f->ProcIsOnline(2));
    f->SetHeartbeat(1, 17, 4500);
    EXPECT_EQ(f->ProcHeartBeatCnt(1), 17u);
    EXPECT_EQ(f->ProcHeartBeatTime(1), 4500u);
}

TEST(VexaCacheModel, DiscoveryNeedsEveryProcessorComplete)
{
    VexaCatalogFixture f;
    // A cache without processors is not fully discovered, so an empty list does not pass as
    // complete.
    EXPECT_FALSE(f.ProcsFullyDiscovered());
    ASSERT_TRUE(f.LoadModel(QStringLiteral("small")));
    EXPECT_TRUE(f.ProcsFullyDiscovered());
    ASSERT_TRUE(f.AddProcessor(5));
    EXPECT_EQ(f.ProcRunState(5), Vexa::RunStateLoading);
    EXPECT_EQ(f.ProcCount(), 2);
    EXPECT_FALSE(f.ProcsFullyDiscovered());
    // Processor 5 has no modules yet. ProcCount includes it, but ProcIDs leaves it out, so the
    // length of the list cannot stand in for the count.
    EXPECT_EQ(f.ProcIDs(), QList<quint8>{1});
}
