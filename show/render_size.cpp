#include "show/render_size.h"

namespace korvo {

Size renderSize(std::uint32_t windowWidth, std::uint32_t windowHeight)
{
    const double k = static_cast<double>(static_cast<float>(16.0 / 9.0));
    double r = static_cast<double>(windowWidth) / static_cast<double>(windowHeight);
    if (r > k)
        return {static_cast<std::uint32_t>(static_cast<double>(windowHeight) * k), windowHeight};
    return {windowWidth, static_cast<std::uint32_t>(static_cast<double>(windowWidth) / k)};
}

std::array<Size, 3> blurSizes(Size render)
{
    std::array<Size, 3> sizes{};
    Size level = render;
    for (Size& s : sizes) {
        level = {level.width >> 1, level.height >> 1};
        s = level;
    }
    return sizes;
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
