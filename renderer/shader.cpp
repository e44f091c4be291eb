// The platform-free half of the shader classes: reflection lookups, the
// constant-buffer shadow copy and its setters, binding by name into the
// backend's slots (renderer/backend.h), thread-group arithmetic and the
// program's forwarding to its stages.
#include "renderer/shader.h"

#include <cstring>

#include "renderer/backend.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "runtime/runtime.h"

namespace korvo {
namespace {

GpuDevice* gpuOf(const Renderer* renderer)
{
    // A null renderer and a renderer without a device both give null, so every binder below
    // returns early until create has succeeded.
    return renderer ? renderer->device() : nullptr;
}

}  // namespace

const ShaderReflection::Variable* ShaderReflection::findVariable(std::string_view name) const
{
    // Linear search by exact name; if names repeat, the first match wins.
    for (const Variable& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

const ShaderReflection::Binding* ShaderReflection::findBinding(std::string_view name,
                                                               BindingKind kind) const
{
    // Both kind and name must match, so a texture and a sampler with the same name are separate
    // lookups.
    for (const Binding& b : bindings)
        if (b.kind == kind && b.name == name) return &b;
    return nullptr;
}

ShaderStage::ShaderStage(Renderer* renderer, ShaderKind kind) : renderer_(renderer), kind_(kind) {}

ShaderStage::~ShaderStage()
{
    release();
}

void ShaderStage::setTexture(const char* name, const TextureResource* texture)
{
    setShaderResource(name, texture ? texture->shaderResourceView() : nullptr);
}

void ShaderStage::setVariable(const char* name, const void* bytes, std::uint32_t count)
{
    // Does nothing for a stage with no constant buffer, no reflection or a null name; unknown
    // names are ignored further down.
    if (constantBufferSize_ == 0 || !reflection_ || !name) return;
    const ShaderReflection::Variable* variable = reflection_->findVariable(name);
    // Rejecting offsets at or past the end keeps the subtraction below from wrapping around.
    if (!variable || variable->offset >= constantBufferSize_) return;
    // A setter wider than its variable runs on into the following bytes, as
    // the show's setters always did, but never past the shadow copy's end.
    std::uint32_t room = constantBufferSize_ - variable->offset;
    // For example, with a 64-byte buffer and a variable at offset 56, a float4 (16 bytes) copies
    // only 8 bytes.
    copyBytes(shadowConstants_ + variable->offset, bytes, count < room ? count : room);
    // Only marks the copy dirty; nothing reaches the GPU until flushConstants, which bind and
    // dispatch run.
    constantsDirty_ = true;
}

void ShaderStage::setBool(const char* name, bool value)
{
    // A bool is written as a 4-byte word holding 0 or 1, the size of an HLSL bool.
    std::uint32_t word = value ? 1u : 0u;
    setVariable(name, &word, 4);
}

void ShaderStage::setFloat(const char* name, float x)
{
    setVariable(name, &x, 4);
}

void ShaderStage::setFloat2(const char* name, float x, float y)
{
    const float v[2] = {x, y};
    setVariable(name, v, sizeof v);
}

void ShaderStage::setFloat3(const char* name, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    setVariable(name, v, sizeof v);
}

void ShaderStage::setFloat4(const char* name, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    setVariable(name, v, sizeof v);
}

void ShaderStage::setMatrix(const char* name, const Matrix4x4& m)
{
    // Copies the 64 bytes at m.data() as they are; nothing is transposed here.
    setVariable(name, m.data(), 64);
}

void ShaderStage::flushConstants()
{
    // Skips the upload when no setter has run since the last flush.
    if (!constantsDirty_) return;
    uploadConstants();
    // Cleared after the upload, so setters called later are flushed by the next bind or dispatch.
    constantsDirty_ = false;
}

void ShaderStage::bind()
{
    GpuDevice* device = gpuOf(renderer_);
    if (!device) return;
    // Constants are flushed before the shader is bound, so the draw that follows sees the latest
    // values.
    flushConstants();
    backend::bindShader(*device, kind_, shader_);
}

void ShaderStage::clearStage(Renderer* renderer, ShaderKind kind)
{
    GpuDevice* device = gpuOf(renderer);
    if (!device) return;
    // Binding null removes whatever shader of that kind is bound. ShaderProgram::bind uses this
    // for the geometry slot.
    backend::bindShader(*device, kind, nullptr);
}

void ShaderStage::setSampler(const char* name, const Sampler* sampler)
{
    GpuDevice* device = gpuOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding = reflection_->findBinding(name, ShaderReflection::BindingKind::Sampler);
    if (!binding) return;
    // A null sampler binds null to the slot found by name.
    backend::bindSampler(*device, kind_, binding->slot, sampler ? sampler->state() : nullptr);
}

void ShaderStage::setShaderResource(const char* name, const ShaderResourceView* view)
{
    GpuDevice* device = gpuOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding = reflection_->findBinding(name, ShaderReflection::BindingKind::Texture);
    if (!binding) return;
    // Only Texture-kind bindings are searched, so a sampler's or output's name does nothing here.
    backend::bindShaderResource(*device, kind_, binding->slot, view);
}

void ComputeShader::setOutput(const char* name, ComputeTarget* target)
{
    GpuDevice* device = gpuOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding =
        reflection_->findBinding(name, ShaderReflection::BindingKind::UnorderedAccess);
    if (!binding) return;
    backend::bindComputeOutput(*device, binding->slot,
                               target ? target->getUnorderedAccessView() : nullptr);
    // The size is kept for groupCounts. A null target zeroes it, so the next dispatch computes
    // zero groups; with several outputs, the last one set decides.
    outputWidth_ = target ? target->getWidth() : 0;
    outputHeight_ = target ? target->getHeight() : 0;
    outputDepth_ = target ? target->getDepth() : 0;
}

void ComputeShader::dispatch()
{
    GpuDevice* device = gpuOf(renderer_);
    if (!device) return;
    // Flushes and binds the compute shader on every dispatch, so no separate bind call is needed.
    flushConstants();
    backend::bindShader(*device, ShaderKind::Compute, shader_);
    std::uint32_t counts[3];
    groupCounts(counts);
    backend::dispatch(*device, shader_, counts, outputWidth_, outputHeight_);
}

std::uint32_t ComputeShader::groupCount(std::uint32_t size, std::uint32_t groupSize)
{
    // A zero group size gives zero groups instead of dividing by zero.
    if (groupSize == 0) return 0;
    float groups = static_cast<float>(size) / static_cast<float>(groupSize);
    // Rounds up so a partial group covers the edge: 1920 over 16 gives 120, and 1921 gives 121.
    return static_cast<std::uint32_t>(ceilingToInt(groups));
}

void ComputeShader::groupCounts(std::uint32_t counts[3]) const
{
    // Each axis is divided separately: a 1920x1080x1 output with 8x8x1 groups gives 240, 135, 1.
    counts[0] = groupCount(outputWidth_, threadGroupX());
    counts[1] = groupCount(outputHeight_, threadGroupY());
    counts[2] = groupCount(outputDepth_, threadGroupZ());
}

ShaderProgram::ShaderProgram(Renderer* renderer)
    : renderer_(renderer), pixel_(renderer), vertex_(renderer), geometry_(renderer)
{
}

bool ShaderProgram::compile(const char* source, std::size_t length, std::uint32_t mask,
                            const char* name)
{
    mask_ = mask;
    // Every stage compiles from the same source with a fixed entry point (ps_main, vs_main,
    // gs_main). The first failure stops the stages after it.
    if ((mask & StagePixel) && !pixel_.compile(source, length, "ps_main", name)) return false;
    if ((mask & StageVertex) && !vertex_.compile(source, length, "vs_main", name)) return false;
    if ((mask & StageGeometry) && !geometry_.compile(source, length, "gs_main", name)) return false;
    return true;
}

void ShaderProgram::bind()
{
    if (mask_ & StagePixel) pixel_.bind();
    if (mask_ & StageVertex) vertex_.bind();
    // Without a geometry stage, that slot is cleared so a geometry shader from another program
    // does not stay bound. Pixel and vertex slots are only replaced, never cleared.
    if (mask_ & StageGeometry)
        geometry_.bind();
    else
        ShaderStage::clearStage(renderer_, ShaderKind::Geometry);
}

template <typename F>
void ShaderProgram::forEachStage(F&& f)
{
    // Setters reach only the stages in the mask. Each stage looks the name up in its own
    // reflection, so a stage that lacks the name ignores it.
    if (mask_ & StagePixel) f(pixel_);
    if (mask_ & StageVertex) f(vertex_);
    if (mask_ & StageGeometry) f(geometry_);
}

void ShaderProgram::setTexture(const char* name, const TextureResource* texture)
{
    forEachStage([&](ShaderStage& s) { s.setTexture(name, texture); });
}

void ShaderProgram::setSampler(const char* name, const Sampler* sampler)
{
    forEachStage([&](ShaderStage& s) { s.setSampler(name, sampler); });
}

void ShaderProgram::setBool(const char* name, bool value)
{
    forEachStage([&](ShaderStage& s) { s.setBool(name, value); });
}

void ShaderProgram::setFloat(const char* name, float x)
{
    forEachStage([&](ShaderStage& s) { s.setFloat(name, x); });
}

void ShaderProgram::setFloat2(const char* name, float x, float y)
{
    forEachStage([&](ShaderStage& s) { s.setFloat2(name, x, y); });
}

void ShaderProgram::setFloat3(const char* name, float x, float y, float z)
{
    forEachStage([&](ShaderStage& s) { s.setFloat3(name, x, y, z); });
}

void ShaderProgram::setFloat4(const char* name, float x, float y, float z, float w)
{
    forEachStage([&](ShaderStage& s) { s.setFloat4(name, x, y, z, w); });
}

void ShaderProgram::setMatrix(const char* name, const Matrix4x4& m)
{
    forEachStage([&](ShaderStage& s) { s.setMatrix(name, m); });
}

}  // namespace korvo
