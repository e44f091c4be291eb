// The Renderer on the null device: nothing is drawn and nothing is shown.
//
// This backend implements all of renderer/backend.h, in this one file: the
// Renderer's members, compiling (any text compiles, to a stage that declares
// nothing), textures, samplers, state objects, meshes, the binds, clears,
// draws and dispatches, each recorded as one call line on the device
// (renderer/null/device.h); creations fail where the device is told to.
// It does not: compile or reflect shader text (setters and binds by name
// find nothing, so no slot bind is recorded for them), keep pixels
// (read-backs answer zeros), open a window, or report keys or a lost device.
#include <cstdio>
#include <cstring>
#include <string>

#include "renderer/backend.h"
#include "renderer/mesh.h"
#include "renderer/null/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "runtime/runtime.h"

namespace korvo {
namespace {

// Shared by all devices, since failNextCreate is static and can be called before any device
// exists.
std::string pendingCreateFailure;

GpuDevice* nullDevice(const Renderer* renderer)
{
    return renderer ? renderer->device() : nullptr;
}

std::string sizeText(std::uint32_t width, std::uint32_t height)
{
    // For example, 320 and 179 give "320x179".
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

const char* nullStageName(ShaderKind kind)
{
    switch (kind) {
        case ShaderKind::Vertex:
            return "Vertex";
        case ShaderKind::Geometry:
            return "Geometry";
        case ShaderKind::Pixel:
            return "Pixel";
        case ShaderKind::Compute:
            return "Compute";
    }
    return "";
}

void GpuDevice::failNextCreate(std::string reason)
{
    // Replaces any earlier pending reason.
    pendingCreateFailure = std::move(reason);
}

std::string GpuDevice::takeCreateFailure()
{
    // Clearing after the move leaves the string empty, because a moved-from string's contents are
    // unspecified. Each reason is therefore taken only once.
    std::string reason = std::move(pendingCreateFailure);
    pendingCreateFailure.clear();
    return reason;
}

void GpuDevice::failCreation(NullCreation kind, std::uint32_t nth)
{
    const auto k = static_cast<std::size_t>(kind);
    // Stored as an absolute attempt number. For example, after 3 attempts, nth 2 stores 5: attempt
    // 4 is allowed, attempt 5 fails, and later attempts succeed again. nth 0 stores 0, which the
    // count never matches after its first increment.
    failAt_[k] = nth == 0 ? 0 : attempts_[k] + nth;
}

bool GpuDevice::allowCreation(NullCreation kind)
{
    const auto k = static_cast<std::size_t>(kind);
    // Every call counts as an attempt, whether it is allowed or not.
    return ++attempts_[k] != failAt_[k];
}

std::uint32_t GpuDevice::attempts(NullCreation kind) const
{
    return attempts_[static_cast<std::size_t>(kind)];
}

// ---- Renderer

bool Renderer::create(const DisplaySettings& settings)
{
    // The shared checks in startCreate run first; a pending failure is taken only once they pass.
    if (!startCreate(settings)) return false;
    failureReason_ = GpuDevice::takeCreateFailure();
    // The reason stays in failureReason_, and no device is made.
    if (!failureReason_.empty()) return false;
    device_ = new GpuDevice;
    // Records the initial back-buffer target, so a fresh device's log starts with that line.
    bindBackBuffer(nullptr);
    return true;
}

void Renderer::destroy()
{
    // Deleting the device also drops its call log and failure counters.
    delete device_;
    device_ = nullptr;
}

bool Renderer::hasWindow() const
{
    return false;
}

void* Renderer::nativeWindow() const
{
    return nullptr;
}

// The clear colour is ignored; only the line is recorded.
void Renderer::pumpAndClear(const float*)
{
    if (device_) device_->record("clear back buffer");
}

void Renderer::setTitle(const char* title)
{
    if (device_) device_->record(std::string("title ") + (title ? title : ""));
}

void Renderer::bindBackBuffer(DepthBuffer* depth)
{
    if (!device_) return;
    // For example, "target back buffer 320x179 with depth".
    device_->record("target back buffer " + sizeText(width_, height_) +
                    (depth ? " with depth" : ""));
}

void Renderer::present()
{
    if (device_) device_->record("present");
}

void Renderer::setRenderTargets(RenderTarget* const* targets, std::uint32_t count,
                                DepthBuffer* depth)
{
    if (!device_) return;
    // Slots past 8 are ignored. Each slot shows its texture name, or "none" for a null target or
    // one without a render-target view.
    if (count > 8) count = 8;
    std::string line = "targets";
    for (std::uint32_t i = 0; i < count; ++i) {
        const RenderTargetView* view =
            targets && targets[i] ? targets[i]->renderTargetView() : nullptr;
        line += " " + (view ? std::to_string(view->texture) : std::string("none"));
    }
    if (depth && depth->depthStencilView()) line += " with depth";
    device_->record(line);
}

void Renderer::setViewport(float x, float y, float width, float height, float, float)
{
    if (!device_) return;
    char line[96];
    // %g prints 0.5 as "0.5" and 320 as "320". The depth range is not recorded.
    std::snprintf(line, sizeof line, "viewport %g %g %g %g", x, y, width, height);
    device_->record(line);
}

bool Renderer::prepareBlendState(const BlendDescription&)
{
    // Each call counts one attempt, even though no state object is kept.
    return device_ && device_->allowCreation(NullCreation::BlendState);
}

bool Renderer::prepareRasterState(const RasterDescription&)
{
    return device_ && device_->allowCreation(NullCreation::RasterState);
}

// ---- shaders

void ShaderStage::release()
{
    delete shader_;
    shader_ = nullptr;
    delete reflection_;
    reflection_ = nullptr;
    korvo::release(shadowConstants_);
    shadowConstants_ = nullptr;
    constantBufferSize_ = 0;
    // compiledFromFallback_ is reset along with the other members.
    compiledFromFallback_ = false;
}

bool ShaderStage::compile(const char* source, std::size_t, const char* entryPoint,
                          const char* name)
{
    release();
    constantsDirty_ = true;
    constantUploads_ = 0;
    GpuDevice* device = nullDevice(renderer_);
    // Any non-null source compiles, and the length is ignored. A null source, a missing device, or
    // a refusal ordered through failCreation(NullCreation::Shader) fails and prints the reason.
    if (!device || !source || !device->allowCreation(NullCreation::Shader)) {
        std::fprintf(stderr, "korvo: shader %s (%s) does not compile:\n%s\n",
                     name ? name : "<unnamed>", entryPoint ? entryPoint : "",
                     device ? "the null device refuses it" : "the renderer has no device");
        return false;
    }
    auto* native = new NativeShader;
    native->kind = kind_;
    // The name used in call lines is the given name, else the entry point, else empty.
    native->name = name ? name : (entryPoint ? entryPoint : "");
    shader_ = native;
    // The reflection is empty and constantBufferSize_ stays at the zero that release set, so
    // setters and binds by name find nothing.
    reflection_ = new ShaderReflection;
    return true;
}

void ShaderStage::uploadConstants()
{
    // Counts an upload only for a stage with a constant buffer. With the zero size that compile
    // leaves, this returns at once.
    if (constantBufferSize_ == 0 || !shader_ || !nullDevice(renderer_)) return;
    ++constantUploads_;
}

// ---- resources

TextureResource::~TextureResource()
{
    delete unorderedAccessView_;
    delete renderTargetView_;
    delete shaderResourceView_;
}

GpuTexture::~GpuTexture()
{
    delete texture_;
}

bool GpuTexture::create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                        std::uint32_t flags, const void*)
{
    width_ = width;
    height_ = height;
    format_ = format;
    flags_ = flags;
    GpuDevice* device = nullDevice(renderer_);
    // A bytesPerPixel of 0 marks a format with no known size, which is refused.
    if (!device || texture_ || width == 0 || height == 0 || bytesPerPixel(format) == 0)
        return false;
    if ((flags & FlagCpuWrite) && (flags & (FlagRenderTarget | FlagUnorderedAccess))) return false;
    const bool target = (flags & FlagRenderTarget) != 0;
    // The attempt is counted only after the argument checks pass, so invalid arguments do not use
    // up an ordered failure. Textures with FlagRenderTarget count under RenderTarget.
    if (!device->allowCreation(target ? NullCreation::RenderTarget : NullCreation::Texture))
        return false;
    // Names start at 1 and come from one counter for textures, depth buffers and samplers, so
    // their names never collide.
    const std::uint32_t name = device->nextName();
    texture_ = new NativeTexture{name};
    shaderResourceView_ = new ShaderResourceView{name};
    // The render-target view also keeps the width and height.
    if (target) renderTargetView_ = new RenderTargetView{name, width, height};
    if (flags & FlagUnorderedAccess) unorderedAccessView_ = new UnorderedAccessView{name};
    return true;
}

void GpuTexture::upload(const void* texels)
{
    if (!texels || !texture_ || !(flags_ & FlagCpuWrite) || !nullDevice(renderer_)) return;
    // Records "upload <name>"; the texels themselves are not kept.
    nullDevice(renderer_)->record("upload " + std::to_string(texture_->name));
}

bool GpuTexture::readBack(void* texels, std::size_t bytes) const
{
    if (!texels || !texture_ || !nullDevice(renderer_)) return false;
    // Needs exactly bytesPerPixel x width x height bytes. For example, a 4-byte format at 2x2
    // needs 16 bytes.
    if (bytes != static_cast<std::size_t>(bytesPerPixel(format_)) * width_ * height_) return false;
    // No pixels are kept, so a successful read-back returns zeros.
    std::memset(texels, 0, bytes);
    return true;
}

DepthBuffer::~DepthBuffer()
{
    delete depthStencilView_;
}

bool DepthBuffer::create(std::uint32_t width, std::uint32_t height, std::uint32_t,
                         std::uint32_t flags, const void*)
{
    GpuDevice* device = nullDevice(renderer_);
    // The format is not checked. Any nonzero size is accepted unless a DepthBuffer failure was
    // ordered.
    if (!device || texture_ || width == 0 || height == 0 ||
        !device->allowCreation(NullCreation::DepthBuffer))
        return false;
    const std::uint32_t name = device->nextName();
    texture_ = new NativeTexture{name};
    depthStencilView_ = new DepthStencilView{name};
    if (flags & FlagDepthShaderResource) shaderResourceView_ = new ShaderResourceView{name};
    return true;
}

bool RenderTarget::create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                          std::uint32_t flags, const void*)
{
    // FlagRenderTarget is forced, so every RenderTarget creation counts under
    // NullCreation::RenderTarget.
    return GpuTexture::create(width, height, format, flags | FlagRenderTarget, nullptr);
}

void RenderTarget::setAsTarget(DepthBuffer* depth)
{
    GpuDevice* device = nullDevice(renderer_);
    if (!device) return;
    // For example, "target 3 320x179 with depth", or "none" when the texture was never created.
    device->record("target " + (texture_ ? std::to_string(texture_->name) : std::string("none")) +
                   " " + sizeText(width_, height_) + (depth ? " with depth" : ""));
}

Sampler::~Sampler()
{
    delete state_;
}

bool Sampler::create(const SamplerDescription&)
{
    GpuDevice* device = nullDevice(renderer_);
    // The description is not checked. Only a missing device, a second create or an ordered failure
    // make this fail.
    if (!device || state_ || !device->allowCreation(NullCreation::Sampler)) return false;
    state_ = new NativeSampler{device->nextName()};
    return true;
}

// ---- meshes

GpuMesh::~GpuMesh()
{
    delete indexBuffer_;
    delete vertexBuffer_;
    delete inputLayout_;
}

bool GpuMesh::create()
{
    GpuDevice* device = nullDevice(renderer_);
    // A second create on the same mesh fails.
    if (!device || vertexBuffer_) return false;
    // The product is taken in 64 bits so a large count times stride cannot wrap. The full-screen
    // quad gives 4 x 20 = 80 bytes; anything over 0x7fffffff bytes fails.
    std::uint64_t vertexBytes = static_cast<std::uint64_t>(getVertexCount()) * getVertexStride();
    if (vertexBytes == 0 || vertexBytes > 0x7fffffffu || !getVertexData()) return false;
    // The Mesh attempt is counted only once the vertex data pass the checks.
    if (!device->allowCreation(NullCreation::Mesh)) return false;
    vertexBuffer_ = new NativeBuffer{static_cast<std::uint32_t>(vertexBytes)};
    // Indices take three per triangle at 4 or 2 bytes each; 2 triangles of 16-bit indices give 12
    // bytes. Missing index data or a zero or oversized size only skips the index buffer, and draw
    // then draws without indices.
    std::uint64_t indexBytes =
        static_cast<std::uint64_t>(getTriangleCount()) * 3 * (uses32BitIndices() ? 4 : 2);
    if (indexBytes != 0 && indexBytes <= 0x7fffffffu && getIndexData())
        indexBuffer_ = new NativeBuffer{static_cast<std::uint32_t>(indexBytes)};
    // The layout is made only for a compiled vertex stage. This check comes after the buffers are
    // made, so a failure here leaves them in place.
    if (!vertexShader_ || !vertexShader_->native()) return false;
    const InputElement* elements = nullptr;
    std::uint32_t count = getInputLayout(&elements);
    // A zero count with no elements is accepted, which is what the base GpuMesh answers; a nonzero
    // count needs an array.
    if (count && !elements) return false;
    inputLayout_ = new NativeInputLayout{count};
    return true;
}

void GpuMesh::bind()
{
    GpuDevice* device = nullDevice(renderer_);
    // Records only the vertex count, for example "mesh 4" for the quad.
    if (device) device->record("mesh " + std::to_string(getVertexCount()));
}

void GpuMesh::draw()
{
    GpuDevice* device = nullDevice(renderer_);
    if (!device) return;
    // Indexed draws record the index count; 2 triangles give "draw indexed 6".
    if (indexBuffer_)
        device->record("draw indexed " + std::to_string(getTriangleCount() * 3));
    else
        device->record("draw " + std::to_string(getVertexCount()));
}

// ---- the backend's calls

namespace backend {

void bindShader(GpuDevice& device, ShaderKind stage, NativeShader* shader)
{
    // The line names the stage and the shader's name, or "none" for a null shader.
    device.record(std::string("bind ") + nullStageName(stage) + " " +
                  (shader ? shader->name : std::string("none")));
}

void bindSampler(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                 const NativeSampler* sampler)
{
    // For example, "sampler Pixel 0 4", or "none" for a null sampler.
    device.record(std::string("sampler ") + nullStageName(stage) + " " + std::to_string(slot) +
                  " " + (sampler ? std::to_string(sampler->name) : std::string("none")));
}

void bindShaderResource(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                        const ShaderResourceView* view)
{
    device.record(std::string("texture ") + nullStageName(stage) + " " + std::to_string(slot) +
                  " " + (view ? std::to_string(view->texture) : std::string("none")));
}

void bindComputeOutput(GpuDevice& device, std::uint32_t slot, const UnorderedAccessView* view)
{
    device.record("output " + std::to_string(slot) + " " +
                  (view ? std::to_string(view->texture) : std::string("none")));
}

void dispatch(GpuDevice& device, NativeShader*, const std::uint32_t groups[3], std::uint32_t,
              std::uint32_t)
{
    device.record("dispatch " + std::to_string(groups[0]) + " " + std::to_string(groups[1]) +
                  " " + std::to_string(groups[2]));
}

void setBlend(GpuDevice& device, const BlendDescription& description)
{
    // Only the first render target's blendEnable is recorded.
    device.record(description.renderTarget[0].blendEnable ? "blend on" : "blend off");
}

void setRaster(GpuDevice& device, const RasterDescription& description)
{
    // The cull mode is recorded as its number.
    device.record("raster cull " + std::to_string(description.cullMode));
}

void clearRenderTarget(GpuDevice& device, const RenderTarget& target, const float*)
{
    // The target must have been created, since native() is read without a check.
    device.record("clear target " + std::to_string(target.native()->name));
}

void clearDepth(GpuDevice& device, const DepthBuffer& depth, float value)
{
    char line[64];
    std::snprintf(line, sizeof line, "clear depth %u to %g", depth.native()->name, value);
    device.record(line);
}

void clearComputeOutput(GpuDevice& device, const TextureResource& texture, const float*)
{
    // The texture must have an unordered-access view, since it is read without a check.
    device.record("clear output " + std::to_string(texture.getUnorderedAccessView()->texture));
}

bool readBackBuffer(GpuDevice&, std::uint32_t width, std::uint32_t height, void* pixels)
{
    // pixels must hold width x height x 4 bytes. For example, 320x179 needs 229120 bytes, all set
    // to zero.
    std::memset(pixels, 0, static_cast<std::size_t>(width) * height * 4);
    return true;
}

// No window to show a box over; the message is on stderr already.
void showErrorBox(const char*, const char*) {}

}  // namespace backend
}  // namespace korvo
