// Synthesizer throughput: renders a stress song (many voices through several
// effects) through the sequencer and the 16-bit conversion, as the offline
// render does, and reports frames per second and the real-time factor: with
// the real devices, and with a cheap probe standing in for every device (the
// sequencer and the mixer alone).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"

#include "synth/output/pcm.h"
#include "synth/song_parser.h"
#include "synth/song_writer.h"

namespace {

using namespace korvo;

class ProbeDevice : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override
    {
        const bool instrument = deviceType(record().type).role == DeviceRole::Instrument;
        for (int i = 0; i < 2 * frames; ++i)
            buffer[i] = instrument ? 0.01f * level : buffer[i] * 0.5f;
        return true;
    }
};

// Every device type as the probe: the song then measures the sequencer and
// the mixer alone.
DeviceFactory probeFactory()
{
    DeviceFactory f;
    for (int type = 1; type < kDeviceTypeCount; ++type)
        if (deviceType(type).exists())
            f.set(type, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
                return std::make_unique<ProbeDevice>(r);
            });
    return f;
}

ChannelSpec channel(int type, std::vector<std::vector<std::uint8_t>> rows = {}, int voices = 0)
{
    ChannelSpec c;
    c.type = static_cast<std::uint8_t>(type);
    c.voiceColumns = static_cast<std::uint8_t>(voices);
    c.rows = std::move(rows);
    return c;
}

// One row of `type` with the given parameter bytes (the rest 255) and a note
// in every voice column.
std::vector<std::uint8_t> row(const ChannelSpec& c, std::initializer_list<int> params, int note)
{
    std::vector<std::uint8_t> r = c.emptyRow();
    int j = 0;
    for (int p : params) r[j++] = static_cast<std::uint8_t>(p);
    for (int k = deviceType(c.type).parameterCount(); k < static_cast<int>(r.size()); ++k)
        r[k] = static_cast<std::uint8_t>(note);
    return r;
}

// Eight 4-column unison synthesizers and two wavetable synthesizers, a drum
// machine, through clippers, filters, a delay, a chorus and a reverb.
std::vector<std::uint8_t> stressSong()
{
    constexpr int kRows = 2048;
    SongWriter w;
    w.tempo = 85;
    w.rowsPerBeat = 4;
    w.length = kRows;
    const int reverb = w.addChannel(channel(22, {{200, 120, 100, 128, 200}}));
    const int delay = w.addChannel(channel(5, {{255, 255, 100, 100, 80, 93, 0, 0, 120, 120}}));
    const int chorus = w.addChannel(channel(24, {{180, 120, 100, 60, 80, 40, 128, 4}}));
    for (int k = 0; k < 8; ++k) {
        ChannelSpec s = channel(20, {}, 4);
        for (int r = 0; r < kRows; ++r) {
            const int note = r % 8 == 0   ? 0x31 + 16 * (k % 3) + (r / 8 + k) % 12
                             : r % 8 == 6 ? 255
                                          : 0;
            s.rows.push_back(row(s,
                                 {4, 2,  200, 128, 3,  150, 140, 1,   100, 116, 60, 1,   120, 60,
                                  2, 20, 180, 10,  40, 1,   30,  100, 20,  200, 20, 140, 0,   128},
                                 note));
        }
        const int ch = w.addChannel(s);
        const int clip = w.addChannel(channel(2, {{60, 230}}));
        const int filter =
            w.addChannel(channel(4, {{1, static_cast<std::uint8_t>(90 + 10 * k), 60}}));
        w.route(ch, clip, 200);
        w.route(clip, filter, 255);
        w.route(filter, k % 2 ? chorus : delay, 180);
        w.route(filter, reverb, 100);
        w.route(filter, 0, 140);
    }
    for (int k = 0; k < 2; ++k) {
        ChannelSpec s = channel(7, {}, 3);
        for (int r = 0; r < kRows; ++r)
            s.rows.push_back(
                row(s, {128, 2, 4, 200, 180, 140, 5, 40, 160, 2, 30, 1, 100, 80, 60, 120, 30},
                    r % 4 == 0 ? 0x45 + (r / 4) % 7 : 0));
        w.route(w.addChannel(s), reverb, 160);
    }
    ChannelSpec drums = channel(1);
    for (int r = 0; r < kRows; ++r)
        drums.rows.push_back(row(drums,
                                 {37, 3, 20, 40, 60, 30, 10, 100, 20, 40, 30, 60, 6, 80,
                                  r % 4 == 0 ? 220 : 0, r % 8 == 4 ? 200 : 0, r % 2 ? 120 : 0},
                                 0));
    w.route(w.addChannel(drums), 0, 200);
    w.route(reverb, 0, 200);
    w.route(delay, reverb, 80);
    w.route(delay, 0, 160);
    w.route(chorus, 0, 160);
    std::vector<std::uint8_t> image;
    std::string error;
    if (!w.build(image, error)) std::abort();
    return image;
}

void renderSong(benchmark::State& state, bool realDevices)
{
    static const std::vector<std::uint8_t> image = stressSong();
    static const DeviceFactory probes = probeFactory();
    SongParseResult song = parseSong(image, realDevices ? builtinDevices() : probes);
    if (!song.sequencer) {
        state.SkipWithError(song.error.c_str());
        return;
    }
    std::vector<float> block(2 * kMaxBlockFrames);
    std::vector<std::int16_t> pcm(2 * kMaxBlockFrames);
    std::int64_t frames = 0;
    for (auto _ : state) {
        // 0.1 s of music per iteration, in blocks of at most 1024 frames as
        // the live render thread makes them.
        int done = 0;
        while (done < 4410) done += renderPcmBlock(*song.sequencer, 1024, block.data(), pcm.data());
        frames += done;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(frames);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void BM_StressSong(benchmark::State& state)
{
    renderSong(state, true);
}
void BM_StressSongMixerOnly(benchmark::State& state)
{
    renderSong(state, false);
}

BENCHMARK(BM_StressSong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StressSongMixerOnly)->Unit(benchmark::kMillisecond);

}  // namespace

KORVO_BENCHMARK_MAIN(
    "the synthesizer's throughput on a stress song (frames per second, real-time factor)")
