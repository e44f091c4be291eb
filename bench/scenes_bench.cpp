// Start-up cost of the show's content: each scene builder and the title card
// timed alone (textures generated, meshes built; no GPU work), and the whole
// set in the show's build order.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "platform/linux/text_backend.h"
#include "runtime/runtime.h"
#include "scene/procedural_textures.h"
#include "show/scenes/scenes.h"

namespace korvo {
namespace {

// Builds scene `state.range(0)` (play-order number).
void BM_BuildScene(benchmark::State& state)
{
    setTextBackend(linuxTextBackend());
    SceneBuilderFunction build = kSceneBuilders[state.range(0) - 1];
    for (auto _ : state) {
        sceneRandom().seed(1);
        auto scene = build();
        benchmark::DoNotOptimize(scene->root());
    }
    setTextBackend(nullptr);
}
BENCHMARK(BM_BuildScene)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

void BM_BuildTitleCard(benchmark::State& state)
{
    setTextBackend(linuxTextBackend());
    for (auto _ : state) {
        auto card = buildTitleCard();
        benchmark::DoNotOptimize(card->pixels());
    }
    setTextBackend(nullptr);
}
BENCHMARK(BM_BuildTitleCard)->Unit(benchmark::kMillisecond);

// Everything the show builds before its first frame, in its order.
void BM_BuildAllInShowOrder(benchmark::State& state)
{
    setTextBackend(linuxTextBackend());
    for (auto _ : state) {
        sceneRandom().seed(1);
        auto card = buildTitleCard();
        std::unique_ptr<Scene> scenes[7];
        for (int i = 0; i < 7; ++i) scenes[i] = kSceneBuilders[kBuildOrder[i] - 1]();
        benchmark::DoNotOptimize(scenes);
    }
    setTextBackend(nullptr);
}
BENCHMARK(BM_BuildAllInShowOrder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvo

KORVO_BENCHMARK_MAIN("start-up cost of each scene builder and the title card, and of the whole set")
