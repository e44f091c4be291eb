// The Renderer: the window (or none, off-screen), the GPU device with its
// immediate context, and the back buffer, an RGBA8 image of exactly the
// requested size with row 0 at the top. The show creates it from the
// DisplaySettings, then per frame pumps one window event and clears, draws,
// binds the back buffer, draws, presents. Every other renderer object keeps a
// pointer to it and reaches the device through device(). One per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvo {

class GpuDevice;
class DepthBuffer;
class RenderTarget;
class BlendState;
class RasterState;
struct BlendDescription;
struct RasterDescription;

enum WindowStyle : std::int32_t { Windowed = 0, Fullscreen = 1, Borderless = 2 };

struct DisplaySettings {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::int32_t windowStyle = Fullscreen;
    // Fullscreen: take the refresh rate of the display's first mode of the
    // requested size (else the display's choice).
    std::uint8_t matchDisplayMode = 0;
    // No window: the back buffer is only read back (capture, tests).
    std::uint8_t headless = 0;
    // Windowed: width and height are replaced by the largest 16:9 client
    // area that fits the desktop (with the window's frame where known).
    std::uint8_t fitDesktop = 0;
};

// The message the show gives when create fails, and its caption.
constexpr const char* kCreateFailureMessage = "Error creating Korvo window / D3D11 device!";
constexpr const char* kCreateFailureCaption = "Korvo error";
constexpr const char* kWindowTitle = "vantrel - now on directx 11!";
constexpr const char* kWindowClass = "korvo";

// The keys the live show answers to besides Escape (which ends it).
enum class ControlKey : std::uint8_t { None, Space, Left, Right, PageUp, PageDown, Home };

class Renderer {
public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Window (or none) and device; true only when both were made. On failure
    // failureReason() says why, in one line.
    bool create(const DisplaySettings& settings);
    // Releases everything; valid after a failed or partial create.
    void destroy();

    // Handles at most one pending window event, then clears the back buffer
    // to `colour` (RGBA) or opaque black.
    void pumpAndClear(const float* colour = nullptr);
    // The back buffer as the only render target, with the depth buffer or
    // none, and a viewport of the full back buffer.
    void bindBackBuffer(DepthBuffer* depth = nullptr);
    // Window: shows the back buffer scaled to the window with its aspect kept
    // (black bars fill the rest), with vertical sync.
    // Off-screen: waits until the frame is finished.
    void present();
    // Escape or the window's close; also a lost device, which then ends the
    // show with one line on stderr and failureReason() saying why.
    bool quitRequested() const { return quitRequested_; }
    // The oldest key press pumpAndClear has taken and not yet given out
    // (up to eight are kept; more are dropped), or None.
    ControlKey takeKey();
    // The window's title; nothing without a window.
    void setTitle(const char* title);

    // Output-stage and rasterizer state for the passes above this layer.
    void setRenderTargets(RenderTarget* const* targets, std::uint32_t count, DepthBuffer* depth);
    void setViewport(float x, float y, float width, float height, float minDepth = 0.0f,
                     float maxDepth = 1.0f);
    void setBlendState(const BlendState* state);    // none: blending off
    void setRasterState(const RasterState* state);  // none: the default state
    // Makes the backend's object for a state when the state is created, so
    // that setting it while drawing creates nothing. False when it cannot.
    bool prepareBlendState(const BlendDescription& description);
    bool prepareRasterState(const RasterDescription& description);

    // Copies the back buffer: width x height RGBA8 texels, row 0 = top row.
    // False when `bytes` is not width x height x 4 or there is no device.
    bool readBackBuffer(void* pixels, std::size_t bytes) const;

    GpuDevice* device() const { return device_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool hasWindow() const;
    // The window's native handle (an HWND under Direct3D 11, for the audio
    // output); null without a window or where nothing needs it.
    void* nativeWindow() const;
    const std::string& failureReason() const { return failureReason_; }
    // The last create failed because no display could be reached (rather
    // than the window or device).
    bool noDisplay() const { return noDisplay_; }

private:
    // Keeps a key press for takeKey; drops it when kMaxKeys are waiting.
    void queueKey(ControlKey key);
    // What every backend's create does first: releases what is made, clears
    // the last failure, keys and quit request, takes the size; false (with
    // the reason) for an empty size.
    bool startCreate(const DisplaySettings& settings);

    static constexpr int kMaxKeys = 8;
    bool quitRequested_ = false;
    ControlKey keys_[kMaxKeys] = {};
    int keyCount_ = 0;
    bool noDisplay_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    GpuDevice* device_ = nullptr;
    std::string failureReason_;
};

// Tells the user that create failed: without a display, one line naming it
// ("korvo: cannot open display :1"); otherwise the window/device message in a
// message box and on stderr, with the underlying reason.
void reportCreateFailure(const Renderer& renderer);

}  // namespace korvo
