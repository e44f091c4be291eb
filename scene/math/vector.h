// Vectors of 32-bit floats: texture-space positions (Vector2), positions,
// normals, Euler angles and colours (Vector3), RGBA colours (Vector4).
// Plain values: default construction leaves the components uninitialised, as
// scene objects are zero-filled where they live.
#pragma once

namespace korvo {

struct Vector2 {
    float x, y;

    Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    Vector2& set(float x_, float y_)
    {
        x = x_;
        y = y_;
        return *this;
    }
};

struct Vector3 {
    float x, y, z;

    Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vector3& set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
        return *this;
    }
    void add(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
    }
    Vector3 subtract(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 scaled(float s) const { return {x * s, y * s, z * s}; }
    void scale(float s)
    {
        x *= s;
        y *= s;
        z *= s;
    }
};

struct Vector4 {
    float x, y, z, w;

    Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    Vector4& set(float x_, float y_, float z_, float w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
        return *this;
    }
};

// (a.y*b.z - a.z*b.y, a.z*b.x - a.x*b.z, a.x*b.y - a.y*b.x); out may alias a or b.
Vector3* cross(Vector3* out, const Vector3& a, const Vector3& b);
// a + (b - a) * t, t not clamped.
Vector3 lerp(const Vector3& a, const Vector3& b, float t);
// v / |v|; the zero vector stays zero. out may alias v.
Vector3* normalize(Vector3* out, const Vector3& v);

}  // namespace korvo
