// Effects scale their input back to nominal level (divide by the render
// level) before a nonlinear stage and scale the result by the level again. A
// level of 0 would divide by zero there; the limit of such an effect's output
// is silence, so that is what it renders.
#pragma once

#include <algorithm>

namespace korvo {

// Clears the block and returns true when `level` is 0.
inline bool silencedByZeroLevel(float* buffer, int frames, float level)
{
    if (level != 0.0f) return false;
    std::fill(buffer, buffer + 2 * static_cast<long>(frames), 0.0f);
    return true;
}

}  // namespace korvo
