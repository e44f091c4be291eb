// Scene 7, the last, drawn with the corruption program: the core. A central
// structure (six armatures carrying glowing orange filaments around a stack of
// dark drums, three thin golden rings and two flat discs) stands below a red
// glowing sphere centred at (0, 1.212, 0), the corruption centre. Around it
// stand a circle of 36 posts on a normal-mapped floor, a ring of 40 tilted
// pillars at radius 13 and twenty glowing panels climbing in a spiral; a wide
// cyan disc and ten large rings hang above, and a dark wall closes the view at
// the back. The camera approaches the core while pitching up.
//
// Every shape is white; every box has 10 x 10 x 10 cells and every cylinder
// rings (20, 20) (the shapes' defaults).
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene7()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    const Vector4 darkGrey{0.14118f, 0.14118f, 0.14118f, 1};
    const TextureSize big{1024, 1024};
    const auto box = ShapeKind::Box;
    const auto cylinder = ShapeKind::Cylinder;

    // An armature: a bent arm of three boxes and a strut, carrying 2 x 4
    // glowing filaments.
    auto* m1 = b.phong({.diffuseColor = darkGrey, .specularColor = white, .specularShininess = 50});
    auto* s1 = b.shape({.kind = box, .size = {0.3f, 1, 0.17f}, .color = white, .material = m1});
    auto* s2 = b.shape({.kind = box,
                        .size = {0.3f, 0.17f, 0.38f},
                        .color = white,
                        .offset = {0.08273f, 0.3983f, 0},
                        .material = m1});
    auto* s3 = b.shape({.kind = box,
                        .size = {0.3f, 1, 0.17f},
                        .color = white,
                        .offset = {-0.14385f, -0.78786f, 0},
                        .rotation = {0, 0, -0.34907f},
                        .material = m1});
    auto* s4 = b.shape({.kind = cylinder,
                        .radii = {0.04f, 0.47f},
                        .color = white,
                        .offset = {-0.25256f, -0.61186f, 0},
                        .rotation = {0, 0, -0.34907f},
                        .material = m1});
    auto* m2 = b.phong(
        {.emissiveColor = {1, 0.357f, 0, 1}, .specularColor = white, .specularShininess = 50});
    auto* s5 = b.shape({.kind = cylinder,
                        .radii = {0.02f, 0.47f},
                        .color = white,
                        .offset = {-0.07068f, 0, 0.08709f},
                        .material = m2});
    auto* r1 = b.repeater({.first = 0, .count = 4, .child = s5, .stepPosition = {0.06f, 0, 0}});
    auto* r2 = b.repeater({.first = 0, .count = 2, .child = r1, .stepPosition = {0, 0, -0.17892f}});
    auto* g1 = b.group({s1, s2, s3, s4, r2}, {.position = {-1.16626f, 0, 0}});
    auto* r3 = b.repeater({.first = 0, .count = 6, .child = g1, .stepRotation = {0, 1.0472f, 0}});

    // The drums, the golden rings and the discs of the core.
    auto* s6 = b.shape({.kind = cylinder,
                        .radii = {0.5f, 0.9f},
                        .color = white,
                        .offset = {0, -0.73337f, 0},
                        .material = m1});
    auto* s7 = b.shape({.kind = cylinder,
                        .radii = {0.6f, 0.5f},
                        .color = white,
                        .offset = {0, -0.95303f, 0},
                        .material = m1});
    auto* s8 = b.shape({.kind = cylinder,
                        .radii = {0.6f, 0.13f},
                        .color = white,
                        .offset = {0, -0.31611f, 0},
                        .material = m1});
    auto* m3 = b.phong(
        {.emissiveColor = {1, 0.829f, 0, 1}, .specularColor = white, .specularShininess = 50});
    auto* s9 = b.shape({.kind = ShapeKind::Torus,
                        .radii = {0.02f, 0.513f},
                        .rings = {32, 32},
                        .color = white,
                        .offset = {0, -0.47013f, 0},
                        .material = m3});
    auto* r4 = b.repeater({.first = 0, .count = 3, .child = s9, .stepPosition = {0, -0.096f, 0}});
    auto* s10 = b.shape({.kind = cylinder,
                         .radii = {2.78f, 0.2f},
                         .color = white,
                         .offset = {0, -1.32361f, 0},
                         .material = m1});
    auto* s11 = b.shape({.kind = cylinder,
                         .radii = {2, 0.2f},
                         .color = white,
                         .offset = {0, -1.13249f, 0},
                         .material = m3});
    auto* g2 = b.group({r3, s6, s7, s8, r4, s10, s11});

    auto* c1 = b.camera({.positionKeys = {{0, -0.56145f, 11.6045f}, {0, -0.56145f, 6.22f}},
                         .rotationKeys = {{0.10012f, 0, 0}, {0.281f, 0, 0}},
                         .fieldOfView = 45});
    auto* l1 =
        b.light({.color = {1, 1, 1}, .position = {0, 1.22237f, 0}, .attenuation = {0, 1, 0}});

    // Twenty glowing panels in dark frames, climbing in a spiral.
    auto* m4 = b.phong(
        {.emissiveColor = {0, 0.7f, 1, 1}, .specularColor = white, .specularShininess = 50});
    auto* s12 = b.shape({.kind = box,
                         .size = {0.26f, 1, 8.03f},
                         .color = white,
                         .offset = {-10.769f, -0.038f, 0},
                         .material = m4});
    auto* m5 =
        b.phong({.diffuseColor = darkGrey, .specularColor = {1, 1, 1, 0}, .specularShininess = 50});
    auto* s13 = b.shape({.kind = box,
                         .size = {0.34f, 0.77f, 7.69f},
                         .color = white,
                         .offset = {-10.769f, -0.038f, 0},
                         .material = m5});
    auto* g3 = b.group({s12, s13});
    auto* r5 = b.repeater({.first = 0,
                           .count = 20,
                           .child = g3,
                           .stepPosition = {0, 0.327f, 0},
                           .stepRotation = {0, 1.41895f, 0}});

    // The floor's relief: 100 scattered small squares with faint plasma, as a
    // normal map.
    auto* t1 = b.solidColor(big, {0, 0, 0, 0});
    auto* t2 = b.rectangle(big, {.size = {0.05f, 0.05f}});
    auto* t3 = b.blend(big, t1, t2, 1);
    auto* t4 = b.scatter(big, 100, t3, {0.4f, 0.4f});
    auto* t5 = b.plasma(big);
    auto* t6 = b.blend(big, t4, t5, 0.081f);
    auto* t7 = b.normalMap(big, t6);
    auto* m6 = b.phong(
        {.diffuseColor = white, .specularColor = white, .specularShininess = 50, .normalMap = t7});
    auto* s14 = b.shape({.kind = ShapeKind::Plane,
                         .size = {20, 20, 0},
                         .segments = {10, 10, 0},
                         .color = white,
                         .offset = {0, -1.5f, 0},
                         .rotation = {-1.5708f, 0, 0},
                         .material = m6});

    // A circle of 36 posts with cross bars.
    auto* s15 = b.shape({.kind = cylinder,
                         .radii = {0.02f, 0.47f},
                         .color = white,
                         .offset = {0, -1.327f, -4.9f},
                         .material = m1});
    auto* s16 = b.shape({.kind = cylinder,
                         .radii = {0.02f, 0.9f},
                         .color = white,
                         .offset = {0, -1.10268f, -4.9f},
                         .rotation = {0, 0, 1.5708f},
                         .material = m1});
    auto* g4 = b.group({s15, s16});
    auto* r6 = b.repeater({.first = 0, .count = 36, .child = g4, .stepRotation = {0, 0.17453f, 0}});

    // A ring of 40 tilted pillars at radius 13.
    auto* s17 = b.shape({.kind = box,
                         .size = {1, 10, 1},
                         .color = white,
                         .offset = {-13, 0, 0},
                         .rotation = {0.21118f, 0, 0},
                         .material = m1});
    auto* r7 =
        b.repeater({.first = 0, .count = 40, .child = s17, .stepRotation = {0, 0.15708f, 0}});

    // The dark back wall, the red core, the cyan disc above and ten large
    // rings, each turned 18 degrees further about the vertical axis.
    auto* s18 = b.shape({.kind = ShapeKind::Plane,
                         .size = {50, 50, 0},
                         .segments = {10, 10, 0},
                         .color = white,
                         .offset = {0, 1.75f, -15.67f},
                         .material = m1});
    auto* m7 =
        b.phong({.emissiveColor = {1, 0, 0, 1}, .specularColor = white, .specularShininess = 50});
    auto* s19 = b.shape({.kind = ShapeKind::Sphere,
                         .size = {1, 0, 0},
                         .color = white,
                         .offset = {0, 1.212f, 0},
                         .material = m7});
    auto* s20 = b.shape({.kind = cylinder,
                         .radii = {5.34f, 0.38f},
                         .color = white,
                         .offset = {0, 5.231f, 0},
                         .material = m4});
    auto* s21 = b.shape({.kind = ShapeKind::Torus,
                         .radii = {0.05f, 10},
                         .rings = {16, 64},
                         .color = white,
                         .offset = {0, 13.135f, 0},
                         .rotation = {1.5708f, 0, 0},
                         .material = m5});
    auto* r8 =
        b.repeater({.first = 0, .count = 10, .child = s21, .stepRotation = {0, 0.31416f, 0}});

    return b.finish(b.group({g2, c1, l1, r5, s14, r6, r7, s18, s19, s20, r8}));
}

}  // namespace korvo
