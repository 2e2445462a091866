// Runs the registered benchmarks with a reporter of the caller's, with the
// repetitions of subject and baseline interleaved unless the command line
// says otherwise, so that both see the same machine state.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

inline void RunBenchmarksInterleaved(int argc, char** argv, benchmark::BenchmarkReporter* reporter)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::strstr(argv[i], "random_interleaving") != nullptr;
    if (!given)
        args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(reporter);
}
