// The DSP toolkit against hand-computed values and its edge cases.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "synth/dsp.h"

namespace korvo {
namespace {

TEST(DspTables, WavetablesAndCurves)
{
    const DspTables& t = dspTables();
    EXPECT_FLOAT_EQ(t.wave[0][512], std::sin(2.0f * 3.14f * 0.25f));
    EXPECT_EQ(t.wave[1][1023], 1.0f);
    EXPECT_EQ(t.wave[1][1024], -1.0f);
    EXPECT_FLOAT_EQ(t.wave[2][0], -0.5f);
    EXPECT_FLOAT_EQ(t.wave[4][1024], 0.5f);
    EXPECT_FLOAT_EQ(t.wave[4][1536], 0.0f);
    for (int j = 0; j < kWavetableSize; ++j) {
        EXPECT_EQ(t.wave[5][j], 0.0f);
        ASSERT_GE(t.wave[3][j], -1.0f);
        ASSERT_LE(t.wave[3][j], 1.0f);
    }
    EXPECT_EQ(t.curveCube[0], 65535);
    EXPECT_EQ(t.curveRoot[0], 65535);
    EXPECT_EQ(t.curveCube[1024], static_cast<std::uint16_t>(0.875f * 65535.0f));
    EXPECT_LT(t.curveRoot[1024], t.curveCube[1024]);  // the root curve drops faster
}

TEST(DspTables, RandomOrderIsFixed)
{
    // The noise wavetable takes the first 2048 values of a generator seeded
    // with 1, the noise table the next 1,048,576.
    Random r(1);
    const DspTables& t = dspTables();
    EXPECT_EQ(t.wave[3][0], static_cast<float>(r.next()) / 16383.5f - 1.0f);
    for (int j = 1; j < kWavetableSize; ++j) r.next();
    EXPECT_EQ(t.noise[0], static_cast<float>(r.next()) / 32767.0f);
    for (int j = 1; j < kNoiseTableSize; ++j) r.next();
    EXPECT_EQ(t.randomStateAfterTables, r.state());

    SynthContext a, b;
    EXPECT_EQ(a.nextNoise(), t.noise[1]);  // the first value read is entry 1
    EXPECT_EQ(a.random(), r.next());
    EXPECT_EQ(b.random(), Random(t.randomStateAfterTables).next());  // contexts are independent
}

TEST(DspTables, NoiseCursorWraps)
{
    SynthContext c;
    for (int i = 1; i < kNoiseTableSize; ++i) c.nextNoise();
    EXPECT_EQ(c.nextNoise(), dspTables().noise[0]);
}

TEST(Notes, FrequencyTableAndTranspose)
{
    EXPECT_NEAR(noteFrequency(0x41), 261.6256f, 0.001f);
    EXPECT_NEAR(noteFrequency(0x4A), 440.0f, 0.001f);
    EXPECT_NEAR(noteFrequency(0x01), 16.3516f, 1e-4f);
    struct Case {
        int note, transpose, index;
    } cases[] = {
        {0x41, 0, 0x41}, {0x41, 12, 0x51}, {0x41, -1, 0x40}, {0x4C, 1, 0x51},
        {0x41, 9, 0x4A}, {0x01, -1, 0x00}, {0x01, -2, 0},    {0x01, -30, 0},
        {0xFB, 0, 0xFB}, {0xF0, 24, 254},  {0x41, 200, 254},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteIndex(c.note, c.transpose), c.index) << c.note << " " << c.transpose;
}

TEST(DecayCurve, EndsAndBlend)
{
    const float top = 65534.0f / 65535.0f;
    EXPECT_FLOAT_EQ(decayCurve(0, 0.0f), top);
    EXPECT_FLOAT_EQ(decayCurve(65535, 0.0f), top);
    EXPECT_EQ(decayCurve(0, 1.0f), 0.0f);  // index 2048 is outside the table
    EXPECT_EQ(decayCurve(0, -0.01f), 0.0f);
    EXPECT_GT(decayCurve(0, -0.0001f), 0.0f);  // truncates to index 0
    EXPECT_EQ(decayCurve(0, std::nanf("")), 0.0f);
    EXPECT_EQ(decayCurve(0, 1e30f), 0.0f);
    EXPECT_GT(decayCurve(0, 0.5f), decayCurve(65535, 0.5f));
    EXPECT_EQ(decayCurve(70000, 0.5f), decayCurve(65535, 0.5f));
}

TEST(TableOsc, Values)
{
    EXPECT_NEAR(tableOsc(0, 0.25f), 0.99999968f, 2e-7f);
    EXPECT_LT(tableOsc(0, 0.25f), 1.0f);
    EXPECT_EQ(tableOsc(1, -0.25f), 1.0f);  // fmod keeps the sign
    EXPECT_EQ(tableOsc(1, 0.75f), -1.0f);
    EXPECT_NEAR(tableOsc(2, 0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(tableOsc(2, 0.25f + 1.0f / 4096), -0.25f + 0.5f / 2048, 1e-6f);  // interpolated
    EXPECT_NEAR(tableOsc(4, 0.5f), 0.5f, 1e-6f);
    EXPECT_EQ(tableOsc(5, 0.3f), 1e-24f);
    EXPECT_EQ(tableOsc(6, 0.3f), 0.0f);
    EXPECT_EQ(tableOsc(-1, 0.3f), 0.0f);
    EXPECT_EQ(tableOsc(0, std::nanf("")), 0.0f);
    EXPECT_TRUE(std::isfinite(tableOsc(0, 3e9f)));
    EXPECT_TRUE(std::isfinite(tableOsc(0, -std::numeric_limits<float>::infinity())));
}

TEST(WaveFunction, Table)
{
    SynthContext context;
    Biquad biquad;
    WaveArgs args{&context, &biquad, 1000.0f, 0.7f};
    EXPECT_EQ(waveFunction(0, 0.3, args), 0.0f);
    EXPECT_FLOAT_EQ(waveFunction(1, 0.25, args), static_cast<float>(std::sin(0.25 * 3.14 * 2)));
    EXPECT_FLOAT_EQ(waveFunction(2, 3.75, args), 0.25f);
    EXPECT_EQ(waveFunction(3, -0.25, args), -1.0f);  // floor, not fmod
    EXPECT_EQ(waveFunction(3, 7.25, args), 1.0f);
    EXPECT_FLOAT_EQ(waveFunction(5, 0.5, args), 0.0f);
    EXPECT_FLOAT_EQ(waveFunction(5, 1.0, args), 1.0f);
    EXPECT_FLOAT_EQ(waveFunction(5, 1.5, args), 0.0f);
    EXPECT_FLOAT_EQ(waveFunction(5, 0.0, args), -1.0f);
    EXPECT_EQ(waveFunction(6, 0.123, args), 0.123f);
    EXPECT_EQ(waveFunction(13, 0.3, args), 0.0f);

    Random r(context.randomState());
    EXPECT_EQ(waveFunction(4, 0.0, args), static_cast<float>(r.next()) / 16383.5f - 1.0f);

    // Entry 7 designs a low-pass on the voice's biquad, then filters.
    Biquad reference;
    reference.design(1, 1000.0f, 0.7f);
    EXPECT_EQ(waveFunction(7, 0.5, args), reference.process(0.5f));
    EXPECT_EQ(biquad.b0, reference.b0);
}

TEST(Envelope, Shape)
{
    Envelope e;
    EXPECT_TRUE(e.isFinished());
    EXPECT_EQ(e.step(), 0.0f);
    e.attack = 4;
    e.decay = 4;
    e.hold = 0;
    e.release = 2;
    e.sustain = 0.5f;
    e.restart();
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.875f, 0.75f, 0.625f, 0.5f};
    for (float v : expected) EXPECT_FLOAT_EQ(e.step(), v);
    // Hold 0: released one frame after attack + decay, from the level it had.
    EXPECT_TRUE(e.released);
    EXPECT_FLOAT_EQ(e.step(), 0.5f);
    EXPECT_FLOAT_EQ(e.step(), 0.25f);
    EXPECT_FLOAT_EQ(e.step(), 0.0f);
    EXPECT_TRUE(e.isFinished());
    EXPECT_EQ(e.step(), 0.0f);
}

TEST(Envelope, ReleaseLegatoAndZeroTimes)
{
    Envelope e;
    e.attack = 2;
    e.decay = 2;
    e.hold = 100;
    e.release = 4;
    e.sustain = 0.8f;
    e.restart();
    for (int i = 0; i < 10; ++i) e.step();
    EXPECT_EQ(e.age, 10);
    e.holdOnLegato();
    EXPECT_EQ(e.age, 4);
    e.triggerRelease();
    EXPECT_EQ(e.age, 0);
    EXPECT_FLOAT_EQ(e.step(), 0.8f);
    EXPECT_FLOAT_EQ(e.step(), 0.6f);
    e.triggerRelease();  // already releasing: no restart
    EXPECT_EQ(e.age, 2);

    Envelope z;  // every time 0: no NaN, silent after the first frame
    z.sustain = 1.0f;
    z.restart();
    EXPECT_FLOAT_EQ(z.step(), 1.0f);
    EXPECT_TRUE(z.released);
    for (int i = 0; i < 3; ++i) {
        float v = z.step();
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_TRUE(z.isFinished());
}

TEST(Adsr5, LevelsAndEnd)
{
    Adsr5 a{4, 4, 0.5f, 2, 4};
    struct Case {
        std::uint32_t age;
        float level;
        bool alive;
    } cases[] = {{0, 0.0f, true},   {2, 0.5f, true},    {4, 1.0f, true},  {6, 0.75f, true},
                 {8, 0.5f, true},   {9, 0.5f, true},    {10, 0.5f, true}, {12, 0.25f, true},
                 {14, 0.0f, false}, {1000, 0.0f, false}};
    for (const Case& c : cases) {
        bool alive = true;
        EXPECT_FLOAT_EQ(a.levelAt(c.age, alive), c.level) << c.age;
        EXPECT_EQ(alive, c.alive) << c.age;
    }
    Adsr5 zero{};
    bool alive = true;
    EXPECT_EQ(zero.levelAt(0, alive), 0.0f);
    EXPECT_FALSE(alive);
    // With attack 1 the first frame is silent (age 0 / 1).
    Adsr5 one{1, 1, 1.0f, 10, 1};
    alive = true;
    EXPECT_EQ(one.levelAt(0, alive), 0.0f);
    EXPECT_TRUE(alive);
}

TEST(Svf, BypassAndFiltering)
{
    Svf s;
    s.set(1000.0f, 0.5f);
    EXPECT_FLOAT_EQ(s.f, std::sin(1000.0f * 3.5618966e-5f));
    EXPECT_FLOAT_EQ(s.damping, 0.5f);
    const float odd = 0.123456789f;
    EXPECT_EQ(s.process(odd, 0), odd);  // bit-exact
    EXPECT_EQ(s.low, 0.0f);

    // A constant input settles on the low-pass output and leaves the high-pass.
    Svf low = s, high = s;
    float l = 0, h = 0;
    for (int i = 0; i < 20000; ++i) {
        l = low.process(1.0f, 1);
        h = high.process(1.0f, 2);
    }
    EXPECT_NEAR(l, 0.5f, 1e-3f);  // the damping scales the input
    EXPECT_NEAR(h, 0.0f, 1e-3f);
    s.reset();
    EXPECT_EQ(s.low + s.band + s.high, 0.0f);
    EXPECT_EQ(s.process(odd, 9), odd);  // modes past 4 pass the input
}

TEST(Biquad, DesignsAndResponse)
{
    // DC gain of each design: low-pass 1, high-pass 0, notch 1, all-pass 1.
    struct Case {
        int type;
        float dcGain;
    } cases[] = {{1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 1.0f}, {6, 1.0f}};
    for (const Case& c : cases) {
        Biquad b;
        b.design(c.type, 2000.0f, 0.707f);
        EXPECT_NEAR((b.b0 + b.b1 + b.b2) / (1.0f + b.a1 + b.a2), c.dcGain, 1e-4f) << c.type;
    }
    Biquad lp;
    lp.design(1, 1000.0f, 0.707f);
    float w0 = 1000.0f * 6.2831855f / 44100.0f;
    float alpha = std::sin(w0) / (2.0f * 0.707f);
    EXPECT_FLOAT_EQ(lp.b1, (1.0f - std::cos(w0)) / (1.0f + alpha));
    EXPECT_FLOAT_EQ(lp.a2, (1.0f - alpha) / (1.0f + alpha));
    EXPECT_FLOAT_EQ(lp.process(1.0f), lp.b0);
    EXPECT_FLOAT_EQ(lp.process(0.0f), lp.b1 - lp.a1 * lp.b0);

    // q = 0 and NaN are designed at the smallest q, so every value stays finite.
    for (float q : {0.0f, -1.0f, std::nanf("")}) {
        Biquad b;
        b.design(1, 500.0f, q);
        for (float v : {b.b0, b.b1, b.b2, b.a1, b.a2}) EXPECT_TRUE(std::isfinite(v)) << q;
        float y = 0;
        for (int i = 0; i < 1000; ++i) y = b.process(i % 2 ? 1.0f : -1.0f);
        EXPECT_TRUE(std::isfinite(y));
    }
    Biquad none;
    none.design(0, 500.0f, 1.0f);
    EXPECT_EQ(none.process(0.25f), 0.25f);
}

TEST(Biquad, LowAndHighPassMatchTheCookbookQuotientsExactly)
{
    // The design takes b1 and b2 of these two from b0; every coefficient must
    // equal the plain quotient of the cookbook formula, over the audio range
    // and past it, with tiny and large q.
    for (int type : {1, 2})
        for (float cutoff : {0.001f, 0.5f, 20.0f, 440.0f, 1234.5f, 9000.0f, 22049.0f, 30000.0f})
            for (float q : {0.01f, 0.3f, 0.707f, 4.0f, 40.0f}) {
                Biquad b;
                b.design(type, cutoff, q);
                float w0 = cutoff * 6.2831855f / 44100.0f;
                float sn = std::sin(w0), cs = std::cos(w0);
                float alpha = sn / (2.0f * q);
                float a0 = 1.0f + alpha;
                float d0 = type == 1 ? (1.0f - cs) / 2.0f : (1.0f + cs) / 2.0f;
                float d1 = type == 1 ? 1.0f - cs : -(1.0f + cs);
                SCOPED_TRACE(::testing::Message() << type << " " << cutoff << " " << q);
                EXPECT_EQ(b.b0, d0 / a0);
                EXPECT_EQ(b.b1, d1 / a0);
                EXPECT_EQ(b.b2, d0 / a0);
                EXPECT_EQ(b.a1, -2.0f * cs / a0);
                EXPECT_EQ(b.a2, (1.0f - alpha) / a0);
            }
}

// Several designs at once are each the single design, bit for bit: every
// type (and two that are none), small, zero and NaN q, cutoffs over the audio
// range and past it, and counts that leave a partial group of four and span
// more than one internal piece.
TEST(Biquad, DesignsOverRowsAreTheSingleDesigns)
{
    std::vector<float> cutoff;
    for (float c : {0.001f, 10.0f, 440.0f, 1234.5f, 9000.0f, 22000.0f, 22050.0f, 30000.0f,
                    std::numeric_limits<float>::quiet_NaN()})
        cutoff.push_back(c);
    for (int i = 0; i < 200; ++i) cutoff.push_back(10.0f + 109.9f * static_cast<float>(i * i));
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    for (int type = 0; type <= 7; ++type)
        for (float q : {0.0f, 0.01f, 0.707f, 3.9f, 10.0f, std::numeric_limits<float>::quiet_NaN()})
            for (int count : {1, 7, static_cast<int>(cutoff.size())}) {
                std::vector<float> b0(count), b1(count), b2(count), a1(count), a2(count);
                designBiquads(type, q, cutoff.data(), count,
                              {b0.data(), b1.data(), b2.data(), a1.data(), a2.data()});
                for (int k = 0; k < count; ++k) {
                    Biquad single;
                    single.design(type, cutoff[k], q);
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << type << " q " << q << " cutoff " << cutoff[k]);
                    ASSERT_EQ(bits(b0[k]), bits(single.b0));
                    ASSERT_EQ(bits(b1[k]), bits(single.b1));
                    ASSERT_EQ(bits(b2[k]), bits(single.b2));
                    ASSERT_EQ(bits(a1[k]), bits(single.a1));
                    ASSERT_EQ(bits(a2[k]), bits(single.a2));
                }
            }
}

}  // namespace
}  // namespace korvo
