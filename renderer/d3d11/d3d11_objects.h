// The Direct3D 11 objects behind the renderer's opaque types. Each holds one
// reference to its interface and releases it when deleted.
#pragma once

#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <d3d11.h>
#include <d3dcommon.h>

#include "renderer/shader.h"

namespace korvo {

template <typename T>
void releaseCom(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

class NativeTexture {
public:
    explicit NativeTexture(ID3D11Texture2D* t) : texture(t) {}
    ~NativeTexture() { releaseCom(texture); }
    ID3D11Texture2D* texture = nullptr;
};

class ShaderResourceView {
public:
    explicit ShaderResourceView(ID3D11ShaderResourceView* v) : view(v) {}
    ~ShaderResourceView() { releaseCom(view); }
    ID3D11ShaderResourceView* view = nullptr;
};

class RenderTargetView {
public:
    explicit RenderTargetView(ID3D11RenderTargetView* v) : view(v) {}
    ~RenderTargetView() { releaseCom(view); }
    ID3D11RenderTargetView* view = nullptr;
};

class UnorderedAccessView {
public:
    explicit UnorderedAccessView(ID3D11UnorderedAccessView* v) : view(v) {}
    ~UnorderedAccessView() { releaseCom(view); }
    ID3D11UnorderedAccessView* view = nullptr;
};

class DepthStencilView {
public:
    explicit DepthStencilView(ID3D11DepthStencilView* v) : view(v) {}
    ~DepthStencilView() { releaseCom(view); }
    ID3D11DepthStencilView* view = nullptr;
};

class NativeSampler {
public:
    explicit NativeSampler(ID3D11SamplerState* s) : state(s) {}
    ~NativeSampler() { releaseCom(state); }
    ID3D11SamplerState* state = nullptr;
};

class NativeBuffer {
public:
    explicit NativeBuffer(ID3D11Buffer* b) : buffer(b) {}
    ~NativeBuffer() { releaseCom(buffer); }
    ID3D11Buffer* buffer = nullptr;
};

class NativeInputLayout {
public:
    explicit NativeInputLayout(ID3D11InputLayout* l) : layout(l) {}
    ~NativeInputLayout() { releaseCom(layout); }
    ID3D11InputLayout* layout = nullptr;
};

// One compiled stage: the shader object of its kind, its bytecode (the input
// signature meshes are matched against) and the buffer behind constant
// buffer 0, null when the shader declares none. A compute stage compiled from
// the equivalent text that reads its output size from a constant
// (renderer/shader_fallback.h) also has that constant's buffer and the size
// last written to it.
class NativeShader {
public:
    ~NativeShader()
    {
        releaseCom(outputSizeBuffer);
        releaseCom(constantBuffer);
        releaseCom(shader);
        releaseCom(bytecode);
    }
    ShaderKind kind = ShaderKind::Vertex;
    ID3D11DeviceChild* shader = nullptr;
    ID3DBlob* bytecode = nullptr;
    ID3D11Buffer* constantBuffer = nullptr;
    ID3D11Buffer* outputSizeBuffer = nullptr;
    std::uint32_t outputSize[4] = {0, 0, 0, 0};
};

}  // namespace korvo
