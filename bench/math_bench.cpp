// Throughput of the matrix operations the scene engine runs per node per frame.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "scene/math/matrix.h"

static void BM_EulerCompose(benchmark::State& state)
{
    korvo::Vector3 r(0.3f, 0.5f, 0.7f);
    for (auto _ : state) {
        korvo::Matrix4x4 m = korvo::eulerXYZ(r);
        benchmark::DoNotOptimize(m);
        // Changing the angle each pass keeps the composition from being computed once and hoisted
        // out of the loop.
        r.x += 1e-6f;
    }
}
BENCHMARK(BM_EulerCompose);

static void BM_Inverse(benchmark::State& state)
{
    korvo::Matrix4x4 m = korvo::eulerYPR({0.3f, 0.5f, 0.7f});
    // Sets one more element so the matrix inverted is not the rotation alone.
    m.m[3][0] = 2.0f;
    for (auto _ : state) {
        korvo::Matrix4x4 inv;
        korvo::inverse(&inv, m);
        benchmark::DoNotOptimize(inv);
    }
}
BENCHMARK(BM_Inverse);

KORVO_BENCHMARK_MAIN("throughput of the matrix operations the scene engine runs per node and frame")
