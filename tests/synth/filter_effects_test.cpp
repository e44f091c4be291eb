// The filter and waveshaping effects: clipping, the filter's coefficient
// rule, saturation above the knee, the three-band equalizer and folding.
#include "synth/filter_effects.h"

#include <gtest/gtest.h>

#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::mono;
using testing::recordOf;
using testing::Rig;

const std::vector<float> kRamp = {-2.0f, -1.0f, -0.5f, -0.1f, 0.0f, 0.1f, 0.5f, 0.99f, 1.5f};

TEST(Clipper, DriveAndCeiling)
{
    struct Case {
        const char* what;
        int drive, ceiling;
        float in, out;
    };
    // A row byte of 255 keeps the parameter, so 254 is the largest value.
    const float top = 254 / 255.0f;
    const Case cases[] = {
        {"ceiling 0 is silent", 0, 0, 0.7f, 0.0f},
        {"ceiling 0 silences negatives too", 254, 0, -0.7f, 0.0f},
        {"drive 0, full ceiling passes inside it", 0, 254, 0.7f, 0.7f},
        {"negative inside the ceiling", 0, 254, -0.25f, -0.25f},
        {"clipped at the ceiling", 0, 254, 1.5f, top},
        {"negative clipped", 0, 254, -3.0f, -top},
        {"drive 254 multiplies by 10.96", 254, 254, 0.05f, 0.05f * (254 / 25.5f + 1)},
        {"half ceiling", 0, 51, 0.5f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<Clipper> rig(recordOf(2, 0, {{c.drive, c.ceiling}}));
        rig->nextRow();
        std::vector<float> out = rig.render(1, mono({c.in}));
        EXPECT_FLOAT_EQ(out[0], c.out);
        EXPECT_FLOAT_EQ(out[1], c.out);
    }
}

TEST(Clipper, LevelScalesAroundTheNonlinearity)
{
    Rig<Clipper> rig(recordOf(2, 0, {{0, 51}}));
    rig->nextRow();
    // At level 2 the clip point 0.2 becomes 0.4 in the buffer's scale.
    std::vector<float> out = rig.render(2, {0.3f, 3.0f, -0.1f, -5.0f}, 2.0f);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[2], -0.1f);
    EXPECT_FLOAT_EQ(out[3], -0.4f);
    // Level 0 would divide by zero: silence, never NaN.
    out = rig.render(3, mono({0.5f, -0.5f, 0.0f}), 0.0f);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(FilterEffect, ModeZeroPassesWhateverTheCoefficients)
{
    Rig<FilterEffect> rig(recordOf(4, 0, {{0, 200, 250}}));
    rig->nextRow();
    EXPECT_NE(rig->left().f, 0.0f);
    std::vector<float> in = mono(kRamp);
    EXPECT_EQ(rig.render(static_cast<int>(kRamp.size()), in), in);
}

TEST(FilterEffect, CoefficientsChangeOnlyWithRowsCarryingCutoffOrResonance)
{
    Rig<FilterEffect> rig(recordOf(4, 0, {{1}, {255, 100}, {2}, {255, 255, 51}}));
    rig->nextRow();  // mode only: coefficients stay 0
    EXPECT_EQ(rig->left().f, 0.0f);
    EXPECT_EQ(rig->left().damping, 0.0f);
    rig->nextRow();  // cutoff 100, resonance still 0
    Svf expected;
    expected.set(100 * 172.94118f, 0.0f);
    EXPECT_EQ(rig->left().f, expected.f);
    EXPECT_EQ(rig->left().damping, expected.damping);
    rig->nextRow();  // mode change alone keeps them
    EXPECT_EQ(rig->left().f, expected.f);
    rig->nextRow();  // resonance alone recomputes with the stored cutoff
    expected.set(100 * 172.94118f, 51 / 255.0f);
    EXPECT_EQ(rig->left().f, expected.f);
    EXPECT_EQ(rig->left().damping, expected.damping);

    // Both channels get the same coefficients: equal inputs, equal outputs.
    std::vector<float> out = rig.render(64, mono(std::vector<float>(64, 0.3f)));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]);
}

TEST(Saturator, KneeRatioGainAndSign)
{
    struct Case {
        const char* what;
        int knee, ratio, gain;
        float in, out;
    };
    const float g = 51 / 255.0f * 20.0f;  // gain byte 51: 4x
    const Case cases[] = {
        {"below the knee: gain only", 128, 4, 51, 0.25f, 0.25f * g},
        {"above the knee: slope 1 / ratio", 51, 4, 51, 0.6f, (0.2f + 0.4f / 4) * g},
        {"negative keeps its sign", 51, 4, 51, -0.6f, -(0.2f + 0.4f / 4) * g},
        {"ratio 0 acts as 1", 51, 0, 51, 0.6f, 0.6f * g},
        {"gain 0 silences", 51, 4, 0, 0.6f, 0.0f},
        {"zero stays zero", 0, 0, 254, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<Saturator> rig(recordOf(6, 0, {{c.knee, c.ratio, c.gain}}));
        rig->nextRow();
        std::vector<float> out = rig.render(1, mono({c.in}));
        EXPECT_NEAR(out[0], c.out, 1e-6f);
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST(Equalizer, GainsOf128PassTheSignal)
{
    Rig<Equalizer> rig(recordOf(9, 0, {{128, 128, 128, 100, 60, 40, 100, 160, 200}}));
    rig->nextRow();
    std::vector<float> in;
    for (int i = 0; i < 4000; ++i) in.push_back(std::sin(i * 0.05f) * 0.8f + (i % 7) * 0.01f);
    std::vector<float> out = rig.render(2000, in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-5f) << i;
}

TEST(Equalizer, BandsCutAndBoost)
{
    // Low band only (the other two pass): a cut to 0 keeps the high-pass
    // part, so a constant input decays to silence; a boost adds the low-pass
    // part (g - 128) / 127 * 20 times over.
    struct Case {
        int gain;
        float settled;
    };
    for (Case c : {Case{0, 0.0f}, Case{254, 1.0f + 126 / 127.0f * 20.0f}, Case{128, 1.0f}}) {
        SCOPED_TRACE(c.gain);
        Rig<Equalizer> rig(recordOf(9, 0, {{c.gain, 128, 128, 200, 0, 40, 0, 160, 0}}));
        rig->nextRow();
        std::vector<float> out = rig.render(20000, std::vector<float>(40000, 0.5f));
        EXPECT_NEAR(out.back() / 0.5f, c.settled, 0.02f);
    }
}

TEST(Equalizer, ChannelsShareOneFilterState)
{
    // Signal on the left only: through the shared state the right channel
    // (zero input) carries filter output too.
    Rig<Equalizer> rig(recordOf(9, 0, {{0, 128, 128, 100, 100, 40, 0, 160, 0}}));
    rig->nextRow();
    std::vector<float> in(200, 0.0f);
    for (int i = 0; i < 100; ++i) in[2 * i] = 1.0f;
    std::vector<float> out = rig.render(100, in);
    float right = 0.0f;
    for (int i = 0; i < 100; ++i) right += std::fabs(out[2 * i + 1]);
    EXPECT_GT(right, 0.1f);
}

TEST(Wavefolder, FoldsAtTheThreshold)
{
    struct Case {
        const char* what;
        int drive, threshold, gain;
        float in, out;
    };
    const float t = 102 / 255.0f;  // 0.4
    const float k = 204 / 255.0f;
    const float fold = std::fabs(t - k * std::fmod(k * (0.5f - t), 2 * t));
    const Case cases[] = {
        {"inside passes", 0, 102, 204, 0.3f, 0.3f},
        {"exactly the threshold is unchanged", 0, 102, 204, t, t},
        {"above folds back", 0, 102, 204, 0.5f, fold},
        {"below folds back", 0, 102, 204, -0.5f, -fold},
        {"fold gain 0 holds at the threshold", 0, 102, 0, 0.9f, t},
        {"threshold 0 folds everything to silence", 0, 0, 204, 0.9f, 0.0f},
        {"threshold 0, negative", 200, 0, 100, -0.9f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<Wavefolder> rig(recordOf(15, 0, {{c.drive, c.threshold, c.gain}}));
        rig->nextRow();
        std::vector<float> out = rig.render(1, mono({c.in}));
        EXPECT_NEAR(out[0], c.out, 1e-6f);
        EXPECT_TRUE(allFinite(out));
    }
}

}  // namespace
}  // namespace korvo
