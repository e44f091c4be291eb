// GPU resources: textures that can be sampled, rendered into and written by
// compute shaders, the depth buffer, render targets, samplers, and the blend
// and raster state presets. Every object keeps its Renderer and owns the
// backend objects it creates; views are the backend's and are only passed on
// (to ShaderStage::setShaderResource, Renderer::setRenderTargets, ...).
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "renderer/formats.h"

namespace korvo {

class Renderer;
class ShaderResourceView;
class RenderTargetView;
class UnorderedAccessView;
class DepthStencilView;
class NativeTexture;
class NativeSampler;

// Anything a compute shader can write (ComputeShader::setOutput).
class ComputeTarget {
public:
    virtual ~ComputeTarget() = default;
    virtual UnorderedAccessView* getUnorderedAccessView() const { return nullptr; }
    virtual std::uint32_t getWidth() const { return 0; }
    virtual std::uint32_t getHeight() const { return 0; }
    virtual std::uint32_t getDepth() const { return 0; }
};

class TextureResource : public ComputeTarget {
public:
    explicit TextureResource(Renderer* renderer) : renderer_(renderer) {}
    ~TextureResource() override;
    TextureResource(const TextureResource&) = delete;
    TextureResource& operator=(const TextureResource&) = delete;

    UnorderedAccessView* getUnorderedAccessView() const override { return unorderedAccessView_; }
    // Clears the unordered-access view to the four values; nothing without one.
    virtual void clearUnorderedAccess(float r, float g, float b, float a);
    virtual void upload(const void* /*texels*/) {}

    ShaderResourceView* shaderResourceView() const { return shaderResourceView_; }
    RenderTargetView* renderTargetView() const { return renderTargetView_; }
    std::uint32_t format() const { return format_; }
    Renderer* renderer() const { return renderer_; }

protected:
    Renderer* renderer_;
    std::uint32_t format_ = FormatUnknown;
    ShaderResourceView* shaderResourceView_ = nullptr;
    RenderTargetView* renderTargetView_ = nullptr;
    UnorderedAccessView* unorderedAccessView_ = nullptr;
};

class GpuTexture : public TextureResource {
public:
    enum Flags : std::uint32_t {
        FlagRenderTarget = 2,     // can be drawn into
        FlagUnorderedAccess = 4,  // can be written by compute shaders
        FlagCpuWrite = 8,         // can be overwritten with upload
    };

    explicit GpuTexture(Renderer* renderer) : TextureResource(renderer) {}
    ~GpuTexture() override;

    std::uint32_t getWidth() const override { return width_; }
    std::uint32_t getHeight() const override { return height_; }
    std::uint32_t getDepth() const override { return 1; }

    // A 2D texture of one mip level with a shader-resource view and the views
    // the flags ask for. `data`, when given, holds tightly packed rows, row 0
    // first, bytesPerPixel(format) x width bytes each. What was created before
    // a failure stays with the object.
    virtual bool create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                        std::uint32_t flags, const void* data);
    // Overwrites a FlagCpuWrite texture with tightly packed rows; other
    // textures cannot be written from the CPU and are left alone.
    void upload(const void* texels) override;
    // Copies the texels back as tightly packed rows, row 0 first; false when
    // `bytes` is not bytesPerPixel(format) x width x height.
    bool readBack(void* texels, std::size_t bytes) const;

    NativeTexture* native() const { return texture_; }

protected:
    NativeTexture* texture_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t flags_ = 0;
};

// 24-bit depth with 8-bit stencil. Like the texture it wraps it does not
// remember its size: getWidth and getHeight answer 0 (it is never a compute
// output).
class DepthBuffer : public GpuTexture {
public:
    enum : std::uint32_t { FlagDepthShaderResource = 1 };

    explicit DepthBuffer(Renderer* renderer) : GpuTexture(renderer) {}
    ~DepthBuffer() override;

    // `format` and `data` are not used.
    bool create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                std::uint32_t flags, const void* data) override;
    void clear(float depth);  // depth only (clamped to 0..1); the stencil is kept

    DepthStencilView* depthStencilView() const { return depthStencilView_; }

private:
    DepthStencilView* depthStencilView_ = nullptr;
};

class RenderTarget : public GpuTexture {
public:
    explicit RenderTarget(Renderer* renderer) : GpuTexture(renderer) {}

    // GpuTexture::create with FlagRenderTarget added and no initial data.
    bool create(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                std::uint32_t flags, const void* data = nullptr) override;
    // Makes this the only render target, with the depth buffer or none, and
    // sets a viewport of its size.
    void setAsTarget(DepthBuffer* depth = nullptr);
    void clear(float r, float g, float b, float a);
};

struct SamplerDescription {
    std::uint32_t filter = FilterMinMagMipLinear;
    std::uint32_t addressU = AddressClamp;
    std::uint32_t addressV = AddressClamp;
    std::uint32_t addressW = AddressClamp;
    float mipLodBias = 0.0f;
    std::uint32_t maxAnisotropy = 1;
    std::uint32_t comparison = ComparisonNever;
    float borderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float minLod = -FLT_MAX;
    float maxLod = FLT_MAX;
};

// Trilinear filtering, wrapping on all three axes (the scene materials').
SamplerDescription wrapLinearSamplerDescription();
// Trilinear filtering, clamping on all three axes (the compute passes').
SamplerDescription clampLinearSamplerDescription();

class Sampler {
public:
    explicit Sampler(Renderer* renderer) : renderer_(renderer) {}
    virtual ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    bool create(const SamplerDescription& description);
    NativeSampler* state() const { return state_; }

private:
    Renderer* renderer_;
    NativeSampler* state_ = nullptr;
};

struct RenderTargetBlend {
    bool blendEnable = false;
    std::uint32_t srcBlend = BlendOne;
    std::uint32_t destBlend = BlendZero;
    std::uint32_t blendOp = BlendOpAdd;
    std::uint32_t srcBlendAlpha = BlendOne;
    std::uint32_t destBlendAlpha = BlendZero;
    std::uint32_t blendOpAlpha = BlendOpAdd;
    std::uint8_t writeMask = ColorWriteAll;
};

struct BlendDescription {
    bool alphaToCoverage = false;
    bool independentBlend = false;  // off: target 0's settings apply to all
    RenderTargetBlend renderTarget[8];
};

// Blending off, all channels written.
BlendDescription opaqueBlendDescription();
// Target 0: source alpha over the destination, colour and alpha alike.
BlendDescription alphaBlendDescription();

struct RasterDescription {
    std::uint32_t fillMode = FillSolid;
    std::uint32_t cullMode = CullBack;
    bool frontCounterClockwise = false;  // clockwise triangles face the viewer
    std::int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;  // no scissor rectangles are ever set
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

// Pipeline state objects: set on the Renderer (setBlendState, setRasterState)
// and kept there until replaced.
class BlendState {
public:
    explicit BlendState(Renderer* renderer) : renderer_(renderer) {}
    bool create(const BlendDescription& description);
    const BlendDescription& description() const { return description_; }
    bool isCreated() const { return created_; }

private:
    Renderer* renderer_;
    BlendDescription description_;
    bool created_ = false;
};

class RasterState {
public:
    explicit RasterState(Renderer* renderer) : renderer_(renderer) {}
    bool create(const RasterDescription& description);
    const RasterDescription& description() const { return description_; }
    bool isCreated() const { return created_; }

private:
    Renderer* renderer_;
    RasterDescription description_;
    bool created_ = false;
};

}  // namespace korvo
