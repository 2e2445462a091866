// The application table (slots, copies for the main window, close actions)
// and the focus record's seqlock.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CorvaneAppRecord.h"
#include "CorvaneAppTable.h"
#include "CorvaneFocusRecord.h"
#include "TestUtil.h"
#include "VexaMasterCatalog.h"

namespace {

std::unique_ptr<CorvaneAppRecord> Rec(quint16 id, const char* name, const char* bin = "/bin/true")
{
    return std::make_unique<CorvaneAppRecord>(id, QString::fromLatin1(name), QString::fromLatin1(bin),
                                              QStringList{QStringLiteral("A")}, 150, QStringLiteral("{p}"));
}

TEST(AppTable, SlotsFromOneUpwardsAndNeverSlotZero)
{
    CorvaneAppTable table;
    std::vector<std::unique_ptr<CorvaneAppRecord>> recs;
    EXPECT_EQ(table.LowestFree(), 1);
    auto r0 = Rec(0, "zero");
    EXPECT_FALSE(table.Put(0, r0.get()));
    auto r254 = Rec(254, "over");
    EXPECT_FALSE(table.Put(254, r254.get()));
    for (int id = 1; id <= 253; ++id) {
        recs.push_back(Rec(quint16(id), "app"));
        ASSERT_EQ(table.LowestFree(), id);
        ASSERT_TRUE(table.Put(quint16(id), recs.back().get()));
    }
    EXPECT_EQ(table.LowestFree(), -1);
    EXPECT_EQ(table.Allocated().size(), 253);
    // Taking only removes the record the caller names.
    EXPECT_FALSE(table.Take(7, recs.at(0).get()));
    EXPECT_TRUE(table.Take(7, recs.at(6).get()));
    EXPECT_EQ(table.LowestFree(), 7);
    EXPECT_EQ(table.Record(7), nullptr);
    EXPECT_EQ(table.Record(300), nullptr);
    table.Clear();
    EXPECT_TRUE(table.Allocated().isEmpty());
}

TEST(AppTable, CopiesForTheWindowAndSameProgramLookup)
{
    CorvaneAppTable table;
    auto a = Rec(1, "Alpha", "/opt/a");
    auto b = Rec(2, "Beta", "/opt/b");
    auto c = Rec(3, "Alpha", "/opt/a");
    table.Put(1, a.get());
    table.Put(2, b.get());
    EXPECT_TRUE(table.HasBinPath(QStringLiteral("/opt/a")));
    EXPECT_FALSE(table.HasBinPath(QStringLiteral("/opt/a ")));
    table.Put(3, c.get());

    // No heartbeat yet: nothing active.
    EXPECT_TRUE(table.Active().isEmpty());
    EXPECT_EQ(table.ActiveCount(), 0);
    a->AddHeartbeat();
    c->AddHeartbeat();
    c->AddHeartbeat();
    const QMultiMap<QString, CorvaneAppInfo> active = table.Active();
    EXPECT_EQ(active.size(), 2);
    EXPECT_EQ(table.ActiveCount(), 2);
    const QList<CorvaneAppInfo> alphas = active.values(QStringLiteral("Alpha"));
    ASSERT_EQ(alphas.size(), 2);
    // A copy stays valid when the record goes.
    table.Take(3, c.get());
    c.reset();
    bool sawThree = false;
    for (const CorvaneAppInfo& i : alphas)
        if (i.appID == 3) {
            sawThree = true;
            EXPECT_EQ(i.heartbeatCount, 2);
            EXPECT_EQ(i.binPath, QStringLiteral("/opt/a"));
            EXPECT_EQ(i.args.first(), QStringLiteral("A"));
        }
    EXPECT_TRUE(sawThree);
    CorvaneAppInfo info;
    EXPECT_TRUE(table.Info(2, &info));
    EXPECT_EQ(info.name, QStringLiteral("Beta"));
    EXPECT_FALSE(table.Info(3, &info));
}

TEST(AppTable, CloseActionsIgnoreIdsOutOfRange)
{
    CorvaneAppTable table;
    table.SetCloseAction(300, CorvaneAppTable::CloseAnyway);
    EXPECT_EQ(table.CloseAction(300), 0);
    EXPECT_FALSE(table.HasCloseActionWaitingOnUser());
    table.SetCloseAction(253, CorvaneAppTable::CloseWaitingOnUser);
    EXPECT_TRUE(table.HasCloseActionWaitingOnUser());
    table.SetCloseAction(253, CorvaneAppTable::CloseKeepWaiting);
    EXPECT_FALSE(table.HasCloseActionWaitingOnUser());
    EXPECT_EQ(table.CloseAction(253), 1);
}

// The main window reads the table while the core thread fills and empties
// it; the copies it gets are always whole (run under ASan in CI).
TEST(AppTable, ReadsFromAnotherThreadWhileSlotsChange)
{
    CorvaneAppTable table;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            for (const CorvaneAppInfo& i : table.Active())
                EXPECT_EQ(i.name, QStringLiteral("App%1").arg(i.appID));
            table.ActiveCount();
            ++reads;
        }
    });
    const auto joinReader = qScopeGuard([&] {
        stop = true;
        reader.join();
    });
    // The reader must be running before the slots change, and must read
    // while they change: an optimised writer can finish its rounds before
    // a reader thread is first scheduled.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return reads.load() > 0; }, 10000));
    const int readsBefore = reads.load();
    QElapsedTimer changing;
    changing.start();
    for (int round = 0; round < 200 || (reads.load() - readsBefore < 100 && !changing.hasExpired(10000));
         ++round) {
        std::vector<std::unique_ptr<CorvaneAppRecord>> recs;
        for (quint16 id = 1; id <= 8; ++id) {
            recs.push_back(std::make_unique<CorvaneAppRecord>(id, QStringLiteral("App%1").arg(id),
                                                              QStringLiteral("/x"), QStringList(), 150,
                                                              QStringLiteral("{p}")));
            recs.back()->AddHeartbeat();
            table.Put(id, recs.back().get());
        }
        for (quint16 id = 1; id <= 8; ++id)
            table.Take(id, recs.at(id - 1).get());
    }
    EXPECT_GE(reads.load() - readsBefore, 100);
}

TEST(AppRecord, IdentityArgumentsCommandLineAndTimeouts)
{
    CorvaneAppRecord r(5, QStringLiteral("Viewer"), QStringLiteral("  /opt/viewer \n"),
                       {QStringLiteral("X=1"), QStringLiteral("DELAYED_START")}, 150, QStringLiteral("{abc}"));
    EXPECT_EQ(r.BinPath(), QStringLiteral("/opt/viewer"));
    const QStringList args = r.Args();
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args.mid(0, 5), (QStringList{QStringLiteral("X=1"), QStringLiteral("DELAYED_START"),
                                           QStringLiteral("APP_ID=5"), QStringLiteral("CORVANE_ID=150"),
                                           QStringLiteral("SHMEM_PREFIX={abc}")}));
    EXPECT_TRUE(args.at(5).startsWith(QLatin1String("CORVANE_START_TIME=")));
    EXPECT_EQ(r.CommandLine(), QStringLiteral("/opt/viewer ") + args.join(QLatin1Char(' ')));
    EXPECT_EQ(r.StartUpTimeoutMsec(), 60000u);
    EXPECT_EQ(r.RunningTimeoutMsec(), 30000u);
    EXPECT_EQ(r.LastCount(), -1);
    EXPECT_TRUE(r.SetStartUpTimeoutMsec(1000));
    EXPECT_EQ(r.StartUpTimeoutMsec(), 1000u);
}

// Supervision by the silence since the last heartbeat: a program that hangs
// is found within the time-out and one look, whenever it hangs (also before
// the start-up time-out has passed), and the silence found is measured.
TEST(AppRecord, AHangIsFoundWithinTheTimeOutOfItsLastHeartbeat)
{
    constexpr int kStartUpMs = 1000;
    constexpr int kRunningMs = 400;
    // What the look may add: one check and a loaded machine's delay.
    constexpr int kLateMs = CorvaneAppRecord::CheckMsec + 400;
    struct Row
    {
        const char* name;
        int beatsFor;  // ms of heartbeats every 100 ms; 0: none
        int limit;     // the time-out that applies
    };
    const Row rows[] = {
        {"never a heartbeat", 0, kStartUpMs},
        {"hangs early in the start-up time", 300, kRunningMs},
        {"hangs after the start-up time", 1300, kRunningMs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto rec = Rec(1, "Viewer");
        ASSERT_TRUE(rec->SetStartUpTimeoutMsec(kStartUpMs));
        rec->SetRunningTimeoutMsec(kRunningMs);
        int running = 0;
        int unresponsive = 0;
        QObject::connect(rec.get(), &CorvaneAppRecord::AppRunning, [&] { ++running; });
        QObject::connect(rec.get(), &CorvaneAppRecord::AppUnresponsive, [&] { ++unresponsive; });
        rec->OnStarAppTimer();
        QElapsedTimer beating;
        beating.start();
        QElapsedTimer last;
        last.start();
        while (beating.elapsed() < r.beatsFor) {
            rec->AddHeartbeat();
            last.restart();
            TestUtil::WaitUntil([] { return false; }, 100);
        }
        // The check runs on the event loop, which a busy machine holds up
        // now and then: the hang may be found that much later, no more.
        qint64 held = 0;
        QElapsedTimer sinceLook;
        sinceLook.start();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { held = std::max(held, sinceLook.restart()); });
        probe.start(10);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return unresponsive > 0; }, r.limit + 5000));
        const qint64 silence = last.elapsed();
        held = std::max(held, sinceLook.elapsed());
        probe.stop();
        EXPECT_GE(silence, r.limit);
        EXPECT_LE(silence, r.limit + kLateMs + held);
        EXPECT_GE(rec->SilentMsec(), r.limit);
        EXPECT_LE(rec->SilentMsec(), silence + 50);
        EXPECT_EQ(unresponsive, 1);
        EXPECT_EQ(running, r.beatsFor > 0 ? 1 : 0);
        EXPECT_FALSE(rec->TimerActive());

        // The user's "keep waiting": a whole time-out from then on.
        QElapsedTimer reset;
        rec->OnStarAppTimer();
        reset.start();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return unresponsive > 1; }, r.limit + 5000));
        EXPECT_GE(reset.elapsed(), r.limit);
    }
}

TEST(FocusRecord, EachChangeAddsTwoAndReadersNeverTakeATornRecord)
{
    std::vector<quint8> segment(sizeof(VexaMasterCatalog), 0);
    auto* master = reinterpret_cast<VexaMasterCatalog*>(segment.data());

    const quint8 first[8] = {1, 2, 3, 4, 1, 5, 0x02, 0x01};
    const quint8 second[8] = {9, 8, 7, 6, 9, 4, 0x34, 0x12};
    CorvaneFocusRecord::Write(master, first);
    CorvaneFocusRecord::Write(master, second);
    CorvaneFocusRecord::Focus f;
    ASSERT_TRUE(CorvaneFocusRecord::Read(master, &f));
    EXPECT_EQ(f.counter, 4u);
    EXPECT_EQ(std::memcmp(f.bytes, second, 8), 0);
    // The bytes lie in the request's order.
    EXPECT_EQ(reinterpret_cast<const quint8*>(master)[4], 9);
    EXPECT_EQ(reinterpret_cast<const quint8*>(master)[11], 0x12);

    // One writer, several readers: a pattern whose halves must agree, from
    // the first value the readers can see.
    const quint8 patterned[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    CorvaneFocusRecord::Write(master, patterned);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> good{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                CorvaneFocusRecord::Focus r;
                if (!CorvaneFocusRecord::Read(master, &r))
                    continue;
                quint32 a, b;
                std::memcpy(&a, r.bytes, 4);
                std::memcpy(&b, r.bytes + 4, 4);
                if (b != ~a || (r.counter & 1u))
                    ++torn;
                else
                    ++good;
            }
        });
    const quint32 start = master->focusChangeCounter;
    const int writes = 200000;
    for (quint32 k = 0; k < quint32(writes); ++k) {
        quint8 bytes[8];
        const quint32 inv = ~k;
        std::memcpy(bytes, &k, 4);
        std::memcpy(bytes + 4, &inv, 4);
        CorvaneFocusRecord::Write(master, bytes);
    }
    // Let the readers see the last value too: on a busy machine they may
    // not have run at all while the writes went on.
    const qint64 goodBefore = good.load();
    for (int look = 0; look < 1000 && good.load() <= goodBefore; ++look)
        QThread::msleep(10);
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(good.load(), 0);
    EXPECT_EQ(master->focusChangeCounter, start + 2u * writes);
}

} // namespace
