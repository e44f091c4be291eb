// The scene engine's window onto the platform's fonts: measuring and drawing
// one line of text in one bit per pixel (text textures), the outline of a
// string (extruded text meshes) and the triangulation of such an outline.
// The engine itself stays platform-free; the program installs one backend at
// start-up (platform/linux/text_backend.h on Linux) with setTextBackend.
//
// Face names are the show's own ("Arial", "Trebuchet MS", ...); a backend
// maps them to fonts it has and falls back to a default face for names it
// does not know, without an error.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "scene/math/vector.h"

namespace korvo {

struct FontDescription {
    char faceName[32] = {};     // NUL-terminated; empty selects the default face
    std::int32_t weight = 400;  // 400 normal, 700 bold, 900 black
    bool italic = false;
};

// Size of a line's cell: the sum of the glyphs' advance widths by the cell
// height (ascent plus descent), in whole pixels.
struct TextExtent {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Closed, flattened contours of a string in em units (1 = the font's em
// height), baseline on y = 0, pen starting at x = 0. Every contour runs with
// the filled area on its left: outer contours counter-clockwise, holes
// clockwise. Contour k spans points [contourEnds[k-1], contourEnds[k]).
struct TextOutline {
    std::vector<Vector2> points;
    std::vector<std::uint32_t> contourEnds;
};

// Triangles covering the area a TextOutline encloses (non-zero winding rule).
// `vertices` starts with the outline's points and may add points created where
// contours cross; `triangles` holds three indices into `vertices` each.
struct OutlineTriangles {
    std::vector<Vector2> vertices;
    std::vector<std::uint32_t> triangles;
};

class TextBackend {
public:
    virtual ~TextBackend() = default;

    // The cell of `text` drawn at `cellHeight` pixels (ascent plus descent).
    virtual TextExtent measureText(const FontDescription& font, std::int32_t cellHeight,
                                   std::u16string_view text) = 0;

    // Draws `text` without anti-aliasing with its cell's top-left corner at
    // (x, y) into `mask` (width x height bytes, row 0 on top): 255 where a
    // glyph covers a pixel, untouched elsewhere. Clipped to the mask.
    virtual void drawText(const FontDescription& font, std::int32_t cellHeight,
                          std::u16string_view text, std::int32_t x, std::int32_t y,
                          std::uint8_t* mask, std::uint32_t width, std::uint32_t height) = 0;

    // The outline of `text`; false when the font cannot be loaded.
    virtual bool outlineText(const FontDescription& font, std::u16string_view text,
                             TextOutline* outline) = 0;

    // Triangulates `outline`; false when the tessellator fails.
    virtual bool tessellate(const TextOutline& outline, OutlineTriangles* result) = 0;
};

void setTextBackend(TextBackend* backend);
TextBackend* textBackend();

// textBackend(), or null after printing a one-line message (once per
// process) that text cannot be drawn.
TextBackend* requireTextBackend();

// The units of `text` up to its NUL, at most `capacity`.
std::u16string_view textUpToNul(const char16_t* text, std::size_t capacity);

// Copies a NUL-terminated string into a fixed buffer, cutting it to fit.
void copyBoundedText(char16_t* destination, std::size_t capacity, const char16_t* source);
void copyBoundedText(char* destination, std::size_t capacity, const char* source);

}  // namespace korvo
