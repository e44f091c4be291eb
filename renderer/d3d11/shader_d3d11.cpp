// The Direct3D 11 half of the shader classes: D3DCompile from the HLSL text,
// the stage's shader object, reflection by name through
// ID3D11ShaderReflection, and the dynamic buffer behind constant buffer 0.
#include <cstdio>
#include <cstring>
#include <string>

// The reflection interface's IID is defined here: mingw cannot link
// __uuidof of it.
#include <initguid.h>

#include <d3dcompiler.h>
#include <d3d11shader.h>

#include "renderer/backend.h"
#include "renderer/d3d11/device.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "renderer/shader_fallback.h"
#include "runtime/runtime.h"

namespace korvo {
namespace {

// Target profile for each stage; a kind outside the four cases gives an empty string.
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

// Creates the stage object that matches kind from the compiled bytes; out receives it through that
// stage's own interface pointer type. An unlisted kind returns E_INVALIDARG and leaves out
// untouched.
HRESULT createShader(ID3D11Device* device, ShaderKind kind, ID3DBlob* code,
                     ID3D11DeviceChild** out)
{
    const void* bytes = code->GetBufferPointer();
    const SIZE_T size = code->GetBufferSize();
    switch (kind) {
        case ShaderKind::Vertex:
            return device->CreateVertexShader(bytes, size, nullptr,
                                              reinterpret_cast<ID3D11VertexShader**>(out));
        case ShaderKind::Geometry:
            return device->CreateGeometryShader(bytes, size, nullptr,
                                                reinterpret_cast<ID3D11GeometryShader**>(out));
        case ShaderKind::Pixel:
            return device->CreatePixelShader(bytes, size, nullptr,
                                             reinterpret_cast<ID3D11PixelShader**>(out));
        case ShaderKind::Compute:
            return device->CreateComputeShader(bytes, size, nullptr,
                                               reinterpret_cast<ID3D11ComputeShader**>(out));
    }
    return E_INVALIDARG;
}

// Sorts a reflected binding into the renderer's four kinds; any other input type returns false and
// leaves kind alone, and reflect then drops that binding.
bool bindingKindOf(D3D_SHADER_INPUT_TYPE type, ShaderReflection::BindingKind& kind)
{
    switch (type) {
        case D3D_SIT_CBUFFER:
            kind = ShaderReflection::BindingKind::ConstantBuffer;
            return true;
        case D3D_SIT_TEXTURE:
        case D3D_SIT_TBUFFER:
        case D3D_SIT_STRUCTURED:
        case D3D_SIT_BYTEADDRESS:
            kind = ShaderReflection::BindingKind::Texture;
            return true;
        case D3D_SIT_SAMPLER:
            kind = ShaderReflection::BindingKind::Sampler;
            return true;
        case D3D_SIT_UAV_RWTYPED:
        case D3D_SIT_UAV_RWSTRUCTURED:
        case D3D_SIT_UAV_RWBYTEADDRESS:
        case D3D_SIT_UAV_APPEND_STRUCTURED:
        case D3D_SIT_UAV_CONSUME_STRUCTURED:
        case D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER:
            kind = ShaderReflection::BindingKind::UnorderedAccess;
            return true;
        default:
            return false;
    }
}

// What the compiled code declares: constant buffer 0 with its variables,
// the resource bindings and the thread-group size.
bool reflect(ID3DBlob* code, ShaderReflection& out, std::string& messages)
{
    ID3D11ShaderReflection* reflection = nullptr;
    HRESULT result = D3DReflect(code->GetBufferPointer(), code->GetBufferSize(),
                                IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection));
    if (FAILED(result)) {
        messages = "the compiled code cannot be reflected (" + hresultText(result) + ")\n";
        return false;
    }
    D3D11_SHADER_DESC desc{};
    bool ok = SUCCEEDED(reflection->GetDesc(&desc));
    // Constant buffer 0 is the text's first; the equivalent text's
    // output-size buffer (renderer/shader_fallback.h) is the backend's own.
    ID3D11ShaderReflectionConstantBuffer* buffer = nullptr;
    D3D11_SHADER_BUFFER_DESC bufferDesc{};
    // The loop takes the first constant buffer not named kOutputSizeBufferName and stops there; a
    // buffer whose description cannot be read ends it with ok false.
    for (UINT i = 0; ok && !buffer && i < desc.ConstantBuffers; ++i) {
        ID3D11ShaderReflectionConstantBuffer* candidate = reflection->GetConstantBufferByIndex(i);
        ok = candidate && SUCCEEDED(candidate->GetDesc(&bufferDesc));
        if (ok && !(bufferDesc.Name && std::strcmp(bufferDesc.Name, kOutputSizeBufferName) == 0))
            buffer = candidate;
    }
    if (ok && buffer) {
        // The size is rounded up to a multiple of 16: a reflected 20 bytes gives (20 + 15) & ~15 =
        // 32.
        out.constantBufferSize = (bufferDesc.Size + 15u) & ~15u;
        for (UINT i = 0; i < bufferDesc.Variables; ++i) {
            D3D11_SHADER_VARIABLE_DESC variable{};
            ID3D11ShaderReflectionVariable* v = buffer->GetVariableByIndex(i);
            // Variables without a readable description or name are skipped instead of failing the
            // reflection.
            if (v && SUCCEEDED(v->GetDesc(&variable)) && variable.Name)
                out.variables.push_back({variable.Name, variable.StartOffset, variable.Size});
        }
    }
    for (UINT i = 0; ok && i < desc.BoundResources; ++i) {
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        ShaderReflection::BindingKind kind{};
        // A binding is kept only when it is described, named, not the output-size buffer, and of a
        // kind bindingKindOf knows.
        if (SUCCEEDED(reflection->GetResourceBindingDesc(i, &bind)) && bind.Name &&
            std::strcmp(bind.Name, kOutputSizeBufferName) != 0 && bindingKindOf(bind.Type, kind))
            out.bindings.push_back({bind.Name, kind, bind.BindPoint});
    }
    if (ok) {
        UINT x = 0, y = 0, z = 0;
        // The thread-group size is copied for every stage kind, not only for compute.
        reflection->GetThreadGroupSize(&x, &y, &z);
        out.threadGroupSize[0] = x;
        out.threadGroupSize[1] = y;
        out.threadGroupSize[2] = z;
    } else {
        messages = "the compiled code's description cannot be read\n";
    }
    // The reflection interface is released on both the success and failure paths, after everything
    // has been read.
    reflection->Release();
    return ok;
}

}  // namespace

// Returns the stage to its empty state; compile calls it first, so a failed compile leaves no
// shader behind. constantsDirty_ and constantUploads_ are left for compile to set.
void ShaderStage::release()
{
    delete shader_;
    shader_ = nullptr;
    delete reflection_;
    reflection_ = nullptr;
    korvo::release(shadowConstants_);
    shadowConstants_ = nullptr;
    constantBufferSize_ = 0;
    compiledFromFallback_ = false;
}

bool ShaderStage::compile(const char* source, std::size_t length, const char* entryPoint,
                          const char* name)
{
    release();
    // Every compile marks the constants dirty and restarts the upload counter, whatever its
    // outcome.
    constantsDirty_ = true;
    constantUploads_ = 0;
    std::string messages;
    GpuDevice* device = deviceOf(renderer_);
    // kZeroTerminated as the length asks for strlen of source.
    if (source && length == kZeroTerminated) length = std::strlen(source);

    ID3DBlob* code = nullptr;
    ID3D11DeviceChild* object = nullptr;
    // Owned here until success hands it to reflection_; every failure path deletes it.
    auto* reflection = new ShaderReflection;
    bool ok = false;
    bool specifiedRefused = false;
    std::string specifiedMessages;
    FallbackText fallback;
    // One attempt: compile, create the stage's object and reflect; on
    // failure nothing is kept but the messages.
    auto attempt = [&](std::string_view text) {
        // Each attempt first drops the previous attempt's object and bytecode and clears its
        // reflection, so only the last attempt's results can survive.
        releaseCom(object);
        releaseCom(code);
        *reflection = ShaderReflection{};
        messages.clear();
        ID3DBlob* errors = nullptr;
        HRESULT result = D3DCompile(text.data(), text.size(), nullptr, nullptr, nullptr,
                                    entryPoint ? entryPoint : "", profileOf(kind_), 0, 0, &code,
                                    &errors);
        if (errors) {
            messages.assign(static_cast<const char*>(errors->GetBufferPointer()),
                            errors->GetBufferSize());
            // The compiler's text may end in its terminating zero.
            while (!messages.empty() && messages.back() == '\0') messages.pop_back();
            errors->Release();
        }
        bool compiled = false;
        // The compiler's own text is preferred; the HRESULT message stands in only when the
        // compiler left none.
        if (FAILED(result) || !code) {
            if (messages.empty()) messages = "the compiler failed (" + hresultText(result) + ")\n";
        } else if (FAILED(result = createShader(device->device(), kind_, code, &object))) {
            messages += "the device refuses the code (" + hresultText(result) + ")\n";
        } else {
            compiled = reflect(code, *reflection, messages);
        }
        // Only the first failed attempt's messages are saved.
        if (!compiled && !specifiedRefused) {
            specifiedRefused = true;
            specifiedMessages = messages;
        }
        return compiled;
    };
    CompiledText compiled = CompiledText::None;
    if (!device) {
        messages = "the renderer has no device\n";
    } else if (!source) {
        messages = "no source text\n";
    } else {
        // The text as given first; the equivalent text only where this
        // compiler refuses it (renderer/shader_fallback.h).
        compiled = compileSpecifiedFirst(std::string_view(source, length),
                                         kind_ == ShaderKind::Compute, attempt, &fallback);
        ok = compiled != CompiledText::None;
        // The text as given is what the messages are about.
        if (!ok && specifiedRefused) messages = specifiedMessages;
    }
    // On failure everything the last attempt made is freed and nothing is stored in the stage,
    // which release already emptied.
    if (!ok) {
        std::fprintf(stderr, "korvo: shader %s (%s, %s) does not compile:\n%s",
                     name ? name : "<unnamed>", entryPoint ? entryPoint : "", profileOf(kind_),
                     messages.c_str());
        if (!messages.empty() && messages.back() != '\n') std::fputc('\n', stderr);
        releaseCom(object);
        releaseCom(code);
        delete reflection;
        return false;
    }
    if (compiled == CompiledText::Fallback)
        std::fprintf(stderr,
                     "korvo: shader %s (%s, %s): this compiler refuses the text, an equivalent "
                     "one is used (%s)\n",
                     name ? name : "<unnamed>", entryPoint ? entryPoint : "", profileOf(kind_),
                     fallback.description().c_str());

    // The NativeShader takes over the stage object and the bytecode from here on.
    auto* native = new NativeShader;
    native->kind = kind_;
    native->shader = object;
    native->bytecode = code;
    shader_ = native;
    reflection_ = reflection;
    compiledFromFallback_ = compiled == CompiledText::Fallback;
    // A 16-byte default-usage constant buffer, written by backend::dispatch with
    // UpdateSubresource; it exists only when the fallback text was used and reads the output size
    // from a constant.
    if (fallback.outputSizeFromConstant && compiledFromFallback_) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = 16;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        if (FAILED(device->device()->CreateBuffer(&desc, nullptr, &native->outputSizeBuffer)))
            return false;
    }
    // With no constant buffer 0 the stage keeps no shadow copy and no buffer, and uploadConstants
    // returns at once.
    constantBufferSize_ = reflection_->constantBufferSize;
    if (constantBufferSize_ == 0) return true;

    // The shadow copy is what gets written on the CPU side; the GPU buffer is created from it and
    // later refilled whole by uploadConstants.
    shadowConstants_ = static_cast<std::uint8_t*>(allocate(constantBufferSize_));
    if (!shadowConstants_) return false;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = constantBufferSize_;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    D3D11_SUBRESOURCE_DATA initial{shadowConstants_, 0, 0};
    return SUCCEEDED(device->device()->CreateBuffer(&desc, &initial, &native->constantBuffer));
}

// Copies the whole shadow copy into the dynamic buffer with write-discard, so every upload sends
// all constantBufferSize_ bytes; each successful map counts one upload. Nothing happens without
// constants, a buffer or a device, or when the map fails.
void ShaderStage::uploadConstants()
{
    GpuDevice* device = deviceOf(renderer_);
    if (constantBufferSize_ == 0 || !shader_ || !shader_->constantBuffer || !device) return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(device->context()->Map(shader_->constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0,
                                      &mapped)))
        return;
    std::memcpy(mapped.pData, shadowConstants_, constantBufferSize_);
    device->context()->Unmap(shader_->constantBuffer, 0);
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
    // A null sampler holder unbinds the slot; bindShaderResource below treats a null view the same
    // way.
    device.setSampler(stage, slot, sampler ? sampler->state : nullptr);
}

void bindShaderResource(GpuDevice& device, ShaderKind stage, std::uint32_t slot,
                        const ShaderResourceView* view)
{
    device.setShaderResource(stage, slot, view ? view->view : nullptr);
}

void bindComputeOutput(GpuDevice& device, std::uint32_t slot, const UnorderedAccessView* view)
{
    // A null view binds nullptr, which empties that compute output slot.
    ID3D11UnorderedAccessView* uav = view ? view->view : nullptr;
    device.context()->CSSetUnorderedAccessViews(slot, 1, &uav, nullptr);
}

void dispatch(GpuDevice& device, NativeShader* shader, const std::uint32_t groups[3],
              std::uint32_t outputWidth, std::uint32_t outputHeight)
{
    // outputSize caches the last size written, so the buffer is updated only on a change: two
    // dispatches at 1920 by 1080 write it once. It is still bound to kOutputSizeSlot on every
    // dispatch.
    if (shader && shader->outputSizeBuffer) {
        // The equivalent text reads the output's size from here.
        if (shader->outputSize[0] != outputWidth || shader->outputSize[1] != outputHeight) {
            shader->outputSize[0] = outputWidth;
            shader->outputSize[1] = outputHeight;
            device.context()->UpdateSubresource(shader->outputSizeBuffer, 0, nullptr,
                                                shader->outputSize, 0, 0);
        }
        device.context()->CSSetConstantBuffers(kOutputSizeSlot, 1, &shader->outputSizeBuffer);
    }
    device.context()->Dispatch(groups[0], groups[1], groups[2]);
}

}  // namespace backend

}  // namespace korvo
