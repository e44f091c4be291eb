#include "scene/generated_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace korvo {

namespace {

constexpr std::uint32_t kMaxElements = 65535;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

bool fitsSixteenBits(std::uint64_t vertices, std::uint64_t faces)
{
    return vertices <= kMaxElements && faces <= kMaxElements;
}

void addVertex(GeneratedMesh* mesh, double px, double py, double pz, double nx, double ny,
               double nz)
{
    mesh->vertices.push_back(
        {{float(px), float(py), float(pz)}, {float(nx), float(ny), float(nz)}});
}

void addFace(GeneratedMesh* mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    mesh->faces.push_back(std::uint16_t(a));
    mesh->faces.push_back(std::uint16_t(b));
    mesh->faces.push_back(std::uint16_t(c));
}

// The band of quads between two rings of `slices` vertices starting at
// `upper` and `lower`, where `upper` lies towards +z (or, for the torus,
// where the second ring follows the first around the axis).
void addBand(GeneratedMesh* mesh, std::uint32_t upper, std::uint32_t lower, std::uint32_t slices)
{
    for (std::uint32_t j = 0; j < slices; ++j) {
        std::uint32_t next = (j + 1) % slices;
        addFace(mesh, upper + j, lower + j, lower + next);
        addFace(mesh, upper + j, lower + next, upper + next);
    }
}

// The direction of a cylinder's slice j in the xy plane: slice 0 on +y, the
// others following counter-clockwise seen from +z (towards -x first). Turns
// of a cylinder about its axis (a hexagonal column's 30 degrees) count from
// there.
void sliceDirection(std::uint32_t j, std::uint32_t slices, double* x, double* y)
{
    double phi = kTwoPi * j / slices;
    *x = -std::sin(phi);
    *y = std::cos(phi);
}

// A cylinder's flat cap: a centre vertex and a ring of `slices` vertices at
// height z with normal (0, 0, nz), nz = +1 or -1.
void addCap(GeneratedMesh* mesh, double radius, double z, double nz, std::uint32_t slices)
{
    std::uint32_t centre = mesh->vertexCount();
    addVertex(mesh, 0, 0, z, 0, 0, nz);
    for (std::uint32_t j = 0; j < slices; ++j) {
        double x, y;
        sliceDirection(j, slices, &x, &y);
        addVertex(mesh, radius * x, radius * y, z, 0, 0, nz);
    }
    for (std::uint32_t j = 0; j < slices; ++j) {
        std::uint32_t a = centre + 1 + j, b = centre + 1 + (j + 1) % slices;
        if (nz > 0)
            addFace(mesh, centre, a, b);
        else
            addFace(mesh, centre, b, a);
    }
}

}  // namespace

bool generateSphere(float radius, std::uint32_t slices, std::uint32_t stacks, GeneratedMesh* mesh)
{
    mesh->clear();
    if (slices < 3 || stacks < 2) return false;
    std::uint64_t rings = stacks - 1;
    if (!fitsSixteenBits(2 + std::uint64_t(slices) * rings, 2 * std::uint64_t(slices) * rings))
        return false;

    addVertex(mesh, 0, 0, radius, 0, 0, 1);
    for (std::uint32_t i = 1; i < stacks; ++i) {
        double theta = std::numbers::pi * i / stacks;
        double s = std::sin(theta), c = std::cos(theta);
        for (std::uint32_t j = 0; j < slices; ++j) {
            double phi = kTwoPi * j / slices;
            double nx = s * std::cos(phi), ny = s * std::sin(phi);
            addVertex(mesh, radius * nx, radius * ny, radius * c, nx, ny, c);
        }
    }
    std::uint32_t bottom = mesh->vertexCount();
    addVertex(mesh, 0, 0, -radius, 0, 0, -1);

    for (std::uint32_t j = 0; j < slices; ++j) addFace(mesh, 0, 1 + j, 1 + (j + 1) % slices);
    for (std::uint32_t i = 0; i + 1 < rings; ++i)
        addBand(mesh, 1 + i * slices, 1 + (i + 1) * slices, slices);
    std::uint32_t last = 1 + std::uint32_t(rings - 1) * slices;
    for (std::uint32_t j = 0; j < slices; ++j)
        addFace(mesh, bottom, last + (j + 1) % slices, last + j);
    return true;
}

bool generateTorus(float innerRadius, float outerRadius, std::uint32_t sides, std::uint32_t rings,
                   GeneratedMesh* mesh)
{
    mesh->clear();
    if (sides < 3 || rings < 3) return false;
    std::uint64_t count = std::uint64_t(sides) * rings;
    if (!fitsSixteenBits(count, 2 * count)) return false;

    for (std::uint32_t i = 0; i < rings; ++i) {
        double theta = kTwoPi * i / rings;
        double ct = std::cos(theta), st = std::sin(theta);
        for (std::uint32_t j = 0; j < sides; ++j) {
            double phi = kTwoPi * j / sides;
            double cp = std::cos(phi), sp = std::sin(phi);
            double r = outerRadius + innerRadius * cp;
            addVertex(mesh, r * ct, r * st, innerRadius * sp, cp * ct, cp * st, sp);
        }
    }
    // Ring i's tube section to ring i + 1's, further around the z axis.
    for (std::uint32_t i = 0; i < rings; ++i)
        addBand(mesh, i * sides, ((i + 1) % rings) * sides, sides);
    return true;
}

bool generateCylinder(float radius1, float radius2, float length, std::uint32_t slices,
                      std::uint32_t stacks, GeneratedMesh* mesh)
{
    mesh->clear();
    if (slices < 3 || stacks < 1) return false;
    std::uint64_t sideVertices = std::uint64_t(slices) * (stacks + 1);
    std::uint64_t capVertices = 2 * (std::uint64_t(slices) + 1);
    std::uint64_t faces = 2 * std::uint64_t(slices) * stacks + 2 * std::uint64_t(slices);
    if (!fitsSixteenBits(sideVertices + capVertices, faces)) return false;

    // The side's normal leans along z when the radii differ (a cone).
    double half = length / 2.0;
    double slope = length != 0 ? (double(radius1) - radius2) / length : 0.0;
    double normalScale = 1.0 / std::sqrt(1.0 + slope * slope);
    for (std::uint32_t k = 0; k <= stacks; ++k) {
        double t = double(k) / stacks;  // 0 at +z, 1 at -z
        double z = half - length * t;
        double r = radius2 + (double(radius1) - radius2) * t;
        for (std::uint32_t j = 0; j < slices; ++j) {
            double x, y;
            sliceDirection(j, slices, &x, &y);
            addVertex(mesh, r * x, r * y, z, x * normalScale, y * normalScale, slope * normalScale);
        }
    }
    for (std::uint32_t k = 0; k < stacks; ++k) addBand(mesh, k * slices, (k + 1) * slices, slices);
    addCap(mesh, radius2, half, 1.0, slices);
    addCap(mesh, radius1, -half, -1.0, slices);
    return true;
}

bool extrudeOutline(const TextOutline& outline, const OutlineTriangles& caps, float depth,
                    GeneratedMesh* mesh)
{
    mesh->clear();
    const double d = std::fabs(depth);
    const std::size_t capVertices = caps.vertices.size();

    // Side walls: four vertices per contour edge, none when there is no depth.
    std::size_t edges = 0;
    if (d > 0) edges = outline.points.size();
    if (!fitsSixteenBits(2 * capVertices + 4 * edges, caps.triangles.size() * 2 / 3 + 2 * edges))
        return false;

    // Caps: the same triangulation at z = 0 facing -z and at z = depth
    // facing +z, each triangle turned to run counter-clockwise seen from its
    // side.
    for (int side = 0; side < 2; ++side) {
        std::uint32_t base = mesh->vertexCount();
        double z = side == 0 ? 0.0 : d, nz = side == 0 ? -1.0 : 1.0;
        for (const Vector2& p : caps.vertices) addVertex(mesh, p.x, p.y, z, 0, 0, nz);
        for (std::size_t t = 0; t + 2 < caps.triangles.size(); t += 3) {
            std::uint32_t a = caps.triangles[t], b = caps.triangles[t + 1],
                          c = caps.triangles[t + 2];
            if (a >= capVertices || b >= capVertices || c >= capVertices) continue;
            const Vector2 &pa = caps.vertices[a], &pb = caps.vertices[b], &pc = caps.vertices[c];
            double area = (double(pb.x) - pa.x) * (double(pc.y) - pa.y) -
                          (double(pb.y) - pa.y) * (double(pc.x) - pa.x);
            if (area == 0) continue;
            if ((area > 0) != (nz > 0)) std::swap(b, c);
            addFace(mesh, base + a, base + b, base + c);
        }
    }
    if (edges == 0) return true;

    // Bends gentler than this share a smoothed normal; sharper ones are
    // corners with a hard edge.
    const double smoothCos = std::cos(35.0 * std::numbers::pi / 180.0);
    std::uint32_t begin = 0;
    for (std::uint32_t end : outline.contourEnds) {
        if (end > outline.points.size()) end = std::uint32_t(outline.points.size());
        const std::uint32_t n = end > begin ? end - begin : 0;
        auto point = [&](std::uint32_t i) { return outline.points[begin + (i % n)]; };
        // Outward normal of edge i (point i to i + 1): the filled area lies
        // on the left, so outward is to the right.
        auto edgeNormal = [&](std::uint32_t i) {
            Vector2 p = point(i), q = point(i + 1);
            double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
            double len = std::sqrt(dx * dx + dy * dy);
            return len > 0 ? Vector2(float(dy / len), float(-dx / len)) : Vector2(0, 0);
        };
        // The normal edge i uses at its end shared with edge `other`.
        auto cornerNormal = [&](std::uint32_t i, std::uint32_t other) {
            Vector2 a = edgeNormal(i), b = edgeNormal(other);
            if (double(a.x) * b.x + double(a.y) * b.y < smoothCos) return a;
            double sx = double(a.x) + b.x, sy = double(a.y) + b.y;
            double len = std::sqrt(sx * sx + sy * sy);
            return Vector2(float(sx / len), float(sy / len));
        };
        for (std::uint32_t i = 0; i < n; ++i) {
            Vector2 p = point(i), q = point(i + 1);
            if (p.x == q.x && p.y == q.y) continue;
            Vector2 np = cornerNormal(i, i + n - 1), nq = cornerNormal(i, i + 1);
            std::uint32_t a = mesh->vertexCount();
            addVertex(mesh, p.x, p.y, 0, np.x, np.y, 0);
            addVertex(mesh, q.x, q.y, 0, nq.x, nq.y, 0);
            addVertex(mesh, q.x, q.y, d, nq.x, nq.y, 0);
            addVertex(mesh, p.x, p.y, d, np.x, np.y, 0);
            addFace(mesh, a, a + 1, a + 2);
            addFace(mesh, a, a + 2, a + 3);
        }
        begin = end;
    }
    return true;
}

bool generateTextMesh(TextBackend& backend, const FontDescription& font, std::u16string_view text,
                      float extrusion, GeneratedMesh* mesh)
{
    mesh->clear();
    TextOutline outline;
    OutlineTriangles caps;
    if (!backend.outlineText(font, text, &outline)) {
        std::fprintf(stderr, "korvo: no outline for text in \"%s\"; the text mesh is empty\n",
                     font.faceName);
        return false;
    }
    if (outline.points.empty()) return true;  // only blanks
    if (!backend.tessellate(outline, &caps)) {
        std::fprintf(stderr, "korvo: text outline could not be triangulated; the mesh is empty\n");
        return false;
    }
    if (!extrudeOutline(outline, caps, extrusion, mesh)) {
        std::fprintf(stderr, "korvo: text mesh exceeds 65,535 vertices; it is left out\n");
        return false;
    }
    return true;
}

}  // namespace korvo
