// A song with every device type: each instrument through its effects into a
// reverb and the master, GSM 6.10 samples (encoded with the codec given) and
// a one-sample sound bank. Used by the device tests and the pinned-output test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "synth/sample_sources.h"
#include "synth/song_writer.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo::testing {

// One decaying tone of 30000 samples, the sound bank's sample.
inline std::vector<std::int16_t> toneSamples()
{
    // The tone decays by a factor of e every 9000 samples and turns at 0.05 radians per sample.
    // With an amplitude of 12000 it stays inside the int16 range.
    std::vector<std::int16_t> tone(30000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::exp(-double(i) / 9000.0) *
                                            std::sin(double(i) * 0.05));
    return tone;
}

inline OneSampleBank toneBank()
{
    return OneSampleBank(toneSamples());
}

// A short GSM 6.10 sample: a plucked tone or a noise burst.
inline std::vector<std::uint8_t> gsmSample(GsmCodec& codec, bool noise, std::int32_t& count,
                                           WaveFormat& format)
{
    // The fixed seed makes every call build the same samples, so the encoded bytes repeat from run
    // to run.
    std::vector<std::int16_t> pcm(6000);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        double env = std::exp(-static_cast<double>(i) / (noise ? 800.0 : 2500.0));
        // For noise, bits 16 to 30 of the seed give 0 to 32767, scaled to run from -1 to just
        // under 1; otherwise the value is a sine at 0.08 radians per sample. The noise burst also
        // decays faster, over 800 samples instead of 2500.
        double v = noise ? ((seed >> 16) & 0x7FFF) / 16384.0 - 1.0 : std::sin(i * 0.08);
        pcm[i] = static_cast<std::int16_t>(14000 * env * v);
    }
    // count is the PCM length before encoding, 6000, not the number of encoded bytes.
    count = static_cast<std::int32_t>(pcm.size());
    return codec.encode(pcm.data(), pcm.size(), 44100, format);
}

inline std::vector<std::uint8_t> bytesOf(const WaveFormat& f)
{
    // The format is written into kStoredSize bytes as the song stores it.
    std::vector<std::uint8_t> b(WaveFormat::kStoredSize);
    f.write(b.data());
    return b;
}

inline ChannelSpec channel(int type, int voices = 0)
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
    // Only row 0 gets the parameter values. Notes are written after them, so a note wins where the
    // two overlap. Notes go at noteByte, or right after the type's parameters when noteByte is
    // negative; a negative note value leaves the byte as emptyRow made it.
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

inline std::vector<std::uint8_t> allDevicesSong(GsmCodec& codec)
{
    SongWriter w;
    w.tempo = 200;
    // 44100 * 60 / (200 * 8) = 1653.75 frames per row.
    w.rowsPerBeat = 8;  // 1653 frames per row
    // The song runs eight rows past the 48 rows each channel is filled with.
    w.length = kRows + 8;
    auto melody = [](int r) {
        // A note every four rows, stepping up from 0x41 through seven bytes and wrapping (row 8
        // plays 0x43, row 28 0x41 again), 255 on the row before the next note, and 0 on the rest.
        return std::vector<int>{r % 4 == 0 ? 0x41 + (r / 4) % 7 : r % 4 == 3 ? 255 : 0};
    };
    auto chords = [](int r) {
        // Three notes every eight rows, with the lowest moving through five bytes from 0x31, 255
        // in all three columns on row 6 of each eight, and 0 elsewhere.
        return r % 8 == 0   ? std::vector<int>{0x31 + (r / 8) % 5, 0x45, 0x48}
               : r % 8 == 6 ? std::vector<int>{255, 255, 255}
                            : std::vector<int>{0, 0, 0};
    };

    // Effects first: the reverb and delay receive from everything below.
    ChannelSpec reverb = channel(22);
    fillRows(reverb, 1, {120, 150, 100, 128, 200}, [](int) { return std::vector<int>{}; });
    // route needs the channel indexes that addChannel returns, so these three channels exist
    // before any instrument routes into them.
    const int reverbCh = w.addChannel(reverb);
    ChannelSpec comb = channel(16);
    fillRows(comb, 1, {200, 100, 128, 128, 0}, [](int) { return std::vector<int>{}; });
    const int combCh = w.addChannel(comb);
    ChannelSpec delay = channel(5);
    fillRows(delay, 1, {200, 200, 120, 120, 20, 27, 0, 0, 100, 100},
             [](int) { return std::vector<int>{}; });
    const int delayCh = w.addChannel(delay);

    // Routes the instrument through each effect in turn at level 220. The last stage, which is the
    // instrument itself when the chain is empty, then goes into the reverb at 90 and channel 0 at
    // 200.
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
    // Effect channels are added while a call's argument list is built, so each chain's effects get
    // lower channel indexes than their instrument.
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
    // The note goes in byte 10, right after the ten values given, not at parameterCount.
    fillRows(mono, kRows, {2, 3, 200, 150, 140, 1, 60, 100, 40, 100}, melody, 10);
    instrument(mono, {effect(15, {80, 150, 200}), effect(25, {30, 150, 80})});

    // 1 DrumSynth -> GlitchEffect (gate, repeat, crusher, stretch in turn)
    ChannelSpec drums = channel(1);
    fillRows(
        drums, kRows, {37, 3, 20, 40, 60, 30, 10, 100, 20, 40, 30, 60, 6, 80},
        [](int r) {
            // Three drum bytes from byte 14: 220 every four rows, 200 on row 4 of each eight, and
            // 120 on odd rows.
            return std::vector<int>{r % 4 == 0 ? 220 : 0, r % 8 == 4 ? 200 : 0, r % 2 ? 120 : 0};
        },
        14);
    ChannelSpec glitch = channel(19);
    // Byte 0 is rewritten every twelve rows with 1, 2, 3 and 4 on rows 0, 12, 24 and 36; on row 0
    // this replaces the first parameter with the same value.
    fillRows(
        glitch, kRows, {1, 4, 3, 1, 8, 3, 127, 10},
        [](int r) { return r % 12 == 0 ? std::vector<int>{1 + (r / 12) % 5} : std::vector<int>{}; },
        0);
    // The glitch channel is added before the drums so the drums' chain can name it.
    int glitchCh = w.addChannel(glitch);
    instrument(drums, {glitchCh, delayCh});

    // 18 DrumSampler (two GSM slots)
    ChannelSpec sampler = channel(18, 1);
    for (int slot = 0; slot < 2; ++slot) {
        DrumSlotSpec s;
        // Slots 0 and 3; slot 3 gets the noise burst.
        s.slot = static_cast<std::uint8_t>(slot * 3);
        WaveFormat f;
        s.data = gsmSample(codec, slot == 1, s.sampleCount, f);
        s.waveFormat = bytesOf(f);
        sampler.drumSlots.push_back(s);
    }
    for (int r = 0; r < kRows; ++r) {
        std::vector<std::uint8_t> row = sampler.emptyRow();
        // Only even rows play. Rows 0, 4, 8 and so on select slot 0, and rows 2, 6, 10 and so on
        // select slot 3. Rows 2, 10, 18 and so on also set bytes 3 and 4 to 237 and 2 instead of
        // 255, and odd rows stay empty.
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
    grains.sample.data = gsmSample(codec, false, grains.sample.sampleCount, gf);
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
    // The loop lies inside the 30000-sample tone.
    bank.bankSample.loopStart = 2000;
    bank.bankSample.loopEnd = 20000;
    fillRows(bank, kRows, {3, 80, 40, 200, 60, 150, 40, 20, 40, 180, 30, 30, 5, 10, 200, 60, 40},
             melody);
    instrument(bank, {});

    // Comb, delay and reverb get their outgoing routes only here; the reverb goes to channel 0
    // after taking sends from every instrument and from the comb.
    w.route(combCh, reverbCh, 100);
    w.route(combCh, 0, 150);
    w.route(delayCh, 0, 150);
    w.route(reverbCh, 0, 180);
    std::vector<std::uint8_t> image;
    std::string error;
    // A failed build is recorded as a test failure, but the function still returns whatever image
    // holds.
    EXPECT_TRUE(w.build(image, error)) << error;
    return image;
}

}  // namespace korvo::testing
