// Every device type in one song, through the parser, the sequencer and the
// mixer: each channel sounds, nothing non-finite reaches a buffer, and two
// renders are bit-identical. Then every type alone under random pattern rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/platform_samples.h"
#include "synth/song_parser.h"
#include "synth/song_writer.h"
#include "tests/synth/device_rig.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

using testing::OneSampleBank;
using testing::SourcesScope;

// One decaying tone of 30000 samples, the sound bank's sample.
OneSampleBank toneBank()
{
    std::vector<std::int16_t> tone(30000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::exp(-double(i) / 9000.0) *
                                            std::sin(double(i) * 0.05));
    return OneSampleBank(tone);
}

// A short GSM 6.10 sample: a plucked tone or a noise burst.
std::vector<std::uint8_t> gsmSample(bool noise, std::int32_t& count, WaveFormat& format)
{
    std::vector<std::int16_t> pcm(6000);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        double env = std::exp(-static_cast<double>(i) / (noise ? 800.0 : 2500.0));
        double v = noise ? ((seed >> 16) & 0x7FFF) / 16384.0 - 1.0 : std::sin(i * 0.08);
        pcm[i] = static_cast<std::int16_t>(14000 * env * v);
    }
    count = static_cast<std::int32_t>(pcm.size());
    return platformGsmCodec().encode(pcm.data(), pcm.size(), 44100, format);
}

std::vector<std::uint8_t> bytesOf(const WaveFormat& f)
{
    std::vector<std::uint8_t> b(WaveFormat::kStoredSize);
    f.write(b.data());
    return b;
}

ChannelSpec channel(int type, int voices = 0)
{
    ChannelSpec c;
    c.type = static_cast<std::uint8_t>(type);
    c.voiceColumns = static_cast<std::uint8_t>(voices);
    return c;
}

// `rows` rows: `first` (parameters) in row 0, the rest empty, and `notes(r)`
// written into the voice columns of row r (or into byte `noteByte`).
template <class NoteFn>
void fillRows(ChannelSpec& c, int rows, std::vector<int> first, NoteFn notes, int noteByte = -1)
{
    for (int r = 0; r < rows; ++r) {
        std::vector<std::uint8_t> row = c.emptyRow();
        if (r == 0)
            for (std::size_t j = 0; j < first.size(); ++j)
                row[j] = static_cast<std::uint8_t>(first[j]);
        std::vector<int> n = notes(r);
        int at = noteByte >= 0 ? noteByte : deviceType(c.type).parameterCount();
        for (std::size_t j = 0; j < n.size(); ++j)
            if (n[j] >= 0) row[at + j] = static_cast<std::uint8_t>(n[j]);
        c.rows.push_back(row);
    }
}

constexpr int kRows = 48;

std::vector<std::uint8_t> allDevicesSong()
{
    SongWriter w;
    w.tempo = 200;
    w.rowsPerBeat = 8;  // 1653 frames per row
    w.length = kRows + 8;
    auto melody = [](int r) {
        return std::vector<int>{r % 4 == 0 ? 0x41 + (r / 4) % 7 : r % 4 == 3 ? 255 : 0};
    };
    auto chords = [](int r) {
        return r % 8 == 0   ? std::vector<int>{0x31 + (r / 8) % 5, 0x45, 0x48}
               : r % 8 == 6 ? std::vector<int>{255, 255, 255}
                            : std::vector<int>{0, 0, 0};
    };

    // Effects first: the reverb and delay receive from everything below.
    ChannelSpec reverb = channel(22);
    fillRows(reverb, 1, {120, 150, 100, 128, 200}, [](int) { return std::vector<int>{}; });
    const int reverbCh = w.addChannel(reverb);
    ChannelSpec comb = channel(16);
    fillRows(comb, 1, {200, 100, 128, 128, 0}, [](int) { return std::vector<int>{}; });
    const int combCh = w.addChannel(comb);
    ChannelSpec delay = channel(5);
    fillRows(delay, 1, {200, 200, 120, 120, 20, 27, 0, 0, 100, 100},
             [](int) { return std::vector<int>{}; });
    const int delayCh = w.addChannel(delay);

    auto instrument = [&](ChannelSpec c, std::vector<int> effectsChain) {
        int ch = w.addChannel(std::move(c));
        int from = ch;
        for (int fx : effectsChain) {
            w.route(from, fx, 220);
            from = fx;
        }
        w.route(from, reverbCh, 90);
        w.route(from, 0, 200);
        return ch;
    };
    auto effect = [&](int type, std::vector<int> params, int rows = 1) {
        ChannelSpec c = channel(type);
        fillRows(c, rows, params, [](int) { return std::vector<int>{}; });
        return w.addChannel(c);
    };

    // 20 SuperSynth -> Clipper -> FilterEffect
    ChannelSpec super = channel(20, 3);
    fillRows(super, kRows, {4,  2,   200, 128, 3, 150, 140, 1,  100, 116, 60, 1,   150, 60, 2,
                            20, 180, 10,  40,  1, 30,  100, 20, 180, 20,  60, 140, 0,   60},
             chords);
    instrument(super, {effect(2, {30, 230}), effect(4, {1, 120, 60})});

    // 7 WaveSynth -> Saturator -> Chorus
    ChannelSpec wave = channel(7, 1);
    fillRows(wave, kRows, {128, 2, 4, 200, 180, 140, 5, 40, 160, 2, 30, 1, 100, 80, 60, 120, 30},
             melody);
    instrument(wave, {effect(6, {100, 3, 30}), effect(24, {180, 120, 30, 60, 80, 40, 128, 3})});

    // 17 BlitSynth -> Equalizer -> Flanger
    ChannelSpec blit = channel(17, 1);
    fillRows(blit, kRows, {128, 140, 2, 20, 180, 10, 20, 1, 140, 60, 80, 100, 40}, melody);
    instrument(blit, {effect(9, {150, 100, 140, 60, 40, 50, 60, 150, 40}), effect(8, {40, 20, 1})});

    // 3 MonoSynth -> Wavefolder -> DampedComb
    ChannelSpec mono = channel(3);
    fillRows(mono, kRows, {2, 3, 200, 150, 140, 1, 60, 100, 40, 100}, melody, 10);
    instrument(mono, {effect(15, {80, 150, 200}), effect(25, {30, 150, 80})});

    // 1 DrumSynth -> GlitchEffect (gate, repeat, crusher, stretch in turn)
    ChannelSpec drums = channel(1);
    fillRows(
        drums, kRows, {37, 3, 20, 40, 60, 30, 10, 100, 20, 40, 30, 60, 6, 80},
        [](int r) {
            return std::vector<int>{r % 4 == 0 ? 220 : 0, r % 8 == 4 ? 200 : 0, r % 2 ? 120 : 0};
        },
        14);
    ChannelSpec glitch = channel(19);
    fillRows(
        glitch, kRows, {1, 4, 3, 1, 8, 3, 127, 10},
        [](int r) { return r % 12 == 0 ? std::vector<int>{1 + (r / 12) % 5} : std::vector<int>{}; },
        0);
    int glitchCh = w.addChannel(glitch);
    instrument(drums, {glitchCh, delayCh});

    // 18 DrumSampler (two GSM slots)
    ChannelSpec sampler = channel(18, 1);
    for (int slot = 0; slot < 2; ++slot) {
        DrumSlotSpec s;
        s.slot = static_cast<std::uint8_t>(slot * 3);
        WaveFormat f;
        s.data = gsmSample(slot == 1, s.sampleCount, f);
        s.waveFormat = bytesOf(f);
        sampler.drumSlots.push_back(s);
    }
    for (int r = 0; r < kRows; ++r) {
        std::vector<std::uint8_t> row = sampler.emptyRow();
        if (r % 2 == 0)
            row = {0x41, static_cast<std::uint8_t>(r % 4 ? 3 : 0), 100,
                   static_cast<std::uint8_t>(r % 8 == 2 ? 237 : 255),
                   static_cast<std::uint8_t>(r % 8 == 2 ? 2 : 255)};
        sampler.rows.push_back(row);
    }
    instrument(sampler, {combCh});

    // 21 GrainSampler (GSM compressed, forward loop)
    ChannelSpec grains = channel(21, 1);
    WaveFormat gf;
    grains.sample.data = gsmSample(false, grains.sample.sampleCount, gf);
    grains.sample.waveFormat = bytesOf(gf);
    grains.sample.compressed = true;
    grains.sample.loopMode = 1;
    fillRows(grains, kRows, {2, 100, 60, 200, 50, 120, 20, 40, 180, 30, 30, 5, 10, 200, 60, 40},
             melody);
    instrument(grains, {});

    // 23 BankGrainSampler (the tone bank, ping-pong loop)
    ChannelSpec bank = channel(23, 1);
    bank.bankSample.flags = 2;
    bank.bankSample.rootNote = 60;
    bank.bankSample.bankOffset = OneSampleBank::kOffset;
    bank.bankSample.loopStart = 2000;
    bank.bankSample.loopEnd = 20000;
    fillRows(bank, kRows, {3, 80, 40, 200, 60, 150, 40, 20, 40, 180, 30, 30, 5, 10, 200, 60, 40},
             melody);
    instrument(bank, {});

    w.route(combCh, reverbCh, 100);
    w.route(combCh, 0, 150);
    w.route(delayCh, 0, 150);
    w.route(reverbCh, 0, 180);
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.build(image, error)) << error;
    return image;
}

struct Render {
    std::vector<float> out;
    std::vector<double> channelEnergy;  // per channel, over the whole render
    bool finite = true;
};

Render renderSong(const std::vector<std::uint8_t>& image)
{
    Render r;
    SongParseResult song = parseSong(image);
    EXPECT_TRUE(song.sequencer) << song.error;
    if (!song.sequencer) return r;
    Sequencer& seq = *song.sequencer;
    r.channelEnergy.assign(seq.channelCount(), 0.0);
    std::vector<float> block(2 * kMaxBlockFrames);
    while (seq.rowCounter() <= kRows) {
        int n = seq.blockFrames(997);  // blocks that do not line up with the rows
        if (n > 0) {
            seq.renderBlock(block.data(), n);
            r.out.insert(r.out.end(), block.begin(), block.begin() + 2 * n);
            for (int c = 0; c < seq.channelCount(); ++c)
                for (int i = 0; i < 2 * n; ++i) {
                    float x = seq.channel(c).buffer[i];
                    if (!std::isfinite(x)) r.finite = false;
                    r.channelEnergy[c] += static_cast<double>(x) * x;
                }
        }
        seq.finishBlock(n);
    }
    return r;
}

TEST(AllDevices, EveryTypeInOneSongRendersDeterministically)
{
    OneSampleBank bank = toneBank();
    SourcesScope scope({&platformGsmCodec(), bank.bank()});

    std::vector<std::uint8_t> image = allDevicesSong();
    SongParseResult parsed = parseSong(image);
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    bool seen[kDeviceTypeCount] = {};
    for (int c = 1; c < parsed.sequencer->channelCount(); ++c)
        seen[parsed.sequencer->channel(c).type] = true;
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (deviceType(type).exists()) {
            EXPECT_TRUE(seen[type]) << "type " << type << " missing";
        }
    }

    Render first = renderSong(image);
    Render second = renderSong(image);

    EXPECT_TRUE(first.finite);
    ASSERT_EQ(first.out.size(), second.out.size());
    EXPECT_GT(first.out.size(), 2u * 44100);
    EXPECT_EQ(std::memcmp(first.out.data(), second.out.data(), first.out.size() * sizeof(float)),
              0);
    for (std::size_t c = 1; c < first.channelEnergy.size(); ++c)
        EXPECT_GT(first.channelEnergy[c], 1e-3)
            << "channel " << c << " (type " << int(parsed.sequencer->channel(c).type)
            << ") is silent";
    EXPECT_GT(first.channelEnergy[0], 1.0);
}

// Every type alone, with rows of random bytes (random notes in the voice
// columns) and a noisy input: whatever the parameters, the output stays finite.
TEST(AllDevices, RandomRowsNeverProduceNonFiniteSamples)
{
    OneSampleBank bank = toneBank();
    SourcesScope scope({&platformGsmCodec(), bank.bank()});
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0xFF);
    };
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (!deviceType(type).exists()) continue;
        SCOPED_TRACE(deviceType(type).name);
        const int voices = 2;
        const int rows = 150;
        std::vector<std::vector<int>> params(rows), columns(rows);
        const int f = deviceType(type).parameterCount(), k = deviceType(type).columnBytes();
        for (int r = 0; r < rows; ++r) {
            for (int j = 0; j < f; ++j) params[r].push_back(next() % 3 == 0 ? 255 : next());
            for (int j = 0; j < k * voices; ++j) columns[r].push_back(next() % 4 == 0 ? next() : 0);
        }
        ChannelRecord record = testing::recordOf(type, voices, params, columns);
        // Sample sources for the sample types.
        std::int32_t count = 0;
        WaveFormat format;
        std::vector<std::uint8_t> gsm = gsmSample(false, count, format);
        std::vector<std::uint8_t> formatBytes = bytesOf(format);
        record.embeddedSample = {formatBytes, 2, true, count, gsm};
        record.drumSlots.push_back({1, count, formatBytes, gsm});
        record.bankSample = {1, 60, OneSampleBank::kOffset, 100, 29000};
        SynthContext context;
        std::unique_ptr<Device> device = builtinDevices().create(record, context);
        ASSERT_TRUE(device);
        std::vector<float> buffer(2 * 512);
        for (int r = 0; r < rows; ++r) {
            device->nextRow();
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = std::sin(0.01f * (r * 1024 + i)) * 0.8f + (next() - 128) / 512.0f;
            device->render(buffer.data(), 512, 1.0f);
            for (float x : buffer) ASSERT_TRUE(std::isfinite(x)) << "row " << r;
        }
    }
}

}  // namespace
}  // namespace korvo
