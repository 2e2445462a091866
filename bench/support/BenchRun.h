// Runs the registered benchmarks with a reporter of the caller's, with the
// repetitions of subject and baseline interleaved unless the command line
// says otherwise, so that both see the same machine state.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Puts flag on the command line unless an argument already names key.
inline void AddDefaultFlag(std::vector<char*>& args, char* flag, const char* key)
{
    for (size_t i = 1; i < args.size(); ++i)
        if (std::strstr(args[i], key) != nullptr)
            return;
    args.insert(args.begin() + 1, flag);
}

// defaults: flags a program gives unless its command line says otherwise.
inline void RunBenchmarksInterleaved(int argc, char** argv, benchmark::BenchmarkReporter* reporter,
                                     std::vector<std::pair<char*, const char*>> defaults = {})
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    defaults.emplace_back(interleave, "random_interleaving");
    for (const auto& d : defaults)
        AddDefaultFlag(args, d.first, d.second);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(reporter);
}

// A console reporter that also keeps each benchmark's best CPU time per
// iteration in nanoseconds, under "name" or "name/args", for the ratios a
// program prints after the run (and the best wall time, for a program
// that shows both).
class BestCpuReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            std::string key = r.run_name.function_name;
            if (!r.run_name.args.empty())
                key += "/" + r.run_name.args;
            const double toNs = benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                benchmark::GetTimeUnitMultiplier(r.time_unit);
            KeepBest(cpu, key, r.GetAdjustedCPUTime() * toNs);
            KeepBest(wall, key, r.GetAdjustedRealTime() * toNs);
        }
    }

    // One line per subject: its best time and how many times the
    // baseline's it took (keys as in cpu; missing ones are left out).
    void PrintRatios(const std::string& baseline, const std::vector<std::string>& subjects,
                     const std::string& suffix, const char* baselineName) const
    {
        const auto base = cpu.find(baseline + suffix);
        if (base == cpu.end() || base->second <= 0)
            return;
        for (const std::string& subject : subjects) {
            const auto it = cpu.find(subject + suffix);
            if (it != cpu.end())
                std::printf("  %-24s %8.2f ms  %7.2f x %s\n", subject.c_str(), it->second / 1e6,
                            it->second / base->second, baselineName);
        }
    }

    std::map<std::string, double> cpu;
    std::map<std::string, double> wall;

private:
    static void KeepBest(std::map<std::string, double>& best, const std::string& key, double ns)
    {
        auto it = best.find(key);
        if (it == best.end() || ns < it->second)
            best[key] = ns;
    }
};
