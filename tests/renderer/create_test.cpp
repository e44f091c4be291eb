// Creating and destroying the Renderer, including the ways it can fail and
// how a failure is reported. No display is needed (nor used).
#include <unistd.h>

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

// A display number no X server answers on: no socket or lock file.
std::string unusedDisplay()
{
    for (int n = 900; n < 1000; ++n) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
            return ":" + number;
    }
    return ":999";
}

std::string reported(const Renderer& renderer)
{
    ::testing::internal::CaptureStderr();
    reportCreateFailure(renderer);
    return ::testing::internal::GetCapturedStderr();
}

TEST(RendererCreate, FailuresAreReportedAndDestroyStaysValid)
{
    // A device failure: the window/device message with the reason.
    Renderer renderer;
    EXPECT_FALSE(renderer.create(headless(0, 4)));
    EXPECT_FALSE(renderer.failureReason().empty());
    EXPECT_FALSE(renderer.noDisplay());
    std::string printed = reported(renderer);
    EXPECT_NE(printed.find("Error creating Korvo window / D3D11 device!"), std::string::npos);
    EXPECT_NE(printed.find(renderer.failureReason()), std::string::npos);
    renderer.destroy();

    // No display at all, or one that cannot be opened: that one line only.
    const std::string unreachable = unusedDisplay();
    struct Case {
        const char* x11;
        const char* wayland;
        std::string line;
    } cases[] = {
        {nullptr, nullptr, "korvo: no display\n"},
        {"", "", "korvo: no display\n"},
        {unreachable.c_str(), nullptr, "korvo: cannot open display " + unreachable + "\n"},
    };
    for (const Case& c : cases) {
        if (c.x11)
            setenv("DISPLAY", c.x11, 1);
        else
            unsetenv("DISPLAY");
        if (c.wayland)
            setenv("WAYLAND_DISPLAY", c.wayland, 1);
        else
            unsetenv("WAYLAND_DISPLAY");
        for (std::int32_t style : {Windowed, Fullscreen, Borderless}) {
            DisplaySettings window;
            window.width = 64;
            window.height = 32;
            window.windowStyle = style;
            window.fitDesktop = style == Windowed;
            EXPECT_FALSE(renderer.create(window));
            EXPECT_TRUE(renderer.noDisplay()) << renderer.failureReason();
            EXPECT_EQ(renderer.device(), nullptr);
            EXPECT_EQ(reported(renderer), c.line) << style;
            renderer.destroy();
        }
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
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
