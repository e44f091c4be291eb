// Cost of the frame chain on this machine: each step on its own and the whole
// chain, at three window sizes, on the headless renderer. Every iteration
// waits until the GPU has finished (present on a headless renderer), so the
// figures are wall-clock times of the work, not of queuing it. The counter
// "cpu_ms" is the processor time of the whole process per iteration (all of
// the software rasteriser's threads), which a busy machine inflates less than
// the wall-clock time.
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "post_gpu.h"
#include "show/frame_composition.h"
#include "show/render_size.h"

namespace korvo {
namespace {

// One renderer per process: the set-up for one window size, rebuilt when the
// benchmarks move on to the next size.
struct ChainSetup {
    std::uint32_t windowWidth = 0, windowHeight = 0;
    PostGpu gpu;  // first: destroyed last
    PostChainTargets targets;
    std::unique_ptr<GpuTexture> titleCard;
    FrameParameters parameters;
    std::unique_ptr<FrameComposer> composer;

    bool create(std::uint32_t width, std::uint32_t height)
    {
        windowWidth = width;
        windowHeight = height;
        if (!gpu.create(width, height)) return false;
        targets.create(gpu, width, height);
        // The show's title card is 1920 x 1080 RGBA8.
        std::vector<std::uint8_t> card(1920 * 1080 * 4, 200);
        titleCard = std::make_unique<GpuTexture>(&gpu.renderer);
        titleCard->create(1920, 1080, FormatR8G8B8A8Unorm, 0, card.data());
        composer =
            std::make_unique<FrameComposer>(&gpu.renderer, targets.objects(gpu, titleCard.get()));
        // One whole frame first, so every target holds a picture.
        composer->compose(frame());
        gpu.renderer.present();
        return true;
    }

    // A time inside the title-card window, so the overlay step does its work.
    ChainFrame frame()
    {
        return {31000, 31000.0f, &parameters, &targets.camera, windowWidth, windowHeight};
    }
};

std::unique_ptr<ChainSetup> setup;

ChainSetup* setupFor(benchmark::State& state)
{
    auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    if (!setup || setup->windowWidth != width || setup->windowHeight != height) {
        setup.reset();  // the previous renderer goes before the next is made
        setup = std::make_unique<ChainSetup>();
        if (!setup->create(width, height)) {
            state.SkipWithError(setup->gpu.failure.c_str());
            setup.reset();
            return nullptr;
        }
    }
    return setup.get();
}

enum Step { Reflect, AntiAlias, Overlay, BlurLevels, Tint, Sharpen, Film, Bend, Blit, Whole };

void runStep(ChainSetup& s, Step step)
{
    FrameComposer& c = *s.composer;
    ChainFrame frame = s.frame();
    switch (step) {
        case Reflect:
            c.reflect(frame);
            break;
        case AntiAlias:
            c.antiAlias();
            break;
        case Overlay:
            c.overlay(frame);
            c.bindBackBuffer();
            break;
        case BlurLevels:
            c.blurLevels();
            break;
        case Tint:
            c.tintAndCombine(frame);
            break;
        case Sharpen:
            c.sharpen();
            break;
        case Film:
            c.film(frame);
            break;
        case Bend:
            c.bend();
            break;
        case Blit:
            c.blit(frame);
            break;
        case Whole:
            c.compose(frame);
            break;
    }
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

template <Step step>
void chainStep(benchmark::State& state)
{
    ChainSetup* s = setupFor(state);
    if (!s) return;
    s->gpu.renderer.bindBackBuffer();
    double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        runStep(*s, step);
        s->gpu.renderer.present();  // waits for the GPU
    }
    state.counters["cpu_ms"] =
        (processCpuSeconds() - cpuStart) * 1000.0 / double(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

#define KORVO_CHAIN_BENCH(step, width, height) \
    BENCHMARK_TEMPLATE(chainStep, step)->Args({width, height})->Apply(sizes)
#define KORVO_CHAIN_BENCH_SIZE(width, height)     \
    KORVO_CHAIN_BENCH(Reflect, width, height);    \
    KORVO_CHAIN_BENCH(AntiAlias, width, height);  \
    KORVO_CHAIN_BENCH(Overlay, width, height);    \
    KORVO_CHAIN_BENCH(BlurLevels, width, height); \
    KORVO_CHAIN_BENCH(Tint, width, height);       \
    KORVO_CHAIN_BENCH(Sharpen, width, height);    \
    KORVO_CHAIN_BENCH(Film, width, height);       \
    KORVO_CHAIN_BENCH(Bend, width, height);       \
    KORVO_CHAIN_BENCH(Blit, width, height);       \
    KORVO_CHAIN_BENCH(Whole, width, height)

KORVO_CHAIN_BENCH_SIZE(640, 360);
KORVO_CHAIN_BENCH_SIZE(1280, 720);
KORVO_CHAIN_BENCH_SIZE(1920, 1080);

}  // namespace
}  // namespace korvo

int main(int argc, char** argv)
{
    return korvo::bench::runBenchmarks(
        argc, argv,
        "each post-processing step and the whole frame chain at 640x360, 1280x720 and "
        "1920x1080 on the headless renderer",
        // GPU objects go before the process tears down.
        [] { korvo::setup.reset(); });
}
