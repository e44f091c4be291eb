// Text textures: cell size and placement against a recording backend, then
// the Linux backend's face table, 1-bit drawing and clipping for real.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/text_backend.h"
#include "scene/text_texture.h"

namespace korvo {
namespace {

// Measures every text as a fixed cell and fills that cell when drawing.
class RecordingBackend : public TextBackend {
public:
    TextExtent extent{100, 41};
    FontDescription lastFont;
    std::int32_t lastCell = 0, lastX = 0, lastY = 0;
    std::u16string lastText;

    TextExtent measureText(const FontDescription&, std::int32_t, std::u16string_view) override
    {
        return extent;
    }
    void drawText(const FontDescription& font, std::int32_t cell, std::u16string_view text,
                  std::int32_t x, std::int32_t y, std::uint8_t* mask, std::uint32_t w,
                  std::uint32_t h) override
    {
        lastFont = font;
        lastCell = cell;
        lastText = text;
        lastX = x;
        lastY = y;
        for (std::int32_t r = y; r < y + extent.height; ++r)
            for (std::int32_t c = x; c < x + extent.width; ++c)
                if (r >= 0 && c >= 0 && r < std::int32_t(h) && c < std::int32_t(w))
                    mask[std::size_t(r) * w + c] = 255;
    }
    bool outlineText(const FontDescription&, std::u16string_view, TextOutline*) override
    {
        return false;
    }
    bool tessellate(const TextOutline&, OutlineTriangles*) override { return false; }
};

class TextTextureTest : public ::testing::Test {
protected:
    void SetUp() override { setTextBackend(&recorder); }
    void TearDown() override { setTextBackend(nullptr); }
    RecordingBackend recorder;
};

TEST_F(TextTextureTest, CellIsAFractionOfTheWidth)
{
    TextTexture t(1920, 1080);
    t.setText(u"VELD");
    t.setHeight(0.05f);
    t.generate();
    EXPECT_EQ(t.cellHeight(), 96);
    EXPECT_EQ(recorder.lastCell, 96);
    EXPECT_EQ(recorder.lastText, u"VELD");
}

TEST_F(TextTextureTest, MeasuredCellIsCentredOnThePosition)
{
    struct Case {
        Vector2 position;
        std::int32_t x, y;
    } cases[] = {
        // x = trunc(0.5 * 1920 - 50), y = trunc(0.5 * 1080 - 20)
        {{0.5f, 0.5f}, 910, 520},
        // 10 % below the top edge: trunc(0.1 * 1080 - 20)
        {{0.5f, 0.9f}, 910, 88},
        {{0.0f, 1.0f}, -50, -20},
    };
    for (const Case& c : cases) {
        TextTexture t(1920, 1080);
        t.setText(u"x");
        t.setHeight(0.02f);
        t.setPosition(c.position);
        t.generate();
        EXPECT_EQ(recorder.lastX, c.x);
        EXPECT_EQ(recorder.lastY, c.y);
        // Row 0 is the top: the cell's pixels are white and opaque.
        std::uint32_t row = std::uint32_t(std::max(c.y, 0)), col = std::uint32_t(std::max(c.x, 0));
        EXPECT_EQ(t.pixel(col, row), 0xffffffffu);
        EXPECT_EQ(t.pixel(1919, 1079), 0u);
    }
}

TEST_F(TextTextureTest, OnlyOneMeansItalic)
{
    for (auto [value, italic] : {std::pair{0, false}, {1, true}, {2, false}, {-1, false}}) {
        TextTexture t(64, 64);
        t.setText(u"a");
        t.setHeight(0.25f);
        t.setItalic(value);
        t.generate();
        EXPECT_EQ(recorder.lastFont.italic, italic) << value;
    }
}

TEST_F(TextTextureTest, LongTextAndFaceNamesAreCutToTheirBuffers)
{
    std::u16string longText(400, u'w');
    TextTexture t(64, 64);
    t.setText(longText.c_str());
    t.setFontName("A face name far longer than thirty-one characters");
    t.setHeight(0.25f);
    t.generate();
    EXPECT_EQ(recorder.lastText.size(), TextTexture::kTextCapacity - 1);
    EXPECT_EQ(std::string(recorder.lastFont.faceName).size(), 31u);
}

TEST(LinuxFonts, FaceTableMapsTheShowsFaces)
{
    struct Case {
        const char* face;
        std::int32_t weight;
        bool italic;
        const char* file;
    } cases[] = {
        {"Arial", 400, false, "LiberationSans-Regular.ttf"},
        {"arial", 700, false, "LiberationSans-Bold.ttf"},
        {"Arial Black", 400, false, "Inter-Black.otf"},
        {"Trebuchet MS", 400, false, "NotoSans-Regular.ttf"},
        {"Segoe UI", 700, false, "NotoSans-Bold.ttf"},
        {"Segoe UI", 900, false, "NotoSans-Bold.ttf"},
        {"Georgia", 400, true, "NotoSerif-Italic.ttf"},
        {"No Such Face", 400, false, "LiberationSans-Regular.ttf"},
        {"", 400, false, "LiberationSans-Regular.ttf"},
    };
    for (const Case& c : cases) {
        FontDescription font;
        copyBoundedText(font.faceName, sizeof font.faceName, c.face);
        font.weight = c.weight;
        font.italic = c.italic;
        std::string file = linuxFontFileFor(font);
        EXPECT_NE(file.find(c.file), std::string::npos) << c.face << " -> " << file;
    }
}

class LinuxTextTest : public ::testing::Test {
protected:
    void SetUp() override { setTextBackend(linuxTextBackend()); }
    void TearDown() override { setTextBackend(nullptr); }
};

// Bounding box of the opaque pixels; false when there are none.
bool inkBox(const TextureGenerator& t, std::uint32_t* x0, std::uint32_t* y0, std::uint32_t* x1,
            std::uint32_t* y1)
{
    bool any = false;
    *x0 = *y0 = UINT32_MAX;
    *x1 = *y1 = 0;
    for (std::uint32_t y = 0; y < t.height(); ++y)
        for (std::uint32_t x = 0; x < t.width(); ++x) {
            std::uint32_t p = t.pixel(x, y);
            EXPECT_TRUE(p == 0u || p == 0xffffffffu) << "anti-aliased pixel at " << x << "," << y;
            if (p) {
                any = true;
                *x0 = std::min(*x0, x);
                *y0 = std::min(*y0, y);
                *x1 = std::max(*x1, x);
                *y1 = std::max(*y1, y);
            }
        }
    return any;
}

TEST_F(LinuxTextTest, DrawsOneBitGlyphsInsideTheirCell)
{
    TextTexture t(256, 128);
    t.setFontName("Arial");
    t.setText(u"Hg");
    t.setHeight(0.25f);  // a 64-pixel cell
    t.generate();

    FontDescription font;
    copyBoundedText(font.faceName, sizeof font.faceName, "Arial");
    TextExtent extent = linuxTextBackend()->measureText(font, 64, u"Hg");
    EXPECT_EQ(extent.height, 64);
    EXPECT_GT(extent.width, 40);
    EXPECT_LT(extent.width, 90);

    std::uint32_t x0, y0, x1, y1;
    ASSERT_TRUE(inkBox(t, &x0, &y0, &x1, &y1));
    // The cell spans rows [64 - 32, 64 + 32) and columns centred on 128.
    std::int32_t cellX = 128 - extent.width / 2;
    EXPECT_GE(std::int32_t(x0), cellX - 1);
    EXPECT_LE(std::int32_t(x1), cellX + extent.width);
    EXPECT_GE(y0, 32u);
    EXPECT_LT(y1, 96u);
    // The "g" descends below the "H": ink reaches well past the cell's middle.
    EXPECT_GT(y1, 75u);
}

TEST_F(LinuxTextTest, ClipsTextWiderThanTheTexture)
{
    TextTexture t(32, 16);
    t.setFontName("Georgia");
    t.setItalic(1);
    t.setText(u"A very long line that cannot possibly fit");
    t.setHeight(0.5f);
    t.generate();  // the sanitizer build checks nothing is written outside
    std::uint32_t x0, y0, x1, y1;
    EXPECT_TRUE(inkBox(t, &x0, &y0, &x1, &y1));
}

TEST_F(LinuxTextTest, ItalicLeansTheGlyph)
{
    // Mean ink column of the glyph's top rows minus that of its bottom rows:
    // about zero upright, clearly positive when the glyph leans right.
    auto lean = [](std::int32_t italic) {
        TextTexture t(128, 128);
        t.setFontName("Arial");  // a plain vertical bar when upright
        t.setText(u"l");
        t.setItalic(italic);
        t.setHeight(0.5f);
        t.generate();
        std::uint32_t x0, y0, x1, y1;
        inkBox(t, &x0, &y0, &x1, &y1);
        auto meanColumn = [&](std::uint32_t from, std::uint32_t to) {
            double sum = 0, n = 0;
            for (std::uint32_t y = from; y < to; ++y)
                for (std::uint32_t x = 0; x < 128; ++x)
                    if (t.pixel(x, y)) sum += x, n += 1;
            return n ? sum / n : 0.0;
        };
        std::uint32_t quarter = (y1 - y0) / 4;
        return meanColumn(y0, y0 + quarter) - meanColumn(y1 - quarter, y1 + 1);
    };
    double upright = lean(0), italic = lean(1);
    EXPECT_NEAR(upright, 0.0, 0.5);
    EXPECT_GT(italic, upright + 2.0);
}

}  // namespace
}  // namespace korvo
