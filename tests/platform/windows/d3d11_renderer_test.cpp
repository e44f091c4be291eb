// The Direct3D 11 renderer's window on whatever adapter the system offers
// (llvmpipe under Wine and Xvfb): each style with its swap chain, quit
// requests from Escape and close, Alt+Enter and leaving full screen. What
// every backend does off-screen is checked by the contract cases
// (tests/renderer/contract_test.cpp), built into this program too.
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/win32_window.h"
#include "renderer/d3d11/device.h"
#include "renderer/renderer.h"

namespace korvo {
namespace {

// EnumWindows' callback: stops at this process's window of the class "korvo".
BOOL CALLBACK matchShowWindow(HWND window, LPARAM result)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process != GetCurrentProcessId() || std::wcscmp(name, L"korvo") != 0) return TRUE;
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
}

// This process's window of the class "korvo" (other programs under the same
// desktop may have their own), or null.
HWND findShowWindow()
{
    HWND found = nullptr;
    EnumWindows(matchShowWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<std::uint8_t> readBack(const Renderer& renderer)
{
    std::vector<std::uint8_t> pixels(std::size_t(renderer.width()) * renderer.height() * 4);
    EXPECT_TRUE(renderer.readBackBuffer(pixels.data(), pixels.size()));
    return pixels;
}

// --- The window and its swap chain -------------------------------------------

struct StyleCase {
    std::int32_t style;
    const char* name;
};

void PrintTo(const StyleCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(WindowStyleTest, CreatesWindowSwapChainAndClearsTheBackBuffer)
{
    const StyleCase c = GetParam();
    Renderer renderer;
    DisplaySettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.windowStyle = c.style;
    ASSERT_TRUE(renderer.create(settings)) << c.name << ": " << renderer.failureReason();
    EXPECT_TRUE(renderer.hasWindow());
    EXPECT_EQ(renderer.width(), 320u);
    EXPECT_EQ(renderer.height(), 180u);

    HWND window = findShowWindow();
    ASSERT_NE(window, nullptr);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"vantrel - now on directx 11!");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.style == Windowed);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    if (c.style == Borderless) {
        EXPECT_EQ(outer.left, 0);
        EXPECT_EQ(outer.top, 0);
        EXPECT_EQ(outer.right, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(outer.bottom, GetSystemMetrics(SM_CYSCREEN));
    } else if (c.style == Windowed) {
        EXPECT_EQ(client.right - client.left, 320);
        EXPECT_EQ(client.bottom - client.top, 180);
    }

    // The back buffer keeps the requested size in every style.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    renderer.pumpAndClear(green);
    std::vector<std::uint8_t> pixels = readBack(renderer);
    ASSERT_EQ(pixels.size(), 320u * 180u * 4u);
    for (std::size_t i : {std::size_t(0), pixels.size() / 2, pixels.size() - 4}) {
        i &= ~std::size_t(3);
        EXPECT_EQ(pixels[i], 0);
        EXPECT_EQ(pixels[i + 1], 255);
        EXPECT_EQ(pixels[i + 2], 0);
        EXPECT_EQ(pixels[i + 3], 255);
    }
    renderer.present();
    renderer.destroy();
    EXPECT_EQ(findShowWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowStyleTest,
                         ::testing::Values(StyleCase{Windowed, "windowed"},
                                           StyleCase{Fullscreen, "fullscreen"},
                                           StyleCase{Borderless, "borderless"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pumps until the renderer reports a quit request (at most a second).
bool pumpUntilQuit(Renderer& renderer)
{
    for (int i = 0; i < 200 && !renderer.quitRequested(); ++i) {
        renderer.pumpAndClear();
        if (!renderer.quitRequested()) Sleep(5);
    }
    return renderer.quitRequested();
}

TEST(WindowQuitTest, EscapeAndCloseRequestQuitAndOtherKeysDoNot)
{
    DisplaySettings settings;
    settings.width = 160;
    settings.height = 90;
    settings.windowStyle = Windowed;
    {
        Renderer renderer;
        ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();
        HWND window = findShowWindow();
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_KEYDOWN, 'A', 0);
        PostMessageW(window, WM_KEYDOWN, VK_SPACE, 0);
        for (int i = 0; i < 20; ++i) renderer.pumpAndClear();
        EXPECT_FALSE(renderer.quitRequested());
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(pumpUntilQuit(renderer));
    }
    {
        Renderer renderer;
        ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();
        HWND window = findShowWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(renderer.quitRequested());
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(pumpUntilQuit(renderer));
        // Closing destroyed the window; the renderer still runs its frames.
        EXPECT_FALSE(IsWindow(window));
        renderer.pumpAndClear();
        renderer.present();
    }
}

TEST(WindowCreateTest, AnEmptySizeFailsWithAReason)
{
    Renderer renderer;
    DisplaySettings settings;
    settings.width = 0;
    settings.height = 180;
    settings.windowStyle = Windowed;
    EXPECT_FALSE(renderer.create(settings));
    EXPECT_FALSE(renderer.failureReason().empty());
    EXPECT_EQ(renderer.device(), nullptr);
    EXPECT_EQ(findShowWindow(), nullptr);
}

TEST(WindowCreateTest, ADeviceThatCannotBeMadeLeavesNothingBehind)
{
    // A back buffer larger than any Direct3D 11 texture may be. (Wine makes
    // swap chains of that size, so only the off-screen path fails here.)
    {
        Renderer renderer;
        DisplaySettings settings;
        settings.width = 40000;
        settings.height = 8;
        settings.headless = 1;
        EXPECT_FALSE(renderer.create(settings));
        EXPECT_FALSE(renderer.failureReason().empty());
        EXPECT_EQ(renderer.device(), nullptr);
        EXPECT_FALSE(renderer.hasWindow());
        EXPECT_EQ(findShowWindow(), nullptr);
        renderer.pumpAndClear();
        renderer.present();
        std::uint8_t pixel[4];
        EXPECT_FALSE(renderer.readBackBuffer(pixel, 4));
    }
}

TEST(WindowCreateTest, FitDesktopPicksA16By9ClientArea)
{
    Renderer renderer;
    DisplaySettings settings;
    settings.width = 100;
    settings.height = 100;
    settings.windowStyle = Windowed;
    settings.fitDesktop = 1;
    ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();
    EXPECT_EQ(renderer.width() % 16, 0u);
    EXPECT_EQ(renderer.width() / 16 * 9, renderer.height());
    EXPECT_GT(renderer.width(), 100u);
    RECT client{};
    GetClientRect(findShowWindow(), &client);
    EXPECT_EQ(std::uint32_t(client.right), renderer.width());
    EXPECT_EQ(std::uint32_t(client.bottom), renderer.height());
}

// Clears to green, checks the back buffer's size and first texel, presents;
// false when the renderer ended the show.
bool greenFrame(Renderer& renderer)
{
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    renderer.pumpAndClear(green);
    if (renderer.quitRequested()) return false;
    std::vector<std::uint8_t> pixels = readBack(renderer);
    EXPECT_EQ(pixels.size(), std::size_t(320) * 180 * 4);
    EXPECT_EQ(pixels[1], 255);
    renderer.present();
    return !renderer.quitRequested();
}

// Alt+Enter is the window's toggle: it enters exclusive full screen from a
// window and leaves it again, the buffers are resized after each change and
// frames keep presenting at the back buffer's size.
TEST(WindowFullscreenTest, AltEnterTogglesFullScreenAndFramesKeepPresenting)
{
    Renderer renderer;
    DisplaySettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.windowStyle = Windowed;
    ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();
    GpuDevice* device = renderer.device();
    HWND window = findShowWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(device->fullscreen());
    const LPARAM altHeld = LPARAM(1) << 29;
    for (bool expected : {true, false}) {
        PostMessageW(window, WM_SYSKEYDOWN, VK_RETURN, altHeld);
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(greenFrame(renderer)) << renderer.failureReason();
        EXPECT_EQ(device->fullscreen(), expected);
    }
    // A held key's repeats toggle nothing.
    PostMessageW(window, WM_SYSKEYDOWN, VK_RETURN, altHeld | (LPARAM(1) << 30));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(greenFrame(renderer));
    EXPECT_FALSE(device->fullscreen());
    EXPECT_FALSE(renderer.quitRequested());
    EXPECT_TRUE(renderer.failureReason().empty());
}

// The full-screen style enters full screen after a windowed creation; the
// swap chain leaves it before it is released (also when Alt+Enter entered it
// from another style), and the display mode is the desktop's again.
TEST(WindowFullscreenTest, FullScreenIsLeftBeforeTheSwapChainIsReleased)
{
    DEVMODEW before{};
    before.dmSize = sizeof before;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &before));
    for (std::int32_t style : {Fullscreen, Borderless}) {
        Renderer renderer;
        DisplaySettings settings;
        settings.width = 320;
        settings.height = 180;
        settings.windowStyle = style;
        ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();
        if (style == Borderless)
            PostMessageW(findShowWindow(), WM_SYSKEYDOWN, VK_RETURN, LPARAM(1) << 29);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(greenFrame(renderer)) << renderer.failureReason();
        EXPECT_TRUE(renderer.device()->fullscreen()) << style;
        renderer.destroy();
        EXPECT_EQ(findShowWindow(), nullptr);
        DEVMODEW after{};
        after.dmSize = sizeof after;
        ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &after));
        EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth) << style;
        EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight) << style;
    }
}

}  // namespace
}  // namespace korvo
