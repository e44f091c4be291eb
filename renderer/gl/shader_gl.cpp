// The GL half of the shader classes: compiling through the HLSL translator
// into separable programs, the uniform buffer behind constant buffer 0, and
// binding into the device's stage slots.
#include <cstdio>
#include <cstring>
#include <string>

#include "renderer/backend.h"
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
    // The profile names are used only in the compile-failure message.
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
    // An out-of-range kind falls back to a vertex shader.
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
    // A log length of 0 or 1 holds no text, only the terminator, so it is skipped. The log is
    // appended through c_str so the trailing null is not copied into messages.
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
        // A failed compile deletes the shader and returns 0, with the driver's log appended to
        // messages.
        glDeleteShader(shader);
        return 0;
    }
    GLuint program = glCreateProgram();
    // Separable programs can be combined per stage, so each ShaderStage links alone into its own
    // program.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The linked program keeps the code, so the shader object is detached and deleted whether or
    // not linking succeeded.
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
    // The device forgets the stage before its program and uniform buffer are deleted. The wrappers
    // and shadow constants are freed whether or not there is a device.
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
    // Releasing first means a failed compile leaves the stage empty rather than holding the
    // previous program.
    release();
    // Resets the dirty flag and upload count so the new program's constants count as not yet
    // uploaded.
    constantsDirty_ = true;
    constantUploads_ = 0;
    std::string messages;
    GpuDevice* device = deviceOf(renderer_);
    gl::TranslatedShader translated;
    GLuint program = 0;
    // The translator receives the device's binding plan for this stage and its varyings. The
    // GLSL's bindings and inter-stage names therefore follow the device's slots.
    if (!device) {
        messages = "the renderer has no device\n";
    } else if (gl::translateHlsl(source, length, entryPoint ? entryPoint : "", kind_,
                                 device->bindingPlan(kind_), device->varyings(), translated,
                                 messages)) {
        program = linkSeparable(kind_, translated.glsl, messages);
    }
    // A missing device, a failed translation and a failed link all end here. The name, entry
    // point, profile and collected messages are printed to stderr.
    if (!program) {
        std::fprintf(stderr, "korvo: shader %s (%s, %s) does not compile:\n%s",
                     name ? name : "<unnamed>", entryPoint ? entryPoint : "", profileOf(kind_),
                     messages.c_str());
        // Ends the report with a newline when the messages lack one.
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
    // A stage without a constant buffer needs no shadow memory and no uniform buffer.
    if (constantBufferSize_ == 0) return true;

    shadowConstants_ = static_cast<std::uint8_t*>(allocate(constantBufferSize_));
    // Staging is needed only when constantCopies remap the HLSL layout to the GL one. It is sized
    // to the GL layout and zeroed.
    if (!native->constantCopies.empty()) native->staging.assign(native->glConstantSize, 0);
    glCreateBuffers(1, &native->constantBuffer);
    // The storage is immutable but created with GL_DYNAMIC_STORAGE_BIT, so glNamedBufferSubData
    // can rewrite it on each upload.
    glNamedBufferStorage(native->constantBuffer, native->glConstantSize, nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    // Returns false if the shadow allocation failed; the program and buffer are kept even then.
    return shadowConstants_ != nullptr;
}

void ShaderStage::uploadConstants()
{
    if (constantBufferSize_ == 0 || !shader_ || !deviceOf(renderer_)) return;
    const void* bytes = shadowConstants_;
    // With copies, each range of the shadow is moved to its GL offset, and then the whole staging
    // block of glConstantSize bytes is uploaded. For example, hlslOffset 16, glOffset 32 and size
    // 12 copy shadow bytes 16–27 into staging bytes 32–43.
    if (!shader_->constantCopies.empty()) {
        for (const gl::ConstantCopy& c : shader_->constantCopies)
            std::memcpy(shader_->staging.data() + c.glOffset, shadowConstants_ + c.hlslOffset,
                        c.size);
        bytes = shader_->staging.data();
    }
    // Without copies, the shadow's constantBufferSize_ bytes are uploaded as they are.
    GLsizeiptr size =
        shader_->constantCopies.empty() ? constantBufferSize_ : shader_->glConstantSize;
    glNamedBufferSubData(shader_->constantBuffer, 0, size, bytes);
    // Counts uploads since the last compile.
    ++constantUploads_;
}

namespace backend {

void bindShader(GpuDevice& device, ShaderKind stage, NativeShader* shader)
{
    device.setShader(stage, shader);
}

void bindSampler(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                 const NativeSampler* sampler)
{
    // A null sampler binds name 0, leaving the slot without a sampler object.
    device.setSampler(stage, slot, sampler ? sampler->name : 0);
}

void bindShaderResource(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                        const ShaderResourceView* view)
{
    // A null view binds texture name 0 to the slot.
    device.setShaderResource(stage, slot, view ? view->texture : 0);
}

void bindComputeOutput(GpuDevice& device, std::uint32_t slot, const UnorderedAccessView* view)
{
    device.setUnorderedAccess(slot, view);
}

void dispatch(GpuDevice& device, NativeShader*, const std::uint32_t groups[3], std::uint32_t,
              std::uint32_t)
{
    // Only the group counts reach the device; the shader and the last two arguments are unused.
    device.dispatch(groups[0], groups[1], groups[2]);
}

}  // namespace backend

}  // namespace korvo
