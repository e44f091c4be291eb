// Portable elementary functions (see portable_math.h). Every step is one IEEE
// double operation; the series are Taylor series, kept short by argument
// reduction, with coefficients that are exact decimal constants.
#include "runtime/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvo::pmath {

namespace {

constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52: x + m - m rounds to integer
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kPiHalf1 + kPiHalf2 + kPiHalf3 + kPiHalf4 (+ 2e-41). The first three
// have 26 significant bits, so n * kPiHalfK is exact for |n| < 2^26.
constexpr double kPiHalf1 = 0x1.921fb58p+0;
constexpr double kPiHalf2 = -0x1.dde974p-27;
constexpr double kPiHalf3 = 0x1.1a62630p-54;
constexpr double kPiHalf4 = 0x1.8a2e03707344ap-81;
constexpr double kPiHalf = 0x1.921fb54442d18p+0;
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

// Two doubles (floats, lane masks) for the float sincos over arrays: one SSE2
// register, so no vector crosses a call in a layout that depends on the
// instruction set. GCC's vector extensions give every lane the scalar code's
// operations (this file is built without contraction into fused multiply-adds).
using v2d = double __attribute__((vector_size(16)));
using v2l = std::int64_t __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));
using v2i = std::int32_t __attribute__((vector_size(8)));

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
double fromBits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
// 2^n for -1022 <= n <= 1023.
double powerOfTwo(int n)
{
    return fromBits(static_cast<std::uint64_t>(n + 1023) << 52);
}

// a + b rounded, and its rounding error in `error` (a + b == sum + error).
double twoSum(double a, double b, double& error)
{
    const double sum = a + b;
    const double v = sum - a;
    error = (a - (sum - v)) + (b - v);
    return sum;
}

// x = n * pi/2 + (r + lo) with |r + lo| about pi/4 at most; returns n mod 4.
int reduceQuarterTurns(double x, double& r, double& lo)
{
    if (std::fabs(x) <= 0.785398) {
        r = x;
        lo = 0.0;
        return 0;
    }
    double n = x * kTwoOverPi;
    if (std::fabs(n) < 4503599627370496.0) n = (n + kRoundMagic) - kRoundMagic;
    const double t = x - n * kPiHalf1;  // exact for |n| < 2^26
    // Both further exact products are subtracted without rounding (two-sum),
    // so the cancellation next to multiples of pi/2 loses nothing.
    double e1, e2;
    const double s1 = twoSum(t, -(n * kPiHalf2), e1);
    const double s2 = twoSum(s1, -(n * kPiHalf3), e2);
    const double tail = (e1 + e2) - n * kPiHalf4;
    r = s2 + tail;
    lo = tail - (r - s2);
    // Below 2^51 the rounding above made n a whole number: its two low bits
    // (two's complement, so negative n too) are n mod 4, without fmod.
    if (std::fabs(n) < 0x1p51) return static_cast<int>(static_cast<std::int64_t>(n) & 3);
    return static_cast<int>(std::fmod(n, 4.0) + 4.0) & 3;
}

// sin(r + lo) and cos(r + lo) for |r| <= ~pi/4 and |lo| tiny: Taylor series to
// degrees 19 and 20 (truncation below 1e-20 on that interval).
double sinKernel(double r, double lo)
{
    const double z = r * r;
    double p = -1.0 / 121645100408832000.0;
    p = p * z + 1.0 / 355687428096000.0;
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return r + (lo + r * z * p);
}
double cosKernel(double r, double lo)
{
    const double z = r * r;
    double p = 1.0 / 2432902008176640000.0;
    p = p * z - 1.0 / 6402373705728000.0;
    p = p * z + 1.0 / 20922789888000.0;
    p = p * z - 1.0 / 87178291200.0;
    p = p * z + 1.0 / 479001600.0;
    p = p * z - 1.0 / 3628800.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z - 1.0 / 720.0;
    p = p * z + 1.0 / 24.0;
    // 1 - z/2 split so that the rounding of the large term is carried.
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    return w + (((1.0 - w) - half) + (z * z * p - r * lo));
}

// sin and cos of r + quadrant * pi/2 (quadrant 0 ... 3) from s = sin r and
// c = cos r; only signs and the order change, so nothing rounds.
void turnQuarters(int quadrant, double s, double c, double& sine, double& cosine)
{
    if (quadrant & 1) {
        const double t = s;
        s = c;
        c = -t;
    }
    if (quadrant & 2) s = -s, c = -c;
    sine = s;
    cosine = c;
}

// The float overloads' shorter path, for |x| < kFloatFastLimit. It evaluates
// sin or cos to within a relative error bound of the double functions' result
// and returns the rounded float only when every value within that bound rounds
// to the same float; near a rounding boundary the double function decides.
//
// Error of y, the shorter path's value, against the double function's result:
//   reduction: n * kPiHalf1 and x - n * kPiHalf1 are exact (see below); the
//     tail's product and the subtraction round, and kPiHalf1 + kPiHalfTail is
//     pi/2 within 2^-80, so r is off by at most 2^-53 |r| + |n| 2^-78;
//   truncation: the Taylor series alternate with decreasing terms on
//     |r| <= pi/4 (+ 2^-30), so sin to degree 13 is off by less than
//     r^15/15! < 2^-44.9 |sin r| and cos to degree 12 by r^14/14! < 2^-40.7 cos r;
//   evaluation: the roundings of the polynomials add less than 2^-49 |y|;
//   the double functions themselves are within 1 double ulp (2^-52 |y|).
// The sum stays below 2^-40.5 |y| + |n| 2^-77 (an error in r moves sin and cos
// by at most 1.42 times as much on |r| <= pi/4); the test uses 2^-38 |y| +
// |n| 2^-72, a margin of over five times, which also absorbs the rounding of
// y - e and y + e.
constexpr double kFloatFastLimit = 0x1p20;
// pi/2 - kPiHalf1 within 2^-80 (kPiHalf4 plus the sum's rounding).
constexpr double kPiHalfTail = kPiHalf2 + kPiHalf3;

// x - n * pi/2 for a float |x| < 2^20, with n = round(x * 2/pi) (|n| < 2^20).
// n * kPiHalf1 has at most 46 significant bits, so it is exact; x - n * kPiHalf1
// is a multiple of 2^-25 (kPiHalf1's last bit; floats of magnitude >= 0.5 are
// multiples of 2^-24, smaller ones give n == 0) below 2, so it is exact too.
template <class D>
D reduceFloat(D x, D& n)
{
    n = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
    return (x - n * kPiHalf1) - n * kPiHalfTail;
}

// sin r and cos r for |r| <= ~pi/4: Taylor series to degrees 13 and 12,
// evaluated by Estrin's scheme (shorter dependency chains than Horner's).
// D is double or a vector of doubles; each lane sees the same operations.
template <class D>
D sinShort(D r)
{
    const D z = r * r, z2 = z * z;
    const D a = -1.0 / 6.0 + z * (1.0 / 120.0);
    const D b = -1.0 / 5040.0 + z * (1.0 / 362880.0);
    const D c = -1.0 / 39916800.0 + z * (1.0 / 6227020800.0);
    const D p = (a + z2 * b) + (z2 * z2) * c;
    return r + (r * z) * p;
}
template <class D>
D cosShort(D r)
{
    const D z = r * r, z2 = z * z;
    const D a = 1.0 / 24.0 - z * (1.0 / 720.0);
    const D b = 1.0 / 40320.0 - z * (1.0 / 3628800.0);
    const D p = a + z2 * (b + z2 * (1.0 / 479001600.0));
    return (1.0 - 0.5 * z) + z2 * p;
}

double absolute(double y)
{
    return std::fabs(y);
}
v2d absolute(v2d y)
{
    v2l bits;
    std::memcpy(&bits, &y, sizeof bits);
    bits &= 0x7fffffffffffffffll;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}

// The error bound e of the shorter path's y (see above).
template <class D>
D shortPathBound(D y, D n)
{
    return absolute(y) * 0x1p-38 + absolute(n) * 0x1p-72;
}

// y rounded to float in `result`; true if every value within e of y rounds to
// that float too. Rounding is monotonic, so the interval's ends decide.
bool roundsUnambiguously(double y, double e, float& result)
{
    result = static_cast<float>(y);
    return static_cast<float>(y - e) == static_cast<float>(y + e);
}
// The same for two lanes: a mask, all ones where the lane's float holds.
v2i roundsUnambiguously(v2d y, v2d e, v2f& result)
{
    result = __builtin_convertvector(y, v2f);
    return __builtin_convertvector(y - e, v2f) == __builtin_convertvector(y + e, v2f);
}

}  // namespace

double sin(double x)
{
    if (!std::isfinite(x)) return x - x;
    double r, lo;
    switch (reduceQuarterTurns(x, r, lo)) {
        case 0:
            return sinKernel(r, lo);
        case 1:
            return cosKernel(r, lo);
        case 2:
            return -sinKernel(r, lo);
        default:
            return -cosKernel(r, lo);
    }
}

double cos(double x)
{
    if (!std::isfinite(x)) return x - x;
    double r, lo;
    switch (reduceQuarterTurns(x, r, lo)) {
        case 0:
            return cosKernel(r, lo);
        case 1:
            return -sinKernel(r, lo);
        case 2:
            return -cosKernel(r, lo);
        default:
            return sinKernel(r, lo);
    }
}

void sincos(double x, double& sine, double& cosine)
{
    if (!std::isfinite(x)) {
        sine = cosine = x - x;
        return;
    }
    double r, lo;
    const int quadrant = reduceQuarterTurns(x, r, lo);
    turnQuarters(quadrant, sinKernel(r, lo), cosKernel(r, lo), sine, cosine);
}

namespace {

// sin(x), or cos(x) = sin(x + pi/2) one quarter turn on, by the float
// overloads' shorter path; false when the double function has to decide.
bool shortSineOrCosine(double x, bool cosine, float& result)
{
    if (!(std::fabs(x) < kFloatFastLimit)) return false;  // NaN too
    double n;
    const double r = reduceFloat(x, n);
    const int quadrant = static_cast<int>((static_cast<std::int64_t>(n) + (cosine ? 1 : 0)) & 3);
    double y = (quadrant & 1) ? cosShort(r) : sinShort(r);
    if (quadrant & 2) y = -y;
    return roundsUnambiguously(y, shortPathBound(y, n), result);
}

}  // namespace

float sin(float x)
{
    float result;
    return shortSineOrCosine(x, false, result) ? result : static_cast<float>(sin(double{x}));
}

float cos(float x)
{
    float result;
    return shortSineOrCosine(x, true, result) ? result : static_cast<float>(cos(double{x}));
}

void sincos(float x, float& sine, float& cosine)
{
    const double xd = x;
    if (std::fabs(xd) < kFloatFastLimit) {
        double n;
        const double r = reduceFloat(xd, n);
        const int quadrant = static_cast<int>(static_cast<std::int64_t>(n) & 3);
        double s, c;
        turnQuarters(quadrant, sinShort(r), cosShort(r), s, c);
        if (roundsUnambiguously(s, shortPathBound(s, n), sine) &&
            roundsUnambiguously(c, shortPathBound(c, n), cosine))
            return;
    }
    double s, c;
    sincos(xd, s, c);
    sine = static_cast<float>(s);
    cosine = static_cast<float>(c);
}

void sincos(const float* x, float* sine, float* cosine, int count)
{
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        v2f xf;
        std::memcpy(&xf, x + i, sizeof xf);
        const v2d xd = __builtin_convertvector(xf, v2d);
        v2d n;
        const v2d r = reduceFloat(xd, n);
        // n + 1.5 * 2^52 holds the whole number n (|n| < 2^51) in its low
        // bits, two's complement modulo 4 included.
        const v2d shifted = n + kRoundMagic;
        v2l quadrant;
        std::memcpy(&quadrant, &shifted, sizeof quadrant);
        const v2d s0 = sinShort(r), c0 = cosShort(r);
        const v2l odd = (quadrant & 1) != 0, negative = (quadrant & 2) != 0;
        v2d s = odd ? c0 : s0, c = odd ? -s0 : c0;
        s = negative ? -s : s;
        c = negative ? -c : c;
        v2f sf, cf;
        const v2i inRange = __builtin_convertvector(absolute(xd) < kFloatFastLimit, v2i);
        const v2i good = inRange & roundsUnambiguously(s, shortPathBound(s, n), sf) &
                         roundsUnambiguously(c, shortPathBound(c, n), cf);
        std::memcpy(sine + i, &sf, sizeof sf);
        std::memcpy(cosine + i, &cf, sizeof cf);
        for (int k = 0; k < 2; ++k)
            if (!good[k]) sincos(xf[k], sine[i + k], cosine[i + k]);
    }
    for (; i < count; ++i) sincos(x[i], sine[i], cosine[i]);
}

double exp2(double x)
{
    if (std::isnan(x)) return x + x;
    if (x >= 1024.0) return HUGE_VAL;
    if (x < -1080.0) return 0.0;
    const double n = (x + kRoundMagic) - kRoundMagic;
    const double r = (x - n) * kLn2;  // |r| <= ln(2) / 2
    // e^r - 1 by its Taylor series to degree 14 (truncation below 2^-60).
    double p = 1.0 / 87178291200.0;
    p = p * r + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    const double m = 1.0 + (r + r * r * p);
    const int k = static_cast<int>(n);
    if (k < -1020) return m * powerOfTwo(k + 600) * powerOfTwo(-600);  // subnormal results
    if (k > 1023) return m * 2.0 * powerOfTwo(k - 1);
    return m * powerOfTwo(k);
}

double log2(double x)
{
    if (std::isnan(x)) return x + x;
    if (x < 0.0) return std::nan("");
    if (x == 0.0) return -HUGE_VAL;
    if (std::isinf(x)) return x;
    int e = 0;
    if (x < 0x1p-1022) {  // subnormal: make it normal first
        x *= 0x1p54;
        e = -54;
    }
    const std::uint64_t b = bitsOf(x);
    e += static_cast<int>(b >> 52) - 1023;
    double m = fromBits((b & 0x000fffffffffffffull) | 0x3ff0000000000000ull);  // [1, 2)
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    // ln(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716: series to s^25.
    const double f = m - 1.0;  // exact
    const double s = f / (2.0 + f);
    const double z = s * s;
    double p = 1.0 / 25.0;
    p = p * z + 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    // 2 atanh(s) = 2s (1 + z p), and 2s = f - s f: the exact f leads.
    const double lnM = f - s * (f - 2.0 * z * p);
    return static_cast<double>(e) + lnM * kInvLn2;
}

double pow(double x, double y)
{
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (x < 0.0) {
        if (std::isinf(y)) return x == -1.0 ? 1.0 : pow(-x, y);
        if (y != std::floor(y)) return std::nan("");
        const double magnitude = pow(-x, y);
        return std::fmod(y, 2.0) != 0.0 ? -magnitude : magnitude;
    }
    if (x == 0.0) return y > 0.0 ? 0.0 : HUGE_VAL;
    const double t = y * log2(x);
    if (std::isnan(t)) return 1.0;  // x == inf with y == 0 handled above; 1^inf
    return exp2(t);
}

double atan(double x)
{
    if (std::isnan(x)) return x + x;
    const bool negative = x < 0.0;
    double a = std::fabs(x);
    const bool inverted = a > 1.0;
    if (inverted) a = 1.0 / a;
    // Two halvings, atan(a) = 2 atan(a / (1 + sqrt(1 + a^2))), bring a below
    // tan(pi/16) = 0.199; then the alternating series to a^25.
    a = a / (1.0 + std::sqrt(1.0 + a * a));
    a = a / (1.0 + std::sqrt(1.0 + a * a));
    const double z = a * a;
    double p = -1.0 / 25.0;
    p = p * z + 1.0 / 23.0;
    p = p * z - 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z - 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z - 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z - 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z - 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    double result = 4.0 * (a - a * z * p);
    if (inverted) result = kPiHalf - result;
    return negative ? -result : result;
}

}  // namespace korvo::pmath
