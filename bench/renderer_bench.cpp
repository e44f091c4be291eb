// Renderer costs on this machine's GPU (llvmpipe here): a one-sample compute
// pass and a full-screen draw at 1280 x 720 into float targets, many small
// draws that each change a constant (the scene pass's pattern), shader
// compilation, and back-buffer read-back. Every iteration waits for the GPU.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

// The display, both render targets and the read-back buffer all use this 1280 x 720 size, so each
// benchmark measures the same pixel count.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// The compute shader maps each thread's pixel to a texture coordinate that spans the whole input,
// from (0,0) up to (1279,719) → (1,1). It then writes the sample scaled by fGain into the output
// of the same size.
constexpr const char* kCopyPass = R"(
cbuffer globals { float fGain; };
Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;
[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    gOutputBuffer.GetDimensions(w, h);
    float2 uv = id.xy / float2(w - 1, h - 1);
    gOutputBuffer[id.xy] = gInputBuffer.SampleLevel(smp, uv, 0) * fGain;
}
)";

// The vertex shader scales xy by v2Sizes and turns clip x in -1..1 into u in 0..1, flipping y:
// (-1,1) → (0,0) and (1,-1) → (1,1). The pixel shader clamps the sampled colour to 0..1,
// multiplies it by fBlend and writes alpha 1.
constexpr const char* kBlit = R"(
cbuffer constants { float2 v2Sizes; float fBlend; };
Texture2D texInput;
SamplerState smp;
struct VertexIn { float3 position : POSITION0; };
struct VertexOut { float4 position : SV_POSITION; float2 tc : TEXCOORD0; };
VertexOut vs_main(VertexIn input)
{
    VertexOut o;
    o.position = float4(input.position.xy * v2Sizes, input.position.z, 1);
    o.tc = float2(input.position.x / 2 + 0.5, 0.5 - input.position.y / 2);
    return o;
}
float4 ps_main(VertexOut input) : SV_TARGET
{
    return float4(saturate(texInput.Sample(smp, input.tc).rgb) * fBlend, 1);
}
)";

// One device shared by every benchmark, with two float RGBA targets that allow unordered access
// and a clamped linear sampler. `ok` is true only if the device and all three resources were
// created.
struct Gpu {
    Gpu()
    {
        DisplaySettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.headless = 1;
        ok = renderer.create(settings);
        // The && chain stops at the first failed creation, so `ok` records whether every step
        // succeeded.
        ok = ok &&
             input.create(kWidth, kHeight, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess,
                          nullptr) &&
             output.create(kWidth, kHeight, FormatR32G32B32A32Float,
                           GpuTexture::FlagUnorderedAccess, nullptr) &&
             clamp.create(clampLinearSamplerDescription());
        // Fills the input with a constant colour so the compute pass and the blit read defined
        // data.
        input.clear(0.25f, 0.5f, 0.75f, 1.0f);
    }
    Renderer renderer;
    bool ok = false;
    // These members take &renderer and are declared after it, so the renderer is constructed
    // before them.
    RenderTarget input{&renderer};
    RenderTarget output{&renderer};
    Sampler clamp{&renderer};
};

// The first benchmark to call this creates the device, and every later one reuses it.
Gpu& gpu()
{
    static Gpu* instance = new Gpu;  // lives until exit, like the show's device
    return *instance;
}

void ComputePass1280x720(benchmark::State& state)
{
    Gpu& g = gpu();
    ComputeShader pass(&g.renderer);
    if (!g.ok || !pass.compile(kCopyPass, std::strlen(kCopyPass), "main", "copy")) {
        state.SkipWithError("no GPU");
        return;
    }
    pass.setSampler("smp", &g.clamp);
    pass.setTexture("gInputBuffer", &g.input);
    pass.setOutput("gOutputBuffer", &g.output);
    float gain = 1.0f;
    for (auto _ : state) {
        // The gain rises by 0.001 each iteration (1.001, 1.002, ...), so a changed constant is
        // uploaded before every dispatch.
        pass.setFloat("fGain", gain += 0.001f);
        pass.dispatch();
        g.renderer.present();  // waits for the GPU
    }
    // Clears the pass's bindings to the shared targets before the pass is destroyed at the end of
    // the function.
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInputBuffer", nullptr);
}
// Real time is reported because each iteration waits for the GPU, which the main thread's
// processor time would not count.
BENCHMARK(ComputePass1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void FullScreenDraw1280x720(benchmark::State& state)
{
    Gpu& g = gpu();
    ShaderProgram blit(&g.renderer);
    if (!g.ok || !blit.compile(kBlit, std::strlen(kBlit), StagePixel | StageVertex, "blit")) {
        state.SkipWithError("no GPU");
        return;
    }
    // The quad is built against the program's vertex stage, whose input is a position per vertex.
    FullScreenQuad quad(&g.renderer, blit.vertexStage());
    quad.create();
    blit.setSampler("smp", &g.clamp);
    blit.setTexture("texInput", &g.input);
    // A scale of 1 leaves the quad's positions as given.
    blit.setFloat2("v2Sizes", 1.0f, 1.0f);
    for (auto _ : state) {
        g.renderer.bindBackBuffer();
        blit.setFloat("fBlend", 0.9f);
        blit.bind();
        quad.bind();
        quad.draw();
        g.renderer.present();
    }
}
BENCHMARK(FullScreenDraw1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small triangles, one draw each with its own constant value: the pattern of
// a scene with many nodes.
void ManySmallDraws(benchmark::State& state)
{
    Gpu& g = gpu();
    const char* source = R"(
cbuffer constants { float4 v4Offset; };
struct VertexIn { float3 position : POSITION0; };
float4 vs_main(VertexIn input) : SV_POSITION
{
    return float4(input.position.xy * 0.02 + v4Offset.xy, 0.5, 1);
}
float4 ps_main() : SV_TARGET { return float4(1, 1, 1, 1); }
)";
    ShaderProgram program(&g.renderer);
    if (!g.ok || !program.compile(source, std::strlen(source), StagePixel | StageVertex, "dots")) {
        state.SkipWithError("no GPU");
        return;
    }
    // The same quad geometry is reused for every small draw; the shader shrinks it to 0.02 of its
    // size.
    FullScreenQuad quad(&g.renderer, program.vertexStage());
    quad.create();
    // The draw count comes from the benchmark argument (500 below).
    const int draws = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Draws into the float output target rather than the back buffer.
        g.output.setAsTarget();
        quad.bind();
        for (int i = 0; i < draws; ++i) {
            // Offsets form a grid of 40 columns with a step of 0.05: i = 0 gives (-1,-1), i = 41
            // gives (-0.95,-0.95), and i = 499 gives (-0.05,-0.4).
            program.setFloat4("v4Offset", float(i % 40) / 20.0f - 1.0f,
                              float(i / 40) / 20.0f - 1.0f, 0, 0);
            program.bind();
            quad.draw();
        }
        g.renderer.present();
    }
    // Items are draws, so the reported rate is draws per second.
    state.SetItemsProcessed(state.iterations() * draws);
}
BENCHMARK(ManySmallDraws)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void CompileFullScreenProgram(benchmark::State& state)
{
    Gpu& g = gpu();
    if (!g.ok) {
        state.SkipWithError("no GPU");
        return;
    }
    for (auto _ : state) {
        ShaderProgram blit(&g.renderer);
        // Each iteration builds a fresh program, so every compile starts from nothing.
        // DoNotOptimize keeps the result from being discarded.
        benchmark::DoNotOptimize(blit.compile(kBlit, std::strlen(kBlit), 3, "blit"));
    }
}
// Without UseRealTime this reports the main thread's processor time.
BENCHMARK(CompileFullScreenProgram)->Unit(benchmark::kMillisecond);

void ReadBackBuffer1280x720(benchmark::State& state)
{
    Gpu& g = gpu();
    // 4 bytes per pixel: 1280 × 720 × 4 = 3,686,400 bytes.
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(g.renderer.readBackBuffer(pixels.data(), pixels.size()));
}
BENCHMARK(ReadBackBuffer1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvo

KORVO_BENCHMARK_MAIN(
    "renderer costs on this machine's GPU: compute pass, full-screen draw, small draws, shader "
    "compilation, read-back")
