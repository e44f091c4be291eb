// The scene engine's text backend as each platform provides it: fonts, text
// drawn in one bit per pixel, glyph outlines and their triangulation.
// platform/<system>/ implements it (FreeType and GLU on Linux, GDI and glu32
// on Windows).
#pragma once

#include "platform/text_backend.h"

namespace korvo {

// The process-wide backend of the platform, created on first use.
TextBackend* platformTextBackend();

}  // namespace korvo
