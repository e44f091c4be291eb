// Texel sizes of the formats the renderer creates textures in.
#include "renderer/formats.h"

namespace korvo {

std::uint32_t bytesPerPixel(std::uint32_t format)
{
    if (format >= 1 && format <= 4) return 16;
    if (format >= 5 && format <= 8) return 12;
    if (format >= 15 && format <= 18) return 8;
    if (format >= 27 && format <= 32) return 4;
    if (format == 39 || (format >= 41 && format <= 43)) return 4;
    return 0;
}

}  // namespace korvo
