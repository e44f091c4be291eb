/*
 * Measures, draws and outlines text with GDI, and hands outline triangulation to
 * tessellateOutline. One memory device context, created with the single backend instance that
 * backend() holds, serves every call. Each call creates its font, selects it, and restores the
 * previous selection before the font is deleted. drawText rasterises into a one-bit DIB section
 * and expands its set bits into a byte mask. outlineText reads unhinted native glyph outlines at
 * one pixel per font unit, flattens their curves in appendGlyph through ContourBuilder, and turns
 * each glyph's contours round when they wind clockwise.
 */
#include "platform/windows/text_backend.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/outline_tessellator.h"
#include "platform/windows/wide_text.h"

namespace korvo {

namespace {

// A GDI object deleted when it goes out of scope.
template <typename Handle>
class GdiObject {
public:
    // A null handle means creation failed, which callers test through operator bool; the
    // destructor deletes only a non-null handle.
    explicit GdiObject(Handle handle = nullptr) : handle_(handle) {}
    ~GdiObject()
    {
        if (handle_) DeleteObject(handle_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_;
};

// Selects an object into a context and restores the previous one.
class Selection {
public:
    // SelectObject returns the object that was selected before, and the destructor puts it back.
    // Each Selection is declared after the GdiObject it selects, so it is destroyed first and the
    // object is out of the context before DeleteObject runs.
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(dc_, previous_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A positive height asks for that cell height (ascent plus descent), a
// negative one for that em height.
HFONT createFont(const FontDescription& font, LONG height)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;  // outline fonts before bitmap ones
    lf.lfQuality = CLEARTYPE_QUALITY;   // drawn on one bit per pixel, so not smoothed
    // The face as named, UTF-8 as all the show's text, to GDI in UTF-16:
    // GDI's font mapper draws a face the system lacks (or an empty name) in
    // its default face.
    std::wstring face;
    widen(std::string_view(font.faceName, strnlen(font.faceName, sizeof font.faceName)), face);
    // LF_FACESIZE counts the terminator, so at most LF_FACESIZE - 1 units are kept; lf was
    // zero-initialised, so the copied name stays terminated.
    face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

double fixedToDouble(FIXED f)
{
    // 16.16 fixed point with a signed integer part: value -1 and fract 32768 give -1 + 0.5 = -0.5.
    return f.value + f.fract / 65536.0;
}

// Flattens the contours of one glyph (GetGlyphOutlineW's native form) into a
// TextOutline, offset by the pen position and scaled to em units.
class ContourBuilder {
public:
    // toEm is 1/em, so tolerance_ is 0.001 em in font units, e.g. 2.048 units for an em of 2048.
    // contourStart_ begins at the current end of points, so contours of earlier glyphs are never
    // touched.
    ContourBuilder(TextOutline* out, double penX, double toEm)
        : out_(out),
          penX_(penX),
          toEm_(toEm),
          tolerance_(0.001 / toEm),
          contourStart_(std::uint32_t(out->points.size()))
    {
    }

    // Any contour still open is closed first, so a second moveTo without lineTo leaves nothing
    // behind.
    void moveTo(double x, double y)
    {
        endContour();
        lastX_ = x;
        lastY_ = y;
        point(x, y);
    }
    void lineTo(double x, double y)
    {
        lastX_ = x;
        lastY_ = y;
        point(x, y);
    }
    void quadTo(double cx, double cy, double x1, double y1)
    {
        const double x0 = lastX_, y0 = lastY_;
        // |p0 - 2c + p1| / 4 is how far the curve's midpoint lies from its chord. Samples start at
        // i = 1 because the start point is already in the contour.
        const int n = segmentsFor(std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1) / 4);
        for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            point(u * u * x0 + 2 * u * t * cx + t * t * x1,
                  u * u * y0 + 2 * u * t * cy + t * t * y1);
        }
        lastX_ = x1;
        lastY_ = y1;
    }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x1, double y1)
    {
        const double x0 = lastX_, y0 = lastY_;
        const double d = std::max(std::hypot(x0 - 2 * c1x + c2x, y0 - 2 * c1y + c2y),
                                  std::hypot(c1x - 2 * c2x + x1, c1y - 2 * c2y + y1));
        // For a cubic the larger of the two second differences, scaled by 0.75, stands for the
        // deviation from the chord.
        const int n = segmentsFor(d * 0.75);
        for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
            point(a * x0 + b * c1x + c * c2x + e * x1, a * y0 + b * c1y + c * c2y + e * y1);
        }
        lastX_ = x1;
        lastY_ = y1;
    }
    void endContour()
    {
        auto& pts = out_->points;
        // Contours end on their first point again; that copy is dropped.
        // Contours of fewer than three points enclose nothing.
        if (pts.size() > contourStart_ + 1 && pts.back().x == pts[contourStart_].x &&
            pts.back().y == pts[contourStart_].y)
            pts.pop_back();
        // contourEnds holds exclusive end indices. Example: points A, B, A lose the closing A; the
        // two points left are under three, so the contour is erased and no end is recorded.
        if (pts.size() < contourStart_ + 3)
            pts.resize(contourStart_);
        else
            out_->contourEnds.push_back(std::uint32_t(pts.size()));
        contourStart_ = std::uint32_t(pts.size());
    }

private:
    void point(double x, double y)
    {
        // The pen offset is added in font units before scaling. Consecutive duplicates within one
        // contour are dropped after rounding to float.
        Vector2 p(float((x + penX_) * toEm_), float(y * toEm_));
        auto& pts = out_->points;
        if (pts.size() > contourStart_ && pts.back().x == p.x && pts.back().y == p.y) return;
        pts.push_back(p);
    }
    // Segment count for a curve whose control polygon deviates by
    // `deviation` font units from its chord.
    int segmentsFor(double deviation) const
    {
        // n = ceil(sqrt(deviation / tolerance)) keeps deviation / n² at or below the tolerance, up
        // to the cap of 32. Example: 40.96 / 2.048 = 20, sqrt is about 4.47, so 5 segments.
        return std::clamp(int(std::ceil(std::sqrt(deviation / tolerance_))), 1, 32);
    }

    TextOutline* out_;
    double penX_, toEm_, tolerance_;
    std::uint32_t contourStart_;
    double lastX_ = 0, lastY_ = 0;
};

// Reads one glyph's native outline: polygon headers, each followed by lines,
// quadratic B-splines (TrueType: consecutive off-curve points imply the
// on-curve midpoints between them) and cubic Béziers.
void appendGlyph(const std::uint8_t* data, DWORD size, double penX, double toEm, TextOutline* out)
{
    // Where this glyph's contours and points begin, so the orientation pass below looks only at
    // this glyph.
    const std::uint32_t firstContour = std::uint32_t(out->contourEnds.size());
    const std::uint32_t firstPoint = std::uint32_t(out->points.size());
    ContourBuilder builder(out, penX, toEm);
    DWORD at = 0;
    // header.cb covers the header and all its curve records. A size below the header or past the
    // buffer ends parsing, keeping the contours read so far.
    while (at + sizeof(TTPOLYGONHEADER) <= size) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, data + at, sizeof header);
        if (header.cb < sizeof header || at + header.cb > size) break;
        builder.moveTo(fixedToDouble(header.pfxStart.x), fixedToDouble(header.pfxStart.y));
        const DWORD end = at + header.cb;
        DWORD c = at + sizeof header;
        // Each record is wType, cpfx, then cpfx points. A record whose points would run past the
        // polygon's end closes that polygon.
        while (c + offsetof(TTPOLYCURVE, apfx) <= end) {
            WORD type = 0, count = 0;
            std::memcpy(&type, data + c + offsetof(TTPOLYCURVE, wType), sizeof type);
            std::memcpy(&count, data + c + offsetof(TTPOLYCURVE, cpfx), sizeof count);
            const DWORD pointsAt = c + offsetof(TTPOLYCURVE, apfx);
            if (pointsAt + DWORD(count) * sizeof(POINTFX) > end) break;
            std::vector<POINTFX> p(count);
            if (count) std::memcpy(p.data(), data + pointsAt, count * sizeof(POINTFX));
            auto x = [&](int i) { return fixedToDouble(p[i].x); };
            auto y = [&](int i) { return fixedToDouble(p[i].y); };
            if (type == TT_PRIM_LINE) {
                for (int i = 0; i < count; ++i) builder.lineTo(x(i), y(i));
            } else if (type == TT_PRIM_QSPLINE) {
                // Example with points B, C, D: the first curve uses control B and ends at the
                // midpoint of B and C; the last uses control C and ends on D.
                for (int i = 0; i + 1 < count; ++i) {
                    const bool last = i + 2 == count;
                    builder.quadTo(x(i), y(i), last ? x(i + 1) : (x(i) + x(i + 1)) / 2,
                                   last ? y(i + 1) : (y(i) + y(i + 1)) / 2);
                }
            } else if (type == TT_PRIM_CSPLINE) {
                // Points come in triples of two controls and an end; a leftover one or two points
                // are ignored.
                for (int i = 0; i + 2 < count; i += 3)
                    builder.cubicTo(x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
            }
            c = pointsAt + DWORD(count) * sizeof(POINTFX);
        }
        builder.endContour();
        at = end;
    }

    // Ours keep the filled area on the left (outer contours counter-clockwise).
    // TrueType glyphs run the other way round, so a glyph whose contours
    // enclose a negative area in total is turned round.
    double area = 0;
    // The shoelace sum: the cross products of each edge, with the last point wrapping to the
    // contour's first, total twice the signed area.
    std::uint32_t begin = firstPoint;
    for (std::size_t k = firstContour; k < out->contourEnds.size(); ++k) {
        const std::uint32_t stop = out->contourEnds[k];
        for (std::uint32_t i = begin; i < stop; ++i) {
            const Vector2& a = out->points[i];
            const Vector2& b = out->points[i + 1 < stop ? i + 1 : begin];
            area += double(a.x) * b.y - double(b.x) * a.y;
        }
        begin = stop;
    }
    if (area < 0) {
        begin = firstPoint;
        for (std::size_t k = firstContour; k < out->contourEnds.size(); ++k) {
            const std::uint32_t stop = out->contourEnds[k];
            // Reversing each contour within its own range leaves every contourEnds index valid.
            std::reverse(out->points.begin() + begin, out->points.begin() + stop);
            begin = stop;
        }
    }
}

class GdiTextBackend final : public TextBackend {
public:
    // A memory DC compatible with the screen. When it cannot be created, every method returns an
    // empty result or false.
    GdiTextBackend() : dc_(CreateCompatibleDC(nullptr))
    {
        if (!dc_) std::fprintf(stderr, "korvo: no GDI drawing context; text is left out\n");
    }
    ~GdiTextBackend() override
    {
        if (dc_) DeleteDC(dc_);
    }
    GdiTextBackend(const GdiTextBackend&) = delete;
    GdiTextBackend& operator=(const GdiTextBackend&) = delete;

    TextExtent measureText(const FontDescription& font, std::int32_t cellHeight,
                           std::u16string_view text) override
    {
        TextExtent extent;
        if (!dc_ || cellHeight <= 0) return extent;
        GdiObject<HFONT> f(createFont(font, cellHeight));
        if (!f) return extent;
        Selection select(dc_, f.get());
        SIZE size{};
        // wide() points into a view that need not be terminated, so the length is always passed.
        // size holds the string's width and the cell height in pixels.
        if (GetTextExtentPoint32W(dc_, wide(text), int(text.size()), &size)) {
            extent.width = size.cx;
            extent.height = size.cy;
        }
        return extent;
    }

    void drawText(const FontDescription& font, std::int32_t cellHeight, std::u16string_view text,
                  std::int32_t x, std::int32_t y, std::uint8_t* mask, std::uint32_t width,
                  std::uint32_t height) override
    {
        if (!dc_ || cellHeight <= 0 || width == 0 || height == 0 || text.empty()) return;
        // Keeps the LONG casts below positive.
        if (width > 0x7fffffff || height > 0x7fffffff) return;
        GdiObject<HFONT> f(createFont(font, cellHeight));
        if (!f) return;

        // A top-down bitmap of one bit per pixel, black and white: the text is
        // rasterised without anti-aliasing and clipped to the bitmap.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[2];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = LONG(width);
        // A negative height makes the DIB top-down, so row 0 comes first in memory, as it does in
        // the mask.
        info.header.biHeight = -LONG(height);
        info.header.biPlanes = 1;
        info.header.biBitCount = 1;
        info.header.biCompression = BI_RGB;
        // colors[0] stays black from zero initialisation. White text picks index 1, so a set bit
        // marks a text pixel.
        info.colors[1] = RGBQUAD{255, 255, 255, 0};
        void* bits = nullptr;
        GdiObject<HBITMAP> bitmap(CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info),
                                                   DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!bitmap || !bits) {
            std::fprintf(stderr, "korvo: cannot create a %ux%u text bitmap; its text is left out\n",
                         width, height);
            return;
        }
        {
            // The closing brace restores the font, then the bitmap, before either GdiObject
            // deletes its handle.
            Selection selectBitmap(dc_, bitmap.get());
            Selection selectFont(dc_, f.get());
            SetTextColor(dc_, RGB(255, 255, 255));
            SetBkMode(dc_, TRANSPARENT);
            // (x, y) is the top-left of the text cell and the current position is not used.
            // Anything outside the bitmap is clipped.
            SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
            TextOutW(dc_, x, y, wide(text), int(text.size()));
            // GDI may batch drawing calls; they must finish before the bits are read.
            GdiFlush();
        }
        // DIB rows are padded to 32 bits: a width of 100 gives 16 bytes per row.
        const std::size_t stride = (std::size_t(width) + 31) / 32 * 4;
        const auto* rows = static_cast<const std::uint8_t*>(bits);
        for (std::size_t row = 0; row < height; ++row) {
            const std::uint8_t* line = rows + row * stride;
            std::uint8_t* out = mask + row * width;
            for (std::size_t col = 0; col < width; ++col)
                if (line[col >> 3] & (0x80u >> (col & 7))) out[col] = 255;
        }
    }

    bool outlineText(const FontDescription& font, std::u16string_view text,
                     TextOutline* outline) override
    {
        // Cleared first, so every false return leaves an empty outline.
        outline->points.clear();
        outline->contourEnds.clear();
        if (!dc_) return false;
        // The outline is read at one pixel per font unit: the font is created
        // with its em as high as the face's design grid.
        UINT em = 2048;
        {
            // The probe at an em of 2048 pixels only reads otmEMSquare. The font is then made
            // again at that em, e.g. 1000, so one pixel is one font unit.
            GdiObject<HFONT> probe(createFont(font, -LONG(em)));
            if (!probe) return false;
            Selection select(dc_, probe.get());
            OUTLINETEXTMETRICW metrics{};
            metrics.otmSize = sizeof metrics;
            if (GetOutlineTextMetricsW(dc_, sizeof metrics, &metrics) == 0) return false;
            if (metrics.otmEMSquare > 0) em = metrics.otmEMSquare;
        }
        GdiObject<HFONT> f(createFont(font, -LONG(em)));
        if (!f) return false;
        Selection select(dc_, f.get());

        std::vector<WORD> glyphs(text.size());
        if (!text.empty() &&
            GetGlyphIndicesW(dc_, wide(text), int(text.size()), glyphs.data(), 0) == GDI_ERROR)
            return false;
        // MAT2 fields are FIXED with fract before value, so {0, 1} is 1.0.
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const double toEm = 1.0 / em;
        double penX = 0;
        std::vector<std::uint8_t> buffer;
        for (WORD glyph : glyphs) {
            GLYPHMETRICS metrics{};
            const UINT format = GGO_NATIVE | GGO_UNHINTED | GGO_GLYPH_INDEX;
            // A call with no buffer returns the size needed. A failing glyph is skipped without
            // advancing the pen; a size of 0, a blank glyph, only advances it.
            DWORD size = GetGlyphOutlineW(dc_, glyph, format, &metrics, 0, nullptr, &identity);
            if (size == GDI_ERROR) continue;
            if (size > 0) {
                buffer.resize(size);
                if (GetGlyphOutlineW(dc_, glyph, format, &metrics, size, buffer.data(),
                                     &identity) == GDI_ERROR)
                    continue;
                appendGlyph(buffer.data(), size, penX, toEm, outline);
            }
            // At one pixel per font unit, the cell advance in pixels is already in font units, the
            // same units the pen offset uses in ContourBuilder.
            penX += metrics.gmCellIncX;
        }
        // True even when the text is empty or every glyph was skipped.
        return true;
    }

    bool tessellate(const TextOutline& outline, OutlineTriangles* result) override
    {
        return tessellateOutline(outline, result);
    }

    std::string selectedFace(const FontDescription& font)
    {
        if (!dc_) return {};
        GdiObject<HFONT> f(createFont(font, 32));
        if (!f) return {};
        Selection select(dc_, f.get());
        wchar_t name[LF_FACESIZE] = {};
        std::string text;
        // GetTextFaceW reports the face GDI actually selected, which may differ from the one
        // requested when the font mapper substitutes another.
        if (GetTextFaceW(dc_, LF_FACESIZE, name) > 0) narrow(name, text);
        return text;
    }

private:
    // UTF-16 code units as Windows' wide characters (the same 16-bit units).
    static const wchar_t* wide(std::u16string_view text)
    {
        // Holds only where wchar_t is 16 bits, as on Windows; the build fails otherwise.
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        return reinterpret_cast<const wchar_t*>(text.data());
    }

    HDC dc_;
};

GdiTextBackend& backend()
{
    // Created on first use and kept until exit; every caller shares its one device context.
    static GdiTextBackend instance;
    return instance;
}

}  // namespace

TextBackend* platformTextBackend()
{
    return &backend();
}

std::string windowsFaceNameFor(const FontDescription& font)
{
    return backend().selectedFace(font);
}

}  // namespace korvo
