// The saver catalog on a catalog in ordinary memory: entries, the request
// handling of the catalog server, the file-save cache's queries, local savers
// and thread stops; and the file-save settings record.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRegularExpression>

#include <cstring>
#include <memory>

#include "CorvaneFileSaveCache.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaveSettings.h"
#include "FileSaverCatalog.h"
#include "TestFileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

namespace {

const QHostAddress kLocal(QStringLiteral("127.0.0.1"));

std::unique_ptr<FileSaverCatalog> NewCatalog()
{
    std::unique_ptr<FileSaverCatalog> c(new FileSaverCatalog);
    std::memset(c.get(), 0, sizeof(FileSaverCatalog));
    return c;
}

FileSaverCtlgEntry NewRequest(QString uuid, quint8 status = 1, quint16 trialId = 100, quint8 owner = 5)
{
    FileSaverCtlgEntry e;
    e.Init(trialId, QStringLiteral("FileSaverMem_%1").arg(uuid), uuid, QStringLiteral("label ") + uuid, status);
    e.ownerAppId = owner;
    return e;
}

FileSaverCtlgEntry StatusRequest(QString uuid, quint8 status, quint8 owner = 5)
{
    FileSaverCtlgEntry e;
    std::memset(&e, 0, sizeof(e));
    e.SetUUID(uuid);
    e.status = status;
    e.ownerAppId = owner;
    return e;
}

void Send(FileSaverCatalog* c, const FileSaverCtlgEntry& e, const QHostAddress& from = kLocal)
{
    CorvaneFileSaveServer::HandleSaverRequest(c, reinterpret_cast<const char*>(&e), qint64(sizeof(e)), from);
}

// A cache over a catalog in ordinary memory.
class HeapCache : public CorvaneFileSaveCache
{
public:
    HeapCache(VexaCache* cache, FileSaverCatalog* ctlg) : CorvaneFileSaveCache(cache, nullptr) { mCtlg = ctlg; }
    ~HeapCache() override { mCtlg = nullptr; }
    bool RegisterFileSaver(FileSaver* saver) override
    {
        StoreSaverLocally(saver);
        return true;
    }
    void Update() override { UpdateCache(); }
    void Detach() { mCtlg = nullptr; }
};

TEST(SaverCatalog, ReserveAndFind)
{
    auto c = NewCatalog();
    const QString u63(63, QLatin1Char('u'));
    const QString u64(64, QLatin1Char('u'));
    EXPECT_EQ(c->ReserveEntry(u64), nullptr);
    FileSaverCtlgEntry* e = c->ReserveEntry(u63);
    ASSERT_EQ(e, &c->entries[0]);
    EXPECT_EQ(+e->status, 0);
    EXPECT_EQ(e->UUID(), u63);
    // Reserved but free: not found.
    EXPECT_FALSE(c->HasSaver(u63));
    e->status = Corvane::CtlgEntryRunning;
    EXPECT_TRUE(c->HasSaver(u63));
    EXPECT_FALSE(c->HasSaver(u63.toUpper()));
    EXPECT_FALSE(c->HasSaver(u63.left(62)));
    e->status = Corvane::CtlgEntryRemoved;
    EXPECT_FALSE(c->HasSaver(u63));

    for (int i = 0; i < 32; ++i)
        c->entries[i].status = Corvane::CtlgEntryIdle;
    EXPECT_EQ(c->ReserveEntry(QStringLiteral("x")), nullptr);
    std::memset(&c->entries[7], 0, sizeof(FileSaverCtlgEntry));
    EXPECT_EQ(c->ReserveEntry(QStringLiteral("x")), &c->entries[7]);
}

TEST(SaverCatalog, EntryInitCutsLongTexts)
{
    FileSaverCtlgEntry e;
    std::memset(&e, 0x55, sizeof(e));
    gAppID = 0x1234;
    e.Init(77, QString(300, QLatin1Char('k')), QString(), QString(400, QLatin1Char('l')), 2);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.ownerAppId, 0x34);  // low 8 bits of the application id
    EXPECT_EQ(e.trialId, 77);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9a-f-]{36}\\}$")).match(e.UUID()).hasMatch()) << e.UUID().toStdString();
    EXPECT_EQ(reinterpret_cast<quint8*>(&e)[323], 0);
    EXPECT_EQ(e.Label(), QString(255, QLatin1Char('l')));
    EXPECT_EQ(reinterpret_cast<quint8*>(&e)[451], 0);
    EXPECT_EQ(e.Key(), QString(127, QLatin1Char('k')));
    gAppID = 0;
}

TEST(SaverCatalog, ServerHandlesRequests)
{
    auto c = NewCatalog();
    Send(c.get(), NewRequest(QStringLiteral("a"), 2));
    ASSERT_TRUE(c->HasSaver(QStringLiteral("a")));
    FileSaverCtlgEntry* a = c->SaverInfo(QStringLiteral("a"));
    EXPECT_EQ(+a->status, 2);
    EXPECT_EQ(+a->ownerAppId, 5);
    EXPECT_EQ(+a->trialId, 100);
    EXPECT_EQ(a->Label(), QStringLiteral("label a"));
    EXPECT_EQ(a->Key(), QStringLiteral("FileSaverMem_a"));
    EXPECT_EQ(+c->addedCount, 1u);
    EXPECT_EQ(+c->changeCount, 1u);

    struct Row
    {
        const char* name;
        FileSaverCtlgEntry req;
        int size;
        QHostAddress from;
        int statusAfter;  // of entry a
    };
    const Row rows[] = {
        {"2 -> 2 refused", StatusRequest("a", 2), 452, kLocal, 2},
        {"2 -> 0 refused", StatusRequest("a", 0), 452, kLocal, 2},
        {"2 -> 7 refused", StatusRequest("a", 7), 452, kLocal, 2},
        {"foreign owner refused", StatusRequest("a", 1, 6), 452, kLocal, 2},
        {"451 bytes", StatusRequest("a", 1), 451, kLocal, 2},
        {"453 bytes", StatusRequest("a", 1), 453, kLocal, 2},
        {"not from 127.0.0.1", StatusRequest("a", 1), 452, QHostAddress(QStringLiteral("127.0.0.2")), 2},
        {"not IPv4", StatusRequest("a", 1), 452, QHostAddress(QStringLiteral("::1")), 2},
        {"2 -> 1", StatusRequest("a", 1), 452, kLocal, 1},
        {"1 -> 1 refused", StatusRequest("a", 1), 452, kLocal, 1},
        {"1 -> 2", StatusRequest("a", 2), 452, kLocal, 2},
    };
    std::vector<char> buffer(1024, 0);
    for (const Row& r : rows) {
        std::memcpy(buffer.data(), &r.req, sizeof(r.req));
        CorvaneFileSaveServer::HandleSaverRequest(c.get(), buffer.data(), r.size, r.from);
        ASSERT_TRUE(c->HasSaver(QStringLiteral("a"))) << r.name;
        EXPECT_EQ(c->SaverInfo(QStringLiteral("a"))->status, r.statusAfter) << r.name;
        EXPECT_EQ(+c->addedCount, 1u) << r.name;
        EXPECT_EQ(+c->changeCount, 1u) << r.name;
    }

    Send(c.get(), StatusRequest("a", 3));
    EXPECT_FALSE(c->HasSaver(QStringLiteral("a")));
    const FileSaverCtlgEntry zero = {};
    EXPECT_EQ(std::memcmp(&c->entries[0], &zero, sizeof(zero)), 0);
    EXPECT_EQ(+c->addedCount, 1u);
}

TEST(SaverCatalog, NewEntryRequestsMustDescribeASaver)
{
    auto c = NewCatalog();
    FileSaverCtlgEntry noKey = NewRequest(QStringLiteral("k"));
    std::memset(noKey.key, 0, sizeof(noKey.key));
    const FileSaverCtlgEntry bad[] = {
        NewRequest(QStringLiteral("s0"), 0), NewRequest(QStringLiteral("s3"), 3), NewRequest(QStringLiteral("s9"), 9),
        NewRequest(QStringLiteral("t0"), 1, 0), noKey, StatusRequest(QString(), 1),
    };
    for (const FileSaverCtlgEntry& e : bad)
        Send(c.get(), e);
    EXPECT_EQ(+c->addedCount, 0u);
    for (const FileSaverCtlgEntry& e : c->entries)
        EXPECT_EQ(e.status, 0);
}

TEST(SaverCatalog, ThirtyThirdSaverIsRefusedUntilASlotIsFreed)
{
    auto c = NewCatalog();
    for (int i = 0; i < 32; ++i)
        Send(c.get(), NewRequest(QStringLiteral("saver-%1").arg(i), 1, quint16(100 + i)));
    EXPECT_EQ(+c->addedCount, 32u);
    Send(c.get(), NewRequest(QStringLiteral("saver-32")));
    EXPECT_FALSE(c->HasSaver(QStringLiteral("saver-32")));
    EXPECT_EQ(+c->addedCount, 32u);

    Send(c.get(), StatusRequest(QStringLiteral("saver-4"), 3));
    Send(c.get(), NewRequest(QStringLiteral("saver-32")));
    EXPECT_EQ(c->SaverInfo(QStringLiteral("saver-32")), &c->entries[4]);
    // A request after removal is a new-entry request again.
    Send(c.get(), NewRequest(QStringLiteral("saver-4")));
    EXPECT_FALSE(c->HasSaver(QStringLiteral("saver-4")));  // no room
}

class SaveCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctlg = NewCatalog();
        fsc.reset(new HeapCache(&vexa, ctlg.get()));
    }
    void Add(QString uuid, quint8 status, quint16 trialId, quint8 owner, QString key = QString())
    {
        ASSERT_TRUE(CorvaneFileSaveServer::AddSaverToCatalog(
            ctlg.get(), status, owner, trialId, uuid, QStringLiteral("L-") + uuid,
            key.isEmpty() ? QStringLiteral("FileSaverMem_%1").arg(uuid) : key));
    }

    VexaCatalogFixture vexa;
    std::unique_ptr<FileSaverCatalog> ctlg;
    std::unique_ptr<HeapCache> fsc;
};

TEST_F(SaveCache, QueriesOverTheCatalog)
{
    Add("a", 1, 10, 3);
    Add("b", 2, 20, 4);
    Add("c", 1, 30, 3);
    ctlg->entries[1].status = 3;  // being removed: not listed
    std::strcpy(ctlg->entries[5].uuid, "ghost");  // free entry with text

    EXPECT_TRUE(fsc->Exists("a"));
    EXPECT_FALSE(fsc->Exists("b"));
    EXPECT_FALSE(fsc->Exists("ghost"));
    EXPECT_EQ(fsc->Label("a"), QStringLiteral("L-a"));
    EXPECT_EQ(fsc->Status("c"), 1);
    EXPECT_EQ(fsc->OwnerID("c"), 3);
    EXPECT_EQ(fsc->TrialID("c"), 30);
    EXPECT_EQ(fsc->ShmemKey("c"), QStringLiteral("FileSaverMem_c"));

    struct Missing
    {
        const char* uuid;
    };
    for (const char* u : {"b", "ghost", "nobody"}) {
        EXPECT_EQ(fsc->Status(u), 4) << u;
        EXPECT_EQ(fsc->OwnerID(u), 255) << u;
        EXPECT_EQ(fsc->TrialID(u), 0) << u;
        EXPECT_TRUE(fsc->Label(u).isEmpty()) << u;
        EXPECT_TRUE(fsc->ShmemKey(u).isEmpty()) << u;
    }
    EXPECT_EQ(fsc->SaverUUIDs(255), (QStringList{"a", "c"}));
    EXPECT_EQ(fsc->SaverUUIDs(3), (QStringList{"a", "c"}));
    EXPECT_TRUE(fsc->SaverUUIDs(4).isEmpty());
    EXPECT_EQ(fsc->SaverCount(), 2);
    EXPECT_EQ(fsc->CtlgShmemKey("{p}"), QStringLiteral("{p}_KEY_SHMEM_FileSaverCatalog"));

    fsc->Detach();
    EXPECT_FALSE(fsc->Exists("a"));
    EXPECT_EQ(fsc->Status("a"), 4);
    EXPECT_TRUE(fsc->SaverUUIDs().isEmpty());
    EXPECT_EQ(fsc->SaverCount(), 0);
    EXPECT_EQ(fsc->ActiveRecCount(), 0);
    EXPECT_TRUE(fsc->ShmemKey("a").isEmpty());
    EXPECT_TRUE(fsc->StopThread("a", true));
    EXPECT_EQ(fsc->PropPkts("a"), nullptr);
}

TEST_F(SaveCache, ScanOfACatalogThatKeepsChangingReturnsTheThirdPass)
{
    Add("a", 1, 10, 3);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            __atomic_fetch_add(&ctlg->changeCount, 1u, __ATOMIC_RELEASE);
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(fsc->SaverUUIDs(), QStringList{"a"});
    stop = true;
    writer.join();
}

TEST_F(SaveCache, PropertyBlocksOfOtherSaversAreMappedOnce)
{
    TestFileSaver other(&vexa, 500);
    Add(other.UUID(), 2, 500, 9, other.MemBlockName());
    FileSaver::PropTable* table = fsc->PropPkts(other.UUID());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), 198);
    EXPECT_EQ(fsc->PropPkts(other.UUID()), table);
    EXPECT_EQ(fsc->SelectionDescPkts(other.UUID()).size(), 32);

    // Recording means any status but stopped and stop requested.
    VexaRecordTrialDesc* desc = other.TrialDesc();
    const struct
    {
        quint32 status;
        bool recording;
    } rows[] = {{1, false}, {2, true}, {3, true}, {4, false}, {5, true}, {6, true}, {7, true}};
    for (const auto& r : rows) {
        desc->status = r.status;
        EXPECT_EQ(fsc->IsRecording(other.UUID()), r.recording) << r.status;
        EXPECT_EQ(fsc->ActiveRecCount(), r.recording ? 1 : 0) << r.status;
    }
    ctlg->entries[0].status = 1;  // thread not running: not an active recording
    EXPECT_EQ(fsc->ActiveRecCount(), 0);

    std::unique_ptr<QSharedMemory> rw(fsc->SaverShmem(other.UUID(), QSharedMemory::ReadWrite));
    ASSERT_TRUE(rw);
    EXPECT_EQ(rw->size() >= FileSaver::PropBlockSize(), true);
    VexaCache::DetachShmem(rw.get());
}

TEST_F(SaveCache, InvalidBlockIsNotKept)
{
    TestFileSaver other(&vexa, 600);
    Add(other.UUID(), 1, 600, 9, other.MemBlockName());
    FileSaver::BlkProp(600, other.Props(), 610)->count = 99;
    EXPECT_EQ(fsc->PropPkts(other.UUID()), nullptr);
    EXPECT_EQ(fsc->PropPkts(other.UUID()), nullptr);  // tried afresh, refused again
    FileSaver::BlkProp(600, other.Props(), 610)->count = 0;
    EXPECT_NE(fsc->PropPkts(other.UUID()), nullptr);
    // A key that names no segment.
    Add("nokey", 1, 700, 9, QStringLiteral("FileSaverMem_nowhere"));
    EXPECT_EQ(fsc->PropPkts("nokey"), nullptr);
    EXPECT_FALSE(fsc->IsRecording("nokey"));
}

TEST_F(SaveCache, LocalSaversByUuidAndTrialId)
{
    auto* s1 = new TestFileSaver(&vexa, 1000, {}, "one", Corvane::MemHeap);
    auto* s2 = new TestFileSaver(&vexa, 1100, {}, "two", Corvane::MemHeap);
    auto* s3 = new TestFileSaver(&vexa, 65500, {}, "three", Corvane::MemHeap);
    fsc->RegisterFileSaver(s2);
    fsc->RegisterFileSaver(s1);
    fsc->RegisterFileSaver(s3);
    EXPECT_TRUE(fsc->IsLocal(s1->UUID()));
    EXPECT_EQ(fsc->LocalSaver(s2->UUID()), s2);
    EXPECT_EQ(fsc->LocalSaver(quint16(1100)), s2);
    EXPECT_EQ(fsc->LocalSaver(quint16(1101)), nullptr);
    EXPECT_EQ(fsc->FirstSaver(), s1);
    EXPECT_EQ(fsc->LocalTrialIDs().keys(), (QList<quint16>{1000, 1100, 65500}));

    const struct
    {
        quint16 prop;
        quint16 trial;
    } rows[] = {{999, 0},    {1000, 1000}, {1099, 1000}, {1100, 1000},  // overlap: the lower trial id
                {1197, 1000}, {1198, 1100}, {1297, 1100}, {1298, 0},
                {65500, 65500}, {161, 65500}, {162, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(fsc->LocalTrialID(r.prop), r.trial) << r.prop;
        EXPECT_EQ(fsc->IsLocalSaverProp(r.prop), r.trial != 0) << r.prop;
    }
    EXPECT_EQ(fsc->RecordingCount(), 0);
    s2->TrialDesc()->status = 5;
    EXPECT_EQ(fsc->RecordingCount(), 1);
    EXPECT_EQ(fsc->RunningCount(), 0);
    s1->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return s1->RunFlag(); }, 5000));
    EXPECT_EQ(fsc->RunningCount(), 1);
    fsc.reset();  // stops and deletes the savers
}

TEST_F(SaveCache, StopThreadOfALocalSaver)
{
    auto* saver = new TestFileSaver(&vexa, 1000, {}, "local", Corvane::MemHeap);
    fsc->RegisterFileSaver(saver);
    Add(saver->UUID(), 1, 1000, quint8(gAppID));
    saver->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return saver->RunFlag(); }, 5000));
    EXPECT_TRUE(fsc->StopThread(saver->UUID(), false));
    EXPECT_TRUE(saver->wait(1000));
    EXPECT_TRUE(fsc->StopThread(saver->UUID(), true));  // not running: nothing to do
}

TEST_F(SaveCache, ASaverThatDoesNotStopIsLeftAlive)
{
    auto* saver = new TestFileSaver(&vexa, 1000, {}, "stubborn", Corvane::MemHeap);
    std::unique_ptr<TestFileSaver> keeper(saver);
    fsc->RegisterFileSaver(saver);
    Add(saver->UUID(), 2, 1000, quint8(gAppID));
    saver->ignoreStop = true;
    saver->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return saver->RunFlag(); }, 5000));
    EXPECT_TRUE(fsc->StopThread(saver->UUID(), true));
    EXPECT_TRUE(saver->isRunning());
    // The cache goes; the running saver is neither terminated nor deleted.
    fsc.reset();
    EXPECT_TRUE(saver->isRunning());
    saver->ignoreStop = false;
    EXPECT_TRUE(saver->wait(5000));
}

TEST_F(SaveCache, StopThreadRequestForAnotherProcessesSaver)
{
    Add("remote", 2, 4000, 42);
    std::vector<quint8> buf(CorvaneFileSaveCache::StopThreadRequestBytes, 0xCC);
    VexaConfigPacket* pkt = reinterpret_cast<VexaConfigPacket*>(buf.data());
    EXPECT_FALSE(fsc->FillStopThreadRequest(pkt, "nobody"));
    ASSERT_TRUE(fsc->FillStopThreadRequest(pkt, "remote"));
    EXPECT_EQ(buf[0], 0xCC);  // bytes 12 on only
    quint32 type = 0;
    std::memcpy(&type, buf.data() + 12, 4);
    EXPECT_EQ(type, 12u);
    EXPECT_EQ(std::memcmp(buf.data() + 16, &ctlg->entries[0], 452), 0);
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(buf.data() + 20)), QStringLiteral("remote"));
}

TEST(FileSaveSettingsRecord, DefaultsAndCopies)
{
    FileSaveSettings d;
    EXPECT_EQ(d.firstNumber, 0);
    EXPECT_TRUE(d.firstText.isEmpty());
    EXPECT_TRUE(d.firstFlag);
    EXPECT_EQ(d.secondNumber, 1);
    EXPECT_EQ(d.thirdNumber, 4);
    EXPECT_FALSE(d.fourthFlag);
    EXPECT_EQ(d.realValue, 100.0f);
    EXPECT_TRUE(d.numberList.isEmpty());

    FileSaveSettings s;
    s.firstNumber = 7;
    s.secondText = QStringLiteral("two");
    s.thirdFlag = true;
    s.realValue = 2.5f;
    s.numberList = {1, 2, 3};
    auto same = [](const FileSaveSettings& a, const FileSaveSettings& b) {
        return a.firstNumber == b.firstNumber && a.secondText == b.secondText && a.thirdFlag == b.thirdFlag &&
               a.realValue == b.realValue && a.numberList == b.numberList && a.thirdNumber == b.thirdNumber;
    };
    const FileSaveSettings& cs = s;
    FileSaveSettings byRef(s), byConstRef(cs), byPtr(&s), byConstPtr(&cs);
    EXPECT_TRUE(same(byRef, s));
    EXPECT_TRUE(same(byConstRef, s));
    EXPECT_TRUE(same(byPtr, s));
    EXPECT_TRUE(same(byConstPtr, s));
    FileSaveSettings fromNull(static_cast<FileSaveSettings*>(nullptr));
    EXPECT_TRUE(same(fromNull, d));

    FileSaveSettings assigned;
    assigned = s;
    EXPECT_TRUE(same(assigned, s));
    FileSaveSettings& alias = assigned;
    assigned = alias;
    EXPECT_TRUE(same(assigned, s));
    assigned.CopyOther(static_cast<const FileSaveSettings*>(nullptr));
    EXPECT_TRUE(same(assigned, s));
    assigned.SetToDefaults();
    EXPECT_TRUE(same(assigned, d));
}

} // namespace
