// The Renderer on OpenGL: a window (SDL2) or nothing (EGL), one GL 4.5 core
// context, and the back buffer as an off-screen RGBA8 texture that present
// copies into the window.
//
// This backend implements all of renderer/backend.h: here the Renderer's
// members and the state, read-back and message-box calls; shader_gl.cpp the
// slot binds, dispatch and compiling (HLSL translated to GLSL,
// hlsl_translator.h); resources_gl.cpp textures, clears and samplers;
// mesh_gl.cpp vertex arrays and draws; device.cpp the Direct3D-style slot
// state turned into GL bindings at draw and dispatch.
// It does not: give a native window handle (nativeWindow is null), make
// blend or raster state objects (GL keeps them in the context), lose its
// device, or fall back to an equivalent shader text.

#include "renderer/backend.h"
#include "renderer/gl/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {

bool Renderer::create(const DisplaySettings& settings)
{
    if (!startCreate(settings)) return false;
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

// OpenGL keeps blend and raster state in the context: nothing to make.
bool Renderer::prepareBlendState(const BlendDescription&)
{
    return device_ != nullptr;
}

bool Renderer::prepareRasterState(const RasterDescription&)
{
    return device_ != nullptr;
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
    glGetTextureImage(device.backBuffer(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(std::size_t(width) * height * 4), pixels);
    return true;
}

void showErrorBox(const char* caption, const char* text)
{
    korvo::showErrorBox(caption, text);
}

}  // namespace backend
}  // namespace korvo
