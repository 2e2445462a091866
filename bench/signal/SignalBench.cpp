// Signal access: server-clocked min/max binning of a 32-channel 30 kHz ring,
// in channel-samples per CPU second, against memcpy of the same packet
// bytes; and one full pass of the signal server for 16 such streams (10 ms
// of data, five 2 ms bins each) against its 10 ms period, at p50 and p99,
// with memcpy of the same bytes as its baseline. Rings live in real shared
// memory, laid out as the cache server lays them out.
#include "BenchRun.h"
#include "SignalTestRings.h"
#include "VexaClockDomainMonitor.h"
#include "VexaPacket.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"
#include "VexaWriter.h"

#include <QCoreApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using R = SignalTestRings;

// The first tick written in both setups, 100 seconds into a 30 kHz clock.
constexpr quint32 T0 = 3000000;
constexpr int kRepetitions = 15;
constexpr double kMinTime = 0.1;
constexpr int kPacketBytes = 76;

// ---- Binning one stream ----

constexpr quint32 kSecond = 30000;  // ticks binned per iteration: 500 bins of 2 ms

// A single raw stream, filled once and then only read. The monitor is given the address of the
// fixture inside rings, so rings is declared first and destroyed last.
struct OneStream
{
    OneStream()
    {
        rings.spikes = false;
        rings.SetNext(T0);
        // The benchmark bins T0 + 600 to T0 + 30,600, so data reaches well past the last bin's
        // end.
        rings.WriteUntil(T0 + kSecond + 3000);
        monitor = std::make_unique<VexaClockDomainMonitor>(&rings.Fixture(),
                                                           rings.Fixture().ClockDomainGUID(R::RawStream));
        feed = monitor->GetFeed(R::RawStream);
        extractor = monitor->Extractor(R::RawStream);
    }
    SignalTestRings rings;
    std::unique_ptr<VexaClockDomainMonitor> monitor;
    VexaSignalFeed* feed = nullptr;
    VexaSignalExtractor* extractor = nullptr;
};

OneStream& Stream()
{
    // Built on first use, before the timed loop, and shared by both binning benchmarks and all
    // their repetitions.
    static OneStream stream;
    return stream;
}

// Both sides of the comparison report through this, so their rates refer to the same work: with 32
// signals, 960,000 samples and 2,280,000 bytes per iteration.
void Count(benchmark::State& state)
{
    const double samples = double(state.iterations()) * kSecond * R::Signals;
    state.counters["channel_samples"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSecond * kPacketBytes);
}

void BM_Binning(benchmark::State& state)
{
    OneStream& s = Stream();
    const quint32 from = T0 + 600;
    for (auto _ : state) {
        // Sync takes its argument by pointer, so it gets a fresh copy each time and every
        // iteration asks for the same second.
        quint32 start = from;
        s.extractor->Sync(&start);
        // 30,000 ticks in 500 bins makes 60 ticks, or 2 ms, per bin.
        s.extractor->ExtractSignals(500, from, from + kSecond, false);
    }
    // Looked at once, after the loop, so that the check adds nothing to the measured time.
    if (s.extractor->Status() != 0)
        state.SkipWithError("bins failed");
    Count(state);
}

void BM_BinningMemcpy(benchmark::State& state)
{
    OneStream& s = Stream();
    // The same packets, from the ring's bytes into a buffer.
    const unsigned char* ring = s.rings.Fixture().StreamWriter(R::RawStream)->Ring();
    // As many bytes as the binned second holds, copied as one block from the ring's first byte;
    // the block matches the bins in volume, not in position.
    std::vector<unsigned char> out(size_t(kSecond) * kPacketBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), ring, out.size());
        // Makes the compiler treat the copied bytes as used; otherwise it could drop copies whose
        // result nobody reads.
        benchmark::ClobberMemory();
    }
    Count(state);
}

BENCHMARK(BM_Binning)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_BinningMemcpy)->Repetitions(kRepetitions)->MinTime(kMinTime);

// ---- A full server pass over 16 streams ----

constexpr int kStreams = 16;
// 300 ticks in 5 bins gives 60 ticks per bin, the same 2 ms as in the single-stream benchmark.
constexpr quint32 kPassTicks = 300;  // 10 ms
constexpr int kPassBins = 5;

// The small model's processing module 2 and 15 copies of it (modules 10 to
// 24), each with a 32-channel raw stream; all in processor 1's clock domain.
struct SixteenStreams
{
    SixteenStreams()
    {
        VexaCatalogFixture::Options options;
        options.streamBufferMs = 500;  // keeps 16 modules' spike rings small
        fx = std::make_unique<VexaCatalogFixture>(options);
        fx->LoadModel(QStringLiteral("small"));
        const auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
        const SimModuleDef* processing = model->Processor(1)->Module(2);
        modules.push_back(2);
        // Module 2 is already in the list, so ids 10 to 24 bring it to 16. Each copy is built from
        // the same property packets.
        for (quint8 m = 10; modules.size() < size_t(kStreams); ++m) {
            fx->AddModule(1, m, processing->props);
            modules.push_back(m);
        }
        server = std::make_unique<VexaSignalServer>(fx.get());
        // The stream's address packed into one number: processor in the top byte, then module,
        // then stream. Module 2 gives 0x01020100, module 10 gives 0x010A0100.
        for (quint8 m : modules)
            feeds.push_back(server->CreateFeed(quint32(1) << 24 | quint32(m) << 16 | 1u << 8));
        next = T0;
        // The rings hold data on both sides of the starting point before the server is synced to
        // it. Sync gets the address of start, and the passes go on from the value it leaves there.
        WriteUntil(T0 + 1200);
        start = T0 + 600;
        server->Sync(&start);
    }

    // Writes the ticks from next up to but not including t, and leaves next at t, so calls join
    // without a gap or a repeat. The loop ends on equality, which also works across a wrap of the
    // tick count, but t must not lie behind next.
    void WriteUntil(quint32 t)
    {
        alignas(4) unsigned char p[kPacketBytes] = {};
        for (; next != t; ++next) {
            for (quint8 m : modules) {
                p[0] = kPacketBytes / 4;
                p[1] = 1;
                p[2] = m;
                p[3] = 1;
                qToLittleEndian<quint32>(next, p + 4);
                // Samples follow the 12-byte header. They depend on signal and tick only, so the
                // 16 packets of one tick differ in nothing but the module byte.
                for (int i = 0; i < R::Signals; ++i)
                    qToLittleEndian<qint16>(R::Sample(i, next), p + 12 + 2 * i);
                fx->WriteData(reinterpret_cast<const VexaPacket*>(p));
            }
            // One heartbeat serves all 16 streams because they share processor 1's clock domain.
            // It is 12 bytes long (3 words), comes from module 0 and follows the data packets of
            // its tick.
            if (next % R::HeartbeatPeriod == 0) {
                alignas(4) unsigned char hb[12] = {3, 1, 0, 1};
                qToLittleEndian<quint32>(next, hb + 4);
                fx->WriteData(reinterpret_cast<const VexaPacket*>(hb));
            }
        }
    }

    // The server is given a raw pointer to the fixture, so fx is declared before it and outlives
    // it.
    std::unique_ptr<VexaCatalogFixture> fx;
    std::vector<quint8> modules;
    std::unique_ptr<VexaSignalServer> server;
    std::vector<VexaSignalFeed*> feeds;
    quint32 next = 0;
    quint32 start = 0;
};

// One set of streams for both pass benchmarks. Its position carries over from run to run, so time
// in the rings only moves forward.
SixteenStreams& Passes()
{
    static SixteenStreams passes;
    return passes;
}

// Durations of all passes of all runs, including the library's short trial runs; main takes the
// percentiles from these, not from the best run.
std::vector<double> gPassMicros;

void BM_ServerPass(benchmark::State& state)
{
    SixteenStreams& s = Passes();
    for (auto _ : state) {
        // The cache server keeps the rings 600 ticks ahead of the bins.
        s.WriteUntil(s.start + kPassTicks + 600);
        const auto t0 = std::chrono::steady_clock::now();
        s.server->Update(kPassBins, s.start, s.start + kPassTicks, false);
        const auto t1 = std::chrono::steady_clock::now();
        // The next pass begins where this one ended, so the bins follow each other without a gap.
        s.start += kPassTicks;
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        gPassMicros.push_back(seconds * 1e6);
    }
    for (VexaSignalFeed* feed : s.feeds) {
        // Empties the feed before its status is read; the null pointers mean that the bin values
        // are not wanted. This runs after the loop and is not timed.
        while (feed->ReadBin(nullptr, nullptr, nullptr, nullptr) != VexaSignalFeed::NoNewBin) {
        }
        if (feed->Status() != 0)
            state.SkipWithError("bins failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreams * kPassTicks * kPacketBytes);
}

void BM_ServerPassMemcpy(benchmark::State& state)
{
    SixteenStreams& s = Passes();
    // 22,800 bytes, one stream's share of a pass. All 16 copies go to this one buffer, each over
    // the last.
    std::vector<unsigned char> out(size_t(kPassTicks) * kPacketBytes);
    std::vector<const unsigned char*> rings;
    for (quint8 m : s.modules)
        rings.push_back(s.fx->StreamWriter(quint32(1) << 24 | quint32(m) << 16 | 1u << 8)->Ring());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const unsigned char* ring : rings)
            std::memcpy(out.data(), ring, out.size());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreams * kPassTicks * kPacketBytes);
}

// Manual time makes the library use the seconds given to SetIterationTime, for its real time as
// well as for the minimum run time.
BENCHMARK(BM_ServerPass)->UseManualTime()->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_ServerPassMemcpy)->UseManualTime()->Repetitions(kRepetitions)->MinTime(kMinTime);

// Each benchmark's best CPU and real time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Leaves out the mean, median and similar rows that repetitions add, and runs that
            // failed or did nothing.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            // The key is the bare function name, so all 15 repetitions fall on one entry. Binning
            // is compared by CPU time, the server pass by real time, which there is the manual
            // time.
            Keep(cpu, r.run_name.function_name, r.GetAdjustedCPUTime());
            Keep(real, r.run_name.function_name, r.GetAdjustedRealTime());
        }
    }
    std::map<std::string, double> cpu, real;

private:
    // Keeps the lowest time seen: 5.0, 4.2 and 4.9 leave 4.2.
    static void Keep(std::map<std::string, double>& m, const std::string& name, double t)
    {
        auto it = m.find(name);
        if (it == m.end() || t < it->second)
            m[name] = t;
    }
};

// Takes the nearest rank of a sorted copy, so the caller's order is kept. With five values, p =
// 0.99 gives 0.99 * 4 + 0.5 = 4.46, index 4. The empty case returns early because size() - 1 would
// wrap around.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RatioReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);

    std::printf("\n");
    const auto b = reporter.cpu.find("BM_Binning"), m = reporter.cpu.find("BM_BinningMemcpy");
    // A name is absent if its benchmark was filtered out or failed; the line is then left out.
    if (b != reporter.cpu.end() && m != reporter.cpu.end() && b->second > 0 && m->second > 0) {
        // CPU time per iteration is in ns; each iteration is one second of a
        // 32-channel 30 kHz stream.
        const double samples = double(kSecond) * R::Signals;
        // Samples per ns times 1e3 is millions per second: 960,000 samples in 4,000,000 ns are 240
        // M. The ratio divides memcpy time by binning time, so it compares throughput and higher
        // is better.
        std::printf("binning: %.0f M channel-samples per CPU second; memcpy of the same bytes: %.0f M; "
                    "binning / memcpy = %.2f\n",
                    samples / b->second * 1e3, samples / m->second * 1e3, m->second / b->second);
    }
    const auto p = reporter.real.find("BM_ServerPass"), pm = reporter.real.find("BM_ServerPassMemcpy");
    if (!gPassMicros.empty()) {
        const double p50 = Percentile(gPassMicros, 0.50), p99 = Percentile(gPassMicros, 0.99);
        // The budget is 10,000 us, so p99 / 100 is already a percentage: 850 us prints as 8.5%.
        std::printf("server pass, %d streams x %d channels, %u ticks in %d bins: p50 %.0f us, p99 %.0f us "
                    "of the 10,000 us budget (p99 %.1f%%)",
                    kStreams, R::Signals, kPassTicks, kPassBins, p50, p99, p99 / 100.0);
        // This ratio uses the best repetition of each side, unlike the percentiles before it.
        if (p != reporter.real.end() && pm != reporter.real.end() && p->second > 0)
            std::printf("; memcpy of the same bytes / pass = %.2f", pm->second / p->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
