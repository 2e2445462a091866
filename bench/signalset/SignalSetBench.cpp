// Regenerating a signal set of about 10,000 signals, as a display does on
// the GUI thread at every filter edit (a forced pass over known signals)
// and when it opens (a pass that builds every object), against a baseline
// walk that makes the same cache reads per signal (signal descriptors,
// on/off property, source chain, source module) and builds nothing. The
// catalogs are real shared memory: the full model plus 73 copies of its
// first processing module, 10,005 signals.
#include "BenchNetworks.h"
#include "BenchRun.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalSet.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 10;
constexpr double kMinTime = 0.5;

struct Network
{
    Network()
    {
        fx = FullModelWithCopies(kProcessingCopies);
        set = std::make_unique<VexaSignalSet>(fx.get(), VexaSignalSet::NoneSelected, QList<quint32>());
    }
    std::unique_ptr<VexaCatalogFixture> fx;
    std::unique_ptr<VexaSignalSet> set;
};

Network& Net()
{
    static Network net;
    return net;
}

void Count(benchmark::State& state, int found)
{
    state.counters["signals"] = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * found);
}

// A filter edit: every signal found again and refreshed.
void BM_Regenerate(benchmark::State& state)
{
    Network& net = Net();
    for (auto _ : state)
        net.set->Update(true);
    Count(state, net.set->Signals().size());
}

// A display opening: every object built, with its labels and attributes.
void BM_Generate(benchmark::State& state)
{
    Network& net = Net();
    int found = 0;
    for (auto _ : state) {
        VexaSignalSet set(net.fx.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        found = set.Signals().size();
    }
    Count(state, found);
}

// The baseline: the cache reads a pass makes for each signal, nothing more.
void BM_CatalogWalk(benchmark::State& state)
{
    Network& net = Net();
    VexaCache* cache = net.fx.get();
    alignas(8) quint8 onOff[kVexaMaxPacketBytes];
    alignas(8) quint8 source[kVexaMaxPacketBytes];
    int found = 0;
    for (auto _ : state) {
        found = 0;
        const QList<quint8> procs = cache->ProcIDs();
        for (quint8 p : procs) {
            const QList<quint8> modules = cache->ModuleIDs(p);
            for (quint8 m : modules) {
                if (!cache->ModuleDescSHMEM(p, m))
                    continue;
                const int streams = cache->StreamDescPktsSHMEM(p, m).size();
                for (int k = 1; k <= streams; ++k) {
                    const QMap<quint32, const VexaConfigPacket*> descs = cache->SignalDescPktsSHMEM(p, m, quint8(k));
                    for (auto it = descs.cbegin(); it != descs.cend(); ++it) {
                        const auto* sig = reinterpret_cast<const VexaSignalDesc*>(&it.value()->property);
                        if (!cache->PropPkt(p, m, sig->onOffPropId, onOff) ||
                            !cache->SignalSourceDescPkt(p, m, quint16(it.key()), source))
                            continue;
                        const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(source);
                        if (cache->ModuleDescSHMEM(p, pkt->target.module))
                            ++found;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    Count(state, found);
}

BENCHMARK(BM_Regenerate)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_CatalogWalk)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestCpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto r = reporter.cpu.find("BM_Regenerate"), g = reporter.cpu.find("BM_Generate"),
               w = reporter.cpu.find("BM_CatalogWalk");
    if (r != reporter.cpu.end() && g != reporter.cpu.end() && w != reporter.cpu.end() && w->second > 0) {
        std::printf("\nsignal set of %d signals: regenerate %.1f ms, generate %.1f ms; catalog walk %.1f ms; "
                    "regenerate / walk = %.2f, generate / walk = %.2f\n",
                    int(Net().set->Signals().size()), r->second / 1e6, g->second / 1e6, w->second / 1e6,
                    r->second / w->second, g->second / w->second);
    }
    benchmark::Shutdown();
    return 0;
}
