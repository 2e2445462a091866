// An application program on the process-frame base under the server test
// host (operator id 150, forwarding channels started, as the main program's
// start-up and core do): its heartbeat and closing notices read from master
// ring 3 as the core reads them, its orderly end on SIGTERM, its refusal of
// an invalid identity, and the switches that make it refuse to close, ask
// for a restart, crash or go silent.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <memory>

#include "CorvaneAppMessages.h"
#include "ServerHostProcess.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaMasterCatalog.h"
#include "VexaReader.h"

namespace {

// The test application as a child process; standard output and error merged.
class App
{
public:
    // A failed ASSERT leaves the test early with the child still running; killing it here keeps it
    // from sending into the tests that follow.
    ~App()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    bool Start(const QStringList& args)
    {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TestUtil::TestAppPath(QStringLiteral("corvane_testapp")), args);
        return p.waitForStarted(10000);
    }
    // Waiting also ends when the program exits, so a crash at start-up does not cost the whole
    // timeout. The extra read afterwards picks up what was printed between the last poll and the
    // exit. Output adds up in `out`, so text that came during an earlier wait is found at once.
    bool WaitOutput(const QByteArray& text, int ms)
    {
        return TestUtil::WaitUntil(
            [&] {
                out += p.readAll();
                return out.contains(text) || p.state() == QProcess::NotRunning;
            },
            ms) &&
               (out += p.readAll()).contains(text);
    }
    bool WaitEnd(int ms)
    {
        TestUtil::WaitUntil([&] { return p.state() == QProcess::NotRunning; }, ms);
        // Collects the last output, which the tests search after the program is gone.
        out += p.readAll();
        return p.state() == QProcess::NotRunning;
    }
    QProcess p;
    QByteArray out;
};

// What one application sent: heartbeat times and closing notices, from ring 3.
struct Traffic
{
    QList<quint32> beats;
    QList<QByteArray> closing;
};

// One server host and one client serve the whole suite, while each test gets its own ring reader.
// The tests use different application ids (3 to 8), and Read filters by id, so packets left in the
// ring by one test are not counted in another.
class AppFrameSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        host = new TestUtil::ServerHostProcess;
        // When this fails, `client` stays null and the check in SetUp fails each test before it
        // touches the catalog.
        ASSERT_TRUE(host->Start({QStringLiteral("--operator"), QStringLiteral("150")}))
            << host->Out().All().toStdString();
        client = new VexaClient(host->Prefix(), 0);
    }
    static void TearDownTestSuite()
    {
        // The client goes first, while the host whose shared memory prefix it was given still
        // exists.
        delete client;
        client = nullptr;
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(client, nullptr);
        auto* master = const_cast<VexaMasterCatalog*>(client->MasterCatalogSHMEM());
        ring3 = std::make_unique<VexaReader>(master->RingEntry(VexaMasterCatalog::RingAppAcks), master);
    }
    QStringList Identity(int appId)
    {
        // APP_ID has to stay the first entry: InvalidApplicationIdIsRefused removes it by
        // position.
        return {QStringLiteral("APP_ID=%1").arg(appId), QStringLiteral("CORVANE_ID=150"),
                QStringLiteral("SHMEM_PREFIX=") + host->Prefix(),
                QStringLiteral("CORVANE_START_TIME=%1").arg(QDateTime::currentMSecsSinceEpoch())};
    }
    // Reads ring 3 for ms (or until pred holds), keeping what app appId sent.
    void Read(int appId, Traffic& t, int ms, const std::function<bool()>& pred = [] { return false; })
    {
        quint8 buf[1024];
        // Results are appended to `t`, so a second call with the same Traffic continues the count,
        // and a `pred` that tests a size sees the packets of both calls.
        TestUtil::WaitUntil(
            [&] {
                // The limit per poll lets `pred` and the timeout be looked at even when the ring
                // fills as fast as it is read.
                for (int n = 0; n < 1000; ++n) {
                    const unsigned int bytes = ring3->ReadNextPkt(buf);
                    if (bytes == 0 || bytes == 0xFFFFFFFFu)
                        break;
                    // Byte 1 holds the operator id and byte 2 the application id, which byte 9 has
                    // to repeat; other traffic on the ring is skipped.
                    if (buf[1] != 150 || buf[2] != appId || buf[9] != appId)
                        continue;
                    // A heartbeat is a bare 3-word packet, and its time is in bytes 4 to 7 of the
                    // header.
                    if (bytes == 12 && buf[0] == 3) {
                        quint32 time;
                        std::memcpy(&time, buf + 4, 4);
                        t.beats << time;
                    } else if (bytes == 24 && AppMsgType(buf) == CorvaneAppMessages::ClosingNotice) {
                        // Copied in full, because `buf` is overwritten by the next packet and the
                        // tests look at the status (bytes 16 to 19) and the restart mark (bytes 20
                        // to 23) later.
                        t.closing << QByteArray(reinterpret_cast<const char*>(buf), 24);
                    }
                }
                return pred();
            },
            ms);
    }
    static quint32 AppMsgType(const quint8* buf)
    {
        quint32 v;
        std::memcpy(&v, buf + 12, 4);
        return v;
    }
    // Lists the status of each notice in order of arrival. The tests expect 1 then 2 for a close
    // that goes through, and 1 then 0 for one that is refused.
    static QList<qint32> Statuses(const Traffic& t)
    {
        QList<qint32> s;
        for (const QByteArray& d : t.closing) {
            qint32 v;
            std::memcpy(&v, d.constData() + 16, 4);
            s << v;
        }
        return s;
    }

    static TestUtil::ServerHostProcess* host;
    static VexaClient* client;
    std::unique_ptr<VexaReader> ring3;
};

TestUtil::ServerHostProcess* AppFrameSession::host = nullptr;
VexaClient* AppFrameSession::client = nullptr;

TEST_F(AppFrameSession, HeartbeatEverySecondThenSigtermClosesInOrder)
{
    App app;
    ASSERT_TRUE(app.Start(Identity(3)));
    ASSERT_TRUE(app.WaitOutput("ready app=3", 20000)) << app.out.constData();
    Traffic t;
    // Four beats give three gaps to measure.
    Read(3, t, 15000, [&] { return t.beats.size() >= 4; });
    ASSERT_GE(t.beats.size(), 4) << app.out.constData();
    for (int i = 1; i < t.beats.size(); ++i) {
        // Widened to signed 64 bits so that a time running backwards gives a negative gap and
        // fails the lower bound, instead of wrapping to a huge unsigned value.
        const qint64 gap = qint64(t.beats[i]) - qint64(t.beats[i - 1]);
        EXPECT_GE(gap, 1000) << i;
        EXPECT_LT(gap, 2500) << i;  // about a second, on a busy machine too
    }

    ::kill(pid_t(app.p.processId()), SIGTERM);
    ASSERT_TRUE(app.WaitEnd(20000)) << app.out.constData();
    EXPECT_EQ(app.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.p.exitCode(), 0) << app.out.constData();
    EXPECT_TRUE(app.out.contains("close-request accepted"));
    // The process has already ended here; its notices can still be read because the ring belongs
    // to the host's shared memory.
    Read(3, t, 5000, [&] { return t.closing.size() >= 2; });
    EXPECT_EQ(Statuses(t), (QList<qint32>{1, 2}));
    ASSERT_EQ(t.closing.size(), 2);
    // Without --restart the last four bytes stay zero; RestartRequestRidesOnTheClosedNotice checks
    // the other case.
    EXPECT_EQ(t.closing[1].mid(20, 4), QByteArray(4, 0));
}

// A missing, zero or non-numeric id is expected to end the same way, as id 0 in the error message
// and a non-zero exit code.
TEST_F(AppFrameSession, InvalidApplicationIdIsRefused)
{
    struct Row
    {
        const char* name;
        QString arg;
    };
    const Row rows[] = {{"missing", QString()}, {"zero", QStringLiteral("APP_ID=0")},
                        {"not a number", QStringLiteral("APP_ID=seven")}};
    for (const Row& r : rows) {
        QStringList args = Identity(4);
        // Takes out the valid APP_ID, so the row's own argument is the only one; the "missing" row
        // adds none.
        args.removeFirst();
        if (!r.arg.isEmpty())
            args << r.arg;
        App app;
        ASSERT_TRUE(app.Start(args)) << r.name;
        ASSERT_TRUE(app.WaitEnd(30000)) << r.name;
        EXPECT_NE(app.p.exitCode(), 0) << r.name;
        EXPECT_TRUE(app.out.contains("Client ID [0] is invalid.")) << r.name << ": " << app.out.constData();
    }
}

TEST_F(AppFrameSession, RefusedCloseKeepsTheProgramRunning)
{
    App app;
    ASSERT_TRUE(app.Start(Identity(5) << QStringLiteral("--refuse-close")));
    ASSERT_TRUE(app.WaitOutput("ready app=5", 20000)) << app.out.constData();
    ::kill(pid_t(app.p.processId()), SIGTERM);
    ASSERT_TRUE(app.WaitOutput("close-request refused", 10000)) << app.out.constData();
    Traffic t;
    Read(5, t, 10000, [&] { return t.closing.size() >= 2; });
    EXPECT_EQ(Statuses(t), (QList<qint32>{1, 0}));
    // Still alive and beating.
    const int before = t.beats.size();
    // `before` is taken after the refusal was read, so beats already collected do not count as a
    // sign of life.
    Read(5, t, 5000, [&] { return t.beats.size() > before; });
    EXPECT_GT(t.beats.size(), before);
    EXPECT_EQ(app.p.state(), QProcess::Running);
}

TEST_F(AppFrameSession, RestartRequestRidesOnTheClosedNotice)
{
    App app;
    ASSERT_TRUE(app.Start(Identity(6) << QStringLiteral("--restart")));
    ASSERT_TRUE(app.WaitOutput("ready app=6", 20000)) << app.out.constData();
    ::kill(pid_t(app.p.processId()), SIGINT);
    ASSERT_TRUE(app.WaitEnd(20000)) << app.out.constData();
    EXPECT_EQ(app.p.exitCode(), 0);
    Traffic t;
    Read(6, t, 5000, [&] { return t.closing.size() >= 2; });
    ASSERT_EQ(Statuses(t), (QList<qint32>{1, 2}));
    // The length is given because the text contains zero bytes; without it the array would end
    // after "RS" and never equal the four bytes of the notice.
    EXPECT_EQ(t.closing[1].mid(20, 4), QByteArray("RS\0\0", 4));
}

TEST_F(AppFrameSession, FaultSignalEndsTheProgramAtOnce)
{
    struct Row
    {
        const char* name;
        const char* crash;
        int sig;
    };
    for (const Row& r : {Row{"segv", "--crash=segv", SIGSEGV}, Row{"abort", "--crash=abort", SIGABRT},
                         Row{"fpe", "--crash=fpe", SIGFPE}}) {
        App app;
        ASSERT_TRUE(app.Start(Identity(7) << QString::fromLatin1(r.crash) << QStringLiteral("--crash-after=200")))
            << r.name;
        ASSERT_TRUE(app.WaitOutput("crashing", 20000)) << r.name << ": " << app.out.constData();
        ASSERT_TRUE(app.WaitEnd(10000)) << r.name << ": " << app.out.constData();
        // CrashExit means the signal itself ended the process, so the handler that prints the line
        // checked next must not turn the fault into an ordinary exit.
        EXPECT_EQ(app.p.exitStatus(), QProcess::CrashExit) << r.name;
        EXPECT_TRUE(app.out.contains(QStringLiteral("signal handler called - sigID[%1]").arg(r.sig).toLatin1()))
            << r.name << ": " << app.out.constData();
        // The program prints "exit N" after its event loop returns, so finding it would mean the
        // orderly way out was taken.
        EXPECT_FALSE(app.out.contains("exit ")) << r.name;
    }
}

TEST_F(AppFrameSession, SilentProgramSendsNoMoreHeartbeats)
{
    App app;
    // The silence starts after 1.5 s and lasts 20 s, well beyond the 3.5 s spent reading below, so
    // the program does not wake up in the middle of the check.
    ASSERT_TRUE(app.Start(Identity(8) << QStringLiteral("--silent-after=1500")
                                      << QStringLiteral("--silent-for=20000")));
    ASSERT_TRUE(app.WaitOutput("silent", 20000)) << app.out.constData();
    Traffic t;
    // Drains the beats sent before the silence, which would otherwise be counted as new ones.
    Read(8, t, 500);
    const int before = t.beats.size();
    // At about one beat a second, a program that was not silent would add some three beats in this
    // time.
    Read(8, t, 3000);
    EXPECT_EQ(t.beats.size(), before);
    // Tells silence from death: a program that had ended would send no beats either.
    EXPECT_EQ(app.p.state(), QProcess::Running);
}

} // namespace
