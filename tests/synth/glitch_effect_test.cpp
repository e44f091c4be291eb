// The glitch effect: gate timing, loop-repeat, the crusher's quantum and
// hold, time-stretch, and mode restarts.
#include "synth/glitch_effect.h"

#include <gtest/gtest.h>

#include "tests/synth/device_rig.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::recordOf;
using testing::Rig;

// A distinct value per frame and channel.
std::vector<float> ramp(int frames)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i) v.insert(v.end(), {0.001f * (i + 1), -0.002f * (i + 1)});
    return v;
}

TEST(GlitchEffect, GateTiming)
{
    // P1 = 10: b = 880. Frames 0-879 pass, 880-979 fade out, 980-1660 are
    // silent, 1661-1759 fade in, then the cycle repeats.
    Rig<GlitchEffect> rig(recordOf(19, 0, {{1, 10}}));
    rig->nextRow();
    std::vector<float> out = rig.render(1800, std::vector<float>(3600, 1.0f));
    struct Case {
        int frame;
        float gain;
    };
    const Case cases[] = {{0, 1.0f},     {879, 1.0f},  {880, 1.0f},  {881, 0.99f},
                          {979, 0.01f},  {980, 0.0f},  {1660, 0.0f}, {1661, 0.01f},
                          {1759, 0.99f}, {1760, 1.0f}, {1799, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(out[2 * c.frame], c.gain, 1e-6f) << c.frame;
        EXPECT_EQ(out[2 * c.frame], out[2 * c.frame + 1]) << c.frame;
    }
}

TEST(GlitchEffect, RepeatLoopsTheFirstFrames)
{
    struct Case {
        const char* what;
        int style, frame, source;  // output at frame = input at source
    };
    // c = 88 frames.
    const Case cases[] = {
        {"the first c frames pass while captured", 0, 40, 40},
        {"loop", 0, 88, 0},
        {"loop, later", 0, 88 * 5 + 17, 17},
        {"ping-pong forward half", 1, 176 + 10, 10},
        {"ping-pong backward half", 1, 88 + 10, 78},
        {"ping-pong turn reads sample c", 1, 88, 88},
        {"other styles pass the signal", 2, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<GlitchEffect> rig(recordOf(19, 0, {{2, 255, 1, c.style}}));
        rig->nextRow();
        std::vector<float> in = ramp(600);
        std::vector<float> out = rig.render(600, in);
        EXPECT_EQ(out[2 * c.frame], in[2 * c.source]);
        EXPECT_EQ(out[2 * c.frame + 1], in[2 * c.source + 1]);
    }
}

TEST(GlitchEffect, CrusherQuantumAndHold)
{
    struct Case {
        const char* what;
        int bits, hold;
        float in, out;
    };
    const float step = 1.0f / 65536;
    const Case cases[] = {
        {"P4 = 0 quantizes to 1/65536 toward zero", 0, 1, 10.7f * step, 10 * step},
        {"negative toward zero", 0, 1, -10.7f * step, -10 * step},
        {"P4 = 4 quantizes to 16/65536", 4, 1, 37.0f * step, 32 * step},
        {"P4 = 15 quantizes to 1/2", 15, 1, 0.7f, 0.5f},
        {"P4 = 31: quantum 2^31 leaves nothing below it", 31, 1, 0.9f, 0.0f},
        {"P4 = 32 wraps to 0", 32, 1, 10.5f * step, 10 * step},
        {"hold 0 acts as 1", 0, 0, 3.5f * step, 3 * step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<GlitchEffect> rig(recordOf(19, 0, {{3, 255, 255, 255, c.bits, c.hold}}));
        rig->nextRow();
        std::vector<float> out = rig.render(2, {c.in, c.in, c.in, c.in});
        EXPECT_EQ(out[0], c.out);
        EXPECT_EQ(out[3], c.out);
    }
    // Hold 3: every third frame is sampled; level scales around the quantizer.
    Rig<GlitchEffect> rig(recordOf(19, 0, {{3, 255, 255, 255, 15, 3}}));
    rig->nextRow();
    std::vector<float> out = rig.render(4, {0.6f, 0.6f, 0.2f, 0.2f, 0.9f, 0.9f, 1.6f, 1.6f}, 2.0f);
    EXPECT_EQ(out[0], 0.0f);  // 0.6 / 2 = 0.3 quantizes to 0
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[6], 1.0f);  // 1.6 / 2 = 0.8 -> 0.5, times 2
}

TEST(GlitchEffect, StretchAtSpeedOneReplaysTheInput)
{
    // P6 = 254: speed exactly 1, so each segment restarts where it already is.
    Rig<GlitchEffect> rig(recordOf(19, 0, {{4, 255, 255, 255, 255, 255, 254, 2}}));
    rig->nextRow();
    std::vector<float> in = ramp(5000);
    std::vector<float> out = rig.render(5000, in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-6f) << i;
}

TEST(GlitchEffect, StretchAtHalfSpeed)
{
    // P6 = 127: every 160 frames (P7 = 20) the read head restarts at half the
    // elapsed frames, crossfading over 64 frames from where the previous
    // segment had got to. At frame 1600 the new head starts at 800 and the
    // old one stands at 1440 / 2 + 160 = 880.
    Rig<GlitchEffect> rig(recordOf(19, 0, {{4, 255, 255, 255, 255, 255, 127, 20}}));
    rig->nextRow();
    std::vector<float> in = ramp(2000);
    std::vector<float> out = rig.render(2000, in);
    struct Case {
        int frame;
        float expected;
    };
    const Case cases[] = {
        {1600, in[2 * 880]},                              // all old head
        {1632, in[2 * 832] * 0.5f + in[2 * 912] * 0.5f},  // halfway
        {1664, in[2 * 864]},                              // all new head
        {1759, in[2 * 959]},                              // end of the segment
    };
    for (const Case& c : cases) EXPECT_NEAR(out[2 * c.frame], c.expected, 1e-6f) << c.frame;
    EXPECT_TRUE(allFinite(out));
}

TEST(GlitchEffect, ModeTriggerRestartsTheCounter)
{
    // Gate from row 0; row 1 selects the gate again: the cycle restarts.
    Rig<GlitchEffect> rig(recordOf(19, 0, {{1, 1}, {1}}));
    rig->nextRow();
    std::vector<float> ones(2 * 200, 1.0f);
    std::vector<float> out = rig.render(150, ones);  // b = 88: frames 88.. fade
    EXPECT_LT(out[2 * 149], 1.0f);
    rig->nextRow();
    out = rig.render(10, ones);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(rig->mode(), 1);
    // Mode 0 and modes above 4 pass the signal.
    for (int mode : {0, 5, 254}) {
        Rig<GlitchEffect> other(recordOf(19, 0, {{mode, 1, 1, 0, 3, 1, 100, 1}}));
        other->nextRow();
        std::vector<float> in = ramp(300);
        EXPECT_EQ(other.render(300, in), in) << mode;
    }
}

}  // namespace
}  // namespace korvo
