// GPU resources on Direct3D 11: 2D textures with their views, the
// depth-stencil texture, render-target clears and binding, sampler states.
#include <cstring>

#include "renderer/backend.h"
#include "renderer/d3d11/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {

// Creates and owns the Direct3D 11 objects behind the renderer's textures, depth buffers, render
// targets and samplers, each wrapped in a small holder that the destructors here delete. Every
// create method looks up the device through deviceOf(renderer_), refuses a second call once its
// native object exists, and returns false at the first Direct3D call that fails. A GpuTexture
// always gets a shader-resource view, plus render-target and unordered-access views when its flags
// ask for them. RenderTarget always sets the render-target flag. DepthBuffer builds a typeless
// texture that a depth view reads and, on request, a shader view. The backend functions clear
// these views through the device context.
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
                        std::uint32_t flags, const void* data)
{
    // The size, format and flags are stored before any check, so they hold the requested values
    // even when creation fails.
    width_ = width;
    height_ = height;
    format_ = format;
    flags_ = flags;
    GpuDevice* device = deviceOf(renderer_);
    // A second create on the same object returns false rather than replacing the texture it
    // already has.
    if (!device || texture_) return false;

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (flags & FlagRenderTarget) desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
    if (flags & FlagUnorderedAccess) desc.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    // CPU-writable textures are made dynamic so upload can map them with write-discard; the
    // shader-resource bind flag stays on in every case.
    if (flags & FlagCpuWrite) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    }
    // The initial row pitch is tightly packed: for format 28 (4 bytes per texel) and width 256,
    // each source row is 1024 bytes. The slice pitch is unused for a 2D texture, and this data is
    // passed only when data is non-null.
    D3D11_SUBRESOURCE_DATA initial{data, bytesPerPixel(format) * width, 0};
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->device()->CreateTexture2D(&desc, data ? &initial : nullptr, &texture)))
        return false;
    texture_ = new NativeTexture(texture);

    // The view covers the single mip level the texture was created with.
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = desc.Format;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MostDetailedMip = 0;
    srv.Texture2D.MipLevels = 1;
    ID3D11ShaderResourceView* shaderResource = nullptr;
    if (FAILED(device->device()->CreateShaderResourceView(texture, &srv, &shaderResource)))
        return false;
    shaderResourceView_ = new ShaderResourceView(shaderResource);

    if (flags & FlagRenderTarget) {
        D3D11_RENDER_TARGET_VIEW_DESC rtv{};
        rtv.Format = desc.Format;
        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        ID3D11RenderTargetView* view = nullptr;
        if (FAILED(device->device()->CreateRenderTargetView(texture, &rtv, &view))) return false;
        renderTargetView_ = new RenderTargetView(view);
    }
    if (flags & FlagUnorderedAccess) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = desc.Format;
        uav.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        ID3D11UnorderedAccessView* view = nullptr;
        if (FAILED(device->device()->CreateUnorderedAccessView(texture, &uav, &view)))
            return false;
        unorderedAccessView_ = new UnorderedAccessView(view);
    }
    return true;
}

// Copies a whole tightly packed image into a dynamic texture; nothing happens unless texels are
// given, the texture exists, it was created with FlagCpuWrite and a device is found.
void GpuTexture::upload(const void* texels)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!texels || !texture_ || !(flags_ & FlagCpuWrite) || !device) return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(device->context()->Map(texture_->texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    // The driver's RowPitch may exceed the packed row, so rows are copied one at a time: with
    // 4-byte texels and width 100, each of the height_ rows moves 400 bytes to offset y times
    // RowPitch.
    const std::size_t rowBytes = static_cast<std::size_t>(bytesPerPixel(format_)) * width_;
    auto* target = static_cast<std::uint8_t*>(mapped.pData);
    const auto* source = static_cast<const std::uint8_t*>(texels);
    for (std::uint32_t y = 0; y < height_; ++y)
        std::memcpy(target + static_cast<std::size_t>(y) * mapped.RowPitch, source + y * rowBytes,
                    rowBytes);
    device->context()->Unmap(texture_->texture, 0);
}

bool GpuTexture::readBack(void* texels, std::size_t bytes) const
{
    GpuDevice* device = deviceOf(renderer_);
    const std::uint32_t texel = bytesPerPixel(format_);
    if (!texels || !texture_ || !device || texel == 0) return false;
    // bytes must equal the packed image size exactly, e.g. 4 × 64 × 32 = 8192 for a 64 by 32
    // texture of 4-byte texels; a format bytesPerPixel reports as 0 was refused above. The copy
    // itself is GpuDevice::readTexture's, given the packed row size and the row count.
    if (bytes != static_cast<std::size_t>(texel) * width_ * height_) return false;
    return device->readTexture(texture_->texture, texel * width_, height_, texels);
}

DepthBuffer::~DepthBuffer()
{
    delete depthStencilView_;
}

// The format and data arguments are ignored: the depth texture is always 24-bit depth with 8-bit
// stencil and starts without contents.
bool DepthBuffer::create(std::uint32_t width, std::uint32_t height, std::uint32_t /*format*/,
                         std::uint32_t flags, const void* /*data*/)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || texture_) return false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // The typeless format lets the same memory be seen as D24_UNORM_S8_UINT by the depth view and
    // as R24_UNORM_X8 by the shader view below.
    desc.Format = DXGI_FORMAT_R24G8_TYPELESS;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (flags & FlagDepthShaderResource) desc.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->device()->CreateTexture2D(&desc, nullptr, &texture))) return false;
    texture_ = new NativeTexture(texture);

    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* depthView = nullptr;
    if (FAILED(device->device()->CreateDepthStencilView(texture, &dsv, &depthView))) return false;
    depthStencilView_ = new DepthStencilView(depthView);

    if (flags & FlagDepthShaderResource) {
        D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        srv.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        srv.Texture2D.MostDetailedMip = 0;
        // All mip levels from MostDetailedMip on; the texture has only one.
        srv.Texture2D.MipLevels = static_cast<UINT>(-1);
        ID3D11ShaderResourceView* view = nullptr;
        if (FAILED(device->device()->CreateShaderResourceView(texture, &srv, &view))) return false;
        shaderResourceView_ = new ShaderResourceView(view);
    }
    return true;
}

bool RenderTarget::create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                          std::uint32_t flags, const void* /*data*/)
{
    // The render-target flag is always added and any initial data is dropped.
    return GpuTexture::create(width, height, format, flags | FlagRenderTarget, nullptr);
}

void RenderTarget::setAsTarget(DepthBuffer* depth)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    // Without a depth buffer, or with one that has no depth view, the target is bound without
    // depth; a missing render-target view binds nullptr for colour.
    const DepthStencilView* view = depth ? depth->depthStencilView() : nullptr;
    device->setSingleTarget(renderTargetView_ ? renderTargetView_->view : nullptr,
                            view ? view->view : nullptr, width_, height_);
}

Sampler::~Sampler()
{
    delete state_;
}

// The description's numbers are cast straight to Direct3D enumerations, so they must use
// Direct3D's values, as the enumerations in formats.h do.
bool Sampler::create(const SamplerDescription& d)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || state_) return false;
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = static_cast<D3D11_FILTER>(d.filter);
    desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.addressU);
    desc.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.addressV);
    desc.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(d.addressW);
    desc.MipLODBias = d.mipLodBias;
    desc.MaxAnisotropy = d.maxAnisotropy;
    desc.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(d.comparison);
    for (int i = 0; i < 4; ++i) desc.BorderColor[i] = d.borderColor[i];
    desc.MinLOD = d.minLod;
    desc.MaxLOD = d.maxLod;
    ID3D11SamplerState* state = nullptr;
    if (FAILED(device->device()->CreateSamplerState(&desc, &state))) return false;
    state_ = new NativeSampler(state);
    return true;
}

namespace backend {

void clearRenderTarget(GpuDevice& device, const RenderTarget& target, const float rgba[4])
{
    // The target must have a render-target view: the pointer is used without a check, as in the
    // two clears below.
    device.context()->ClearRenderTargetView(target.renderTargetView()->view, rgba);
}

void clearDepth(GpuDevice& device, const DepthBuffer& depth, float value)
{
    // Only depth is cleared; the stencil argument 0 is ignored because D3D11_CLEAR_STENCIL is not
    // set.
    device.context()->ClearDepthStencilView(depth.depthStencilView()->view, D3D11_CLEAR_DEPTH,
                                            value, 0);
}

void clearComputeOutput(GpuDevice& device, const TextureResource& texture, const float rgba[4])
{
    device.context()->ClearUnorderedAccessViewFloat(texture.getUnorderedAccessView()->view, rgba);
}

}  // namespace backend
}  // namespace korvo
