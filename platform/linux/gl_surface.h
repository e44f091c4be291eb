// OpenGL 4.5 core contexts for the renderer, and where their frames go: an
// SDL2 window with vertical sync, or nothing at all (EGL on Mesa's
// surfaceless platform, which needs no display). The renderer draws into its
// own off-screen back buffer either way; a window only receives a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korvo {

struct WindowRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t style = 0;  // 0 windowed, 1 exclusive full screen, 2 borderless over the screen
    bool matchDisplayMode = false;
    const char* title = "";
    const char* appId = "";  // window class
};

enum class SurfaceEvent { None, Other, Quit };

class GlSurface {
public:
    virtual ~GlSurface() = default;
    virtual bool hasWindow() const = 0;
    // Takes at most one pending event; Quit for Escape or a close request.
    virtual SurfaceEvent pollEvent() = 0;
    // Size of the window's framebuffer in pixels (0 x 0 without a window).
    virtual void drawableSize(int& width, int& height) const = 0;
    virtual void swapBuffers() = 0;
};

// A window of the requested style with a current GL 4.5 core context; null
// with the reason when there is no display or it cannot be made.
std::unique_ptr<GlSurface> openWindowSurface(const WindowRequest& request, std::string& reason);
// A current GL 4.5 core context without any surface.
std::unique_ptr<GlSurface> openHeadlessSurface(std::string& reason);

// A modal error box where a display exists; silently nothing elsewhere.
void showErrorBox(const char* caption, const char* text);

}  // namespace korvo
