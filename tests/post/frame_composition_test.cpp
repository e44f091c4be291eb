// The frame chain on llvmpipe: each step reads and writes the targets it
// should, with the frame's values, checked against the CPU references one
// step at a time; the whole chain equals its steps and repeats exactly.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "image_compare.h"
#include "post_fixtures.h"
#include "post_gpu.h"
#include "post_reference.h"
#include "show/frame_composition.h"
#include "show/render_size.h"

namespace korvo {
namespace {

using reference::F2;
using reference::F4;
using reference::Image;
using reference::imagesNear;

TEST(BlitSizes, RenderSizeOverWindowSize)
{
    struct Case {
        std::uint32_t windowWidth, windowHeight;
        float x, y;
    };
    const Case cases[] = {
        {2560, 1080, 0.75f, 1.0f},        // bars left and right
        {1920, 1200, 1.0f, 0.89916667f},  // bars above and below (1920 x 1079)
        {1920, 1080, 1.0f, 1079.0f / 1080.0f},
    };
    for (const Case& c : cases) {
        Size render = renderSize(c.windowWidth, c.windowHeight);
        Vector2 sizes = blitSizes(render.width, render.height, c.windowWidth, c.windowHeight);
        EXPECT_FLOAT_EQ(sizes.x, c.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(sizes.y, c.y) << c.windowWidth << "x" << c.windowHeight;
    }
}

// The show's objects at a small window size, around a fixture scene.
class FrameChainTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kWindowWidth = 64, kWindowHeight = 40;

    void SetUp() override
    {
        ASSERT_TRUE(gpu.create(kWindowWidth, kWindowHeight)) << gpu.failure;
        targets.create(gpu, kWindowWidth, kWindowHeight);

        // The title card is an 8-bit texture of its own size; its float
        // twin feeds the reference.
        const int cardWidth = 40, cardHeight = 22;
        std::vector<std::uint8_t> bytes(cardWidth * cardHeight * 4);
        card = Image(cardWidth, cardHeight);
        for (int i = 0; i < cardWidth * cardHeight; ++i)
            for (int c = 0; c < 4; ++c) {
                bytes[i * 4 + c] = std::uint8_t((i * 37 + c * 71 + (i / cardWidth) * 13) % 256);
                card.texels[i][c] = bytes[i * 4 + c] / 255.0f;
            }
        titleCard = std::make_unique<GpuTexture>(&gpu.renderer);
        titleCard->create(cardWidth, cardHeight, FormatR8G8B8A8Unorm, 0, bytes.data());

        objects = targets.objects(gpu, titleCard.get());
        parameters.blend = 0.8f;
        parameters.reflectionAlpha = 0.5f;
    }

    ChainFrame frameAt(std::uint32_t ms)
    {
        return {ms, float(ms), &parameters, &targets.camera, kWindowWidth, kWindowHeight};
    }

    PostGpu gpu;  // first: destroyed last
    PostChainTargets targets;
    Image card;
    std::unique_ptr<GpuTexture> titleCard;
    PostChainObjects objects{};
    FrameParameters parameters;
    // Short names for the fixture scene and its render size.
    const Size& render = targets.render;
    const reference::ReflectionScene& scene = targets.scene;
};

TEST_F(FrameChainTest, EachStepReadsAndWritesItsTargets)
{
    const int w = int(render.width), h = int(render.height);
    FrameComposer composer(&gpu.renderer, objects);
    ChainFrame frame = frameAt(31000);  // title card shown at full blend
    gpu.renderer.pumpAndClear();
    gpu.renderer.bindBackBuffer();

    composer.reflect(frame);
    Image reflected = readBack(*targets.postB);
    reference::ReflectionParams params = scene.params;
    params.alpha = parameters.reflectionAlpha;
    params.stepSize = 1.0f;
    params.fadeBias = 8.0f;
    EXPECT_TRUE(imagesNear(
        reflected, reference::reflection(scene.colour, scene.positionDepth, scene.normal, params),
        2e-4f));

    composer.antiAlias();
    Image antiAliased = readBack(*targets.postA);
    EXPECT_TRUE(imagesNear(antiAliased, reference::antiAlias(reflected), 1e-4f));

    composer.overlay(frame);
    Image overlaid = readBack(*targets.postA);
    // The card is 8-bit: the sampler filters it in 8-bit steps.
    EXPECT_TRUE(imagesNear(overlaid, reference::overlayAtFullBlend(card, antiAliased, 31000.0f),
                           2.0f / 255.0f));

    composer.bindBackBuffer();
    composer.blurLevels();
    Image levels[3];
    const Image* input = &overlaid;
    for (int i = 0; i < 3; ++i) {
        levels[i] = readBack(*targets.blur[i]);
        EXPECT_TRUE(imagesNear(
            levels[i], reference::blur(*input, levels[i].width, levels[i].height, 0.01f * (i + 1)),
            1e-5f))
            << "level " << i + 1;
        input = &levels[i];
    }

    composer.tintAndCombine(frame);
    Image tinted = readBack(*targets.postB);
    const Vector4& t = parameters.tint;
    EXPECT_TRUE(imagesNear(tinted, reference::tint(overlaid, levels[2], w, h, {t.x, t.y, t.z, t.w}),
                           1e-5f));

    composer.sharpen();
    Image sharpened = readBack(*targets.postA);
    EXPECT_TRUE(imagesNear(sharpened, reference::sharpen(tinted, 0.1f), 1e-5f));

    composer.film(frame);
    Image filmed = readBack(*targets.postB);
    reference::FilmParams film;  // the show's values
    film.noiseTime = 310.0f;
    reference::FilmParams noNoise = film;
    noNoise.noiseStrength = 0.0f;
    Image withoutNoise = reference::film(sharpened, noNoise);
    // The noise multiplies each texel's colour by one factor in 0.7 .. 1
    // (strength 0.3), the same for the three channels.
    int checked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float factor = -1.0f;
            for (int c = 0; c < 3; ++c) {
                float clean = withoutNoise.at(x, y)[c];
                if (clean < 0.05f || clean > 0.95f) continue;  // too dark to tell, or clamped
                float ratio = filmed.at(x, y)[c] / clean;
                EXPECT_GE(ratio, 0.7f - 1e-3f) << x << "," << y;
                EXPECT_LE(ratio, 1.0f + 1e-3f) << x << "," << y;
                if (factor >= 0.0f) {
                    EXPECT_NEAR(ratio, factor, 1e-3f) << x << "," << y;
                }
                factor = ratio;
                ++checked;
            }
            EXPECT_EQ(filmed.at(x, y).a, withoutNoise.at(x, y).a);
        }
    EXPECT_GT(checked, w * h / 4);

    composer.bend();
    Image bent = readBack(*targets.postA);
    EXPECT_TRUE(imagesNear(bent, reference::bend(filmed, 0.04f, 0.01f), 1e-5f));

    composer.blit(frame);
    Image window = readBackBuffer(gpu.renderer);
    Vector2 sizes = blitSizes(render.width, render.height, kWindowWidth, kWindowHeight);
    Image expected =
        reference::blit(bent, Image(int(kWindowWidth), int(kWindowHeight), {0, 0, 0, 1}),
                        {sizes.x, sizes.y}, parameters.blend);
    auto onEdge = [&](int x, int y) {
        return reference::onBlitEdge(x, y, int(kWindowWidth), int(kWindowHeight),
                                     {sizes.x, sizes.y});
    };
    EXPECT_TRUE(imagesNear(window, expected, 1.01f / 255.0f, 4, onEdge));
}

TEST_F(FrameChainTest, OutsideItsWindowTheOverlayLeavesTheImage)
{
    FrameComposer composer(&gpu.renderer, objects);
    for (std::uint32_t ms : {28234u, 33882u, 100000u}) {
        ChainFrame frame = frameAt(ms);
        composer.reflect(frame);
        composer.antiAlias();
        Image before = readBack(*targets.postA);
        composer.overlay(frame);
        EXPECT_TRUE(imagesNear(readBack(*targets.postA), before, 0.0f)) << ms;
    }
}

TEST_F(FrameChainTest, TheWholeChainEqualsItsStepsAndRepeatsExactly)
{
    FrameComposer composer(&gpu.renderer, objects);
    auto runSteps = [&](const ChainFrame& frame) {
        composer.reflect(frame);
        composer.antiAlias();
        composer.overlay(frame);
        composer.bindBackBuffer();
        composer.blurLevels();
        composer.tintAndCombine(frame);
        composer.sharpen();
        composer.film(frame);
        composer.bend();
        composer.blit(frame);
    };
    for (std::uint32_t ms : {30000u, 120000u}) {
        ChainFrame frame = frameAt(ms);
        gpu.renderer.pumpAndClear();
        gpu.renderer.bindBackBuffer();
        runSteps(frame);
        Image stepwise = readBackBuffer(gpu.renderer);
        Image stepwiseA = readBack(*targets.postA);

        for (int repeat = 0; repeat < 2; ++repeat) {
            gpu.renderer.pumpAndClear();
            gpu.renderer.bindBackBuffer();
            composer.compose(frame);
            EXPECT_TRUE(imagesNear(readBackBuffer(gpu.renderer), stepwise, 0.0f)) << ms;
            EXPECT_TRUE(imagesNear(readBack(*targets.postA), stepwiseA, 0.0f)) << ms;
        }
        // Something of the scene reaches the window.
        float total = 0.0f;
        for (const F4& p : stepwise.texels) total += p.r + p.g + p.b;
        EXPECT_GT(total, 10.0f);
    }
}

TEST_F(FrameChainTest, BlurLevelsOfAnOddSizedImageCoverEveryTexel)
{
    // A 1079-row picture halves to 539, 269 and 134 rows; a narrow one keeps
    // the test quick. Sentinels show any texel a dispatch missed.
    Size picture{16, 1079};
    std::array<Size, 3> sizes = blurSizes(picture);
    EXPECT_EQ(sizes[0].height, 539u);
    EXPECT_EQ(sizes[1].height, 269u);
    EXPECT_EQ(sizes[2].height, 134u);

    Image source = reference::patternImage(int(picture.width), int(picture.height), 1.0f, 9);
    auto tall = makeTarget(gpu.renderer, int(picture.width), int(picture.height));
    // Fill the target through the sharpen pass at strength 0, which copies.
    auto sourceTexture = makeTexture(gpu.renderer, source);
    gpu.sharpenPass.setFloat("fStrength", 0.0f);
    gpu.sharpenPass.setTexture("gInputBuffer", sourceTexture.get());
    gpu.sharpenPass.setOutput("gOutputBuffer", tall.get());
    gpu.sharpenPass.dispatch();
    gpu.sharpenPass.setOutput("gOutputBuffer", nullptr);
    gpu.sharpenPass.setTexture("gInputBuffer", nullptr);
    ASSERT_TRUE(imagesNear(readBack(*tall), source, 0.0f));

    std::unique_ptr<RenderTarget> levels[3];
    RenderTarget* list[4] = {};
    for (int i = 0; i < 3; ++i) {
        levels[i] =
            makeTarget(gpu.renderer, int(sizes[i].width), int(sizes[i].height), {-7, -7, -7, -7});
        list[i] = levels[i].get();
    }
    PostChainObjects tallObjects = objects;
    tallObjects.postA = tall.get();
    tallObjects.blurList = list;
    FrameComposer composer(&gpu.renderer, tallObjects);
    composer.blurLevels();

    Image input = source;
    for (int i = 0; i < 3; ++i) {
        Image level = readBack(*levels[i]);
        EXPECT_EQ(level.height, int(sizes[i].height));
        EXPECT_TRUE(imagesNear(
            level, reference::blur(input, level.width, level.height, 0.01f * (i + 1)), 1e-5f))
            << "level " << i + 1;
        input = level;
    }
}

}  // namespace
}  // namespace korvo
