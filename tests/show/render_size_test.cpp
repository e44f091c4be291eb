#include "show/render_size.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(RenderSize, FitsSixteenByNineInsideTheWindow)
{
    struct Case {
        Size window, render;
        std::array<Size, 3> blur;
    };
    const Case cases[] = {
        {{1920, 1080}, {1920, 1079}, {{{960, 539}, {480, 269}, {240, 134}}}},
        {{2560, 1080}, {1920, 1080}, {{{960, 540}, {480, 270}, {240, 135}}}},
        {{1366, 768}, {1365, 768}, {{{682, 384}, {341, 192}, {170, 96}}}},
        {{1920, 1200}, {1920, 1079}, {{{960, 539}, {480, 269}, {240, 134}}}},
        {{1280, 720}, {1280, 719}, {{{640, 359}, {320, 179}, {160, 89}}}},
        {{1024, 768}, {1024, 575}, {{{512, 287}, {256, 143}, {128, 71}}}},
    };
    for (const Case& c : cases) {
        Size r = renderSize(c.window.width, c.window.height);
        EXPECT_EQ(r, c.render) << c.window.width << "x" << c.window.height;
        EXPECT_EQ(blurSizes(r), c.blur) << c.window.width << "x" << c.window.height;
    }
}

TEST(RenderSize, LoadingProgressAccumulatesInSinglePrecision)
{
    std::array<float, 8> p = loadingProgressValues();
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.14285715f);
    float expected = 0.0f;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p[i], expected);
        expected += 0.14285715f;
    }
    EXPECT_NEAR(p[7], 1.0f, 1e-6f);
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

TEST(RenderSize, GpuMemoryOfThePicture)
{
    // 1920x1080: back buffer 1920x1080x4, depth and five RGBA32F targets at
    // 1920x1079 (4 + 80 bytes), blur levels 960x539, 480x269, 240x134 at 16.
    const std::uint64_t expected = 1920ull * 1080 * 4 + 1920ull * 1079 * 84 +
                                   (960ull * 539 + 480ull * 269 + 240ull * 134) * 16;
    EXPECT_EQ(showTargetBytes(1920, 1080), expected);
    // A wide window: the back buffer is the window, the targets the 16:9 part.
    EXPECT_EQ(showTargetBytes(2560, 1080), 2560ull * 1080 * 4 + 1920ull * 1080 * 84 +
                                               (960ull * 540 + 480ull * 270 + 240ull * 135) * 16);
    // 8K UHD fits the budget; 10K (10240x5760) does not.
    EXPECT_LE(showTargetBytes(7680, 4320), kMaxShowTargetBytes);
    EXPECT_GT(showTargetBytes(10240, 5760), kMaxShowTargetBytes);
    EXPECT_GT(showTargetBytes(16384, 16384), kMaxShowTargetBytes);
    // Under the budget every RGBA32F target stays below 1 GiB.
    EXPECT_LT(kMaxShowTargetBytes / 84 * 16, std::uint64_t(1) << 30);
}

}  // namespace
}  // namespace korvo
