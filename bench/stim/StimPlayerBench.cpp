// The stimulation player's score loop on two cores: how regularly the
// player thread runs its scheduling passes (intervals between pass starts)
// and how far ahead of its deadline the score items are handed over, for a
// 60 s score of 50 ms patterns on four channels (80 items a second; each
// may go from 2 ms after its predecessor starts until 3 ms before its own
// start, a window of 45 ms), against a thread at the same priority that
// only sleeps 1 ms in a loop. A pass later than an item's deadline cancels
// the play, as it would on the instrument; what was measured until then is
// still reported.
//
// The instrument is the catalogs of the full model with "Stim Enable" on,
// a processor clock that moves as intake would move it, and a socket on the
// request-forward port that takes the requests. CORVANE_BENCH_SCORE_SECONDS
// shortens the score.
#include "RizavPattern.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kPatternsPerSecond = 20;  // 50 ms each: 5 ms x 10 cycles
constexpr int kCores = 2;

int gSeconds = 60;
VexaCatalogFixture* gNet = nullptr;

struct Summary
{
    double intervalP50 = 0, intervalP99 = 0, intervalMax = 0, slackP50 = 0, slackP1 = 0;
    size_t passes = 0, handing = 0;
    QString cancelled;  // why the play ended early, if it did
    qint64 playedMs = 0;
};
Summary gPlayer;
Summary gSleep;

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

// The player with its passes recorded.
class TimedPlayer : public StimPlayer
{
public:
    explicit TimedPlayer(const VexaCache* cache) : StimPlayer(cache)
    {
        intervals.reserve(size_t(gSeconds) * 1200);
        slack.reserve(size_t(gSeconds) * kChannels * kPatternsPerSecond + 100);
    }
    // The thread calls ScorePassDone: it ends before this class does.
    ~TimedPlayer() override
    {
        StopAllStim();
        wait();
    }
    std::vector<double> intervals;  // us
    std::vector<double> slack;      // ms

protected:
    // The first pass starts the play (it waits for the trigger): it is
    // left out.
    void ScorePassDone(qint64 passStartUs, qint64 slackMs) override
    {
        if (++mPasses == 1)
            return;
        if (mLast)
            intervals.push_back(double(passStartUs - mLast));
        mLast = passStartUs;
        if (slackMs != LLONG_MAX)
            slack.push_back(double(slackMs));
    }

private:
    qint64 mLast = 0;
    int mPasses = 0;
};

// Moves processor 1's clock as intake does, every 5 ms.
class MovingClock
{
public:
    MovingClock()
        : mThread([this] {
              QElapsedTimer t;
              t.start();
              while (!mStop.load()) {
                  gNet->SetProcClock(1, quint32(t.elapsed() * 30 + 1000), QDateTime::currentMSecsSinceEpoch());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~MovingClock()
    {
        mStop.store(true);
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void ScoreLoop(benchmark::State& state)
{
    QMap<QString, float> steps;
    StimScore score(gNet, steps);
    std::vector<std::unique_ptr<StimPattern>> patterns;
    std::vector<std::unique_ptr<StimPattern*>> handles;
    for (int c = 0; c < kChannels; ++c) {
        const unsigned int channel = 1u << 24 | unsigned(c + 1);
        for (int i = 0; i < kPatternsPerSecond; ++i) {
            patterns.push_back(std::unique_ptr<StimPattern>(
                StimContainer::NewDefaultPattern(gNet, channel, gNet->ChannelStimStep(channel))));
            patterns.back()->SetPeriod(5.0f);
            patterns.back()->SetCycleCount(10);
            handles.push_back(std::make_unique<StimPattern*>(patterns.back().get()));
            score.Add(channel, handles.back().get(), false);
        }
    }
    MovingClock clock;
    for (auto _ : state) {
        TimedPlayer player(gNet);
        QStringList errs;
        QObject::connect(&player, &StimPlayer::ScorePlayError, &player,
                         [&errs](const QStringList& e) { errs << e; }, Qt::DirectConnection);
        if (player.Play(&score, errs, gSeconds, {}) <= 0) {
            state.SkipWithError(errs.join(QLatin1Char('|')).toUtf8().constData());
            return;
        }
        player.wait();
        gPlayer.intervalP50 = Percentile(player.intervals, 0.5);
        gPlayer.intervalP99 = Percentile(player.intervals, 0.99);
        gPlayer.intervalMax = Percentile(player.intervals, 1.0);
        gPlayer.slackP50 = Percentile(player.slack, 0.5);
        gPlayer.slackP1 = Percentile(player.slack, 0.01);
        gPlayer.passes = player.intervals.size();
        gPlayer.handing = player.slack.size();
        gPlayer.cancelled = errs.join(QLatin1Char('|'));
        gPlayer.playedMs = player.ScorePlayElapsed();
    }
    state.counters["interval_p50_us"] = gPlayer.intervalP50;
    state.counters["interval_p99_us"] = gPlayer.intervalP99;
    state.counters["slack_p50_ms"] = gPlayer.slackP50;
    state.counters["slack_p1_ms"] = gPlayer.slackP1;
}

// The baseline: nothing but the 1 ms sleep, at the player thread's priority.
class SleepLoop : public QThread
{
public:
    std::vector<double> intervals;

protected:
    void run() override
    {
        intervals.reserve(size_t(gSeconds) * 1200);
        QElapsedTimer t;
        t.start();
        qint64 last = 0;
        while (t.elapsed() < qint64(gSeconds) * 1000) {
            QThread::msleep(1);
            const qint64 now = t.nsecsElapsed() / 1000;
            intervals.push_back(double(now - last));
            last = now;
        }
    }
};

void SleepOnly(benchmark::State& state)
{
    for (auto _ : state) {
        SleepLoop loop;
        loop.start(QThread::TimeCriticalPriority);
        loop.wait();
        gSleep.intervalP50 = Percentile(loop.intervals, 0.5);
        gSleep.intervalP99 = Percentile(loop.intervals, 0.99);
        gSleep.intervalMax = Percentile(loop.intervals, 1.0);
        gSleep.passes = loop.intervals.size();
    }
    state.counters["interval_p50_us"] = gSleep.intervalP50;
    state.counters["interval_p99_us"] = gSleep.intervalP99;
}

// The first two processors this process may use.
bool PinToCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int n = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && n < kCores; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++n;
        }
    return n == kCores && sched_setaffinity(0, sizeof two, &two) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    InitAppGlobals(0, 0);
    if (const char* s = std::getenv("CORVANE_BENCH_SCORE_SECONDS"))
        gSeconds = std::max(1, std::atoi(s));
    if (!PinToCores())
        std::fprintf(stderr, "could not pin to %d cores; running on all\n", kCores);

    VexaCatalogFixture net;
    gNet = &net;
    QString error;
    if (!net.LoadModel(QStringLiteral("full"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Stimulation on, as the instrument would report it after a request.
    const quint32 enable = net.ModuleScopedPropTargetGUID(1, 0, QStringLiteral("Stim Enable"));
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!enable || !net.PropPkt(enable, reinterpret_cast<unsigned char*>(pkt.data()))) {
        std::fprintf(stderr, "no Stim Enable\n");
        return 1;
    }
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    pkt[kVexaValueOffset] = 1;
    net.RewriteProperty(pkt);
    // The instrument's side takes the requests and lets them go.
    QUdpSocket sink;
    sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    Vexa::ReqFwdPort = sink.localPort();

    benchmark::RegisterBenchmark("ScoreLoop", ScoreLoop)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("SleepOnly", SleepOnly)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("score loop, %d s on %d cores, %zu passes (%zu handing items over): pass interval p50 %.0f us, "
                "p99 %.0f us, max %.0f us; deadline slack p50 %.0f ms, 99%% of passes at least %.0f ms ahead\n",
                gSeconds, kCores, gPlayer.passes, gPlayer.handing, gPlayer.intervalP50, gPlayer.intervalP99,
                gPlayer.intervalMax, gPlayer.slackP50, gPlayer.slackP1);
    if (!gPlayer.cancelled.isEmpty())
        std::printf("the play was cancelled after %.1f s: %s\n", double(gPlayer.playedMs) / 1000.0,
                    qPrintable(gPlayer.cancelled));
    std::printf("baseline, 1 ms sleep loop: interval p50 %.0f us, p99 %.0f us, max %.0f us; score loop / baseline: "
                "p50 %.2f, p99 %.2f\n",
                gSleep.intervalP50, gSleep.intervalP99, gSleep.intervalMax, gSleep.intervalP50 > 0 ? gPlayer.intervalP50 / gSleep.intervalP50 : 0,
                gSleep.intervalP99 > 0 ? gPlayer.intervalP99 / gSleep.intervalP99 : 0);
    return 0;
}
