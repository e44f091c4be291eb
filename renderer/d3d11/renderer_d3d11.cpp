// The Renderer on Direct3D 11: a Win32 window with a DXGI swap chain whose
// buffer 0 is the back buffer, or no window and an off-screen RGBA8 back
// buffer that is only read back.
//
// This backend implements all of renderer/backend.h: here the Renderer's
// members and the state, read-back and message-box calls; shader_d3d11.cpp
// the slot binds, dispatch and compiling (D3DCompile, with the equivalent
// text of renderer/shader_fallback.h where the compiler refuses one);
// resources_d3d11.cpp textures, clears and samplers; mesh_d3d11.cpp buffers,
// input layouts and draws; device.cpp the swap chain and state objects.
// It also ends the show on a lost device. It does not translate shaders,
// track slot state of its own (the immediate context keeps it) or read
// control keys from anything but its window.
#include <cstdio>

#include "renderer/backend.h"
#include "renderer/d3d11/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {

namespace {

// The window and swap chain, or the off-screen back buffer; a window may
// choose its own size (fitting the desktop), which comes back in width and
// height.
bool createDevice(GpuDevice& device, const DisplaySettings& settings, std::uint32_t& width,
                  std::uint32_t& height, std::string& reason)
{
    if (settings.headless) return device.createHeadless(width, height, reason);
    Win32WindowRequest request;
    request.width = width;
    request.height = height;
    request.style = settings.windowStyle;
    request.fitDesktop = settings.fitDesktop != 0;
    request.title = kWindowTitle;
    request.className = kWindowClass;
    std::unique_ptr<Win32Window> window = Win32Window::open(request, reason);
    if (!window) return false;
    width = request.width;
    height = request.height;
    return device.createWithSwapChain(std::move(window), settings, width, height, reason);
}

// A lost device ends the show: one line, and the reason kept as the
// renderer's failure. True once the device is lost.
bool takeLoss(const GpuDevice& device, std::string& failureReason)
{
    if (!device.lost()) return false;
    if (failureReason.empty()) {
        failureReason = device.lostReason();
        std::fprintf(stderr, "korvo: %s; the show ends\n", failureReason.c_str());
    }
    return true;
}

}  // namespace

bool Renderer::create(const DisplaySettings& settings)
{
    if (!startCreate(settings)) return false;
    device_ = new GpuDevice;
    if (!createDevice(*device_, settings, width_, height_, failureReason_)) {
        // No half-made device stays behind for other objects to reach.
        destroy();
        return false;
    }
    // The states set when none is given, made before any frame.
    device_->blendState(BlendDescription{});
    device_->rasterState(RasterDescription{});
    bindBackBuffer(nullptr);
    return true;
}

void Renderer::destroy()
{
    delete device_;
    device_ = nullptr;
}

bool Renderer::hasWindow() const
{
    return device_ && device_->window();
}

void* Renderer::nativeWindow() const
{
    return hasWindow() ? device_->window()->handle() : nullptr;
}

void Renderer::pumpAndClear(const float* colour)
{
    if (!device_) return;
    Win32Window* window = device_->window();
    if (window) {
        window->pumpOne();
        if (window->quitRequested()) quitRequested_ = true;
        const WindowKey key = window->takeKey();
        static constexpr ControlKey kKeys[] = {ControlKey::None,     ControlKey::Space,
                                               ControlKey::Left,     ControlKey::Right,
                                               ControlKey::PageUp,   ControlKey::PageDown,
                                               ControlKey::Home};
        if (key != WindowKey::None) queueKey(kKeys[static_cast<int>(key)]);
        device_->followWindow();
        if (takeLoss(*device_, failureReason_)) {
            quitRequested_ = true;
            return;
        }
    }
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->context()->ClearRenderTargetView(device_->backBufferView(),
                                              colour ? colour : kBlack);
}

void Renderer::setTitle(const char* title)
{
    if (device_ && device_->window()) device_->window()->setTitle(title);
}

void Renderer::bindBackBuffer(DepthBuffer* depth)
{
    if (!device_) return;
    const DepthStencilView* view = depth ? depth->depthStencilView() : nullptr;
    device_->setSingleTarget(device_->backBufferView(), view ? view->view : nullptr, width_,
                             height_);
}

void Renderer::present()
{
    if (!device_) return;
    device_->present();
    if (takeLoss(*device_, failureReason_)) quitRequested_ = true;
}

void Renderer::setRenderTargets(RenderTarget* const* targets, std::uint32_t count,
                                DepthBuffer* depth)
{
    if (!device_) return;
    ID3D11RenderTargetView* views[8] = {};
    if (count > 8) count = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RenderTargetView* view =
            targets && targets[i] ? targets[i]->renderTargetView() : nullptr;
        views[i] = view ? view->view : nullptr;
    }
    const DepthStencilView* depthView = depth ? depth->depthStencilView() : nullptr;
    device_->context()->OMSetRenderTargets(count, views, depthView ? depthView->view : nullptr);
}

void Renderer::setViewport(float x, float y, float width, float height, float minDepth,
                           float maxDepth)
{
    if (!device_) return;
    D3D11_VIEWPORT viewport{x, y, width, height, minDepth, maxDepth};
    device_->context()->RSSetViewports(1, &viewport);
}

bool Renderer::prepareBlendState(const BlendDescription& description)
{
    return device_ && device_->blendState(description);
}

bool Renderer::prepareRasterState(const RasterDescription& description)
{
    return device_ && device_->rasterState(description);
}

namespace backend {

void setBlend(GpuDevice& device, const BlendDescription& description)
{
    device.setBlend(description);
}

void setRaster(GpuDevice& device, const RasterDescription& description)
{
    device.setRaster(description);
}

bool readBackBuffer(GpuDevice& device, std::uint32_t width, std::uint32_t height, void* pixels)
{
    return device.readTexture(device.backBuffer(), width * 4, height, pixels);
}

void showErrorBox(const char* caption, const char* text)
{
    korvo::showErrorBox(caption, text);
}

}  // namespace backend
}  // namespace korvo
