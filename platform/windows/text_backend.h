// The Windows text backend (platform/platform_text.h): fonts created and drawn with GDI in a memory
// drawing context (one bit per pixel, so without anti-aliasing), glyph
// outlines read with GetGlyphOutlineW and triangulated with glu32's
// tessellator. Faces are asked for by name (the show's are Windows fonts); a
// name the system lacks gets GDI's default face.
#pragma once

#include <string>

#include "platform/platform_text.h"

namespace korvo {

// The face name GDI actually selected for a face description (for
// diagnostics and tests); empty when the font cannot be created.
std::string windowsFaceNameFor(const FontDescription& font);

}  // namespace korvo
