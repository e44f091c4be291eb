// The show's Win32 window. See win32_window.h.
#include "platform/windows/win32_window.h"

#include "platform/windows/wide_text.h"

namespace korvo {
namespace {

constexpr DWORD kExtendedStyle = WS_EX_APPWINDOW;

DWORD windowStyleOf(std::int32_t style)
{
    DWORD s = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (style == 0) s |= WS_CAPTION;
    return s;
}

// The outer rectangle of a client area of width x height, centred on the
// primary screen (a negative position when it is larger than the screen).
RECT centredOuter(DWORD style, LONG width, LONG height)
{
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, style, FALSE, kExtendedStyle);
    const LONG screenW = GetSystemMetrics(SM_CXSCREEN);
    const LONG screenH = GetSystemMetrics(SM_CYSCREEN);
    const LONG outerW = r.right - r.left, outerH = r.bottom - r.top;
    const LONG x = (screenW + r.left - r.right) / 2;
    const LONG y = (screenH + r.top - r.bottom) / 2;
    return RECT{x, y, x + outerW, y + outerH};
}

// The largest 16n x 9n size inside width x height; 0 x 0 when none fits.
void largest16x9(LONG width, LONG height, LONG& outW, LONG& outH)
{
    LONG n = width / 16 < height / 9 ? width / 16 : height / 9;
    if (n < 1) n = 0;
    outW = 16 * n;
    outH = 9 * n;
}

}  // namespace

void Win32Window::placement(const Win32WindowRequest& request, DWORD& style, RECT& outer)
{
    style = windowStyleOf(request.style);
    LONG width = static_cast<LONG>(request.width), height = static_cast<LONG>(request.height);
    if (request.style == 2) {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
    }
    outer = centredOuter(style, width, height);
    if (request.style != 0 || !request.fitDesktop) return;
    // The work area leaves out the task bar; the frame has to fit in it too.
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, kExtendedStyle);
    const LONG frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
    LONG w = 0, h = 0;
    largest16x9(work.right - work.left - frameW, work.bottom - work.top - frameH, w, h);
    if (w == 0) return;
    const LONG x = work.left + (work.right - work.left - w - frameW) / 2;
    const LONG y = work.top + (work.bottom - work.top - h - frameH) / 2;
    outer = RECT{x, y, x + w + frameW, y + h + frameH};
}

std::unique_ptr<Win32Window> Win32Window::open(Win32WindowRequest& request, std::string& reason)
{
    std::unique_ptr<Win32Window> window(new Win32Window);
    window->instance_ = GetModuleHandleW(nullptr);
    window->className_ = widenForDisplay(request.className);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::procedure;
    windowClass.hInstance = window->instance_;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = window->className_.c_str();
    if (!RegisterClassExW(&windowClass)) {
        reason = "cannot register the window class (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    window->registered_ = true;

    DWORD style = 0;
    RECT outer{};
    placement(request, style, outer);
    const std::wstring title = widenForDisplay(request.title);
    window->window_ = CreateWindowExW(kExtendedStyle, window->className_.c_str(), title.c_str(),
                                      style, outer.left, outer.top, outer.right - outer.left,
                                      outer.bottom - outer.top, nullptr, nullptr,
                                      window->instance_, window.get());
    if (!window->window_) {
        reason = "cannot create the window (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    if (request.style == 0 && request.fitDesktop) {
        RECT client{};
        GetClientRect(window->window_, &client);
        request.width = static_cast<std::uint32_t>(client.right - client.left);
        request.height = static_cast<std::uint32_t>(client.bottom - client.top);
    } else if (request.style == 0) {
        // The frame is measured at the system's DPI; on a monitor scaled
        // otherwise the window's own differs. The client area is what was
        // asked for, in physical pixels.
        RECT client{}, actual{};
        GetClientRect(window->window_, &client);
        GetWindowRect(window->window_, &actual);
        const LONG dw = static_cast<LONG>(request.width) - (client.right - client.left);
        const LONG dh = static_cast<LONG>(request.height) - (client.bottom - client.top);
        if (dw != 0 || dh != 0)
            SetWindowPos(window->window_, nullptr, 0, 0, actual.right - actual.left + dw,
                         actual.bottom - actual.top + dh,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window->window_, SW_SHOW);
    SetForegroundWindow(window->window_);
    SetFocus(window->window_);
    if (request.style != 0) {
        ShowCursor(FALSE);
        window->cursorHidden_ = true;
    }
    // Keeps the display on for the whole show, also where the screen saver
    // is started without asking the foreground window.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    return window;
}

Win32Window::~Win32Window()
{
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (cursorHidden_) ShowCursor(TRUE);
    if (registered_) {
        UnregisterClassW(className_.c_str(), instance_);
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}

bool Win32Window::pumpOne()
{
    if (!window_) return false;
    MSG message;
    if (!PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

LRESULT CALLBACK Win32Window::procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (!self) return DefWindowProcW(handle, message, wParam, lParam);
    switch (message) {
        case WM_CLOSE:
            self->quitRequested_ = true;
            break;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_ESCAPE: self->quitRequested_ = true; break;
                case VK_SPACE: self->key_ = WindowKey::Space; break;
                case VK_LEFT: self->key_ = WindowKey::Left; break;
                case VK_RIGHT: self->key_ = WindowKey::Right; break;
                case VK_PRIOR: self->key_ = WindowKey::PageUp; break;
                case VK_NEXT: self->key_ = WindowKey::PageDown; break;
                case VK_HOME: self->key_ = WindowKey::Home; break;
                default: break;
            }
            break;
        case WM_SYSKEYDOWN:
            // Alt+Enter (bit 29: Alt held; bit 30: a repeat) toggles full
            // screen; the renderer does it, DXGI's own handling is off.
            if (wParam == VK_RETURN && (lParam & (1 << 29)) != 0) {
                if ((lParam & (1 << 30)) == 0) self->changes_.fullscreenToggle = true;
                return 0;
            }
            break;
        case WM_SYSCHAR:
            if (wParam == VK_RETURN) return 0;  // no menu beep for Alt+Enter
            break;
        case WM_ACTIVATEAPP:
            self->active_ = wParam != 0;
            if (self->active_)
                self->changes_.activated = true;
            else
                self->changes_.deactivated = true;
            break;
        case WM_SIZE:
            self->changes_.resized = true;
            break;
        case WM_SYSCOMMAND:
            // Neither the screen saver nor the monitor power-down may start.
            if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 0;
            break;
        case WM_NCDESTROY:
            self->window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}

void Win32Window::minimize()
{
    if (window_) ShowWindow(window_, SW_MINIMIZE);
}

void Win32Window::restore()
{
    if (window_) {
        ShowWindow(window_, SW_RESTORE);
        SetForegroundWindow(window_);
    }
}

void Win32Window::setTitle(const char* title)
{
    if (window_) SetWindowTextW(window_, widenForDisplay(title).c_str());
}

void showErrorBox(const char* caption, const char* text)
{
    const std::wstring wideCaption = widenForDisplay(caption), wideText = widenForDisplay(text);
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace korvo
