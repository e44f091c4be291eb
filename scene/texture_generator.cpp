#include "scene/texture_generator.h"

#include "renderer/resources.h"
#include "runtime/runtime.h"

namespace korvo {

std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::uint32_t w)
{
    auto channel = [&](int shift) -> std::uint32_t {
        int dc = int(d >> shift & 0xffu);
        int sc = int(s >> shift & 0xffu);
        // An arithmetic shift floors negative products, as the rule asks.
        return std::uint32_t(dc + ((sc - dc) * int(w) >> 8)) & 0xffu;
    };
    std::uint32_t alpha = pixelAlpha(d) > w ? pixelAlpha(d) : w;
    return packPixel(channel(0), channel(8), channel(16), alpha);
}

TextureGenerator::TextureGenerator(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height)
{
    pixels_ = static_cast<std::uint32_t*>(allocate(pixelCount() * sizeof(std::uint32_t)));
    if (!pixels_) width_ = height_ = 0;
}

TextureGenerator::~TextureGenerator()
{
    release(pixels_);
}

GpuTexture* TextureGenerator::createTexture(Renderer* renderer)
{
    gpuTextures_.push_back(std::make_unique<GpuTexture>(renderer));
    GpuTexture* texture = gpuTextures_.back().get();
    return texture->create(width_, height_, FormatR8G8B8A8Unorm, 0, pixels_) ? texture : nullptr;
}

void TextureGenerator::clear()
{
    fillBytes(pixels_, 0, pixelCount() * sizeof(std::uint32_t));
}

}  // namespace korvo
