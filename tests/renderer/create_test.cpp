// Creating and destroying the Renderer, including the ways it can fail and
// how a failure is reported. No display is needed.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

DisplaySettings headless(std::uint32_t width, std::uint32_t height)
{
    DisplaySettings s;
    s.width = width;
    s.height = height;
    s.headless = 1;
    return s;
}

TEST(RendererCreate, HeadlessGivesTheRequestedBackBuffer)
{
    Renderer renderer;
    ASSERT_TRUE(renderer.create(headless(7, 5))) << renderer.failureReason();
    EXPECT_EQ(renderer.width(), 7u);
    EXPECT_EQ(renderer.height(), 5u);
    EXPECT_FALSE(renderer.hasWindow());
    EXPECT_TRUE(renderer.failureReason().empty());
    renderer.destroy();
    EXPECT_EQ(renderer.device(), nullptr);
    renderer.destroy();  // twice is fine
}

TEST(RendererCreate, CanBeCreatedAgainAfterDestroy)
{
    Renderer renderer;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(renderer.create(headless(4, 4))) << renderer.failureReason();
        RenderTarget target(&renderer);
        EXPECT_TRUE(target.create(4, 4, FormatR32G32B32A32Float, 0));
        target.setAsTarget();
        target.clear(1, 1, 1, 1);
        // The target goes before the renderer, as the show tears down.
    }
}

TEST(RendererCreate, FailuresAreReportedAndDestroyStaysValid)
{
    Renderer renderer;
    EXPECT_FALSE(renderer.create(headless(0, 4)));
    EXPECT_FALSE(renderer.failureReason().empty());
    renderer.destroy();

    // A window without any display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    DisplaySettings windowed;
    windowed.width = 64;
    windowed.height = 32;
    windowed.windowStyle = Windowed;
    EXPECT_FALSE(renderer.create(windowed));
    EXPECT_NE(renderer.failureReason().find("display"), std::string::npos)
        << renderer.failureReason();
    EXPECT_EQ(renderer.device(), nullptr);

    ::testing::internal::CaptureStderr();
    reportCreateFailure(renderer);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Error creating Korvo window / D3D11 device!"), std::string::npos);
    EXPECT_NE(printed.find(renderer.failureReason()), std::string::npos);
    renderer.destroy();
}

TEST(RendererCreate, ObjectsWithoutADeviceDoNothing)
{
    Renderer renderer;  // never created
    GpuTexture texture(&renderer);
    EXPECT_FALSE(texture.create(4, 4, FormatR8G8B8A8Unorm, 0, nullptr));
    ComputeShader shader(&renderer);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(shader.compile("[numthreads(1,1,1)] void main() {}", ShaderStage::kZeroTerminated,
                                "main", "orphan"));
    ::testing::internal::GetCapturedStderr();
    shader.dispatch();
    renderer.pumpAndClear();
    renderer.bindBackBuffer();
    renderer.present();
    EXPECT_FALSE(renderer.readBackBuffer(nullptr, 0));
}

}  // namespace
}  // namespace korvo
