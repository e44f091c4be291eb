// Procedural texture generators: the blend rule, each generator's fixed
// cases, the random draw counts later generators depend on, and inputs of
// the wrong size.
#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "scene/procedural_textures.h"

namespace korvo {
namespace {

constexpr std::uint32_t kWhite = 0xffffffffu;

// A generator whose pixels a test sets directly.
class FixedTexture : public TextureGenerator {
public:
    FixedTexture(std::uint32_t w, std::uint32_t h, std::uint32_t fill) : TextureGenerator(w, h)
    {
        for (std::size_t i = 0; i < pixelCount(); ++i) pixels_[i] = fill;
    }
    void set(std::uint32_t x, std::uint32_t y, std::uint32_t p) { pixels_[y * width_ + x] = p; }
};

// The shared generator's state after `draws` more draws from seed `seed`.
std::uint32_t stateAfter(std::uint32_t seed, int draws)
{
    Random r(seed);
    for (int i = 0; i < draws; ++i) r.next();
    return r.state();
}

TEST(BlendRule, Table)
{
    struct Case {
        std::uint32_t d, s, w, expected;
    } cases[] = {
        // d = 200, s = 100, w = 200: 200 + floor(-100 * 200 / 256) = 121.
        {packPixel(200, 200, 200, 10), packPixel(100, 100, 100, 255), 200,
         packPixel(121, 121, 121, 200)},
        // Weight 0 keeps the destination colour and alpha.
        {packPixel(1, 2, 3, 40), packPixel(250, 250, 250, 255), 0, packPixel(1, 2, 3, 40)},
        // Upwards: 0 + floor(255 * 254 / 256) = 253; alpha becomes the weight.
        {0, kWhite, 254, packPixel(253, 253, 253, 254)},
        // Destination alpha above the weight is kept; channels independent.
        {packPixel(10, 200, 0, 255), packPixel(20, 100, 255, 0), 128, packPixel(15, 150, 127, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(blendPixel(c.d, c.s, c.w), c.expected) << c.w;
}

TEST(SolidColorTexture, ChannelsTruncateToBytes)
{
    struct Case {
        Vector4 color;
        std::uint32_t expected;
    } cases[] = {
        {{1, 0.35f, 0, 1}, packPixel(255, 89, 0, 255)},
        {{0, 0, 0, 0}, 0},
        {{0.5f, 0.999f, 0.1f, 0.25f}, packPixel(127, 254, 25, 63)},
    };
    for (const Case& c : cases) {
        SolidColorTexture t(3, 2);
        t.setColor(c.color);
        t.generate();
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(t.pixel(x, y), c.expected);
    }
}

TEST(PlasmaTexture, OnePixelIsMidGrey)
{
    sceneRandom().seed(1);
    PlasmaTexture t(1, 1);
    t.generate();
    EXPECT_EQ(t.pixel(0, 0), packPixel(128, 128, 128, 255));
    EXPECT_EQ(sceneRandom().state(), 1u);  // nothing drawn
}

TEST(PlasmaTexture, GreyOpaqueDeterministicAndDrawsThreePerCell)
{
    sceneRandom().seed(7);
    PlasmaTexture a(8, 8);
    a.generate();
    // Levels of step 8, 4, 2 visit 1, 4 and 16 cells, three draws each.
    EXPECT_EQ(sceneRandom().state(), stateAfter(7, 3 * (1 + 4 + 16)));
    EXPECT_EQ(a.pixel(0, 0), packPixel(128, 128, 128, 255));
    bool varied = false;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint32_t p = a.pixel(x, y);
            EXPECT_EQ(pixelAlpha(p), 255u);
            EXPECT_EQ(pixelRed(p), pixelGreen(p));
            EXPECT_EQ(pixelRed(p), pixelBlue(p));
            varied |= p != a.pixel(0, 0);
        }
    EXPECT_TRUE(varied);

    sceneRandom().seed(7);
    PlasmaTexture b(8, 8);
    b.generate();
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(a.pixel(x, y), b.pixel(x, y));
}

TEST(PlasmaTexture, OddSizesStayInsideTheImage)
{
    // Not a power of two, not square: wrapping by modulo keeps every access
    // inside the grid (the sanitizer build checks).
    for (auto [w, h] : {std::pair{6u, 3u}, {3u, 7u}, {16u, 4u}, {4u, 16u}}) {
        PlasmaTexture t(w, h);
        t.generate();
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(pixelAlpha(t.pixel(x, y)), 255u);
    }
}

TEST(RectangleTexture, Table)
{
    struct Case {
        Vector2 center, size;
        std::uint32_t x0, x1, y0, y1;  // filled columns [x0, x1), rows [y0, y1)
    } cases[] = {
        {{0.5f, 0.5f}, {1, 1}, 0, 7, 0, 7},          // all but the last column and row
        {{0.5f, 0.5f}, {0, 0}, 0, 0, 0, 0},          // nothing
        {{0.25f, 0.75f}, {0.5f, 0.5f}, 0, 4, 0, 3},  // upper left, y measured upwards
        {{0.5f, 0.25f}, {0.25f, 0.25f}, 3, 5, 4, 6},
    };
    for (const Case& c : cases) {
        RectangleTexture t(8, 8);
        t.setCenter(c.center);
        t.setSize(c.size);
        t.generate();
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) {
                bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                EXPECT_EQ(t.pixel(x, y), inside ? kWhite : 0u)
                    << "centre " << c.center.x << "," << c.center.y << " at " << x << "," << y;
            }
    }
}

TEST(ScatterTexture, OneStampLiesUnshiftedWithFullIntensity)
{
    FixedTexture source(8, 8, 0);
    source.set(2, 3, kWhite);
    source.set(5, 1, packPixel(200, 100, 50, 128));
    sceneRandom().seed(3);
    ScatterTexture t(8, 8);
    t.setSource(&source);
    t.setCount(1);
    t.setSpread({0.5f, 0.5f});
    t.generate();
    EXPECT_EQ(sceneRandom().state(), 3u);  // the first stamp draws nothing
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint32_t s = source.pixel(x, y);
            EXPECT_EQ(t.pixel(x, y), blendPixel(0, s, pixelAlpha(s) * 255 / 256)) << x << "," << y;
        }
    EXPECT_EQ(t.pixel(2, 3), packPixel(253, 253, 253, 254));
}

TEST(ScatterTexture, LaterStampsDrawThreeNumbersEach)
{
    FixedTexture source(16, 16, kWhite);
    sceneRandom().seed(11);
    ScatterTexture t(16, 16);
    t.setSource(&source);
    t.setCount(4);
    t.setSpread({2.0f, 2.0f});  // shifts beyond the image are clipped
    t.generate();
    EXPECT_EQ(sceneRandom().state(), stateAfter(11, 3 * 3));
    EXPECT_GE(pixelAlpha(t.pixel(8, 8)), 254u);  // the first stamp covers everything
}

TEST(ScatterTexture, SpreadShiftsTheStamp)
{
    // The second stamp's shift and intensity come from the shared generator:
    // replay its three draws from the same seed.
    Random probe(5);
    float r = probe.nextInRange(-1.0f, 1.0f);
    float r2 = probe.nextInRange(-1.0f, 1.0f);
    float u = probe.nextInRange(0.0f, 1.0f);
    FixedTexture source(32, 32, 0);
    source.set(16, 16, kWhite);
    ScatterTexture t(32, 32);
    t.setSource(&source);
    t.setCount(2);
    t.setSpread({0.25f, 0.25f});
    sceneRandom().seed(5);
    t.generate();
    std::int32_t ox = std::int32_t(32.0f * (0.5f + r * 0.25f) - 16.0f);
    std::int32_t oy = std::int32_t(32.0f * (0.5f + r2 * 0.25f) - 16.0f);
    std::uint32_t intensity = std::uint32_t(255 * u);
    std::uint32_t expected = blendPixel(0, kWhite, 255 * intensity / 256);
    ASSERT_NE(ox, 0);
    EXPECT_EQ(t.pixel(std::uint32_t(16 - ox), std::uint32_t(16 - oy)), expected);
    EXPECT_EQ(t.pixel(16, 16), packPixel(253, 253, 253, 254));
}

TEST(BlendTexture, OpaqueTopWinsAndTransparentTopKeepsBottom)
{
    FixedTexture bottom(4, 4, packPixel(10, 20, 30, 255));
    FixedTexture top(4, 4, 0);
    top.set(1, 1, packPixel(200, 100, 0, 255));
    BlendTexture t(4, 4);
    t.setTop(&top);
    t.setBottom(&bottom);
    t.generate();  // amount 1: a = 255, w = 254
    EXPECT_EQ(t.pixel(1, 1), blendPixel(bottom.pixel(1, 1), top.pixel(1, 1), 254));
    EXPECT_NEAR(double(pixelRed(t.pixel(1, 1))), 200.0, 2.0);
    EXPECT_EQ(t.pixel(0, 0), bottom.pixel(0, 0));

    t.setAmount(0.5f);  // a = 127, w = 255 * 127 / 256 = 126
    t.generate();
    EXPECT_EQ(t.pixel(1, 1), blendPixel(bottom.pixel(1, 1), top.pixel(1, 1), 126));
}

TEST(NormalMapTexture, FlatIsStraightUpAndEdgesWrap)
{
    FixedTexture flat(8, 4, packPixel(90, 0, 0, 255));
    NormalMapTexture n(8, 4);
    n.setSource(&flat);
    n.generate();
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(n.pixel(x, y), packPixel(127, 127, 255, 255));

    // A bright column 0: its neighbours on both sides, column 1 and (through
    // the wrap) column 7, lean away from it; columns further off stay flat.
    FixedTexture step(8, 4, 0);
    for (std::uint32_t y = 0; y < 4; ++y) step.set(0, y, packPixel(255, 0, 0, 255));
    n.setSource(&step);
    n.generate();
    EXPECT_GT(pixelRed(n.pixel(1, 2)), 127u);
    EXPECT_LT(pixelRed(n.pixel(7, 2)), 127u);
    EXPECT_EQ(pixelRed(n.pixel(7, 2)), 255 - pixelRed(n.pixel(1, 2)) - 1);
    EXPECT_EQ(n.pixel(4, 2), packPixel(127, 127, 255, 255));
    EXPECT_EQ(pixelGreen(n.pixel(1, 2)), 127u);  // no vertical gradient
}

TEST(NormalMapTexture, MayReadItself)
{
    NormalMapTexture n(4, 4);
    n.setSource(&n);
    n.generate();  // all zero: flat everywhere, each pixel from the unchanged source
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(n.pixel(x, y), packPixel(127, 127, 255, 255)) << x << "," << y;
}

TEST(GeneratorInputs, MissingOrMismatchedInputsLeaveTransparentImages)
{
    FixedTexture small(4, 4, kWhite);
    FixedTexture big(8, 8, kWhite);

    BlendTexture blend(8, 8);
    blend.setTop(&small);
    blend.setBottom(&big);
    blend.generate();
    EXPECT_EQ(blend.pixel(7, 7), 0u);

    NormalMapTexture normals(8, 8);
    normals.generate();  // no source
    EXPECT_EQ(normals.pixel(0, 0), 0u);

    // The scatter still consumes its draws so later generators are unaffected.
    sceneRandom().seed(9);
    ScatterTexture scatter(8, 8);
    scatter.setSource(&small);
    scatter.setCount(3);
    scatter.generate();
    EXPECT_EQ(scatter.pixel(0, 0), 0u);
    EXPECT_EQ(sceneRandom().state(), stateAfter(9, 6));
}

}  // namespace
}  // namespace korvo
