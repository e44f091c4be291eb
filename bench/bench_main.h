// The entry point of the Google Benchmark programs: the first line of the
// output (and of --help) says what the program measures, and the same text is
// kept in the report's context ("measures") for JSON and CSV output.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

namespace korvo::bench {

// Runs the registered benchmarks; `cleanUp` (may be null) runs after them,
// before the library shuts down.
inline int runBenchmarks(int argc, char** argv, const char* measures, void (*cleanUp)() = nullptr)
{
    std::printf("%s: %s\n", argc > 0 ? argv[0] : "benchmark", measures);
    std::fflush(stdout);
    benchmark::AddCustomContext("measures", measures);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (cleanUp != nullptr) cleanUp();
    benchmark::Shutdown();
    return 0;
}

}  // namespace korvo::bench

// Defines main() for a benchmark program that measures `measures`.
#define KORVO_BENCHMARK_MAIN(measures)                              \
    int main(int argc, char** argv)                                 \
    {                                                               \
        return korvo::bench::runBenchmarks(argc, argv, (measures)); \
    }
