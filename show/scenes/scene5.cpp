// Scene 5: a grid of 10 x 20 grey pillars, each with a glowing cyan collar and
// a flat cap at both ends, before a black far wall. The camera slides sideways
// and levels its downward tilt.
#include "show/scenes/scene_kit.h"

namespace korvo {

std::unique_ptr<Scene> buildScene5()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    const Segments tenCells{10, 10, 10};
    const TextureSize size{512, 512};

    auto* c1 = b.camera({.positionKeys = {{5, 0, 1.83f}, {11.827f, 0, 0}},
                         .rotationKeys = {{-0.51313f, 0, 0}, {0, 0, 0}},
                         .fieldOfView = 45});

    // A raised square with faint plasma, as a normal map.
    auto* t1 = b.solidColor(size, {0, 0, 0, 0});
    auto* t2 = b.rectangle(size, {.size = {0.8f, 0.8f}});
    auto* t3 = b.blend(size, t1, t2, 1);
    auto* t4 = b.plasma(size);
    auto* t5 = b.blend(size, t3, t4, 0.081f);
    auto* t6 = b.normalMap(size, t5);

    auto* m1 = b.phong({.diffuseColor = {0.2549f, 0.2549f, 0.2549f, 1},
                        .specularColor = white,
                        .specularShininess = 50,
                        .normalMap = t6});
    auto* p1 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.3f, 2, 0.3f},
                        .segments = tenCells,
                        .color = white,
                        .material = m1});

    // The top end of a pillar: collar, cap and a flat plate.
    auto* m2 = b.phong(
        {.emissiveColor = {0, 0.879f, 1, 1}, .specularColor = white, .specularShininess = 50});
    auto* p2 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.4f, 0.2f, 0.4f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0, 1.038f, 0},
                        .material = m2});
    auto* p3 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.75f, 0.2f, 0.75f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0, 1.2f, 0},
                        .material = m1});
    auto* p4 = b.shape({.kind = ShapeKind::Plane,
                        .size = {2, 2, 0},
                        .segments = {10, 10, 0},
                        .color = white,
                        .offset = {0, 1.2f, 0},
                        .rotation = {1.5708f, 0, 0},
                        .material = m1});
    auto* g1 = b.group({p2, p3, p4});
    // The same end turned over to the bottom.
    auto* x1 = b.transform(g1, {.rotation = {-3.14159f, 0, 0}});
    auto* g2 = b.group({p1, g1, x1});

    auto* r1 = b.repeater({.first = 0, .count = 20, .child = g2, .stepPosition = {0, 0, -2}});
    auto* r2 = b.repeater({.first = 0, .count = 10, .child = r1, .stepPosition = {2, 0, 0}});

    auto* l1 =
        b.light({.color = {1, 1, 1}, .position = {7.827f, 0, -7.69f}, .attenuation = {1, 0, 0}});

    // The far wall has no material: it is drawn in its own colour, the other
    // material variables as the last pillar part left them.
    auto* w1 = b.shape({.kind = ShapeKind::Plane,
                        .size = {50, 5, 0},
                        .segments = {10, 10, 0},
                        .color = {0, 0, 0, 1},
                        .offset = {8.19094f, 0, -60}});

    return b.finish(b.group({c1, r2, l1, w1}));
}

}  // namespace korvo
