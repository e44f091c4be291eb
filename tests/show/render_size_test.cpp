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
