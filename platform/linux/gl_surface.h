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
    // Windowed: ignore width and height and open the largest 16:9 client area
    // that fits the desktop's usable area with the window's frame; the size
    // chosen is written back into width and height.
    bool fitDesktop = false;
    const char* title = "";
    const char* appId = "";  // window class
};

enum class SurfaceEvent { None, Other, Quit, Key };

// The keys the live show answers to besides Escape.
enum class SurfaceKey { None, Space, Left, Right, PageUp, PageDown, Home };

class GlSurface {
public:
    virtual ~GlSurface() = default;
    virtual bool hasWindow() const = 0;
    // Takes at most one pending event; Quit for Escape or a close request,
    // Key (with `key` set) for a press of one of the SurfaceKey keys.
    virtual SurfaceEvent pollEvent(SurfaceKey& key) = 0;
    // The window's title (nothing without a window).
    virtual void setTitle(const char* title) = 0;
    // Size of the window's framebuffer in pixels (0 x 0 without a window).
    virtual void drawableSize(int& width, int& height) const = 0;
    virtual void swapBuffers() = 0;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The largest exact 16:9 size (16n x 9n) inside width x height; 0 x 0 when
// not even 16 x 9 fits.
PixelSize largest16x9(int width, int height);

struct PixelRect {
    int x = 0;
    int y = 0;  // from the top
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a width x height picture goes in an area of areaWidth x areaHeight
// when scaled with its aspect kept: as large as fits, centred, each side
// rounded to the nearest pixel. The whole area when the aspects match.
PixelRect aspectFit(int width, int height, int areaWidth, int areaHeight);

// Starts SDL's video subsystem on the window system the environment names
// (DISPLAY: X11, WAYLAND_DISPLAY: Wayland), or on the driver SDL_VIDEODRIVER
// names. On failure `reason` is one line; `noDisplay` tells that no display
// could be reached ("no display", "cannot open display :1") rather than that
// SDL itself failed.
bool startVideo(std::string& reason, bool& noDisplay);

// A window of the requested style with a current GL 4.5 core context; null
// with the reason when there is no display (`noDisplay` set) or it cannot be
// made.
std::unique_ptr<GlSurface> openWindowSurface(WindowRequest& request, std::string& reason,
                                             bool& noDisplay);
// A current GL 4.5 core context without any surface.
std::unique_ptr<GlSurface> openHeadlessSurface(std::string& reason);

// A modal error box where a display exists; silently nothing elsewhere.
void showErrorBox(const char* caption, const char* text);

}  // namespace korvo
