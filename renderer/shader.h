// Shaders compiled from HLSL text at run time and fed by the names the HLSL
// declares. A ShaderStage compiles one entry point for one pipeline stage,
// keeps a CPU shadow copy of its constant buffer 0 (uploaded at most once per
// bind or dispatch, and only after a change), and binds textures, samplers
// and compute outputs by name into its stage's slots. Slots persist between
// draws the Direct3D way: a sampler bound by one program stays in its slot
// for the next program that samples through the same slot.
//
// A ShaderProgram compiles a pixel, a vertex and an optional geometry stage
// from one text ("ps_main", "vs_main", "gs_main") and forwards every setter to
// each of them; a ComputeShader adds an output and a dispatch over its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/math/matrix.h"

namespace korvo {

class Renderer;
class Sampler;
class TextureResource;
class ComputeTarget;
class ShaderResourceView;
class NativeShader;

enum class ShaderKind : std::uint8_t { Vertex, Geometry, Pixel, Compute };

// What a compiled shader declares, by HLSL name.
class ShaderReflection {
public:
    enum class BindingKind : std::uint8_t { Texture, Sampler, UnorderedAccess, ConstantBuffer };

    struct Variable {
        std::string name;
        std::uint32_t offset;  // byte offset in constant buffer 0, HLSL packing
        std::uint32_t size;    // declared byte size
    };
    struct Binding {
        std::string name;
        BindingKind kind;
        std::uint32_t slot;  // register number (t#, s#, u#, b#)
    };

    std::uint32_t constantBufferSize = 0;  // constant buffer 0, rounded up to 16; 0 for none
    std::vector<Variable> variables;       // members of constant buffer 0
    std::vector<Binding> bindings;
    std::uint32_t threadGroupSize[3] = {0, 0, 0};  // compute only

    const Variable* findVariable(std::string_view name) const;
    const Binding* findBinding(std::string_view name, BindingKind kind) const;
};

class ShaderStage {
public:
    static constexpr std::size_t kZeroTerminated = static_cast<std::size_t>(-1);

    ShaderStage(Renderer* renderer, ShaderKind kind);
    virtual ~ShaderStage();
    ShaderStage(const ShaderStage&) = delete;
    ShaderStage& operator=(const ShaderStage&) = delete;

    // Compiles `entryPoint` of the text (length kZeroTerminated: up to the
    // terminating zero). Errors are printed on stderr with `name`, the entry
    // point and the compiler's messages; the stage then stays empty.
    bool compile(const char* source, std::size_t length, const char* entryPoint,
                 const char* name = nullptr);
    // Uploads dirty constants and makes this the stage's shader and
    // constant buffer 0.
    virtual void bind();
    virtual void setSampler(const char* name, const Sampler* sampler);
    virtual void setShaderResource(const char* name, const ShaderResourceView* view);

    void setTexture(const char* name, const TextureResource* texture);
    // Copies `count` bytes to the named variable's offset in the shadow copy,
    // clipped at its end. Unknown names change nothing.
    void setVariable(const char* name, const void* bytes, std::uint32_t count);
    void setBool(const char* name, bool value);  // 32-bit 1 or 0
    void setFloat(const char* name, float x);
    void setFloat2(const char* name, float x, float y);
    void setFloat3(const char* name, float x, float y, float z);
    void setFloat4(const char* name, float x, float y, float z, float w);
    // The sixteen floats as they lie in memory; with HLSL's default packing
    // mul(M, v) in the shader then equals the row vector v * M on the CPU.
    void setMatrix(const char* name, const Matrix4x4& m);

    void uploadConstants();
    void flushConstants();  // uploadConstants only when dirty

    // Leaves a pipeline stage without a shader.
    static void clearStage(Renderer* renderer, ShaderKind kind);

    ShaderKind kind() const { return kind_; }
    bool isCompiled() const { return shader_ != nullptr; }
    // True when the platform's compiler refused the text as given and the
    // backend compiled its equivalent (renderer/shader_fallback.h).
    bool compiledFromFallback() const { return compiledFromFallback_; }
    const ShaderReflection* reflection() const { return reflection_; }
    std::uint32_t constantBufferSize() const { return constantBufferSize_; }
    const std::uint8_t* shadowConstants() const { return shadowConstants_; }
    bool constantsDirty() const { return constantsDirty_; }
    std::uint32_t constantUploads() const { return constantUploads_; }  // since compile
    NativeShader* native() const { return shader_; }
    Renderer* renderer() const { return renderer_; }

protected:
    void release();

    Renderer* renderer_;
    ShaderKind kind_;
    ShaderReflection* reflection_ = nullptr;
    NativeShader* shader_ = nullptr;  // the backend's program, constant buffer and binding tables
    std::uint8_t* shadowConstants_ = nullptr;
    std::uint32_t constantBufferSize_ = 0;
    bool constantsDirty_ = true;
    std::uint32_t constantUploads_ = 0;
    bool compiledFromFallback_ = false;
};

class VertexShader : public ShaderStage {
public:
    explicit VertexShader(Renderer* renderer) : ShaderStage(renderer, ShaderKind::Vertex) {}
};

class GeometryShader : public ShaderStage {
public:
    explicit GeometryShader(Renderer* renderer) : ShaderStage(renderer, ShaderKind::Geometry) {}
};

class PixelShader : public ShaderStage {
public:
    explicit PixelShader(Renderer* renderer) : ShaderStage(renderer, ShaderKind::Pixel) {}
};

class ComputeShader : public ShaderStage {
public:
    explicit ComputeShader(Renderer* renderer) : ShaderStage(renderer, ShaderKind::Compute) {}

    void bind() override {}  // compute shaders are set by dispatch

    // Binds the target's unordered-access view to the named output and
    // remembers its size; none unbinds and remembers 0 x 0 x 0. An unknown
    // name changes nothing.
    void setOutput(const char* name, ComputeTarget* target);
    // Runs ceil(output size / thread-group size) groups on each axis.
    void dispatch();

    // Groups along one axis: size / groupSize rounded up; 0 for an empty group size.
    static std::uint32_t groupCount(std::uint32_t size, std::uint32_t groupSize);
    void groupCounts(std::uint32_t counts[3]) const;

    std::uint32_t outputWidth() const { return outputWidth_; }
    std::uint32_t outputHeight() const { return outputHeight_; }
    std::uint32_t outputDepth() const { return outputDepth_; }
    // The [numthreads] of the compiled text; 0 when nothing is compiled.
    std::uint32_t threadGroupX() const { return threadGroup(0); }
    std::uint32_t threadGroupY() const { return threadGroup(1); }
    std::uint32_t threadGroupZ() const { return threadGroup(2); }

private:
    std::uint32_t threadGroup(int axis) const
    {
        return reflection_ ? reflection_->threadGroupSize[axis] : 0;
    }

    std::uint32_t outputWidth_ = 0, outputHeight_ = 0, outputDepth_ = 0;
};

enum StageMask : std::uint32_t { StagePixel = 1, StageVertex = 2, StageGeometry = 4 };

class ShaderProgram {
public:
    explicit ShaderProgram(Renderer* renderer);
    virtual ~ShaderProgram() = default;  // members go geometry, vertex, pixel
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Compiles the stages of `mask` in the order pixel ("ps_main"), vertex
    // ("vs_main"), geometry ("gs_main"); stops at the first failure.
    bool compile(const char* source, std::size_t length, std::uint32_t mask,
                 const char* name = nullptr);
    // Binds the stages of the mask; without a geometry stage in the mask the
    // pipeline's geometry stage is cleared.
    void bind();

    void setTexture(const char* name, const TextureResource* texture);
    void setSampler(const char* name, const Sampler* sampler);
    void setBool(const char* name, bool value);
    void setFloat(const char* name, float x);
    void setFloat2(const char* name, float x, float y);
    void setFloat3(const char* name, float x, float y, float z);
    void setFloat4(const char* name, float x, float y, float z, float w);
    void setMatrix(const char* name, const Matrix4x4& m);

    std::uint32_t mask() const { return mask_; }
    VertexShader* vertexStage() { return &vertex_; }
    PixelShader* pixelStage() { return &pixel_; }
    GeometryShader* geometryStage() { return &geometry_; }

private:
    template <typename F>
    void forEachStage(F&& f);

    Renderer* renderer_;
    std::uint32_t mask_ = 0;
    PixelShader pixel_;
    VertexShader vertex_;
    GeometryShader geometry_;
};

}  // namespace korvo
