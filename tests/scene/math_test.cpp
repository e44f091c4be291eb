/*
 * Checks the vector and matrix helpers against values worked out by hand: cross, lerp and
 * normalize, single-axis and Euler rotations under the row-vector convention, inverse, multiply
 * where the output is also an input, the right-handed perspective matrix, and the coord and normal
 * transforms. Aliased multiplies are compared with tolerance 0 against separate outputs, so their
 * results must be bit-identical.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/math/matrix.h"
#include "tests/scene/math_expect.h"

namespace korvo {
namespace {

using testing::expectMatrixNear;
using testing::product;

// Builds m = s * r * t. With row vectors a point is scaled first, then rotated, then translated.
// The second multiply writes into one of its own inputs, which the aliasing test below requires to
// work.
Matrix4x4 sample()
{
    // A general affine matrix with scale, rotation and translation.
    Matrix4x4 s, r, t, m;
    scaling(&s, 2.0f, 0.5f, 3.0f);
    r = eulerYPR({0.3f, -1.1f, 0.4f});
    translation(&t, 4.0f, -5.0f, 6.0f);
    multiply(&m, s, r);
    multiply(&m, m, t);
    return m;
}

TEST(Vectors, CrossLerpNormalize)
{
    Vector3 a(1, 2, 3), b(-4, 5, 0.5f);
    // The cross formula written out: (2*0.5 - 3*5, 3*-4 - 1*0.5, 1*5 - 2*-4) = (-14, -12.5, 13).
    Vector3 expected(2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4);
    Vector3 out;
    cross(&out, a, b);
    EXPECT_FLOAT_EQ(out.x, expected.x);
    EXPECT_FLOAT_EQ(out.y, expected.y);
    EXPECT_FLOAT_EQ(out.z, expected.z);
    // The output is also the first input, so cross must read every component of a before it writes
    // any of out.
    Vector3 aliased = a;
    cross(&aliased, aliased, b);
    EXPECT_FLOAT_EQ(aliased.x, expected.x);
    EXPECT_FLOAT_EQ(aliased.y, expected.y);
    EXPECT_FLOAT_EQ(aliased.z, expected.z);

    Vector3 l0 = lerp(a, b, 0), l1 = lerp(a, b, 1), l2 = lerp(a, b, 2);
    EXPECT_FLOAT_EQ(l0.y, a.y);
    EXPECT_FLOAT_EQ(l1.y, b.y);
    // t = 2 extrapolates to a + 2(b - a) = 2b - a. For x that is 2*-4 - 1 = -9.
    EXPECT_FLOAT_EQ(l2.x, 2 * b.x - a.x);
    // The ends are exact, also where float arithmetic would round b - a.
    Vector3 from(1.75f, 0, 2), to(1.75f, 0, 0.58f);
    // EXPECT_EQ, not a tolerance: t = 1 must return `to` exactly and t = 0 must return `from`
    // exactly.
    EXPECT_EQ(lerp(from, to, 1).z, 0.58f);
    EXPECT_EQ(lerp(from, to, 0).z, 2.0f);

    Vector3 zero(0, 0, 0);
    // A zero-length vector must come out as zeros, not NaN, because NaN fails EXPECT_EQ.
    normalize(&zero, zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // A 3-4-5 vector has length 5, so it normalizes to (0.6, 0, 0.8).
    Vector3 n(3, 0, 4);
    normalize(&n, n);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST(Matrices, SingleAxisRotationsFollowTheRowVectorConvention)
{
    Matrix4x4 r;
    rotationZ(&r, float(M_PI / 2));
    Vector3 p = transformCoord({1, 0, 0}, r);  // x axis turns to y
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    rotationX(&r, float(M_PI / 2));
    p = transformCoord({0, 1, 0}, r);  // y turns to z
    EXPECT_NEAR(p.z, 1, 1e-6);
    rotationY(&r, float(M_PI / 2));
    p = transformCoord({0, 0, 1}, r);  // z turns to x
    EXPECT_NEAR(p.x, 1, 1e-6);
}

TEST(Matrices, EulerOrdersDifferAndMatchTheirProducts)
{
    Vector3 angles(0.3f, 0.5f, 0.7f);
    Matrix4x4 x, y, z;
    rotationX(&x, angles.x);
    rotationY(&y, angles.y);
    rotationZ(&z, angles.z);

    Matrix4x4 xyz = eulerXYZ(angles), ypr = eulerYPR(angles);
    // eulerXYZ is X*Y*Z and eulerYPR is Z*X*Y, both built from the same three single-axis
    // matrices.
    expectMatrixNear(xyz, product(product(x, y), z), 1e-6f);
    expectMatrixNear(ypr, product(product(z, x), y), 1e-6f);

    float largest = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            largest = std::fmax(largest, std::fabs(xyz.m[r][c] - ypr.m[r][c]));
    // A difference above 0.05 in some element shows the two orders really give different matrices
    // for these angles.
    EXPECT_GT(largest, 0.05f);
}

TEST(Matrices, InverseAndAliasedMultiply)
{
    Matrix4x4 m = sample(), inv, id, ident;
    inverse(&inv, m);
    multiply(&id, inv, m);
    expectMatrixNear(id, *identity(&ident), 1e-5f);
    // The inverse must hold on both sides: inv*m and m*inv both give the identity.
    multiply(&id, m, inv);
    expectMatrixNear(id, ident, 1e-5f);

    Matrix4x4 other = eulerXYZ({1.0f, 2.0f, 3.0f});
    Matrix4x4 separate = product(m, other);
    Matrix4x4 left = m, right = other;
    multiply(&left, left, other);
    multiply(&right, m, right);
    // Tolerance 0: aliasing the left operand, the right operand, or both must match the separate
    // product exactly.
    expectMatrixNear(left, separate, 0);
    expectMatrixNear(right, separate, 0);
    Matrix4x4 squareAliased = m;
    multiply(&squareAliased, squareAliased, squareAliased);
    expectMatrixNear(squareAliased, product(m, m), 0);
}

TEST(Matrices, PerspectiveMapsNearAndFarToZeroAndOne)
{
    Matrix4x4 p;
    // The field of view is 0.8 rad vertical and the aspect is 16:9. Depth is mapped so that z =
    // -near goes to 0 and z = -far goes to 1. m[2][3] = -1 copies -z into w.
    perspectiveFovRH(&p, 0.8f, 16.0f / 9.0f, 0.01f, 3000.0f);
    EXPECT_NEAR(transformCoord({0, 0, -0.01f}, p).z, 0.0f, 1e-6);
    EXPECT_NEAR(transformCoord({0, 0, -3000.0f}, p).z, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(p.m[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p.m[1][1], float(1 / std::tan(0.4)));
    EXPECT_FLOAT_EQ(p.m[0][0], float(1 / std::tan(0.4) / (16.0 / 9.0)));
}

TEST(Matrices, TransformCoordAndNormalOfAnAffineMatrix)
{
    Matrix4x4 m = sample();
    Vector3 v(1.5f, -2.0f, 0.25f);
    Vector3 c = transformCoord(v, m), n = transformNormal(v, m);
    for (int col = 0; col < 3; ++col) {
        // Only the 3x3 part applies to the normal. The coord also adds translation row 3. Because
        // sample() is affine, w stays 1.
        float plain = v.x * m.m[0][col] + v.y * m.m[1][col] + v.z * m.m[2][col];
        EXPECT_NEAR((&n.x)[col], plain, 1e-5);
        EXPECT_NEAR((&c.x)[col], plain + m.m[3][col], 1e-5);
    }
}

}  // namespace
}  // namespace korvo
