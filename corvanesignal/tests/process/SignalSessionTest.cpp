// Signal access of an application in a user's session: the simulator (full
// model, streaming at 30 kHz; slower in a ThreadSanitizer build) and the
// cache server host run as child processes; this process attaches a client.
// The signal server thread reads a feed for ten seconds of the clock while
// another thread creates and deletes 200 feeds; a signal set lists the
// network, and selecting a spike signal publishes its preview on the
// simulator, whose answer shows in the set.
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A start-up step of a child program: generous, as a sanitizer build on a
// loaded machine loads the full model slowly; a program that ends stops the
// wait at once.
constexpr int kStartMs = 60000;

// A child program whose standard output is read line by line; quit on
// standard input, killed when it does not go.
class Child
{
public:
    ~Child()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.write("quit\n");
        if (!mProcess.waitForFinished(5000)) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    bool Start(const QString& program, const QStringList& args)
    {
        mProcess.setStandardErrorFile(QProcess::nullDevice());
        mProcess.start(TestUtil::BinPath(program), args);
        return mProcess.waitForStarted(10000);
    }
    QString WaitLine(const QString& start, int ms)
    {
        QString found;
        TestUtil::WaitUntil(
            [&] {
                while (mProcess.canReadLine()) {
                    const QString line = QString::fromLocal8Bit(mProcess.readLine()).trimmed();
                    if (found.isEmpty() && line.startsWith(start))
                        found = line;
                }
                return !found.isEmpty() || mProcess.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }

private:
    QProcess mProcess;
};

TEST(SignalSession, BinCountTracksTimeWhileFeedsComeAndGo)
{
    InitAppGlobals(5, 0);
    Child sim;
    const double rate = TestUtil::SessionClockRate();
    ASSERT_TRUE(sim.Start(QStringLiteral("opxsim"), QStringList{"--model", "full", "--mode", "localhost",
                                                                "--control-port", "-1"} +
                                                        TestUtil::SessionClockArgs()));
    ASSERT_FALSE(sim.WaitLine(QStringLiteral("opxsim ready"), kStartMs).isEmpty());
    Child host;
    ASSERT_TRUE(host.Start(QStringLiteral("vexa_serverhost"), {"--subnet", "127.0.0.1"}));
    const QString ready = host.WaitLine(QStringLiteral("ready "), kStartMs);
    const QRegularExpressionMatch prefix = QRegularExpression(QStringLiteral("prefix=(\\S+)")).match(ready);
    ASSERT_TRUE(prefix.hasMatch()) << ready.toStdString();
    ASSERT_FALSE(host.WaitLine(QStringLiteral("processor 1"), kStartMs).isEmpty());

    std::unique_ptr<VexaClient> client;
    try {
        client = std::make_unique<VexaClient>(prefix.captured(1), 5);
    } catch (const VexaException& e) {
        FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
    }
    VexaSignalServer server(client.get());
    server.start(QThread::HighestPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server.BinCount() > 0; }, 5000));

    // Raw, LFP and spike signals of the four processing modules.
    const auto guid = [](int i) {
        const quint32 module = quint32(2 + 2 * (i % 4));
        const quint32 stream = quint32(1 + (i / 4) % 3);
        return 1u << 24 | module << 16 | stream << 8 | quint32(i % 32) * (stream < 3 ? 1 : 0);
    };
    VexaSignalFeed* feed = server.CreateFeed(0x01020100);
    ASSERT_NE(feed, nullptr);

    const auto point = [&](quint64* bins, quint32* end) {
        server.Pause();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return server.IsPaused(); }, 5000));
        *bins = server.BinCount();
        *end = server.CurrentBinEnd();
        server.UnPause();
    };
    quint64 bins0;
    quint32 end0;
    point(&bins0, &end0);
    QElapsedTimer elapsed;
    elapsed.start();

    std::atomic<bool> done{false};
    std::atomic<int> made{0};
    std::thread requester([&] {
        for (int i = 0; i < 200; ++i) {
            VexaSignalFeed* f = server.CreateFeed(guid(i));
            if (f && f->SignalGUID() == guid(i))
                made.fetch_add(1);
            server.DeleteFeed(f);
        }
        done.store(true);
    });
    int good = 0, failed = 0;
    const bool finished = TestUtil::WaitUntil(
        [&] {
            for (int r; (r = feed->ReadBin(nullptr, nullptr, nullptr, nullptr)) != VexaSignalFeed::NoNewBin;)
                ++(r == 1 ? good : failed);
            return done.load() && elapsed.elapsed() >= qint64(10000 / rate);
        },
        120000);
    requester.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(made.load(), 200);

    // The simulator's clock runs with the wall clock (at its rate): 2 ms
    // bins follow the elapsed time, and every bin the clock closed was
    // counted.
    quint64 bins1;
    quint32 end1;
    point(&bins1, &end1);
    const double ms = double(elapsed.elapsed()) * rate;
    EXPECT_EQ(bins1 - bins0, quint64((end1 - end0) / 60));
    EXPECT_NEAR(double(bins1 - bins0), ms / 2.0, 0.03 * ms / 2.0 + 50.0);
    // Nearly every bin of the raw stream holds data (a datagram the kernel
    // drops under load fails its own bin only).
    EXPECT_GT(good, 4500);
    EXPECT_LE(failed, good / 100);
    server.Stop(true);
    server.wait();
}

TEST(SignalSession, PublishedPreviewFollowsTheSimulatorsAnswer)
{
    InitAppGlobals(5, 0);
    // At real time a ThreadSanitizer build of the server falls behind the
    // full model's streams and the requests' answers are lost among them.
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{"--model", "full", "--mode", "localhost"} + TestUtil::SessionClockArgs()));
    TestUtil::ServerHostProcess host;
    ASSERT_TRUE(host.Start({"--subnet", "127.0.0.1"})) << host.Out().All().toStdString();
    ASSERT_FALSE(host.Out().WaitLine(QStringLiteral("processor 1"), kStartMs).isEmpty());

    std::unique_ptr<VexaClient> client;
    try {
        client = std::make_unique<VexaClient>(host.Prefix(), 5);
    } catch (const VexaException& e) {
        FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
    }
    // The whole network: six front ends of 32 channels, their processing
    // modules' raw, LFP, spike and preview signals (none of the wireless
    // front end's previews), analog inputs at two rates and digital inputs.
    VexaSignalSet set(client.get(), VexaSignalSet::NoneSelected, {});
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return set.Signals().size() == 6 * 32 + 5 * 128 + 96 + 2 * 16 + 5;
        },
        30000))
        << set.Signals().size();
    const quint32 spike = 1u << 24 | 2u << 16 | 3u << 8;
    const quint32 preview = 1u << 24 | 2u << 16 | 35u << 8;
    VexaSignalMetadata* md = set.Signals().value(preview);
    ASSERT_NE(md, nullptr);
    ASSERT_FALSE(md->mPublished);
    const int before = sim.Run(QStringLiteral("requests")).value(QStringLiteral("total")).toInt();

    // The request goes through the server to the simulator; its
    // acknowledgement reaches the set with the first pass after the server
    // stored it.
    ASSERT_TRUE(set.SetSelected(spike, true));
    EXPECT_TRUE(md->mSelected);
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return md->mPublished;
        },
        30000));
    ASSERT_TRUE(set.SetSelected(spike, false));
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            set.Update();
            return !md->mPublished;
        },
        30000));
    EXPECT_EQ(set.Signals().value(preview), md);

    // The simulator applied both changes.
    const QJsonArray log = sim.Run(QStringLiteral("requests %1").arg(before)).value(QStringLiteral("entries")).toArray();
    int applied = 0;
    for (const QJsonValue& entry : log) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("kind")).toString() == QStringLiteral("change") &&
            e.value(QStringLiteral("mod")).toInt() == 2 && e.value(QStringLiteral("result")).toString() == QStringLiteral("applied"))
            ++applied;
    }
    EXPECT_EQ(applied, 2);
}

} // namespace
