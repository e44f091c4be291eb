/*
 * Builds the geometry of the self-generating scene nodes and gives shapes and text a fallback
 * diffuse colour when they have no material. ShapeNode::build adds grids or generated meshes and
 * turns them into place, then bakes in rotation and offset, in that order. TextMeshNode::build
 * gets an extruded outline from the text backend, moves it by its own bounds and scales it before
 * the same rotation and offset. DisplacedMeshNode::build copies another node's geometry, pushes
 * each vertex along its copied normal by one texel of the height texture, then recomputes normals.
 */
#include "scene/mesh_nodes.h"

#include <algorithm>
#include <cstdio>

#include "renderer/shader.h"
#include "runtime/runtime.h"
#include "scene/generated_mesh.h"
#include "scene/numeric.h"
#include "scene/texture_generator.h"

namespace korvo {

namespace {

// The bounding box of a node's vertex positions.
void bounds(const MeshVertex* vertices, std::uint32_t count, Vector3* min, Vector3* max)
{
    *min = *max = vertices[0].position;
    // Starts from the first vertex, so count must be at least 1; build() calls this only after
    // checking that vertexCount_ is non-zero.
    for (std::uint32_t i = 1; i < count; ++i) {
        const Vector3& p = vertices[i].position;
        min->set(std::min(min->x, p.x), std::min(min->y, p.y), std::min(min->z, p.z));
        max->set(std::max(max->x, p.x), std::max(max->y, p.y), std::max(max->z, p.z));
    }
}

}  // namespace

void ShapeNode::build()
{
    // Filled only by the sphere, torus and cylinder generators; plane and box grids go straight
    // into the node.
    GeneratedMesh mesh;
    switch (kind_) {
        case ShapeKind::Plane:
            addGrid(segments_[0], segments_[1], size_.x, size_.y, 0);
            break;
        case ShapeKind::Box: {
            // Six grids, each turned into place by quarter turns of the vertices
            // it added: +z, -x, -z, +x, -y, +y. Faces share no vertices, so the
            // edges stay hard.
            struct Face {
                // Indices 0, 1, 2 pick x, y, z from size and segments_. For example, the second
                // face, {2, 1, 0, 1, 0}, is a z-by-y grid added at x/2 and turned once about y.
                int widthAxis, heightAxis, depthAxis;  // size/segment indices of the grid
                int turnsY, turnsX;
            } const faces[] = {
                {0, 1, 2, 0, 0}, {2, 1, 0, 1, 0}, {0, 1, 2, 2, 0},
                {2, 1, 0, 3, 0}, {0, 2, 1, 0, 1}, {0, 2, 1, 0, 3},
            };
            const float size[3] = {size_.x, size_.y, size_.z};
            for (const Face& f : faces) {
                // Taken before addGrid, so the turns below move only this face's vertices and
                // leave earlier faces alone.
                std::uint32_t first = vertexCount_;
                addGrid(segments_[f.widthAxis], segments_[f.heightAxis], size[f.widthAxis],
                        size[f.heightAxis], size[f.depthAxis] / 2);
                for (int t = 0; t < f.turnsY; ++t) quarterTurnY(first, vertexCount_);
                for (int t = 0; t < f.turnsX; ++t) quarterTurnX(first, vertexCount_);
            }
            break;
        }
        case ShapeKind::Sphere:
            // A failed sphere adds nothing and, unlike the torus and cylinder, prints nothing.
            if (generateSphere(size_.x, sphereSegments_, sphereSegments_, &mesh))
                appendGeneratedMesh(mesh, true);
            break;
        case ShapeKind::Torus:
            if (!generateTorus(size_.x, size_.y, rings_[0], rings_[1], &mesh)) {
                std::fprintf(stderr, "korvo: a torus of %u sides and %u rings is not built\n",
                             rings_[0], rings_[1]);
                break;
            }
            appendGeneratedMesh(mesh, true);
            quarterTurnX(0, vertexCount_);  // lays it flat around the y axis
            break;
        case ShapeKind::Cylinder:
            // The same radius, size_.x, is passed for both ends, and size_.y is the length.
            if (!generateCylinder(size_.x, size_.x, size_.y, rings_[1], rings_[0], &mesh)) {
                std::fprintf(stderr, "korvo: a cylinder of %u slices and %u stacks is not built\n",
                             rings_[1], rings_[0]);
                break;
            }
            appendGeneratedMesh(mesh, true);
            quarterTurnX(0, vertexCount_);  // stands it along the y axis
            break;
        default:
            // Returns before rotation and offset are baked in.
            return;  // an unknown kind builds nothing
    }
    // Rotating before translating turns the shape about its own origin and then moves it by
    // offset_. A failed torus or cylinder still reaches these calls.
    rotateVertices(rotation_);
    translateVertices(offset_);
}

void ShapeNode::render(float progress, const Matrix4x4* world, Renderer* renderer,
                       ShaderProgram* shader)
{
    // Without a material, the shader gets no diffuse texture and color_ as its colour before the
    // base render draws.
    if (!material_ && shader) {
        shader->setBool("bUseDiffuseTexture", false);
        shader->setFloat4("v4DiffuseColor", color_.x, color_.y, color_.z, color_.w);
    }
    SceneNode::render(progress, world, renderer, shader);
}

bool TextMeshNode::setWeight(std::int32_t index)
{
    static constexpr std::int32_t kWeights[] = {400, 700, 900};
    // Index 1, for example, gives weight 700. A refused index keeps the current weight.
    if (index < 0 || index > 2) {
        std::fprintf(stderr, "korvo: text weight index %d is not 0, 1 or 2; refused\n", index);
        return false;
    }
    font_.weight = kWeights[index];
    return true;
}

void TextMeshNode::build()
{
    std::u16string_view text = textUpToNul(text_, kTextCapacity);
    if (text.empty()) return;
    TextBackend* backend = requireTextBackend();
    if (!backend) return;
    GeneratedMesh mesh;
    // The vertexCount_ check matters because bounds() reads the first vertex.
    if (!generateTextMesh(*backend, font_, text, extrusion_, &mesh) ||
        !appendGeneratedMesh(mesh, true) || vertexCount_ == 0)
        return;

    // With one backend unit per em, a size of 10 gives a scale of 7.8.
    const float s = size_ * 0.78f;
    Vector3 min, max;
    bounds(vertices_, vertexCount_, &min, &max);
    // Only the width is measured in x: the outline keeps its own left edge.
    Vector3 shift(0, -min.y, -min.z);
    // Any other alignment leaves x unshifted. A measured width of 3 with alignment 1 gives shift.x
    // = -1.5 before scaling.
    if (alignment_ == 1)
        shift.x = -(max.x - min.x) / 2;
    else if (alignment_ == 2)
        shift.x = -(max.x - min.x);
    // The colour is baked into every vertex, since render() passes white as the fallback.
    for (std::uint32_t i = 0; i < vertexCount_; ++i) {
        vertices_[i].color = color_;
        vertices_[i].position.scale(s);
    }
    // shift was measured before scaling, so it is scaled too. With min.y = -0.2 and s = 7.8, the
    // lowest point at -1.56 moves up by 1.56 to y = 0.
    translateVertices(shift.scaled(s));
    rotateVertices(rotation_);
    translateVertices(offset_);
}

void TextMeshNode::render(float progress, const Matrix4x4* world, Renderer* renderer,
                          ShaderProgram* shader)
{
    if (!material_ && shader) {
        shader->setBool("bUseDiffuseTexture", false);
        shader->setFloat4("v4DiffuseColor", 1, 1, 1, 1);
    }
    SceneNode::render(progress, world, renderer, shader);
}

void DisplacedMeshNode::build()
{
    // Without a source or a texture, the node's geometry and normals stay as they are.
    if (!source_ || !heightTexture_) return;
    if (!copyGeometryFrom(*source_)) return;
    const std::uint32_t w = heightTexture_->width(), h = heightTexture_->height();
    // A zero-sized texture skips displacement but still recomputes the copied normals.
    if (w != 0 && h != 0) {
        const std::int32_t lastColumn = std::int32_t(w - 1), lastRow = std::int32_t(h - 1);
        for (std::uint32_t i = 0; i < vertexCount_; ++i) {
            MeshVertex& v = vertices_[i];
            // Texels are chosen by truncation. With a 256-wide texture, u = 0.5 gives 127.5, so
            // column 127; u = 1.3 gives 331, clamped to 255. NaN becomes INT32_MIN and clamps to
            // 0.
            std::int32_t column =
                clamp(truncateToInt(v.texCoord.x * float(lastColumn)), 0, lastColumn);
            std::int32_t row = clamp(truncateToInt(v.texCoord.y * float(lastRow)), 0, lastRow);
            float height = float(pixelRed(heightTexture_->pixel(column, row))) / 255.0f;
            // Uses the copied, not yet recomputed, normal, scaled by strength x red / 255; a red
            // of 0 leaves the vertex in place.
            v.position.add(v.normal.scaled(strength_).scaled(height));
        }
    }
    recomputeNormals();
}

}  // namespace korvo
