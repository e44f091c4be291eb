// Speed of the synthesizer's devices: frames per second of one channel with a
// typical patch (items per second = frames). SuperSynth is the hot path of
// the show's song.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include <memory>
#include <vector>

#include "synth/delay_effects.h"
#include "synth/grain_samplers.h"
#include "synth/super_synth.h"
#include "synth/wave_synth.h"

namespace korvo {
namespace {

constexpr int kRows = 4096;
constexpr int kBlocksPerRow = 8;  // 8192 frames, about the show's 7782 frames per row

// The parameters in row 0; the notes again in every row, moving up a
// semitone every row so voices keep starting while others ring out.
ChannelRecord recordOf(int type, int voices, std::vector<int> params, std::vector<int> notes)
{
    const DeviceTypeInfo& info = deviceType(type);
    ChannelRecord r;
    r.type = static_cast<std::uint8_t>(type);
    r.voiceColumns = voices;
    r.rowBytes = info.rowBytes(voices);
    r.parameterCount = info.parameterCount();
    r.columnBytes = info.columnBytes();
    r.rowCount = kRows;
    r.rows.assign(static_cast<std::size_t>(kRows) * r.rowBytes, 255);
    for (std::size_t j = 0; j < params.size(); ++j)
        r.rows[j] = static_cast<std::uint8_t>(params[j]);
    for (int i = 0; i < kRows; ++i) {
        std::uint8_t* row = r.rows.data() + static_cast<std::size_t>(i) * r.rowBytes;
        for (int j = 0; j < voices; ++j) {
            int note = notes.empty() ? 0 : notes[j % notes.size()];
            int semitone = (note & 15) - 1 + i % 5;
            row[r.parameterCount + j] =
                note == 0 ? 0 : static_cast<std::uint8_t>((note & 0xF0) + (semitone % 12) + 1);
        }
    }
    return r;
}

void renderFrames(benchmark::State& state, Device& device)
{
    std::vector<float> buffer(2 * 1024);
    int block = 0;
    for (auto _ : state) {
        if (block++ % kBlocksPerRow == 0) device.nextRow();
        device.render(buffer.data(), 1024, 1.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

// Three columns of a saw/square pad with unison `range(0)` through a swept
// low-pass (the show's typical SuperSynth patch).
void BM_SuperSynth(benchmark::State& state)
{
    std::vector<int> p = {static_cast<int>(state.range(0)),
                          2,
                          200,
                          128,
                          3,
                          120,
                          116,
                          1,
                          80,
                          140,
                          120,
                          1,
                          150,
                          40,
                          2,
                          20,
                          180,
                          254,
                          30,
                          5,
                          40,
                          100,
                          254,
                          30,
                          180,
                          30,
                          140,
                          0,
                          60};
    ChannelRecord record = recordOf(20, 3, p, {0x41, 0x45, 0x48});
    SynthContext context;
    SuperSynth synth(record, context);
    renderFrames(state, synth);
}
BENCHMARK(BM_SuperSynth)->Arg(1)->Arg(4)->Arg(8);

void BM_WaveSynth(benchmark::State& state)
{
    std::vector<int> p = {128, 2, 3, 200, 150, 140, 2, 20, 180, 254, 30, 1, 100, 60, 80, 100, 40};
    ChannelRecord record = recordOf(7, 3, p, {0x41, 0x45, 0x48});
    WaveSynth synth(record);
    renderFrames(state, synth);
}
BENCHMARK(BM_WaveSynth);

void BM_BlitSynth(benchmark::State& state)
{
    std::vector<int> p = {128, 140, 2, 20, 180, 254, 30, 1, 100, 60, 80, 100, 40};
    ChannelRecord record = recordOf(17, 3, p, {0x41, 0x45, 0x48});
    BlitSynth synth(record);
    renderFrames(state, synth);
}
BENCHMARK(BM_BlitSynth);

// A dense grain cloud: a grain every 346 frames lasting about 5 seconds, in
// two columns whose notes move every row (voices keep starting and
// releasing). Counter "grains": active grains per sounding voice.
void countGrains(benchmark::State& state, const GrainEngine& engine, std::int64_t& grains,
                 std::int64_t& voices)
{
    for (int v = 0; v < engine.voiceCount(); ++v) {
        if (engine.voice(v).idle) continue;
        ++voices;
        for (const Grain& g : engine.voice(v).grains) grains += g.active;
    }
    state.counters["grains"] = voices > 0 ? static_cast<double>(grains) / voices : 0.0;
}

void renderGrainFrames(benchmark::State& state, GrainEngine& engine)
{
    std::vector<float> buffer(2 * 1024);
    std::int64_t block = 0, grains = 0, voices = 0;
    for (auto _ : state) {
        if (block % kBlocksPerRow == 0) engine.nextRow();
        engine.render(buffer.data(), 1024, 1.0f);
        benchmark::DoNotOptimize(buffer.data());
        if (block++ % 64 == 0) {
            state.PauseTiming();
            countGrains(state, engine, grains, voices);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

ChannelRecord grainRecord(int columns, std::vector<int> params, std::vector<int> notes,
                          std::vector<std::uint8_t>& pcm)
{
    pcm.resize(2 * 44100);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 37);
    ChannelRecord record = recordOf(21, columns, params, notes);
    record.embeddedSample.sampleCount = 44100;
    record.embeddedSample.loopMode = 1;
    record.embeddedSample.data = pcm;
    return record;
}

void BM_GrainSampler(benchmark::State& state)
{
    std::vector<std::uint8_t> pcm;
    std::vector<int> p = {1, 128, 100, 200, 50, 200, 60, 120, 100, 200, 120, 10, 10, 254, 254, 40};
    ChannelRecord record = grainRecord(2, p, {0x41, 0x48}, pcm);
    SynthContext context;
    GrainSampler sampler(record, context);
    renderGrainFrames(state, sampler);
}
BENCHMARK(BM_GrainSampler);

// Full pools of 128 grains of several seconds: one column whose note moves
// every row, so its two voices take turns and keep sounding with their
// grains. A grain start is due every `range(0)` frames (interval byte 0:
// every frame, 1: every 346 frames; refused while the pool is full).
void BM_GrainVoiceFullPool(benchmark::State& state)
{
    std::vector<std::uint8_t> pcm;
    std::vector<int> p = {static_cast<int>(state.range(0)),
                          128,
                          200,
                          200,
                          50,
                          200,
                          30,
                          60,
                          200,
                          220,
                          120,
                          10,
                          10,
                          254,
                          254,
                          40};
    ChannelRecord record = grainRecord(1, p, {0x41}, pcm);
    SynthContext context;
    GrainSampler sampler(record, context);
    // Fill the pools before timing.
    std::vector<float> buffer(2 * 1024);
    for (int i = 0; i < 200; ++i) {
        if (i % kBlocksPerRow == 0) sampler.nextRow();
        sampler.render(buffer.data(), 1024, 1.0f);
    }
    renderGrainFrames(state, sampler);
}
BENCHMARK(BM_GrainVoiceFullPool)->Arg(0)->Arg(1);

void BM_Reverb(benchmark::State& state)
{
    ChannelRecord record = recordOf(22, 0, {200, 120, 100, 128, 200}, {});
    Reverb reverb(record);
    renderFrames(state, reverb);
}
BENCHMARK(BM_Reverb);

}  // namespace
}  // namespace korvo

KORVO_BENCHMARK_MAIN(
    "frames per second of one channel of each synthesizer device with a typical patch")
