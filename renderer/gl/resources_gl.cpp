// GPU resources on OpenGL: immutable 2D textures with views, the depth-stencil
// texture, render-target clears and binding, and sampler objects.
#include <cstring>

#include "renderer/backend.h"
#include "renderer/gl/device.h"
#include "renderer/gl/gl_objects.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {
namespace {

// Creation reports failure through glGetError; start from a clean slate.
void clearGlErrors()
{
    // Reads at most 16 pending errors, so the loop ends even if the driver keeps reporting one.
    // The glGetError checked after creation then reflects only the calls made since this point.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Whether the device can make a texture of this size.
bool fitsDevice(const GpuDevice& device, std::uint32_t width, std::uint32_t height)
{
    // maxTextureSize limits each side separately. With 16384, for example, a 16384x1 texture fits
    // and a 16385x1 texture does not. A zero side is refused as well.
    const auto most = static_cast<std::uint32_t>(device.maxTextureSize());
    return width != 0 && height != 0 && width <= most && height <= most;
}

// A one-level 2D texture with clamped edges, filtered with `filter` when
// sampled without a sampler object (as Direct3D's default sampler does).
GLuint createTexture2D(GLenum internalFormat, std::uint32_t width, std::uint32_t height,
                       GLenum filter)
{
    // Allocates immutable storage with a single level, so the size and format cannot change later
    // and a new size needs a new texture.
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, 1, internalFormat, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    // The minifying filter must be a non-mipmap mode. OpenGL's default minifying filter samples
    // mipmaps, which would leave a one-level texture incomplete.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

bool isImageFormat(GLenum internalFormat)
{
    // Create refuses FlagUnorderedAccess for the formats listed here. Every other internal format
    // is taken as usable for image bindings.
    switch (internalFormat) {
        case GL_RGB32F:
        case GL_RGB32UI:
        case GL_RGB32I:
        case GL_SRGB8_ALPHA8:
            return false;
        default:
            return true;
    }
}

GLenum glWrap(std::uint32_t mode)
{
    // An unknown addressing mode gives 0, which Sampler::create treats as invalid.
    switch (mode) {
        case AddressWrap:
            return GL_REPEAT;
        case AddressMirror:
            return GL_MIRRORED_REPEAT;
        case AddressClamp:
            return GL_CLAMP_TO_EDGE;
        case AddressBorder:
            return GL_CLAMP_TO_BORDER;
        case AddressMirrorOnce:
            return GL_MIRROR_CLAMP_TO_EDGE;
        default:
            return 0;
    }
}

GLenum glComparison(std::uint32_t function)
{
    static const GLenum table[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // Indexes the table by the distance from ComparisonNever. This relies on the constants from
    // ComparisonNever to ComparisonAlways being consecutive and in the table's order. Anything
    // outside that range gives 0, which Sampler::create rejects.
    if (function < ComparisonNever || function > ComparisonAlways) return 0;
    return table[function - ComparisonNever];
}

}  // namespace

TextureResource::~TextureResource()
{
    // Deletes only the view wrappers. The GL texture they name is deleted in ~GpuTexture.
    delete unorderedAccessView_;
    delete renderTargetView_;
    delete shaderResourceView_;
}

GpuTexture::~GpuTexture()
{
    // A texture whose create never reached allocation has nothing to free.
    if (!texture_) return;
    GpuDevice* device = deviceOf(renderer_);
    // The device drops its records of the name before glDeleteTextures, since GL may reuse the
    // name afterwards. Without a device the GL name is not deleted, but the wrapper is still
    // freed.
    if (device) {
        device->forgetTexture(texture_->name);
        glDeleteTextures(1, &texture_->name);
    }
    delete texture_;
}

bool GpuTexture::create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                        std::uint32_t flags, const void* data)
{
    // Size, format and flags are stored before any check, so they hold the requested values even
    // when create fails.
    width_ = width;
    height_ = height;
    format_ = format;
    flags_ = flags;
    GpuDevice* device = deviceOf(renderer_);
    GlFormat gl{};
    // Fails on a second create (texture_ already set), an unknown format, or a size the device
    // cannot hold.
    if (!device || texture_ || !glFormatOf(format, gl) || !fitsDevice(*device, width, height))
        return false;
    // A CPU-writable texture cannot be a render target or compute output.
    if ((flags & FlagCpuWrite) && (flags & (FlagRenderTarget | FlagUnorderedAccess))) return false;
    // FlagUnorderedAccess needs a format that isImageFormat accepts.
    if ((flags & FlagUnorderedAccess) && !isImageFormat(gl.internalFormat)) return false;

    // Clears earlier errors so the final glGetError reflects only this creation.
    clearGlErrors();
    // Integer formats get GL_NEAREST because OpenGL treats an integer texture with linear
    // filtering as incomplete.
    const GLuint name =
        createTexture2D(gl.internalFormat, width, height, gl.integer ? GL_NEAREST : GL_LINEAR);
    texture_ = new NativeTexture{name, gl.internalFormat};
    // When initial data is given, it must cover the whole width x height image in the format's
    // layout.
    if (data)
        glTextureSubImage2D(name, 0, 0, 0, static_cast<GLsizei>(width),
                            static_cast<GLsizei>(height), gl.format, gl.type, data);

    // Every view wraps the same GL name. The shader-resource view is always made; the
    // render-target and unordered-access views are made only when their flags are set.
    shaderResourceView_ = new ShaderResourceView{name};
    if (flags & FlagRenderTarget) renderTargetView_ = new RenderTargetView{name};
    if (flags & FlagUnorderedAccess)
        unorderedAccessView_ = new UnorderedAccessView{name, gl.internalFormat};
    // Any GL error raised since clearGlErrors makes create return false.
    return glGetError() == GL_NO_ERROR;
}

void GpuTexture::upload(const void* texels)
{
    GlFormat gl{};
    // Only textures created with FlagCpuWrite accept uploads; any other call returns without
    // effect.
    if (!texels || !texture_ || !(flags_ & FlagCpuWrite) || !deviceOf(renderer_) ||
        !glFormatOf(format_, gl))
        return;
    // Replaces all of level 0, so texels must hold width_ x height_ texels in the format's layout.
    glTextureSubImage2D(texture_->name, 0, 0, 0, static_cast<GLsizei>(width_),
                        static_cast<GLsizei>(height_), gl.format, gl.type, texels);
}

bool GpuTexture::readBack(void* texels, std::size_t bytes) const
{
    GlFormat gl{};
    if (!texels || !texture_ || !deviceOf(renderer_) || !glFormatOf(format_, gl)) return false;
    // The caller's buffer must be exactly one tightly packed image. For example, a 4-byte format
    // at 320x179 needs 4 * 320 * 179 = 229120 bytes; any other size returns false before GL is
    // called.
    std::size_t expected = static_cast<std::size_t>(bytesPerPixel(format_)) * width_ * height_;
    if (bytes != expected) return false;
    glGetTextureImage(texture_->name, 0, gl.format, gl.type, static_cast<GLsizei>(bytes), texels);
    return true;
}

DepthBuffer::~DepthBuffer()
{
    delete depthStencilView_;
}

bool DepthBuffer::create(std::uint32_t width, std::uint32_t height, std::uint32_t /*format*/,
                         std::uint32_t flags, const void* /*data*/)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || texture_ || !fitsDevice(*device, width, height)) return false;
    clearGlErrors();
    // The format argument is ignored: depth is always 24-bit depth with 8-bit stencil, and no data
    // is uploaded.
    const GLuint name = createTexture2D(GL_DEPTH24_STENCIL8, width, height, GL_LINEAR);
    // Makes sampling through a shader-resource view read the depth values rather than the stencil.
    glTextureParameteri(name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
    texture_ = new NativeTexture{name, GL_DEPTH24_STENCIL8};
    depthStencilView_ = new DepthStencilView{name};
    // A shader-resource view is made only when FlagDepthShaderResource is set.
    if (flags & FlagDepthShaderResource) shaderResourceView_ = new ShaderResourceView{name};
    return glGetError() == GL_NO_ERROR;
}

bool RenderTarget::create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                          std::uint32_t flags, const void* /*data*/)
{
    // FlagRenderTarget is always added and the data dropped. A render target therefore starts with
    // undefined contents and cannot also carry FlagCpuWrite.
    return GpuTexture::create(width, height, format, flags | FlagRenderTarget, nullptr);
}

void RenderTarget::setAsTarget(DepthBuffer* depth)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    // Without a depth buffer, the target is set with no depth-stencil view.
    device->setSingleTarget(renderTargetView_, depth ? depth->depthStencilView() : nullptr, width_,
                            height_);
}

Sampler::~Sampler()
{
    if (!state_) return;
    GpuDevice* device = deviceOf(renderer_);
    // The device forgets the sampler name before it is deleted. Without a device only the wrapper
    // is freed.
    if (device) {
        device->forgetSampler(state_->name);
        glDeleteSamplers(1, &state_->name);
    }
    delete state_;
}

bool Sampler::create(const SamplerDescription& d)
{
    if (!deviceOf(renderer_) || state_) return false;
    GLenum wrapU = glWrap(d.addressU), wrapV = glWrap(d.addressV), wrapW = glWrap(d.addressW);
    GLenum compare = glComparison(d.comparison);
    // The mask 0xd5 is the union of the bits read below (0x01, 0x04, 0x10, 0x40, 0x80), so any
    // other bit fails. The comparison function is checked even when comparison is off, so it must
    // always be valid.
    if (!wrapU || !wrapV || !wrapW || !compare || (d.filter & ~0xd5u) != 0) return false;
    bool anisotropic = (d.filter & 0x40u) != 0;
    if (anisotropic && (d.maxAnisotropy < 1 || d.maxAnisotropy > 16)) return false;
    // Anisotropy forces linear filtering at every step; otherwise each bit picks linear for one
    // step. For example, filter 0x10 gives GL_LINEAR_MIPMAP_NEAREST minification with GL_NEAREST
    // magnification, and 0x15 gives GL_LINEAR_MIPMAP_LINEAR with GL_LINEAR.
    bool minLinear = anisotropic || (d.filter & 0x10u);
    bool magLinear = anisotropic || (d.filter & 0x04u);
    bool mipLinear = anisotropic || (d.filter & 0x01u);
    GLenum minFilter = minLinear
                           ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    GLuint name = 0;
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapU));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapV));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrapW));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.minLod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.maxLod);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, d.borderColor);
    if (anisotropic)
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.maxAnisotropy));
    // Bit 0x80 turns on depth comparison using the function checked above.
    if (d.filter & 0x80u) {
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare));
    }
    state_ = new NativeSampler{name};
    return true;
}

namespace backend {

void clearRenderTarget(GpuDevice& device, const RenderTarget& target, const float rgba[4])
{
    // The target must have been created, since native() is read without a check.
    device.clearColour(target.native()->name, target.native()->internalFormat, rgba);
}

void clearDepth(GpuDevice& device, const DepthBuffer& depth, float value)
{
    device.clearDepth(depth.native()->name, value);
}

void clearComputeOutput(GpuDevice& device, const TextureResource& texture, const float rgba[4])
{
    // The texture must have an unordered-access view. The view's stored internal format is passed
    // along with the name.
    const UnorderedAccessView* view = texture.getUnorderedAccessView();
    device.clearColour(view->texture, view->format, rgba);
}

}  // namespace backend
}  // namespace korvo
