#include "scene/scene_node_mesh.h"

#include "scene/scene_node.h"

namespace korvo {

namespace {

// POSITION, NORMAL, TEXCOORD, COLOR: the MeshVertex fields, packed.
const InputElement kSceneLayout[] = {
    {"POSITION", 0, FormatR32G32B32Float, 0, 0, InputPerVertexData, 0},
    {"NORMAL", 0, FormatR32G32B32Float, 0, kAppendAlignedElement, InputPerVertexData, 0},
    {"TEXCOORD", 0, FormatR32G32Float, 0, kAppendAlignedElement, InputPerVertexData, 0},
    {"COLOR", 0, FormatR32G32B32A32Float, 0, kAppendAlignedElement, InputPerVertexData, 0},
};

}  // namespace

std::uint32_t SceneNodeMesh::getInputLayout(const InputElement** elements) const
{
    *elements = kSceneLayout;
    return 4;
}

const void* SceneNodeMesh::getVertexData() const
{
    return node_->vertexData();
}

std::uint32_t SceneNodeMesh::getVertexStride() const
{
    return sizeof(MeshVertex);
}

std::uint32_t SceneNodeMesh::getVertexCount() const
{
    return node_->vertexCount();
}

const void* SceneNodeMesh::getIndexData() const
{
    return node_->indexData();
}

std::uint32_t SceneNodeMesh::getTriangleCount() const
{
    return node_->triangleCount();
}

}  // namespace korvo
