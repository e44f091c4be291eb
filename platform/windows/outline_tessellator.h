// Triangulation of closed 2D contours with the GLU tessellator of glu32
// (non-zero winding, holes kept). Used by the Windows text backend for the
// caps of extruded text.
#pragma once

#include "scene/text_backend.h"

namespace korvo {

bool tessellateOutline(const TextOutline& outline, OutlineTriangles* result);

}  // namespace korvo
