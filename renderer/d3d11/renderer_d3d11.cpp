// The Renderer on Direct3D 11: a Win32 window with a DXGI swap chain whose
// buffer 0 is the back buffer, or no window and an off-screen RGBA8 back
// buffer that is only read back.
#include <cstdio>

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

Renderer::~Renderer()
{
    destroy();
}

bool Renderer::create(const DisplaySettings& settings)
{
    destroy();
    failureReason_.clear();
    noDisplay_ = false;
    quitRequested_ = false;
    width_ = settings.width;
    height_ = settings.height;
    if (width_ == 0 || height_ == 0) {
        failureReason_ = "the requested size is empty";
        return false;
    }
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

void Renderer::setBlendState(const BlendState* state)
{
    if (!device_) return;
    device_->setBlend(state && state->isCreated() ? state->description() : BlendDescription{});
}

void Renderer::setRasterState(const RasterState* state)
{
    if (!device_) return;
    device_->setRaster(state && state->isCreated() ? state->description() : RasterDescription{});
}

bool Renderer::prepareBlendState(const BlendDescription& description)
{
    return device_ && device_->blendState(description);
}

bool Renderer::prepareRasterState(const RasterDescription& description)
{
    return device_ && device_->rasterState(description);
}

bool Renderer::readBackBuffer(void* pixels, std::size_t bytes) const
{
    if (!device_ || !pixels ||
        bytes != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
        return false;
    return device_->readTexture(device_->backBuffer(), width_ * 4, height_, pixels);
}

void reportCreateFailure(const Renderer& renderer)
{
    const std::string& reason = renderer.failureReason();
    if (renderer.noDisplay()) {
        std::fprintf(stderr, "korvo: %s\n", reason.c_str());
        return;
    }
    std::fprintf(stderr, "korvo: %s (%s)\n", kCreateFailureMessage,
                 reason.empty() ? "unknown reason" : reason.c_str());
    showErrorBox(kCreateFailureCaption, kCreateFailureMessage);
}

}  // namespace korvo
