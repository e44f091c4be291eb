// Scene 3: a honeycomb landscape of 15 x 15 hexagonal columns whose heights are
// jittered at random, under a ceiling plane with a glowing light panel; two
// rows of 15 glowing rods and two large wall planes stand to the side. The
// camera drifts sideways and down while turning.
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene3()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    const TextureSize big{1024, 1024};

    auto* c1 =
        b.camera({.positionKeys = {{22.59698f, 6.712f, 16.31f}, {19.693f, 4.097f, 18.03872f}},
                  .rotationKeys = {{-0.21118f, 0.18151f, 0}, {0.09076f, -0.24086f, 0}},
                  .fieldOfView = 45});

    // Relief: a faint plasma over black, as a normal map.
    auto* t1 = b.solidColor(big, {0, 0, 0, 1});
    auto* t2 = b.plasma(big);
    auto* t3 = b.blend(big, t1, t2, 0.197f);
    auto* t4 = b.normalMap(big, t3);
    auto* m1 = b.phong(
        {.diffuseColor = white, .specularColor = white, .specularShininess = 50, .normalMap = t4});

    // The columns: six-sided cylinders turned by 30 degrees so that the two
    // repeaters tile them like a honeycomb; the position jitter raises or
    // lowers each one (the same way every frame).
    auto* h1 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {1, 2},
                        .rings = {20, 6},
                        .color = white,
                        .rotation = {0, 0.5236f, 0},
                        .material = m1});
    auto* g1 = b.group({h1});
    auto* r1 = b.repeater({.first = 0,
                           .count = 15,
                           .child = g1,
                           .stepPosition = {1.57908f, 0, 0.94715f},
                           .jitterPosition = {0, 0.26f, 0}});
    auto* r2 = b.repeater({.first = 0,
                           .count = 15,
                           .child = r1,
                           .stepPosition = {1.6134f, 0, -0.87478f},
                           .jitterPosition = {0, 0.519f, 0}});

    auto* l1 = b.light({.color = {1, 1, 1},
                        .position = {22.14155f, 5.16229f, -5.39857f},
                        .attenuation = {0, 1, 0}});

    // The glowing ceiling panel and the rods.
    auto* m2 = b.phong(
        {.emissiveColor = {0.221f, 0.8f, 1, 1}, .specularColor = white, .specularShininess = 50});
    auto* b1 = b.shape({.kind = ShapeKind::Box,
                        .size = {10, 1, 10},
                        .segments = {10, 10, 10},
                        .color = white,
                        .offset = {22.618f, 8.154f, 0},
                        .rotation = {0, 0.7854f, 0},
                        .material = m2});
    auto* d1 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {0.2f, 10},
                        .rings = {20, 20},
                        .color = white,
                        .offset = {22.55265f, 3.22148f, -14.37739f},
                        .material = m2});

    // Two rows of rods (the same rod through two repeaters), each beside a wall.
    auto* r3 = b.repeater(
        {.first = 0, .count = 15, .child = d1, .stepPosition = {-1.57908f, 0, 0.94715f}});
    auto* w1 = b.shape({.kind = ShapeKind::Plane,
                        .size = {30, 10, 0},
                        .segments = {10, 10, 0},
                        .color = white,
                        .offset = {35.137f, 3.97634f, -7.29504f},
                        .rotation = {0, -0.5236f, 0},
                        .material = m1});
    auto* r4 =
        b.repeater({.first = 0, .count = 15, .child = d1, .stepPosition = {1.57908f, 0, 0.94715f}});
    auto* w2 = b.shape({.kind = ShapeKind::Plane,
                        .size = {30, 10, 0},
                        .segments = {10, 10, 0},
                        .color = white,
                        .offset = {10.42612f, 3.97634f, -7.29504f},
                        .rotation = {0, 0.5236f, 0},
                        .material = m1});
    auto* g2 = b.group({r3, w1, r4, w2});

    // The ceiling.
    auto* w3 = b.shape({.kind = ShapeKind::Plane,
                        .size = {50, 50, 0},
                        .segments = {10, 10, 0},
                        .color = white,
                        .offset = {23.0029f, 8.154f, 0},
                        .rotation = {1.5708f, 0, 0},
                        .material = m1});

    return b.finish(b.group({c1, r2, l1, b1, g2, w3}));
}

}  // namespace korvo
