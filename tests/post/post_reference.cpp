#include "post_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvo::reference {
namespace {

float saturate(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}
F4 saturate(F4 c)
{
    return {saturate(c.r), saturate(c.g), saturate(c.b), saturate(c.a)};
}
float frac(float v)
{
    return v - std::floor(v);
}

F3 operator+(F3 p, F3 q)
{
    return {p.x + q.x, p.y + q.y, p.z + q.z};
}
F3 operator-(F3 p, F3 q)
{
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}
F3 operator*(F3 p, float s)
{
    return {p.x * s, p.y * s, p.z * s};
}
float dot(F3 p, F3 q)
{
    return p.x * q.x + p.y * q.y + p.z * q.z;
}
float length(F3 p)
{
    return std::sqrt(dot(p, p));
}
F3 normalize(F3 p)
{
    return p * (1.0f / length(p));
}
F3 xyz(F4 c)
{
    return {c.r, c.g, c.b};
}

// HLSL max(0, v): a NaN operand yields the other one.
float maxZero(float v)
{
    return v > 0.0f ? v : 0.0f;
}

}  // namespace

F4 sample(const Image& image, float u, float v, Address address, int offsetX, int offsetY)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(u) || !std::isfinite(v)) return {nan, nan, nan, nan};
    float tx = u * float(image.width) - 0.5f + float(offsetX);
    float ty = v * float(image.height) - 0.5f + float(offsetY);
    float fx = std::floor(tx);
    float fy = std::floor(ty);
    float wx = tx - fx;
    float wy = ty - fy;
    auto index = [&](float whole, int add, int size) {
        double t = double(whole) + add;
        if (address == Address::Clamp) return int(std::clamp(t, 0.0, double(size - 1)));
        double m = std::fmod(t, double(size));
        return int(m < 0.0 ? m + size : m);
    };
    int x0 = index(fx, 0, image.width), x1 = index(fx, 1, image.width);
    int y0 = index(fy, 0, image.height), y1 = index(fy, 1, image.height);
    F4 top = image.at(x0, y0) * (1.0f - wx) + image.at(x1, y0) * wx;
    F4 bottom = image.at(x0, y1) * (1.0f - wx) + image.at(x1, y1) * wx;
    return top * (1.0f - wy) + bottom * wy;
}

F2 passUV(int x, int y, int w, int h)
{
    return {float(x) / float(w - 1), float(y) / float(h - 1)};
}

float rand(float x, float y)
{
    return frac(std::sin(x * 3.4891f + y * 4.9837f) * 43758.5453f);
}

Image reflection(const Image& colour, const Image& positionDepth, const Image& normal,
                 const ReflectionParams& params)
{
    auto project = [&](F3 p) {
        float v[4] = {p.x, p.y, p.z, 1.0f};
        float viewed[4], projected[4];
        for (int c = 0; c < 4; ++c) {
            viewed[c] = 0.0f;
            for (int r = 0; r < 4; ++r) viewed[c] += v[r] * params.view.m[r][c];
        }
        for (int c = 0; c < 4; ++c) {
            projected[c] = 0.0f;
            for (int r = 0; r < 4; ++r) projected[c] += viewed[r] * params.projection.m[r][c];
        }
        return F4{projected[0], projected[1], projected[2], projected[3]};
    };
    auto screenUV = [](F4 pos) {
        F2 uv{pos.r / pos.b * 0.5f + 0.5f, pos.g / pos.b * 0.5f + 0.5f};
        uv.y = 1.0f - uv.y;
        return uv;
    };

    const F3 camera = params.cameraPosition;
    Image out(colour.width, colour.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            F2 uv = passUV(x, y, out.width, out.height);
            F4 base = sample(colour, uv.x, uv.y, Address::Clamp);
            F4 posDepth = sample(positionDepth, uv.x, uv.y, Address::Clamp);
            float depth = posDepth.a;
            F3 n = normalize(xyz(sample(normal, uv.x, uv.y, Address::Clamp)));

            F3 viewVec = normalize(xyz(posDepth) - camera);
            F3 reflected = viewVec - n * (2.0f * dot(n, viewVec));
            F3 step = normalize(reflected) * params.stepSize;

            F3 p = xyz(posDepth);
            F2 UV{};
            F4 Pos{};
            F4 hit{};
            for (int i = 0; i < 16; ++i) {
                p = p + step;
                Pos = project(p);
                UV = screenUV(Pos);
                float stepDepth = length(p - camera);
                hit = sample(positionDepth, UV.x, UV.y, Address::Clamp);
                float sampleDepth = hit.a;
                if (stepDepth > sampleDepth && sampleDepth > depth) {
                    p = p - step;
                    step = step * 0.9f;
                    Pos = project(p);
                    UV = screenUV(Pos);
                }
            }

            F4 found = sample(colour, UV.x, UV.y, Address::Clamp);
            F4 reflectionColour{found.r, found.g, found.b, 1.0f};
            float distance = length(p - xyz(hit)) + 0.001f;
            float edge = 1.0f - std::sqrt((Pos.r / Pos.b) * (Pos.r / Pos.b) +
                                          (Pos.g / Pos.b) * (Pos.g / Pos.b));
            float fade = edge * saturate(Pos.b) * saturate(params.fadeBias / distance);
            F4 added = reflectionColour * (fade * params.alpha);
            for (int c = 0; c < 4; ++c) out.at(x, y)[c] = base[c] + maxZero(added[c]);
        }
    }
    return out;
}

Image antiAlias(const Image& input, std::vector<bool>* ties)
{
    constexpr float subpixQuality = 0.75f, edgeThreshold = 0.166f, edgeThresholdMin = 0.02f;
    constexpr float steps[5] = {1.0f, 1.5f, 2.0f, 4.0f, 12.0f};
    Image out(input.width, input.height);
    const F2 rcp{1.0f / float(input.width - 1), 1.0f / float(input.height - 1)};
    if (ties) ties->assign(std::size_t(input.width) * input.height, false);

    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            F2 pos{float(x) * rcp.x, float(y) * rcp.y};
            bool tie = false;
            auto near = [&](float a, float b, float margin = 1e-5f) {
                if (std::fabs(a - b) < margin) tie = true;
            };
            auto luma = [&](F2 at, int ox = 0, int oy = 0) {
                return sample(input, at.x, at.y, Address::Clamp, ox, oy).g;
            };
            F4 centre = sample(input, pos.x, pos.y, Address::Clamp);
            float lumaM = centre.g;
            float lumaS = luma(pos, 0, 1), lumaE = luma(pos, 1, 0);
            float lumaN = luma(pos, 0, -1), lumaW = luma(pos, -1, 0);
            float rangeMax = std::max({lumaS, lumaE, lumaN, lumaW, lumaM});
            float rangeMin = std::min({lumaS, lumaE, lumaN, lumaW, lumaM});
            float range = rangeMax - rangeMin;
            F4 result = centre;
            near(range, std::max(edgeThresholdMin, rangeMax * edgeThreshold));
            if (!(range < std::max(edgeThresholdMin, rangeMax * edgeThreshold))) {
                float lumaNW = luma(pos, -1, -1), lumaSE = luma(pos, 1, 1);
                float lumaNE = luma(pos, 1, -1), lumaSW = luma(pos, -1, 1);

                float edgeHorz = std::fabs(-2.0f * lumaW + lumaNW + lumaSW) +
                                 std::fabs(-2.0f * lumaM + lumaN + lumaS) * 2.0f +
                                 std::fabs(-2.0f * lumaE + lumaNE + lumaSE);
                float edgeVert = std::fabs(-2.0f * lumaS + lumaSW + lumaSE) +
                                 std::fabs(-2.0f * lumaM + lumaW + lumaE) * 2.0f +
                                 std::fabs(-2.0f * lumaN + lumaNW + lumaNE);
                bool horzSpan = edgeHorz >= edgeVert;
                near(edgeHorz, edgeVert);

                float subpixA =
                    (lumaN + lumaS + lumaW + lumaE) * 2.0f + (lumaNW + lumaSW + lumaNE + lumaSE);
                float subpixB = subpixA / 12.0f - lumaM;
                float subpixC = saturate(std::fabs(subpixB) / range);
                float subpixF = (-2.0f * subpixC + 3.0f) * subpixC * subpixC;
                float subpixH = subpixF * subpixF * subpixQuality;

                float lengthSign = horzSpan ? rcp.y : rcp.x;
                if (!horzSpan) {
                    lumaN = lumaW;
                    lumaS = lumaE;
                }
                float gradientN = lumaN - lumaM, gradientS = lumaS - lumaM;
                bool pairN = std::fabs(gradientN) >= std::fabs(gradientS);
                near(std::fabs(gradientN), std::fabs(gradientS));
                float gradient = std::max(std::fabs(gradientN), std::fabs(gradientS));
                if (pairN) lengthSign = -lengthSign;
                float lumaNN = (pairN ? lumaN : lumaS) + lumaM;

                F2 posB = pos;
                F2 offNP{horzSpan ? rcp.x : 0.0f, horzSpan ? 0.0f : rcp.y};
                if (horzSpan)
                    posB.y += lengthSign * 0.5f;
                else
                    posB.x += lengthSign * 0.5f;
                F2 posN{posB.x - offNP.x * steps[0], posB.y - offNP.y * steps[0]};
                F2 posP{posB.x + offNP.x * steps[0], posB.y + offNP.y * steps[0]};
                float gradientScaled = gradient / 4.0f;
                float lumaEndN = luma(posN) - lumaNN * 0.5f;
                float lumaEndP = luma(posP) - lumaNN * 0.5f;
                bool doneN = std::fabs(lumaEndN) >= gradientScaled;
                bool doneP = std::fabs(lumaEndP) >= gradientScaled;
                near(std::fabs(lumaEndN), gradientScaled);
                near(std::fabs(lumaEndP), gradientScaled);
                for (int s = 1; s < 5; ++s) {
                    if (!doneN) posN = {posN.x - offNP.x * steps[s], posN.y - offNP.y * steps[s]};
                    if (!doneP) posP = {posP.x + offNP.x * steps[s], posP.y + offNP.y * steps[s]};
                    if ((doneN && doneP) || s == 4) break;
                    if (!doneN) lumaEndN = luma(posN) - lumaNN * 0.5f;
                    if (!doneP) lumaEndP = luma(posP) - lumaNN * 0.5f;
                    doneN = std::fabs(lumaEndN) >= gradientScaled;
                    doneP = std::fabs(lumaEndP) >= gradientScaled;
                    near(std::fabs(lumaEndN), gradientScaled);
                    near(std::fabs(lumaEndP), gradientScaled);
                }

                float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
                float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
                bool lumaMLTZero = lumaM - lumaNN * 0.5f < 0.0f;
                bool goodSpanN = (lumaEndN < 0.0f) != lumaMLTZero;
                bool goodSpanP = (lumaEndP < 0.0f) != lumaMLTZero;
                bool goodSpan = dstN < dstP ? goodSpanN : goodSpanP;
                near(lumaM - lumaNN * 0.5f, 0.0f);
                near(lumaEndN, 0.0f);
                near(lumaEndP, 0.0f);
                if (goodSpanN != goodSpanP) near(dstN, dstP, 1e-3f * (horzSpan ? rcp.x : rcp.y));
                float pixelOffset = std::min(dstN, dstP) * (-1.0f / (dstP + dstN)) + 0.5f;
                float offset = std::max(goodSpan ? pixelOffset : 0.0f, subpixH);
                F2 posM = pos;
                if (horzSpan)
                    posM.y += offset * lengthSign;
                else
                    posM.x += offset * lengthSign;
                result = sample(input, posM.x, posM.y, Address::Clamp);
            }
            out.at(x, y) = {maxZero(result.r), maxZero(result.g), maxZero(result.b), 1.0f};
            if (ties) (*ties)[std::size_t(y) * input.width + x] = tie;
        }
    }
    return out;
}

Image blur(const Image& input, int width, int height, float blurWidth)
{
    static const float kPoisson[32][2] = {
        {0.00765049f, -0.00298278f}, {0.3703752f, -0.5510928f},  {0.7397233f, 0.1963606f},
        {0.9631703f, 0.0597415f},    {0.3058292f, -0.1531571f},  {0.5449132f, -0.06493016f},
        {0.7374964f, -0.5524386f},   {0.3969666f, 0.3991965f},   {0.1005934f, 0.1149167f},
        {0.6613356f, 0.6880853f},    {0.8474696f, 0.4420295f},   {0.2120757f, 0.6764852f},
        {0.07824071f, 0.4066002f},   {-0.3758405f, 0.3607154f},  {-0.02451896f, 0.8124223f},
        {-0.1715173f, 0.1293031f},   {-0.6590942f, 0.1762535f},  {-0.3230772f, -0.1070815f},
        {-0.523091f, 0.7081024f},    {-0.6366614f, 0.4648632f},  {-0.2580664f, 0.688525f},
        {0.3490851f, 0.9124466f},    {-0.3321458f, 0.9335627f},  {-0.1182792f, -0.2795437f},
        {0.1650501f, -0.4074251f},   {0.4539726f, -0.8407056f},  {0.117203f, -0.932584f},
        {-0.1193839f, -0.5295609f},  {-0.6119307f, -0.1087354f}, {-0.6372787f, -0.3819547f},
        {0.4984271f, -0.3271379f},   {-0.9345228f, 0.1344223f},
    };
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            F2 uv = passUV(x, y, width, height);
            F4 sum{};
            for (const auto& p : kPoisson)
                sum = sum + sample(input, uv.x + p[0] * blurWidth, uv.y + p[1] * blurWidth,
                                   Address::Clamp);
            out.at(x, y) = sum * (1.0f / 32.0f);
        }
    }
    return out;
}

Image tint(const Image& input1, const Image& input2, int width, int height, F4 tintColour)
{
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            F2 uv = passUV(x, y, width, height);
            out.at(x, y) = sample(input1, uv.x, uv.y, Address::Clamp) +
                           sample(input2, uv.x, uv.y, Address::Clamp) * tintColour;
        }
    }
    return out;
}

Image sharpen(const Image& input, float strength)
{
    Image out(input.width, input.height);
    auto texel = [&](int x, int y) {
        bool inside = x >= 0 && y >= 0 && x < input.width && y < input.height;
        return inside ? input.at(x, y) : F4{};
    };
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            F4 sum{};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum = sum + texel(x + dx, y + dy) * (dx == 0 && dy == 0 ? 9.0f : -1.0f);
            F4 c = input.at(x, y);
            F4 v = c + (sum - c) * strength;
            out.at(x, y) = {maxZero(v.r), maxZero(v.g), maxZero(v.b), maxZero(v.a)};
        }
    }
    return out;
}

Image film(const Image& input, const FilmParams& params)
{
    Image out(input.width, input.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            F2 uv = passUV(x, y, out.width, out.height);
            F4 c = saturate(sample(input, uv.x, uv.y, Address::Clamp));
            float grey = 0.333f * (c.r + c.g + c.b);
            float interlace =
                1.0f + params.interlaceStrength * (std::sin(uv.y * params.interlaceFreq) - 1.0f);
            float shift = frac(params.noiseTime * 12.79f);
            float noise =
                1.0f + params.noiseStrength * (rand(float(x) + shift, float(y) + shift) - 1.0f);
            for (int i = 0; i < 3; ++i) {
                c[i] += params.desaturate * (grey - c[i]);
                c[i] *= interlace;
                c[i] *= noise;
                c[i] *= params.brightness;
            }
            out.at(x, y) = saturate(c);
        }
    }
    return out;
}

Image bend(const Image& input, float power, float spread)
{
    auto bendUV = [](F2 v, float k) {
        F2 d{v.x - 0.5f, v.y - 0.5f};
        float scale = std::sqrt(d.x * d.x + d.y * d.y) * k + 1.0f;
        return F2{d.x * scale + 0.5f, d.y * scale + 0.5f};
    };
    Image out(input.width, input.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            F2 uv = passUV(x, y, out.width, out.height);
            F2 r = bendUV(uv, -power), g = bendUV(uv, -(power + spread)),
               b = bendUV(uv, -(power + 2.0f * spread));
            out.at(x, y) = {sample(input, r.x, r.y, Address::Clamp).r,
                            sample(input, g.x, g.y, Address::Clamp).g,
                            sample(input, b.x, b.y, Address::Clamp).b, 1.0f};
        }
    }
    return out;
}

namespace {

// Normalised device coordinates of a pixel centre (y up, row 0 at the top).
F2 pixelNdc(int x, int y, int w, int h)
{
    return {(float(x) + 0.5f) / float(w) * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / float(h) * 2.0f};
}

}  // namespace

Image blit(const Image& texture, Image target, F2 sizes, float blend)
{
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            F2 ndc = pixelNdc(x, y, target.width, target.height);
            if (std::fabs(ndc.x) >= sizes.x || std::fabs(ndc.y) >= sizes.y) continue;
            F2 position{ndc.x / sizes.x, ndc.y / sizes.y};
            F2 tc{position.x / 2.0f + 0.5f, 1.0f - (position.y / 2.0f + 0.5f)};
            F4 c = saturate(sample(texture, tc.x, tc.y, Address::Wrap));
            target.at(x, y) = {c.r * blend, c.g * blend, c.b * blend, 1.0f};
        }
    }
    return target;
}

bool onBlitEdge(int x, int y, int w, int h, F2 sizes)
{
    F2 ndc = pixelNdc(x, y, w, h);
    return std::fabs(std::fabs(ndc.x) - sizes.x) < 1e-5f ||
           std::fabs(std::fabs(ndc.y) - sizes.y) < 1e-5f;
}

Image overlayAtFullBlend(const Image& texture, Image target, float /*time*/)
{
    // At fBlend 1 the displacement threshold is 0: no row is cut, whatever
    // the noise, so the time does not matter.
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            F2 ndc = pixelNdc(x, y, target.width, target.height);
            F2 tc{ndc.x / 2.0f + 0.5f, 1.0f - (ndc.y / 2.0f + 0.5f)};
            F4 c = sample(texture, tc.x, tc.y, Address::Wrap);
            F4 src = saturate(c);
            src.a = c.a;
            F4& dst = target.at(x, y);
            // alphaBlend: source alpha / inverse source alpha on colour and alpha.
            dst = src * src.a + dst * (1.0f - src.a);
        }
    }
    return target;
}

Image loading(int width, int height, F2 resolution, float progress, float shift)
{
    auto onRing = [](float u, float v) {
        float radius = std::sqrt(u * u + v * v);
        return radius > 0.12f && radius < 0.2f && std::fabs(v - 0.08f) > 0.01f &&
               (std::fabs(u) > 0.01f || v < 0.0f);
    };
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            F2 ndc = pixelNdc(x, y, width, height);
            F2 tc{ndc.x / 2.0f + 0.5f + shift, ndc.y / 2.0f + 0.5f + shift};
            float u = (tc.x - 0.5f) * resolution.x / resolution.y;
            float v = tc.y - 0.5f;
            if (onRing(u, v)) {
                float a = std::atan2(u, -v) / (3.1415f * 2.0f) + 0.5f;
                float level = a < 1.0f - progress ? 0.0f : 0.9f;
                out.at(x, y) = {level, level, level, level};
                continue;
            }
            float su = u - 0.01f, sv = v + 0.01f;
            const F4 c0{16.0f, 116.0f, 174.0f, 256.0f}, c1{20.0f, 147.0f, 221.0f, 256.0f};
            F4 bg = (c0 + (c1 - c0) * sv) * (1.0f / 256.0f);
            out.at(x, y) = onRing(su, sv) ? bg * 0.75f : bg;
        }
    }
    return out;
}

}  // namespace korvo::reference
