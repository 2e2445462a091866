// The stream-enable tree on the GUI thread over a network of about 10,000
// signals: an Update of an unchanged network (the instruments page's
// refresh, several times a second), beside a baseline walk that reads the
// same published flags from the signal set, and a generation (a processor
// joining, a channel map loaded) for scale.
//
// The catalog is real shared memory from the tests' fixture: the full
// model plus 73 copies of its first processing module (10,149 signals).
// Runs offscreen.
#include "BenchNetworks.h"
#include "BenchRun.h"
#include "VexaCatalogFixture.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VexaStreamEnableTree.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRepetitions = 5;
constexpr double kMinTime = 0.3;

struct Network
{
    Network()
    {
        fx = FullModelWithCopies(kProcessingCopies);
        tree = std::make_unique<VexaStreamEnableTree>(fx.get(), &widget, QList<quint32>(), nullptr, nullptr,
                                                      QMap<QString, QVariant>());
        tree->Update();
    }
    int Signals() const { return tree->SignalSet()->Signals().size(); }

    std::unique_ptr<VexaCatalogFixture> fx;
    QTreeWidget widget;
    std::unique_ptr<VexaStreamEnableTree> tree;
};

// Made on first use, gone before the application object.
std::unique_ptr<Network> gNet;

Network& Net()
{
    if (!gNet)
        gNet = std::make_unique<Network>();
    return *gNet;
}

void Count(benchmark::State& state, int signalCount)
{
    state.counters["signals"] = double(signalCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * signalCount);
}

// Nothing changed: check states and enabled flags derived again in place.
void BM_StreamEnableUpdate(benchmark::State& state)
{
    Network& net = Net();
    for (auto _ : state)
        benchmark::DoNotOptimize(net.tree->Update(false));
    Count(state, net.Signals());
}

void BM_StreamEnableGenerate(benchmark::State& state)
{
    Network& net = Net();
    for (auto _ : state)
        benchmark::DoNotOptimize(net.tree->Update(true));
    Count(state, net.Signals());
}

// The baseline: the published flag of every signal the tree shows, read
// from the set.
void BM_PublishedFlagWalk(benchmark::State& state)
{
    Network& net = Net();
    const VexaSignalSet* set = net.tree->SignalSet();
    for (auto _ : state) {
        int published = 0;
        for (const VexaSignalMetadata* md : set->Signals())
            published += md->mPublished ? 1 : 0;
        benchmark::DoNotOptimize(published);
    }
    Count(state, net.Signals());
}

void Options(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
}

BENCHMARK(BM_StreamEnableUpdate)->Apply(Options);
BENCHMARK(BM_StreamEnableGenerate)->Apply(Options);
BENCHMARK(BM_PublishedFlagWalk)->Apply(Options);

} // namespace

int main(int argc, char** argv)
{
    // No display: the tree is built, not shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BestCpuReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);

    const auto base = reporter.cpu.find("BM_PublishedFlagWalk");
    if (base != reporter.cpu.end())
        std::printf("\n%d signals; published-flag walk: %.3f ms\n", Net().Signals(), base->second / 1e6);
    reporter.PrintRatios("BM_PublishedFlagWalk", {"BM_StreamEnableUpdate", "BM_StreamEnableGenerate"}, "",
                         "the walk");
    gNet.reset();
    benchmark::Shutdown();
    return 0;
}
