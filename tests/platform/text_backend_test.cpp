// The platform's text backend (FreeType and GLU on Linux, GDI and glu32 on
// Windows), through its interface: the measured cell, one-bit drawing placed,
// covered and clipped as asked, and glyph outlines in em units with the
// filled area on the left that the tessellator covers exactly.
#include "platform/platform_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvo {
namespace {

FontDescription face(const char* name, std::int32_t weight = 400, bool italic = false)
{
    FontDescription f;
    std::strncpy(f.faceName, name, sizeof f.faceName - 1);
    f.weight = weight;
    f.italic = italic;
    return f;
}

struct Coverage {
    std::size_t covered = 0, other = 0;
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
};

// Counts 255s in the mask and their bounding box; anything but 255 and
// `background` counts as `other`.
Coverage coverageOf(const std::vector<std::uint8_t>& mask, std::uint32_t width,
                    std::uint8_t background)
{
    Coverage c;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == background) continue;
        if (mask[i] != 255) {
            ++c.other;
            continue;
        }
        ++c.covered;
        const auto x = std::int32_t(i % width), y = std::int32_t(i / width);
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
        c.top = std::min(c.top, y);
        c.bottom = std::max(c.bottom, y);
    }
    return c;
}

TEST(PlatformText, MeasuresTheCellOfTheRequestedHeight)
{
    TextBackend* text = platformTextBackend();
    for (const char* name : {"Arial", "Georgia", "Segoe UI", "no such face"}) {
        SCOPED_TRACE(name);
        const TextExtent one = text->measureText(face(name), 64, u"Hg");
        EXPECT_EQ(one.height, 64);
        EXPECT_GT(one.width, 40);  // two letters of a 64-pixel cell
        EXPECT_LT(one.width, 140);
        const TextExtent two = text->measureText(face(name), 64, u"HgHg");
        EXPECT_EQ(two.width, 2 * one.width);  // advances add up
        EXPECT_EQ(text->measureText(face(name), 96, u"Hg").height, 96);
        EXPECT_EQ(text->measureText(face(name), 64, u"").width, 0);
        EXPECT_EQ(text->measureText(face(name), 0, u"Hg").width, 0);
    }
    EXPECT_GT(text->measureText(face("Arial", 900), 64, u"Hg").width,
              text->measureText(face("Arial", 400), 64, u"Hg").width);
}

TEST(PlatformText, DrawsOneBitTextInsideItsCell)
{
    TextBackend* text = platformTextBackend();
    const std::uint32_t w = 300, h = 120;
    const FontDescription arial = face("Arial");
    const TextExtent cell = text->measureText(arial, 64, u"Hg");
    const std::int32_t x = 40, y = 30;
    std::vector<std::uint8_t> mask(w * h, 7);
    text->drawText(arial, 64, u"Hg", x, y, mask.data(), w, h);
    const Coverage c = coverageOf(mask, w, 7);
    EXPECT_EQ(c.other, 0u);  // one bit per pixel: covered or untouched, no grey
    const double fraction = double(c.covered) / (cell.width * cell.height);
    EXPECT_GT(fraction, 0.10);
    EXPECT_LT(fraction, 0.50);
    EXPECT_GE(c.left, x);
    EXPECT_LT(c.right, x + cell.width);
    EXPECT_GE(c.top, y);
    EXPECT_LT(c.bottom, y + cell.height);
    EXPECT_LT(c.left, x + cell.width / 6);         // H starts near the pen
    EXPECT_GT(c.bottom, y + cell.height * 3 / 4);  // g descends below the baseline

    // Moved by (dx, dy), the same pixels move with it.
    std::vector<std::uint8_t> moved(w * h, 7);
    text->drawText(arial, 64, u"Hg", x + 50, y + 7, moved.data(), w, h);
    const Coverage m = coverageOf(moved, w, 7);
    EXPECT_EQ(m.covered, c.covered);
    EXPECT_EQ(m.left, c.left + 50);
    EXPECT_EQ(m.top, c.top + 7);
}

TEST(PlatformText, ClipsToTheMask)
{
    TextBackend* text = platformTextBackend();
    const FontDescription arial = face("Arial");
    const std::uint32_t w = 64, h = 40;
    struct Case {
        const char* what;
        std::int32_t x, y;
    } cases[] = {{"left", -30, 0},
                 {"right", 40, 0},
                 {"above", 0, -30},
                 {"below", 0, 25},
                 {"far outside", 5000, 5000}};
    std::vector<std::uint8_t> full(w * h, 0);
    text->drawText(arial, 64, u"W", 0, 0, full.data(), w, h);
    const std::size_t fullCoverage = coverageOf(full, w, 0).covered;
    ASSERT_GT(fullCoverage, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guard bytes around the mask catch writes outside it.
        std::vector<std::uint8_t> buffer(w * h + 2 * 64, 9);
        std::uint8_t* mask = buffer.data() + 64;
        std::fill(mask, mask + w * h, 0);
        text->drawText(arial, 64, u"W", c.x, c.y, mask, w, h);
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(buffer[i], 9);
            ASSERT_EQ(buffer[buffer.size() - 1 - i], 9);
        }
        std::vector<std::uint8_t> inside(mask, mask + w * h);
        EXPECT_LT(coverageOf(inside, w, 0).covered, fullCoverage);
    }
}

TEST(PlatformText, ItalicSlantsTheGlyphs)
{
    TextBackend* text = platformTextBackend();
    const std::uint32_t w = 120, h = 80;
    std::vector<std::uint8_t> upright(w * h, 0), italic(w * h, 0);
    text->drawText(face("Arial"), 64, u"l", 20, 0, upright.data(), w, h);
    text->drawText(face("Arial", 400, true), 64, u"l", 20, 0, italic.data(), w, h);
    // The top of an upright l is right above its foot; an italic one leans right.
    auto rowCentre = [&](const std::vector<std::uint8_t>& m, std::uint32_t row) {
        double sum = 0, n = 0;
        for (std::uint32_t x = 0; x < w; ++x)
            if (m[row * w + x]) sum += x, n += 1;
        return n ? sum / n : -1.0;
    };
    const Coverage u = coverageOf(upright, w, 0), i = coverageOf(italic, w, 0);
    ASSERT_GT(u.covered, 0u);
    ASSERT_GT(i.covered, 0u);
    const double uLean = rowCentre(upright, u.top + 2) - rowCentre(upright, u.bottom - 2);
    const double iLean = rowCentre(italic, i.top + 2) - rowCentre(italic, i.bottom - 2);
    EXPECT_NEAR(uLean, 0.0, 1.5);
    EXPECT_GT(iLean, 4.0);
}

double signedArea(const TextOutline& o, std::size_t contour)
{
    const std::uint32_t begin = contour ? o.contourEnds[contour - 1] : 0;
    const std::uint32_t end = o.contourEnds[contour];
    double a = 0;
    for (std::uint32_t i = begin; i < end; ++i) {
        const Vector2& p = o.points[i];
        const Vector2& q = o.points[i + 1 < end ? i + 1 : begin];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a / 2;
}

TEST(PlatformText, OutlinesInEmUnitsWithTheFilledAreaOnTheLeft)
{
    TextBackend* text = platformTextBackend();
    TextOutline o;
    ASSERT_TRUE(text->outlineText(face("Arial"), u"o", &o));
    ASSERT_EQ(o.contourEnds.size(), 2u);  // the ring and its hole
    ASSERT_EQ(o.contourEnds.back(), o.points.size());
    const double outer = signedArea(o, 0), inner = signedArea(o, 1);
    EXPECT_GT(std::max(outer, inner), 0.0);  // counter-clockwise around the ink
    EXPECT_LT(std::min(outer, inner), 0.0);  // clockwise around the hole
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vector2& p : o.points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // An "o" sits on the baseline and reaches to about half the em.
    EXPECT_GT(minX, 0.0f);
    EXPECT_LT(maxX, 0.7f);
    EXPECT_NEAR(minY, 0.0f, 0.03f);
    EXPECT_GT(maxY, 0.4f);
    EXPECT_LT(maxY, 0.65f);
    EXPECT_GT(o.points.size(), 16u);  // curves are flattened into many points

    // A second glyph starts one advance further on.
    TextOutline two;
    ASSERT_TRUE(text->outlineText(face("Arial"), u"oo", &two));
    ASSERT_EQ(two.contourEnds.size(), 4u);
    const float advance = two.points[two.contourEnds[1]].x - o.points[0].x;
    EXPECT_GT(advance, 0.4f);  // about 0.56 em in Arial and faces with its metrics
    EXPECT_LT(advance, 0.7f);

    TextOutline empty;
    ASSERT_TRUE(text->outlineText(face("Arial"), u"", &empty));
    EXPECT_TRUE(empty.points.empty());
    EXPECT_TRUE(empty.contourEnds.empty());
}

TEST(PlatformText, TessellationCoversTheOutlinedArea)
{
    TextBackend* text = platformTextBackend();
    for (const char16_t* s : {u"o", u"B8", u"%", u")"}) {
        TextOutline o;
        ASSERT_TRUE(text->outlineText(face("Segoe UI", 700), s, &o));
        ASSERT_FALSE(o.contourEnds.empty());
        double outlineArea = 0;
        for (std::size_t k = 0; k < o.contourEnds.size(); ++k) outlineArea += signedArea(o, k);
        OutlineTriangles t;
        ASSERT_TRUE(text->tessellate(o, &t));
        ASSERT_FALSE(t.triangles.empty());
        ASSERT_EQ(t.triangles.size() % 3, 0u);
        double covered = 0;
        for (std::size_t i = 0; i < t.triangles.size(); i += 3) {
            for (int k = 0; k < 3; ++k) ASSERT_LT(t.triangles[i + k], t.vertices.size());
            const Vector2& a = t.vertices[t.triangles[i]];
            const Vector2& b = t.vertices[t.triangles[i + 1]];
            const Vector2& c = t.vertices[t.triangles[i + 2]];
            covered += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) -
                                (double(c.x) - a.x) * (double(b.y) - a.y)) /
                       2;
        }
        EXPECT_NEAR(covered, outlineArea, outlineArea * 1e-3);
    }
}

}  // namespace
}  // namespace korvo
