// The platform-free part of the meshes: the base's queries and the
// full-screen quad's fixed data.
#include "renderer/mesh.h"

namespace korvo {

std::uint32_t GpuMesh::getInputLayout(const InputElement** elements) const
{
    if (elements) *elements = nullptr;
    return 0;
}

namespace {

const FullScreenQuad::Vertex kQuadVertices[4] = {
    {-1.0f, -1.0f, 0.5f, 0.0f, 0.0f},
    {-1.0f, 1.0f, 0.5f, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.5f, 1.0f, 0.0f},
    {1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
};

const InputElement kQuadLayout[2] = {
    {"POSITION", 0, FormatR32G32B32Float, 0, 0, InputPerVertexData, 0},
    {"TEXCOORD", 0, FormatR32G32Float, 0, kAppendAlignedElement, InputPerVertexData, 0},
};

}  // namespace

std::uint32_t FullScreenQuad::getInputLayout(const InputElement** elements) const
{
    if (elements) *elements = kQuadLayout;
    return 2;
}

const void* FullScreenQuad::getVertexData() const
{
    return kQuadVertices;
}

}  // namespace korvo
