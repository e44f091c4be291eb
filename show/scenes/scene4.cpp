// Scene 4: a circular ring of 25 copies of an angular structure made of seven
// boxes, and six spiral towers of glowing plates that shrink and twist as they
// rise. The camera slides towards the ring with a fixed orientation.
#include "show/scenes/scene_kit.h"

namespace korvo {

// Builds the scene through one SceneBuilder and returns it by finish, so every node made below
// belongs to that builder and ends up in the returned Scene only if it is reachable from the group
// passed to finish.
std::unique_ptr<Scene> buildScene4()
{
    SceneBuilder b;
    const Vector4 white{1, 1, 1, 1};
    // One cell count shared by all eight boxes, so changing it changes the mesh density of the
    // whole ring and of every tower plate at once.
    const Segments tenCells{10, 10, 10};
    // Every texture step below is given this same size, so the blends combine textures of equal
    // resolution.
    const TextureSize size{512, 512};

    // A raised square with faint plasma, as a normal map. M1 uses it as its
    // diffuse texture (the bluish normal-map colours tinted grey), M2 as its
    // normal map.
    auto* t1 = b.solidColor(size, {0, 0, 0, 0});
    auto* t2 = b.rectangle(size, {.size = {0.8f, 0.8f}});
    // Weight 1 lays the square fully over the transparent black base, leaving a raised area
    // against a flat surround.
    auto* t3 = b.blend(size, t1, t2, 1);
    auto* t4 = b.plasma(size);
    // At 0.158 only a faint trace of plasma is mixed in; scene 5 builds the same chain with 0.081.
    auto* t5 = b.blend(size, t3, t4, 0.158f);
    // This one texture feeds both M1 and M2, so a change here alters the shading of all seven
    // boxes.
    auto* t6 = b.normalMap(size, t5);

    // The structure of the ring: seven boxes.
    auto* m1 = b.phong({.diffuseColor = {0.45882f, 0.45882f, 0.45882f, 1},
                        .specularColor = white,
                        .specularShininess = 50,
                        .diffuseTexture = t6});
    // All boxes but K2 share the tilt of -0.18979 about z; K2 leans the other way by 0.20246.
    auto* k1 = b.shape({.kind = ShapeKind::Box,
                        .size = {1.32f, 0.38f, 4.19f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0, 0, 3.3429f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m1});
    auto* m2 = b.phong(
        {.diffuseColor = white, .specularColor = white, .specularShininess = 50, .normalMap = t6});
    auto* k2 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.34f, 1.24f, 4.19f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {1.11976f, -0.2151f, 4.65575f},
                        .rotation = {0, 0, 0.20246f},
                        .material = m2});
    auto* k3 = b.shape({.kind = ShapeKind::Box,
                        .size = {0.21f, 1.45f, 4.19f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {-0.0468f, -0.24365f, 9.27084f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m2});
    auto* k4 = b.shape({.kind = ShapeKind::Box,
                        .size = {2.39f, 0.38f, 4.19f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0.77101f, -0.72485f, 10.74671f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m1});
    auto* k5 = b.shape({.kind = ShapeKind::Box,
                        .size = {1.79f, 8, 0.26f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0.0912f, -3.22179f, 1.83922f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m2});
    auto* k6 = b.shape({.kind = ShapeKind::Box,
                        .size = {10, 0.38f, 10},
                        .segments = tenCells,
                        .color = white,
                        .offset = {0.42254f, -0.79869f, 15.4972f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m1});
    auto* k7 = b.shape({.kind = ShapeKind::Box,
                        .size = {2.39f, 0.38f, 4.19f},
                        .segments = tenCells,
                        .color = white,
                        .offset = {-0.0468f, -0.24365f, 7.30181f},
                        .rotation = {0, 0, -0.18979f},
                        .material = m1});
    // The group's quarter turns about x and z stand the whole structure up as one unit before the
    // repeater's steps about z are applied.
    auto* g1 = b.group({k1, k2, k3, k4, k5, k6, k7}, {.rotation = {1.5708f, 0, -1.5708f}});
    // 25 steps of 15 degrees: the ring closes with one step of overlap.
    auto* r1 = b.repeater({.first = 0, .count = 25, .child = g1, .stepRotation = {0, 0, 0.2618f}});

    // A spiral tower of 15 glowing plates, shown at six places.
    auto* m3 = b.phong(
        {.emissiveColor = {0, 0.879f, 1, 1}, .specularColor = white, .specularShininess = 50});
    auto* j1 = b.shape({.kind = ShapeKind::Box,
                        .size = {1, 1, 0.2f},
                        .segments = tenCells,
                        .color = white,
                        .material = m3});
    // Plate i sits at z = 0.2 * i, so the fifteenth is at 2.8 and each rests on the one below,
    // since the plates are 0.2 thick; every step also turns a further -0.08727 radians, about 5
    // degrees, and shrinks x and y by 0.9, with a random scale jitter on top.
    auto* r2 = b.repeater({.first = 0,
                           .count = 15,
                           .child = j1,
                           .stepPosition = {0, 0, 0.2f},
                           .stepRotation = {0, 0, -0.08727f},
                           .stepScale = {0.9f, 0.9f, 1},
                           .jitterScale = {0.57f, 0.374f, 0}});
    // The six transforms all point at the same tower node R2, so the towers are identical; each
    // lifts it by 0.19 in z.
    auto* x1 = b.transform(r2, {.position = {-6.76878f, -3.82579f, 0.19f}});
    auto* x2 = b.transform(r2, {.position = {3.47167f, 1.60822f, 0.19f}});
    auto* x3 = b.transform(r2, {.position = {-2.12654f, -6.79102f, 0.19f}});
    auto* x4 = b.transform(r2, {.position = {-5.12484f, 0, 0.19f}});
    auto* x5 = b.transform(r2, {.position = {3.396f, -5.656f, 0.19f}});
    auto* x6 = b.transform(r2, {.position = {-2.73829f, 2.76744f, 0.19f}});
    auto* g2 = b.group({r1, x1, x2, x3, x4, x5, x6});

    // Both keys get the same rotation, so only the position is animated.
    const Vector3 fixedRotation{0.84648f, -0.09076f, -0.12043f};
    // Between the keys the camera travels 6.788 in y and drops 2.4 in z, towards the ring.
    auto* c1 = b.camera({.positionKeys = {{-3.802f, -12.762f, 7.6f}, {-4.071f, -5.974f, 5.2f}},
                         .rotationKeys = {fixedRotation, fixedRotation},
                         .fieldOfView = 39.74f});
    // The light hangs 5.17 above the ring's centre, above the flat tops of the towers.
    auto* l1 =
        b.light({.color = {1, 1, 1}, .position = {0, 0, 5.17115f}, .attenuation = {0, 1, 0}});

    // The root holds the geometry, camera and light; a node built but left out of this group would
    // not be drawn.
    return b.finish(b.group({g2, c1, l1}));
}

}  // namespace korvo
