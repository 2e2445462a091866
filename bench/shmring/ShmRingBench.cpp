// Packet rings: the writer against memcpy of the same bytes at the same
// stride, and the readers (payload reads, min/max binning) against a plain
// scalar min/max loop over the same samples. Each pair runs in this program
// and the ratios are printed at the end.
#include "BenchRun.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"
#include "VexaWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr quint32 kMaxPacket = 1024;

// A fixed-size ring of `slots` slots of F bytes in process memory.
struct TestRing
{
    TestRing(quint32 f, quint32 slots, quint32 ticks, quint8 type)
        : bytes(f * slots + kMaxPacket), data(new unsigned char[bytes]())
    {
        VexaBufferCatalog cat{bytes, kMaxPacket, 0, f, ticks};
        entry.Init();
        entry.SetData(&cat, data.get(), ticks, type, true, true, 0, 0);
    }
    quint32 bytes;
    std::unique_ptr<unsigned char[]> data;
    VexaWriter entry{nullptr, nullptr, 0};
};

std::vector<unsigned char> Packet(quint32 size, quint32 time)
{
    std::vector<unsigned char> p(size, 0x5A);
    p[0] = quint8(size / 4);
    p[3] = 1;
    std::memcpy(&p[4], &time, 4);
    return p;
}

// ---- Writing ----

// Packets as they arrive: back to back in a receive buffer, stamped one
// tick apart (a pool of 256, reused).
struct PacketPool
{
    explicit PacketPool(quint32 size) : size(size), bytes(size_t(size) * kCount)
    {
        for (quint32 i = 0; i < kCount; ++i) {
            const auto p = Packet(size, 1000 + i);
            std::memcpy(&bytes[i * size_t(size)], p.data(), size);
        }
    }
    const unsigned char* At(quint32 i) const { return &bytes[(i % kCount) * size_t(size)]; }
    static constexpr quint32 kCount = 256;
    quint32 size;
    std::vector<unsigned char> bytes;
};

void BM_WritePacket(benchmark::State& state)
{
    const quint32 size = quint32(state.range(0));
    // A timed stream ring with missing-packet checking, as the server has.
    TestRing ring(size, 4096, 1, Vexa::StreamContinuous);
    const PacketPool pool(size);
    quint32 i = 0;
    for (auto _ : state)
        ring.entry.WritePacket(reinterpret_cast<const VexaPacket*>(pool.At(i++)));
    benchmark::DoNotOptimize(ring.data.get());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_Memcpy(benchmark::State& state)
{
    const quint32 size = quint32(state.range(0));
    TestRing ring(size, 4096, 1, Vexa::StreamContinuous);
    const PacketPool pool(size);
    unsigned char* base = ring.data.get();
    const quint32 end = ring.bytes - kMaxPacket;
    quint32 pos = 0, i = 0;
    for (auto _ : state) {
        std::memcpy(base + pos, pool.At(i++), size);
        benchmark::ClobberMemory();
        pos += size;
        if (pos >= end)
            pos = 0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

// Short runs, repeated and interleaved (see main), so that the ratios can
// use each side's best run: the machine may be shared, and a busy
// neighbour slows one side more than the other.
constexpr int kRepetitions = 15;
constexpr double kMinTime = 0.1;
BENCHMARK(BM_WritePacket)->Arg(16)->Arg(76)->Arg(268)->Arg(1020)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_Memcpy)->Arg(16)->Arg(76)->Arg(268)->Arg(1020)->Repetitions(kRepetitions)->MinTime(kMinTime);

// ---- Reading a 32-signal continuous stream ----

constexpr int kSignals = 32;
constexpr quint32 kSlot = 2 * kSignals + 12;  // 76
constexpr quint32 kPeriod = 1;
constexpr quint32 kStreamSlots = 60000;        // two seconds at 30 kHz

struct Stream
{
    Stream() : ring(kSlot, kStreamSlots, kPeriod, Vexa::StreamContinuous)
    {
        std::memset(desc, 0, sizeof desc);
        auto* d = Desc();
        d->header.type = Vexa::TypeOutputStreamDesc;
        d->dataType = Vexa::StreamContinuous;
        d->periodTicks = kPeriod;
        d->signalCount = kSignals;
        std::vector<unsigned char> p(kSlot);
        for (quint32 k = 0; k < kStreamSlots; ++k) {
            p[0] = kSlot / 4;
            const quint32 t = 30000 + k;
            std::memcpy(&p[4], &t, 4);
            for (int i = 0; i < kSignals; ++i) {
                const qint16 v = qint16(quint16(k * 7919u + quint32(i) * 104729u));
                std::memcpy(&p[12 + 2 * i], &v, 2);
            }
            ring.entry.WritePacket(reinterpret_cast<const VexaPacket*>(p.data()));
        }
        clock = 30000 + kStreamSlots - 1;
    }
    VexaOutputStreamDesc* Desc() { return reinterpret_cast<VexaOutputStreamDesc*>(desc); }
    std::unique_ptr<VexaReader> Reader()
    {
        auto r = std::make_unique<VexaReader>(&ring.entry, ring.data.get(), &clock, Desc());
        r->SeekEarliest(true);
        return r;
    }
    TestRing ring;
    alignas(8) unsigned char desc[kVexaMaxPacketBytes];
    quint32 clock = 0;
};

Stream& SharedStream()
{
    static Stream stream;
    return stream;
}

// The baseline: a plain scalar loop (kept scalar on purpose) folding each
// packet's 32 samples, read in place at the ring's stride.
__attribute__((noinline, optimize("no-tree-vectorize"))) void ScalarMinMax(
    const unsigned char* first, quint32 packets, qint16* mins, qint16* maxs)
{
    for (int i = 0; i < kSignals; ++i) {
        mins[i] = 32767;
        maxs[i] = -32768;
    }
    for (quint32 k = 0; k < packets; ++k) {
        const unsigned char* s = first + k * kSlot + 12;
        for (int i = 0; i < kSignals; ++i) {
            qint16 v;
            std::memcpy(&v, s + 2 * i, 2);
            mins[i] = std::min(mins[i], v);
            maxs[i] = std::max(maxs[i], v);
        }
    }
}

void BM_ScalarMinMax(benchmark::State& state)
{
    Stream& stream = SharedStream();
    const quint32 n = quint32(state.range(0));
    qint16 mins[kSignals], maxs[kSignals];
    quint32 k = 0;
    for (auto _ : state) {
        if (k + n > kStreamSlots)
            k = 0;
        ScalarMinMax(stream.ring.data.get() + k * kSlot, n, mins, maxs);
        benchmark::DoNotOptimize(mins);
        benchmark::DoNotOptimize(maxs);
        k += n;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Payload reads, folded by the same scalar loop as the baseline (kept
// scalar here as well).
__attribute__((optimize("no-tree-vectorize"))) void BM_ReadNextPktData(benchmark::State& state)
{
    Stream& stream = SharedStream();
    auto reader = stream.Reader();
    const quint32 n = quint32(state.range(0));
    unsigned char buf[2 * kSignals];
    qint16 mins[kSignals], maxs[kSignals];
    unsigned int t = 0;
    for (auto _ : state) {
        if (reader->UnreadPktCnt() < n)
            reader->SeekEarliest(true);
        for (int i = 0; i < kSignals; ++i) {
            mins[i] = 32767;
            maxs[i] = -32768;
        }
        for (quint32 k = 0; k < n; ++k) {
            reader->ReadNextPktData(buf, sizeof buf, &t, nullptr);
            for (int i = 0; i < kSignals; ++i) {
                qint16 v;
                std::memcpy(&v, buf + 2 * i, 2);
                mins[i] = std::min(mins[i], v);
                maxs[i] = std::max(maxs[i], v);
            }
        }
        benchmark::DoNotOptimize(mins);
        benchmark::DoNotOptimize(maxs);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_BinNextN(benchmark::State& state)
{
    Stream& stream = SharedStream();
    auto reader = stream.Reader();
    const quint32 n = quint32(state.range(0));
    float mins[kSignals], maxs[kSignals];
    unsigned int end = stream.clock + kPeriod;
    for (auto _ : state) {
        if (reader->UnreadPktCnt() < n)
            reader->SeekEarliest(true);
        if (reader->BinNextN(n, mins, maxs, nullptr, &end) != 1)
            state.SkipWithError("BinNextN failed");
        benchmark::DoNotOptimize(mins);
        benchmark::DoNotOptimize(maxs);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_ScalarMinMax)->Arg(30)->Arg(300)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_ReadNextPktData)->Arg(30)->Arg(300)->Repetitions(kRepetitions)->MinTime(kMinTime);
BENCHMARK(BM_BinNextN)->Arg(30)->Arg(300)->Repetitions(kRepetitions)->MinTime(kMinTime);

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
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            const double t = r.GetAdjustedRealTime();
            auto it = times.find(name);
            if (it == times.end() || t < it->second)
                times[name] = t;
        }
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& rep, const std::string& subject, const std::string& baseline,
                const char* what, double target)
{
    const auto s = rep.times.find(subject), b = rep.times.find(baseline);
    if (s == rep.times.end() || b == rep.times.end() || s->second <= 0)
        return;
    // Same work per iteration on both sides: the throughput ratio.
    const double ratio = b->second / s->second;
    std::printf("%-28s %6.2f x %-22s%s\n", subject.c_str(), ratio, what,
                target > 0 ? (ratio >= target ? "  (target met)" : "  (below target)") : "");
}

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    std::printf("\nRatios (subject throughput / baseline throughput):\n");
    for (const char* size : {"16", "76", "268", "1020"})
        PrintRatio(reporter, std::string("BM_WritePacket/") + size, std::string("BM_Memcpy/") + size,
                   "memcpy, target 0.5", 0.5);
    for (const char* n : {"30", "300"}) {
        PrintRatio(reporter, std::string("BM_ReadNextPktData/") + n,
                   std::string("BM_ScalarMinMax/") + n, "scalar min/max", 0);
        PrintRatio(reporter, std::string("BM_BinNextN/") + n, std::string("BM_ScalarMinMax/") + n,
                   "scalar min/max, target 2", 2.0);
    }
    benchmark::Shutdown();
    return 0;
}
