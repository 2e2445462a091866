// Remote control of a saver: queries, change requests judged by size, status,
// lock and permission, and the direct start, stop and pause requests answered
// by a stand-in recording thread.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CorvaneFileSaveCache.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaverCatalog.h"
#include "LocalSaveCache.h"
#include "TestFileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"

namespace {

// Drives a local save cache by handing it requests directly, without a socket, and reads the
// effect from the saver's own block. The fixture registers one heap saver; a test copies a stored
// packet with Request, alters the copy through P or RD and passes it to HandleCfg. A change that
// is taken raises the descriptor's chngCnt by two, which the tests check beside the fields. The
// direct StartRec, StopRec and ToggleRec calls need a running saver thread and a StatusResponder
// to answer the status they store. SaverSettings adds an ini file to save and reload the
// properties.
constexpr quint8 kOperator = 3;
// Id of the trial descriptor. The saver's other properties are reached as offsets from it, such as
// kTrial + 5 for play tone, + 6 for remote control and + 11 for the previous files.
constexpr quint16 kTrial = 5000;

using LocalCache = LocalSaveCache;

class SaverRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gAppID = 9;
        vexa.MasterW()->operatorId = kOperator;
        cache.reset(new LocalCache(&vexa));
        saver = new TestFileSaver(&vexa, kTrial, {}, QStringLiteral("saver"), Corvane::MemHeap);
        ASSERT_TRUE(cache->RegisterFileSaver(saver));
        ASSERT_EQ(saver->Props().value(kTrial)->target.module, vexa.AppID());
    }
    void TearDown() override
    {
        cache.reset();
        gAppID = 0;
    }
    VexaRecordTrialDesc* D() const { return saver->TrialDesc(); }
    quint32 Count() const { return D()->chngCnt; }
    // A request that copies the stored packet of id, sent by (op, app).
    std::vector<quint8> Request(quint16 id, quint8 op = kOperator, quint8 app = 0) const
    {
        const VexaConfigPacket* stored = saver->Props().value(id);
        // header.size counts 4-byte words, and just that much is copied. The buffer has room for a
        // whole VexaConfigPacket, so the tests can alter the size field and the rest reads as
        // zero.
        std::vector<quint8> buf(sizeof(VexaConfigPacket), 0);
        std::memcpy(buf.data(), stored, size_t(stored->header.size) * 4);
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf.data());
        pkt->header.processor = op;
        pkt->header.module = app ? app : vexa.AppID();
        return buf;
    }
    static VexaConfigPacket* P(std::vector<quint8>& b) { return reinterpret_cast<VexaConfigPacket*>(b.data()); }
    static VexaRecordTrialDesc* RD(std::vector<quint8>& b) { return reinterpret_cast<VexaRecordTrialDesc*>(&P(b)->property); }
    void SetRemote(bool on) { reinterpret_cast<VexaBool*>(&saver->Props().value(kTrial + 6)->property)->value = on; }
    bool Remote() const { return reinterpret_cast<VexaBool*>(&saver->Props().value(kTrial + 6)->property)->value; }

    VexaCatalogFixture vexa;
    std::unique_ptr<LocalCache> cache;
    TestFileSaver* saver = nullptr;  // the cache's
};

TEST_F(SaverRequests, QueryIsAChangeNoticeWhateverTheState)
{
    D()->locked = 1;
    D()->status = 2;
    std::vector<quint8> q(sizeof(VexaConfigPacket), 0);
    // Three words are 12 bytes, the packet's head without a property, which makes it a query.
    P(q)->header.size = 3;
    P(q)->header.processor = 77;  // another operator, no permission
    P(q)->target.propId = kTrial;
    EXPECT_TRUE(cache->IsRelevantCfg(P(q)));
    const quint32 before = Count();
    std::vector<quint8> snapshot(reinterpret_cast<quint8*>(D()), reinterpret_cast<quint8*>(D()) + sizeof(*D()));
    cache->HandleCfg(P(q));
    // Two steps, odd during the write and even after it, so 4 becomes 6 and a reader can tell that
    // it has to copy again.
    EXPECT_EQ(Count(), before + 2);
    D()->chngCnt = before;
    EXPECT_EQ(std::memcmp(snapshot.data(), D(), sizeof(*D())), 0);
    // A query for another property changes nothing.
    P(q)->target.propId = kTrial + 5;
    cache->HandleCfg(P(q));
    EXPECT_EQ(Count(), before);
}

TEST_F(SaverRequests, StoppedSaverTakesSettingsAndAStartButNotItsOwnFields)
{
    auto r = Request(kTrial);
    RD(r)->fileFormat = 2;
    RD(r)->autoStopSec = 60;
    RD(r)->autoIncrEnabled = 1;
    RD(r)->autoIncrNo = 7;
    // This field and the next are not the sender's to set: a stored lock would block the requests
    // that follow, and another extInfoBlkID would lead lookups to the wrong block.
    RD(r)->locked = 1;
    RD(r)->extInfoBlkID = 1;
    RD(r)->status = 2;
    std::strcpy(RD(r)->filePath, "/data/rec/trial");
    const quint32 before = Count();
    const quint16 ext = D()->extInfoBlkID;
    cache->HandleCfg(P(r));
    // Status 2, recording, was asked for, but a stopped saver stores 5, the start request that the
    // recording thread acts on. The unary plus hands the macro a plain value instead of a
    // reference into the block.
    EXPECT_EQ(+D()->status, 5u);
    EXPECT_EQ(+D()->fileFormat, 2u);
    EXPECT_EQ(+D()->autoStopSec, 60u);
    EXPECT_EQ(+D()->autoIncrNo, 7u);
    EXPECT_STREQ(D()->filePath, "/data/rec/trial");
    EXPECT_EQ(+D()->locked, 0u);
    EXPECT_EQ(+D()->extInfoBlkID, ext);
    EXPECT_EQ(Count(), before + 2);
}

// A path goes into the descriptor whole or, when its field holds no NUL
// (the sender could not fit it), as it came, for the path check to refuse:
// never cut, at a byte or at a character, into another path.
TEST_F(SaverRequests, APathIsStoredWholeOrAsOneThatDidNotFit)
{
    const struct
    {
        const char* name;
        // With the NUL, 511 bytes are the longest path that fits: 1 + 510 and 1 + 508 + 2 do,
        // while 1 + 511 and 1 + 510 + 1 fill the field to its end.
        QByteArray path;  // the request's field, at most 512 bytes
        bool fits;
    } rows[] = {
        {"511 bytes", "/" + QByteArray(510, 'a'), true},
        {"511 bytes ending in a two-byte character", "/" + QByteArray(508, 'a') + "\xC3\xA4", true},
        {"512 bytes without a NUL", "/" + QByteArray(511, 'b'), false},
        {"a two-byte character across the end", "/" + QByteArray(510, 'c') + "\xC3", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto req = Request(kTrial);
        // The request starts as a copy of the stored packet, with the path of the row before in
        // it. Clearing the field is also what puts a NUL behind the 511-byte paths, since memcpy
        // copies none.
        std::memset(RD(req)->filePath, 0, sizeof(RD(req)->filePath));
        std::memcpy(RD(req)->filePath, r.path.constData(), size_t(r.path.size()));
        cache->HandleCfg(P(req));
        EXPECT_EQ(QByteArray(D()->filePath, int(qstrnlen(D()->filePath, sizeof(D()->filePath)))), r.path);
        EXPECT_EQ(FileSaver::FilePathFieldOverflows(D()->filePath), !r.fits);
    }
}

TEST_F(SaverRequests, LockedSaverChangesNothing)
{
    QSignalSpy told(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    D()->locked = 1;
    auto r = Request(kTrial);
    RD(r)->status = 5;
    RD(r)->autoStopSec = 9;
    const quint32 before = Count();
    cache->HandleCfg(P(r));
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(+D()->autoStopSec, 0u);
    EXPECT_EQ(Count(), before);
    // The press that did nothing is told.
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told[0][0].toUInt(), 18u);
    EXPECT_TRUE(told[0][1].toString().startsWith(QStringLiteral("Could not start recording")));
}

// The recording thread locks the descriptor of a stopped saver for the pass
// that takes a change, a stop's closing of files among it: a start pressed
// then is taken once the thread lets go, not dropped.
TEST_F(SaverRequests, StartToALockedSaverIsTakenOnceTheThreadUnlocksIt)
{
    QSignalSpy told(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    {
        // The mutex is given back at the end of this block; held any longer, it would keep the
        // helper thread from unlocking the descriptor.
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        D()->locked = 1;
    }
    auto r = Request(kTrial);
    RD(r)->status = 5;
    RD(r)->autoStopSec = 9;
    const quint32 before = Count();
    // The helper has to be started before HandleCfg, which blocks this thread until the lock
    // clears. The 100 ms give the request time to meet the lock.
    std::thread thread([&] {
        // As the thread does, under the block's mutex, while the request waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        D()->locked = 0;
    });
    cache->HandleCfg(P(r));
    thread.join();
    EXPECT_EQ(+D()->status, 5u);
    EXPECT_EQ(+D()->autoStopSec, 9u);
    EXPECT_EQ(Count(), before + 2);
    EXPECT_EQ(told.count(), 0);
}

TEST_F(SaverRequests, PermissionRule)
{
    struct Case
    {
        const char* name;
        bool remote;   // stored remote-control flag
        quint8 op;     // sender
        quint8 app;
        bool request;  // requested remote-control value
        bool after;    // stored flag afterwards
    };
    // By these rows the saver's own program may switch the flag off, another program of the same
    // operator may switch it on but not off, and another operator may change it while it is on,
    // even to switch it off.
    const Case cases[] = {
        {"own program switches off", true, kOperator, 0, false, false},
        {"same operator switches on", false, kOperator, 40, true, true},
        {"same operator cannot switch off", true, kOperator, 40, false, true},
        {"other operator refused while off", false, 77, 40, true, false},
        {"other operator allowed while on", true, 77, 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRemote(c.remote);
        auto r = Request(kTrial + 6, c.op, c.app);
        reinterpret_cast<VexaBool*>(&P(r)->property)->value = c.request;
        cache->HandleCfg(P(r));
        EXPECT_EQ(Remote(), c.after);
    }
    // A settings change from another program of the operator needs it on.
    SetRemote(false);
    auto r = Request(kTrial, kOperator, 40);
    RD(r)->autoStopSec = 5;
    cache->HandleCfg(P(r));
    EXPECT_EQ(+D()->autoStopSec, 0u);
    SetRemote(true);
    cache->HandleCfg(P(r));
    EXPECT_EQ(+D()->autoStopSec, 5u);
}

TEST_F(SaverRequests, ActiveSaverStatusMachine)
{
    struct Case
    {
        quint32 cur, want, expect;
    };
    // Values 4 to 7 are requests, for stop, start, pause and resume, and 1 to 3 are the states
    // stopped, recording and paused. Asking for a state turns into its request: 2 with 3 wanted
    // gives 6, 3 with 2 wanted gives 7. Asking for the present state, for a start while recording
    // or for a pause while paused changes nothing.
    const Case cases[] = {
        {2, 5, 2}, {2, 2, 2}, {5, 1, 4}, {2, 3, 6}, {2, 6, 6}, {3, 2, 7}, {3, 6, 3}, {6, 4, 4}, {3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cur << " -> " << c.want);
        D()->status = c.cur;
        auto r = Request(kTrial);
        RD(r)->status = c.want;
        // Both times are in each request, but stopTime is taken with a stop and pauseTime with a
        // pause or resume.
        RD(r)->stopTime = 600;
        RD(r)->pauseTime = 1200;
        RD(r)->autoStopSec = 99;
        const quint32 before = Count();
        cache->HandleCfg(P(r));
        EXPECT_EQ(+D()->status, c.expect);
        EXPECT_EQ(+D()->autoStopSec, 0u);  // nothing else is taken
        EXPECT_EQ(Count(), c.expect == c.cur ? before : before + 2);
        if (c.expect == 4) {
            EXPECT_EQ(+D()->stopTime, 600u);
        }
        if (c.expect == 6 || c.expect == 7) {
            EXPECT_EQ(+D()->pauseTime, 1200u);
        }
        // Cleared so that a time left by this row cannot satisfy the check in a later one.
        D()->stopTime = D()->pauseTime = 0;
    }
}

TEST_F(SaverRequests, ActiveSaverRefusesOtherPropertiesAndReportsBangMessages)
{
    D()->status = 2;
    const quint16 extId = FileSaver::FirstExtInfoID(kTrial, saver->Props());
    ASSERT_NE(extId, 0);
    auto c = Request(extId);
    auto* s = reinterpret_cast<VexaString*>(&P(c)->property);
    s->length = 3;
    std::memcpy(s->value, "abc", 3);
    const quint32 before = Count();
    cache->HandleCfg(P(c));
    EXPECT_EQ(reinterpret_cast<VexaString*>(&saver->Props().value(extId)->property)->length, 0);
    EXPECT_EQ(Count(), before);

    QSignalSpy spy(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    auto r = Request(kTrial);
    RD(r)->status = 4;
    // The exclamation marks are stripped for the report, so the signal carries "disk full". The
    // stop that came with the message is taken as well, and 4 is stored.
    std::strcpy(RD(r)->fileErrMsg, "!disk !full");
    cache->HandleCfg(P(r));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 18u);
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("disk full"));
    EXPECT_EQ(+D()->status, 4u);

    // Play tone may change while active.
    auto t = Request(kTrial + 5);
    reinterpret_cast<VexaBool*>(&P(t)->property)->value = 1;
    cache->HandleCfg(P(t));
    EXPECT_EQ(reinterpret_cast<VexaBool*>(&saver->Props().value(kTrial + 5)->property)->value, 1);
}

TEST_F(SaverRequests, PacketsOfAnotherSizeAreNotRead)
{
    // Stopped: a descriptor of another size is found but nothing is taken.
    auto r = Request(kTrial);
    RD(r)->status = 5;
    RD(r)->autoStopSec = 7;
    // One word less than the stored descriptor. The counter still moves by two, as with a query,
    // although the contents stay the same.
    P(r)->header.size -= 1;
    quint32 before = Count();
    cache->HandleCfg(P(r));
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(+D()->autoStopSec, 0u);
    EXPECT_EQ(Count(), before + 2);

    // Active: a short descriptor or a short Bool changes nothing at all.
    D()->status = 2;
    auto shortDesc = Request(kTrial);
    RD(shortDesc)->status = 4;
    P(shortDesc)->header.size = 4;
    before = Count();
    cache->HandleCfg(P(shortDesc));
    EXPECT_EQ(+D()->status, 2u);
    auto shortBool = Request(kTrial + 5);
    reinterpret_cast<VexaBool*>(&P(shortBool)->property)->value = 1;
    // A whole Bool packet is 20 bytes, with its value from byte 16 on. Four words end at byte 16,
    // right before the value.
    P(shortBool)->header.size = 4;
    cache->HandleCfg(P(shortBool));
    EXPECT_EQ(reinterpret_cast<VexaBool*>(&saver->Props().value(kTrial + 5)->property)->value, 0);
    EXPECT_EQ(Count(), before);

    // A stop-thread message is one whole catalog entry or nothing.
    saver->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return saver->RunFlag(); }, 5000));
    // Room for one more word than the message has, so the enlarged size below still stays inside
    // the buffer.
    std::vector<quint8> m(CorvaneFileSaveCache::StopThreadRequestBytes + 4, 0);
    ASSERT_TRUE(cache->FillStopThreadRequest(P(m), saver->UUID()));
    P(m)->target.propId = 0xFFFF;
    P(m)->header.size = quint8(CorvaneFileSaveCache::StopThreadRequestBytes / 4 + 1);
    EXPECT_TRUE(cache->IsMetaCfg(P(m)));
    cache->HandleCfg(P(m));
    EXPECT_TRUE(saver->RunFlag());
    P(m)->header.size = quint8(CorvaneFileSaveCache::StopThreadRequestBytes / 4);
    cache->HandleCfg(P(m));
    EXPECT_FALSE(saver->RunFlag());
}

TEST_F(SaverRequests, PreviousFilesAreEmptiedOnlyByAnEmptyList)
{
    D()->status = 1;
    VexaPropertyBlock* prev = FileSaver::PrevFilesBlk(kTrial, saver->Props());
    prev->count = 3;
    prev->circStart = 1;
    auto r = Request(kTrial + 11);
    // Even a shorter list is refused: 3 entries cannot become 1, just 0. The count and the start
    // index then go to zero together.
    reinterpret_cast<VexaPropertyBlock*>(&P(r)->property)->count = 1;
    cache->HandleCfg(P(r));
    EXPECT_EQ(+prev->count, 3);
    reinterpret_cast<VexaPropertyBlock*>(&P(r)->property)->count = 0;
    reinterpret_cast<VexaPropertyBlock*>(&P(r)->property)->circStart = 0;
    cache->HandleCfg(P(r));
    EXPECT_EQ(+prev->count, 0);
    EXPECT_EQ(+prev->circStart, 0);
    EXPECT_TRUE(FileSaver::VerifyProps(saver->Props(), kTrial).isEmpty());
}

using Responder = StatusResponder;

TEST_F(SaverRequests, DirectRequestsFollowTheThread)
{
    const QString uuid = saver->UUID();
    std::strcpy(D()->filePath, "/tmp/rec/trial");
    // Without a running thread nothing is written.
    QSignalSpy codes(cache.get(), QOverload<quint32>::of(&CorvaneFileSaveCache::RecordingError));
    // Refused before a request is stored; otherwise the status would be left at 5 for a thread
    // started later to find.
    EXPECT_FALSE(cache->StartRec(uuid, 0, false));
    EXPECT_EQ(+D()->status, 1u);
    saver->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return saver->RunFlag(); }, 5000));

    {
        // Plays the recording thread for this block, turning a stored request into the state it
        // asks for, which StartRec, StopRec and ToggleRec wait for. It ends with the block so that
        // the failing one below has the saver to itself.
        Responder thread(saver);
        EXPECT_TRUE(cache->StopRec(uuid, 0, false));  // already stopped
        EXPECT_TRUE(cache->StartRec(uuid, 0, false));
        EXPECT_EQ(+D()->status, 2u);
        EXPECT_TRUE(cache->StartRec(uuid, 0, false));  // already recording
        // Toggling goes by the present state: 2 becomes 3 and, in the next toggle, 3 becomes 2
        // again. On a stopped saver it is refused.
        EXPECT_TRUE(cache->ToggleRec(uuid, 900, false));
        EXPECT_EQ(+D()->status, 3u);
        EXPECT_EQ(+D()->pauseTime, 900u);
        EXPECT_TRUE(cache->ToggleRec(uuid, 1200, false));
        EXPECT_EQ(+D()->status, 2u);
        EXPECT_TRUE(cache->StopRec(uuid, 1800, false));
        EXPECT_EQ(+D()->status, 1u);
        EXPECT_EQ(+D()->stopTime, 1800u);
        EXPECT_FALSE(cache->ToggleRec(uuid, 0, false));  // stopped
    }
    {
        // A start the thread could not carry out is not reported as one.
        Responder failing(saver, true);
        EXPECT_FALSE(cache->StartRec(uuid, 0, false));
        EXPECT_EQ(+D()->status, 1u);
    }
    D()->status = 5;  // a pending request
    EXPECT_FALSE(cache->ToggleRec(uuid, 0, false));
    D()->status = 1;

    QList<quint32> seen;
    for (const QList<QVariant>& c : codes)
        seen << c.at(0).toUInt();
    EXPECT_TRUE(seen.contains(0x8000u));
    EXPECT_TRUE(seen.contains(0x80u));
    EXPECT_TRUE(seen.contains(0x100u));

    // An empty path without auto-increment cannot start.
    D()->filePath[0] = 0;
    D()->autoIncrEnabled = 0;
    // The saver's thread is running here but no responder is, so a status still at 1 shows that
    // the start was turned down before a request was stored.
    EXPECT_FALSE(cache->StartRec(uuid, 0, false));
    EXPECT_EQ(+D()->status, 1u);
}

TEST_F(SaverRequests, SaversOfAnotherProcessAreNeverStartedOrToggled)
{
    // A catalogued saver that is not local: its block in shared memory.
    TestFileSaver other(&vexa, 7000, {}, QStringLiteral("other"), Corvane::MemShared);
    // Goes into the catalog directly under owner 44, without registration, so the cache can find
    // the block but does not count the saver as its own.
    ASSERT_TRUE(CorvaneFileSaveServer::AddSaverToCatalog(&cache->ctlg, 1, 44, 7000, other.UUID(), other.Label(),
                                                         other.MemBlockName()));
    std::strcpy(other.TrialDesc()->filePath, "/tmp/rec/other");
    EXPECT_FALSE(cache->StartRec(other.UUID(), 0, false));
    EXPECT_EQ(+other.TrialDesc()->status, 1u);
    other.TrialDesc()->status = 2;
    EXPECT_FALSE(cache->ToggleRec(other.UUID(), 0, false));
    EXPECT_EQ(+other.TrialDesc()->status, 2u);
    EXPECT_FALSE(cache->IsRelevantCfg(nullptr));
}

} // namespace

namespace {

class SaverSettings : public SaverRequests
{
protected:
    QString File() const { return dir.filePath(QStringLiteral("core.ini")); }
    QTemporaryDir dir;
};

TEST_F(SaverSettings, SaveRestartLoadRestoresAllButTheRunsOwnFields)
{
    D()->fileFormat = 3;
    D()->autoStopSec = 42;
    D()->status = 2;
    D()->locked = 1;
    D()->startTime = 600;
    D()->stopTime = 1200;
    std::strcpy(D()->filePath, "/data/rec/trial");
    *reinterpret_cast<quint32*>(&saver->Props().value(kTrial + 1)->property + 1) = 5;
    SetRemote(true);
    const quint16 extId = FileSaver::FirstExtInfoID(kTrial, saver->Props());
    auto* comment = reinterpret_cast<VexaString*>(&saver->Props().value(extId)->property);
    comment->length = 4;
    std::memcpy(comment->value, "note", 4);
    {
        // The scope ends the QSettings object, which writes the file out before it is opened again
        // below.
        QSettings s(File(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Key_CorvaneVersionMajor"), 1);
        s.setValue(QStringLiteral("Key_CorvaneVersionMinor"), 14);
        cache->SaveProps(&s);
    }
    // Restart: a new saver with the defaults.
    cache.reset(new LocalCache(&vexa));
    // The properties are stored under keys made from their ids, so the new saver needs the same
    // trial id to find them. The old one went with its cache.
    saver = new TestFileSaver(&vexa, kTrial, {}, QStringLiteral("saver"), Corvane::MemHeap);
    ASSERT_TRUE(cache->RegisterFileSaver(saver));
    QSettings s(File(), QSettings::IniFormat);
    EXPECT_TRUE(cache->LoadProps(&s));
    EXPECT_EQ(+D()->fileFormat, 3u);
    EXPECT_EQ(+D()->autoStopSec, 42u);
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(+D()->locked, 0u);
    // The counter, status, lock and stop time read as on a fresh, stopped saver; the start time of
    // the last run is kept.
    EXPECT_EQ(+D()->chngCnt, 0u);
    EXPECT_EQ(+D()->startTime, 600u);
    EXPECT_EQ(+D()->stopTime, 0u);
    EXPECT_STREQ(D()->filePath, "/data/rec/trial");
    EXPECT_TRUE(Remote());
    EXPECT_EQ(+reinterpret_cast<VexaString*>(&saver->Props().value(extId)->property)->length, 4);
    EXPECT_EQ(*reinterpret_cast<quint32*>(&saver->Props().value(kTrial + 1)->property + 1), 0u);  // counters stay
    EXPECT_TRUE(FileSaver::VerifyProps(saver->Props(), kTrial).isEmpty());
    EXPECT_FALSE(cache->LoadProps(nullptr));
}

TEST_F(SaverSettings, ForgedStoredPacketsAreRefusedOneByOne)
{
    const FileSaver::PropTable& props = saver->Props();
    auto bytesOf = [&](quint16 id) {
        const VexaConfigPacket* p = props.value(id);
        return QByteArray(reinterpret_cast<const char*>(p), p->header.size * 4);
    };
    const quint16 extId = FileSaver::FirstExtInfoID(kTrial, props);
    QSettings s(File(), QSettings::IniFormat);
    // Trial descriptor naming another block.
    QByteArray trial = bytesOf(kTrial);
    reinterpret_cast<VexaRecordTrialDesc*>(trial.data() + 12)->extInfoBlkID = 1;
    // A valid setting beside the forged field: had the packet been taken in part, the comparison
    // at the end would show it.
    reinterpret_cast<VexaRecordTrialDesc*>(trial.data() + 12)->autoStopSec = 9;
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(kTrial), trial);
    // Previous-paths descriptor with a count beyond its capacity.
    QByteArray prev = bytesOf(kTrial + 11);
    reinterpret_cast<VexaPropertyBlock*>(prev.data() + 12)->count = 200;
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(kTrial + 11), prev);
    // A comment longer than its maximum, and one with another maximum.
    QByteArray longer = bytesOf(extId);
    reinterpret_cast<VexaString*>(longer.data() + 12)->length = 60000;
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(extId), longer);
    QByteArray otherMax = bytesOf(quint16(extId + 1));
    reinterpret_cast<VexaString*>(otherMax.data() + 12)->maxLength = 1000;
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(extId + 1), otherMax);
    // One byte short, and a size byte that lies.
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(kTrial + 5), bytesOf(kTrial + 5).left(19));
    QByteArray lying = bytesOf(kTrial + 7);
    lying[0] = char(9);
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(kTrial + 7), lying);
    // A sound one is still taken.
    QByteArray remote = bytesOf(kTrial + 6);
    remote[16] = 1;
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(kTrial + 6), remote);

    // Taken before the load. The one accepted value is set back below, so that the whole block can
    // be compared.
    std::vector<quint8> before(reinterpret_cast<quint8*>(saver->Block()),
                               reinterpret_cast<quint8*>(saver->Block()) + FileSaver::PropBlockSize());
    EXPECT_TRUE(cache->LoadProps(&s));
    EXPECT_TRUE(Remote());
    reinterpret_cast<VexaBool*>(&props.value(kTrial + 6)->property)->value = 0;
    EXPECT_EQ(std::memcmp(before.data(), saver->Block(), before.size()), 0);
    EXPECT_TRUE(FileSaver::VerifyProps(props, kTrial).isEmpty());
}

TEST_F(SaverSettings, StoredSelectionsByVersionAndKey)
{
    const quint16 selId = FileSaver::FirstSigSelectID(kTrial, saver->Props());
    ASSERT_NE(selId, 0);
    QByteArray desc(reinterpret_cast<const char*>(saver->Props().value(selId)),
                    saver->Props().value(selId)->header.size * 4);
    QSettings s(File(), QSettings::IniFormat);
    QByteArray a = desc, b = desc, zero = desc;
    a[16] = 1; a[17] = 2; a[18] = 3;
    // Byte 19 is outside the key, so a and b are two entries for one key, and b, under the later
    // id, is the one returned.
    b[16] = 1; b[17] = 2; b[18] = 3; b[19] = 'B';
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(selId), a);
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(selId + 1), b);
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(selId + 2), zero);
    s.setValue(QStringLiteral("FileSaveProp_%1").arg(selId + 3), a.left(a.size() - 4));
    EXPECT_TRUE(cache->SigSlctnsProps(&s, kTrial).isEmpty());  // no version
    s.setValue(QStringLiteral("Key_CorvaneVersionMajor"), 1);
    s.setValue(QStringLiteral("Key_CorvaneVersionMinor"), 5);
    // Version 1.5 is refused and 1.14 accepted, so the limit lies between them; with no version
    // stored the result was empty too.
    EXPECT_TRUE(cache->SigSlctnsProps(&s, kTrial).isEmpty());
    s.setValue(QStringLiteral("Key_CorvaneVersionMinor"), 14);
    QMap<quint32, VexaConfigPacket*> found = cache->SigSlctnsProps(&s, kTrial);
    ASSERT_EQ(found.size(), 1);
    // Bytes 16 to 18 become the upper three bytes of the key, so 1, 2, 3 give 0x01020300. The
    // entry with no key set and the one cut by four bytes are left out.
    EXPECT_EQ(found.firstKey(), 0x01020300u);
    EXPECT_EQ(reinterpret_cast<quint8*>(found.first())[19], quint8('B'));
    // The caller owns the returned packets and frees them as the quint8 arrays they are.
    for (VexaConfigPacket* p : found)
        delete[] reinterpret_cast<quint8*>(p);
}

} // namespace
