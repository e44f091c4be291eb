// The Renderer on OpenGL: a window (SDL2) or nothing (EGL), one GL 4.5 core
// context, and the back buffer as an off-screen RGBA8 texture that present
// copies into the window.
#include <cstdio>

#include "renderer/gl/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {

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
    keyCount_ = 0;
    width_ = settings.width;
    height_ = settings.height;
    if (width_ == 0 || height_ == 0) {
        failureReason_ = "the requested size is empty";
        return false;
    }
    std::unique_ptr<GlSurface> surface;
    if (settings.headless) {
        surface = openHeadlessSurface(failureReason_);
    } else {
        WindowRequest request;
        request.width = width_;
        request.height = height_;
        request.style = settings.windowStyle;
        request.matchDisplayMode = settings.matchDisplayMode != 0;
        request.fitDesktop = settings.fitDesktop != 0;
        request.title = kWindowTitle;
        request.appId = kWindowClass;
        surface = openWindowSurface(request, failureReason_, noDisplay_);
        width_ = request.width;
        height_ = request.height;
    }
    if (!surface) return false;
    device_ = new GpuDevice(std::move(surface));
    if (!device_->initialise(width_, height_, failureReason_)) return false;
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
    return device_ && device_->surface().hasWindow();
}

void* Renderer::nativeWindow() const
{
    return nullptr;  // the Linux audio output needs no window
}

void Renderer::pumpAndClear(const float* colour)
{
    if (!device_) return;
    SurfaceKey key = SurfaceKey::None;
    const SurfaceEvent event = device_->surface().pollEvent(key);
    if (event == SurfaceEvent::Quit) quitRequested_ = true;
    if (event == SurfaceEvent::Key) {
        static constexpr ControlKey kKeys[] = {ControlKey::None,     ControlKey::Space,
                                               ControlKey::Left,     ControlKey::Right,
                                               ControlKey::PageUp,   ControlKey::PageDown,
                                               ControlKey::Home};
        queueKey(kKeys[static_cast<int>(key)]);
    }
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->clearColour(device_->backBuffer(), GL_RGBA8, colour ? colour : kBlack);
}

void Renderer::setTitle(const char* title)
{
    if (device_) device_->surface().setTitle(title);
}

void Renderer::bindBackBuffer(DepthBuffer* depth)
{
    if (!device_) return;
    device_->setSingleTarget(device_->backBufferView(), depth ? depth->depthStencilView() : nullptr,
                             width_, height_);
}

void Renderer::present()
{
    if (device_) device_->presentBackBuffer(width_, height_);
}

void Renderer::setRenderTargets(RenderTarget* const* targets, std::uint32_t count,
                                DepthBuffer* depth)
{
    if (!device_) return;
    const RenderTargetView* views[8] = {};
    if (count > 8) count = 8;
    for (std::uint32_t i = 0; i < count; ++i)
        views[i] = targets && targets[i] ? targets[i]->renderTargetView() : nullptr;
    device_->setRenderTargets(views, count, depth ? depth->depthStencilView() : nullptr);
}

void Renderer::setViewport(float x, float y, float width, float height, float minDepth,
                           float maxDepth)
{
    if (device_) device_->setViewport(x, y, width, height, minDepth, maxDepth);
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

// OpenGL keeps blend and raster state in the context: nothing to make.
bool Renderer::prepareBlendState(const BlendDescription&)
{
    return device_ != nullptr;
}

bool Renderer::prepareRasterState(const RasterDescription&)
{
    return device_ != nullptr;
}

bool Renderer::readBackBuffer(void* pixels, std::size_t bytes) const
{
    if (!device_ || !pixels ||
        bytes != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
        return false;
    glGetTextureImage(device_->backBuffer(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(bytes), pixels);
    return true;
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
