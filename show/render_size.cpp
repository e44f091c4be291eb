/*
 * Derives the show's render-target sizes from a window size: renderSize fits the 16:9 picture,
 * blurSizes halves it three times, and showTargetBytes sums the memory of all those targets.
 * loadingProgressValues stands apart from the sizes.
 */
#include "show/render_size.h"

namespace korvo {

Size renderSize(std::uint32_t windowWidth, std::uint32_t windowHeight)
{
    const double k = static_cast<double>(static_cast<float>(16.0 / 9.0));
    double r = static_cast<double>(windowWidth) / static_cast<double>(windowHeight);
    // Windows wider than k keep their height: 2560x1080 gives 1080 * k, truncated to 1920, so
    // 1920x1080; narrower ones keep their width.
    if (r > k)
        return {static_cast<std::uint32_t>(static_cast<double>(windowHeight) * k), windowHeight};
    return {windowWidth, static_cast<std::uint32_t>(static_cast<double>(windowWidth) / k)};
}

std::array<Size, 3> blurSizes(Size render)
{
    std::array<Size, 3> sizes{};
    Size level = render;
    for (Size& s : sizes) {
        // Each level halves the previous one, truncating: 1920x1079 gives 960x539, 480x269,
        // 240x134.
        level = {level.width >> 1, level.height >> 1};
        s = level;
    }
    return sizes;
}

std::uint64_t showTargetBytes(std::uint32_t windowWidth, std::uint32_t windowHeight)
{
    // Counted in 64 bits: with 16384-wide sides the render-size targets alone pass 12 billion
    // bytes.
    auto texels = [](Size s) { return std::uint64_t(s.width) * s.height; };
    const Size render = renderSize(windowWidth, windowHeight);
    std::uint64_t bytes = texels({windowWidth, windowHeight}) * 4;  // back buffer
    bytes += texels(render) * (4 + 5 * 16);                         // depth, five targets
    for (Size blur : blurSizes(render)) bytes += texels(blur) * 16;
    return bytes;
}

std::array<float, 8> loadingProgressValues()
{
    std::array<float, 8> values{};
    float progress = 0.0f;
    for (float& v : values) {
        v = progress;
        progress += 0.14285715f;
    }
    return values;
}

}  // namespace korvo
