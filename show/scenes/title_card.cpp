// The title card, shown by the overlay pass for a few seconds of scene 2: the
// show's title set as a large italic letter followed by a small letter-spaced
// word, white on transparent black, blended over the running picture with its
// own alpha.
#include <memory>

#include "scene/procedural_textures.h"
#include "scene/text_texture.h"
#include "show/scenes/scenes.h"

namespace korvo {

namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

std::unique_ptr<TextTexture> italicText(const char16_t* text, float heightFraction,
                                        const Vector2& position)
{
    auto texture = std::make_unique<TextTexture>(kWidth, kHeight);
    texture->setItalic(1);
    texture->setFontName("Georgia");
    texture->setText(text);
    texture->setHeight(heightFraction);
    texture->setPosition(position);
    texture->generate();
    return texture;
}

}  // namespace

std::unique_ptr<BlendTexture> buildTitleCard()
{
    auto letter = italicText(u"A", 0.3f, {0.41163f, 0.47644f});
    auto word = italicText(u"V  E  L  D", 0.05f, {0.61627f, 0.4555f});

    auto image = std::make_unique<BlendTexture>(kWidth, kHeight);
    image->setBottom(letter.get());
    image->setTop(word.get());
    image->setAmount(1);
    image->generate();
    // The two text layers are only inputs; the card keeps its own pixels.
    return image;
}

}  // namespace korvo
