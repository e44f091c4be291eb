// CPU reference computations of the post-processing passes and full-screen
// programs, written for the tests from the passes' definitions (not from the
// shader texts): float arithmetic like the GPU, a bilinear sampler with clamp
// or wrap addressing, and the same coordinate conventions. GPU results are
// compared with these within a tolerance.
#pragma once

#include <cmath>
#include <vector>

#include "scene/math/matrix.h"

namespace korvo::reference {

struct F2 {
    float x = 0, y = 0;
};
struct F3 {
    float x = 0, y = 0, z = 0;
};
struct F4 {
    float r = 0, g = 0, b = 0, a = 0;

    float& operator[](int i) { return (&r)[i]; }
    float operator[](int i) const { return (&r)[i]; }
};

inline F4 operator+(F4 p, F4 q)
{
    return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a};
}
inline F4 operator-(F4 p, F4 q)
{
    return {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a};
}
inline F4 operator*(F4 p, F4 q)
{
    return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a};
}
inline F4 operator*(F4 p, float s)
{
    return {p.r * s, p.g * s, p.b * s, p.a * s};
}

// An RGBA float image, row 0 first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<F4> texels;

    Image() = default;
    Image(int w, int h, F4 fill = {}) : width(w), height(h), texels(std::size_t(w) * h, fill) {}
    F4& at(int x, int y) { return texels[std::size_t(y) * width + x]; }
    const F4& at(int x, int y) const { return texels[std::size_t(y) * width + x]; }
    const float* data() const { return &texels[0].r; }
};

enum class Address { Clamp, Wrap };

// Bilinear sample at normalised (u, v) plus a whole-texel offset, mip 0.
F4 sample(const Image& image, float u, float v, Address address, int offsetX = 0, int offsetY = 0);
// The compute passes' coordinate of texel (x, y) in a w x h output.
F2 passUV(int x, int y, int w, int h);
// frac(sin(n.x * 3.4891 + n.y * 4.9837) * 43758.5453).
float rand(float x, float y);

struct ReflectionParams {
    Matrix4x4 projection;
    Matrix4x4 view;
    F3 cameraPosition;
    float stepSize = 1.0f;
    float alpha = 0.0f;
    float fadeBias = 8.0f;
};
Image reflection(const Image& colour, const Image& positionDepth, const Image& normal,
                 const ReflectionParams& params);

// `ties`, when given, receives per texel (row by row) whether one of FXAA's
// decisions was a near tie (such as equal edge measures across and along, or
// search ends at equal distances), where float rounding picks the branch.
Image antiAlias(const Image& input, std::vector<bool>* ties = nullptr);
Image blur(const Image& input, int width, int height, float blurWidth);
Image tint(const Image& input1, const Image& input2, int width, int height, F4 tintColour);
Image sharpen(const Image& input, float strength);

struct FilmParams {
    float desaturate = 0.6f;
    float interlaceFreq = 2000.0f;
    float interlaceStrength = 0.3f;
    float noiseStrength = 0.3f;
    float noiseTime = 0.0f;
    float brightness = 1.5f;
};
Image film(const Image& input, const FilmParams& params);
Image bend(const Image& input, float power, float spread);

// Full-screen programs on a w x h target. `target` holds what was there before
// (the cleared back buffer, or the image the overlay is blended over).
Image blit(const Image& texture, Image target, F2 sizes, float blend);
// Whether pixel (x, y) of a w x h target has its centre on the edge of the
// blit's shrunk quad, where rasterisation rules decide coverage.
bool onBlitEdge(int x, int y, int w, int h, F2 sizes);
Image overlayAtFullBlend(const Image& texture, Image target, float time);
// `shift` moves every pixel's texture coordinate by that much on both axes.
Image loading(int width, int height, F2 resolution, float progress, float shift = 0.0f);

}  // namespace korvo::reference
