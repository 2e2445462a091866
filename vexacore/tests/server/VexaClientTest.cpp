// The client in this process against catalogs the fixture keeps: what it
// attaches, how it fails, and the heartbeat watch.
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// Gives a server that a client accepts: model loaded, state running and heartbeat moving. The load
// is checked with EXPECT because gtest's ASSERT needs a function that returns void.
std::unique_ptr<VexaCatalogFixture> RunningServer(quint8 operatorId = 150)
{
    VexaCatalogFixture::Options options;
    options.operatorId = operatorId;
    auto f = std::make_unique<VexaCatalogFixture>(options);
    EXPECT_TRUE(f->LoadModel(QStringLiteral("small")));
    f->SetServerRunState(VexaMasterCatalog::ServerRunning);
    f->StartHeartbeat(20);
    return f;
}

// Returns the messages of the exception the constructor throws, or an empty list when the client
// attaches; in that case the place is left untouched and the client is destroyed at once.
QStringList ConstructionErrors(const QString& prefix, QString* place = nullptr)
{
    try {
        VexaClient client(prefix, 4);
    } catch (const VexaException& e) {
        if (place)
            *place = e.Place();
        return e.Messages();
    }
    return {};
}

} // namespace

TEST(VexaClient, LoadabilityOfRunStates)
{
    // Of the ten values tried only 2 and 3 may be loaded. The refusal texts further down show two
    // of the others: 4 for a module shutting down and 6 for an unresponsive processor.
    for (quint8 state = 0; state < 10; ++state)
        EXPECT_EQ(VexaClient::IsLoadable(state), state == 2 || state == 3) << int(state);
}

TEST(VexaClient, NoServer)
{
    QString place;
    const QStringList errors = ConstructionErrors(QStringLiteral("{none}"), &place);
    // ASSERT and not EXPECT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(errors.size(), 4);
    EXPECT_EQ(errors[0], QStringLiteral("Cannot communicate with Corvane"));
    EXPECT_EQ(errors[1], QStringLiteral("Cannot find Corvane shared memory"));
    EXPECT_EQ(errors[2], QStringLiteral("key: [{none}CorvaneShMemMasterCatalog]"));
    EXPECT_TRUE(errors[3].startsWith(QStringLiteral("Error: ["))) << errors[3].toStdString();
    EXPECT_EQ(place, QStringLiteral("VexaClient::VexaClient(QString, quint8, QObject *)"));
}

TEST(VexaClient, StandingHeartbeatMeansNoServer)
{
    // The heartbeat is never started here, so the catalogs can be found but the server looks dead.
    VexaCatalogFixture f;
    ASSERT_TRUE(f.LoadModel(QStringLiteral("small")));
    // Taken after the fixture has registered its own segments, so an equal size afterwards shows
    // that the failed constructor removed whatever it had added.
    const int registered = VexaCache::ShmemRegistry.size();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ConstructionErrors(f.Prefix()), (QStringList{QStringLiteral("Cannot communicate with Corvane"),
                                                            QStringLiteral("Corvane heartbeat is not active")}));
    // The client has to watch for the whole waiting time before it may call the heartbeat
    // inactive; failing sooner could reject a server that is merely slow.
    EXPECT_GE(timer.elapsed(), VexaClient::HeartbeatWaitMsec);
    EXPECT_EQ(VexaCache::ShmemRegistry.size(), registered);  // the segment was let go
}

TEST(VexaClient, AttachesRunningAndPausedEntitiesOnly)
{
    auto f = RunningServer(151);
    // Processors 2 and 3 get copies of processor 1's modules 0, 1 and 2, so differences in what
    // the client attaches come from the run states alone.
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
    for (quint8 p : {quint8(2), quint8(3)})
        for (const SimModuleDef& mod : model->Processor(1)->modules)
            ASSERT_TRUE(f->AddModule(p, mod.id, mod.props));
    // The states are set before the client exists because it chooses what to load while it is
    // constructed. Expected are modules 0 and 1 of processor 1, all three of the paused processor
    // 2, and nothing of processor 3.
    f->SetProcRunState(2, Vexa::RunStatePaused);
    f->SetProcRunState(3, Vexa::RunStateUnresponsive);
    f->SetModuleRunState(1, 1, Vexa::RunStatePaused);
    f->SetModuleRunState(1, 2, Vexa::RunStateShuttingDown);

    // Cleared so that the 151 read below can only have been set by the client's constructor.
    gOperatorID = 0;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    VexaClient client(f->Prefix(), 9);
    EXPECT_EQ(gOperatorID, 151);
    EXPECT_EQ(client.OperatorID(), 151);
    EXPECT_GE(client.StartUTC(), before);
    EXPECT_LE(client.StartUTC(), QDateTime::currentMSecsSinceEpoch());
    EXPECT_GE(client.ElapsedMsec(), 0);
    EXPECT_LT(client.ElapsedMsec(), 1000);

    EXPECT_EQ(client.ModuleIDs(1), (QList<quint8>{0, 1}));
    EXPECT_EQ(client.ModuleIDs(2), (QList<quint8>{0, 1, 2}));
    EXPECT_FALSE(client.EntityExists(3));
    // Run states can be read even for a processor or module the client did not attach.
    EXPECT_EQ(client.ProcRunState(3), Vexa::RunStateUnresponsive);
    EXPECT_EQ(client.ModuleRunState(1, 2), Vexa::RunStateShuttingDown);
    unsigned char mine[kVexaMaxPacketBytes], theirs[kVexaMaxPacketBytes];
    // Client and fixture map the same segment separately within this process, so the bytes must
    // agree while the addresses differ.
    ASSERT_TRUE(client.PropPkt(2, 2, 40, mine));
    ASSERT_TRUE(f->PropPkt(2, 2, 40, theirs));
    EXPECT_EQ(0, std::memcmp(mine, theirs, size_t(client.PropPktSize(2, 2, 40))));
    EXPECT_NE(client.PropPktSHMEM(2, 2, 40), f->PropPktSHMEM(2, 2, 40));  // its own mapping

    // What the client will not load, and what it has already.
    EXPECT_EQ(client.InitModCtlg(1, 2), QStringList{QStringLiteral("Cannot load mod[2] for proc[1] because its "
                                                                   "runstate is [4]")});
    // Attaching a module twice gives a message, whereas asking again for processor 1 below gives
    // an empty list, which means success.
    const QStringList again = client.InitModCtlg(1, 1);
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again[0].startsWith(QStringLiteral("Shmem key[%1CorvaneShMemModCatalog_1_1] for proc[1] mod[1] "
                                                   "already exists")
                                        .arg(f->Prefix())));
    EXPECT_EQ(client.InitProcCtlg(3), QStringList{QStringLiteral("Cannot load info for proc[3] info because it has "
                                                                 "runstate[6]")});
    EXPECT_TRUE(client.InitProcCtlg(1).isEmpty());
    // A module that became loadable later can be attached then.
    f->SetModuleRunState(1, 2, Vexa::RunStateRunning);
    // The same call was refused above while the module was shutting down; the run state is looked
    // up at each call and not remembered from construction.
    EXPECT_TRUE(client.InitModCtlg(1, 2).isEmpty());
    EXPECT_EQ(client.ModuleIDs(1), (QList<quint8>{0, 1, 2}));
}

// A processor marked unresponsive for a missed heartbeat as a program starts
// (a starved host), silent for less than the rings hold, is loaded once it
// answers again; a reader that waits for nothing takes the catalogs as they
// are.
TEST(VexaClient, AProcessorUnresponsiveForAMomentIsLoadedWhenItAnswers)
{
    auto f = RunningServer(152);
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
    for (const SimModuleDef& mod : model->Processor(1)->modules)
        ASSERT_TRUE(f->AddModule(2, mod.id, mod.props));
    // Pairs the processor's clock value 30000 with the present time, so that its silence counts as
    // having only just begun.
    f->SetProcClock(2, 30000, QDateTime::currentMSecsSinceEpoch());
    f->SetProcRunState(2, Vexa::RunStateUnresponsive);
    {
        // The last argument is the time to wait. With 0 the client leaves out processor 2 at once,
        // which also proves that the state set above would otherwise keep it out.
        VexaClient reader(f->Prefix(), 8, nullptr, 0);
        EXPECT_FALSE(reader.EntityExists(2));
    }
    // The constructor below blocks this thread, so the processor has to recover from another one.
    // A client that did not wait would be finished long before the 300 ms are over.
    std::thread back([&] {
        QThread::msleep(300);
        f->SetProcRunState(2, Vexa::RunStateRunning);
    });
    VexaClient client(f->Prefix(), 9);
    // Joined before the end of the scope because destroying a joinable std::thread terminates the
    // program, and because the lambda refers to the fixture.
    back.join();
    EXPECT_TRUE(client.EntityExists(2));
    EXPECT_EQ(client.ModuleIDs(2), client.ModuleIDs(1));
}

TEST(VexaClient, RunningModuleWithoutSegment)
{
    auto f = RunningServer();
    // The model has no module 5, so it is marked running without a segment behind it. A state that
    // cannot be loaded is merely skipped, but a running module that cannot be attached makes the
    // constructor fail.
    f->SetModuleRunState(1, 5, Vexa::RunStateRunning);
    const QStringList errors = ConstructionErrors(f->Prefix());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("Could not load entity information"));
    // The text after "errNo[" comes from the system, so the comparison stops there.
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("ERROR: QStringList VexaClient::InitEntities() - could not load "
                                                    "shared memory information for module [5] on processor [1]."
                                                    "<br>Details: Could not attach to shmem[%1CorvaneShMemModCatalog_1_5]"
                                                    " for proc[1] mod[5] - errNo[")
                                         .arg(f->Prefix())))
        << errors[1].toStdString();
}

TEST(VexaClient, ServerTimeoutOncePerStalledHeartbeat)
{
    auto f = RunningServer();
    VexaClient client(f->Prefix(), 9);
    // The thread is stopped first, or it would overwrite the value set by hand. From here 500
    // stands until the test changes it.
    f->StopHeartbeat();
    f->SetServerHeartbeat(500);
    f->SetServerRunState(VexaMasterCatalog::ServerCreated);
    int timeouts = 0;
    QObject::connect(&client, &VexaClient::ServerTimeout, [&] { ++timeouts; });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &client, &VexaClient::Update);
    // Update runs far more often than the client checks; the client itself spaces its checks, so
    // 50 ms only sets how promptly a due check happens.
    timer.start(50);

    // Network stopped: a standing heartbeat is no time-out.
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return timeouts > 0; }, 2300));

    // Running: reported once, on the check after the one that saw it stand.
    f->SetServerRunState(VexaMasterCatalog::ServerRunning);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return timeouts > 0; }, 3500));
    // Two checks about a second apart are enough: one sees the value stand, the next reports it.
    // The longer wait above lets a late report fail on this line.
    EXPECT_LT(since.elapsed(), 2100);
    // Long enough for at least two more checks of the unchanged value, so a client reporting on
    // each check would be caught.
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return timeouts > 1; }, 2300));

    // Moving again and standing at another value: reported again.
    f->SetServerHeartbeat(600);
    // A value that differs from the last one seen arms the report again; 600 is first recorded and
    // then, still standing, reported.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return timeouts > 1; }, 4000));
    EXPECT_EQ(timeouts, 2);
}

TEST(VexaClient, ChecksAtMostOncePerSecond)
{
    auto f = RunningServer();
    VexaClient client(f->Prefix(), 9);
    f->StopHeartbeat();
    int timeouts = 0;
    QObject::connect(&client, &VexaClient::ServerTimeout, [&] { ++timeouts; });
    // The first check records the standing value; every call within the
    // next 1001 ms is no check at all.
    QElapsedTimer since;
    since.start();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();  // the client's clock
    client.Update();
    // Calls Update over and over for 950 ms, just short of the interval. Were each call a check,
    // the standing value would be reported within this loop.
    TestUtil::WaitUntil(
        [&] {
            client.Update();
            return since.elapsed() > 950;
        },
        3000);
    EXPECT_EQ(timeouts, 0);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            client.Update();
            return timeouts > 0;
        },
        3000));
    // The start was taken before the first check, so the measured span cannot come out shorter
    // than the interval unless the client checked too early.
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - before, VexaClient::CheckIntervalMsec);
}
