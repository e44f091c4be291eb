// WaveSynth and BlitSynth: the amplitude shape, a release ending mid-block,
// activity dispatch over the two voices of a column, the filter envelope and
// the band-limited oscillator.
#include "synth/wave_synth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::recordOf;
using testing::Rig;

using P = WaveSynthParameter;
using B = BlitSynthParameter;

// A square wave at full level (a constant +-1 half-cycle), no filter.
std::vector<int> wavePatch()
{
    std::vector<int> p(P::Count, 0);
    p[P::Fine] = 128;
    p[P::Wave1] = 1;
    p[P::Level1] = 254;
    p[P::Detune] = 128;
    p[P::Sustain] = 128;
    p[P::Hold] = 10;
    p[P::Release] = 1;
    p[P::EnvelopeTime] = 50;
    return p;
}

TEST(WaveSynth, AttackDecaySustain)
{
    std::vector<int> p = wavePatch();
    p[P::Attack] = 1;  // 441 frames
    p[P::Decay] = 1;
    Rig<WaveSynth> rig(recordOf(7, 1, {p}, {{0x11}}));  // a low note: long square half-cycles
    rig->nextRow();
    std::vector<float> out = rig.render(1000);
    // Oscillator output 0.5 * 254/255 * (+1): amplitude times that.
    const float osc = (254 / 255.0f) * 0.5f;
    struct Case {
        int frame;
        float amplitude;
    };
    const float sustain = 128 / 256.0f;
    const Case cases[] = {
        {0, 0.0f},
        {220, 220 / 441.0f},
        {441, sustain + 1.0f * (1 - sustain)},
        {441 + 220, sustain + (1 - 220 / 441.0f) * (1 - sustain)},
        {900, sustain},
    };
    for (const Case& c : cases) EXPECT_NEAR(out[2 * c.frame], c.amplitude * osc, 1e-5f) << c.frame;
    EXPECT_EQ(out[0], out[1]);  // mono voice
}

TEST(WaveSynth, ReleaseEndingMidBlockSilencesTheRest)
{
    std::vector<int> p = wavePatch();
    Rig<WaveSynth> rig(recordOf(7, 1, {p, {}}, {{0x11}, {255}}));
    rig->nextRow();
    rig.render(100);
    rig->nextRow();  // note off: release countdown 441
    EXPECT_EQ(rig->voice(0).releaseCountdown, 441);
    std::vector<float> out = rig.render(1000);
    // Frames 0 ... 439 fade (countdown 441 ... 2), frame 440 ends the voice.
    EXPECT_NEAR(out[0], 0.5f * (254 / 255.0f) * (128 / 256.0f), 1e-5f);
    EXPECT_NE(out[2 * 439], 0.0f);
    for (int i = 440; i < 1000; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
    EXPECT_FALSE(rig->voice(0).sounding);
    EXPECT_FALSE(rig->active(0));
    bool result = true;
    rig.render(10, {}, 1.0f, &result);
    EXPECT_FALSE(result);  // no voice left
}

TEST(WaveSynth, HoldEndsInRelease)
{
    std::vector<int> p = wavePatch();
    p[P::Hold] = 0;  // releases right after the decay
    Rig<WaveSynth> rig(recordOf(7, 1, {p}, {{0x11}}));
    rig->nextRow();
    rig.render(2);  // frame 0 counts the hold, frame 1 finds it exceeded
    EXPECT_EQ(rig->voice(0).releaseCountdown, 441);
    // Release 0 never ends a voice: it sustains.
    p[P::Release] = 0;
    Rig<WaveSynth> held(recordOf(7, 1, {p, {}}, {{0x11}, {255}}));
    held->nextRow();
    held.render(10);
    held->nextRow();
    held.render(50000);
    EXPECT_TRUE(held->voice(0).sounding);
}

TEST(WaveSynth, ActivityDispatch)
{
    // Second note: voice A rings out (release started), B takes the note.
    // Third note after A ended: A takes it, B rings out.
    std::vector<int> p = wavePatch();
    p[P::Release] = 1;
    Rig<WaveSynth> rig(recordOf(7, 1, {p, {}, {}}, {{0x41}, {0x45}, {0x48}}));
    rig->nextRow();
    rig.render(10);
    EXPECT_TRUE(rig->active(0));
    EXPECT_FALSE(rig->active(1));
    rig->nextRow();
    EXPECT_EQ(rig->voice(0).releaseCountdown, 441);
    EXPECT_TRUE(rig->voice(1).sounding);
    EXPECT_FLOAT_EQ(rig->voice(1).inc1, noteFrequency(0x45) * 0.5f / 44100.0f);
    rig.render(1000);  // A ends
    EXPECT_FALSE(rig->active(0));
    EXPECT_TRUE(rig->active(1));
    rig->nextRow();
    EXPECT_FLOAT_EQ(rig->voice(0).inc1, noteFrequency(0x48) * 0.5f / 44100.0f);
    EXPECT_EQ(rig->voice(1).releaseCountdown, 441);
}

TEST(WaveSynth, FilterEnvelopeAndGuards)
{
    // Low-pass swept by the envelope; an envelope time of 0 has no duration
    // and a note byte at the table's end stays finite.
    for (int time : {0, 1, 100}) {
        SCOPED_TRACE(time);
        std::vector<int> p = wavePatch();
        p[P::Wave1] = 2;
        p[P::Filter] = 1;
        p[P::Cutoff] = 20;
        p[P::Resonance] = 200;
        p[P::EnvelopeTime] = time;
        p[P::EnvelopeShape] = 100;
        p[P::EnvelopeDepth] = 200;
        Rig<WaveSynth> rig(recordOf(7, 2, {p}, {{0x41, 0xFE}}));
        rig->nextRow();
        std::vector<float> out = rig.render(20000);
        EXPECT_TRUE(allFinite(out));
        if (time == 0) {
            EXPECT_GT(rig->voice(0).envelopePhase, 1.0f);
        }
    }
}

TEST(BlitOsc, HarmonicsAndBandLimitedRamp)
{
    BlitOsc osc;
    osc.next(0.01f);
    EXPECT_EQ(osc.harmonics(), 51);  // P = 100: floor(50) + 1
    struct Case {
        float inc;
        int harmonics;
    };
    for (Case c : {Case{0.25f, 3}, Case{1.0f / 1024, 513}, Case{0.3f, 2}}) {
        BlitOsc o;
        o.next(c.inc);
        EXPECT_EQ(o.harmonics(), c.harmonics) << c.inc;
    }
    // A steady ramp: bounded, with its mean near 0 once the integrator settles.
    BlitOsc ramp;
    double sum = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        float y = ramp.next(0.005f);
        ASSERT_TRUE(std::isfinite(y));
        if (i >= 22050) {
            sum += y;
            peak = std::max(peak, std::fabs(y));
        }
    }
    EXPECT_LT(std::fabs(sum / 22050), 0.05);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 2.0f);
}

TEST(BlitOsc, FrequencyIsLatchedOncePerCycle)
{
    BlitOsc osc;
    osc.next(0.01f);
    for (int i = 0; i < 50; ++i) osc.next(0.02f);  // still in the first cycle
    EXPECT_EQ(osc.harmonics(), 51);
    for (int i = 0; i < 60; ++i) osc.next(0.02f);  // the cycle wrapped
    EXPECT_EQ(osc.harmonics(), 26);
}

TEST(BlitSynth, RendersBothOscillators)
{
    std::vector<int> p(B::Count, 0);
    p[B::Fine] = 128;
    p[B::Detune] = 140;
    p[B::Sustain] = 200;
    p[B::Hold] = 10;
    p[B::Release] = 2;
    p[B::Filter] = 1;  // low-pass
    p[B::Cutoff] = 120;
    p[B::Resonance] = 100;
    p[B::EnvelopeTime] = 60;
    p[B::EnvelopeDepth] = 50;
    Rig<BlitSynth> rig(recordOf(17, 2, {p, {}}, {{0x41, 0x4A}, {255, 0}}));
    rig->nextRow();
    bool result = false;
    std::vector<float> out = rig.render(4000, {}, 1.0f, &result);
    EXPECT_TRUE(result);
    EXPECT_TRUE(allFinite(out));
    double energy = 0.0;
    for (float x : out) energy += x * x;
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(rig->voice(0).blit1.harmonics(), 1);
    rig->nextRow();  // note off on column 0 only
    EXPECT_EQ(rig->voice(0).releaseCountdown, 882);
    EXPECT_EQ(rig->voice(2).releaseCountdown, 0);
}

}  // namespace
}  // namespace korvo
