// An application process attaches its client to the catalogs this process
// keeps, while a thread moves the server heartbeat and the server run state
// reads running; when the heartbeat stalls the application hears
// ServerTimeout once.
#include "TestUtil.h"
#include "VexaCatalogFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the peer program and gathers its standard output as whole lines. Lines are kept for the
// object's life, so a search also finds one that arrived before it was asked for.
class Peer
{
public:
    explicit Peer(const QStringList& args)
    {
        // The peer's standard error goes straight to this process's own, which keeps it out of the
        // lines that are matched.
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start(TestUtil::BinPath(QStringLiteral("vexaclient_peer")), args);
    }
    ~Peer()
    {
        // A failed ASSERT leaves the test before Quit, with the peer still running; it is killed
        // here and reaped, waiting at most five seconds.
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    // Waits for a line starting with the text; returns the whole line.
    QString WaitLine(const QString& start, int ms)
    {
        QString found;
        TestUtil::WaitUntil(
            [&] {
                Read();
                for (const QString& line : qAsConst(mLines))
                    if (line.startsWith(start)) {
                        found = line;
                        return true;
                    }
                // An ended process also stops the wait, so a peer that dies early costs no full
                // timeout. The result is then still empty, as it is after a timeout.
                return mProcess.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    int Count(const QString& start)
    {
        Read();
        int n = 0;
        for (const QString& line : qAsConst(mLines))
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
    // True only for an exit in time, without a crash and with code 0. The read after the wait
    // picks up what the peer printed while ending.
    bool Quit(int ms)
    {
        mProcess.write("quit\n");
        const bool done = mProcess.waitForFinished(ms);
        Read();
        return done && mProcess.exitStatus() == QProcess::NormalExit && mProcess.exitCode() == 0;
    }
    const QStringList& Lines() const { return mLines; }

private:
    void Read()
    {
        // Output arrives in arbitrary chunks, so the unfinished tail stays in mPending: "oper"
        // followed by "ator 151\n" yields the single line "operator 151".
        mPending += QString::fromLocal8Bit(mProcess.readAllStandardOutput());
        int nl;
        while ((nl = mPending.indexOf(QLatin1Char('\n'))) >= 0) {
            mLines << mPending.left(nl);
            mPending.remove(0, nl + 1);
        }
    }

    QProcess mProcess;
    QString mPending;
    QStringList mLines;
};

} // namespace

TEST(VexaClientProcess, AttachesAndHearsTheStalledHeartbeatOnce)
{
    VexaCatalogFixture::Options options;
    options.operatorId = 151;
    VexaCatalogFixture server(options);
    ASSERT_TRUE(server.LoadModel(QStringLiteral("small")));
    server.SetServerRunState(VexaMasterCatalog::ServerRunning);
    // The heartbeat must move before the peer starts, because a client gives up on a server whose
    // heartbeat stands still.
    server.StartHeartbeat(50);

    Peer peer({server.Prefix(), QStringLiteral("12")});
    ASSERT_FALSE(peer.WaitLine(QStringLiteral("attached"), 20000).isEmpty()) << peer.Lines().join('\n').toStdString();
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("operator 151")));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("processors 1")));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("modules 0,1,2")));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("streams 67")));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("label %1").arg(server.ModuleLabel(1, 1))));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("version 1.14.3")));
    // The expected line is worked out from the server's own catalog for the same id 0x01020107 and
    // padded to eight hex digits, exactly as the peer prints it.
    const quint32 source = server.SignalPhysSrcDescGUID(0x01020100u | 7);
    ASSERT_NE(source, 0u);
    EXPECT_TRUE(peer.Lines().contains(
        QStringLiteral("source %1 %2").arg(source, 8, 16, QLatin1Char('0')).arg(server.PhysChanLabel(source))));

    // While the heartbeat moves nothing is reported.
    EXPECT_TRUE(peer.WaitLine(QStringLiteral("timeout"), 2500).isEmpty());

    server.StopHeartbeat();
    QElapsedTimer stalled;
    stalled.start();
    EXPECT_FALSE(peer.WaitLine(QStringLiteral("timeout"), 6000).isEmpty());
    const qint64 after = stalled.elapsed();
    // The client records the standing value on one check and reports it on the next, about a
    // second later. The wait above is longer than this bound, so a late report fails here and not
    // as a missing line.
    EXPECT_LT(after, 4000);
    // Once for the stalled value, however long it stands.
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return peer.Count(QStringLiteral("timeout ")) > 1; }, 3000));
    // The trailing space matters: without it the prefix would also match the closing "timeouts N"
    // line.
    EXPECT_EQ(peer.Count(QStringLiteral("timeout ")), 1);

    // The summary line is printed only after the peer's event loop has ended, so the peer has to
    // quit before it can be checked.
    ASSERT_TRUE(peer.Quit(10000));
    EXPECT_TRUE(peer.Lines().contains(QStringLiteral("timeouts 1"))) << peer.Lines().join('\n').toStdString();
}

TEST(VexaClientProcess, NoServerNoClient)
{
    Peer peer({QStringLiteral("{no-such-run}"), QStringLiteral("3")});
    // Only the start is compared, because the joined messages go on with an error text that
    // depends on the system.
    const QString line = peer.WaitLine(QStringLiteral("error"), 20000);
    EXPECT_TRUE(line.startsWith(QStringLiteral("error Cannot communicate with Corvane|Cannot find Corvane shared "
                                               "memory|key: [{no-such-run}CorvaneShMemMasterCatalog]")))
        << line.toStdString();
}
