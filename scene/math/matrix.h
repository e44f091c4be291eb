// 4x4 matrices stored row by row, row-vector convention (p' = p * M, the
// translation in m41..m43). Composite matrices are built by prepending
// factors: the factor prepended last applies first to a point. Every output
// may alias an input.
#pragma once

#include "scene/math/vector.h"

namespace korvo {

struct Matrix4x4 {
    float m[4][4];  // m[row][column]: m[0][0] is m11, m[3][0] is m41

    float& at(int row, int column) { return m[row][column]; }
    float at(int row, int column) const { return m[row][column]; }
    const float* data() const { return &m[0][0]; }
};

Matrix4x4* identity(Matrix4x4* out);
Matrix4x4* multiply(Matrix4x4* out, const Matrix4x4& a, const Matrix4x4& b);  // a * b
Matrix4x4* translation(Matrix4x4* out, float x, float y, float z);
Matrix4x4* scaling(Matrix4x4* out, float x, float y, float z);
Matrix4x4* rotationX(Matrix4x4* out, float angle);
Matrix4x4* rotationY(Matrix4x4* out, float angle);
Matrix4x4* rotationZ(Matrix4x4* out, float angle);
// rotationZ(roll) * rotationX(pitch) * rotationY(yaw).
Matrix4x4* rotationYawPitchRoll(Matrix4x4* out, float yaw, float pitch, float roll);
// General inverse; a singular input gives non-finite values (never asked for).
Matrix4x4* inverse(Matrix4x4* out, const Matrix4x4& m);
// Right-handed projection: view depths -zn..-zf map to 0..1.
Matrix4x4* perspectiveFovRH(Matrix4x4* out, float fovY, float aspect, float zn, float zf);

// rotationX(r.x) * rotationY(r.y) * rotationZ(r.z), built by prepending.
Matrix4x4 eulerXYZ(const Vector3& r);
// rotationYawPitchRoll(r.y, r.x, r.z) = rotationZ(r.z) * rotationX(r.x) * rotationY(r.y).
Matrix4x4 eulerYPR(const Vector3& r);

// [x y z 1] * M, divided by the resulting w.
Vector3 transformCoord(const Vector3& v, const Matrix4x4& m);
// [x y z 0] * M: the upper 3x3 only.
Vector3 transformNormal(const Vector3& v, const Matrix4x4& m);

}  // namespace korvo
