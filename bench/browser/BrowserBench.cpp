// The signal browser's trees on the GUI thread: generating the signal tree
// and the stream tree (a display opening, a regeneration) and an update pass
// over an unchanged set (the owner's timer after the set moved), for a
// network of 512 signals and one of about 10,000, each beside a baseline
// that builds the same number of bare tree items in a tree widget.
//
// The catalogs are real shared memory from the tests' fixture: the full
// model without its analog and digital inputs and spike previews (512
// signals), and the full model plus 73 copies of its first processing
// module (10,005 signals). Runs offscreen.
#include "BenchNetworks.h"
#include "BenchRun.h"
#include "NetworkBrowser.h"
#include "VexaCatalogFixture.h"
#include "VexaSignalSet.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 5;
constexpr double kMinTime = 0.3;

enum Size : int
{
    Small = 0,  // 512 signals
    Large = 1   // 10,005 signals
};

struct Network
{
    explicit Network(Size size)
    {
        fx = FullModelWithCopies(size == Large ? kProcessingCopies : 0);
        set = std::make_unique<VexaSignalSet>(fx.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        if (size == Small) {
            set->SetModIDFilterMode(VexaSignalSet::FilterExclude);
            set->AddModIDFilter(33);
            set->AddModIDFilter(34);
            set->SetStreamLabelFilterMode(VexaSignalSet::FilterExclude);
            set->AddStreamLabelFilter(QStringLiteral("SpkPreview"));
        }
        constexpr int formats = NetworkBrowser::SignalTreeView | NetworkBrowser::StreamsComboBoxView;
        browser = std::make_unique<NetworkBrowser>(fx.get(), VexaSignalSet::NoneSelected, set.get(), formats,
                                                   NetworkBrowser::SignalTreeView, false, 0, QList<quint32>());
    }
    int Signals() const { return set->Signals().size(); }

    std::unique_ptr<VexaCatalogFixture> fx;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<NetworkBrowser> browser;
};

// Made on first use, gone before the application object.
std::unique_ptr<Network> gNets[2];

Network& Net(int size)
{
    std::unique_ptr<Network>& net = gNets[size == Large ? 1 : 0];
    if (!net)
        net = std::make_unique<Network>(Size(size));
    return *net;
}

void Count(benchmark::State& state, int signalCount)
{
    state.counters["signals"] = double(signalCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * signalCount);
}

void BM_SignalTreeGenerate(benchmark::State& state)
{
    Network& net = Net(int(state.range(0)));
    for (auto _ : state)
        net.browser->GenerateSignalTree();
    Count(state, net.Signals());
}

// A pass over a set whose signals did not change: texts and selection are
// compared for every signal, nothing is rebuilt.
void BM_SignalTreeUpdate(benchmark::State& state)
{
    Network& net = Net(int(state.range(0)));
    net.browser->GenerateSignalTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(net.browser->UpdateSignalTree(false));
    Count(state, net.Signals());
}

void BM_StreamTreeGenerate(benchmark::State& state)
{
    Network& net = Net(int(state.range(0)));
    for (auto _ : state)
        net.browser->GenerateStreamTree();
    Count(state, net.Signals());
}

// States and flags derived again for every item, in place.
void BM_StreamTreeUpdate(benchmark::State& state)
{
    Network& net = Net(int(state.range(0)));
    net.browser->GenerateStreamTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(net.browser->UpdateStreamTree(false));
    Count(state, net.Signals());
}

// The baseline: as many bare items as there are signals, built and shown
// in a tree widget (one level, text only).
void BM_BareItems(benchmark::State& state)
{
    Network& net = Net(int(state.range(0)));
    const int n = net.Signals();
    QTreeWidget tree;
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(n);
        for (int i = 0; i < n; ++i)
            items.append(new QTreeWidgetItem(QStringList{QString::number(i)}));
        tree.addTopLevelItems(items);
    }
    Count(state, n);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
}

BENCHMARK(BM_SignalTreeGenerate)->Apply(Sizes);
BENCHMARK(BM_SignalTreeUpdate)->Apply(Sizes);
BENCHMARK(BM_StreamTreeGenerate)->Apply(Sizes);
BENCHMARK(BM_StreamTreeUpdate)->Apply(Sizes);
BENCHMARK(BM_BareItems)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    // No display: the trees are built, not shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BestCpuReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);

    for (int size : {int(Small), int(Large)}) {
        const std::string arg = "/" + std::to_string(size);
        const auto base = reporter.cpu.find("BM_BareItems" + arg);
        if (base == reporter.cpu.end())
            continue;
        std::printf("\n%d signals; %d bare items: %.2f ms\n", Net(size).Signals(), Net(size).Signals(),
                    base->second / 1e6);
        reporter.PrintRatios("BM_BareItems",
                             {"BM_SignalTreeGenerate", "BM_SignalTreeUpdate", "BM_StreamTreeGenerate",
                              "BM_StreamTreeUpdate"},
                             arg, "bare items");
    }
    gNets[0].reset();
    gNets[1].reset();
    benchmark::Shutdown();
    return 0;
}
