// Scene 6: a tunnel. A spiral of 30 thin dark bars, each carrying a bold ")"
// glyph, winds away from the camera, inside a rotating lattice of
// relief-covered boxes; a cyan-blue wall closes the tunnel far ahead. The
// camera moves forward and rolls.
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene6()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    const TextureSize size{512, 256};

    auto* c1 = b.camera({.positionKeys = {{0, 0, 2}, {0, 0, 0.58f}},
                         .rotationKeys = {{0, 0, 0}, {0, 0, -0.4468f}},
                         .fieldOfView = 45});
    auto* l1 = b.light(
        {.color = {0.16078f, 0.80392f, 1}, .position = {0, 0, -5.1f}, .attenuation = {0, 1, 0}});

    // The spiral of bars, each with its glyph (coloured through its vertices,
    // no material).
    auto* m1 =
        b.phong({.diffuseColor = {0, 0, 0, 1}, .specularColor = white, .specularShininess = 50});
    auto* b1 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {0.04f, 1},
                        .rings = {20, 3},
                        .color = white,
                        .material = m1});
    auto* x1 = b.textMesh({.font = "Segoe UI",
                           .weight = 1,  // 700, bold
                           .text = u")",
                           .alignment = 1,
                           .size = 1,
                           .extrusion = 0.0654f,
                           .offset = {-0.16461f, 0.53107f, -0.02925f},
                           .rotation = {0, 0, -1.5708f},
                           .color = {1, 0.643f, 0, 1}});
    auto* g1 = b.group({b1, x1}, {.position = {0, -0.89744f, 0}});
    auto* r1 = b.repeater({.first = 0,
                           .count = 30,
                           .child = g1,
                           .stepPosition = {0, 0, -0.67f},
                           .stepRotation = {0, 0, 1.75057f}});

    // The wall ahead.
    auto* m2 = b.phong({.diffuseColor = {0.2549f, 0.87843f, 1, 1},
                        .specularColor = white,
                        .specularShininess = 50});
    auto* w1 = b.shape({.kind = ShapeKind::Plane,
                        .size = {20, 20, 0},
                        .segments = {10, 10, 0},
                        .color = white,
                        .offset = {0, 0, -22.6f},
                        .material = m2});

    // 100 scattered slots: the boxes' height field and, with faint plasma, the
    // source of their normal map.
    auto* t1 = b.solidColor(size, {0, 0, 0, 0});
    auto* t2 = b.rectangle(size, {.size = {0.05f, 0.214f}});
    auto* t3 = b.blend(size, t1, t2, 1);
    auto* t4 = b.scatter(size, 100, t3, {0.4f, 0.3f});
    auto* t5 = b.plasma(size);
    auto* t6 = b.blend(size, t4, t5, 0.081f);
    auto* t7 = b.normalMap(size, t6);

    // The lattice: rings of 7 displaced boxes (K1 stays out of the graph: D1
    // takes over its geometry and material), 10 rings along -z, each turned
    // further than the one before.
    auto* m3 = b.phong(
        {.diffuseColor = white, .specularColor = white, .specularShininess = 50, .normalMap = t7});
    auto* k1 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.47f, 1.5f, 1},
                        .segments = {20, 20, 20},
                        .color = white,
                        .offset = {-1.712f, 0, 0},
                        .material = m3});
    auto* d1 = b.displaced(k1, t4, 0.214f);
    auto* r2 = b.repeater({.first = 0, .count = 7, .child = d1, .stepRotation = {0, 0, 0.90583f}});
    auto* r3 = b.repeater({.first = 0,
                           .count = 10,
                           .child = r2,
                           .stepPosition = {0, 0, -1.06f},
                           .stepRotation = {0, 0, 0.54105f}});

    return b.finish(b.group({c1, l1, r1, w1, r3}));
}

}  // namespace korvo
