#include "runtime/runtime.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Memory, BlocksReadAsZerosAndZeroLengthIsReleasable)
{
    for (std::size_t size : {0u, 1u, 17u, 4096u}) {
        auto* block = static_cast<unsigned char*>(allocate(size));
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << size;
        release(block);
    }
}

TEST(Bytes, FillCopyAndText)
{
    unsigned char buffer[11];
    fillBytes(buffer, 0xAB, 11);
    for (unsigned char b : buffer) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(fillBytes(buffer, 0, 0), buffer);
    EXPECT_EQ(buffer[0], 0xAB);

    // Forward copy over an overlap smears the first byte, as a byte loop does.
    unsigned char smear[6] = {1, 2, 3, 4, 5, 6};
    copyBytes(smear + 1, smear, 5);
    for (unsigned char b : smear) EXPECT_EQ(b, 1);
}

TEST(Format, Conversions)
{
    char out[64];
    EXPECT_EQ(formatText(out, sizeof out, "%d * %d", 1920, 1080), 11);
    EXPECT_STREQ(out, "1920 * 1080");

    formatText(out, sizeof out, "%05d|%5d|%-5d|%-05d", -42, -42, -42, 42);
    EXPECT_STREQ(out, "-0042|  -42|-42  |42000");
    formatText(out, sizeof out, "%u %x %X %08x", 4294967295u, 0xbeefu, 0xbeefu, 0xbeefu);
    EXPECT_STREQ(out, "4294967295 beef BEEF 0000beef");
    formatText(out, sizeof out, "%d %u %x %5d", 0, 0u, 0u, 0);
    EXPECT_STREQ(out, "0 0 0     0");
    formatText(out, sizeof out, "%d", -2147483647 - 1);
    EXPECT_STREQ(out, "-2147483648");
    formatText(out, sizeof out, "[%c][%s][%6s][%-6s]", 0x141, static_cast<const char*>(nullptr),
               "ab", "ab");
    EXPECT_STREQ(out, "[A][(null)][    ab][ab    ]");
    EXPECT_EQ(formatText(out, sizeof out, "100%% sure %q%d", 7), 11);
    EXPECT_STREQ(out, "100% sure 7");
    EXPECT_EQ(formatText(out, sizeof out, "end%"), 3);
    EXPECT_STREQ(out, "end");
}

TEST(Format, CutAtCapacity)
{
    char out[6];
    EXPECT_EQ(formatText(out, sizeof out, "%d * %d", 1920, 1080), 5);
    EXPECT_STREQ(out, "1920 ");
}

TEST(FloatHelpers, Ceiling)
{
    struct Case {
        double x;
        int ceilingValue;
    };
    const Case cases[] = {
        {-0.25, 0}, {67.4375, 68}, {60.0, 60}, {0.5, 1}, {-3.0, -3},
        {2.999, 3}, {5.004, 5}, {-7.5, -7}, {1e9 + 0.75, 1000000001},
    };
    for (const Case& c : cases) EXPECT_EQ(ceilingToInt(c.x), c.ceilingValue) << c.x;
}

TEST(RandomGenerator, ExactSequenceAndHelpers)
{
    Random r;
    EXPECT_EQ(r.next(), 41);
    EXPECT_EQ(r.next(), 18467);
    EXPECT_EQ(r.next(), 6334);

    r.seed(1);
    EXPECT_EQ(r.nextBelow(10), 1);   // 41 % 10
    EXPECT_EQ(r.nextBelow(-10), 7);  // 18467 % -10 keeps the dividend's sign
    EXPECT_EQ(r.nextBelow(0), 0);

    // Find a state whose next value is 32767: next unit is then exactly 1.0.
    Random probe(0);
    std::uint32_t before = 0;
    for (;;) {
        before = probe.state();
        if (probe.next() == 32767) break;
    }
    Random unit(before);
    EXPECT_EQ(unit.nextUnit(), 1.0f);
    Random range(before);
    EXPECT_EQ(range.nextInRange(-2.0f, 6.0f), 6.0f);

    Random a(1);
    EXPECT_FLOAT_EQ(a.nextInRange(10.0f, 20.0f), 10.0f + float(41 / 32767.0) * 10.0f);
}

TEST(RandomGenerator, SceneGeneratorIsSeparateFromOthers)
{
    Random& scene = sceneRandom();
    scene.seed(1);
    Random synth(1);
    synth.next();
    synth.next();
    EXPECT_EQ(scene.next(), 41);
}

TEST(Ramps, RampAndClamp)
{
    EXPECT_EQ(ramp(5, 0, 10), 0.5f);
    EXPECT_EQ(ramp(-1, 0, 10), 0.0f);
    EXPECT_EQ(ramp(20, 0, 10), 1.0f);
    EXPECT_EQ(ramp(142588, 142588, 158117), 0.0f);
    EXPECT_EQ(ramp(5, 5, 5), 0.0f);  // 0/0: no NaN escapes
    EXPECT_EQ(ramp(6, 5, 5), 1.0f);
    EXPECT_EQ(clamp(300, 0, 255), 255);
    EXPECT_EQ(clamp(-5, 0, 255), 0);
    EXPECT_EQ(clamp(77, 0, 255), 77);
}

}  // namespace
}  // namespace korvo
