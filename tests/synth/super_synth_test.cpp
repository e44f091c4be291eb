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

enum : int {
    kUnison = 0,
    kWave1 = 1,
    kLevel1 = 2,
    kTranspose1 = 3,
    kWave2 = 4,
    kLevel2 = 5,
    kTranspose2 = 6,
    kWave3 = 7,
    kLevel3 = 8,
    kTranspose3 = 9,
    kDetune = 10,
    kFilter = 11,
    kCutoff = 12,
    kQ = 13,
    kAttack = 14,
    kDecay = 15,
    kSustain = 16,
    kHold = 17,
    kRelease = 18,
    kFilterAttack = 19,
    kFilterDecay = 20,
    kFilterSustain = 21,
    kFilterHold = 22,
    kFilterRelease = 23,
    kFilterDepth = 24,
    kLfoRate = 25,
    kLfoDepth = 26,
    kGlide = 27,
    kBlend = 28,
};

// A plain patch: one sine, no filter, instant attack to a long sustain.
std::vector<int> basePatch()
{
    std::vector<int> p(29, 0);
    p[kUnison] = 1;
    p[kWave1] = 1;
    p[kLevel1] = 200;
    p[kTranspose1] = p[kTranspose2] = p[kTranspose3] = 128;
    p[kCutoff] = 160;
    p[kQ] = 20;
    p[kSustain] = 254;
    p[kHold] = 254;
    p[kRelease] = 20;
    p[kFilterSustain] = 128;
    p[kFilterHold] = 254;
    p[kFilterRelease] = 20;
    p[kFilterDepth] = 128;
    p[kLfoDepth] = 128;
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
        p[kUnison] = 3;
        p[kBlend] = c.blend;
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
    p[kGlide] = 2;  // 1020 frames
    p[kAttack] = 1;
    p[kDecay] = 1;
    p[kHold] = 10;
    p[kWave2] = 2;
    p[kLevel2] = 100;
    p[kTranspose2] = 140;  // a fifth plus an octave above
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
    p[kRelease] = 2;  // 882 frames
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
    p[kFilter] = 1;
    p[kCutoff] = 254;
    p[kFilterDepth] = 254;  // + ~22000 Hz at full filter envelope
    p[kFilterSustain] = 254;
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
    p[kUnison] = 0;
    p[kWave2] = 9;
    p[kLevel2] = 200;
    p[kFilter] = 12;
    p[kTranspose1] = 254;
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
    p[kUnison] = 200;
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
    {"saw unison 7 detuned", {{kWave1, 2}, {kUnison, 7}, {kDetune, 200}, {kBlend, 60}}},
    {"square + triangle, unison 8",
     {{kWave1, 3}, {kWave2, 5}, {kLevel2, 180}, {kUnison, 8}, {kDetune, 90}, {kTranspose2, 116}}},
    {"noise and sine, unison 3", {{kWave1, 4}, {kWave2, 1}, {kLevel2, 100}, {kUnison, 3}}},
    {"low-pass with envelope and LFO",
     {{kWave1, 2},
      {kFilter, 1},
      {kQ, 60},
      {kFilterAttack, 5},
      {kFilterDecay, 20},
      {kFilterDepth, 200},
      {kLfoRate, 40},
      {kLfoDepth, 90},
      {kUnison, 4}}},
    {"high-pass", {{kWave1, 3}, {kFilter, 2}, {kCutoff, 90}, {kQ, 120}}},
    {"band-pass skirt", {{kWave1, 2}, {kFilter, 3}, {kCutoff, 120}, {kLfoRate, 80}}},
    {"band-pass peak", {{kWave1, 2}, {kFilter, 4}, {kCutoff, 100}, {kQ, 200}}},
    {"notch", {{kWave1, 5}, {kFilter, 5}, {kCutoff, 70}}},
    {"all-pass", {{kWave1, 2}, {kFilter, 6}, {kCutoff, 110}, {kUnison, 2}}},
    {"glide, unison 32",
     {{kWave1, 2},
      {kGlide, 3},
      {kUnison, 32},
      {kDetune, 254},
      {kFilter, 1},
      {kCutoff, 140},
      {kAttack, 3},
      {kDecay, 10},
      {kSustain, 120},
      {kHold, 5}}},
    {"slow envelopes",
     {{kWave1, 1},
      {kWave2, 2},
      {kLevel2, 90},
      {kAttack, 40},
      {kDecay, 50},
      {kSustain, 80},
      {kHold, 3},
      {kRelease, 80},
      {kUnison, 5}}},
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
