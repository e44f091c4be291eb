// Geometry operations on a scene node's vertex and triangle arrays: storage,
// grids, generator meshes, baked rotations and translations, quarter turns
// and normals.
#include <cstdio>
#include <vector>

#include "runtime/runtime.h"
#include "scene/generated_mesh.h"
#include "scene/scene_node.h"

namespace korvo {

// Replaces both arrays with new ones of exactly these capacities and copies the elements in use,
// so capacity may shrink to the counts but not below them; on any refusal, including a failed
// allocation, the old arrays and counts stay as they were.
bool SceneNode::reserve(std::uint32_t vertexCapacity, std::uint32_t triangleCapacity)
{
    if (vertexCapacity > kMaxCount || triangleCapacity > kMaxCount) {
        std::fprintf(stderr,
                     "korvo: a mesh of %u vertices and %u triangles exceeds the 16-bit limit "
                     "of %u; the geometry is left out\n",
                     vertexCapacity, triangleCapacity, kMaxCount);
        return false;
    }
    if (vertexCapacity < vertexCount_ || triangleCapacity < triangleCount_) {
        std::fprintf(stderr, "korvo: mesh capacity below the elements in use; refused\n");
        return false;
    }
    auto* vertices =
        static_cast<MeshVertex*>(allocate(std::size_t(vertexCapacity) * sizeof(MeshVertex)));
    auto* indices = static_cast<std::uint16_t*>(
        allocate(std::size_t(triangleCapacity) * 3 * sizeof(std::uint16_t)));
    if (!vertices || !indices) {
        release(vertices);
        release(indices);
        std::fprintf(stderr, "korvo: out of memory for a mesh; the geometry is left out\n");
        return false;
    }
    if (vertexCount_) copyBytes(vertices, vertices_, vertexCount_ * sizeof(MeshVertex));
    if (triangleCount_) copyBytes(indices, indices_, triangleCount_ * 3 * sizeof(std::uint16_t));
    release(vertices_);
    release(indices_);
    vertices_ = vertices;
    indices_ = indices;
    vertexCapacity_ = vertexCapacity;
    triangleCapacity_ = triangleCapacity;
    return true;
}

// Totals are summed in 64 bits so a large request cannot wrap past the check, and each call
// reallocates to exactly the new totals: 100 vertices growing by 20 reserve 120.
bool SceneNode::grow(std::uint32_t vertices, std::uint32_t triangles)
{
    std::uint64_t v = std::uint64_t(vertexCount_) + vertices;
    std::uint64_t t = std::uint64_t(triangleCount_) + triangles;
    if (v > kMaxCount || t > kMaxCount) {
        std::fprintf(stderr,
                     "korvo: a mesh of %llu vertices and %llu triangles exceeds the 16-bit limit "
                     "of %u; the addition is left out\n",
                     static_cast<unsigned long long>(v), static_cast<unsigned long long>(t),
                     kMaxCount);
        return false;
    }
    return reserve(std::uint32_t(v), std::uint32_t(t));
}

// Appends sx by sy cells centred on the origin at height z, facing +z: a 2 by 1 grid adds 3 x 2 =
// 6 vertices and 2 x 2 x 1 = 4 triangles.
bool SceneNode::addGrid(std::uint32_t sx, std::uint32_t sy, float width, float height, float z)
{
    if (sx == 0 || sy == 0) return false;
    const std::uint64_t newVertices = (std::uint64_t(sx) + 1) * (std::uint64_t(sy) + 1);
    const std::uint64_t newTriangles = 2 * std::uint64_t(sx) * sy;
    // Checking before the narrowing casts keeps a count above 32 bits from wrapping into a small
    // value that grow would accept.
    if (newVertices > kMaxCount || newTriangles > kMaxCount ||
        !grow(std::uint32_t(newVertices), std::uint32_t(newTriangles)))
        return false;

    // New vertices follow any existing ones; row i, column j lands at base + i * (sx + 1) + j.
    const std::uint16_t base = std::uint16_t(vertexCount_);
    const float stepX = width / float(sx), stepY = height / float(sy);
    // Positions advance by adding the step, row by row from the bottom edge.
    float y = -height / 2;
    for (std::uint32_t i = 0; i <= sy; ++i) {
        float x = -width / 2;
        for (std::uint32_t j = 0; j <= sx; ++j) {
            MeshVertex& v = vertices_[vertexCount_++];
            v.position.set(x, y, z);
            v.normal.set(0, 0, 1);
            // u goes from 0 to 1 left to right and v from 1 on the bottom row to 0 on the top; sx
            // = 2 gives u = 0, 0.5, 1.
            v.texCoord.set(float(j) / float(sx), 1.0f - float(i) / float(sy));
            x += stepX;
        }
        y += stepY;
    }
    // Row r0 lies below r1, and each triangle runs clockwise seen from +z: corners (0,0), (0,1),
    // (1,0) give faceNormal (0, 0, 1), matching the vertex normals.
    for (std::uint32_t i = 0; i < sy; ++i) {
        std::uint16_t r0 = std::uint16_t(base + i * (sx + 1));
        std::uint16_t r1 = std::uint16_t(base + (i + 1) * (sx + 1));
        for (std::uint32_t j = 0; j < sx; ++j) {
            std::uint16_t* t = indices_ + std::size_t(triangleCount_) * 3;
            t[0] = std::uint16_t(r0 + j);
            t[1] = std::uint16_t(r1 + j);
            t[2] = std::uint16_t(r0 + j + 1);
            t[3] = std::uint16_t(r0 + j + 1);
            t[4] = std::uint16_t(r1 + j);
            t[5] = std::uint16_t(r1 + j + 1);
            triangleCount_ += 2;
        }
    }
    return true;
}

// Generator indices are offset by the vertex count before the append: with base 10, face (0, 1, 2)
// becomes (10, 12, 11) when reverseWinding swaps its last two indices.
bool SceneNode::appendGeneratedMesh(const GeneratedMesh& mesh, bool reverseWinding)
{
    // Normally used on an empty node; on one with geometry the mesh is
    // appended after it.
    const std::uint32_t base = vertexCount_;
    // grow checks the combined totals, so a mesh that fits 16 bits on its own is still refused
    // when the node's existing geometry pushes the sum over kMaxCount.
    if (!grow(mesh.vertexCount(), mesh.faceCount())) return false;
    for (std::uint32_t f = 0; f < mesh.faceCount(); ++f) {
        const std::uint16_t* face = &mesh.faces[std::size_t(f) * 3];
        std::uint16_t* t = indices_ + std::size_t(triangleCount_++) * 3;
        t[0] = std::uint16_t(base + face[0]);
        t[1] = std::uint16_t(base + (reverseWinding ? face[2] : face[1]));
        t[2] = std::uint16_t(base + (reverseWinding ? face[1] : face[2]));
    }
    for (const GeneratedVertex& g : mesh.vertices) {
        MeshVertex& v = vertices_[vertexCount_++];
        v.position = g.position;
        v.normal = g.normal;
    }
    return true;
}

void SceneNode::rotateVertices(const Vector3& angles)
{
    // On row vectors eulerXYZ turns about x first, then y, then z; as a pure rotation it keeps the
    // normals unit length without renormalizing.
    Matrix4x4 m = eulerXYZ(angles);
    for (std::uint32_t i = 0; i < vertexCount_; ++i) {
        vertices_[i].position = transformCoord(vertices_[i].position, m);
        vertices_[i].normal = transformNormal(vertices_[i].normal, m);
    }
}

void SceneNode::translateVertices(const Vector3& offset)
{
    for (std::uint32_t i = 0; i < vertexCount_; ++i) vertices_[i].position.add(offset);
}

// Maps (x, y, z) to (x, -z, y), the same as rotationX by +pi/2 but without sin and cos rounding,
// so +y becomes +z; end is clamped to the vertex count and first >= end changes nothing.
void SceneNode::quarterTurnX(std::uint32_t first, std::uint32_t end)
{
    if (end > vertexCount_) end = vertexCount_;
    for (std::uint32_t i = first; i < end; ++i)
        for (Vector3* v : {&vertices_[i].position, &vertices_[i].normal}) v->set(v->x, -v->z, v->y);
}

// Maps (x, y, z) to (-z, y, x), the same as rotationY by -pi/2: +x becomes +z and +z becomes -x.
void SceneNode::quarterTurnY(std::uint32_t first, std::uint32_t end)
{
    if (end > vertexCount_) end = vertexCount_;
    for (std::uint32_t i = first; i < end; ++i)
        for (Vector3* v : {&vertices_[i].position, &vertices_[i].normal}) v->set(-v->z, v->y, v->x);
}

// Normalizes cross(p0 - p2, p0 - p1), so a triangle running clockwise seen from +z faces +z and a
// degenerate one gives zero; the indices must lie below vertexCount_.
Vector3 SceneNode::faceNormal(std::uint32_t triangle) const
{
    const std::uint16_t* t = indices_ + std::size_t(triangle) * 3;
    const Vector3& p0 = vertices_[t[0]].position;
    Vector3 n;
    cross(&n, p0.subtract(vertices_[t[2]].position), p0.subtract(vertices_[t[1]].position));
    return *normalize(&n, n);
}

void SceneNode::recomputeNormals()
{
    // One pass over the triangles: each vertex collects the face normals of
    // the triangles using it, in triangle order, each triangle once.
    std::vector<Vector3> sums(vertexCount_, Vector3(0, 0, 0));
    for (std::uint32_t t = 0; t < triangleCount_; ++t) {
        const std::uint16_t* idx = indices_ + std::size_t(t) * 3;
        if (idx[0] >= vertexCount_ || idx[1] >= vertexCount_ || idx[2] >= vertexCount_) continue;
        // Each triangle adds a unit normal whatever its area: faces with normals (0, 0, 1) and (1,
        // 0, 0) sharing a vertex leave it (0.707, 0, 0.707).
        Vector3 n = faceNormal(t);
        sums[idx[0]].add(n);
        if (idx[1] != idx[0]) sums[idx[1]].add(n);
        if (idx[2] != idx[0] && idx[2] != idx[1]) sums[idx[2]].add(n);
    }
    // A vertex that no triangle uses, or whose face normals cancel, gets the zero vector from
    // normalize.
    for (std::uint32_t v = 0; v < vertexCount_; ++v) normalize(&vertices_[v].normal, sums[v]);
}

bool SceneNode::copyGeometryFrom(const SceneNode& source)
{
    if (&source == this) return true;
    // Zeroed counts let reserve accept any capacity without copying the old contents; if it fails,
    // the node is left with no geometry.
    vertexCount_ = triangleCount_ = 0;
    if (!reserve(source.vertexCount(), source.triangleCount())) return false;
    vertexCount_ = source.vertexCount();
    triangleCount_ = source.triangleCount();
    if (vertexCount_) copyBytes(vertices_, source.vertices_, vertexCount_ * sizeof(MeshVertex));
    if (triangleCount_)
        copyBytes(indices_, source.indices_, triangleCount_ * 3 * sizeof(std::uint16_t));
    material_ = source.material_;
    return true;
}

}  // namespace korvo
