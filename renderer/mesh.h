// Drawable geometry on the GPU. A GpuMesh builds its vertex buffer, optional
// index buffer and input layout from a handful of virtual queries, so that a
// geometry source only has to answer them: the scene engine's node adapter
// answers from a node's arrays, FullScreenQuad from fixed data. The input
// layout is matched by semantic to the inputs of the vertex stage the mesh
// is created for. Data are uploaded once at create.
#pragma once

#include <cstdint>

#include "renderer/formats.h"

namespace korvo {

class Renderer;
class VertexShader;
class NativeBuffer;
class NativeInputLayout;

enum InputClassification : std::uint32_t { InputPerVertexData = 0, InputPerInstanceData = 1 };

// Offset meaning "directly after the previous element".
constexpr std::uint32_t kAppendAlignedElement = 0xffffffffu;

struct InputElement {
    const char* semanticName;
    std::uint32_t semanticIndex;
    std::uint32_t format;  // PixelFormat of the attribute
    std::uint32_t inputSlot;
    std::uint32_t alignedByteOffset;
    std::uint32_t inputClass;
    std::uint32_t instanceDataStepRate;
};

class GpuMesh {
public:
    GpuMesh(Renderer* renderer, VertexShader* vertexShader)
        : renderer_(renderer), vertexShader_(vertexShader)
    {
    }
    virtual ~GpuMesh();
    GpuMesh(const GpuMesh&) = delete;
    GpuMesh& operator=(const GpuMesh&) = delete;

    // The queries; the base answers 0 or null, and 32-bit indices.
    virtual std::uint32_t getInputLayout(const InputElement** elements) const;
    virtual const void* getVertexData() const { return nullptr; }
    virtual std::uint32_t getVertexStride() const { return 0; }
    virtual std::uint32_t getVertexCount() const { return 0; }
    virtual const void* getIndexData() const { return nullptr; }
    virtual std::uint32_t getTriangleCount() const { return 0; }  // indexed triangles
    virtual bool uses32BitIndices() const { return true; }
    virtual std::uint32_t getTopology() const { return TopologyUndefined; }

    // Vertex buffer, index buffer (when there are triangles), input layout.
    // False when the vertex buffer or the layout cannot be made; a missing
    // index buffer only makes draw fall back to plain drawing.
    bool create();
    void bind();  // layout, buffers and topology into the input stage
    void draw();  // indexed when there is an index buffer

    bool hasIndexBuffer() const { return indexBuffer_ != nullptr; }
    VertexShader* vertexShader() const { return vertexShader_; }

protected:
    Renderer* renderer_;
    VertexShader* vertexShader_;
    NativeBuffer* vertexBuffer_ = nullptr;
    NativeBuffer* indexBuffer_ = nullptr;
    NativeInputLayout* inputLayout_ = nullptr;
};

// The clip-space square at depth 0.5 as a four-vertex strip: position xyz
// ("POSITION") and uv ("TEXCOORD"), no indices.
class FullScreenQuad : public GpuMesh {
public:
    struct Vertex {
        float x, y, z, u, v;
    };

    FullScreenQuad(Renderer* renderer, VertexShader* vertexShader) : GpuMesh(renderer, vertexShader)
    {
    }

    std::uint32_t getInputLayout(const InputElement** elements) const override;
    const void* getVertexData() const override;
    std::uint32_t getVertexStride() const override { return sizeof(Vertex); }
    std::uint32_t getVertexCount() const override { return 4; }
    std::uint32_t getTopology() const override { return TopologyTriangleStrip; }
};

}  // namespace korvo
