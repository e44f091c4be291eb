// Scene 1, played first: a vertical shaft of ten stacked levels; each level is
// a hexagon of six relief panels with three glowing cyan hexagonal tube rings.
// The camera rises through the shaft while tilting.
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene1()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};

    // The panels' relief: a faint plasma over black, as a normal map.
    const TextureSize big{1024, 1024};
    auto* t1 = b.solidColor(big, {0, 0, 0, 1});
    auto* t2 = b.plasma(big);
    auto* t3 = b.blend(big, t1, t2, 0.197f);
    auto* t4 = b.normalMap(big, t3);

    auto* m1 = b.phong({.diffuseColor = {0, 0, 0, 1},
                        .specularColor = white,
                        .specularShininess = 50,
                        .normalMap = t4});
    auto* p1 = b.shape({.kind = ShapeKind::Plane,
                        .size = {1, 0.5f, 0},
                        .segments = {64, 64, 0},
                        .color = white,
                        .offset = {0, 0, -0.79393f},
                        .material = m1});

    // The panel's height field: five white rectangles stacked by blending.
    const TextureSize small{256, 256};
    auto* t5 = b.rectangle(small, {.center = {0.25496f, 0.74504f}, .size = {0.4f, 0.4f}});
    auto* t6 = b.rectangle(small, {.center = {0.75304f, 0.74342f}, .size = {0.4f, 0.4f}});
    auto* t7 = b.blend(small, t5, t6, 1);
    auto* t8 = b.rectangle(small, {.center = {0.51271f, 0.44784f}, .size = {0.9f, 0.1f}});
    auto* t9 = b.blend(small, t7, t8, 1);
    auto* t10 = b.rectangle(small, {.center = {0.21353f, 0.19807f}, .size = {0.3f, 0.3f}});
    auto* t11 = b.blend(small, t9, t10, 1);
    auto* t12 = b.rectangle(small, {.center = {0.69695f, 0.19807f}, .size = {0.5f, 0.3f}});
    auto* t13 = b.blend(small, t11, t12, 1);

    // P1 itself stays out of the graph: D1 takes over its geometry and material.
    auto* d1 = b.displaced(p1, t13, 0.01f);
    auto* r1 = b.repeater({.first = 0, .count = 6, .child = d1, .stepRotation = {0, 1.0472f, 0}});

    auto* m2 = b.phong(
        {.emissiveColor = {0, 0.693f, 1, 1}, .specularColor = white, .specularShininess = 50});
    auto* a1 = b.shape({.kind = ShapeKind::Torus,
                        .radii = {0.025f, 0.62f},
                        .rings = {4, 6},
                        .color = white,
                        .material = m2});
    auto* a2 = b.shape({.kind = ShapeKind::Torus,
                        .radii = {0.025f, 0.5f},
                        .rings = {4, 6},
                        .color = white,
                        .material = m2});
    auto* a3 = b.shape({.kind = ShapeKind::Torus,
                        .radii = {0.025f, 0.75f},
                        .rings = {4, 6},
                        .color = white,
                        .material = m2});

    auto* g1 = b.group({r1, a1, a2, a3});
    auto* r2 = b.repeater({.first = 0, .count = 10, .child = g1, .stepPosition = {0, 0.5f, 0}});

    auto* c1 = b.camera({.positionKeys = {{0, 0, 0.37f}, {0, 1.673f, 0.28f}},
                         .rotationKeys = {{0.34907f, 0, 0}, {0.7854f, 0, 0}},
                         .fieldOfView = 45});
    auto* l1 = b.light(
        {.color = {1, 1, 1}, .position = {-0.28856f, 6.132f, 0.38942f}, .attenuation = {1, 0, 0}});

    return b.finish(b.group({r2, c1, l1}));
}

}  // namespace korvo
