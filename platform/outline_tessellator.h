// Triangulation of closed 2D contours with the GLU tessellator (non-zero
// winding, holes kept): Mesa's GLU on Linux, glu32 on Windows. Used by the
// text backends for the caps of extruded text.
#pragma once

#include "platform/text_backend.h"

namespace korvo {

bool tessellateOutline(const TextOutline& outline, OutlineTriangles* result);

}  // namespace korvo
