// Small images the GPU tests and the benchmark run the passes on.
#pragma once

#include "post_reference.h"

namespace korvo::reference {

// Deterministic texel values in 0..range, different per channel and seed.
Image patternImage(int width, int height, float range = 1.0f, unsigned seed = 1);

// A small 3D scene seen from a camera looking down at a checkered floor in
// front of a wall, with sky (zero position and normal) above: the three scene
// targets and the camera values the reflection pass projects with.
struct ReflectionScene {
    Image colour, positionDepth, normal;
    ReflectionParams params;
};
ReflectionScene reflectionScene(int width, int height);

}  // namespace korvo::reference
