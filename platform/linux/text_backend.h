// The Linux text backend: fonts found through fontconfig and drawn and
// outlined with FreeType, outlines triangulated with the GLU tessellator.
// The show's face names map to fonts of Debian packages through a fixed
// table of our own (fontconfig's own substitutions vary from system to
// system); unknown names use the default face.
#pragma once

#include "platform/platform_text.h"

namespace korvo {

// The process-wide Linux backend, created on first use.
TextBackend* linuxTextBackend();

// The font file the backend uses for a face description (for diagnostics
// and tests); empty when none is found.
const char* linuxFontFileFor(const FontDescription& font);

}  // namespace korvo
