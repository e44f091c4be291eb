// The scene graph's base: every object of a scene (camera, light, meshes,
// groups, transforms, repeaters) is a SceneNode. A node may own geometry (a
// vertex array and a triangle array of 16-bit indices), built at start-up by
// the geometry operations below and uploaded once by prepare(). Scenes are
// drawn immediately: render() visits the tree in child order, every node
// setting shader variables and drawing as it is visited, so a camera or light
// placed before the meshes affects them in the same frame.
//
// GroupNode and TransformNode compose children under a local matrix that
// updateTransform() computes from position, rotation and scale; both apply
// the translation first, then the rotation, then the scale (scenes are
// authored against that order).
#pragma once

#include <cstdint>
#include <memory>

#include "scene/math/matrix.h"
#include "scene/math/vector.h"

namespace korvo {

class Material;
class Renderer;
class SceneNodeMesh;
class ShaderProgram;
class VertexShader;
struct GeneratedMesh;

// The scene vertex; its GPU layout is POSITION, NORMAL, TEXCOORD, COLOR,
// packed in this order.
struct MeshVertex {
    Vector3 position;
    Vector3 normal;    // unit normal
    Vector2 texCoord;  // u to the right, v downwards (v = 0 is the first image row)
    Vector4 color;     // carried to the shaders, not used by their pixel stages
};
static_assert(sizeof(MeshVertex) == 48, "MeshVertex is the 48-byte scene vertex");

class SceneNode {
public:
    // Indices and counts are 16-bit: a node holds at most this many vertices
    // and this many triangles. Operations that would exceed it are refused.
    static constexpr std::uint32_t kMaxCount = 65535;

    SceneNode();
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    const std::uint16_t* indexData() const { return indices_; }
    std::uint16_t triangleCount() const { return std::uint16_t(triangleCount_); }
    const MeshVertex* vertexData() const { return vertices_; }
    std::uint16_t vertexCount() const { return std::uint16_t(vertexCount_); }
    MeshVertex* vertices() { return vertices_; }
    std::uint32_t vertexCapacity() const { return vertexCapacity_; }
    std::uint32_t triangleCapacity() const { return triangleCapacity_; }

    void setMaterial(Material* material) { material_ = material; }
    Material* material() const { return material_; }
    SceneNodeMesh* gpuMesh() const { return gpuMesh_.get(); }

    // Prepares the material's textures and uploads the geometry (once; later
    // changes to the arrays are not seen by the GPU). A second call replaces
    // the GPU mesh.
    virtual void prepare(Renderer* renderer, VertexShader* vertexShader);
    // Applies the material, sets "matWorld" = *world and binds the program
    // (when there is one), then draws the triangles. A node without a
    // material leaves the material variables as the previous draw left them.
    virtual void render(float progress, const Matrix4x4* world, Renderer* renderer,
                        ShaderProgram* shader);

    // Sets both capacities to exactly the given values, keeping the elements
    // in use. Refused (false, with a message) for capacities above kMaxCount
    // or below the counts in use.
    bool reserve(std::uint32_t vertexCapacity, std::uint32_t triangleCapacity);

    // Appends a rectangle in the xy plane at height z, w x h, subdivided into
    // sx x sy cells, normals +z, texture coordinates spanning 0..1 with v = 0
    // at the top (+y) edge. Its triangles run clockwise seen from +z, the
    // engine's front-face winding. Zero segments build nothing.
    bool addGrid(std::uint32_t segmentsX, std::uint32_t segmentsY, float width, float height,
                 float z);
    // Appends a generator mesh (positions and normals), reversing each
    // triangle's winding when asked; the generators' winding reversed is the
    // engine's front face.
    bool appendGeneratedMesh(const GeneratedMesh& mesh, bool reverseWinding);
    // Bakes eulerXYZ(angles) into every position and normal.
    void rotateVertices(const Vector3& angles);
    void translateVertices(const Vector3& offset);
    // Quarter turns of the vertices [first, end): about x, (y, z) -> (-z, y);
    // about y, (x, z) -> (-z, x); positions and normals alike.
    void quarterTurnX(std::uint32_t first, std::uint32_t end);
    void quarterTurnY(std::uint32_t first, std::uint32_t end);
    // normalize(cross(p0 - p2, p0 - p1)): points out of a front face.
    Vector3 faceNormal(std::uint32_t triangle) const;
    // Every vertex normal becomes the normalised sum of the face normals of
    // the triangles using it (zero for an unused vertex).
    void recomputeNormals();
    // Replaces this node's geometry and material by copies of `source`'s.
    bool copyGeometryFrom(const SceneNode& source);

protected:
    std::uint16_t* indices_ = nullptr;  // 3 per triangle
    std::uint32_t triangleCount_ = 0;
    std::uint32_t triangleCapacity_ = 0;
    MeshVertex* vertices_ = nullptr;
    std::uint32_t vertexCount_ = 0;
    std::uint32_t vertexCapacity_ = 0;
    Material* material_ = nullptr;  // not owned
    std::unique_ptr<SceneNodeMesh> gpuMesh_;

private:
    // Makes room for `vertices` and `triangles` more elements; false (with a
    // message) when the node would exceed its 16-bit limits.
    bool grow(std::uint32_t vertices, std::uint32_t triangles);
};

// The number of meshes SceneNode::render has drawn in this process: frame
// statistics, and what tests count a scene's draws with.
std::uint64_t sceneMeshDrawCount();

// Draws its children in the order they were added, under local x world.
// local = translation * rotationX * rotationY * rotationZ * scaling.
class GroupNode : public SceneNode {
public:
    static constexpr std::uint32_t kMaxChildren = 64;

    // Adds a child; a 65th is refused (false, with a message).
    bool addChild(SceneNode* node);
    std::uint32_t childCount() const { return childCount_; }
    SceneNode* child(std::uint32_t i) const { return children_[i]; }

    void setPosition(const Vector3& position) { position_ = position; }
    void setRotation(const Vector3& rotation) { rotation_ = rotation; }
    const Matrix4x4& local() const { return local_; }
    void updateTransform();

    void prepare(Renderer* renderer, VertexShader* vertexShader) override;
    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    std::uint32_t childCount_ = 0;
    SceneNode* children_[kMaxChildren] = {};  // not owned
    Vector3 position_{0, 0, 0};
    Vector3 rotation_{0, 0, 0};
    Vector3 scale_{1, 1, 1};
    Matrix4x4 local_{};  // all zeros until updateTransform
};

// Draws one child under local x world.
// local = translation * eulerYPR(rotation) * scaling.
class TransformNode : public SceneNode {
public:
    void setChild(SceneNode* child) { child_ = child; }
    void setPosition(const Vector3& position) { position_ = position; }
    void setRotation(const Vector3& rotation) { rotation_ = rotation; }
    void setScale(const Vector3& scale) { scale_ = scale; }
    const Matrix4x4& local() const { return local_; }
    void updateTransform();

    void prepare(Renderer* renderer, VertexShader* vertexShader) override;
    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    SceneNode* child_ = nullptr;  // not owned
    Vector3 position_{0, 0, 0};
    Vector3 rotation_{0, 0, 0};
    Vector3 scale_{1, 1, 1};
    Matrix4x4 local_{};
};

}  // namespace korvo
