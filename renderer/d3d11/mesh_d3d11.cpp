// GPU meshes on Direct3D 11: immutable vertex and index buffers and an input
// layout made against the vertex stage's bytecode, so the runtime matches the
// elements to the stage's inputs by semantic.
#include <vector>

#include "renderer/d3d11/device.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

ID3D11Buffer* immutableBuffer(ID3D11Device* device, UINT bindFlag, std::uint32_t bytes,
                              const void* data)
{
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = bindFlag;
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&desc, &initial, &buffer))) return nullptr;
    return buffer;
}

}  // namespace

GpuMesh::~GpuMesh()
{
    delete indexBuffer_;
    delete vertexBuffer_;
    delete inputLayout_;
}

bool GpuMesh::create()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device || vertexBuffer_) return false;
    std::uint64_t vertexBytes = static_cast<std::uint64_t>(getVertexCount()) * getVertexStride();
    const void* vertices = getVertexData();
    if (vertexBytes == 0 || vertexBytes > 0x7fffffffu || !vertices) return false;
    ID3D11Buffer* vertexBuffer = immutableBuffer(device->device(), D3D11_BIND_VERTEX_BUFFER,
                                                 static_cast<std::uint32_t>(vertexBytes), vertices);
    if (!vertexBuffer) return false;
    vertexBuffer_ = new NativeBuffer(vertexBuffer);

    std::uint64_t indexBytes =
        static_cast<std::uint64_t>(getTriangleCount()) * 3 * (uses32BitIndices() ? 4 : 2);
    const void* indices = getIndexData();
    if (indexBytes != 0 && indexBytes <= 0x7fffffffu && indices) {
        ID3D11Buffer* indexBuffer = immutableBuffer(
            device->device(), D3D11_BIND_INDEX_BUFFER, static_cast<std::uint32_t>(indexBytes),
            indices);
        if (indexBuffer) indexBuffer_ = new NativeBuffer(indexBuffer);
    }

    if (!vertexShader_ || !vertexShader_->native() || !vertexShader_->native()->bytecode)
        return false;
    const InputElement* elements = nullptr;
    std::uint32_t count = getInputLayout(&elements);
    if (count && !elements) return false;
    std::vector<D3D11_INPUT_ELEMENT_DESC> descs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputElement& e = elements[i];
        if (!e.semanticName) return false;
        descs[i] = {e.semanticName,
                    e.semanticIndex,
                    static_cast<DXGI_FORMAT>(e.format),
                    e.inputSlot,
                    e.alignedByteOffset,
                    static_cast<D3D11_INPUT_CLASSIFICATION>(e.inputClass),
                    e.instanceDataStepRate};
    }
    ID3DBlob* code = vertexShader_->native()->bytecode;
    ID3D11InputLayout* layout = nullptr;
    if (FAILED(device->device()->CreateInputLayout(descs.data(), count, code->GetBufferPointer(),
                                                   code->GetBufferSize(), &layout)))
        return false;
    inputLayout_ = new NativeInputLayout(layout);
    return true;
}

void GpuMesh::bind()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    ID3D11DeviceContext* context = device->context();
    context->IASetInputLayout(inputLayout_ ? inputLayout_->layout : nullptr);
    ID3D11Buffer* buffer = vertexBuffer_ ? vertexBuffer_->buffer : nullptr;
    const UINT stride = getVertexStride(), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetIndexBuffer(indexBuffer_ ? indexBuffer_->buffer : nullptr,
                              uses32BitIndices() ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(getTopology()));
}

void GpuMesh::draw()
{
    GpuDevice* device = deviceOf(renderer_);
    if (!device) return;
    if (indexBuffer_)
        device->context()->DrawIndexed(getTriangleCount() * 3, 0, 0);
    else
        device->context()->Draw(getVertexCount(), 0);
}

}  // namespace korvo
