// The GL half of the shader classes: compiling through the HLSL translator
// into separable programs, the uniform buffer behind constant buffer 0, and
// binding into the device's stage slots.
#include <cstdio>
#include <cstring>
#include <string>

#include "renderer/gl/device.h"
#include "renderer/gl/gl_objects.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "runtime/runtime.h"

namespace korvo {
namespace {

const char* profileOf(ShaderKind kind)
{
    switch (kind) {
        case ShaderKind::Vertex:
            return "vs_5_0";
        case ShaderKind::Geometry:
            return "gs_4_0";
        case ShaderKind::Pixel:
            return "ps_5_0";
        case ShaderKind::Compute:
            return "cs_5_0";
    }
    return "";
}

GLenum glShaderType(ShaderKind kind)
{
    switch (kind) {
        case ShaderKind::Vertex:
            return GL_VERTEX_SHADER;
        case ShaderKind::Geometry:
            return GL_GEOMETRY_SHADER;
        case ShaderKind::Pixel:
            return GL_FRAGMENT_SHADER;
        case ShaderKind::Compute:
            return GL_COMPUTE_SHADER;
    }
    return GL_VERTEX_SHADER;
}

// A separable program from GLSL text; 0 with the driver's log otherwise.
GLuint linkSeparable(ShaderKind kind, const std::string& glsl, std::string& messages)
{
    GLuint shader = glCreateShader(glShaderType(kind));
    const char* text = glsl.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    auto appendLog = [&messages](GLint length, auto getLog) {
        if (length <= 1) return;
        std::string log(static_cast<std::size_t>(length), '\0');
        getLog(length, log.data());
        messages += log.c_str();
    };
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        appendLog(length, [&](GLint n, char* s) { glGetShaderInfoLog(shader, n, nullptr, s); });
        glDeleteShader(shader);
        return 0;
    }
    GLuint program = glCreateProgram();
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        appendLog(length, [&](GLint n, char* s) { glGetProgramInfoLog(program, n, nullptr, s); });
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

void ShaderStage::release()
{
    GpuDevice* device = deviceOf(renderer_);
    if (shader_ && device) {
        device->forgetShader(shader_);
        if (shader_->constantBuffer) glDeleteBuffers(1, &shader_->constantBuffer);
        glDeleteProgram(shader_->program);
    }
    delete shader_;
    shader_ = nullptr;
    delete reflection_;
    reflection_ = nullptr;
    korvo::release(shadowConstants_);
    shadowConstants_ = nullptr;
    constantBufferSize_ = 0;
}

bool ShaderStage::compile(const char* source, std::size_t length, const char* entryPoint,
                          const char* name)
{
    release();
    constantsDirty_ = true;
    constantUploads_ = 0;
    std::string messages;
    GpuDevice* device = deviceOf(renderer_);
    gl::TranslatedShader translated;
    GLuint program = 0;
    if (!device) {
        messages = "the renderer has no device\n";
    } else if (gl::translateHlsl(source, length, entryPoint ? entryPoint : "", kind_,
                                 device->bindingPlan(kind_), device->varyings(), translated,
                                 messages)) {
        program = linkSeparable(kind_, translated.glsl, messages);
    }
    if (!program) {
        std::fprintf(stderr, "korvo: shader %s (%s, %s) does not compile:\n%s",
                     name ? name : "<unnamed>", entryPoint ? entryPoint : "", profileOf(kind_),
                     messages.c_str());
        if (!messages.empty() && messages.back() != '\n') std::fputc('\n', stderr);
        return false;
    }

    auto* native = new NativeShader;
    native->kind = kind_;
    native->program = program;
    native->glConstantSize = translated.glConstantSize;
    native->constantCopies = std::move(translated.constantCopies);
    native->pairs = std::move(translated.pairs);
    native->imageSlots = std::move(translated.imageSlots);
    native->vertexInputs = std::move(translated.vertexInputs);
    shader_ = native;
    reflection_ = new ShaderReflection(std::move(translated.reflection));
    constantBufferSize_ = reflection_->constantBufferSize;
    if (constantBufferSize_ == 0) return true;

    shadowConstants_ = static_cast<std::uint8_t*>(allocate(constantBufferSize_));
    if (!native->constantCopies.empty()) native->staging.assign(native->glConstantSize, 0);
    glCreateBuffers(1, &native->constantBuffer);
    glNamedBufferStorage(native->constantBuffer, native->glConstantSize, nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    return shadowConstants_ != nullptr;
}

void ShaderStage::uploadConstants()
{
    if (constantBufferSize_ == 0 || !shader_ || !deviceOf(renderer_)) return;
    const void* bytes = shadowConstants_;
    if (!shader_->constantCopies.empty()) {
        for (const gl::ConstantCopy& c : shader_->constantCopies)
            std::memcpy(shader_->staging.data() + c.glOffset, shadowConstants_ + c.hlslOffset,
                        c.size);
        bytes = shader_->staging.data();
    }
    GLsizeiptr size =
        shader_->constantCopies.empty() ? constantBufferSize_ : shader_->glConstantSize;
    glNamedBufferSubData(shader_->constantBuffer, 0, size, bytes);
    ++constantUploads_;
}

void ShaderStage::bind()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    flushConstants();
    device->setShader(kind_, shader_);
}

void ShaderStage::clearStage(Renderer* renderer, ShaderKind kind)
{
    GpuDevice* device = deviceOf(renderer);
    if (!device) return;
    device->setShader(kind, nullptr);
}

void ShaderStage::setSampler(const char* name, const Sampler* sampler)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding = reflection_->findBinding(name, ShaderReflection::BindingKind::Sampler);
    if (!binding) return;
    NativeSampler* state = sampler ? sampler->state() : nullptr;
    device->setSampler(kind_, binding->slot, state ? state->name : 0);
}

void ShaderStage::setShaderResource(const char* name, const ShaderResourceView* view)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding = reflection_->findBinding(name, ShaderReflection::BindingKind::Texture);
    if (!binding) return;
    device->setShaderResource(kind_, binding->slot, view ? view->texture : 0);
}

void ComputeShader::setOutput(const char* name, ComputeTarget* target)
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || !reflection_ || !name) return;
    const auto* binding =
        reflection_->findBinding(name, ShaderReflection::BindingKind::UnorderedAccess);
    if (!binding) return;
    device->setUnorderedAccess(binding->slot, target ? target->getUnorderedAccessView() : nullptr);
    outputWidth_ = target ? target->getWidth() : 0;
    outputHeight_ = target ? target->getHeight() : 0;
    outputDepth_ = target ? target->getDepth() : 0;
}

void ComputeShader::dispatch()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    flushConstants();
    device->setShader(ShaderKind::Compute, shader_);
    std::uint32_t counts[3];
    groupCounts(counts);
    device->dispatch(counts[0], counts[1], counts[2]);
}

}  // namespace korvo
