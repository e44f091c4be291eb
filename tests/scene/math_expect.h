// Comparisons and a product for the tests of vectors, matrices and the scene
// graph.
#pragma once

#include <gtest/gtest.h>

#include "scene/math/matrix.h"
#include "scene/math/vector.h"

namespace korvo::testing {

inline void expectVectorNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// a * b as a value.
inline Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 m;
    multiply(&m, a, b);
    return m;
}

}  // namespace korvo::testing
