// The GPU mesh of a scene node: answers the renderer's mesh queries from the
// node's vertex and triangle arrays (48-byte MeshVertex, 16-bit indices,
// triangle list), so that prepare() can upload them.
#pragma once

#include "renderer/mesh.h"

namespace korvo {

class SceneNode;

class SceneNodeMesh : public GpuMesh {
public:
    SceneNodeMesh(Renderer* renderer, VertexShader* vertexShader, const SceneNode* node)
        : GpuMesh(renderer, vertexShader), node_(node)
    {
    }

    std::uint32_t getInputLayout(const InputElement** elements) const override;
    const void* getVertexData() const override;
    std::uint32_t getVertexStride() const override;
    std::uint32_t getVertexCount() const override;
    const void* getIndexData() const override;
    std::uint32_t getTriangleCount() const override;
    bool uses32BitIndices() const override { return false; }
    std::uint32_t getTopology() const override { return TopologyTriangleList; }

private:
    const SceneNode* node_;
};

}  // namespace korvo
