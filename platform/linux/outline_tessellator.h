// Triangulation of closed 2D contours with the GLU tessellator (non-zero
// winding, holes kept). Used by the Linux text backend for the caps of
// extruded text.
#pragma once

#include "scene/text_backend.h"

namespace korvo {

bool tessellateOutline(const TextOutline& outline, OutlineTriangles* result);

}  // namespace korvo
