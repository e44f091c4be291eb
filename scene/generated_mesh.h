// Primitive and text mesh generators. Each produces a mesh of positions with
// unit normals and 16-bit triangles, centred at the origin, whose triangles
// run counter-clockwise seen from outside; SceneNode::appendGeneratedMesh
// reverses that into the engine's clockwise front faces.
//
// A request the generators cannot honour (too few slices, or more than 65,535
// vertices or triangles) yields an empty mesh and false.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/math/vector.h"
#include "platform/text_backend.h"

namespace korvo {

struct GeneratedVertex {
    Vector3 position;
    Vector3 normal;
};

struct GeneratedMesh {
    std::vector<GeneratedVertex> vertices;
    std::vector<std::uint16_t> faces;  // three indices per triangle

    std::uint32_t vertexCount() const { return std::uint32_t(vertices.size()); }
    std::uint32_t faceCount() const { return std::uint32_t(faces.size() / 3); }
    void clear()
    {
        vertices.clear();
        faces.clear();
    }
};

// A sphere about the z axis: `slices` around it (at least 3), `stacks` from
// pole to pole (at least 2).
bool generateSphere(float radius, std::uint32_t slices, std::uint32_t stacks, GeneratedMesh* mesh);

// A torus around the z axis: a tube of radius `innerRadius` whose centre line
// is a circle of radius `outerRadius` in the xy plane; `sides` around the
// tube and `rings` around the axis (each at least 3).
bool generateTorus(float innerRadius, float outerRadius, std::uint32_t sides, std::uint32_t rings,
                   GeneratedMesh* mesh);

// A cylinder along the z axis from z = -length/2 (radius1) to +length/2
// (radius2) with flat end caps: `slices` around the axis (at least 3),
// `stacks` along it (at least 1). Slice 0 lies on the +y axis and the slices
// follow counter-clockwise seen from +z (slice j at 2 pi j / slices from +y
// towards -x), so a six-sided cylinder has corners on the y axis and flat
// sides facing +x and -x.
bool generateCylinder(float radius1, float radius2, float length, std::uint32_t slices,
                      std::uint32_t stacks, GeneratedMesh* mesh);

// Extrudes a triangulated outline (em units, filled area left of each
// contour) into a solid from z = 0 to z = depth: a cap facing -z, a cap
// facing +z and side walls whose normals are smoothed across gentle bends of
// the contour and kept hard at corners.
bool extrudeOutline(const TextOutline& outline, const OutlineTriangles& caps, float depth,
                    GeneratedMesh* mesh);

// The extruded text generator: the outline of `text` in `font` from the
// backend in its own coordinates (the pen starts at x = 0 on the baseline, so
// the left edge lies at the first glyph's side bearing), triangulated and
// extruded `extrusion` deep. False (with a message) when the backend fails.
bool generateTextMesh(TextBackend& backend, const FontDescription& font, std::u16string_view text,
                      float extrusion, GeneratedMesh* mesh);

}  // namespace korvo
