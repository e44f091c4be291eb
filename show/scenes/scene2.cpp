// Scene 2: a long corridor. Two rows of glowing cyan light columns with dark
// end caps march into the distance; fifty repeated pairs of a beam overhead and
// the extruded text "<   >" lower down, floor panels with relief whose texture
// is built from text, orange light bars overhead, and a dark wall far ahead.
// The camera glides forward while slowly rolling.
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene2()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    const Vector4 black{0, 0, 0, 1};
    const TextureSize big{1024, 1024};

    auto* c1 = b.camera({.positionKeys = {{1.75f, 0, 1.75f}, {1.75f, 0, 0}},
                         .rotationKeys = {{0, 0, -0.06981f}, {0, 0, -0.21118f}},
                         .fieldOfView = 71.15f});

    // Light columns: a glowing cylinder between two dark caps, 20 in a row,
    // two rows.
    auto* m1 = b.phong({.emissiveColor = {0, 0.643f, 1, 1},
                        .specularColor = {1, 1, 1, 0},
                        .specularShininess = 7});
    auto* s1 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {0.15f, 2},
                        .rings = {20, 20},
                        .color = white,
                        .offset = {0.24673f, 0, 0},
                        .material = m1});
    auto* m2 =
        b.phong({.diffuseColor = {0, 0, 0, 1}, .specularColor = white, .specularShininess = 23});
    auto* s2 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {0.175f, 0.5f},
                        .rings = {20, 20},
                        .color = black,
                        .offset = {0.24673f, 0.90422f, 0},
                        .material = m2});
    auto* s3 = b.shape({.kind = ShapeKind::Cylinder,
                        .radii = {0.175f, 0.5f},
                        .rings = {20, 20},
                        .color = black,
                        .offset = {0.24673f, -0.77476f, 0},
                        .material = m2});
    auto* g1 = b.group({s1, s2, s3});
    auto* r1 = b.repeater({.first = 0, .count = 20, .child = g1, .stepPosition = {0, 0, -3}});
    auto* r2 = b.repeater({.first = 0, .count = 2, .child = r1, .stepPosition = {2.81745f, 0, 0}});

    auto* l1 = b.light({.color = {0, 0.556f, 1},
                        .position = {1.77922f, -0.04735f, -10.77f},
                        .attenuation = {1, 0, 0}});

    // Relief shared by the beams and the floor: faint plasma over black with
    // 45 scattered thin slots, as a normal map.
    auto* t1 = b.solidColor(big, black);
    auto* t2 = b.plasma(big);
    auto* t3 = b.blend(big, t1, t2, 0.077f);
    auto* t4 = b.rectangle(big, {.size = {0.03f, 0.521f}});
    auto* t5 = b.scatter(big, 45, t4, {0.5f, 0.5f});
    auto* t6 = b.blend(big, t3, t5, 1);
    auto* t7 = b.normalMap(big, t6);

    // Beams overhead and the text mesh below them, 50 pairs.
    auto* m3 = b.phong(
        {.diffuseColor = white, .specularColor = white, .specularShininess = 50, .normalMap = t7});
    auto* s4 = b.shape({.kind = ShapeKind::Box,
                        .size = {7, 1, 0.5f},
                        .segments = {10, 10, 10},
                        .color = black,
                        .offset = {1.70521f, 1.5f, 0},
                        .material = m3});
    // No material: drawn white, with the other material variables as S4 left them.
    auto* x1 = b.textMesh({.font = "Arial",
                           .text = u"<   >",
                           .alignment = 1,
                           .size = 6,
                           .extrusion = 0.1f,
                           .offset = {1.61887f, -1.50261f, 0.20162f},
                           .color = white});
    auto* g2 = b.group({s4, x1});
    auto* r3 = b.repeater({.first = 0, .count = 50, .child = g2, .stepPosition = {0, 0, -1}});

    // The floor's diffuse texture: text layered over black.
    auto* t8 = b.solidColor(big, black);
    auto* t9 = b.text(big, {.font = "Trebuchet MS",
                            .text = u"06a",
                            .heightFraction = 0.25f,
                            .position = {0.41353f, 0.21805f}});
    auto* t10 = b.blend(big, t8, t9, 1);
    auto* t11 = b.text(big, {.font = "Trebuchet MS",
                             .text = u"382109381920839",
                             .heightFraction = 0.05f,
                             .position = {0.40226f, 0.30827f}});
    auto* t12 = b.blend(big, t10, t11, 0.368f);
    auto* t13 = b.text(big, {.font = "Arial Black",
                             .text = u"/////",
                             .heightFraction = 0.3462f,
                             .position = {0.43233f, 0.42857f}});
    auto* t14 = b.blend(big, t12, t13, 0.75f);
    auto* t15 = b.text(big, {.font = "Trebuchet MS",
                             .text = u"|",
                             .heightFraction = 0.6f,
                             .position = {0.6216f, 0.37184f}});
    auto* t16 = b.blend(big, t14, t15, 0.368f);

    // Floor panels (S5 stays out of the graph: D1 takes over its geometry and
    // material) and orange bars overhead, 10 pairs.
    auto* m4 = b.phong({.diffuseColor = white,
                        .specularColor = white,
                        .specularShininess = 50,
                        .diffuseTexture = t16,
                        .normalMap = t7});
    auto* s5 = b.shape({.kind = ShapeKind::Plane,
                        .size = {6, 6, 0},
                        .segments = {64, 64, 0},
                        .color = white,
                        .offset = {1.70521f, -1, 1.38393f},
                        .rotation = {-1.5708f, 0, 0},
                        .material = m4});
    auto* t17 = b.rectangle({256, 256}, {.size = {0.9f, 0.9f}});
    auto* d1 = b.displaced(s5, t17, -0.05f);
    auto* m5 = b.phong(
        {.emissiveColor = {1, 0.35f, 0, 1}, .specularColor = {1, 1, 1, 0}, .specularShininess = 7});
    auto* s6 = b.shape({.kind = ShapeKind::Box,
                        .size = {5, 0.1f, 0.2f},
                        .segments = {10, 10, 10},
                        .color = white,
                        .offset = {1.71722f, 0.983f, -1.5366f},
                        .material = m5});
    auto* g3 = b.group({d1, s6});
    auto* r4 = b.repeater({.first = 0, .count = 10, .child = g3, .stepPosition = {0, 0, -6}});

    // The dark far wall.
    auto* m6 = b.phong(
        {.emissiveColor = {0, 0, 0, 1}, .specularColor = {1, 1, 1, 0}, .specularShininess = 7});
    auto* s7 = b.shape({.kind = ShapeKind::Plane,
                        .size = {20, 20, 0},
                        .segments = {4, 4, 0},
                        .color = white,
                        .offset = {1.70521f, -1, -54.67f},
                        .material = m6});

    return b.finish(b.group({c1, r2, l1, r3, r4, s7}));
}

}  // namespace korvo
