// The platform-free part of the resources: the sampler and blend presets,
// the state objects, which hold their descriptions until set, and the
// checks before a clear reaches the backend (renderer/backend.h).
#include "renderer/resources.h"

#include "renderer/backend.h"
#include "renderer/renderer.h"

namespace korvo {

SamplerDescription wrapLinearSamplerDescription()
{
    // Apart from filter and addressing, the other SamplerDescription defaults stay: anisotropy 1,
    // comparison never, LOD range from -FLT_MAX to FLT_MAX.
    SamplerDescription d;
    d.filter = FilterMinMagMipLinear;
    d.addressU = d.addressV = d.addressW = AddressWrap;
    return d;
}

SamplerDescription clampLinearSamplerDescription()
{
    SamplerDescription d;
    d.filter = FilterMinMagMipLinear;
    d.addressU = d.addressV = d.addressW = AddressClamp;
    return d;
}

BlendDescription opaqueBlendDescription()
{
    // The default description is already opaque: blending is disabled on all eight targets and all
    // channels are written.
    return BlendDescription{};
}

BlendDescription alphaBlendDescription()
{
    BlendDescription d;
    // Only target 0 is filled in; independentBlend is left false.
    RenderTargetBlend& t = d.renderTarget[0];
    t.blendEnable = true;
    // Colour = src*srcAlpha + dst*(1-srcAlpha). For example, alpha 0.25 over a white destination
    // gives 0.25*src + 0.75.
    t.srcBlend = BlendSrcAlpha;
    t.destBlend = BlendInvSrcAlpha;
    t.blendOp = BlendOpAdd;
    t.srcBlendAlpha = BlendSrcAlpha;
    t.destBlendAlpha = BlendInvSrcAlpha;
    t.blendOpAlpha = BlendOpAdd;
    t.writeMask = ColorWriteAll;
    return d;
}

namespace {

bool validBlend(const RenderTargetBlend& t)
{
    auto factor = [](std::uint32_t f) {
        // Accepts the range BlendZero..BlendSrcAlphaSat, plus the two constant factors checked one
        // by one. Any other value rejects the description.
        return (f >= BlendZero && f <= BlendSrcAlphaSat) || f == BlendFactorConstant ||
               f == BlendInvFactorConstant;
    };
    auto op = [](std::uint32_t o) { return o >= BlendOpAdd && o <= BlendOpMax; };
    return factor(t.srcBlend) && factor(t.destBlend) && factor(t.srcBlendAlpha) &&
           factor(t.destBlendAlpha) && op(t.blendOp) && op(t.blendOpAlpha);
}

}  // namespace

bool BlendState::create(const BlendDescription& description)
{
    // Cleared first so a failed call leaves the state reported as not created. setBlendState then
    // uses the default description instead of an older one.
    created_ = false;
    if (!renderer_ || !renderer_->device()) return false;
    // All eight entries are checked, even unused ones, so a bad value in any of them rejects the
    // whole description.
    for (const RenderTargetBlend& t : description.renderTarget)
        if (!validBlend(t)) return false;
    // The backend object is made before the description is stored, so a failure leaves
    // description_ unchanged.
    if (!renderer_->prepareBlendState(description)) return false;
    description_ = description;
    created_ = true;
    return true;
}

bool RasterState::create(const RasterDescription& description)
{
    created_ = false;
    if (!renderer_ || !renderer_->device()) return false;
    // Fill must be exactly one of two values; cull is checked as the range CullNone..CullBack.
    bool fill = description.fillMode == FillSolid || description.fillMode == FillWireframe;
    bool cull = description.cullMode >= CullNone && description.cullMode <= CullBack;
    if (!fill || !cull) return false;
    if (!renderer_->prepareRasterState(description)) return false;
    description_ = description;
    created_ = true;
    return true;
}

void TextureResource::clearUnorderedAccess(float r, float g, float b, float a)
{
    GpuDevice* device = renderer_ ? renderer_->device() : nullptr;
    // Does nothing without a device or an unordered-access view, for example on a texture created
    // without FlagUnorderedAccess.
    if (!device || !unorderedAccessView_) return;
    const float rgba[4] = {r, g, b, a};
    backend::clearComputeOutput(*device, *this, rgba);
}

void DepthBuffer::clear(float depth)
{
    GpuDevice* device = renderer_ ? renderer_->device() : nullptr;
    if (!device || !texture_ || !depthStencilView_) return;
    // Clamps before the backend sees the value: 1.5 clears to 1.0, and -0.2 clears to 0.0.
    backend::clearDepth(*device, *this, depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth));
}

void RenderTarget::clear(float r, float g, float b, float a)
{
    GpuDevice* device = renderer_ ? renderer_->device() : nullptr;
    // Needs both the texture and its render-target view; a failed or never-run create leaves them
    // null and the clear is skipped.
    if (!device || !texture_ || !renderTargetView_) return;
    const float rgba[4] = {r, g, b, a};
    backend::clearRenderTarget(*device, *this, rgba);
}

}  // namespace korvo
