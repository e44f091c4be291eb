// Sizes the show renders at: a 16:9 picture fitting inside the window (the
// final blit letterboxes it), the three integer-halved blur levels, and the
// progress values of the loading frames.
#pragma once

#include <array>
#include <cstdint>

namespace korvo {

struct Size {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const Size&) const = default;
};

// k is the float nearest 16/9 used in double arithmetic, so an exact 16:9
// window loses one row (1920x1080 renders at 1920x1079).
Size renderSize(std::uint32_t windowWidth, std::uint32_t windowHeight);

// blurHalf, blurQuarter, blurEighth: each side of the previous level shifted right by 1.
std::array<Size, 3> blurSizes(Size render);

// GPU memory the show's picture needs for a window of this size: the back
// buffer (RGBA8) at the window size, the depth buffer (4 bytes a texel) and
// the five RGBA32F targets at the render size, the three RGBA32F blur levels.
std::uint64_t showTargetBytes(std::uint32_t windowWidth, std::uint32_t windowHeight);

// The most showTargetBytes may be: 4 GiB. It keeps every single target below
// 1 GiB (the software rasteriser refuses a texture past 2 GiB) and the show
// within the memory of an ordinary machine; 8K UHD (7680x4320) fits.
constexpr std::uint64_t kMaxShowTargetBytes = std::uint64_t(4) << 30;

// The eight loading-frame progress values: 0, then 1/7 steps accumulated in
// single precision.
std::array<float, 8> loadingProgressValues();

}  // namespace korvo
