/*
 * Vector and matrix helpers for row vectors multiplied on the left of 4x4 matrices, with
 * translation in the fourth row, so a product a * b applies a first. Most sums run in double and
 * round once to float. Functions writing through out return it for chaining, and cross, multiply,
 * normalize and inverse read their inputs fully before writing, so out may alias an input.
 */
#include <cmath>

#include "scene/math/matrix.h"
#include "scene/math/vector.h"

namespace korvo {

// Right-handed: cross((1, 0, 0), (0, 1, 0)) gives (0, 0, 1).
Vector3* cross(Vector3* out, const Vector3& a, const Vector3& b)
{
    Vector3 r(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    *out = r;
    return out;
}

namespace {

// In double precision the difference of two floats is exact, so t = 1 gives
// exactly b (a camera reaches its end key exactly).
float lerpComponent(float a, float b, float t)
{
    return float(double(a) + (double(b) - double(a)) * double(t));
}

}  // namespace

// t is not clamped: t = 2 from (0, 0, 0) to (1, 0, 0) gives (2, 0, 0).
Vector3 lerp(const Vector3& a, const Vector3& b, float t)
{
    return {lerpComponent(a.x, b.x, t), lerpComponent(a.y, b.y, t), lerpComponent(a.z, b.z, t)};
}

Vector3* normalize(Vector3* out, const Vector3& v)
{
    // Squaring in double keeps a component of 1e20, whose square overflows float, from making the
    // length infinite.
    double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    // A zero vector yields zero instead of a division by zero.
    if (length == 0.0) {
        out->set(0.0f, 0.0f, 0.0f);
        return out;
    }
    out->set(float(v.x / length), float(v.y / length), float(v.z / length));
    return out;
}

Matrix4x4* identity(Matrix4x4* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0f : 0.0f;
    return out;
}

Matrix4x4* multiply(Matrix4x4* out, const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = float(sum);
        }
    *out = r;
    return out;
}

// With w = 1, transformCoord adds (x, y, z); transformNormal ignores this row, so directions are
// unaffected.
Matrix4x4* translation(Matrix4x4* out, float x, float y, float z)
{
    identity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

Matrix4x4* scaling(Matrix4x4* out, float x, float y, float z)
{
    identity(out);
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
    return out;
}

// With row vectors a positive angle turns +y towards +z: pi/2 maps (0, 1, 0) to (0, 0, 1).
Matrix4x4* rotationX(Matrix4x4* out, float angle)
{
    identity(out);
    float c = std::cos(angle), s = std::sin(angle);
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
    return out;
}

// A positive angle turns +z towards +x: pi/2 maps (0, 0, 1) to (1, 0, 0) and +x to -z.
Matrix4x4* rotationY(Matrix4x4* out, float angle)
{
    identity(out);
    float c = std::cos(angle), s = std::sin(angle);
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
    return out;
}

// A positive angle turns +x towards +y: pi/2 maps (1, 0, 0) to (0, 1, 0).
Matrix4x4* rotationZ(Matrix4x4* out, float angle)
{
    identity(out);
    float c = std::cos(angle), s = std::sin(angle);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

// The product z * x * y applies roll first, then pitch, then yaw to a row vector.
Matrix4x4* rotationYawPitchRoll(Matrix4x4* out, float yaw, float pitch, float roll)
{
    Matrix4x4 z, x, y;
    rotationZ(&z, roll);
    rotationX(&x, pitch);
    rotationY(&y, yaw);
    multiply(out, z, x);
    return multiply(out, *out, y);
}

Matrix4x4* inverse(Matrix4x4* out, const Matrix4x4& src)
{
    // Cofactor expansion in double precision.
    double a[16];
    // Reads the 16 elements in row order, element (r, c) at index 4r + c.
    for (int i = 0; i < 16; ++i) a[i] = (&src.m[0][0])[i];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // inv holds the adjugate, so inv[0], inv[4], inv[8] and inv[12] are the cofactors of the first
    // row, and their dot product with that row is the determinant.
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    double scale = 1.0 / det;
    for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = float(inv[i] * scale);
    return out;
}

Matrix4x4* perspectiveFovRH(Matrix4x4* out, float fovY, float aspect, float zn, float zf)
{
    // fovY is in radians: fovY = pi/2 gives yScale 1, and aspect 2 then gives xScale 0.5.
    double yScale = 1.0 / std::tan(double(fovY) / 2.0);
    double xScale = yScale / aspect;
    for (auto& row : out->m)
        for (float& v : row) v = 0.0f;
    out->m[0][0] = float(xScale);
    out->m[1][1] = float(yScale);
    // The view looks down -z: m[2][3] = -1 makes w = -z, and these two terms send z = -zn to depth
    // 0 and z = -zf to depth 1 after the divide.
    out->m[2][2] = float(double(zf) / (double(zn) - zf));
    out->m[2][3] = -1.0f;
    out->m[3][2] = float(double(zn) * zf / (double(zn) - zf));
    return out;
}

// Each factor premultiplies, giving x * y * z, so a row vector turns about x first, then y, then
// z.
Matrix4x4 eulerXYZ(const Vector3& r)
{
    Matrix4x4 m, factor;
    identity(&m);
    multiply(&m, *rotationZ(&factor, r.z), m);
    multiply(&m, *rotationY(&factor, r.y), m);
    multiply(&m, *rotationX(&factor, r.x), m);
    return m;
}

// Reads r as (pitch, yaw, roll) and applies roll, pitch, yaw in that order, unlike eulerXYZ for
// the same angles.
Matrix4x4 eulerYPR(const Vector3& r)
{
    Matrix4x4 m;
    rotationYawPitchRoll(&m, r.y, r.x, r.z);
    return m;
}

Vector3 transformCoord(const Vector3& v, const Matrix4x4& m)
{
    double out[4];
    for (int c = 0; c < 4; ++c)
        out[c] =
            double(v.x) * m.m[0][c] + double(v.y) * m.m[1][c] + double(v.z) * m.m[2][c] + m.m[3][c];
    // Divides by w, which is 1 for affine matrices and gives normalized device coordinates after a
    // projection.
    return {float(out[0] / out[3]), float(out[1] / out[3]), float(out[2] / out[3])};
}

// Uses only the upper 3x3 without renormalizing; under rotations a unit normal stays unit length.
Vector3 transformNormal(const Vector3& v, const Matrix4x4& m)
{
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = double(v.x) * m.m[0][c] + double(v.y) * m.m[1][c] + double(v.z) * m.m[2][c];
    return {float(out[0]), float(out[1]), float(out[2])};
}

}  // namespace korvo
