// Instrument configuration files of a processor with 16 front ends (each a
// 32-channel front end and its processing module): a save (document built
// from the cache, every packet copied, the file written whole) against a
// plain write of the same bytes, and a read (parsed, validated against the
// schema, every packet decoded) against a plain read of the same bytes. The
// pairs run interleaved in this program and the ratios are printed at the
// end.
#include "BenchModels.h"
#include "BenchRun.h"
#include "VexaCatalogFixture.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using H = VexaNetworkConfigHelper;

struct Setup
{
    Setup()
    {
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        const SimModelPtr model = SixteenFrontEndModel();
        if (!model || !cache.LoadModel(*model))
            return;
        path = dir.filePath(QStringLiteral("sixteen.wfg"));
        plain = dir.filePath(QStringLiteral("plain.wfg"));
        if (!H::SaveNetworkConfig(&cache, path, QStringLiteral("benchmark")))
            return;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
        if (doc)
            properties = doc->elementsByTagName(QStringLiteral("property")).count();
        ok = properties > 0;
        std::printf("16 front ends: %d properties, file of %d bytes\n", properties, int(bytes.size()));
    }

    VexaCatalogFixture cache;
    QTemporaryDir dir;
    QString path;
    QString plain;
    QByteArray bytes;
    int properties = 0;
    bool ok = false;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

void BM_Save(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    for (auto _ : state) {
        if (!H::SaveNetworkConfig(&s.cache, s.path, QStringLiteral("benchmark")))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

void BM_PlainWrite(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    for (auto _ : state) {
        QFile file(s.plain);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(s.bytes) != s.bytes.size())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

void BM_ReadValidated(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QDomDocument> doc(H::DomFromFile(s.path, nullptr));
        QString binData = H::BinData(s.path);
        if (!doc) {
            state.SkipWithError("read failed");
            break;
        }
        const QDomNodeList props = doc->elementsByTagName(QStringLiteral("property"));
        int decoded = 0;
        for (int i = 0; i < props.count(); ++i) {
            std::unique_ptr<quint8[]> pkt(H::PropPktFromNode(props.item(i), binData));
            decoded += pkt != nullptr;
        }
        if (decoded != s.properties)
            state.SkipWithError("packets missing");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

void BM_PlainRead(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    for (auto _ : state) {
        QFile file(s.path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// Whole saves and reads take tens of milliseconds: few iterations, repeated
// and interleaved so each side's best run is compared on a shared machine.
constexpr int kRepetitions = 7;
constexpr double kMinTime = 0.2;
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_ReadValidated)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);

// Collects each benchmark's best real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            const double t = r.GetAdjustedRealTime();
            auto it = times.find(r.run_name.function_name);
            if (it == times.end() || t < it->second)
                times[r.run_name.function_name] = t;
        }
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& rep, const char* subject, const char* baseline)
{
    const auto s = rep.times.find(subject), b = rep.times.find(baseline);
    if (s == rep.times.end() || b == rep.times.end() || s->second <= 0)
        return;
    std::printf("%-18s %8.4f x %-14s (%.1f ms against %.2f ms)\n", subject, b->second / s->second, baseline,
                s->second, b->second);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RatioReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    std::printf("\nRatios (subject throughput / baseline throughput, same bytes):\n");
    PrintRatio(reporter, "BM_Save", "BM_PlainWrite");
    PrintRatio(reporter, "BM_ReadValidated", "BM_PlainRead");
    benchmark::Shutdown();
    return 0;
}
