// The null device (renderer/null) and, through its record of calls, the
// platform-free bodies in renderer/: what reaches a backend, and when
// nothing does. No GPU is needed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/null/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

// Each test gets its own 8 by 4 headless renderer and the device it made. That device keeps a
// record of the calls that reach it, which takeCalls reads.
class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplaySettings settings;
        settings.width = 8;
        settings.height = 4;
        settings.headless = 1;
        ASSERT_TRUE(renderer_.create(settings));
        device_ = renderer_.device();
        // Drops the calls made while creating the renderer, so each test sees only its own.
        device_->clearCalls();
    }

    // The calls recorded since the last look, then forgotten.
    std::vector<std::string> takeCalls()
    {
        // Copies the record before clearing it, so the next takeCalls starts from empty.
        std::vector<std::string> calls = device_->calls();
        device_->clearCalls();
        return calls;
    }

    Renderer renderer_;
    GpuDevice* device_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(NullDeviceTest, TheNthCreationOfAKindFailsAndNoOther)
{
    // Counts creations of render targets only. The 2nd one fails, so a and c succeed on either
    // side of b, and the plain texture neither counts nor fails.
    device_->failCreation(NullCreation::RenderTarget, 2);
    RenderTarget a(&renderer_), b(&renderer_), c(&renderer_);
    GpuTexture plain(&renderer_);
    EXPECT_TRUE(plain.create(4, 4, FormatR8G8B8A8Unorm, 0, nullptr));  // another kind
    EXPECT_TRUE(a.create(4, 4, FormatR32G32B32A32Float, 0));
    EXPECT_FALSE(b.create(4, 4, FormatR32G32B32A32Float, 0));
    // A failed creation leaves no render-target view behind.
    EXPECT_EQ(b.renderTargetView(), nullptr);
    EXPECT_TRUE(c.create(4, 4, FormatR32G32B32A32Float, 0));
    // Three render-target attempts and one texture attempt: creating a RenderTarget counts only
    // under its own kind, not also as a texture.
    EXPECT_EQ(device_->attempts(NullCreation::RenderTarget), 3u);
    EXPECT_EQ(device_->attempts(NullCreation::Texture), 1u);

    device_->failCreation(NullCreation::Sampler, 1);
    Sampler first(&renderer_), second(&renderer_);
    EXPECT_FALSE(first.create(clampLinearSamplerDescription()));
    EXPECT_TRUE(second.create(clampLinearSamplerDescription()));

    device_->failCreation(NullCreation::BlendState, 1);
    BlendState blend(&renderer_);
    EXPECT_FALSE(blend.create(alphaBlendDescription()));
    // The same object, created again after a failure, succeeds, because only the 1st blend-state
    // creation was told to fail.
    EXPECT_TRUE(blend.create(alphaBlendDescription()));
}

TEST_F(NullDeviceTest, ACreateToldToFailGivesItsReasonOnce)
{
    // Set before the Renderer exists and used by the next create() alone. The first create fails
    // with this reason and leaves no device; the second succeeds.
    GpuDevice::failNextCreate("no adapter");
    Renderer renderer;
    DisplaySettings settings;
    settings.headless = 1;
    EXPECT_FALSE(renderer.create(settings));
    EXPECT_EQ(renderer.failureReason(), "no adapter");
    EXPECT_EQ(renderer.device(), nullptr);
    EXPECT_TRUE(renderer.create(settings));
}

TEST_F(NullDeviceTest, ClearsReachTheBackendOnlyForWhatWasMade)
{
    // Objects that were never created send nothing to the backend when cleared.
    RenderTarget unmade(&renderer_);
    unmade.clear(1, 0, 0, 1);
    unmade.clearUnorderedAccess(1, 0, 0, 1);
    DepthBuffer unmadeDepth(&renderer_);
    unmadeDepth.clear(1.0f);
    EXPECT_EQ(takeCalls(), Calls{});

    RenderTarget target(&renderer_);
    ASSERT_TRUE(target.create(4, 4, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess));
    DepthBuffer depth(&renderer_);
    ASSERT_TRUE(depth.create(4, 4, 0, 0, nullptr));
    target.clear(1, 0, 0, 1);
    target.clearUnorderedAccess(0, 0, 0, 0);
    depth.clear(2.0f);   // clamped to 1
    depth.clear(-1.0f);  // clamped to 0
    // The native names identify each object in the recorded calls.
    const std::string t = std::to_string(target.native()->name);
    const std::string d = std::to_string(depth.native()->name);
    EXPECT_EQ(takeCalls(), (Calls{"clear target " + t, "clear output " + t,
                                  "clear depth " + d + " to 1", "clear depth " + d + " to 0"}));
}

TEST_F(NullDeviceTest, StatesReadBackAndStagesGoThroughTheirChecks)
{
    BlendState alpha(&renderer_), unmade(&renderer_);
    ASSERT_TRUE(alpha.create(alphaBlendDescription()));
    RasterDescription noCull;
    noCull.cullMode = CullNone;
    RasterState raster(&renderer_);
    ASSERT_TRUE(raster.create(noCull));
    renderer_.setBlendState(&alpha);
    renderer_.setBlendState(&unmade);  // not created: the default
    renderer_.setBlendState(nullptr);
    renderer_.setRasterState(&raster);
    renderer_.setRasterState(nullptr);
    // A state that was never created and a null state both give blend off. A null raster state
    // restores back-face culling.
    EXPECT_EQ(takeCalls(), (Calls{"blend on", "blend off", "blend off",
                                  "raster cull " + std::to_string(CullNone),
                                  "raster cull " + std::to_string(CullBack)}));

    std::vector<std::uint8_t> pixels(8 * 4 * 4, 7);
    // Four bytes short of 8 * 4 * 4 = 128, the read fails and leaves the buffer untouched, still
    // 7. With the full size it succeeds and writes zeros.
    EXPECT_FALSE(renderer_.readBackBuffer(pixels.data(), pixels.size() - 4));
    EXPECT_EQ(pixels[0], 7);
    EXPECT_TRUE(renderer_.readBackBuffer(pixels.data(), pixels.size()));
    EXPECT_EQ(pixels[0], 0);

    // A program without a geometry stage clears that stage; names the
    // compiled stage does not declare bind nothing.
    ShaderProgram program(&renderer_);
    ASSERT_TRUE(program.compile("text", 4, StagePixel | StageVertex, "quad"));
    program.setSampler("smp", nullptr);
    program.setTexture("texInput", nullptr);
    program.bind();
    // The setSampler and setTexture calls add nothing to the record. bind goes pixel, then vertex,
    // then geometry set to none.
    EXPECT_EQ(takeCalls(), (Calls{"bind Pixel quad", "bind Vertex quad", "bind Geometry none"}));

    // Dispatch binds the compute stage first; with no output the groups are 0.
    ComputeShader pass(&renderer_);
    pass.setOutput("gOutputBuffer", nullptr);
    // The pass was never compiled, so the compute stage is bound as none before a dispatch of 0
    // groups in each direction.
    pass.dispatch();
    EXPECT_EQ(takeCalls(), (Calls{"bind Compute none", "dispatch 0 0 0"}));
}

TEST(NullDevice, WithoutADeviceNothingReachesTheBackend)
{
    Renderer renderer;  // never created
    RenderTarget target(&renderer);
    // With no device, every call below is expected to do nothing: create fails, the clear and the
    // blend state are dropped, the read fails, and clearing a stage leaves the device null.
    EXPECT_FALSE(target.create(4, 4, FormatR32G32B32A32Float, 0));
    target.clear(0, 0, 0, 0);
    renderer.setBlendState(nullptr);
    std::uint8_t pixel[4];
    EXPECT_FALSE(renderer.readBackBuffer(pixel, 0));
    PixelShader stage(&renderer);
    stage.bind();
    ShaderStage::clearStage(&renderer, ShaderKind::Geometry);
    EXPECT_EQ(renderer.device(), nullptr);
}

}  // namespace
}  // namespace korvo
