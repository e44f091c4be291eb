// The window: SDL2 with a GL 4.5 core context. Window styles follow the
// show's setup choices: a decorated window of the requested client size
// centred on the screen (or the largest 16:9 one the desktop holds),
// exclusive full screen at the requested size, or a borderless window over
// the whole screen.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "platform/linux/gl_surface.h"

namespace korvo {

bool startVideo(std::string& reason, bool& noDisplay)
{
    noDisplay = false;
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) {
        // The user's choice, whatever it is (also "offscreen" or "dummy").
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        reason = std::string("cannot start SDL's video driver: ") + SDL_GetError();
        return false;
    }
    // Only the window systems the environment names are tried, in SDL's own
    // order: probing one that is not there prints its library's complaints
    // (Wayland's about XDG_RUNTIME_DIR), and SDL's last resorts (offscreen,
    // dummy) show nothing.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasX11 = x11 != nullptr && *x11 != 0;
    const bool hasWayland = wayland != nullptr && *wayland != 0;
    if (!hasX11 && !hasWayland) {
        reason = "no display";
        noDisplay = true;
        return false;
    }
    const char* drivers = hasX11 && hasWayland ? "x11,wayland" : hasX11 ? "x11" : "wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (started) return true;
    reason = std::string("cannot open display ") + (hasX11 ? x11 : wayland);
    noDisplay = true;
    return false;
}

PixelSize largest16x9(int width, int height)
{
    const int n = std::min(width / 16, height / 9);
    if (n <= 0) return {0, 0};
    return {16 * n, 9 * n};
}

PixelRect aspectFit(int width, int height, int areaWidth, int areaHeight)
{
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
    const std::int64_t w = width, h = height, aw = areaWidth, ah = areaHeight;
    PixelRect r{0, 0, areaWidth, areaHeight};
    if (w * ah > aw * h)  // wider than the area: bars above and below
        r.height = static_cast<int>((h * aw * 2 + w) / (2 * w));
    else if (w * ah < aw * h)  // narrower: bars left and right
        r.width = static_cast<int>((w * ah * 2 + h) / (2 * h));
    r.x = (areaWidth - r.width) / 2;
    r.y = (areaHeight - r.height) / 2;
    return r;
}

namespace {

class WindowSurface final : public GlSurface {
public:
    ~WindowSurface() override
    {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (videoStarted_) {
            SDL_EnableScreenSaver();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    bool open(WindowRequest& request, std::string& reason, bool& noDisplay);

    bool hasWindow() const override { return true; }

    SurfaceEvent pollEvent(SurfaceKey& key) override
    {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) return SurfaceEvent::None;
        switch (event.type) {
            case SDL_QUIT:
                return SurfaceEvent::Quit;
            case SDL_WINDOWEVENT:
                return event.window.event == SDL_WINDOWEVENT_CLOSE ? SurfaceEvent::Quit
                                                                   : SurfaceEvent::Other;
            case SDL_KEYDOWN:
                key = pressedKey(event.key.keysym.sym);
                return event.key.keysym.sym == SDLK_ESCAPE ? SurfaceEvent::Quit
                       : key != SurfaceKey::None           ? SurfaceEvent::Key
                                                           : SurfaceEvent::Other;
            default:
                return SurfaceEvent::Other;
        }
    }

    void drawableSize(int& width, int& height) const override
    {
        SDL_GL_GetDrawableSize(window_, &width, &height);
    }

    void swapBuffers() override { SDL_GL_SwapWindow(window_); }

    void setTitle(const char* title) override { SDL_SetWindowTitle(window_, title); }

private:
    static SurfaceKey pressedKey(SDL_Keycode code)
    {
        switch (code) {
            case SDLK_SPACE:
                return SurfaceKey::Space;
            case SDLK_LEFT:
                return SurfaceKey::Left;
            case SDLK_RIGHT:
                return SurfaceKey::Right;
            case SDLK_PAGEUP:
                return SurfaceKey::PageUp;
            case SDLK_PAGEDOWN:
                return SurfaceKey::PageDown;
            case SDLK_HOME:
                return SurfaceKey::Home;
            default:
                return SurfaceKey::None;
        }
    }

    bool enterFullscreen(const WindowRequest& request, std::string& reason);
    void settle(int width, int height);
    void placeWithin(const SDL_Rect& usable, int& width, int& height);

    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

bool WindowSurface::open(WindowRequest& request, std::string& reason, bool& noDisplay)
{
    // The window class (X11) and app id (Wayland) come from the environment;
    // an explicit setting by the user wins.
    setenv("SDL_VIDEO_X11_WMCLASS", request.appId, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", request.appId, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, request.appId);
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    if (!startVideo(reason, noDisplay)) return false;
    videoStarted_ = true;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int width = static_cast<int>(request.width), height = static_cast<int>(request.height);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    SDL_Rect usable{};
    const bool fit = request.style == 0 && request.fitDesktop;
    if (fit) {
        // Decorations are known only once the window is shown (placeWithin).
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
            reason = std::string("cannot read the desktop size: ") + SDL_GetError();
            return false;
        }
        const PixelSize size = largest16x9(usable.w, usable.h);
        if (size.width == 0) {
            reason = "the desktop is too small for a window";
            return false;
        }
        width = size.width;
        height = size.height;
        x = usable.x + (usable.w - width) / 2;
        y = usable.y + (usable.h - height) / 2;
    } else if (request.style == 2) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
            reason = std::string("cannot read the screen size: ") + SDL_GetError();
            return false;
        }
        x = 0;
        y = 0;
        width = desktop.w;
        height = desktop.h;
        flags |= SDL_WINDOW_BORDERLESS;
    } else if (request.style == 1) {
        // The window covers the display mode it will switch to (the
        // requested size when the display has it), also where no window
        // manager enlarges full-screen windows.
        SDL_DisplayMode wanted{}, closest{};
        SDL_Rect bounds{};
        wanted.w = width;
        wanted.h = height;
        if (SDL_GetClosestDisplayMode(0, &wanted, &closest) &&
            SDL_GetDisplayBounds(0, &bounds) == 0) {
            x = bounds.x;
            y = bounds.y;
            width = closest.w;
            height = closest.h;
        }
        flags |= SDL_WINDOW_BORDERLESS;
    }
    window_ = SDL_CreateWindow(request.title, x, y, width, height, flags);
    if (!window_) {
        reason = std::string("cannot create the window: ") + SDL_GetError();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        reason = std::string("cannot create an OpenGL 4.5 core context: ") + SDL_GetError();
        return false;
    }
    if (request.style == 1 && !enterFullscreen(request, reason)) return false;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
    settle(request.style == 1 ? 0 : width, request.style == 1 ? 0 : height);
    if (fit) {
        placeWithin(usable, width, height);
        request.width = static_cast<std::uint32_t>(width);
        request.height = static_cast<std::uint32_t>(height);
    }
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(1);
    SDL_DisableScreenSaver();
    if (request.style != 0) SDL_ShowCursor(SDL_DISABLE);
    return true;
}

// A window sized to the usable desktop area: once the window manager has
// framed it, shrinks the client area (keeping 16:9) so that the frame fits
// too, and centres the frame. Without a window manager there is no frame and
// nothing changes.
void WindowSurface::placeWithin(const SDL_Rect& usable, int& width, int& height)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
    if (top + left + bottom + right == 0) return;
    const PixelSize size = largest16x9(usable.w - left - right, usable.h - top - bottom);
    if (size.width == 0) return;
    width = size.width;
    height = size.height;
    SDL_SetWindowSize(window_, width, height);
    SDL_SetWindowPosition(window_, usable.x + left + (usable.w - left - right - width) / 2,
                          usable.y + top + (usable.h - top - bottom - height) / 2);
    settle(width, height);
}

// Lets the window system place the window before the first frame, so that
// the first present already knows the window's final size: waits (a quarter
// second at most) until SDL reports `width` x `height`, or for full screen
// (0 x 0) the size of the display mode it switched to. The events stay queued.
void WindowSurface::settle(int width, int height)
{
    if (width == 0 || height == 0) {
        SDL_DisplayMode mode;
        if (SDL_GetWindowDisplayMode(window_, &mode) != 0) return;
        width = mode.w;
        height = mode.h;
    }
    for (int waited = 0; waited < 250; waited += 5) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w == width && h == height) return;
        SDL_Delay(5);
    }
}

// Exclusive full screen at the requested size. With matchDisplayMode the
// refresh rate comes from the first display mode of exactly that size;
// otherwise, or without such a mode, the display picks its closest mode.
bool WindowSurface::enterFullscreen(const WindowRequest& request, std::string& reason)
{
    SDL_DisplayMode mode{};
    mode.w = static_cast<int>(request.width);
    mode.h = static_cast<int>(request.height);
    if (request.matchDisplayMode) {
        int display = SDL_GetWindowDisplayIndex(window_);
        int count = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode candidate;
            if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &candidate) == 0 &&
                candidate.w == mode.w && candidate.h == mode.h) {
                mode = candidate;
                break;
            }
        }
    }
    if (SDL_SetWindowDisplayMode(window_, &mode) != 0 ||
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
        reason = std::string("cannot enter full screen: ") + SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<GlSurface> openWindowSurface(WindowRequest& request, std::string& reason,
                                             bool& noDisplay)
{
    auto surface = std::make_unique<WindowSurface>();
    if (!surface->open(request, reason, noDisplay)) return nullptr;
    return surface;
}

void showErrorBox(const char* caption, const char* text)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

}  // namespace korvo
