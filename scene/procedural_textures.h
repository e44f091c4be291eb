// The six procedural texture generators the scene builders chain together at
// start-up: a solid colour, a grey wrapping fractal (plasma), a white
// rectangle, a scatter of stamped copies of another image, an alpha blend of
// two images and a normal map from another image's red channel.
//
// Each generate() overwrites the whole image. Generators that read other
// generators expect inputs of their own size; a missing or differently sized
// input is reported on stderr and leaves a transparent black image. Plasma,
// scatter and the stamps' jitter draw from the scene engine's shared random
// generator in a fixed order, so the images depend on the order in which the
// builders run them.
#pragma once

#include "scene/math/vector.h"
#include "scene/texture_generator.h"

namespace korvo {

class SolidColorTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void setColor(const Vector4& color) { color_ = color; }
    void generate();

private:
    Vector4 color_{0, 0, 0, 0};
};

// Midpoint displacement on a grid that wraps at the borders, so the image
// tiles seamlessly. Any size works; the scenes use powers of two.
class PlasmaTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void generate();
};

// A white opaque rectangle on transparent black; center and size in texture
// space (y up). The last column and the last row are never filled.
class RectangleTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void setCenter(const Vector2& center) { center_ = center; }
    void setSize(const Vector2& size) { size_ = size; }
    void generate();

private:
    Vector2 center_{0.5f, 0.5f};
    Vector2 size_{0, 0};
};

// `count` stamps of `source` over transparent black: the first unshifted at
// full intensity, the others shifted by a random fraction of `spread` and
// drawn at a random intensity.
class ScatterTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void setCount(std::uint32_t count) { count_ = count; }
    void setSource(const TextureGenerator* source) { source_ = source; }
    void setSpread(const Vector2& spread) { spread_ = spread; }
    void generate();

private:
    std::uint32_t count_ = 0;
    const TextureGenerator* source_ = nullptr;
    Vector2 origin_{0.5f, 0.5f};
    Vector2 spread_{0, 0};
};

// `top` laid over `bottom` with weight top alpha x amount.
class BlendTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void setTop(const TextureGenerator* top) { top_ = top; }
    void setBottom(const TextureGenerator* bottom) { bottom_ = bottom; }
    void setAmount(float amount) { amount_ = amount; }
    void generate();

private:
    const TextureGenerator* top_ = nullptr;
    const TextureGenerator* bottom_ = nullptr;
    float amount_ = 1.0f;
};

// Tangent-space normal map of the source's red channel (a Sobel gradient,
// wrapping at the borders). A flat source gives (127, 127, 255, 255).
class NormalMapTexture : public TextureGenerator {
public:
    using TextureGenerator::TextureGenerator;
    void setSource(const TextureGenerator* source) { source_ = source; }
    void generate();

private:
    const TextureGenerator* source_ = nullptr;
};

}  // namespace korvo
