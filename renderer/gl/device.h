// The GL device and immediate context behind a Renderer. It keeps the
// pipeline state the Direct3D way, per stage and per slot (shader, constant
// buffer 0, textures, samplers, compute outputs), plus render targets,
// viewport, blend and raster state, and the input assembler; the slot state
// is turned into GL bindings only when a draw or dispatch needs it, so that
// what one program left in a slot is what the next one samples.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <epoxy/gl.h>

#include "platform/linux/gl_surface.h"
#include "renderer/gl/gl_objects.h"
#include "renderer/gl/hlsl_translator.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo {

class GpuDevice {
public:
    explicit GpuDevice(std::unique_ptr<GlSurface> surface);
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    // Checks the context, sets the Direct3D conventions and makes the back
    // buffer. False with the reason otherwise.
    bool initialise(std::uint32_t width, std::uint32_t height, std::string& reason);

    GlSurface& surface() { return *surface_; }

    // Stage slots.
    void setShader(ShaderKind stage, const NativeShader* shader);
    void setShaderResource(ShaderKind stage, std::uint32_t slot, GLuint texture);
    void setSampler(ShaderKind stage, std::uint32_t slot, GLuint sampler);
    void setUnorderedAccess(std::uint32_t slot, const UnorderedAccessView* view);

    // Output merger and rasterizer.
    void setRenderTargets(const RenderTargetView* const* views, std::uint32_t count,
                          const DepthStencilView* depth);
    void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
    // One colour target (with an optional depth buffer) and a viewport over
    // its whole width x height.
    void setSingleTarget(const RenderTargetView* view, const DepthStencilView* depth,
                         std::uint32_t width, std::uint32_t height);
    void setBlend(const BlendDescription& description);
    void setRaster(const RasterDescription& description);

    // Input assembler.
    void setInputAssembly(const NativeInputLayout* layout, bool indexed, bool index32,
                          std::uint32_t topology);

    void draw(std::uint32_t vertexCount);
    void drawIndexed(std::uint32_t indexCount);
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    // Clears a whole colour texture (render target or compute output).
    void clearColour(GLuint texture, GLenum internalFormat, const float rgba[4]);
    // Clears a depth-stencil texture's depth; its stencil is left alone.
    void clearDepth(GLuint texture, float depth);

    GLuint backBuffer() const { return backBuffer_; }
    const RenderTargetView* backBufferView() const { return &backBufferView_; }
    void presentBackBuffer(std::uint32_t width, std::uint32_t height);

    // Objects about to be deleted leave every slot and cached framebuffer.
    void forgetTexture(GLuint texture);
    void forgetSampler(GLuint sampler);
    void forgetShader(const NativeShader* shader);
    void forgetInputLayout(const NativeInputLayout* layout);

    gl::BindingPlan bindingPlan(ShaderKind stage) const;
    gl::VaryingLocations& varyings() { return varyings_; }
    GLint maxTextureSize() const { return maxTextureSize_; }

private:
    static constexpr std::uint32_t kStages = 4;
    static constexpr std::uint32_t kMaxRenderTargets = 8;
    static constexpr std::uint32_t kUnitsPerStage = 16;
    static constexpr std::uint32_t kFramebufferCacheSize = 24;

    struct StageSlots {
        const NativeShader* shader = nullptr;
        GLuint textures[gl::kMaxShaderResourceSlots] = {};
        GLuint samplers[gl::kMaxSamplerSlots] = {};
    };

    // The bindings last issued to the context, so a draw or dispatch issues
    // only those that changed (the rasteriser revalidates its state after
    // every bind, even of the object already bound). An entry that may no
    // longer hold (its object was deleted) is kUnknown.
    static constexpr GLuint kUnknown = ~GLuint(0);
    static constexpr std::uint32_t kTextureUnits = 3 * kUnitsPerStage;
    struct IssuedBindings {
        GLuint textures[kTextureUnits] = {};
        GLuint samplers[kTextureUnits] = {};
        GLuint uniformBuffers[kStages] = {};
        GLuint vertexArray = 0;
    };

    struct FramebufferKey {
        GLuint colour[kMaxRenderTargets] = {};
        std::uint32_t count = 0;
        GLuint depth = 0;
        bool operator==(const FramebufferKey&) const = default;
    };

    struct CachedFramebuffer {
        FramebufferKey key;
        GLuint framebuffer = 0;
        std::uint64_t lastUse = 0;
    };

    static std::uint32_t index(ShaderKind stage) { return static_cast<std::uint32_t>(stage); }
    void bindStageResources(const StageSlots& slots);
    bool isBoundOutput(GLuint texture, bool compute) const;
    bool applyGraphics();
    GLuint framebufferFor(const FramebufferKey& key);
    void deleteFramebuffer(CachedFramebuffer& entry);

    std::unique_ptr<GlSurface> surface_;
    bool initialised_ = false;
    GLint maxTextureSize_ = 0;

    StageSlots stages_[kStages];
    IssuedBindings issued_;
    GLuint uavTextures_[gl::kMaxUnorderedAccessSlots] = {};
    GLenum uavFormats_[gl::kMaxUnorderedAccessSlots] = {};

    GLuint graphicsPipeline_ = 0;
    GLuint computePipeline_ = 0;
    const NativeShader* pipelineStages_[kStages] = {};  // what the GL pipelines hold
    bool computeBound_ = false;

    FramebufferKey targets_;
    bool targetsDirty_ = true;
    GLuint boundFramebuffer_ = 0;
    std::array<CachedFramebuffer, kFramebufferCacheSize> framebuffers_{};
    std::uint64_t useClock_ = 0;

    const NativeInputLayout* layout_ = nullptr;
    bool indexed_ = false;
    bool index32_ = true;
    GLenum mode_ = 0;

    GLuint backBuffer_ = 0;
    RenderTargetView backBufferView_;
    GLuint presentFramebuffer_ = 0;

    gl::VaryingLocations varyings_;
};

// GL internal format, pixel format and type of a renderer format; false for
// formats textures cannot be made in.
struct GlFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    bool integer;
};
bool glFormatOf(std::uint32_t format, GlFormat& out);

// The device of a renderer that may be null (objects made without one).
inline GpuDevice* deviceOf(const Renderer* renderer)
{
    return renderer ? renderer->device() : nullptr;
}

}  // namespace korvo
