// The delay, modulation and reverb effects: delay lengths, the comb and
// all-pass structure of the reverbs, the chorus voice count, flanger modes.
#include "synth/delay_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::impulse;
using testing::mono;
using testing::recordOf;
using testing::Rig;

// The first frame at which |channel ch| exceeds `threshold`, or -1.
int firstFrameAbove(const std::vector<float>& out, int ch, float threshold)
{
    for (std::size_t i = ch; i < out.size(); i += 2)
        if (std::fabs(out[i]) > threshold) return static_cast<int>(i / 2);
    return -1;
}

TEST(StereoDelay, DelayLengthsPerChannel)
{
    struct Case {
        const char* what;
        int delayLeft, delayRight, left, right;
    };
    const Case cases[] = {
        {"P4 = 1 delays the left channel by 340 frames", 1, 2, 340, 680},
        {"longest delay", 254, 3, 86360, 1020},
        {"a delay of 0 is a one-frame line", 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // dry 0, full wet, no feedback
        Rig<StereoDelay> rig(
            recordOf(5, 0, {{0, 0, 254, 254, c.delayLeft, c.delayRight, 0, 0, 0, 0}}));
        rig->nextRow();
        std::vector<float> out = rig.render(88000, impulse(88000));
        EXPECT_EQ(firstFrameAbove(out, 0, 0.5f), c.left);
        EXPECT_EQ(firstFrameAbove(out, 1, 0.5f), c.right);
    }
}

TEST(StereoDelay, DryWetAndFeedback)
{
    // dry and wet 0.8, delay 1 (340 frames), feedback 0.5 on the left only.
    Rig<StereoDelay> rig(recordOf(5, 0, {{204, 204, 204, 204, 1, 1, 9, 9, 128, 0}}));
    rig->nextRow();
    std::vector<float> out = rig.render(1100, impulse(1100));
    const float level = 204 / 255.0f, feedback = 128 / 255.0f;
    EXPECT_FLOAT_EQ(out[0], level);
    EXPECT_FLOAT_EQ(out[2 * 340], level);
    EXPECT_FLOAT_EQ(out[2 * 680], level * feedback);
    EXPECT_FLOAT_EQ(out[2 * 1020], level * feedback * feedback);
    EXPECT_NEAR(out[2 * 680 + 1], 0.0f, 1e-20f);
}

TEST(Flanger, Modes)
{
    // Depth 10 with the LFO at rest (rate 0): b = 1.1 * 10 = 11 frames, so
    // the wet signal is the left input of 11 frames before.
    std::vector<float> in;
    for (int i = 0; i < 100; ++i) in.insert(in.end(), {i == 50 ? 0.5f : 0.01f * i, -0.5f});
    auto wetAt = [&](int n) { return in[2 * (n - 11)]; };
    struct Case {
        int mode;
        float left, right;  // expected at frame 50 (dry left 0.5, dry right -0.5)
    };
    const float w = wetAt(50);
    const Case cases[] = {
        {0, w, w},
        {1, 0.5f + w, -0.5f + w},
        {2, 0.5f - w, -0.5f - w},
        {3, w - 0.5f, w + 0.5f},
        {4, w * 0.5f, w * -0.5f},
        {7, 0.5f, -0.5f},
        {200, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig<Flanger> rig(recordOf(8, 0, {{0, 10, c.mode}}));
        rig->nextRow();
        std::vector<float> out = rig.render(100, in);
        EXPECT_NEAR(out[100], c.left, 1e-5f);
        EXPECT_NEAR(out[101], c.right, 1e-5f);
        if (c.mode >= 5) {
            EXPECT_EQ(out, in);
        }
    }
}

TEST(CombReverb, BothChannelsFeedTheSameLines)
{
    // A left impulse reaches the right output through the shared lines.
    Rig<CombReverb> rig(recordOf(16, 0, {{0, 254, 128, 254, 0}}));
    rig->nextRow();
    std::vector<float> in = impulse(3000);
    in[1] = 0.0f;
    std::vector<float> out = rig.render(3000, in);
    EXPECT_GT(firstFrameAbove(out, 1, 1e-3f), 0);
    EXPECT_TRUE(allFinite(out));
}

TEST(CombReverb, QuietNaNInputIsSilence)
{
    Rig<CombReverb> rig(recordOf(16, 0, {{254, 254, 254, 128, 0}}));
    rig->nextRow();
    std::vector<float> in(2000, 0.0f);
    in[0] = std::numeric_limits<float>::quiet_NaN();
    in[1] = -std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out = rig.render(1000, in);
    EXPECT_TRUE(allFinite(out));
    for (float v : out) ASSERT_LT(std::fabs(v), 1e-6f);
}

TEST(Reverb, CombAndAllPassStructure)
{
    // No damping and no feedback: each comb is a plain delay, each all-pass
    // (feedback 0) passes its delayed input minus its input. The first echo
    // comes from the shortest comb (1116 frames) after four sign flips.
    Rig<Reverb> rig(recordOf(22, 0, {{0, 254, 0, 0, 0}}));
    rig->nextRow();
    std::vector<float> out = rig.render(1200, impulse(1200));
    const float wet = (254 / 255.0f) * (254 / 255.0f);
    EXPECT_EQ(firstFrameAbove(out, 0, 1e-6f), 1116);
    EXPECT_NEAR(out[2 * 1116], wet, 1e-6f);
    EXPECT_NEAR(out[2 * 1116 + 1], wet, 1e-6f);

    // Every filter advances one position per frame over its own length,
    // all-pass k at slot 8 + k with length table[8 + k] (557, not 556).
    rig.render(3000);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(rig->position(k), 4200 % Reverb::kLengths[k]) << k;
    EXPECT_EQ(Reverb::kLengths[9], 557);
}

// The reverb as described, one frame at a time over all twelve lines; the
// device runs line by line over chunks of frames and must give the same bits,
// for blocks that end inside a chunk, on a chunk's edge and across the wraps.
struct ReferenceReverb {
    std::vector<float> lines[24];
    float store[16] = {};
    int pos[12] = {};
    ReferenceReverb()
    {
        for (int k = 0; k < 12; ++k)
            lines[2 * k].assign(Reverb::kLengths[k], 0.0f), lines[2 * k + 1] = lines[2 * k];
    }
    void render(const std::uint8_t* p, float* buffer, int frames, float level)
    {
        using P = ReverbParameter;
        const float dry = p[P::Dry] / 255.0f, wetRoot = p[P::Wet] / 255.0f;
        const float wet = wetRoot * wetRoot, damp = p[P::Damping] / 255.0f;
        const float feedback = p[P::Allpass] / 255.0f, room = p[P::Room] / 255.0f;
        for (int i = 0; i < frames; ++i) {
            float v[2] = {buffer[2 * i] / level, buffer[2 * i + 1] / level};
            float acc[2] = {0.0f, 0.0f};
            for (int k = 0; k < 12; ++k) {
                for (int ch = 0; ch < 2; ++ch) {
                    float& cell = lines[2 * k + ch][pos[k]];
                    const float out = cell;
                    if (k < 8) {
                        float& s = store[2 * k + ch];
                        s = s * damp + out * (1.0f - damp);
                        cell = v[ch] + s * room + kDenormalGuard;
                        acc[ch] += out;
                    } else {
                        cell = acc[ch] + out * feedback + kDenormalGuard;
                        acc[ch] = out - acc[ch];
                    }
                }
                pos[k] = (pos[k] + 1) % Reverb::kLengths[k];
            }
            for (int ch = 0; ch < 2; ++ch)
                buffer[2 * i + ch] = (v[ch] * dry + acc[ch] * wet) * level + kDenormalGuard;
        }
    }
};

TEST(Reverb, ChunkedLinesGiveTheFrameByFrameBits)
{
    Rig<Reverb> rig(recordOf(22, 0, {{200, 180, 90, 140, 230}}));
    rig->nextRow();
    std::uint8_t p[ReverbParameter::Count];
    for (int j = 0; j < ReverbParameter::Count; ++j)
        p[j] = static_cast<std::uint8_t>(rig->parameter(j));
    ReferenceReverb reference;
    int n = 0;
    for (int block : {1, 255, 256, 257, 4410, 1000, 3, 1617, 9000}) {
        std::vector<float> in(2 * block);
        for (std::size_t i = 0; i < in.size(); ++i, ++n)
            in[i] = std::sin(0.0037f * n) * 0.6f + ((n * 7919) % 13) * 0.02f;
        std::vector<float> expected = in;
        reference.render(p, expected.data(), block, 0.8f);
        std::vector<float> out = rig.render(block, in, 0.8f);
        ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
            << "block of " << block;
    }
}

TEST(Reverb, DryPathAndLevel)
{
    Rig<Reverb> rig(recordOf(22, 0, {{204, 0, 100, 100, 200}}));
    rig->nextRow();
    std::vector<float> in = mono({0.25f, -0.5f, 0.75f});
    std::vector<float> out = rig.render(3, in, 2.0f);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i] * 0.8f, 1e-6f);
    out = rig.render(3, in, 0.0f);
    EXPECT_TRUE(allFinite(out));
}

TEST(Chorus, VoiceCount)
{
    std::vector<float> in;
    for (int i = 0; i < 2000; ++i) in.push_back(std::sin(i * 0.01f));
    auto run = [&](int voices) {
        Rig<Chorus> rig(recordOf(24, 0, {{200, 200, 20, 100, 50, 80, 128, voices}}));
        rig->nextRow();
        return rig.render(1000, in);
    };
    std::vector<float> none = run(0);
    for (float v : none) ASSERT_EQ(v, 0.0f);  // no voice: silence
    // With one voice and no delayed signal yet, the output is the dry part.
    std::vector<float> one = run(1);
    EXPECT_NEAR(one[10], in[10] * 200 / 255.0f, 1e-6f);
    // Counts above six use the six voices.
    EXPECT_EQ(run(9), run(6));
    EXPECT_NE(run(6), run(5));
}

// The chorus as described, one sample at a time with the library sine: the
// device carries its LFOs by rotation and must stay within float rounding.
struct ReferenceChorus {
    std::vector<float> line[6][2];
    int pos[6][2] = {};
    double phase[6][2] = {};
    ReferenceChorus()
    {
        for (auto& pair : line)
            for (auto& l : pair) l.assign(88200, 0.0f);
    }
    void render(const std::uint8_t* p, float* buffer, int frames)
    {
        using P = ChorusParameter;
        float a = p[P::Dry] / 255.0f, b = p[P::Wet] / 255.0f, c = p[P::Delay] / 255.0f;
        float depth = p[P::Depth] / 255.0f, e = p[P::Feedback] / 255.0f;
        float rate = p[P::Rate] / 255.0f / 44100.0f * 10.0f;
        float offset = (p[P::Phase] - 1) / 255.0f * 3.14f * 0.5f;
        int voices = std::min<int>(p[P::Voices], 6);
        for (int i = 0; i < 2 * frames; ++i) {
            int ch = i & 1;
            float x = buffer[i], s = 0.0f;
            for (int j = 0; j < voices; ++j) {
                float o = (c - j / 100.0f) * 14112.0f;
                phase[j][ch] += rate;
                float t =
                    o + 1.0f +
                    o * depth *
                        static_cast<float>(std::sin(phase[j][ch] + (ch == 1 ? offset : 0.0f)));
                int ti = static_cast<int>(std::floor(t));
                float A = line[j][ch][(pos[j][ch] - ti + 88200) % 88200];
                float B = line[j][ch][(pos[j][ch] - ti + 88201) % 88200];
                float y = A + (B - A) * (t - ti);
                float C = y * b + x * a;
                line[j][ch][pos[j][ch]] = C * e + x;
                pos[j][ch] = (pos[j][ch] + 1) % 88200;
                s += C;
            }
            buffer[i] = s;
        }
    }
};

TEST(Chorus, MatchesTheDirectDescription)
{
    const std::vector<std::vector<int>> rows = {{200, 180, 20, 120, 90, 200, 128, 6},
                                                {100, 220, 60, 40, 30, 60, 0, 3},
                                                {254, 100, 2, 254, 200, 254, 254, 6}};
    Rig<Chorus> rig(recordOf(24, 0, rows));
    ReferenceChorus reference;
    float worst = 0.0f;
    int n = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rig->nextRow();
        std::uint8_t p[ChorusParameter::Count];
        for (int j = 0; j < ChorusParameter::Count; ++j)
            p[j] = static_cast<std::uint8_t>(rig->parameter(j));
        for (int block = 0; block < 20; ++block, ++n) {
            std::vector<float> in(2 * 4410);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = std::sin(0.003f * (n * 8820 + i)) * 0.5f + ((i * 7919) % 13) * 0.01f;
            std::vector<float> expected = in;
            reference.render(p, expected.data(), 4410);
            std::vector<float> out = rig.render(4410, in);
            for (std::size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(out[i] - expected[i]));
        }
    }
    EXPECT_LE(worst, 1e-5f);
}

TEST(DampedComb, LengthFeedbackAndDamping)
{
    struct Case {
        const char* what;
        int length, feedback, damping, echo;
    };
    const Case cases[] = {
        {"P0 = 0 is a one-frame line", 0, 0, 0, 1},
        {"P0 = 1: nine frames", 1, 0, 0, 9},
        {"longest", 254, 0, 0, 2033},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<DampedComb> rig(recordOf(25, 0, {{c.length, c.feedback, c.damping}}));
        rig->nextRow();
        std::vector<float> out = rig.render(2100, impulse(2100));
        EXPECT_EQ(firstFrameAbove(out, 0, 0.5f), c.echo);
        EXPECT_EQ(firstFrameAbove(out, 1, 0.5f), c.echo);
        EXPECT_EQ(out[0], 0.0f);
    }
    // Feedback without damping repeats the echo scaled by the feedback.
    Rig<DampedComb> rig(recordOf(25, 0, {{1, 204, 0}}));
    rig->nextRow();
    std::vector<float> out = rig.render(40, impulse(40));
    EXPECT_NEAR(out[2 * 9], 1.0f, 1e-6f);
    EXPECT_NEAR(out[2 * 18], 0.8f, 1e-6f);
    EXPECT_NEAR(out[2 * 27], 0.64f, 1e-6f);
}

}  // namespace
}  // namespace korvo
