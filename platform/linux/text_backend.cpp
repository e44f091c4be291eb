#include "platform/linux/text_backend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "platform/outline_tessellator.h"

namespace korvo {

namespace {

// The show's face names and the Debian fonts that stand in for them
// (fonts-liberation2, fonts-inter, fonts-noto-core). `weight` 0 keeps the
// requested weight; a face that is itself a weight pins it.
struct FaceMapping {
    const char* showName;
    const char* family;
    std::int32_t weight;
};

constexpr FaceMapping kFaceTable[] = {
    {"Arial", "Liberation Sans", 0},   // metric-compatible
    {"Arial Black", "Inter", 900},     // a heavy grotesque
    {"Trebuchet MS", "Noto Sans", 0},  // humanist sans
    {"Segoe UI", "Noto Sans", 0},     {"Georgia", "Noto Serif", 0},
};
constexpr FaceMapping kDefaultFace = {"", "Liberation Sans", 0};

const FaceMapping& mappingFor(const char* faceName)
{
    for (const FaceMapping& m : kFaceTable)
        if (strcasecmp(m.showName, faceName) == 0) return m;
    return kDefaultFace;
}

// Decodes UTF-16 (surrogate pairs included); lone surrogates become U+FFFD.
template <typename Visit>
void forEachCodePoint(std::u16string_view text, Visit visit)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        visit(c);
    }
}

// Pixel metrics of a face set to a cell height.
struct CellSize {
    std::int32_t ascent = 0;  // baseline below the cell's top, pixels
};

class LinuxTextBackend final : public TextBackend {
public:
    LinuxTextBackend()
    {
        if (FT_Init_FreeType(&library_) != 0) {
            std::fprintf(stderr, "korvo: FreeType failed to start; text is left out\n");
            library_ = nullptr;
        }
    }
    ~LinuxTextBackend() override
    {
        for (auto& [key, face] : faces_)
            if (face.face) FT_Done_Face(face.face);
        if (library_) FT_Done_FreeType(library_);
    }

    TextExtent measureText(const FontDescription& font, std::int32_t cellHeight,
                           std::u16string_view text) override
    {
        TextExtent extent;
        FT_Face face = faceFor(font);
        if (!face || cellHeight <= 0) return extent;
        setCellHeight(face, cellHeight);
        extent.height = cellHeight;
        forEachCodePoint(text, [&](char32_t c) {
            if (FT_Load_Char(face, c, FT_LOAD_TARGET_MONO) == 0)
                extent.width += std::int32_t((face->glyph->advance.x + 32) >> 6);
        });
        return extent;
    }

    void drawText(const FontDescription& font, std::int32_t cellHeight, std::u16string_view text,
                  std::int32_t x, std::int32_t y, std::uint8_t* mask, std::uint32_t width,
                  std::uint32_t height) override
    {
        FT_Face face = faceFor(font);
        if (!face || cellHeight <= 0) return;
        CellSize size = setCellHeight(face, cellHeight);
        const std::int64_t w = width, h = height;
        std::int64_t penX = x;
        const std::int64_t baseline = std::int64_t(y) + size.ascent;
        forEachCodePoint(text, [&](char32_t c) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return;
            FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& bitmap = g->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                std::int64_t left = penX + g->bitmap_left, top = baseline - g->bitmap_top;
                for (unsigned row = 0; row < bitmap.rows; ++row) {
                    std::int64_t py = top + row;
                    if (py < 0 || py >= h) continue;
                    const unsigned char* bits = bitmap.buffer + std::int64_t(row) * bitmap.pitch;
                    for (unsigned col = 0; col < bitmap.width; ++col) {
                        std::int64_t px = left + col;
                        if (px < 0 || px >= w) continue;
                        if (bits[col >> 3] & (0x80u >> (col & 7))) mask[py * w + px] = 255;
                    }
                }
            }
            penX += (g->advance.x + 32) >> 6;
        });
    }

    bool outlineText(const FontDescription& font, std::u16string_view text,
                     TextOutline* outline) override
    {
        outline->points.clear();
        outline->contourEnds.clear();
        FT_Face face = faceFor(font);
        if (!face) return false;
        const double unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
        double penX = 0;
        forEachCodePoint(text, [&](char32_t c) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            if (FT_Load_Glyph(face, index,
                              FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                return;
            FT_GlyphSlot g = face->glyph;
            if (g->format == FT_GLYPH_FORMAT_OUTLINE)
                appendGlyph(&g->outline, penX, 1.0 / unitsPerEm, outline);
            penX += double(g->metrics.horiAdvance);
        });
        return true;
    }

    bool tessellate(const TextOutline& outline, OutlineTriangles* result) override
    {
        return tessellateOutline(outline, result);
    }

    const char* fileFor(const FontDescription& font)
    {
        faceFor(font);
        auto it = faces_.find(keyFor(font));
        return it == faces_.end() ? "" : it->second.file.c_str();
    }

private:
    struct LoadedFace {
        FT_Face face = nullptr;
        std::string file;
    };
    using FaceKey = std::tuple<std::string, std::int32_t, bool>;  // family, weight, italic

    static FaceKey keyFor(const FontDescription& font)
    {
        const FaceMapping& m = mappingFor(font.faceName);
        return {m.family, m.weight ? m.weight : font.weight, font.italic};
    }

    FT_Face faceFor(const FontDescription& font)
    {
        if (!library_) return nullptr;
        FaceKey key = keyFor(font);
        auto it = faces_.find(key);
        if (it != faces_.end()) return it->second.face;

        LoadedFace& loaded = faces_[key];
        auto [family, weight, italic] = key;
        std::string file;
        int index = 0;
        if (!findFont(family.c_str(), weight, italic, true, &file, &index) &&
            !findFont(kDefaultFace.family, weight, italic, true, &file, &index) &&
            !findFont("sans-serif", weight, italic, false, &file, &index)) {
            std::fprintf(stderr, "korvo: no font found for \"%s\"; its text is left out\n",
                         font.faceName);
            return nullptr;
        }
        if (FT_New_Face(library_, file.c_str(), index, &loaded.face) != 0) {
            std::fprintf(stderr, "korvo: cannot load font %s; its text is left out\n",
                         file.c_str());
            loaded.face = nullptr;
            return nullptr;
        }
        loaded.file = file;
        return loaded.face;
    }

    // Asks fontconfig for `family` at the weight and slant; with `exact`, a
    // match from another family (fontconfig's substitute) is refused.
    static bool findFont(const char* family, std::int32_t weight, bool italic, bool exact,
                         std::string* file, int* index)
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;

        bool familyOk = !exact;
        FcChar8* value = nullptr;
        for (int i = 0;
             !familyOk && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            familyOk = strcasecmp(reinterpret_cast<const char*>(value), family) == 0;
        bool found = false;
        if (familyOk && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
            *file = reinterpret_cast<const char*>(value);
            if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
            found = true;
        }
        FcPatternDestroy(match);
        return found;
    }

    // Scales the face so that its cell (Windows ascent plus descent from the
    // OS/2 table) is `cellHeight` pixels, as a positive font height asks.
    static CellSize setCellHeight(FT_Face face, std::int32_t cellHeight)
    {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        long ascent = face->ascender, cell = face->ascender - face->descender;
        if (os2 && os2->version != 0xffff && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            cell = long(os2->usWinAscent) + os2->usWinDescent;
        }
        if (cell <= 0) cell = face->units_per_EM ? face->units_per_EM : 2048;
        FT_Fixed scale = FT_DivFix(FT_Long(cellHeight) * 64, cell);
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_SCALES;
        request.width = scale;
        request.height = scale;
        FT_Request_Size(face, &request);
        CellSize size;
        size.ascent = std::int32_t((FT_MulFix(ascent, scale) + 32) >> 6);
        return size;
    }

    // Flattens one glyph's contours into `outline`, offset by penX (font
    // units) and scaled to em units, filled area on the left.
    static void appendGlyph(FT_Outline* glyph, double penX, double toEm, TextOutline* outline)
    {
        struct Builder {
            TextOutline* out;
            double penX, toEm, tolerance;
            std::uint32_t contourStart;
            double lastX = 0, lastY = 0;

            void point(double x, double y)
            {
                Vector2 p(float((x + penX) * toEm), float(y * toEm));
                auto& pts = out->points;
                if (pts.size() > contourStart && pts.back().x == p.x && pts.back().y == p.y) return;
                pts.push_back(p);
            }
            void endContour()
            {
                auto& pts = out->points;
                // The decomposer closes each contour by returning to its first
                // point; that copy is dropped. Contours of fewer than three
                // points enclose nothing.
                if (pts.size() > contourStart + 1 && pts.back().x == pts[contourStart].x &&
                    pts.back().y == pts[contourStart].y)
                    pts.pop_back();
                if (pts.size() < contourStart + 3)
                    pts.resize(contourStart);
                else
                    out->contourEnds.push_back(std::uint32_t(pts.size()));
                contourStart = std::uint32_t(pts.size());
            }
            // Segment count for a curve whose control polygon deviates by
            // `deviation` font units from its chord.
            int segmentsFor(double deviation) const
            {
                int n = int(std::ceil(std::sqrt(deviation / tolerance)));
                return std::clamp(n, 1, 32);
            }
        };
        auto moveTo = [](const FT_Vector* to, void* user) {
            auto* b = static_cast<Builder*>(user);
            b->endContour();
            b->lastX = double(to->x);
            b->lastY = double(to->y);
            b->point(b->lastX, b->lastY);
            return 0;
        };
        auto lineTo = [](const FT_Vector* to, void* user) {
            auto* b = static_cast<Builder*>(user);
            b->lastX = double(to->x);
            b->lastY = double(to->y);
            b->point(b->lastX, b->lastY);
            return 0;
        };
        auto conicTo = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            auto* b = static_cast<Builder*>(user);
            double x0 = b->lastX, y0 = b->lastY, cx = control->x, cy = control->y;
            double x1 = to->x, y1 = to->y;
            int n = b->segmentsFor(std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1) / 4);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                b->point(u * u * x0 + 2 * u * t * cx + t * t * x1,
                         u * u * y0 + 2 * u * t * cy + t * t * y1);
            }
            b->lastX = x1;
            b->lastY = y1;
            return 0;
        };
        auto cubicTo = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                          void* user) {
            auto* b = static_cast<Builder*>(user);
            double x0 = b->lastX, y0 = b->lastY, x1 = to->x, y1 = to->y;
            double d = std::max(std::hypot(x0 - 2 * c1->x + c2->x, y0 - 2 * c1->y + c2->y),
                                std::hypot(c1->x - 2 * c2->x + x1, c1->y - 2 * c2->y + y1));
            int n = b->segmentsFor(d * 0.75);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                double a = u * u * u, bb = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                b->point(a * x0 + bb * c1->x + c * c2->x + e * x1,
                         a * y0 + bb * c1->y + c * c2->y + e * y1);
            }
            b->lastX = x1;
            b->lastY = y1;
            return 0;
        };

        FT_Outline_Funcs funcs{};
        funcs.move_to = moveTo;
        funcs.line_to = lineTo;
        funcs.conic_to = conicTo;
        funcs.cubic_to = cubicTo;
        // A thousandth of the em keeps curves smooth at any size the scenes use.
        Builder builder{outline, penX, toEm, 0.001 / toEm, std::uint32_t(outline->points.size())};
        std::uint32_t firstContour = std::uint32_t(outline->contourEnds.size());
        std::uint32_t firstPoint = std::uint32_t(outline->points.size());
        FT_Outline_Decompose(glyph, &funcs, &builder);
        builder.endContour();

        // TrueType outlines run clockwise around filled areas, PostScript ones
        // counter-clockwise; ours keep the filled area on the left.
        if (FT_Outline_Get_Orientation(glyph) == FT_ORIENTATION_TRUETYPE) {
            std::uint32_t begin = firstPoint;
            for (std::size_t k = firstContour; k < outline->contourEnds.size(); ++k) {
                std::uint32_t end = outline->contourEnds[k];
                std::reverse(outline->points.begin() + begin, outline->points.begin() + end);
                begin = end;
            }
        }
    }

    FT_Library library_ = nullptr;
    std::map<FaceKey, LoadedFace> faces_;
};

LinuxTextBackend& backend()
{
    static LinuxTextBackend instance;
    return instance;
}

}  // namespace

TextBackend* linuxTextBackend()
{
    return &backend();
}

TextBackend* platformTextBackend()
{
    return &backend();
}

const char* linuxFontFileFor(const FontDescription& font)
{
    return backend().fileFor(font);
}

}  // namespace korvo
