// Implementation of the DSP toolkit (see dsp.h).
#include "synth/dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "runtime/portable_math.h"

namespace korvo {

namespace {

std::unique_ptr<DspTables> buildTables()
{
    auto t = std::make_unique<DspTables>();
    Random random(1);

    // The six wavetables, in table order; only the noise table draws.
    for (int j = 0; j < kWavetableSize; ++j) {
        float x = static_cast<float>(j) / kWavetableSize;
        t->wave[0][j] = pmath::sin(2.0f * 3.14f * x);  // 3.14, not pi: the table does not close
        t->wave[1][j] = j < kWavetableSize / 2 ? 1.0f : -1.0f;
        t->wave[2][j] = x - 0.5f;
    }
    for (int j = 0; j < kWavetableSize; ++j)
        t->wave[3][j] = static_cast<float>(random.next()) / 16383.5f - 1.0f;
    for (int j = 0; j < kWavetableSize; ++j) {
        float ramp = static_cast<float>(j) / 1024.0f;
        t->wave[4][j] = (j > 1024 ? 2.0f - ramp : ramp) - 0.5f;
        t->wave[5][j] = 0.0f;
    }

    for (int i = 0; i < kDecayCurveSize; ++i) {
        float x = static_cast<float>(i) / kDecayCurveSize;
        t->curveCube[i] = static_cast<std::uint16_t>((1.0f - x * x * x) * 65535.0f);
        t->curveRoot[i] = static_cast<std::uint16_t>((1.0f - pmath::pow(x, 0.25f)) * 65535.0f);
    }

    for (int i = 0; i < kNoiseTableSize; ++i)
        t->noise[i] = static_cast<float>(random.next()) / 32767.0f;

    for (int i = 0; i < kNoteCount; ++i) {
        int e = 12 * (i >> 4) + (i & 15) - 1;
        t->noteFrequency[i] = static_cast<float>(16.3516 * pmath::pow(2.0, e / 12.0));
    }
    t->randomStateAfterTables = random.state();
    return t;
}

// Fraction a / b for envelope segments; a segment of length 0 counts as done.
inline float fraction(float a, float b)
{
    return b > 0.0f ? a / b : 1.0f;
}

float waveSilence(double, WaveArgs&)
{
    return 0.0f;
}
float waveSine(double x, WaveArgs&)
{
    return static_cast<float>(pmath::sin(x * 3.14 * 2.0));
}
float waveSaw(double x, WaveArgs&)
{
    return static_cast<float>(x - std::floor(x) - 0.5);
}
float waveSquare(double x, WaveArgs&)
{
    return x - std::floor(x) < 0.5 ? 1.0f : -1.0f;
}
float waveNoise(double, WaveArgs& args)
{
    return static_cast<float>(args.context->random()) / 16383.5f - 1.0f;
}
float waveTriangle(double x, WaveArgs&)
{
    double a = std::fmod(x, 2.0);
    return static_cast<float>(((a > 1.0 ? 2.0 - a : a) - 0.5) * 2.0);
}
float filterBypass(double x, WaveArgs&)
{
    return static_cast<float>(x);
}
template <int Type>
float filterBiquad(double x, WaveArgs& args)
{
    args.biquad->design(Type, args.cutoff, args.q);
    return args.biquad->process(static_cast<float>(x));
}

}  // namespace

const DspTables& dspTables()
{
    static const std::unique_ptr<DspTables> tables = buildTables();
    return *tables;
}

SynthContext::SynthContext() : tables_(dspTables()), random_(tables_.randomStateAfterTables) {}

int noteIndex(int note, int transpose)
{
    int m = 12 * (note >> 4) + (note & 15) + transpose;
    int index = ((m / 12) << 4) | (m % 12);
    return index < 0 ? 0 : index > kNoteCount - 1 ? kNoteCount - 1 : index;
}

float Envelope::step()
{
    if (released) {
        if (age > release) return 0.0f;
        float value =
            (1.0f - fraction(static_cast<float>(age), static_cast<float>(release))) * level;
        ++age;
        return value;
    }
    if (age < attack)
        level = static_cast<float>(age) / static_cast<float>(attack);
    else if (age < attack + decay)
        level = (1.0f - static_cast<float>(age - attack) / static_cast<float>(decay)) *
                    (1.0f - sustain) +
                sustain;
    else
        level = sustain;
    ++age;
    if (age > attack + decay + hold) {
        age = 0;
        released = true;
    }
    return level;
}

void Envelope::triggerRelease()
{
    if (released) return;
    age = 0;
    released = true;
}

void Envelope::holdOnLegato()
{
    if (age > attack + decay && !released) age = attack + decay;
}

float decayCurve(std::uint32_t shape, float x)
{
    float y = x * static_cast<float>(kDecayCurveSize);
    if (!(y > -1.0f && y < static_cast<float>(kDecayCurveSize))) return 0.0f;  // NaN too
    int i = static_cast<int>(y);
    if (shape > 65535) shape = 65535;
    const DspTables& t = dspTables();
    std::uint32_t v =
        ((t.curveCube[i] * (65535u - shape)) >> 16) + ((t.curveRoot[i] * shape) >> 16);
    return static_cast<float>(v / 65535.0);
}

float tableOsc(int wave, float x)
{
    if (wave == 1) return std::fmod(static_cast<double>(x), 1.0) < 0.5 ? 1.0f : -1.0f;
    if (wave < 0 || wave >= kWavetableCount) return 0.0f;
    float y = x * static_cast<float>(kWavetableSize);
    if (!(std::fabs(y) < 2147483520.0f)) {
        if (!std::isfinite(y)) return 0.0f;
        // Past the int range every float is a whole number: reduce it exactly.
        y = std::fmod(y, static_cast<float>(kWavetableSize));
    }
    int i = static_cast<int>(y);
    const float* table = dspTables().wave[wave];
    float a = table[i & (kWavetableSize - 1)];
    float b = table[(i + 1) & (kWavetableSize - 1)];
    return a + (b - a) * (y - static_cast<float>(i)) + kDenormalGuard;
}

const WaveFunction kWaveFunctions[kWaveFunctionCount] = {
    waveSilence,     waveSine,        waveSaw,         waveSquare,      waveNoise,
    waveTriangle,    filterBypass,    filterBiquad<1>, filterBiquad<2>, filterBiquad<3>,
    filterBiquad<4>, filterBiquad<5>, filterBiquad<6>,
};

void Svf::set(float cutoff, float q)
{
    f = pmath::sin(cutoff * 3.5618966e-5f) + kDenormalGuard;
    damping = (1.0f - q) + kDenormalGuard;
}

namespace {

using v4f = float __attribute__((vector_size(16)));

// The cookbook quotients from sin w0 and cos w0 for types 1 ... 6. F is float
// or a vector of floats; every lane sees the same operations.
template <class F>
void cookbookCoefficients(int type, F sn, F cs, float q, F& b0, F& b1, F& b2, F& a1, F& a2)
{
    const F alpha = sn / (2.0f * q);
    const F a0 = 1.0f + alpha;
    const F c1 = -2.0f * cs, c2 = 1.0f - alpha;
    F d0{}, d1{}, d2{};
    switch (type) {
        case 1:
            d0 = d2 = (1.0f - cs) / 2.0f;
            d1 = 1.0f - cs;
            break;
        case 2:
            d0 = d2 = (1.0f + cs) / 2.0f;
            d1 = -(1.0f + cs);
            break;
        case 3:
            d0 = sn / 2.0f;
            d2 = -sn / 2.0f;
            break;
        case 4:
            d0 = alpha;
            d2 = -alpha;
            break;
        case 5:
            d0 = d2 = 1.0f + F{};
            d1 = -2.0f * cs;
            break;
        default:  // 6
            d0 = 1.0f - alpha;
            d1 = -2.0f * cs;
            d2 = 1.0f + alpha;
            break;
    }
    b0 = d0 / a0;
    if (type == 1 || type == 2) {
        // d2 = d0 and d1 = +-2 d0 (halving 1 -+ cs is exact), so b2 = b0 and
        // b1 = +-2 b0 exactly: scaling by 2 commutes with rounding. Two
        // divisions fewer for the filters that are redesigned every frame.
        b2 = b0;
        b1 = (type == 1 ? 2.0f : -2.0f) * b0;
    } else {
        b1 = d1 / a0;
        b2 = d2 / a0;
    }
    a1 = c1 / a0;
    a2 = c2 / a0;
}

bool isBiquadType(int type)
{
    return type >= 1 && type <= 6;
}

float designAngle(float cutoff)
{
    return cutoff * 6.2831855f / 44100.0f;
}

}  // namespace

void Biquad::design(int type, float cutoff, float q)
{
    if (!isBiquadType(type)) {  // not a filter type: pass the input through
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
        return;
    }
    if (!(q >= kMinQ)) q = kMinQ;
    float sn, cs;
    pmath::sincos(designAngle(cutoff), sn, cs);
    cookbookCoefficients(type, sn, cs, q, b0, b1, b2, a1, a2);
}

void designBiquads(int type, float q, const float* cutoff, int count, const BiquadDesignRows& rows)
{
    if (!isBiquadType(type)) {
        for (int k = 0; k < count; ++k) {
            rows.b0[k] = 1.0f;
            rows.b1[k] = rows.b2[k] = rows.a1[k] = rows.a2[k] = 0.0f;
        }
        return;
    }
    if (!(q >= Biquad::kMinQ)) q = Biquad::kMinQ;
    constexpr int kPiece = 64;
    float sn[kPiece], cs[kPiece];
    for (int start = 0; start < count; start += kPiece) {
        const int n = std::min(kPiece, count - start);
        for (int k = 0; k < n; ++k) sn[k] = designAngle(cutoff[start + k]);
        pmath::sincos(sn, sn, cs, n);
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            v4f s, c, b0, b1, b2, a1, a2;
            std::memcpy(&s, sn + k, sizeof s);
            std::memcpy(&c, cs + k, sizeof c);
            cookbookCoefficients(type, s, c, q, b0, b1, b2, a1, a2);
            const int at = start + k;
            std::memcpy(rows.b0 + at, &b0, sizeof b0);
            std::memcpy(rows.b1 + at, &b1, sizeof b1);
            std::memcpy(rows.b2 + at, &b2, sizeof b2);
            std::memcpy(rows.a1 + at, &a1, sizeof a1);
            std::memcpy(rows.a2 + at, &a2, sizeof a2);
        }
        for (; k < n; ++k) {
            const int at = start + k;
            cookbookCoefficients(type, sn[k], cs[k], q, rows.b0[at], rows.b1[at], rows.b2[at],
                                 rows.a1[at], rows.a2[at]);
        }
    }
}

}  // namespace korvo
