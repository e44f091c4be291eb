// Comparing a GPU result with a reference image, texel by texel, with a report
// of the worst texels when they differ.
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "post_reference.h"

namespace korvo::reference {

// Texels the comparison skips (for instance where a reference decision sits
// on a knife edge); none by default.
using TexelFilter = std::function<bool(int x, int y)>;

inline ::testing::AssertionResult imagesNear(const Image& actual, const Image& expected,
                                             float tolerance, int channels = 4,
                                             const TexelFilter& skip = nullptr)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
               << "x" << expected.height;
    int failures = 0;
    float worst = 0.0f;
    std::ostringstream report;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (skip && skip(x, y)) continue;
            for (int c = 0; c < channels; ++c) {
                float a = actual.at(x, y)[c], e = expected.at(x, y)[c];
                float error = std::fabs(a - e);
                if (error <= tolerance) continue;  // NaN falls through as a failure
                if (failures < 8)
                    report << "\n  texel (" << x << ", " << y << ") channel " << c << ": " << a
                           << ", expected " << e;
                ++failures;
                if (!(error <= worst)) worst = error;
            }
        }
    }
    if (failures == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failures << " values off by more than " << tolerance
                                         << " (worst " << worst << ")" << report.str();
}

}  // namespace korvo::reference
