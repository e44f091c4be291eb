// The synthesizer's DSP toolkit: the shared tables (wavetables, decay curves,
// noise, note frequencies), the synthesizer's own random generator and noise
// cursor, envelope shapes, table oscillators and the waveform-function table,
// the state-variable filter and the biquad. Every device is built from these.
//
// The tables are built once per process, in a fixed order, from a generator
// seeded with 1; a synthesizer's `SynthContext` then continues that generator
// from where the tables left it, so every random value a song draws is fixed.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace korvo {

constexpr int kSampleRate = 44100;
constexpr int kWavetableSize = 2048;
constexpr int kWavetableCount = 6;  // sine, square, saw, noise, triangle, silence
constexpr int kDecayCurveSize = 2048;
constexpr int kNoiseTableSize = 1 << 20;
constexpr int kNoteCount = 255;
constexpr float kDenormalGuard = 1e-24f;  // added to filter and delay state

struct DspTables {
    float wave[kWavetableCount][kWavetableSize];
    std::uint16_t curveCube[kDecayCurveSize];  // (1 - x^3) * 65535
    std::uint16_t curveRoot[kDecayCurveSize];  // (1 - x^(1/4)) * 65535
    float noise[kNoiseTableSize];              // uniform 0 ... 1
    // 16.3516 * 2^(e / 12), e = 12 * (i >> 4) + (i & 15) - 1: index 0x4A is A4 = 440 Hz.
    float noteFrequency[kNoteCount];
    std::uint32_t randomStateAfterTables;  // where a synthesizer's generator starts
};

// Built on first use (thread-safe), never changed afterwards.
const DspTables& dspTables();

// The mutable state every device of one synthesizer shares: its random
// generator (separate from the scene engine's) and the noise-table cursor.
class SynthContext {
public:
    SynthContext();

    std::int32_t random() { return random_.next(); }  // 0 ... 32767
    float rand01() { return static_cast<float>(random_.next() / 32767.0); }
    float nextNoise()
    {
        noiseIndex_ = (noiseIndex_ + 1) & (kNoiseTableSize - 1);
        return tables_.noise[noiseIndex_];
    }
    const DspTables& tables() const { return tables_; }
    std::uint32_t randomState() const { return random_.state(); }

private:
    const DspTables& tables_;
    Random random_;
    std::uint32_t noiseIndex_ = 0;
};

// Table index of note byte `note` transposed by `transpose` semitones, limited
// to the table (0 ... 254): notes below C0 or past its end use the first or
// last entry.
int noteIndex(int note, int transpose);
inline float noteFrequency(int index)
{
    return dspTables().noteFrequency[index];
}

// Linear attack / decay to sustain / hold / linear release, driven one frame
// at a time. Releases by itself after the hold time.
struct Envelope {
    std::int32_t attack = 0, decay = 0, hold = 0, release = 0;  // frames
    float sustain = 0.0f;
    float level = 0.0f;
    std::int32_t age = INT32_MAX;
    bool released = true;

    float step();
    void triggerRelease();  // start the release from the current level
    bool isFinished() const { return released && age > release; }
    void holdOnLegato();
    // Restart from the beginning of the attack.
    void restart()
    {
        age = 0;
        released = false;
    }
};

// Attack / decay / sustain-hold / release as a pure function of an age.
struct Adsr5 {
    std::uint32_t attack = 0, decay = 0;
    float sustain = 0.0f;
    std::uint32_t hold = 0, release = 0;

    // Inline: the grain samplers call it for every grain on every frame.
    float levelAt(std::uint32_t age, bool& alive) const;
};

inline float Adsr5::levelAt(std::uint32_t age, bool& alive) const
{
    std::uint32_t decayEnd = attack + decay;
    std::uint32_t holdEnd = decayEnd + hold;
    if (age < attack) return static_cast<float>(age) / static_cast<float>(attack);
    if (age < decayEnd)
        return sustain + (1.0f - static_cast<float>(age - attack) / static_cast<float>(decay)) *
                             (1.0f - sustain);
    if (age < holdEnd) return sustain;
    if (age < holdEnd + release)
        return sustain * (1.0f - static_cast<float>(age - holdEnd) / static_cast<float>(release));
    alive = false;
    return 0.0f;
}

// Per-frame step along a decay curve for a time byte: the curve runs
// time / 256 s. A time of 0 has no duration: the curve is over after its
// first frame.
inline float curveRate(std::uint8_t time)
{
    return time == 0 ? 2.0f : 256.0f / time / 44100.0f;
}

// Blend of the cube and fourth-root decay curves at position x (0 ... 1):
// shape 0 is the cube (slow start, fast end), 65535 the fourth root (fast
// drop, long tail). 0 outside the curve.
float decayCurve(std::uint32_t shape, float x);

// Wavetable oscillator at phase x (cycles), linear interpolation. Wave 1
// (square) is computed directly; waves outside 0 ... 5 are silent.
float tableOsc(int wave, float x);

class Biquad;

// What the waveform-function table may need besides its argument.
struct WaveArgs {
    SynthContext* context = nullptr;  // random source of the noise waveform (entry 4)
    Biquad* biquad = nullptr;         // the voice's filter (entries 7 ... 12)
    float cutoff = 0.0f;              // Hz, for the biquad entries
    float q = 0.0f;
};

// The 13-entry table of waveform and filter functions: 0 ... 5 oscillator
// waveforms of phase x (cycles), 6 filter bypass, 7 ... 12 the biquad types
// 1 ... 6 applied to the input x. Filter type k is entry 6 + k. Indices
// outside the table return 0.
constexpr int kWaveFunctionCount = 13;
using WaveFunction = float (*)(double x, WaveArgs& args);
extern const WaveFunction kWaveFunctions[kWaveFunctionCount];
inline float waveFunction(int index, double x, WaveArgs& args)
{
    return index >= 0 && index < kWaveFunctionCount ? kWaveFunctions[index](x, args) : 0.0f;
}

// Chamberlin state-variable filter. Mode 0 passes the input unchanged, 1 low,
// 2 high, 3 band, 4 notch.
class Svf {
public:
    float f = 0.0f, damping = 0.0f;
    float low = 0.0f, high = 0.0f, band = 0.0f, notch = 0.0f;

    void set(float cutoff, float q);
    void reset() { low = high = band = 0.0f; }
    // Inline: filters run it for every sample.
    float process(float x, int mode);
};

inline float Svf::process(float x, int mode)
{
    if (mode < 1 || mode > 4) return x;  // 0 is bypass; other modes do not exist
    low = band * f + low + kDenormalGuard;
    high = (x + kDenormalGuard) * damping - low - damping * band + kDenormalGuard;
    band = high * f + band + kDenormalGuard;
    notch = high + low + kDenormalGuard;
    switch (mode) {
        case 1:
            return low;
        case 2:
            return high;
        case 3:
            return band;
        default:
            return notch;
    }
}

// Biquad with the audio-cookbook designs: 1 low-pass, 2 high-pass, 3 band-pass
// (constant skirt gain), 4 band-pass (0 dB peak), 5 notch, 6 all-pass.
class Biquad {
public:
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // A q below kMinQ (or NaN) is designed as kMinQ so every coefficient stays finite.
    static constexpr float kMinQ = 0.01f;
    void design(int type, float cutoff, float q);
    float process(float x)
    {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void reset() { x1 = x2 = y1 = y2 = 0.0f; }
};

// Coefficient rows for several designs of one filter: entry k of each row
// belongs to design k.
struct BiquadDesignRows {
    float* b0;
    float* b1;
    float* b2;
    float* a1;
    float* a2;
};

// Biquad::design(type, cutoff[k], q) for k < count, bit for bit, into entry k
// of the rows; the sines, cosines and quotients four designs at a time.
void designBiquads(int type, float q, const float* cutoff, int count, const BiquadDesignRows& rows);

}  // namespace korvo
