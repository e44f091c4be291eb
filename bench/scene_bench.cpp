// Start-up cost of the scene engine's largest generated content: the
// 1024 x 1024 textures (plasma, normal map, a 45-stamp scatter, a blend, a
// full-width text line) and the 64 x 64 displaced grids with their normals
// recomputed, plus the primitive and text mesh generators.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "platform/linux/text_backend.h"
#include "runtime/runtime.h"
#include "scene/mesh_nodes.h"
#include "scene/procedural_textures.h"
#include "scene/text_texture.h"

namespace korvo {
namespace {

// Every texture here is 1024 x 1024, except the text texture.
constexpr std::uint32_t kSize = 1024;

void BM_PlasmaTexture(benchmark::State& state)
{
    PlasmaTexture plasma(kSize, kSize);
    for (auto _ : state) {
        // Reseeding before each generation makes every iteration produce the same plasma, so the
        // iterations time identical work.
        sceneRandom().seed(1);
        plasma.generate();
        benchmark::DoNotOptimize(plasma.pixels());
    }
}
BENCHMARK(BM_PlasmaTexture)->Unit(benchmark::kMillisecond);

void BM_NormalMapTexture(benchmark::State& state)
{
    PlasmaTexture plasma(kSize, kSize);
    // The plasma is generated once outside the loop, so only deriving the normal map is timed. The
    // plasma must outlive `normals`, which holds a pointer to it.
    plasma.generate();
    NormalMapTexture normals(kSize, kSize);
    normals.setSource(&plasma);
    for (auto _ : state) {
        normals.generate();
        benchmark::DoNotOptimize(normals.pixels());
    }
}
BENCHMARK(BM_NormalMapTexture)->Unit(benchmark::kMillisecond);

// A thin rectangle scattered 45 times, as a floor plate's grooves are made.
void BM_ScatterTexture(benchmark::State& state)
{
    RectangleTexture slot(kSize, kSize);
    slot.setSize({0.6f, 0.01f});
    // The stamp is generated once, so the loop times only the 45 placements.
    slot.generate();
    ScatterTexture scatter(kSize, kSize);
    scatter.setSource(&slot);
    scatter.setCount(45);
    scatter.setSpread({0.5f, 0.5f});
    for (auto _ : state) {
        // Reseeding keeps the 45 positions the same in every iteration.
        sceneRandom().seed(1);
        scatter.generate();
        benchmark::DoNotOptimize(scatter.pixels());
    }
}
BENCHMARK(BM_ScatterTexture)->Unit(benchmark::kMillisecond);

void BM_BlendTexture(benchmark::State& state)
{
    PlasmaTexture plasma(kSize, kSize);
    plasma.generate();
    SolidColorTexture black(kSize, kSize);
    black.setColor({0, 0, 0, 1});
    black.generate();
    BlendTexture blend(kSize, kSize);
    // Both inputs are generated before the loop, so only combining them at amount 0.2 is timed.
    blend.setTop(&plasma);
    blend.setBottom(&black);
    blend.setAmount(0.2f);
    for (auto _ : state) {
        blend.generate();
        benchmark::DoNotOptimize(blend.pixels());
    }
}
BENCHMARK(BM_BlendTexture)->Unit(benchmark::kMillisecond);

void BM_TextTexture(benchmark::State& state)
{
    // The text backend must be installed before the text texture can generate.
    setTextBackend(linuxTextBackend());
    // Renders at 1920 x 1080, not kSize.
    TextTexture text(1920, 1080);
    text.setFontName("Georgia");
    text.setItalic(1);
    text.setText(u"V  E  L  D");
    text.setHeight(0.05f);
    for (auto _ : state) {
        text.generate();
        benchmark::DoNotOptimize(text.pixels());
    }
}
BENCHMARK(BM_TextTexture)->Unit(benchmark::kMillisecond);

// A 64 x 64 plane displaced by a 1024 x 1024 plasma: copy, displacement and
// the recomputed normals.
void BM_DisplacedGrid(benchmark::State& state)
{
    ShapeNode plane;
    plane.setKind(ShapeKind::Plane);
    plane.setSize({6, 6, 0});
    plane.setSegments(64, 64, 0);
    // The 64 x 64 plane and the plasma are built once. Each iteration then makes a new displaced
    // node from them, so the source copy, the displacement and the normal recomputation are all
    // timed.
    plane.build();
    PlasmaTexture plasma(kSize, kSize);
    plasma.generate();
    for (auto _ : state) {
        DisplacedMeshNode displaced;
        displaced.setSource(&plane);
        displaced.setHeightTexture(&plasma);
        displaced.setStrength(-0.05f);
        displaced.build();
        benchmark::DoNotOptimize(displaced.vertexData());
    }
}
BENCHMARK(BM_DisplacedGrid)->Unit(benchmark::kMillisecond);

void BM_RecomputeNormals(benchmark::State& state)
{
    ShapeNode plane;
    plane.setKind(ShapeKind::Plane);
    plane.setSize({6, 6, 0});
    plane.setSegments(64, 64, 0);
    plane.build();
    for (auto _ : state) {
        // Recomputes the normals of the same unchanged plane each time, so only that step is
        // timed.
        plane.recomputeNormals();
        benchmark::DoNotOptimize(plane.vertexData());
    }
}
BENCHMARK(BM_RecomputeNormals)->Unit(benchmark::kMicrosecond);

void BM_Shapes(benchmark::State& state)
{
    // DenseRange(0, 4) runs this with the first five ShapeKind values, each built as a fresh node
    // of the same size and rotation.
    const ShapeKind kind = static_cast<ShapeKind>(state.range(0));
    for (auto _ : state) {
        ShapeNode shape;
        shape.setKind(kind);
        shape.setSize({1, 2, 0.5f});
        shape.setRotation({0.1f, 0.2f, 0.3f});
        shape.build();
        benchmark::DoNotOptimize(shape.vertexData());
    }
}
BENCHMARK(BM_Shapes)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_TextMesh(benchmark::State& state)
{
    setTextBackend(linuxTextBackend());
    for (auto _ : state) {
        // A new node per iteration, so every build starts from nothing.
        TextMeshNode text;
        text.setFontName("Arial");
        text.setText(u"<   >");
        text.setAlignment(1);
        text.setSize(6);
        text.setExtrusion(0.1f);
        text.build();
        benchmark::DoNotOptimize(text.vertexData());
    }
}
BENCHMARK(BM_TextMesh)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvo

KORVO_BENCHMARK_MAIN("start-up cost of the largest generated textures and meshes")
