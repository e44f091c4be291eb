// DrumSynth (triggers, the kick's sweep through negative frequencies, part
// restarts) and MonoSynth (crossfading records, the pending note off).
#include <gtest/gtest.h>

#include <cmath>

#include "synth/drum_synth.h"
#include "synth/mono_synth.h"
#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::recordOf;
using testing::Rig;

// Kick 37 -> 3 (the show's sweep), snare, hat; all times about 0.2 s.
std::vector<int> drumPatch(int kick, int snare, int hat)
{
    return {37, 3, 50, 100, 50, 100, 20, 128, 50, 100, 50, 100, 50, 100, kick, snare, hat};
}

TEST(DrumSynth, TriggersFireOnceAtTheirLoudness)
{
    // T0 = 128 fires a kick at 128/255; the next row's 255 keeps the reset 0.
    Rig<DrumSynth> rig(recordOf(1, 0, {drumPatch(128, 0, 0), {}}));
    rig->nextRow();
    rig.render(100);
    EXPECT_FLOAT_EQ(rig->kick().amplitude, 128 / 255.0f);
    EXPECT_EQ(rig->parameter(DrumSynthParameter::Kick), 0);
    float position = rig->kick().position;
    EXPECT_GT(position, 0.0f);
    rig->nextRow();
    rig.render(1);
    EXPECT_GT(rig->kick().position, position);  // not restarted
    EXPECT_FLOAT_EQ(rig->kick().amplitude, 128 / 255.0f);
}

TEST(DrumSynth, ConsecutiveHitsRestartThePart)
{
    Rig<DrumSynth> rig(recordOf(
        1, 0,
        {drumPatch(0, 200, 100),
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 90, 254}}));
    rig->nextRow();
    rig.render(300);
    EXPECT_GT(rig->snare().position, 0.0f);
    rig->nextRow();
    rig.render(1);
    // Positions restart from 0 (one frame of advance), at the new loudness.
    EXPECT_FLOAT_EQ(rig->snare().position, rig->snare().rate);
    EXPECT_FLOAT_EQ(rig->snare().amplitude, 90 / 255.0f);
    EXPECT_FLOAT_EQ(rig->hat().amplitude, 254 / 255.0f);
    EXPECT_FLOAT_EQ(rig->hat().position, rig->hat().rate);
}

TEST(DrumSynth, KickSweepsThroughNegativeFrequencies)
{
    // P0 = 37 > P1 = 3: the sweep starts near 64.5 - 731 = -666.5 Hz, so the
    // sine phase runs backwards first, then settles at 64.5 Hz.
    Rig<DrumSynth> rig(recordOf(1, 0, {drumPatch(254, 0, 0)}));
    rig->nextRow();
    rig.render(8);
    const float start = 3 * 21.5f + (3 * 21.5f - 37 * 21.5f) * (65534 / 65535.0f);
    EXPECT_NEAR(start, -666.5f, 0.1f);
    EXPECT_NEAR(rig->kick().phase, 8 * start * 0.5f / 44100.0f, 1e-5f);
    EXPECT_LT(rig->kick().phase, 0.0f);
    rig.render(44100);
    float before = rig->kick().phase;
    rig.render(8);
    EXPECT_NEAR(rig->kick().phase - before, 8 * 64.5f * 0.5f / 44100.0f, 1e-5f);
}

TEST(DrumSynth, OutputIsAssignedAndReportsRunningParts)
{
    Rig<DrumSynth> rig(recordOf(1, 0, {drumPatch(254, 254, 254)}));
    rig->nextRow();
    bool result = false;
    std::vector<float> out = rig.render(2000, std::vector<float>(4000, 7.0f), 1.0f, &result);
    EXPECT_TRUE(result);
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(std::fabs(out[100]), 3.0f);  // the input is overwritten, not summed into
    EXPECT_EQ(out[100], out[101]);
    // All parts past their time: nothing to report.
    rig.render(44100);
    rig.render(10, {}, 1.0f, &result);
    EXPECT_FALSE(result);
}

TEST(DrumSynth, ZeroTimesLastOneFrame)
{
    std::vector<int> p = drumPatch(254, 254, 254);
    using P = DrumSynthParameter;
    for (int time : {P::KickPitchTime, P::KickTime, P::SnarePitchTime, P::SnareTime, P::HatTime})
        p[time] = 0;
    Rig<DrumSynth> rig(recordOf(1, 0, {p}));
    rig->nextRow();
    std::vector<float> out = rig.render(100);
    EXPECT_TRUE(allFinite(out));
    EXPECT_NE(out[0], 0.0f);  // the one frame that sounds (the noise parts)
    for (int i = 1; i < 100; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
}

// MonoSynth: square oscillator 1 at full level, no filter.
std::vector<int> monoPatch(int note)
{
    return {1, 0, 254, 0, 128, 0, 100, 50, 50, 20, note};
}

TEST(MonoSynth, NothingSoundsBeforeTheFirstNote)
{
    Rig<MonoSynth> rig(recordOf(3, 0, {monoPatch(0)}));
    rig->nextRow();
    EXPECT_EQ(rig->parameter(MonoSynthParameter::Wave1), 1);
    bool result = false;
    std::vector<float> out = rig.render(1000, {}, 1.0f, &result);
    EXPECT_TRUE(result);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    EXPECT_FALSE(rig->current().active);  // the pending 255 was applied
    EXPECT_EQ(rig->fading().fade, 600);

    // Wave1 starts at the saw.
    Rig<MonoSynth> fresh(recordOf(3, 0, {}));
    EXPECT_EQ(fresh->parameter(MonoSynthParameter::Wave1), 2);
}

TEST(MonoSynth, CrossfadeLengths)
{
    // A square at a low note holds +1 for many frames, so each record's
    // gain is visible directly: the old note fades over 600 frames, the new
    // one rises over 60; a note off fades the note over 600.
    Rig<MonoSynth> rig(recordOf(3, 0,
                                {monoPatch(0x11),
                                 {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0x12},
                                 {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}));
    const float full = (254 / 255.0f) * 0.5f;
    rig->nextRow();
    std::vector<float> out = rig.render(400);
    EXPECT_NEAR(out[2 * 30], full * 30 / 60.0f, 1e-6f);
    EXPECT_NEAR(out[2 * 100], full, 1e-6f);
    rig->nextRow();
    out = rig.render(700);
    // frame i: old note at (600 - i) / 600, new note rising i / 60 (both +1 here).
    for (int i : {0, 30, 59, 60, 300, 599}) {
        float expected = full * (600 - i) / 600.0f + full * std::min(i, 60) / 60.0f;
        EXPECT_NEAR(out[2 * i], expected, 1e-5f) << i;
    }
    EXPECT_NEAR(out[2 * 650], full, 1e-6f);
    rig->nextRow();  // note off
    out = rig.render(700);
    EXPECT_FALSE(rig->current().active);
    EXPECT_NEAR(out[2 * 300], full * 300 / 600.0f, 1e-5f);
    for (int i = 600; i < 700; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
}

TEST(MonoSynth, FilterAndZeroEnvelopeTime)
{
    for (int time : {0, 30}) {
        std::vector<int> p = {2, 3, 200, 150, 140, 1, 40, 200, time, 200, 0x41};
        Rig<MonoSynth> rig(recordOf(3, 0, {p}));
        rig->nextRow();
        std::vector<float> out = rig.render(5000);
        EXPECT_TRUE(allFinite(out)) << time;
        double energy = 0.0;
        for (float x : out) energy += x * x;
        EXPECT_GT(energy, 1.0) << time;
    }
}

}  // namespace
}  // namespace korvo
