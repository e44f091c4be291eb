#include "platform/outline_tessellator.h"

// On Windows, GL/gl.h brings in windows.h for the calling conventions.
#include <GL/glu.h>

#include <cstdint>
#include <vector>

namespace korvo {

namespace {

struct TessState {
    OutlineTriangles* result;
    bool failed = false;
};

// GLU hands the per-vertex data pointers back; ours carry vertex indices.
// Callbacks are registered as `void (APIENTRY*)()`, the GLU 1.2 interface
// of both Mesa's GLU and glu32 (APIENTRY is __stdcall on 32-bit Windows).
using GluCallback = void(APIENTRY*)();

template <typename Function>
GluCallback callback(Function f)
{
    return reinterpret_cast<GluCallback>(f);
}

void* indexToData(std::size_t index)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
}

void APIENTRY onVertex(void* data, void* state)
{
    auto* s = static_cast<TessState*>(state);
    s->result->triangles.push_back(std::uint32_t(reinterpret_cast<std::uintptr_t>(data)));
}

// Registering an edge-flag callback makes GLU emit plain triangles only (no
// fans or strips); the flags themselves are of no interest.
void APIENTRY onEdgeFlag(GLboolean, void*) {}

void APIENTRY onCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4],
                        void** out, void* state)
{
    auto* s = static_cast<TessState*>(state);
    s->result->vertices.emplace_back(float(coords[0]), float(coords[1]));
    *out = indexToData(s->result->vertices.size() - 1);
}

void APIENTRY onError(GLenum, void* state)
{
    static_cast<TessState*>(state)->failed = true;
}

}  // namespace

bool tessellateOutline(const TextOutline& outline, OutlineTriangles* result)
{
    result->vertices = outline.points;
    result->triangles.clear();
    if (outline.points.empty()) return true;

    GLUtesselator* tess = gluNewTess();
    if (!tess) return false;
    TessState state{result};
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, callback(onVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, callback(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, callback(onCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, callback(onError));

    // The input coordinates must stay at fixed addresses until the polygon
    // ends, so they are laid out once before it begins.
    std::vector<GLdouble> coords(outline.points.size() * 3);
    for (std::size_t i = 0; i < outline.points.size(); ++i) {
        coords[i * 3 + 0] = outline.points[i].x;
        coords[i * 3 + 1] = outline.points[i].y;
        coords[i * 3 + 2] = 0.0;
    }

    gluTessBeginPolygon(tess, &state);
    std::uint32_t begin = 0;
    for (std::uint32_t end : outline.contourEnds) {
        if (end > outline.points.size()) end = std::uint32_t(outline.points.size());
        if (end > begin) {
            gluTessBeginContour(tess);
            for (std::uint32_t i = begin; i < end; ++i)
                gluTessVertex(tess, &coords[i * 3], indexToData(i));
            gluTessEndContour(tess);
        }
        begin = end;
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);

    if (state.failed || result->triangles.size() % 3 != 0) {
        result->triangles.clear();
        return false;
    }
    return true;
}

}  // namespace korvo
