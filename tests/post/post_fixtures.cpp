#include "post_fixtures.h"

#include <cmath>

#include "scene/math/matrix.h"

namespace korvo::reference {

Image patternImage(int width, int height, float range, unsigned seed)
{
    Image image(width, height);
    unsigned state = seed * 2654435761u;
    for (F4& texel : image.texels) {
        for (int c = 0; c < 4; ++c) {
            state = state * 1664525u + 1013904223u;
            texel[c] = float(state >> 8) / float(1 << 24) * range;
        }
    }
    return image;
}

ReflectionScene reflectionScene(int width, int height)
{
    ReflectionScene scene;
    Vector3 eye{0.0f, 1.5f, 4.0f};
    Matrix4x4 rotation, move, cameraToWorld;
    rotationX(&rotation, -0.25f);
    translation(&move, eye.x, eye.y, eye.z);
    multiply(&cameraToWorld, rotation, move);
    inverse(&scene.params.view, cameraToWorld);
    perspectiveFovRH(&scene.params.projection, 0.9f, float(width) / float(height), 0.1f, 100.0f);
    scene.params.cameraPosition = {eye.x, eye.y, eye.z};

    Matrix4x4 viewProjection, unproject;
    multiply(&viewProjection, scene.params.view, scene.params.projection);
    inverse(&unproject, viewProjection);

    scene.colour = Image(width, height);
    scene.positionDepth = Image(width, height);
    scene.normal = Image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float nx = (x + 0.5f) / width * 2.0f - 1.0f, ny = 1.0f - (y + 0.5f) / height * 2.0f;
            Vector3 nearPoint = transformCoord({nx, ny, 0.0f}, unproject);
            Vector3 farPoint = transformCoord({nx, ny, 1.0f}, unproject);
            Vector3 d = farPoint.subtract(nearPoint);
            float best = 1e30f;
            Vector3 n{0, 0, 0};
            if (d.y < 0.0f) {  // floor y = 0
                float t = -nearPoint.y / d.y;
                if (t > 0.0f) best = t, n = {0, 1, 0};
            }
            if (d.z < 0.0f) {  // wall z = -6
                float t = (-6.0f - nearPoint.z) / d.z;
                if (t > 0.0f && t < best) best = t, n = {0, 0, 1};
            }
            if (best == 1e30f) {
                scene.colour.at(x, y) = {0.1f, 0.2f, 0.4f + 0.02f * y, 1.0f};
                continue;  // sky: position and normal stay zero
            }
            Vector3 p = nearPoint;
            p.add(d.scaled(best));
            float distance =
                std::sqrt((p.x - eye.x) * (p.x - eye.x) + (p.y - eye.y) * (p.y - eye.y) +
                          (p.z - eye.z) * (p.z - eye.z));
            scene.positionDepth.at(x, y) = {p.x, p.y, p.z, distance};
            scene.normal.at(x, y) = {n.x, n.y, n.z, 1.0f};
            bool odd = (int(std::floor(p.x)) + int(std::floor(p.z))) & 1;
            scene.colour.at(x, y) = n.y > 0
                                        ? (odd ? F4{0.9f, 0.3f, 0.1f, 1} : F4{0.1f, 0.3f, 0.8f, 1})
                                        : F4{0.6f, 0.6f, 0.2f, 1};
        }
    }
    return scene;
}

}  // namespace korvo::reference
