// Base of every texture generator: a width x height RGBA8 image computed on
// the CPU at start-up (text, plasma, blends, normal maps, ...) and uploaded
// to the GPU by createTexture. Pixels are 32-bit words with red in the lowest
// byte (bytes R, G, B, A in memory); row 0 is the top of the image and is
// sampled at v = 0. Where a generator takes a texture-space position, its y
// is measured upwards from the bottom row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvo {

class GpuTexture;
class Renderer;

// Packs four bytes into one pixel word.
constexpr std::uint32_t packPixel(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                  std::uint32_t a)
{
    return (r & 0xffu) | (g & 0xffu) << 8 | (b & 0xffu) << 16 | (a & 0xffu) << 24;
}
constexpr std::uint32_t pixelRed(std::uint32_t p)
{
    return p & 0xffu;
}
constexpr std::uint32_t pixelGreen(std::uint32_t p)
{
    return p >> 8 & 0xffu;
}
constexpr std::uint32_t pixelBlue(std::uint32_t p)
{
    return p >> 16 & 0xffu;
}
constexpr std::uint32_t pixelAlpha(std::uint32_t p)
{
    return p >> 24;
}

// Lays source pixel s over destination d with weight w (0..255): each of
// red, green and blue becomes d + floor((s - d) * w / 256); alpha becomes
// max(d alpha, w). Shared by the scatter and blend generators.
std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::uint32_t w);

class TextureGenerator {
public:
    TextureGenerator(std::uint32_t width, std::uint32_t height);
    virtual ~TextureGenerator();
    TextureGenerator(const TextureGenerator&) = delete;
    TextureGenerator& operator=(const TextureGenerator&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t* pixels() { return pixels_; }
    const std::uint32_t* pixels() const { return pixels_; }
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const
    {
        return pixels_[std::size_t(y) * width_ + x];
    }
    std::size_t pixelCount() const { return std::size_t(width_) * height_; }
    bool sameSize(const TextureGenerator& other) const
    {
        return other.width_ == width_ && other.height_ == height_;
    }

    // Uploads the image as a new sampled RGBA8 texture (each call makes a
    // new one); null when creation fails. The generator owns every texture
    // it made; gpuTexture() is the last.
    GpuTexture* createTexture(Renderer* renderer);
    GpuTexture* gpuTexture() const
    {
        return gpuTextures_.empty() ? nullptr : gpuTextures_.back().get();
    }

protected:
    void clear();

    std::uint32_t* pixels_ = nullptr;  // zero-filled at construction
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::unique_ptr<GpuTexture>> gpuTextures_;
};

}  // namespace korvo
