// The vocabulary the scene builders are written in. A SceneBuilder owns every
// object it makes (nodes, materials, texture generators) and hands them to the
// finished Scene; it offers one call per kind of row of the scene tables, which
// creates the object, applies the row's settings and at once generates the
// texture, builds the geometry or updates the transform. A builder is thus a
// list of rows in creation order, and since generation happens row by row the
// shared random generator is drawn in exactly that order.
//
// Row structs list the settings a table row may give; a field a row leaves out
// holds the engine class's own default, so applying it changes nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "scene/camera.h"
#include "scene/material.h"
#include "scene/mesh_nodes.h"
#include "scene/procedural_textures.h"
#include "scene/repeater_node.h"
#include "scene/text_texture.h"
#include "show/scenes/scenes.h"

namespace korvo {

// Width and height of a generated texture, in pixels.
struct TextureSize {
    std::uint32_t width, height;
};

struct RectangleRow {
    Vector2 center{0.5f, 0.5f};
    Vector2 size{0, 0};
};

struct TextTextureRow {
    const char* font = "";
    const char16_t* text = u"";
    float heightFraction = 0;
    Vector2 position{0.5f, 0.5f};
    bool italic = false;
};

// An emissive colour a row may give or leave out.
struct EmissiveColor {
    bool given = false;
    Vector4 value{0, 0, 0, 0};

    EmissiveColor() = default;
    constexpr EmissiveColor(float r, float g, float b, float a) : given(true), value(r, g, b, a) {}
};

struct MaterialRow {
    Vector4 diffuseColor{1, 1, 1, 1};
    // Given, it also turns the diffuse colour black (the material glows unlit).
    EmissiveColor emissiveColor{};
    Vector4 specularColor{1, 1, 1, 1};
    float specularShininess = 0;
    TextureGenerator* diffuseTexture = nullptr;
    TextureGenerator* normalMap = nullptr;
};

struct Segments {
    std::uint32_t x, y, z;
};
struct Rings {
    std::uint32_t first, second;
};

// A size written with two numbers: a torus's inner and outer radius, a
// cylinder's radius and length. It sets size x and y only.
struct Radii {
    bool given = false;
    float first = 0, second = 0;

    Radii() = default;
    constexpr Radii(float first_, float second_) : given(true), first(first_), second(second_) {}
};

struct ShapeRow {
    ShapeKind kind = ShapeKind::Box;
    Vector3 size{0, 0, 0};
    Radii radii{};
    Segments segments{10, 10, 10};
    Rings rings{20, 20};
    Vector4 color{0, 0, 0, 0};
    Vector3 offset{0, 0, 0};
    Vector3 rotation{0, 0, 0};
    Material* material = nullptr;
};

struct TextMeshRow {
    const char* font = "";
    std::int32_t weight = 0;  // index into the weights 400, 700, 900
    const char16_t* text = u"";
    std::int32_t alignment = 0;  // 0 left, 1 centred, 2 right
    float size = 0;
    float extrusion = 0;
    Vector3 offset{0, 0, 0};
    Vector3 rotation{0, 0, 0};
    Vector4 color{0, 0, 0, 0};
};

struct RepeaterRow {
    std::uint32_t first = 0;
    std::uint32_t count = 2;
    SceneNode* child = nullptr;
    Vector3 stepPosition{0, 0, 0};
    Vector3 stepRotation{0, 0, 0};
    Vector3 stepScale{1, 1, 1};
    Vector3 jitterPosition{0, 0, 0};
    Vector3 jitterScale{0, 0, 0};
};

// A group's or transform node's own placement.
struct Placement {
    Vector3 position{0, 0, 0};
    Vector3 rotation{0, 0, 0};
};

// Two keys each: the first at progress 0, the second at progress 1.
struct CameraRow {
    Vector3 positionKeys[2];
    Vector3 rotationKeys[2];
    float fieldOfView;  // vertical, degrees
};

struct LightRow {
    Vector3 color;
    Vector3 position;
    Vector3 attenuation;
};

class SceneBuilder {
public:
    SceneBuilder();
    ~SceneBuilder();

    // Textures, generated at once.
    SolidColorTexture* solidColor(TextureSize size, const Vector4& color);
    PlasmaTexture* plasma(TextureSize size);
    RectangleTexture* rectangle(TextureSize size, const RectangleRow& row);
    ScatterTexture* scatter(TextureSize size, std::uint32_t count, const TextureGenerator* source,
                            const Vector2& spread);
    BlendTexture* blend(TextureSize size, const TextureGenerator* bottom,
                        const TextureGenerator* top, float amount);
    NormalMapTexture* normalMap(TextureSize size, const TextureGenerator* source);
    TextTexture* text(TextureSize size, const TextTextureRow& row);

    PhongMaterial* phong(const MaterialRow& row);

    // Geometry, built at once.
    ShapeNode* shape(const ShapeRow& row);
    TextMeshNode* textMesh(const TextMeshRow& row);
    DisplacedMeshNode* displaced(const SceneNode* source, const TextureGenerator* heightTexture,
                                 float strength);

    // Composition; groups and transform nodes get their transform updated
    // after their children and placement are set.
    RepeaterNode* repeater(const RepeaterRow& row);
    GroupNode* group(std::initializer_list<SceneNode*> children, const Placement& placement = {});
    TransformNode* transform(SceneNode* child, const Placement& placement);

    Camera* camera(const CameraRow& row);
    Light* light(const LightRow& row);

    // Hands everything made so far to a Scene with the given root.
    std::unique_ptr<Scene> finish(GroupNode* root);

private:
    template <class T>
    T* keepTexture(std::unique_ptr<T> texture);
    template <class T>
    T* keepNode(std::unique_ptr<T> node);

    std::unique_ptr<Scene> scene_;
};

}  // namespace korvo
