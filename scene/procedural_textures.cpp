/*
 * Fills each generator's pixel buffer from its own settings and, for scatter, blend and normal
 * map, from the pixels of other generators. The readers check their inputs through usableInput and
 * end up transparent black when an input is refused. Plasma and scatter draw from sceneRandom(),
 * so the order in which generate() runs across generators decides the images. Channel values are
 * scaled to 0..255 and stored through truncatedByte, packed with packPixel and mixed with
 * blendPixel.
 */
#include "scene/procedural_textures.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/runtime.h"
#include "scene/numeric.h"

namespace korvo {

namespace {

// Index wrapped into 0..n-1 (n > 0).
inline std::uint32_t wrapIndex(std::uint32_t v, std::uint32_t n)
{
    // Skips the division when v is already in range; for example, v = 6 with n = 4 gives 2.
    return v < n ? v : v % n;
}

// Checks a generator input; reports a missing or differently sized one.
bool usableInput(const TextureGenerator& reader, const TextureGenerator* input, const char* who,
                 const char* role)
{
    if (!input) {
        std::fprintf(stderr, "korvo: %s has no %s image; it stays transparent\n", who, role);
        return false;
    }
    // Both a null input and a size mismatch are refused with a message.
    if (!reader.sameSize(*input)) {
        std::fprintf(stderr, "korvo: %s %s image is %ux%u, expected %ux%u; it stays transparent\n",
                     who, role, input->width(), input->height(), reader.width(), reader.height());
        return false;
    }
    return true;
}

}  // namespace

void SolidColorTexture::generate()
{
    // Each component is scaled to 0..255 and truncated, so 0.5 gives 127.5, stored as 127.
    std::uint32_t p = packPixel(truncatedByte(color_.x * 255.0), truncatedByte(color_.y * 255.0),
                                truncatedByte(color_.z * 255.0), truncatedByte(color_.w * 255.0));
    for (std::size_t i = 0, n = pixelCount(); i < n; ++i) pixels_[i] = p;
}

void PlasmaTexture::generate()
{
    const std::uint32_t w = width_, h = height_;
    if (w == 0 || h == 0) return;
    // An int grid lets the random offsets go below 0 or above 255 until they are clamped. Every
    // cell starts at 0 except the seed corner, which is 128.
    std::vector<std::int32_t> grid(pixelCount(), 0);
    auto at = [&](std::uint32_t x, std::uint32_t y) -> std::int32_t& {
        return grid[std::size_t(y) * w + x];
    };
    at(0, 0) = 128;

    Random& random = sceneRandom();
    std::int32_t amp = 64;
    // Levels halve step from the width down to 2, and amp drops by 4 per level. A 256-wide image
    // runs 8 levels, with amp going from 64 to 36.
    for (std::uint32_t step = w; step > 1;) {
        std::uint32_t half = step / 2;
        std::int32_t bias = amp / 2;
        for (std::uint32_t y = 0; y < h; y += step) {
            // Corners at y + step wrap to row 0, so the last cells interpolate toward the first
            // row and the image tiles. With w = h = 4, the first level reads (0, 0) as all four
            // corners.
            std::uint32_t yHalf = wrapIndex(y + half, h), yNext = wrapIndex(y + step, h);
            for (std::uint32_t x = 0; x < w; x += step) {
                std::uint32_t xHalf = wrapIndex(x + half, w), xNext = wrapIndex(x + step, w);
                std::int32_t c00 = at(x, y), c01 = at(x, yNext);
                std::int32_t c10 = at(xNext, y), c11 = at(xNext, yNext);
                // Each midpoint averages its corners, adds a random term centred by subtracting
                // bias = amp / 2, and is clamped to 0..255. For power-of-two sizes, the corners a
                // level reads were all set before that level.
                at(xHalf, y) = clamp(random.nextBelow(amp) + (c10 + c00) / 2 - bias, 0, 255);
                at(x, yHalf) = clamp(random.nextBelow(amp) + (c01 + c00) / 2 - bias, 0, 255);
                at(xHalf, yHalf) =
                    clamp(random.nextBelow(amp) + (c00 + c01 + c10 + c11) / 4 - bias, 0, 255);
            }
        }
        amp -= 4;
        step = half;
    }

    for (std::size_t i = 0, n = pixelCount(); i < n; ++i) {
        // Values are already clamped to 0..255. Each becomes a grey pixel with alpha 255.
        std::uint32_t v = std::uint32_t(grid[i]);
        pixels_[i] = packPixel(v, v, v, 255);
    }
}

void RectangleTexture::generate()
{
    clear();
    const std::int32_t w = std::int32_t(width_), h = std::int32_t(height_);
    if (w == 0 || h == 0) return;
    float hx = size_.x / 2, hy = size_.y / 2;
    std::int32_t x0 = truncateToInt((center_.x - hx) * float(w));
    std::int32_t x1 = truncateToInt((center_.x + hx) * float(w));
    // Texture y points up while rows run down, hence the flip. With h = 100, centre 0.5 and size
    // 0.2, y0 = 100 - 60 - 1 = 39 and y1 = 100 - 40 - 1 = 59.
    std::int32_t y0 = h - truncateToInt((center_.y + hy) * float(h)) - 1;
    std::int32_t y1 = h - truncateToInt((center_.y - hy) * float(h)) - 1;
    x0 = clamp(x0, 0, w - 1);
    x1 = clamp(x1, 0, w - 1);
    y0 = clamp(y0, 0, h - 1);
    y1 = clamp(y1, 0, h - 1);
    // The loops are half-open, so the example fills rows 39..58 and columns 40..59, 20 by 20.
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) pixels_[std::size_t(y) * w + x] = 0xffffffffu;
}

void ScatterTexture::generate()
{
    clear();
    const bool drawable = usableInput(*this, source_, "scatter texture", "source");
    const std::int32_t w = std::int32_t(width_), h = std::int32_t(height_);
    Random& random = sceneRandom();
    for (std::uint32_t i = 0; i < count_; ++i) {
        // The draws happen whether or not anything can be drawn, so the
        // generators that run later see the same random sequence.
        float jx = 0, jy = 0;
        std::int32_t intensity = 255;
        // The first stamp draws no random numbers: it sits at the origin at intensity 255. Later
        // stamps draw jx, then jy, then intensity.
        if (i != 0) {
            jx = random.nextInRange(-1.0f, 1.0f) * spread_.x;
            jy = random.nextInRange(-1.0f, 1.0f) * spread_.y;
        }
        // ox is the source offset of the stamp, and origin 0.5 with no jitter gives 0. With w =
        // 256, spread 0.25 and a draw of 0.5: jx = 0.125, so ox = 256 x 0.625 - 128 = 32.
        std::int32_t ox = truncateToInt(float(w) * (origin_.x + jx) - float(w / 2));
        std::int32_t oy = truncateToInt(float(h) * (origin_.y + jy) - float(h / 2));
        if (i != 0) intensity = truncateToInt(255 * random.nextInRange(0.0f, 1.0f));
        if (!drawable) continue;

        // Destination pixels whose source position (x + ox, y + oy) lies in
        // the source image.
        std::int32_t xBegin = ox < 0 ? -ox : 0, xEnd = ox > 0 ? w - ox : w;
        std::int32_t yBegin = oy < 0 ? -oy : 0, yEnd = oy > 0 ? h - oy : h;
        // With ox = 32 and w = 256, x runs 0..223 and reads source columns 32..255.
        for (std::int32_t y = yBegin; y < yEnd; ++y) {
            std::uint32_t* row = pixels_ + std::size_t(y) * w;
            const std::uint32_t* sourceRow = source_->pixels() + std::size_t(y + oy) * w;
            for (std::int32_t x = xBegin; x < xEnd; ++x) {
                std::uint32_t s = sourceRow[x + ox];
                // Full alpha at intensity 255 gives 65025 / 256 = 254. Stamps blend in place, so
                // later ones lie over earlier ones.
                std::uint32_t weight = std::uint32_t(std::int32_t(pixelAlpha(s)) * intensity / 256);
                // Weight 0 leaves the destination as it is.
                if (weight != 0) row[x] = blendPixel(row[x], s, weight);
            }
        }
    }
}

void BlendTexture::generate()
{
    // Cleared before the checks, so a refused input leaves transparent black.
    clear();
    if (!usableInput(*this, top_, "blend texture", "top") ||
        !usableInput(*this, bottom_, "blend texture", "bottom"))
        return;
    // Amount 1 gives 255, and amount 0.5 gives 127; an opaque top pixel then weighs 255 x 127 /
    // 256 = 126.
    std::uint32_t a = truncatedByte(amount_ * 255.0);
    const std::uint32_t* top = top_->pixels();
    const std::uint32_t* bottom = bottom_->pixels();
    for (std::size_t i = 0, n = pixelCount(); i < n; ++i)
        pixels_[i] = blendPixel(bottom[i], top[i], pixelAlpha(top[i]) * a / 256);
}

void NormalMapTexture::generate()
{
    // clear() runs only on refusal: the source may be this image, and clearing first would wipe
    // the input.
    if (!usableInput(*this, source_, "normal map", "source")) {
        clear();
        return;
    }
    const std::uint32_t w = width_, h = height_;
    if (w == 0 || h == 0) return;
    // The source may be this generator itself: compute into a new image.
    std::vector<std::uint32_t> result(pixelCount());
    const std::uint32_t* src = source_->pixels();
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows above and below, wrapping at the borders.
        const std::uint32_t* up = src + std::size_t(y == 0 ? h - 1 : y - 1) * w;
        const std::uint32_t* row = src + std::size_t(y) * w;
        const std::uint32_t* down = src + std::size_t(y + 1 == h ? 0 : y + 1) * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t left = x == 0 ? w - 1 : x - 1, right = x + 1 == w ? 0 : x + 1;
            auto red = [](const std::uint32_t* r, std::uint32_t i) {
                return std::int32_t(pixelRed(r[i]));
            };
            // Sobel on red: gx is right minus left, gy is the row above minus the row below, with
            // the middle line weighted 2.
            std::int32_t gx = 2 * (red(row, right) - red(row, left)) +
                              (red(down, right) - red(down, left)) +
                              (red(up, right) - red(up, left));
            std::int32_t gy = 2 * (red(up, x) - red(down, x)) + (red(up, left) - red(down, left)) +
                              (red(up, right) - red(down, right));
            // For example, a left-to-right rise of 255 on all three rows gives gx = 1020, so n =
            // (-4, 0, 1) before normalising.
            Vector3 n(float(-gx) / 255.0f, float(-gy) / 255.0f, 1.0f);
            normalize(&n, n);
            // Maps -1..1 to 0..255 with truncation; the example above gives red 3, green 127 and
            // blue 158.
            result[std::size_t(y) * w + x] =
                packPixel(truncatedByte((n.x + 1.0f) * 0.5f * 255.0f),
                          truncatedByte((n.y + 1.0f) * 0.5f * 255.0f),
                          truncatedByte((n.z + 1.0f) * 0.5f * 255.0f), 255);
        }
    }
    // Copied back only once every pixel is done, since src may point into pixels_.
    std::memcpy(pixels_, result.data(), result.size() * sizeof(std::uint32_t));
}

}  // namespace korvo
