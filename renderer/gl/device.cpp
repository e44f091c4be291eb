// The GL device: Direct3D-style pipeline state kept per stage and slot, turned
// into GL bindings at draw and dispatch time. See device.h.
#include "renderer/gl/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

namespace korvo {
namespace {

// Reports every debug message except notifications on stderr, labelled error for
// GL_DEBUG_TYPE_ERROR and note for every other type; installed only when KORVO_GL_DEBUG is set.
void GLAPIENTRY printDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                  const GLchar* message, const void*)
{
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
    std::fprintf(stderr, "korvo: GL %s: %s\n", type == GL_DEBUG_TYPE_ERROR ? "error" : "note",
                 message);
}

// The software rasteriser allocates and frees large blocks for every draw
// (shaded vertices, bins). With the allocator's default limits the freed top
// of the heap goes back to the kernel at once and the next draw faults every
// page of it in again, which cost up to half of a busy scene's processor
// time. Keeping up to 256 MiB of freed memory, and serving blocks up to
// 32 MiB (the allocator's largest setting) from the heap rather than from
// fresh mappings, lets the pages be reused; the peak size is unchanged.
void keepFreedMemory()
{
    // mallopt settings apply to the whole process, not only to the renderer; initialise calls this
    // once the driver has passed the version check.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// Translates the renderer's blend factors; any number not listed becomes GL_ONE.
GLenum glBlendFactor(std::uint32_t factor)
{
    switch (factor) {
        case BlendZero:
            return GL_ZERO;
        case BlendOne:
            return GL_ONE;
        case BlendSrcColor:
            return GL_SRC_COLOR;
        case BlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendSrcAlpha:
            return GL_SRC_ALPHA;
        case BlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendDestAlpha:
            return GL_DST_ALPHA;
        case BlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case BlendDestColor:
            return GL_DST_COLOR;
        case BlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case BlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case BlendFactorConstant:
            return GL_CONSTANT_COLOR;
        case BlendInvFactorConstant:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

// BlendOpAdd and any unknown operation both give GL_FUNC_ADD.
GLenum glBlendOperation(std::uint32_t op)
{
    switch (op) {
        case BlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case BlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOpMin:
            return GL_MIN;
        case BlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// Returns 0 for an unknown topology; applyGraphics treats a zero mode as nothing to draw.
GLenum glTopology(std::uint32_t topology)
{
    switch (topology) {
        case TopologyPointList:
            return GL_POINTS;
        case TopologyLineList:
            return GL_LINES;
        case TopologyLineStrip:
            return GL_LINE_STRIP;
        case TopologyTriangleList:
            return GL_TRIANGLES;
        case TopologyTriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return 0;
    }
}

// Program-pipeline stage bit for a stage, as glUseProgramStages expects it.
GLbitfield stageBit(ShaderKind stage)
{
    switch (stage) {
        case ShaderKind::Vertex:
            return GL_VERTEX_SHADER_BIT;
        case ShaderKind::Geometry:
            return GL_GEOMETRY_SHADER_BIT;
        case ShaderKind::Pixel:
            return GL_FRAGMENT_SHADER_BIT;
        case ShaderKind::Compute:
            return GL_COMPUTE_SHADER_BIT;
    }
    return 0;
}

}  // namespace

// Maps a renderer format to GL's internal format, pixel format and component type, plus a flag
// that is true for the integer formats. Typeless formats are treated as their float or unorm
// forms; the depth formats, R16Uint and unknown numbers return false and leave out unchanged.
bool glFormatOf(std::uint32_t format, GlFormat& out)
{
    switch (format) {
        case FormatR32G32B32A32Typeless:
        case FormatR32G32B32A32Float:
            out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
            return true;
        case FormatR32G32B32A32Uint:
            out = {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, true};
            return true;
        case FormatR32G32B32A32Sint:
            out = {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, true};
            return true;
        case FormatR32G32B32Typeless:
        case FormatR32G32B32Float:
            out = {GL_RGB32F, GL_RGB, GL_FLOAT, false};
            return true;
        case FormatR32G32B32Uint:
            out = {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, true};
            return true;
        case FormatR32G32B32Sint:
            out = {GL_RGB32I, GL_RGB_INTEGER, GL_INT, true};
            return true;
        case FormatR32G32Typeless:
        case FormatR32G32Float:
            out = {GL_RG32F, GL_RG, GL_FLOAT, false};
            return true;
        case FormatR32G32Uint:
            out = {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, true};
            return true;
        case FormatR32G32Sint:
            out = {GL_RG32I, GL_RG_INTEGER, GL_INT, true};
            return true;
        case FormatR8G8B8A8Typeless:
        case FormatR8G8B8A8Unorm:
            out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
            return true;
        case FormatR8G8B8A8UnormSrgb:
            out = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
            return true;
        case FormatR8G8B8A8Uint:
            out = {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true};
            return true;
        case FormatR8G8B8A8Snorm:
            out = {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, false};
            return true;
        case FormatR8G8B8A8Sint:
            out = {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, true};
            return true;
        case FormatR32Typeless:
        case FormatR32Float:
            out = {GL_R32F, GL_RED, GL_FLOAT, false};
            return true;
        case FormatR32Uint:
            out = {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, true};
            return true;
        case FormatR32Sint:
            out = {GL_R32I, GL_RED_INTEGER, GL_INT, true};
            return true;
        default:
            return false;
    }
}

// The device owns the surface; no GL call is made until initialise.
GpuDevice::GpuDevice(std::unique_ptr<GlSurface> surface) : surface_(std::move(surface)) {}

GpuDevice::~GpuDevice()
{
    // A device that never got past the version check made no GL objects and skips cleanup.
    if (!initialised_) return;
    for (CachedFramebuffer& f : framebuffers_)
        if (f.framebuffer) glDeleteFramebuffers(1, &f.framebuffer);
    if (presentFramebuffer_) glDeleteFramebuffers(1, &presentFramebuffer_);
    if (backBuffer_) glDeleteTextures(1, &backBuffer_);
    if (graphicsPipeline_) glDeleteProgramPipelines(1, &graphicsPipeline_);
    if (computePipeline_) glDeleteProgramPipelines(1, &computePipeline_);
    // Waits until the queued GL work has finished before the device goes away.
    glFinish();
}

bool GpuDevice::initialise(std::uint32_t width, std::uint32_t height, std::string& reason)
{
    // epoxy reports the version times ten, so 45 means 4.5.
    if (epoxy_gl_version() < 45) {
        const GLubyte* version = glGetString(GL_VERSION);
        reason = std::string("OpenGL 4.5 is needed; the driver offers ") +
                 (version ? reinterpret_cast<const char*>(version) : "less");
        return false;
    }
    // Set before the checks below so the destructor deletes whatever this call has created, even
    // if a later step fails.
    initialised_ = true;
    keepFreedMemory();
    if (std::getenv("KORVO_GL_DEBUG")) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(printDebugMessage, nullptr);
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // The pixel, vertex and geometry stages each take kUnitsPerStage units side by side (see
    // bindingPlan), so three times that many are needed.
    if (units < static_cast<GLint>(3 * kUnitsPerStage)) {
        reason = "the OpenGL driver has too few texture units";
        return false;
    }
    // The back buffer is one texture of the requested size, so neither side may exceed
    // GL_MAX_TEXTURE_SIZE.
    if (width > static_cast<std::uint32_t>(maxTextureSize_) ||
        height > static_cast<std::uint32_t>(maxTextureSize_)) {
        reason = "the requested size " + std::to_string(width) + "x" + std::to_string(height) +
                 " exceeds the OpenGL driver's largest texture, " +
                 std::to_string(maxTextureSize_) + " on a side";
        return false;
    }

    // Direct3D's conventions: clip depth 0..1 and row 0 at the top (memory
    // row 0 of every render target is the picture's top row), clockwise
    // front faces with back faces culled, depth test less-than with writes.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glDisable(GL_DITHER);
    // Byte alignment means client rows of any width are read and written without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Applying default-constructed descriptions puts GL in the same state these setters would
    // produce for them.
    setRaster(RasterDescription{});
    setBlend(BlendDescription{});

    // Graphics and compute use separate program pipelines; the graphics one stays bound until a
    // dispatch switches over.
    glCreateProgramPipelines(1, &graphicsPipeline_);
    glCreateProgramPipelines(1, &computePipeline_);
    glBindProgramPipeline(graphicsPipeline_);

    // Frames are drawn into this RGBA8 texture; presentBackBuffer copies it to the window through
    // presentFramebuffer_.
    glCreateTextures(GL_TEXTURE_2D, 1, &backBuffer_);
    glTextureStorage2D(backBuffer_, 1, GL_RGBA8, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    backBufferView_.texture = backBuffer_;
    glCreateFramebuffers(1, &presentFramebuffer_);
    glNamedFramebufferTexture(presentFramebuffer_, GL_COLOR_ATTACHMENT0, backBuffer_, 0);
    glNamedFramebufferReadBuffer(presentFramebuffer_, GL_COLOR_ATTACHMENT0);
    // glGetError returns an error recorded by any call since the last check, so a failure anywhere
    // above is caught here, not only one in the framebuffer calls.
    if (glGetError() != GL_NO_ERROR) {
        reason = "cannot create the back buffer";
        return false;
    }
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The back buffer starts opaque black.
    clearColour(backBuffer_, GL_RGBA8, black);
    return true;
}

gl::BindingPlan GpuDevice::bindingPlan(ShaderKind stage) const
{
    // Graphics stages get disjoint texture units because they are bound
    // together; compute runs alone and reuses the pixel stage's range.
    gl::BindingPlan plan{};
    plan.textureUnitCount = kUnitsPerStage;
    switch (stage) {
        case ShaderKind::Pixel:
            plan.firstTextureUnit = 0;
            break;
        case ShaderKind::Vertex:
            plan.firstTextureUnit = kUnitsPerStage;
            break;
        case ShaderKind::Geometry:
            plan.firstTextureUnit = 2 * kUnitsPerStage;
            break;
        case ShaderKind::Compute:
            plan.firstTextureUnit = 0;
            break;
    }
    // Stage i gets uniform binding i and spare binding kStages + i, so the two ranges never
    // overlap.
    plan.constantBufferBinding = index(stage);
    plan.spareBufferBinding = kStages + index(stage);
    return plan;
}

// Only records the shader; the program pipeline changes at the next draw or dispatch.
void GpuDevice::setShader(ShaderKind stage, const NativeShader* shader)
{
    stages_[index(stage)].shader = shader;
}

void GpuDevice::setShaderResource(ShaderKind stage, std::uint32_t slot, GLuint texture)
{
    // Slots past the limit are ignored without notice, as in setSampler and setUnorderedAccess.
    if (slot < gl::kMaxShaderResourceSlots) stages_[index(stage)].textures[slot] = texture;
}

void GpuDevice::setSampler(ShaderKind stage, std::uint32_t slot, GLuint sampler)
{
    if (slot < gl::kMaxSamplerSlots) stages_[index(stage)].samplers[slot] = sampler;
}

void GpuDevice::setUnorderedAccess(std::uint32_t slot, const UnorderedAccessView* view)
{
    if (slot >= gl::kMaxUnorderedAccessSlots) return;
    uavTextures_[slot] = view ? view->texture : 0;
    // The format is kept for glBindImageTexture at dispatch; an empty slot stores 0 for both.
    uavFormats_[slot] = view ? view->format : 0;
}

void GpuDevice::setRenderTargets(const RenderTargetView* const* views, std::uint32_t count,
                                 const DepthStencilView* depth)
{
    FramebufferKey key;
    // Colour targets beyond kMaxRenderTargets are dropped; a null array or null entry leaves that
    // attachment empty. The framebuffer itself is found or built later, by applyGraphics.
    key.count = std::min(count, kMaxRenderTargets);
    for (std::uint32_t i = 0; i < key.count; ++i)
        key.colour[i] = views && views[i] ? views[i]->texture : 0;
    key.depth = depth ? depth->texture : 0;
    targets_ = key;
    targetsDirty_ = true;
}

void GpuDevice::setSingleTarget(const RenderTargetView* view, const DepthStencilView* depth,
                                std::uint32_t width, std::uint32_t height)
{
    setRenderTargets(&view, 1, depth);
    // The viewport covers the whole target, with depth range 0 to 1.
    setViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
}

void GpuDevice::setViewport(float x, float y, float width, float height, float minDepth,
                            float maxDepth)
{
    // Only viewport 0 is set.
    glViewportIndexedf(0, x, y, width, height);
    glDepthRangeIndexed(0, minDepth, maxDepth);
}

void GpuDevice::setBlend(const BlendDescription& d)
{
    if (d.alphaToCoverage)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    for (GLuint i = 0; i < kMaxRenderTargets; ++i) {
        // Without independent blending, target 0's settings are copied to every attachment.
        const RenderTargetBlend& t = d.independentBlend ? d.renderTarget[i] : d.renderTarget[0];
        if (t.blendEnable)
            glEnablei(GL_BLEND, i);
        else
            glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, glBlendFactor(t.srcBlend), glBlendFactor(t.destBlend),
                             glBlendFactor(t.srcBlendAlpha), glBlendFactor(t.destBlendAlpha));
        glBlendEquationSeparatei(i, glBlendOperation(t.blendOp), glBlendOperation(t.blendOpAlpha));
        glColorMaski(i, (t.writeMask & ColorWriteRed) != 0, (t.writeMask & ColorWriteGreen) != 0,
                     (t.writeMask & ColorWriteBlue) != 0, (t.writeMask & ColorWriteAlpha) != 0);
    }
    // The blend constant is always white; no description field sets it.
    glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void GpuDevice::setRaster(const RasterDescription& d)
{
    glPolygonMode(GL_FRONT_AND_BACK, d.fillMode == FillWireframe ? GL_LINE : GL_FILL);
    if (d.cullMode == CullNone) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cullMode == CullFront ? GL_FRONT : GL_BACK);
    }
    // With the upper-left origin GL sees the picture upside down, which
    // reverses the winding: GL_CW here is clockwise on the screen.
    glFrontFace(d.frontCounterClockwise ? GL_CCW : GL_CW);
    // Depth bias is enabled only when either term is nonzero; glPolygonOffset takes the slope
    // factor first and the constant units second.
    if (d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(d.slopeScaledDepthBias, static_cast<float>(d.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Direct3D's depth clip turned off corresponds to GL's depth clamp turned on.
    if (d.depthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
}

void GpuDevice::setInputAssembly(const NativeInputLayout* layout, bool indexed, bool index32,
                                 std::uint32_t topology)
{
    // Recorded only; the vertex array is bound by applyGraphics, and an unknown topology leaves
    // mode_ at 0, which blocks drawing.
    layout_ = layout;
    indexed_ = indexed;
    index32_ = index32;
    mode_ = glTopology(topology);
}

void GpuDevice::deleteFramebuffer(CachedFramebuffer& entry)
{
    if (!entry.framebuffer) return;
    // Deleting the bound framebuffer marks the targets dirty so that the next draw binds a rebuilt
    // one.
    if (entry.framebuffer == boundFramebuffer_) {
        boundFramebuffer_ = 0;
        targetsDirty_ = true;  // rebuilt at the next draw
    }
    glDeleteFramebuffers(1, &entry.framebuffer);
    entry = CachedFramebuffer{};
}

// Finds or builds the framebuffer for a set of attachments, keeping a fixed number cached and
// evicting the least recently used. Each call advances useClock_; a hit stamps its entry and
// returns it. On a miss the loop has seen every entry and reuses the one with the smallest
// lastUse: with stamps 5, 2 and 7, the second entry goes.
GLuint GpuDevice::framebufferFor(const FramebufferKey& key)
{
    ++useClock_;
    CachedFramebuffer* oldest = &framebuffers_[0];
    for (CachedFramebuffer& f : framebuffers_) {
        if (f.framebuffer && f.key == key) {
            f.lastUse = useClock_;
            return f.framebuffer;
        }
        if (f.lastUse < oldest->lastUse) oldest = &f;
    }
    deleteFramebuffer(*oldest);
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    GLenum buffers[kMaxRenderTargets];
    for (std::uint32_t i = 0; i < key.count; ++i) {
        if (key.colour[i])
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, key.colour[i], 0);
        // A missing colour target becomes GL_NONE at its own index, so each shader output still
        // lands on the attachment with the same number.
        buffers[i] = key.colour[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    // With no colour targets the framebuffer draws to depth only.
    if (key.count)
        glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(key.count), buffers);
    else
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    // The depth texture is attached as both depth and stencil.
    if (key.depth) glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, key.depth, 0);
    *oldest = {key, fbo, useClock_};
    return fbo;
}

// Direct3D never lets a resource be read while it is being written: a texture
// bound as render target (or, for a dispatch, as compute output) reads as
// unbound.
bool GpuDevice::isBoundOutput(GLuint texture, bool compute) const
{
    // For a dispatch only the unordered-access slots count; for a draw only the targets recorded
    // by setRenderTargets count, whether or not their framebuffer has been built yet.
    if (compute) {
        for (GLuint t : uavTextures_)
            if (t == texture) return true;
        return false;
    }
    if (targets_.depth == texture) return true;
    for (std::uint32_t i = 0; i < targets_.count; ++i)
        if (targets_.colour[i] == texture) return true;
    return false;
}

void GpuDevice::bindStageResources(const StageSlots& slots)
{
    const NativeShader* shader = slots.shader;
    if (!shader) return;
    gl::BindingPlan plan = bindingPlan(shader->kind);
    // issued_ mirrors what GL has bound, so a binding is sent only when it differs; kUnknown
    // entries left by the forget methods force a resend.
    GLuint& buffer = issued_.uniformBuffers[plan.constantBufferBinding];
    if (buffer != shader->constantBuffer) {
        glBindBufferBase(GL_UNIFORM_BUFFER, plan.constantBufferBinding, shader->constantBuffer);
        buffer = shader->constantBuffer;
    }
    // A shader without texture-sampler pairs binds only its uniform buffer.
    if (shader->pairs.empty()) return;
    GLuint textures[kUnitsPerStage] = {};
    GLuint samplers[kUnitsPerStage] = {};
    std::uint32_t used = 0;
    for (const gl::TextureSamplerPair& p : shader->pairs) {
        // Units in pairs must lie in the stage's plan range; at is the offset inside it, e.g.
        // firstTextureUnit + 3 gives 3.
        std::uint32_t at = p.unit - plan.firstTextureUnit;
        GLuint texture = slots.textures[p.textureSlot];
        bool compute = shader->kind == ShaderKind::Compute;
        // A texture currently being written, as isBoundOutput decides, is bound as 0.
        textures[at] = texture && !isBoundOutput(texture, compute) ? texture : 0;
        samplers[at] = p.samplerSlot >= 0 ? slots.samplers[p.samplerSlot] : 0;
        // Only units up to the highest one used are sent; gaps between them are bound as 0.
        used = std::max(used, at + 1);
    }
    GLuint* issuedTextures = issued_.textures + plan.firstTextureUnit;
    GLuint* issuedSamplers = issued_.samplers + plan.firstTextureUnit;
    // Compares only the used prefix with what was issued, then binds and records the whole prefix
    // in one call.
    if (!std::equal(textures, textures + used, issuedTextures)) {
        glBindTextures(plan.firstTextureUnit, static_cast<GLsizei>(used), textures);
        std::copy(textures, textures + used, issuedTextures);
    }
    if (!std::equal(samplers, samplers + used, issuedSamplers)) {
        glBindSamplers(plan.firstTextureUnit, static_cast<GLsizei>(used), samplers);
        std::copy(samplers, samplers + used, issuedSamplers);
    }
}

bool GpuDevice::applyGraphics()
{
    // A previous dispatch left the compute pipeline bound.
    if (computeBound_) {
        glBindProgramPipeline(graphicsPipeline_);
        computeBound_ = false;
    }
    // Resources are bound for each graphics stage even when the draw is refused below.
    for (ShaderKind stage : {ShaderKind::Vertex, ShaderKind::Geometry, ShaderKind::Pixel}) {
        const NativeShader* shader = stages_[index(stage)].shader;
        if (pipelineStages_[index(stage)] != shader) {
            glUseProgramStages(graphicsPipeline_, stageBit(stage), shader ? shader->program : 0);
            pipelineStages_[index(stage)] = shader;
        }
        bindStageResources(stages_[index(stage)]);
    }
    // The framebuffer is looked up only when the targets changed or the bound one was deleted.
    if (targetsDirty_) {
        boundFramebuffer_ = framebufferFor(targets_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFramebuffer_);
        targetsDirty_ = false;
    }
    // No draw happens without an input layout, a known topology and a vertex shader; the geometry
    // and pixel stages may be empty.
    if (!layout_ || !mode_ || !stages_[index(ShaderKind::Vertex)].shader) return false;
    if (issued_.vertexArray != layout_->vertexArray) {
        glBindVertexArray(layout_->vertexArray);
        issued_.vertexArray = layout_->vertexArray;
    }
    return true;
}

void GpuDevice::draw(std::uint32_t vertexCount)
{
    if (applyGraphics()) glDrawArrays(mode_, 0, static_cast<GLsizei>(vertexCount));
}

void GpuDevice::drawIndexed(std::uint32_t indexCount)
{
    // A layout set up without indices draws nothing here; the index type follows index32_, and
    // indices are read from offset 0 of the element buffer the vertex array holds.
    if (!indexed_) return;
    if (applyGraphics())
        glDrawElements(mode_, static_cast<GLsizei>(indexCount),
                       index32_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
}

void GpuDevice::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    const StageSlots& slots = stages_[index(ShaderKind::Compute)];
    // A dispatch with a zero group count in any dimension returns before changing any state.
    if (!slots.shader || x == 0 || y == 0 || z == 0) return;
    if (!computeBound_) {
        glBindProgramPipeline(computePipeline_);
        computeBound_ = true;
    }
    if (pipelineStages_[index(ShaderKind::Compute)] != slots.shader) {
        glUseProgramStages(computePipeline_, GL_COMPUTE_SHADER_BIT, slots.shader->program);
        pipelineStages_[index(ShaderKind::Compute)] = slots.shader;
    }
    bindStageResources(slots);
    // Each image slot the shader uses is bound from the unordered-access slots; an empty slot
    // binds texture 0, and GL_RGBA32F only fills the format argument.
    for (std::uint32_t slot : slots.shader->imageSlots) {
        GLuint texture = uavTextures_[slot];
        glBindImageTexture(slot, texture, 0, GL_FALSE, 0, GL_READ_WRITE,
                           texture ? uavFormats_[slot] : GL_RGBA32F);
    }
    glDispatchCompute(x, y, z);
    // Direct3D orders a dispatch's writes before every later use.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void GpuDevice::clearColour(GLuint texture, GLenum internalFormat, const float rgba[4])
{
    // Integer textures need integer clear data, so values are truncated toward zero: 2.9 clears to
    // 2. Every other format, including the back buffer's RGBA8, is cleared from the floats.
    switch (internalFormat) {
        case GL_RGBA32UI:
        case GL_RGB32UI:
        case GL_RG32UI:
        case GL_R32UI:
        case GL_RGBA8UI: {
            GLuint v[4];
            for (int i = 0; i < 4; ++i) v[i] = static_cast<GLuint>(rgba[i]);
            glClearTexImage(texture, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, v);
            return;
        }
        case GL_RGBA32I:
        case GL_RGB32I:
        case GL_RG32I:
        case GL_R32I:
        case GL_RGBA8I: {
            GLint v[4];
            for (int i = 0; i < 4; ++i) v[i] = static_cast<GLint>(rgba[i]);
            glClearTexImage(texture, 0, GL_RGBA_INTEGER, GL_INT, v);
            return;
        }
        default:
            glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, rgba);
    }
}

void GpuDevice::clearDepth(GLuint texture, float depth)
{
    // Through a framebuffer: a texture clear of the packed depth-stencil
    // format left the depth unchanged on llvmpipe. Depth writes are never
    // masked, so the clear is not either. Only the depth is cleared; the
    // stencil keeps its values.
    FramebufferKey key;
    // A key with only depth set reuses an entry in the framebuffer cache, or takes one, like any
    // set of targets.
    key.depth = texture;
    glClearNamedFramebufferfv(framebufferFor(key), GL_DEPTH, 0, &depth);
}

void GpuDevice::presentBackBuffer(std::uint32_t width, std::uint32_t height)
{
    // Without a window there is nothing to show; glFinish waits so that the frame's work is
    // complete when this returns.
    if (!surface_->hasWindow()) {
        glFinish();
        return;
    }
    int windowWidth = 0, windowHeight = 0;
    surface_->drawableSize(windowWidth, windowHeight);
    // aspectFit gives the picture's rectangle in the window; bars are needed only when it does not
    // fill the window.
    const PixelRect to =
        aspectFit(static_cast<int>(width), static_cast<int>(height), windowWidth, windowHeight);
    if (to.width != windowWidth || to.height != windowHeight) {
        // Black bars around the picture; the clear obeys the colour mask,
        // which a blend state may have narrowed.
        GLboolean mask[4];
        // Attachment 0's colour mask is saved, opened for the clear and then restored.
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glClearNamedFramebufferfv(0, GL_COLOR, 0, kBlack);
        glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
    }
    // Equal sizes copy pixel for pixel with nearest filtering, and any scaling uses linear. The
    // destination rows are given in reverse: with a window 600 high, to.y 50 and to.height 500,
    // the copy runs from row 550 down to row 50.
    const bool sameSize =
        to.width == static_cast<int>(width) && to.height == static_cast<int>(height);
    // The window's framebuffer has its row 0 at the bottom: copy flipped.
    glBlitNamedFramebuffer(presentFramebuffer_, 0, 0, 0, static_cast<GLint>(width),
                           static_cast<GLint>(height), to.x, windowHeight - to.y, to.x + to.width,
                           windowHeight - to.y - to.height, GL_COLOR_BUFFER_BIT,
                           sameSize ? GL_NEAREST : GL_LINEAR);
    // Swapping shows the window's framebuffer; the back-buffer texture keeps its contents.
    surface_->swapBuffers();
}

// Drops every reference to a texture that is about to be deleted, so a later texture given the
// same GL name is not mistaken for it. Stage and output slots become 0, and issued_ entries become
// kUnknown so the next bind is sent again. Cached framebuffers that use the texture are deleted,
// which marks the targets dirty if one of them was bound.
void GpuDevice::forgetTexture(GLuint texture)
{
    if (!texture) return;
    for (StageSlots& s : stages_)
        for (GLuint& t : s.textures)
            if (t == texture) t = 0;
    for (GLuint& t : issued_.textures)
        if (t == texture) t = kUnknown;
    for (std::uint32_t i = 0; i < gl::kMaxUnorderedAccessSlots; ++i)
        if (uavTextures_[i] == texture) uavTextures_[i] = 0;
    for (CachedFramebuffer& f : framebuffers_) {
        bool uses = f.key.depth == texture;
        for (GLuint c : f.key.colour) uses = uses || c == texture;
        if (uses) deleteFramebuffer(f);
    }
    // Direct3D would keep the texture alive while bound; here it leaves the
    // output stage.
    for (GLuint& c : targets_.colour)
        if (c == texture) c = 0;
    if (targets_.depth == texture) targets_.depth = 0;
}

void GpuDevice::forgetSampler(GLuint sampler)
{
    // Same as forgetTexture for a sampler: stage slots go to 0 and issued entries to kUnknown.
    if (!sampler) return;
    for (StageSlots& s : stages_)
        for (GLuint& v : s.samplers)
            if (v == sampler) v = 0;
    for (GLuint& v : issued_.samplers)
        if (v == sampler) v = kUnknown;
}

void GpuDevice::forgetShader(const NativeShader* shader)
{
    // The shader's uniform buffer is forgotten in issued_ so that a new buffer with the same name
    // is bound again.
    if (shader && shader->constantBuffer)
        for (GLuint& b : issued_.uniformBuffers)
            if (b == shader->constantBuffer) b = kUnknown;
    for (std::uint32_t i = 0; i < kStages; ++i) {
        if (stages_[i].shader == shader) stages_[i].shader = nullptr;
        // A program still attached to a pipeline is detached at once, not at the next draw.
        if (pipelineStages_[i] == shader) {
            glUseProgramStages(
                i == index(ShaderKind::Compute) ? computePipeline_ : graphicsPipeline_,
                stageBit(static_cast<ShaderKind>(i)), 0);
            pipelineStages_[i] = nullptr;
        }
    }
}

void GpuDevice::forgetInputLayout(const NativeInputLayout* layout)
{
    if (layout_ == layout) layout_ = nullptr;
    // The vertex array is marked unknown so that the next draw binds it again, even if GL hands
    // out the same name.
    if (layout && issued_.vertexArray == layout->vertexArray) issued_.vertexArray = kUnknown;
}

}  // namespace korvo
