// The show's Win32 window: class "korvo", one of three styles (a captioned
// window, an exclusive full-screen window whose display mode the swap chain
// changes, or a borderless window over the whole screen), Escape and close
// requests turned into a quit flag, Alt+Enter, activation and size changes
// noted for the renderer's swap chain, and the screen saver and monitor
// power-down kept away while it is open. The D3D11 renderer presents into it.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace korvo {

struct Win32WindowRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t style = 0;  // 0 windowed, 1 exclusive full screen, 2 borderless over the screen
    // Windowed: ignore width and height and open the largest 16:9 client area
    // that fits the desktop's work area with the window's frame; the size
    // chosen is written back into width and height.
    bool fitDesktop = false;
    const char* title = "";
    const char* className = "";
};

// What happened to the window since the renderer last asked: the swap chain
// follows these between frames.
struct WindowChanges {
    bool fullscreenToggle = false;  // Alt+Enter
    bool activated = false;         // the program took the foreground
    bool deactivated = false;       // another program took it
    bool resized = false;           // any WM_SIZE (minimised, restored, full screen)
};

// The keys the live show answers to besides Escape, in the renderer's order.
enum class WindowKey : std::uint8_t { None, Space, Left, Right, PageUp, PageDown, Home };

class Win32Window {
public:
    ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Registers the class, creates, shows and focuses the window; null with a
    // one-line reason when either fails.
    static std::unique_ptr<Win32Window> open(Win32WindowRequest& request, std::string& reason);

    // Takes at most one pending message of this window and dispatches it.
    // True when a message was handled.
    bool pumpOne();
    bool quitRequested() const { return quitRequested_; }
    // The control key the last handled message pressed, once; None otherwise.
    WindowKey takeKey()
    {
        const WindowKey key = key_;
        key_ = WindowKey::None;
        return key;
    }
    // The changes since the last call, once.
    WindowChanges takeChanges()
    {
        const WindowChanges changes = changes_;
        changes_ = WindowChanges{};
        return changes;
    }
    // The program has the foreground (as the last WM_ACTIVATEAPP said).
    bool active() const { return active_; }
    bool minimized() const { return window_ && IsIconic(window_); }
    void minimize();
    void restore();
    void setTitle(const char* title);
    // Null once the window was closed (closing destroys it at once).
    HWND handle() const { return window_; }

    // The outer rectangle and style the window was created with, for the
    // window styles' placement (screen coordinates).
    static void placement(const Win32WindowRequest& request, DWORD& style, RECT& outer);

private:
    Win32Window() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HINSTANCE instance_ = nullptr;
    std::wstring className_;
    bool registered_ = false;
    bool quitRequested_ = false;
    WindowKey key_ = WindowKey::None;
    WindowChanges changes_;
    bool active_ = true;
    bool cursorHidden_ = false;
};

// A modal error box with an error icon.
void showErrorBox(const char* caption, const char* text);

}  // namespace korvo
