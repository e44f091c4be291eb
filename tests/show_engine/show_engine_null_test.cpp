// The show engine's logic on the null device (renderer/null): set-up and its
// failure paths, which scene the timeline draws, and the order a frame's work
// reaches the renderer. Pixels are checked on the real backend
// (show_engine_test.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/text_backend.h"
#include "platform/text_backend.h"
#include "renderer/null/device.h"
#include "renderer/renderer.h"
#include "show/show_engine.h"

namespace korvo {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

bool createRenderer(Renderer& renderer)
{
    setTextBackend(linuxTextBackend());
    DisplaySettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.windowStyle = Windowed;
    settings.headless = 1;
    return renderer.create(settings);
}

std::size_t count(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The index of the first call starting with `prefix` at or after `from`, or
// calls.size().
std::size_t find(const std::vector<std::string>& calls, const std::string& prefix,
                 std::size_t from = 0)
{
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
}

TEST(ShowEngineBuild, BuildsEverythingAndShowsEightLoadingFrames)
{
    Renderer renderer;
    ASSERT_TRUE(createRenderer(renderer));
    GpuDevice& device = *renderer.device();
    ShowEngine engine(&renderer);
    ASSERT_TRUE(engine.build());
    EXPECT_EQ(engine.renderSize(), (Size{320, 179}));
    EXPECT_EQ(device.attempts(NullCreation::DepthBuffer), 1u);
    // Eight targets of the engine's own, and those of the scenes' passes.
    EXPECT_GE(device.attempts(NullCreation::RenderTarget), 8u);
    EXPECT_GT(device.attempts(NullCreation::Shader), 0u);
    EXPECT_EQ(device.attempts(NullCreation::Sampler), 2u);
    EXPECT_EQ(count(device.calls(), "present"), 8u);
    engine.releaseStates();
    engine.destroy();
}

// When the device cannot make the depth buffer or any one of the eight
// render targets (out of memory at a large size), the build stops there:
// every target is still tried, but no program is compiled and no loading
// frame is shown, so no black frames follow.
TEST(ShowEngineBuild, FailsWhenTheRenderTargetsCannotBeCreated)
{
    struct Case {
        NullCreation kind;
        std::uint32_t nth;
    };
    std::vector<Case> cases = {{NullCreation::DepthBuffer, 1}};
    for (std::uint32_t n = 1; n <= 8; ++n) cases.push_back({NullCreation::RenderTarget, n});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == NullCreation::DepthBuffer ? "depth buffer"
                                                                     : "render target ") +
                     (c.kind == NullCreation::DepthBuffer ? "" : std::to_string(c.nth)));
        Renderer renderer;
        ASSERT_TRUE(createRenderer(renderer));
        GpuDevice& device = *renderer.device();
        device.failCreation(c.kind, c.nth);
        ShowEngine engine(&renderer);
        EXPECT_FALSE(engine.build());
        EXPECT_EQ(device.attempts(NullCreation::DepthBuffer), 1u);
        EXPECT_EQ(device.attempts(NullCreation::RenderTarget), 8u);
        EXPECT_EQ(device.attempts(NullCreation::Shader), 0u);
        EXPECT_EQ(count(device.calls(), "present"), 0u);
        engine.releaseStates();
        engine.destroy();
    }
}

class ShowEngineTimeline : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        renderer_ = new Renderer;
        if (!createRenderer(*renderer_)) return;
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
        delete renderer_;
    }
    void SetUp() override { ASSERT_NE(engine_, nullptr); }

    // The calls of the frame at `ms`, after the frame before it.
    static std::vector<std::string> frame(std::uint32_t ms)
    {
        if (ms >= 17) engine_->renderFrame(ms - 17, static_cast<float>(ms - 17));
        renderer_->device()->clearCalls();
        engine_->renderFrame(ms, static_cast<float>(ms));
        return renderer_->device()->calls();
    }

    static Renderer* renderer_;
    static ShowEngine* engine_;
};

Renderer* ShowEngineTimeline::renderer_ = nullptr;
ShowEngine* ShowEngineTimeline::engine_ = nullptr;

TEST_F(ShowEngineTimeline, EachSceneInItsSpanAndNoneAfterTheLast)
{
    struct Case {
        std::uint32_t ms;
        int scene;
    };
    const Case cases[] = {{0, 1},      {12000, 1},  {34000, 2},  {56000, 3},  {79000, 4},
                          {101000, 5}, {124000, 6}, {150000, 7}, {170000, 0}};
    for (const Case& c : cases) {
        frame(c.ms);
        EXPECT_EQ(engine_->lastScene(), c.scene) << "at " << c.ms << " ms";
    }
}

// A frame fills the three scene targets with the depth buffer, then runs the
// chain's compute passes in their order, and ends with the blit's draw into
// the back buffer.
TEST_F(ShowEngineTimeline, AFrameDrawsTheSceneThenTheChainInOrderThenTheBlit)
{
    const std::vector<std::string> calls = frame(34000);
    const std::size_t sceneTargets = find(calls, "targets ");
    ASSERT_LT(sceneTargets, calls.size());
    EXPECT_NE(calls[sceneTargets].find(" with depth"), std::string::npos) << calls[sceneTargets];
    const std::size_t sceneDraw = find(calls, "draw", sceneTargets);
    const std::size_t firstDispatch = find(calls, "dispatch ");
    ASSERT_LT(sceneDraw, calls.size());
    EXPECT_LT(sceneDraw, firstDispatch);

    std::vector<std::string> passes;
    std::size_t lastDispatch = 0, lastBackBuffer = 0, lastDraw = 0, blit = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("bind Compute ", 0) == 0) passes.push_back(calls[i].substr(13));
        if (calls[i].rfind("dispatch ", 0) == 0) lastDispatch = i;
        if (calls[i].rfind("target back buffer", 0) == 0) lastBackBuffer = i;
        if (calls[i].rfind("draw", 0) == 0) lastDraw = i;
        if (calls[i] == "bind Pixel blit_program.hlsl") blit = i;
    }
    const std::vector<std::string> order = {
        "reflection_pass.hlsl", "anti_alias_pass.hlsl", "blur_pass.hlsl", "blur_pass.hlsl",
        "blur_pass.hlsl",       "tint_pass.hlsl",       "sharpen_pass.hlsl", "film_pass.hlsl",
        "bend_pass.hlsl"};
    EXPECT_EQ(passes, order);
    EXPECT_LT(lastDispatch, blit);
    EXPECT_LT(blit, lastDraw);
    // The back buffer is the target the blit draws into.
    EXPECT_LT(lastBackBuffer, lastDraw);
    for (std::size_t i = lastBackBuffer + 1; i < lastDraw; ++i)
        EXPECT_NE(calls[i].rfind("target", 0), 0u) << calls[i];
    EXPECT_EQ(calls[lastDraw], "draw 4");  // the full-screen quad
    EXPECT_EQ(count(calls, "present"), 0u);  // the caller presents
}

}  // namespace
}  // namespace korvo
