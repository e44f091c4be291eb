// The Direct3D 11 device behind a Renderer: the window (or none), the device
// with its immediate context, the swap chain and the back buffer. Without a
// window the back buffer is a plain RGBA8 texture that is only read back.
// With one, the swap chain is made windowed and enters exclusive full screen
// afterwards; between frames it follows Alt+Enter (its own toggle, not
// DXGI's), Alt+Tab and size changes, keeping the back buffer's size.
// Pipeline state goes straight to the immediate context; blend and raster
// descriptions are turned into state objects once and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/windows/win32_window.h"
#include "renderer/d3d11/d3d11_objects.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

#include <dxgi.h>

namespace korvo {

class GpuDevice {
public:
    GpuDevice() = default;
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    // Device, immediate context and swap chain for the window. False with
    // the reason otherwise. A full-screen style that cannot enter full
    // screen runs in its window, with a one-line note.
    bool createWithSwapChain(std::unique_ptr<Win32Window> window, const DisplaySettings& settings,
                             std::uint32_t width, std::uint32_t height, std::string& reason);
    // Device and immediate context with an off-screen back buffer.
    bool createHeadless(std::uint32_t width, std::uint32_t height, std::string& reason);

    ID3D11Device* device() const { return device_; }
    ID3D11DeviceContext* context() const { return context_; }
    IDXGISwapChain* swapChain() const { return swapChain_; }
    Win32Window* window() const { return window_.get(); }
    ID3D11Texture2D* backBuffer() const { return backBuffer_; }
    ID3D11RenderTargetView* backBufferView() const { return backBufferView_; }

    // Output merger and rasterizer.
    void setSingleTarget(ID3D11RenderTargetView* view, ID3D11DepthStencilView* depth,
                         std::uint32_t width, std::uint32_t height);
    void setBlend(const BlendDescription& description);
    void setRaster(const RasterDescription& description);
    // The kept state object of a description, made on first request (states
    // ask when they are created, the defaults when the device is); null when
    // it cannot be made or no room is left to keep it.
    ID3D11BlendState* blendState(const BlendDescription& description);
    ID3D11RasterizerState* rasterState(const RasterDescription& description);
    // Blend and raster state objects made so far.
    std::uint32_t stateObjectsMade() const { return stateObjectsMade_; }

    // Stage slots, by the stage's kind.
    void setShader(ShaderKind stage, const NativeShader* shader);
    void setShaderResource(ShaderKind stage, std::uint32_t slot, ID3D11ShaderResourceView* view);
    void setSampler(ShaderKind stage, std::uint32_t slot, ID3D11SamplerState* sampler);

    // Copies a 2D texture's texels into tightly packed rows through a
    // staging texture; false when it cannot be mapped.
    bool readTexture(ID3D11Texture2D* texture, std::uint32_t rowBytes, std::uint32_t rows,
                     void* out);
    // Window: presents with vertical sync; while nothing of the window is
    // visible it only tests for that and sleeps a little. A device that is
    // lost (or presents that keep failing) makes lost() true.
    // Off-screen: waits until the frame is finished.
    void present();
    // Between frames: Alt+Enter, activation and size changes of the window
    // (full screen entered or left, the window minimised or restored, the
    // buffers resized to the back buffer's size before the next present).
    void followWindow();
    bool lost() const { return lost_; }
    // Why the device is lost, in one line.
    const std::string& lostReason() const { return lostReason_; }
    // The swap chain is in exclusive full screen.
    bool fullscreen() const;

private:
    bool makeBackBufferView(std::string& reason);
    // Enters full screen at the back buffer's display mode; false with a
    // one-line note when the system refuses.
    bool enterFullscreen();
    void resizeBuffers();
    void lose(const std::string& reason);

    static constexpr std::uint32_t kStateCacheSize = 16;
    struct CachedBlend {
        D3D11_BLEND_DESC key;
        ID3D11BlendState* state;
    };
    struct CachedRaster {
        D3D11_RASTERIZER_DESC key;
        ID3D11RasterizerState* state;
    };

    std::unique_ptr<Win32Window> window_;
    bool wantFullscreen_ = false;  // the style's choice, toggled by Alt+Enter
    bool buffersStale_ = false;    // resize before the next present
    bool occluded_ = false;        // the last present showed nothing
    int presentFailures_ = 0;
    bool lost_ = false;
    std::string lostReason_;
    std::uint32_t bufferWidth_ = 0, bufferHeight_ = 0;
    DXGI_MODE_DESC fullscreenMode_{};  // the mode full screen asks for
    IDXGISwapChain* swapChain_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11Texture2D* backBuffer_ = nullptr;
    ID3D11RenderTargetView* backBufferView_ = nullptr;
    ID3D11Texture2D* staging_ = nullptr;  // read-back copy, made on first use
    D3D11_TEXTURE2D_DESC stagingDesc_{};
    ID3D11Query* frameDone_ = nullptr;  // off-screen present waits for it

    CachedBlend blends_[kStateCacheSize] = {};
    std::uint32_t blendCount_ = 0;
    CachedRaster rasters_[kStateCacheSize] = {};
    std::uint32_t rasterCount_ = 0;
    std::uint32_t stateObjectsMade_ = 0;
};

// The device of a renderer that may be null (objects made without one).
inline GpuDevice* deviceOf(const Renderer* renderer)
{
    return renderer ? renderer->device() : nullptr;
}

// "0x887a0004" and the like, for failure reasons.
std::string hresultText(HRESULT result);

}  // namespace korvo
