#include "scene/text_texture.h"

#include <vector>

#include "scene/numeric.h"

namespace korvo {

std::int32_t TextTexture::cellHeight() const
{
    return truncateToInt(heightFraction_ * float(width_));
}

void TextTexture::generate()
{
    clear();
    const std::int32_t cell = cellHeight();
    std::u16string_view text = textUpToNul(text_, kTextCapacity);
    if (cell <= 0 || text.empty() || pixelCount() == 0) return;
    TextBackend* backend = requireTextBackend();
    if (!backend) return;

    FontDescription font = font_;
    font.italic = italic_ == 1;
    TextExtent extent = backend->measureText(font, cell, text);
    std::int32_t x = truncateToInt(position_.x * float(width_) - float(extent.width / 2));
    std::int32_t y =
        truncateToInt((1.0f - position_.y) * float(height_) - float(extent.height / 2));

    std::vector<std::uint8_t> mask(pixelCount(), 0);
    backend->drawText(font, cell, text, x, y, mask.data(), width_, height_);
    for (std::size_t i = 0; i < mask.size(); ++i) pixels_[i] = mask[i] ? 0xffffffffu : 0u;
}

}  // namespace korvo
