// A texture generator that draws one line of text, white and opaque on
// transparent black, without anti-aliasing. The font's cell height (ascent
// plus descent) is a fraction of the texture's width; the measured cell is
// centred on `position` (texture space, y up). Drawn through the installed
// TextBackend; without one the image stays transparent.
#pragma once

#include "scene/math/vector.h"
#include "platform/text_backend.h"
#include "scene/texture_generator.h"

namespace korvo {

class TextTexture : public TextureGenerator {
public:
    static constexpr std::size_t kTextCapacity = 256;  // UTF-16 units with the NUL

    using TextureGenerator::TextureGenerator;

    // Longer texts and face names are cut to fit their buffers.
    void setText(const char16_t* text) { copyBoundedText(text_, kTextCapacity, text); }
    void setFontName(const char* name) { copyBoundedText(font_.faceName, 32, name); }
    void setPosition(const Vector2& position) { position_ = position; }
    void setItalic(std::int32_t italic) { italic_ = italic; }  // only 1 means italic
    void setHeight(float fraction) { heightFraction_ = fraction; }

    // trunc(heightFraction x width): the pixel cell height generate() asks for.
    std::int32_t cellHeight() const;
    void generate();

private:
    char16_t text_[kTextCapacity] = {};
    FontDescription font_;
    Vector2 position_{0.5f, 0.5f};
    std::int32_t italic_ = 0;
    float heightFraction_ = 0;
};

}  // namespace korvo
