// The camera manager's poll period as a reader sees it: 1, 4 and 10
// synthetic 640 x 480 cameras at 30 fps connected, the polling thread
// publishing each camera's newest frame every 33 ms, and a watcher thread
// noting when each new frame appears in camera 0's ring (the first camera
// polled). Beside it, the baseline: a bare thread sleeping 33 ms in a loop,
// watched the same way through a counter.
//
// Each iteration is one interval between two publications (manual time, so
// the reported time is the mean interval); the counters give the jitter:
// the standard deviation of the intervals and their largest distance from
// 33 ms, in microseconds.
//
// The catalog and ring keys carry this process's id, so a running suite is
// never touched.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CorvaneCameraTable.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPeriodMs = 33;
constexpr int kIntervals = 90;  // about 3 s

double NowUs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Times one interval per iteration: waits (spinning, yielding) until
// published() moves past its last value.
void MeasureIntervals(benchmark::State& state, const std::function<quint64()>& published)
{
    quint64 seen = published();
    auto waitNext = [&] {
        quint64 now;
        while ((now = published()) == seen)
            sched_yield();
        seen = now;
        return NowUs();
    };
    double last = waitNext();
    std::vector<double> intervals;
    for (auto _ : state) {
        const double t = waitNext();
        state.SetIterationTime((t - last) / 1e6);
        intervals.push_back(t - last);
        last = t;
    }
    double mean = 0, worst = 0, var = 0;
    for (double d : intervals)
        mean += d;
    mean /= double(intervals.size());
    for (double d : intervals) {
        var += (d - mean) * (d - mean);
        worst = std::max(worst, std::abs(d - kPeriodMs * 1000.0));
    }
    state.counters["sd_us"] = std::sqrt(var / double(intervals.size()));
    state.counters["worst_us"] = worst;
}

void BM_BareThreadSleeping33Ms(benchmark::State& state)
{
    std::atomic<quint64> wakes{0};
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
        while (!stop.load()) {
            QThread::msleep(kPeriodMs);
            wakes.fetch_add(1);
        }
    });
    MeasureIntervals(state, [&] { return wakes.load(); });
    stop.store(true);
    sleeper.join();
}

void BM_ManagerPolling(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    QByteArray table;
    for (int id = 0; id < cameras; ++id)
        table += QByteArray::number(id) + "=synthetic:640x480@30;";
    qputenv(CorvaneCameraTable::Variable, table);
    CorvaneCameraTable::Reload();
    {
        CameraManager manager(30, nullptr);
        manager.SearchForCams();
        for (int id = 0; id < cameras; ++id)
            if (!manager.TogglConnection(id)) {
                state.SkipWithError("camera did not connect");
                return;
            }
        CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(0));
        quint64 frames = 0;
        MeasureIntervals(state, [&] {
            while (reader.NextFrame())
                ++frames;
            return frames;
        });
    }
    qunsetenv(CorvaneCameraTable::Variable);
    CorvaneCameraTable::Reload();
}

BENCHMARK(BM_BareThreadSleeping33Ms)->Iterations(kIntervals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerPolling)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Iterations(kIntervals)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString own = QStringLiteral("_bench_%1").arg(QCoreApplication::applicationPid());
    CameraCatalog::MasterCatalogKey += own;
    CameraCatalog::CameraCatalogKey += own;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
