// The scene nodes that generate their own geometry at start-up: shapes
// (plane, box, sphere, torus, cylinder), extruded text and displaced copies
// of another node. Each is configured with its setters and then built once
// with build(); rotation (eulerXYZ order) and offset are baked into the
// vertices. Shapes and text without a material draw with a fallback colour
// and leave the other material variables as the previous draw left them.
#pragma once

#include "scene/scene_node.h"
#include "platform/text_backend.h"

namespace korvo {

class TextureGenerator;

enum class ShapeKind : std::int32_t {
    Plane = 0,     // size x = width, y = height; segments x, y
    Box = 1,       // size x, y, z; six grids of segments x, y, z
    Sphere = 2,    // size x = radius; sphereSegments slices and stacks
    Torus = 3,     // size x = tube radius, y = ring radius; rings[0] sides, rings[1] rings
    Cylinder = 4,  // size x = radius, y = length; rings[1] slices, rings[0] stacks
};

class ShapeNode : public SceneNode {
public:
    void setKind(ShapeKind kind) { kind_ = kind; }
    void setOffset(const Vector3& offset) { offset_ = offset; }
    void setRotation(const Vector3& rotation) { rotation_ = rotation; }
    void setSize(const Vector3& size) { size_ = size; }
    void setRadius(float radius) { size_.x = radius; }
    void setRadii(float first, float second)
    {
        size_.x = first;
        size_.y = second;
    }
    void setColor(const Vector4& color) { color_ = color; }
    void setSegments(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        segments_[0] = x;
        segments_[1] = y;
        segments_[2] = z;
    }
    void setRings(std::uint32_t first, std::uint32_t second)
    {
        rings_[0] = first;
        rings_[1] = second;
    }
    const Vector4& color() const { return color_; }

    // Generates the shape (an unknown kind builds nothing), then bakes the
    // rotation and the offset into the vertices.
    void build();

    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    ShapeKind kind_ = ShapeKind::Box;
    Vector3 offset_{0, 0, 0};
    Vector3 rotation_{0, 0, 0};
    Vector3 size_{0, 0, 0};
    Vector4 color_{0, 0, 0, 0};
    std::uint32_t segments_[3] = {10, 10, 10};
    std::uint32_t sphereSegments_ = 20;
    std::uint32_t rings_[2] = {20, 20};
};

// A string extruded into a solid: the outline of the text in the given face
// and weight, one unit per em before scaling by size x 0.78, caps at both
// ends and side walls `extrusion` deep. Before the baked rotation and offset,
// the text's lowest point is at y = 0 and its back at z = 0. In x the outline
// keeps its own coordinates (the pen starts at x = 0, so the left edge lies
// at the first glyph's side bearing); alignment 1 moves it left by half its
// measured width and 2 by all of it, so a text that starts at x = 0 is
// centred on x = 0 or ends there.
class TextMeshNode : public SceneNode {
public:
    static constexpr std::size_t kTextCapacity = 256;  // UTF-16 units with the NUL

    void setText(const char16_t* text) { copyBoundedText(text_, kTextCapacity, text); }
    void setFontName(const char* name) { copyBoundedText(font_.faceName, 32, name); }
    // Index into the weights 400, 700, 900; other indices are refused.
    bool setWeight(std::int32_t index);
    void setSize(float size) { size_ = size; }
    void setExtrusion(float extrusion) { extrusion_ = extrusion; }
    void setOffset(const Vector3& offset) { offset_ = offset; }
    void setRotation(const Vector3& rotation) { rotation_ = rotation; }
    void setColor(const Vector4& color) { color_ = color; }
    void setAlignment(std::int32_t alignment) { alignment_ = alignment; }
    const FontDescription& font() const { return font_; }

    // Builds the mesh through the installed text backend; an empty string or
    // a missing backend leaves the node without triangles.
    void build();

    void render(float progress, const Matrix4x4* world, Renderer* renderer,
                ShaderProgram* shader) override;

private:
    char16_t text_[kTextCapacity] = {};
    FontDescription font_;
    Vector3 offset_{0, 0, 0};
    Vector3 rotation_{0, 0, 0};
    Vector4 color_{0, 0, 0, 0};
    float size_ = 0;
    float extrusion_ = 0;
    std::int32_t alignment_ = 0;
};

// A copy of another node's geometry and material whose vertices are pushed
// out along their normals by a height texture's red channel, with the
// normals recomputed afterwards.
class DisplacedMeshNode : public SceneNode {
public:
    void setSource(const SceneNode* source) { source_ = source; }
    void setHeightTexture(const TextureGenerator* texture) { heightTexture_ = texture; }
    void setStrength(float strength) { strength_ = strength; }

    // Does nothing unless both the source and the height texture are set.
    // Texture coordinates outside 0..1 are clamped to the texture's edges.
    void build();

private:
    const SceneNode* source_ = nullptr;
    const TextureGenerator* heightTexture_ = nullptr;
    float strength_ = 1.0f;
};

}  // namespace korvo
