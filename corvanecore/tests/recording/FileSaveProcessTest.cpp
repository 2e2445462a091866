// Recording control across processes and on the catalog port: a saver block
// written by another process, a rewrite storm and a writer killed mid-write,
// an independent reader of a dumped block, and the catalog server on
// 127.0.0.1:10000 serving managers, its own savers and bad datagrams.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <signal.h>

#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaverCatalog.h"
#include "SaverBlockMarks.h"
#include "SaverPeer.h"
#include "TestFileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

namespace {

// Checks that programs sharing a saver's block or the catalog agree on its contents. The block
// tests let a SaverPeer write the segment, attach to it read-only through Segment and read it
// through a property table that points into the mapping, so a Segment has to outlive its table.
// The catalog tests run a CorvaneFileSaveServer on a ServerThread, reach it by datagram or through
// a CorvaneFileSaveManager, and read the outcome from the shared catalog. As the server works on
// its own thread, they poll for results or send a marker request last.
struct Segment
{
    explicit Segment(QSharedMemory* s) : segment(s) {}
    ~Segment()
    {
        if (segment) {
            VexaCache::DetachShmem(segment);
            delete segment;
        }
    }
    QSharedMemory* segment;
};

TEST(SaverBlockProcesses, BlockWrittenByAnotherProcessReadsTheSame)
{
    const QString key = QStringLiteral("FileSaverMem_") + QUuid::createUuid().toString();
    SaverPeer peer;
    ASSERT_TRUE(peer.Start({QStringLiteral("block"), key, QStringLiteral("2000")}));
    Segment seg(VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly));
    ASSERT_TRUE(seg.segment);
    std::unique_ptr<FileSaver::PropTable> props(
        FileSaver::PropsFromData(static_cast<quint8*>(seg.segment->data()), seg.segment->size(), 2000));
    EXPECT_TRUE(FileSaver::VerifyProps(*props, 2000).isEmpty());

    // The same block made here, byte for byte.
    VexaCache cache(QStringLiteral("here"), 9);
    std::vector<quint8> mine(static_cast<size_t>(FileSaver::PropBlockSize()));
    // WriteProps hands back the table of the block it just laid out and Apply sets the peer's
    // marks through it, so the comparison below can take in the whole block rather than chosen
    // fields.
    SaverMarks::Apply(2000, FileSaver::WriteProps(2000, mine.data(), &cache));
    EXPECT_EQ(std::memcmp(seg.segment->constData(), mine.data(), mine.size()), 0);

    std::vector<quint8> buf(1024);
    // The calls below share buf as the place for their copies, so d has to be read out before the
    // next call overwrites it.
    const VexaRecordTrialDesc* d = FileSaver::TrialDesc(2000, *props, buf.data());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->filePath, "/data/peer/run");
    EXPECT_EQ(quint32(d->status), 3u);
    EXPECT_STREQ(FileSaver::ExtInfo(2000, *props, 0, buf.data())->value, "peer comment");
    EXPECT_STREQ(FileSaver::CurFileName(2000, *props, 1, buf.data())->value, "run.nev");
    EXPECT_EQ(quint16(FileSaver::DigTrig(2000, *props, 2, buf.data())->input), 4);
    EXPECT_EQ(qint32(FileSaver::DataGapCnt(2000, *props, buf.data())->value), 17);
    peer.process.closeWriteChannel();
    EXPECT_TRUE(peer.process.waitForFinished(10000));
    EXPECT_EQ(peer.process.exitCode(), 0);
}

// The writer's change counter is odd while a write is under way and even at rest. A copy that
// meets an odd counter has to be tried again, and after one second of that the reader returns
// null.
TEST(SaverBlockProcesses, CopiesNeverTearAndGiveUpWhenTheWriterDiesMidWrite)
{
    const QString key = QStringLiteral("FileSaverMem_") + QUuid::createUuid().toString();
    SaverPeer peer;
    ASSERT_TRUE(peer.Start({QStringLiteral("storm"), key, QStringLiteral("2000")}));
    Segment seg(VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly));
    ASSERT_TRUE(seg.segment);
    std::unique_ptr<FileSaver::PropTable> props(
        FileSaver::PropsFromData(static_cast<quint8*>(seg.segment->data()), seg.segment->size(), 2000));
    ASSERT_EQ(props->size(), 198);

    std::vector<quint8> buf(1024);
    int copies = 0, torn = 0, distinct = 0;
    quint32 last = 0;
    QElapsedTimer t;
    t.start();
    // Copies until they have seen the writer's progress, which a loaded
    // machine can hold back for long; then the writer stops mid-write.
    while ((copies <= 100 || distinct <= 10) && t.elapsed() < 30000) {
        const VexaRecordTrialDesc* d = FileSaver::TrialDesc(2000, *props, buf.data());
        if (d) {
            ++copies;
            if (!SaverMarks::StormIntact(d))
                ++torn;
            // Counts changes from one copy to the next, not unique values: copies holding 4, 4, 5,
            // 6 add three. A first copy of 0 adds nothing, as last starts at 0.
            if (d->autoStopSec != last) {
                ++distinct;
                last = d->autoStopSec;
            }
        }
    }
    peer.process.write("odd\n");
    // The answer confirms that the counter has been left odd. A kill sent earlier could land
    // between two writes and leave a block that still copies well.
    ASSERT_TRUE(peer.WaitLine("odd", 10000));
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 100);
    EXPECT_GT(distinct, 10);  // the copies saw the writer's progress

    // Killed with the counter odd: readers give up after one second.
    ::kill(pid_t(peer.process.processId()), SIGKILL);
    ASSERT_TRUE(peer.process.waitForFinished(5000));
    t.restart();
    EXPECT_EQ(FileSaver::TrialDesc(2000, *props, buf.data()), nullptr);
    EXPECT_GE(t.elapsed(), 990);
    EXPECT_LT(t.elapsed(), 2500);
}

TEST(SaverBlockProcesses, IndependentReaderAgreesWithTheLayout)
{
    VexaCache cache(QStringLiteral("dump"), 3);
    // Counted up from 65500, 198 properties would pass 65535 after 36 of them, so the second id
    // tries the layout at the end of the 16-bit range.
    for (quint16 trialId : {quint16(1000), quint16(65500)}) {
        std::vector<quint8> block(static_cast<size_t>(FileSaver::PropBlockSize()));
        ASSERT_EQ(FileSaver::WriteProps(trialId, block.data(), &cache).size(), 198);
        const QString path = QString::fromLocal8Bit(qgetenv("TMPDIR")) + QStringLiteral("/block.bin");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(block.data()), qint64(block.size()));
        f.close();
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {TestUtil::SourcePath(QStringLiteral("corvanecore/tests/recording/saver_block_reader.py")), path,
                      QString::number(trialId)});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
        EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("OK"));
    }
}

// The catalog server on its own thread, as the core process runs it. Calls
// and the thread's end are handed over through standard atomics and mutexes:
// Qt's own hand-overs (queued calls, wait()) happen inside Qt, out of the
// thread sanitizer's sight.
class ServerThread : public QThread
{
public:
    explicit ServerThread(VexaCache* cache) : mCache(cache) {}
    // Quitting the loop lets Serve delete the server on its own thread and return. The acquire
    // load pairs with the release store in run(), which makes what the thread wrote visible here;
    // the value itself is not used.
    ~ServerThread() override
    {
        quit();
        wait(10000);
        ended.load(std::memory_order_acquire);
    }
    bool StartServer()
    {
        start();
        // ready is set after a failed start too, so the server pointer tells the two apart.
        // Reading ready first also orders the read of that plain pointer after its write.
        return TestUtil::WaitUntil([&] { return ready.load(); }, 10000) && server;
    }
    // Runs f with the server on the server's thread (which looks for a call
    // every millisecond).
    void Call(const std::function<void(CorvaneFileSaveServer*)>& f)
    {
        std::unique_lock<std::mutex> lock(mCallMutex);
        // Just the address is passed on. It stays good because Call does not return until mCall is
        // null again, served or given up.
        mCall = &f;
        if (!mCalled.wait_for(lock, std::chrono::seconds(30), [&] { return mCall == nullptr; })) {
            // Clearing the pointer under the lock keeps ServeCall from running f after the caller
            // has gone. A call in progress cannot be cut off here: ServeCall holds the mutex until
            // f is done and has then set mCall to null.
            mCall = nullptr;
            ADD_FAILURE() << "the server thread did not take the call";
        }
    }

    CorvaneFileSaveServer* server = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> ended{false};

protected:
    void run() override
    {
        Serve();
        ended.store(true, std::memory_order_release);
    }

private:
    void Serve()
    {
        try {
            // The server is made here and not in the constructor so that, as a QObject, it belongs
            // to this thread, where its events are handled.
            server = new CorvaneFileSaveServer(mCache, nullptr);
        } catch (const CorvaneException&) {
            ready = true;
            return;
        }
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, server, &CorvaneFileSaveServer::Update);
        timer.start(5);
        QTimer calls;
        QObject::connect(&calls, &QTimer::timeout, [this] { ServeCall(); });
        calls.start(1);
        ready = true;
        exec();
        delete server;
    }
    // f runs with mCallMutex held, so it must not use Call itself: that would lock the same mutex
    // twice on one thread. Setting mCall to null is what the waiting caller's condition looks for.
    void ServeCall()
    {
        std::lock_guard<std::mutex> lock(mCallMutex);
        if (!mCall)
            return;
        (*mCall)(server);
        mCall = nullptr;
        mCalled.notify_all();
    }

    VexaCache* mCache;
    std::mutex mCallMutex;
    std::condition_variable mCalled;
    const std::function<void(CorvaneFileSaveServer*)>* mCall = nullptr;
};

class CatalogServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gAppID = 21;
        const QByteArray prefix = QUuid::createUuid().toString().toLatin1();
        // The byte added to the size takes the closing NUL along: a UUID in braces has 38
        // characters, so 39 bytes are copied. The catalog's key is built from this prefix, so it
        // has to be in place before the server thread starts.
        std::memcpy(vexa.MasterW()->fileSaverPrefix, prefix.constData(), size_t(prefix.size()) + 1);
        thread.reset(new ServerThread(&vexa));
        ASSERT_TRUE(thread->StartServer());
        manager.reset(new CorvaneFileSaveManager(&vexa, nullptr));
    }
    void TearDown() override
    {
        manager.reset();
        thread.reset();
        gAppID = 0;
    }
    static void SendRaw(const QByteArray& bytes, const QHostAddress& from = QHostAddress::LocalHost)
    {
        QUdpSocket s;
        ASSERT_TRUE(s.bind(from, 0));
        ASSERT_EQ(s.writeDatagram(bytes, QHostAddress::LocalHost, CorvaneFileSaveCache::CtlgPort), bytes.size());
    }
    static QByteArray Bytes(const FileSaverCtlgEntry& e)
    {
        return QByteArray(reinterpret_cast<const char*>(&e), int(sizeof(e)));
    }
    static FileSaverCtlgEntry NewReq(const QString& uuid, quint8 owner, quint8 status = 1, quint16 trialId = 300)
    {
        FileSaverCtlgEntry e;
        e.Init(trialId, QStringLiteral("FileSaverMem_") + uuid, uuid, QStringLiteral("remote"), status);
        // The owner is written after Init, so the entry claims the caller's choice whatever Init
        // put there.
        e.ownerAppId = owner;
        return e;
    }
    // A request about an entry already listed: it is matched by uuid and owner, and the trial id
    // stays 0. In the tests below, status 3 removes the entry.
    static FileSaverCtlgEntry StatusReq(const QString& uuid, quint8 owner, quint8 status)
    {
        FileSaverCtlgEntry e;
        std::memset(&e, 0, sizeof(e));
        e.SetUUID(uuid);
        e.ownerAppId = owner;
        e.status = status;
        return e;
    }

    VexaCatalogFixture vexa;
    std::unique_ptr<ServerThread> thread;
    std::unique_ptr<CorvaneFileSaveManager> manager;
};

TEST_F(CatalogServer, ManagerRegistersAndFollowsItsSaver)
{
    auto* saver = new TestFileSaver(&vexa, 3000, {}, QStringLiteral("panel saver"));
    const QString uuid = saver->UUID();
    ASSERT_TRUE(manager->RegisterFileSaver(saver));
    EXPECT_TRUE(manager->IsLocal(uuid));
    EXPECT_EQ(manager->OwnerID(uuid), 21);
    EXPECT_EQ(manager->TrialID(uuid), 3000);
    EXPECT_EQ(manager->Label(uuid), QStringLiteral("panel saver"));
    EXPECT_EQ(manager->Status(uuid), 1);
    EXPECT_EQ(manager->ShmemKey(uuid), saver->MemBlockName());
    EXPECT_FALSE(manager->RegisterFileSaver(saver));  // already listed

    // Thread start and stop reach the catalog through the server.
    saver->StartThread(QThread::NormalPriority);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager->Status(uuid) == 2; }, 5000));
    EXPECT_EQ(manager->RunningCount(), 1);
    EXPECT_TRUE(manager->StopThread(uuid, false));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager->Status(uuid) == 1; }, 5000));

    // Its block, mapped through the catalog like any other saver's.
    FileSaver::PropTable* table = manager->PropPkts(uuid);
    ASSERT_NE(table, nullptr);
    saver->TrialDesc()->status = 2;
    EXPECT_TRUE(manager->IsRecording(uuid));
    saver->TrialDesc()->status = 1;

    // Another manager of the same machine sees it too.
    CorvaneFileSaveManager panel(&vexa, nullptr);
    EXPECT_EQ(panel.SaverUUIDs(), QStringList{uuid});
    EXPECT_FALSE(panel.IsLocal(uuid));
}

TEST_F(CatalogServer, ServerAddsItsOwnSaversDirectly)
{
    auto* saver = new TestFileSaver(&vexa, 4000, {}, QStringLiteral("core saver"));
    // Atomics: the blocking call's hand-over happens inside Qt.
    std::atomic<bool> first{false}, second{true};
    // first and second start out as the opposite of what is expected, so a call that was not run
    // would fail both checks.
    thread->Call([&](CorvaneFileSaveServer* s) {
        first = s->RegisterFileSaver(saver);
        second = s->RegisterFileSaver(saver);
    });
    EXPECT_TRUE(first.load());
    EXPECT_FALSE(second.load());
    EXPECT_EQ(manager->Status(saver->UUID()), 1);
    EXPECT_EQ(manager->OwnerID(saver->UUID()), 21);
    // The saver lives with the server: its thread events update the entry.
    saver->StartThread(QThread::NormalPriority);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return manager->Status(saver->UUID()) == 2; }, 5000));
}

TEST_F(CatalogServer, BadDatagramsChangeNothing)
{
    SendRaw(Bytes(NewReq(QStringLiteral("one"), 7)));
    SendRaw(Bytes(NewReq(QStringLiteral("two"), 8, 2)));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->SaverCount() == 2; }, 5000));
    std::unique_ptr<QSharedMemory> view(VexaCache::AttachToShmem(
        CorvaneFileSaveCache::CtlgShmemKey(CorvaneFileSaveCache::SaverPrefix(&vexa)), QSharedMemory::ReadOnly));
    ASSERT_TRUE(view);
    const QByteArray before(static_cast<const char*>(view->constData()), int(sizeof(FileSaverCatalog)));

    // Sound in itself, this request would remove saver one. The sends that reuse it spoil one
    // thing at a time: a byte short, a byte long, or the wrong sender address.
    const QByteArray status = Bytes(StatusReq(QStringLiteral("one"), 7, 3));
    SendRaw(status.left(451));
    SendRaw(status + '\0');
    SendRaw(QByteArray(1500, 'x'));
    SendRaw(status, QHostAddress(QStringLiteral("127.0.0.2")));
    SendRaw(Bytes(StatusReq(QStringLiteral("one"), 8, 3)));    // not the owner
    SendRaw(Bytes(StatusReq(QStringLiteral("two"), 8, 2)));    // already running
    SendRaw(Bytes(StatusReq(QStringLiteral("two"), 8, 9)));    // no such status
    SendRaw(Bytes(NewReq(QStringLiteral("three"), 7, 0)));     // new entries are idle or running
    SendRaw(Bytes(NewReq(QStringLiteral("four"), 7, 3)));
    SendRaw(Bytes(NewReq(QStringLiteral("five"), 7, 1, 0)));   // trial id 0
    // A marker after them: once it is served, so are they.
    SendRaw(Bytes(StatusReq(QStringLiteral("two"), 8, 1)));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->Status(QStringLiteral("two")) == 1; }, 5000));
    QByteArray after(static_cast<const char*>(view->constData()), int(sizeof(FileSaverCatalog)));
    // The catalog has 8 bytes ahead of its entries and 452 bytes to an entry, so byte 460 is the
    // first one of the second entry, here two. The marker took it from 2 to 1; putting the old
    // value back leaves the rest to be compared.
    after[8 + 452] = before[8 + 452];  // the marker's status byte
    EXPECT_EQ(after, before);
    VexaCache::DetachShmem(view.get());
}

TEST_F(CatalogServer, ThirtyThirdSaverIsRefused)
{
    for (int i = 0; i < 33; ++i)
        SendRaw(Bytes(NewReq(QStringLiteral("s%1").arg(i), 7, 1, quint16(100 + i))));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->SaverCount() == 32; }, 5000));
    // Sent behind the 33 requests, so once it shows, the one for s32 has been handled as well.
    // Without it the check below could run too early and pass by chance.
    SendRaw(Bytes(StatusReq(QStringLiteral("s0"), 7, 2)));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->Status(QStringLiteral("s0")) == 2; }, 5000));
    EXPECT_FALSE(manager->Exists(QStringLiteral("s32")));

    // A manager's own registration is refused the same way, after its wait.
    TestFileSaver late(&vexa, 9000);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(manager->RegisterFileSaver(&late));
    EXPECT_GE(t.elapsed(), 2900);
    EXPECT_FALSE(manager->IsLocal(late.UUID()));

    // Removing one frees its slot for the next.
    SendRaw(Bytes(StatusReq(QStringLiteral("s5"), 7, 3)));
    SendRaw(Bytes(NewReq(QStringLiteral("s32"), 7)));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->Exists(QStringLiteral("s32")); }, 5000));
    // Entries keep their places: s5 sat at index 5, and s32 moves into the gap instead of the end.
    EXPECT_EQ(manager->SaverUUIDs().indexOf(QStringLiteral("s32")), 5);
}

TEST_F(CatalogServer, StopRequestForAnotherProcessesSaver)
{
    QUdpSocket forward;
    // The test takes the forwarding port itself, before the stop is sent, to catch what is meant
    // for the saver's owner.
    ASSERT_TRUE(forward.bind(QHostAddress::LocalHost, Vexa::ReqFwdPort));
    SendRaw(Bytes(NewReq(QStringLiteral("theirs"), 42, 2, 5000)));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager->Exists(QStringLiteral("theirs")); }, 5000));
    EXPECT_TRUE(manager->StopThread(QStringLiteral("theirs"), false));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return forward.hasPendingDatagrams(); }, 5000));
    QByteArray pkt(2048, 0);
    pkt.resize(int(forward.readDatagram(pkt.data(), pkt.size())));
    ASSERT_EQ(pkt.size(), 468);
    const auto* b = reinterpret_cast<const quint8*>(pkt.constData());
    // The size is counted in 4-byte words: 117 of them make the 468 bytes.
    EXPECT_EQ(b[0], 117);
    EXPECT_EQ(b[1], quint8(gOperatorID));  // stamped by the send
    EXPECT_EQ(b[8], 150);
    EXPECT_EQ(b[9], 42);
    EXPECT_EQ(b[10], 0xFF);
    EXPECT_EQ(b[11], 0xFF);
    EXPECT_EQ(b[12], 12);
    EXPECT_EQ(QString::fromLatin1(pkt.constData() + 20), QStringLiteral("theirs"));
}

TEST_F(CatalogServer, SecondServerAndManagerWithoutCatalogAreRefused)
{
    try {
        // Uses the prefix of the fixture's running server, so the catalog is already taken. FAIL
        // leaves the test if the constructor does not throw.
        CorvaneFileSaveServer second(&vexa, nullptr);
        FAIL() << "a second server over the same catalog";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Could not initialize file saver catalog")});
    }
    VexaCatalogFixture other;
    std::strcpy(other.MasterW()->fileSaverPrefix, "{no catalog here}");
    try {
        CorvaneFileSaveManager lost(&other, nullptr);
        FAIL() << "a manager without a catalog";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Could not initialize members")});
    }
}

} // namespace
