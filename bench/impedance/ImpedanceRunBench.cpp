// What the impedance checker costs beside the server: the CPU time of this
// process (the checker's thread, plus the owner polling Status() every
// 5 ms as the impedance program's timer would) over one run of every pin
// of the full model's impedance-capable front ends, against the CPU time
// the cache server host spends on the same run (forwarding the requests,
// taking in the instrument's answers). The simulator measures in its fast
// mode, one tick a record, so the run is bounded by the exchanges, not by
// the measuring. The measurements poll is what to watch: unchanged reads
// pause 1 ms rather than spin.
//
// The simulator and the server host run as child processes. The benchmark
// re-runs itself through scripts/isolate, in a network and IPC namespace
// of its own, so that it takes none of the machine-wide ports.
#include "ImpedanceChecker.h"
#include "ImpedanceTestSet.h"
#include "LiveNetwork.h"
#include "VexaGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr quint8 kProc = 1;
constexpr int kPinsPerFrontEnd = 32;
constexpr int kRunLimitMs = 60000;
constexpr int kOwnerPollMs = 5;

double SelfCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc/PID/stat.
double ProcessCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold spaces: state is 3rd,
    // utime the 14th and stime the 15th of the whole line.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return 0.0;
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Live
{
    TestUtil::LiveNetwork net;
    QList<quint32> frontEnds;
    std::string error;
};

// Started by the first benchmark, stopped (children killed) before exit.
std::unique_ptr<Live> gLive;

Live* TheNetwork()
{
    if (gLive)
        return gLive.get();
    gLive = std::make_unique<Live>();
    Live* l = gLive.get();
    if (!l->net.Start(QStringLiteral("full"), &l->error))
        return l;
    l->error.clear();
    VexaCache* c = l->net.client.get();
    for (quint32 fe : c->FrontEnds(kProc)) {
        if (c->ImpedanceCtrlPropGUID(fe) && c->ImpedanceTrigPropGUID(fe) && c->ImpedanceValsPropGUID(fe))
            l->frontEnds << fe;
    }
    std::sort(l->frontEnds.begin(), l->frontEnds.end());
    if (l->frontEnds.isEmpty())
        l->error = "the model has no front end with the impedance properties";
    else if (l->net.sim.Run(QStringLiteral("impedance fast on")).contains(QStringLiteral("error")))
        l->error = "the simulator has no fast impedance mode";
    return l;
}

void BM_CheckerRun(benchmark::State& state)
{
    Live* live = TheNetwork();
    if (!live->error.empty()) {
        state.SkipWithError(live->error.c_str());
        return;
    }
    VexaCache* cache = live->net.client.get();
    const qint64 host = live->net.host.Out().Process().processId();
    ImpedanceChecker checker(cache);
    ImpedanceTestSet set(cache);
    set.SetFreqOpts({1000});
    set.SetCurrOpts({3, 10, 30, 100});
    for (quint32 fe : live->frontEnds) {
        for (int pin = 1; pin <= kPinsPerFrontEnd; ++pin)
            set.AddTest(fe | quint32(pin), 0, 1, 10);
    }
    double checkerCpu = 0.0;
    double hostCpu = 0.0;
    double wallMs = 0.0;
    for (auto _ : state) {
        set.ClearResults();
        const double self0 = SelfCpuSeconds();
        const double host0 = ProcessCpuSeconds(host);
        QElapsedTimer wall;
        wall.start();
        checker.RunTests(&set);
        while (checker.Status() >= 2 && checker.Status() <= 3 && wall.elapsed() < kRunLimitMs) {
            QCoreApplication::processEvents();
            QThread::msleep(kOwnerPollMs);
        }
        const double self = SelfCpuSeconds() - self0;
        const double hosted = ProcessCpuSeconds(host) - host0;
        if (checker.Status() != 5) {
            checker.Stop(true);
            // The benchmark library keeps the pointer, not the text.
            static std::string why;
            why = "run ended in state " + std::to_string(checker.Status()) + ": " +
                  checker.Errors().join(QLatin1Char('|')).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(self);
        checkerCpu += self;
        hostCpu += hosted;
        wallMs += double(wall.elapsed());
    }
    checker.Clear();
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["tests"] = double(live->frontEnds.size() * kPinsPerFrontEnd);
    state.counters["wall_ms"] = wallMs / runs;
    state.counters["checker_cpu_ms"] = 1000.0 * checkerCpu / runs;
    state.counters["server_cpu_ms"] = 1000.0 * hostCpu / runs;
    state.counters["checker_per_server"] = hostCpu > 0.0 ? checkerCpu / hostCpu : 0.0;
}
BENCHMARK(BM_CheckerRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Outside a namespace of its own, run again inside one.
void Isolate(int argc, char** argv)
{
    if (std::getenv("CORVANE_BENCH_ISOLATED"))
        return;
    setenv("CORVANE_BENCH_ISOLATED", "1", 1);
    std::vector<char*> args;
    static char isolate[] = CORVANE_ISOLATE;
    args.push_back(isolate);
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(isolate, args.data());
    std::perror("scripts/isolate");  // then here, as it is
}

} // namespace

int main(int argc, char** argv)
{
    Isolate(argc, argv);
    QCoreApplication app(argc, argv);
    InitAppGlobals(5, 0);
    benchmark::ConsoleReporter reporter;
    int count = argc;
    benchmark::Initialize(&count, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gLive.reset();
    return 0;
}
