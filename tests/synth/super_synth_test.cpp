// SuperSynth: stereo spread of the unison copies, glide, the cutoff limits,
// parameter guards, and the optimised voice renderer against a plain
// reference written straight from the description of the voice.
#include "synth/super_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::recordOf;
using testing::Rig;

// The plain voice renderer: one frame at a time, one unison copy at a time,
// every waveform and filter through the waveform-function table.
void referenceRenderVoice(SuperSynthVoice& v, float* out, int frames, float level,
                          SynthContext& context)
{
    if (v.done) {
        v.lfoPhase += frames * v.lfoRate;
        return;
    }
    if (v.amplitude.isFinished()) {
        v.lfoPhase += frames * v.lfoRate;
        v.done = true;
        return;
    }
    WaveArgs args;
    args.context = &context;
    const int u = v.unison;
    for (int i = 0; i < frames; ++i) {
        float lfo = (std::sin(v.lfoPhase) + 1.0f) * 0.5f;
        v.lfoPhase += v.lfoRate;
        float amp = v.amplitude.step();
        float fenv = v.filter.step();
        float wL = v.blend * 0.5f, wR = 1.0f - wL;
        float sumL = 0.0f, sumR = 0.0f;
        for (int j = 0; j < u; ++j) {
            float s = (waveFunction(v.waveform[0], v.phase[0][j], args) * v.oscLevel[0] +
                       waveFunction(v.waveform[1], v.phase[1][j], args) * v.oscLevel[1] +
                       waveFunction(v.waveform[2], v.phase[2][j], args) * v.oscLevel[2]) /
                      3.0f;
            if (u % 2 == 1 && j == u - 1) wL = wR = 0.5f;
            float d = v.detune * j / u;
            for (int k = 0; k < 3; ++k) v.phase[k][j] += v.increment[k] + d;
            sumR += wR * s;
            wR = 1.0f - wR;
            sumL += wL * s;
            wL = 1.0f - wL;
        }
        float cutoff = v.envelopeDepth * fenv + v.baseCutoff + v.lfoDepth * lfo;
        if (!(cutoff < 22000.0f)) cutoff = 22000.0f;
        if (!(cutoff > 10.0f)) cutoff = 10.0f;
        args.cutoff = cutoff;
        args.q = v.q;
        args.biquad = &v.left;
        float left = waveFunction(6 + v.filterType, sumL / u * amp, args);
        args.biquad = &v.right;
        float right = waveFunction(6 + v.filterType, sumR / u * amp, args);
        out[2 * i] += level * left;
        out[2 * i + 1] += level * right;
        if (v.glideCountdown > 0) {
            --v.glideCountdown;
            for (int k = 0; k < 3; ++k) v.increment[k] = v.increment[k] + v.glideDelta[k];
        }
    }
}

using P = SuperSynthParameter;

// A plain patch: one sine, no filter, instant attack to a long sustain.
std::vector<int> basePatch()
{
    std::vector<int> p(P::Count, 0);
    p[P::Unison] = 1;
    p[P::Osc1Wave] = 1;
    p[P::Osc1Level] = 200;
    p[P::Osc1Transpose] = p[P::Osc2Transpose] = p[P::Osc3Transpose] = 128;
    p[P::Cutoff] = 160;
    p[P::Resonance] = 20;
    p[P::Sustain] = 254;
    p[P::Hold] = 254;
    p[P::Release] = 20;
    p[P::FilterSustain] = 128;
    p[P::FilterHold] = 254;
    p[P::FilterRelease] = 20;
    p[P::FilterDepth] = 128;
    p[P::LfoDepth] = 128;
    return p;
}

TEST(SuperSynth, StereoWeightsOfTheUnisonCopies)
{
    // U = 3: copy 0 leans right (1 - b/2 right, b/2 left), copy 1 left, copy 2
    // (the last of an odd count) sits in the centre. Each copy is heard alone
    // by giving it phase 0.25 (sine at its peak) and the others phase 0.
    struct Case {
        int blend, copy;
        float left, right;
    };
    const float b = 254 / 255.0f;
    const Case cases[] = {
        {0, 0, 0.0f, 1.0f},         {0, 1, 1.0f, 0.0f},         {0, 2, 0.5f, 0.5f},
        {254, 0, b / 2, 1 - b / 2}, {254, 1, 1 - b / 2, b / 2}, {254, 2, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "blend " << c.blend << ", copy " << c.copy);
        std::vector<int> p = basePatch();
        p[P::Unison] = 3;
        p[P::Stereo] = c.blend;
        Rig<SuperSynth> rig(recordOf(20, 1, {p}, {{0x41}}));
        rig->nextRow();
        SuperSynthVoice& v = rig->voice(1);  // the toggle gives the first note to voice 1
        ASSERT_FALSE(v.done);
        for (int j = 0; j < kMaxUnison; ++j)
            for (int k = 0; k < 3; ++k) v.phase[k][j] = j == c.copy ? 0.25 : 0.0;
        std::vector<float> out = rig.render(1);
        // peak of sin(2 * 3.14 * 0.25), level 200/255, over 3 oscillators and 3 copies,
        // at the sustain level (no attack).
        const float s = std::sin(0.25 * 3.14 * 2) * (200 / 255.0f) / 3.0f / 3.0f * (254 / 255.0f);
        EXPECT_NEAR(out[0], c.left * s, 1e-6f);
        EXPECT_NEAR(out[1], c.right * s, 1e-6f);
    }
}

TEST(SuperSynth, GlideSlidesWithoutRetriggering)
{
    std::vector<int> p = basePatch();
    p[P::Glide] = 2;  // 1020 frames
    p[P::Attack] = 1;
    p[P::Decay] = 1;
    p[P::Hold] = 10;
    p[P::Osc2Wave] = 2;
    p[P::Osc2Level] = 100;
    p[P::Osc2Transpose] = 140;  // a fifth plus an octave above
    Rig<SuperSynth> rig(recordOf(20, 1, {p, {}}, {{0x41}, {0x48}}));
    rig->nextRow();
    SuperSynthVoice& v = rig->voice(0);  // glide mode keeps the column on voice 0
    ASSERT_FALSE(v.done);
    const float from0 = v.increment[0], from1 = v.increment[1];
    rig.render(2000);  // past attack + decay (882 frames)
    ASSERT_GT(v.amplitude.age, 882);
    rig->nextRow();                   // the second note arrives while the first sounds
    EXPECT_EQ(v.amplitude.age, 882);  // back to the start of the hold phase, not restarted
    EXPECT_FALSE(v.amplitude.released);
    EXPECT_EQ(v.glideCountdown, 1020);
    EXPECT_FLOAT_EQ(v.increment[0], from0);  // nothing jumps
    const float to0 = noteFrequency(0x48) * 0.5f / 44100.0f;
    const float to1 = noteFrequency(noteIndex(0x48, 12)) * 0.5f / 44100.0f;
    rig.render(510);
    EXPECT_NEAR(v.increment[0], (from0 + to0) / 2, 1e-8f);  // halfway after half the time
    EXPECT_NEAR(v.increment[1], (from1 + to1) / 2, 1e-8f);
    rig.render(600);
    EXPECT_NEAR(v.increment[0], to0, 1e-8f);
    EXPECT_EQ(v.glideCountdown, 0);
    EXPECT_EQ(rig->voice(1).done, true);  // the other voice was never used
}

TEST(SuperSynth, NoteOffReleasesAndTheVoiceEnds)
{
    std::vector<int> p = basePatch();
    p[P::Release] = 2;  // 882 frames
    Rig<SuperSynth> rig(recordOf(20, 1, {p, {}}, {{0x41}, {255}}));
    rig->nextRow();
    rig.render(100);
    rig->nextRow();
    SuperSynthVoice& v = rig->voice(1);
    EXPECT_TRUE(v.amplitude.released);
    std::vector<float> out = rig.render(1000);
    EXPECT_NE(out[2 * 800], 0.0f);
    out = rig.render(100);
    EXPECT_TRUE(v.done);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    // A done voice still runs its LFO.
    float phase = v.lfoPhase;
    rig.render(100);
    EXPECT_FLOAT_EQ(v.lfoPhase, phase + 100 * v.lfoRate);
}

TEST(SuperSynth, CutoffLimits)
{
    struct Case {
        float in, out;
    };
    const Case cases[] = {{500.0f, 500.0f},     {22000.0f, 22000.0f}, {30000.0f, 22000.0f},
                          {10.0f, 10.0f},       {9.5f, 10.0f},        {-22050.0f, 10.0f},
                          {INFINITY, 22000.0f}, {-INFINITY, 10.0f},   {NAN, 22000.0f}};
    for (const Case& c : cases) EXPECT_EQ(limitSuperSynthCutoff(c.in), c.out) << c.in;

    // Through the device: a cutoff far above the limit designs the low-pass at 22000.
    std::vector<int> p = basePatch();
    p[P::Filter] = 1;
    p[P::Cutoff] = 254;
    p[P::FilterDepth] = 254;  // + ~22000 Hz at full filter envelope
    p[P::FilterSustain] = 254;
    Rig<SuperSynth> rig(recordOf(20, 1, {p}, {{0x41}}));
    rig->nextRow();
    rig.render(1);
    Biquad expected;
    expected.design(1, 22000.0f, 20 / 255.0f * 10.0f);
    EXPECT_EQ(rig->voice(1).left.b0, expected.b0);
    EXPECT_EQ(rig->voice(1).right.a1, expected.a1);
}

TEST(SuperSynth, ParameterGuards)
{
    // Unison 0 acts as 1; waveforms past 5 are silent; filter types past 6
    // pass through; notes transposed past the table use its last entry.
    std::vector<int> p = basePatch();
    p[P::Unison] = 0;
    p[P::Osc2Wave] = 9;
    p[P::Osc2Level] = 200;
    p[P::Filter] = 12;
    p[P::Osc1Transpose] = 254;
    Rig<SuperSynth> rig(recordOf(20, 1, {p}, {{0xFE}}));
    rig->nextRow();
    SuperSynthVoice& v = rig->voice(1);
    EXPECT_EQ(v.unison, 1);
    EXPECT_EQ(v.waveform[1], 0);
    EXPECT_EQ(v.filterType, 0);
    EXPECT_FLOAT_EQ(v.increment[0], noteFrequency(254) * 0.5f / 44100.0f);
    std::vector<float> out = rig.render(2000);
    EXPECT_TRUE(allFinite(out));
    // Unison above 32 uses the 32 phase sets.
    p[P::Unison] = 200;
    Rig<SuperSynth> wide(recordOf(20, 1, {p}, {{0x41}}));
    wide->nextRow();
    EXPECT_EQ(wide->voice(1).unison, kMaxUnison);
    EXPECT_TRUE(allFinite(wide.render(500)));
}

TEST(SuperSynth, VoicesDrawTheirPhasesAtConstruction)
{
    // 2V voices, 96 draws each, voice by voice, copy by copy, oscillator 1 to 3.
    SynthContext expected;
    Rig<SuperSynth> rig(recordOf(20, 2, {basePatch()}));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < kMaxUnison; ++j)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(rig->voice(i).phase[k][j], static_cast<double>(expected.rand01()));
    EXPECT_EQ(rig.context.randomState(), expected.randomState());
}

// Patches for the comparison with the reference: every waveform, unison
// counts, each filter type, envelopes, LFO and glide.
struct Patch {
    const char* name;
    std::vector<std::pair<int, int>> changes;
};

const Patch kPatches[] = {
    {"sine", {}},
    {"saw unison 7 detuned", {{P::Osc1Wave, 2}, {P::Unison, 7}, {P::Detune, 200}, {P::Stereo, 60}}},
    {"square + triangle, unison 8",
     {{P::Osc1Wave, 3}, {P::Osc2Wave, 5}, {P::Osc2Level, 180}, {P::Unison, 8}, {P::Detune, 90}, {P::Osc2Transpose, 116}}},
    {"noise and sine, unison 3", {{P::Osc1Wave, 4}, {P::Osc2Wave, 1}, {P::Osc2Level, 100}, {P::Unison, 3}}},
    {"low-pass with envelope and LFO",
     {{P::Osc1Wave, 2},
      {P::Filter, 1},
      {P::Resonance, 60},
      {P::FilterAttack, 5},
      {P::FilterDecay, 20},
      {P::FilterDepth, 200},
      {P::LfoRate, 40},
      {P::LfoDepth, 90},
      {P::Unison, 4}}},
    {"high-pass", {{P::Osc1Wave, 3}, {P::Filter, 2}, {P::Cutoff, 90}, {P::Resonance, 120}}},
    {"band-pass skirt", {{P::Osc1Wave, 2}, {P::Filter, 3}, {P::Cutoff, 120}, {P::LfoRate, 80}}},
    {"band-pass peak", {{P::Osc1Wave, 2}, {P::Filter, 4}, {P::Cutoff, 100}, {P::Resonance, 200}}},
    {"notch", {{P::Osc1Wave, 5}, {P::Filter, 5}, {P::Cutoff, 70}}},
    {"all-pass", {{P::Osc1Wave, 2}, {P::Filter, 6}, {P::Cutoff, 110}, {P::Unison, 2}}},
    {"glide, unison 32",
     {{P::Osc1Wave, 2},
      {P::Glide, 3},
      {P::Unison, 32},
      {P::Detune, 254},
      {P::Filter, 1},
      {P::Cutoff, 140},
      {P::Attack, 3},
      {P::Decay, 10},
      {P::Sustain, 120},
      {P::Hold, 5}}},
    {"slow envelopes",
     {{P::Osc1Wave, 1},
      {P::Osc2Wave, 2},
      {P::Osc2Level, 90},
      {P::Attack, 40},
      {P::Decay, 50},
      {P::Sustain, 80},
      {P::Hold, 3},
      {P::Release, 80},
      {P::Unison, 5}}},
};

TEST(SuperSynth, OptimisedRendererMatchesTheReference)
{
    // Four seconds of a melody on two columns: overlapping notes, note offs,
    // row-by-row rendering in blocks that do not line up with the rows.
    const std::vector<std::vector<int>> notes = {
        {0x41, 0x35}, {}, {0x45, 0},   {}, {0x48, 255}, {0x4A, 0x31}, {255, 0}, {},
        {0x43, 0},    {}, {0x47, 255}, {}, {},          {255, 0x2A},  {},       {},
        {0x52, 0},    {}, {},          {}, {255, 255},  {},           {},       {},
    };
    for (const Patch& patch : kPatches) {
        SCOPED_TRACE(patch.name);
        std::vector<int> p = basePatch();
        for (auto [index, value] : patch.changes) p[index] = value;
        std::vector<std::vector<int>> rows(notes.size());
        rows[0] = p;
        Rig<SuperSynth> fast(recordOf(20, 2, rows, notes));
        Rig<SuperSynth> plain(recordOf(20, 2, rows, notes));
        plain->setVoiceRenderer(referenceRenderVoice);
        float worst = 0.0f;
        for (std::size_t row = 0; row < notes.size(); ++row) {
            fast->nextRow();
            plain->nextRow();
            for (int block : {3000, 4782}) {  // 7782 frames per row in all
                std::vector<float> a = fast.render(block);
                std::vector<float> b = plain.render(block);
                ASSERT_TRUE(allFinite(a));
                for (std::size_t i = 0; i < a.size(); ++i)
                    worst = std::max(worst, std::fabs(a[i] - b[i]));
            }
        }
        EXPECT_LE(worst, 1e-5f);
        // Both drew the same random numbers.
        EXPECT_EQ(fast.context.randomState(), plain.context.randomState());
    }
}

}  // namespace
}  // namespace korvo
