// The whole show, headless at a small size: one engine is built for the suite
// (scenes, textures, programs) and frames are rendered at chosen music times.
// Its set-up and failure paths and the order of a frame's work are checked on
// the null device (show_engine_null_test.cpp).
#include "show/show_engine.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/text_backend.h"
#include "renderer/renderer.h"
#include "platform/text_backend.h"

namespace korvo {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

class ShowEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setTextBackend(linuxTextBackend());
        DisplaySettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.windowStyle = Windowed;
        settings.headless = 1;
        renderer_ = new Renderer;
        if (!renderer_->create(settings)) return;
        engine_ = new ShowEngine(renderer_);
        if (!engine_->build()) {
            delete engine_;
            engine_ = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        if (engine_ != nullptr) {
            engine_->releaseStates();
            engine_->destroy();
            delete engine_;
        }
        renderer_->destroy();
        delete renderer_;
    }
    void SetUp() override
    {
        ASSERT_NE(engine_, nullptr) << "no headless renderer: " << renderer_->failureReason();
    }

    // The back buffer after the frame at `ms`, as RGBA8 rows. The frame
    // before it is drawn first, as in a running show: a scene whose camera
    // comes after its meshes draws them with the camera of the frame before.
    static std::vector<std::uint8_t> frame(std::uint32_t ms)
    {
        if (ms >= 17) engine_->renderFrame(ms - 17, static_cast<float>(ms - 17));
        engine_->renderFrame(ms, static_cast<float>(ms));
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        renderer_->readBackBuffer(pixels.data(), pixels.size());
        return pixels;
    }

    // Mean of red + green + blue over a rectangle (fractions of the picture).
    static double brightness(const std::vector<std::uint8_t>& p, double x0 = 0, double y0 = 0,
                             double x1 = 1, double y1 = 1)
    {
        double sum = 0;
        std::size_t n = 0;
        for (auto y = std::uint32_t(y0 * kHeight); y < std::uint32_t(y1 * kHeight); ++y)
            for (auto x = std::uint32_t(x0 * kWidth); x < std::uint32_t(x1 * kWidth); ++x) {
                const std::uint8_t* px = &p[(std::size_t(y) * kWidth + x) * 4];
                sum += px[0] + px[1] + px[2];
                ++n;
            }
        return sum / n;
    }

    static Renderer* renderer_;
    static ShowEngine* engine_;
};

Renderer* ShowEngineTest::renderer_ = nullptr;
ShowEngine* ShowEngineTest::engine_ = nullptr;

TEST_F(ShowEngineTest, RenderSizeFollowsTheWindow)
{
    EXPECT_EQ(engine_->renderSize(), (Size{320, 179}));
}

TEST_F(ShowEngineTest, EveryScenePlaysAndLooksItsOwn)
{
    // The start is black: scene 1 at blend 0.
    EXPECT_LT(brightness(frame(0)), 1.0);
    EXPECT_EQ(engine_->lastScene(), 1);

    // A frame in the middle of each scene: drawn, and unlike the others.
    const std::uint32_t middles[7] = {12000, 34000, 56000, 79000, 101000, 124000, 150000};
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 7; ++i) {
        frames.push_back(frame(middles[i]));
        EXPECT_EQ(engine_->lastScene(), i + 1);
        EXPECT_GT(brightness(frames.back()), 10.0) << "scene " << i + 1;
    }
    for (int a = 0; a < 7; ++a)
        for (int b = a + 1; b < 7; ++b) {
            std::size_t differing = 0;
            for (std::size_t k = 0; k < frames[a].size(); ++k)
                differing += frames[a][k] != frames[b][k];
            EXPECT_GT(differing, frames[a].size() / 4) << "scenes " << a + 1 << " and " << b + 1;
        }
}

TEST_F(ShowEngineTest, TitleCardShowsInsideItsWindow)
{
    // The card's letters sit left of centre; compare the same region before
    // and during the overlay (both inside scene 2).
    double before = brightness(frame(27000), 0.3, 0.3, 0.7, 0.7);
    double during = brightness(frame(31000), 0.3, 0.3, 0.7, 0.7);
    EXPECT_GT(during, before + 5.0);
}

TEST_F(ShowEngineTest, AfterTheLastSceneOnlyTheChainRuns)
{
    frame(169000);
    std::vector<std::uint8_t> after = frame(170000);
    EXPECT_EQ(engine_->lastScene(), 0);
    // The last fade-out left the blend near zero, so the picture is dark.
    EXPECT_LT(brightness(after), 5.0);
}

TEST_F(ShowEngineTest, TheSameTimeRendersTheSameFrame)
{
    frame(45000);
    std::vector<std::uint8_t> a = frame(45500);
    frame(45000);
    std::vector<std::uint8_t> b = frame(45500);
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace korvo
