#include "runtime/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace korvo {
namespace {

// Deterministic arguments: a 64-bit LCG mapped onto [lo, hi].
struct Arguments {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    double next(double lo, double hi)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1p-53;
    }
};

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The same bits on every platform: a hash over a fixed grid of arguments
// covering the ranges the synthesizer uses, pinned here. A C library function
// slipping back into the implementation, or a compiler contracting a
// multiply-add, changes it.
TEST(PortableMath, ResultsAreTheSameBitsEverywhere)
{
    Arguments args;
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](double v) {
        h ^= bitsOf(v);
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 20000; ++i) {
        const double big = args.next(-1e6, 1e6), small = args.next(-4.0, 4.0);
        mix(pmath::sin(big));
        mix(pmath::cos(big));
        mix(pmath::sin(small));
        mix(pmath::cos(small));
        mix(pmath::exp2(args.next(-60.0, 60.0)));
        mix(pmath::log2(args.next(0.0, 5000.0)));
        mix(pmath::pow(args.next(0.0, 2.0), args.next(-30.0, 30.0)));
        mix(pmath::atan(args.next(-50.0, 50.0)));
        mix(pmath::sin(static_cast<float>(small)));
        mix(pmath::pow(static_cast<float>(args.next(0.0, 1.0)), 0.25f));
    }
    EXPECT_EQ(h, 0xb45a88fbd720a72eull) << std::hex << h;
}

// sincos gives the bits of sin and cos; arguments up to the largest doubles,
// where the quarter turns no longer fit an integer, keep the results pinned
// here (the reduction of huge arguments is deterministic, not accurate).
TEST(PortableMath, SinCosAndHugeArgumentsKeepTheirBits)
{
    Arguments args;
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::ldexp(1.0, static_cast<int>(args.next(-30.0, 1023.0)));
        const double x = args.next(-1.0, 1.0) * magnitude;
        double s, c;
        pmath::sincos(x, s, c);
        ASSERT_EQ(bitsOf(s), bitsOf(pmath::sin(x))) << x;
        ASSERT_EQ(bitsOf(c), bitsOf(pmath::cos(x))) << x;
        float sf, cf;
        pmath::sincos(static_cast<float>(x), sf, cf);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sf),
                  std::bit_cast<std::uint32_t>(pmath::sin(static_cast<float>(x))))
            << x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(cf),
                  std::bit_cast<std::uint32_t>(pmath::cos(static_cast<float>(x))))
            << x;
        h = (h ^ bitsOf(s)) * 1099511628211ull;
        h = (h ^ bitsOf(c)) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0xb6e9266ee218d955ull) << std::hex << h;
}

// Exact cases and special values.
TEST(PortableMath, ExactValuesAndSpecialArguments)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pmath::sin(0.0), 0.0);
    EXPECT_EQ(pmath::cos(0.0), 1.0);
    EXPECT_EQ(pmath::atan(0.0), 0.0);
    EXPECT_EQ(pmath::sin(1e-300), 1e-300);
    for (int k = -1074; k <= 1023; ++k) {
        ASSERT_EQ(pmath::exp2(k), std::ldexp(1.0, k)) << k;
        ASSERT_EQ(pmath::log2(std::ldexp(1.0, k)), k) << k;
    }
    for (int k = -40; k <= 40; ++k) ASSERT_EQ(pmath::pow(2.0, k), std::ldexp(1.0, k)) << k;
    EXPECT_EQ(pmath::pow(-2.0, 3.0), -8.0);
    EXPECT_EQ(pmath::pow(-2.0, 2.0), 4.0);
    EXPECT_TRUE(std::isnan(pmath::pow(-2.0, 0.5)));
    EXPECT_EQ(pmath::pow(0.0, 2.0), 0.0);
    EXPECT_EQ(pmath::pow(0.0, -1.0), inf);
    EXPECT_EQ(pmath::pow(5.0, 0.0), 1.0);
    EXPECT_EQ(pmath::pow(1.0, inf), 1.0);
    EXPECT_EQ(pmath::exp2(2000.0), inf);
    EXPECT_EQ(pmath::exp2(-2000.0), 0.0);
    EXPECT_EQ(pmath::exp2(-inf), 0.0);
    EXPECT_EQ(pmath::log2(0.0), -inf);
    EXPECT_EQ(pmath::log2(inf), inf);
    EXPECT_TRUE(std::isnan(pmath::log2(-1.0)));
    EXPECT_EQ(pmath::atan(inf), 0x1.921fb54442d18p+0);
    EXPECT_EQ(pmath::atan(-inf), -0x1.921fb54442d18p+0);
    for (double x : {inf, -inf, std::nan("")}) {
        EXPECT_TRUE(std::isnan(pmath::sin(x))) << x;
        EXPECT_TRUE(std::isnan(pmath::cos(x))) << x;
    }
    EXPECT_TRUE(std::isnan(pmath::exp2(std::nan(""))));
    EXPECT_TRUE(std::isnan(pmath::atan(std::nan(""))));
}

// The float overloads return the double functions' results rounded to float,
// bit for bit, though they take a shorter path for most arguments below 2^20.
::testing::AssertionResult floatResultsAreTheDoubleOnesRounded(float x)
{
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    const float sine = static_cast<float>(pmath::sin(static_cast<double>(x)));
    const float cosine = static_cast<float>(pmath::cos(static_cast<double>(x)));
    float s, c;
    pmath::sincos(x, s, c);
    if (bits(pmath::sin(x)) == bits(sine) && bits(pmath::cos(x)) == bits(cosine) &&
        bits(s) == bits(sine) && bits(c) == bits(cosine))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hexfloat << "at " << x << ": sin " << pmath::sin(x) << " cos " << pmath::cos(x)
           << " sincos " << s << " " << c << ", expected " << sine << " " << cosine;
}

TEST(PortableMath, FloatSinCosAreTheDoubleResultsRounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {
        0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(), 0x1p20f, std::nextafter(0x1p20f, 0.0f), 0.785398f,
        0x1.921fb6p+0f, 0x1.921fb6p+1f, 0x1.921fb6p+19f,
        // Shorter-path values within its error bound of a rounding boundary,
        // where rounding them would give the neighbouring float (sin, then cos).
        0x1.927e66p-1f, 0x1.3e42p+1f, 0x1.ff5b3p+1f, 0x1.c93572p+2f, 0x1.78d682p+3f,
        0x1.1962d8p+10f, 0x1.2c0b84p+17f, 0x1.5cdd46p-1f, 0x1.33b3e8p+1f, 0x1.7a302p+3f,
        0x1.ead57ap+8f, 0x1.52326cp+16f, 0x1.73e046p+18f};
    for (float x : special) {
        EXPECT_TRUE(floatResultsAreTheDoubleOnesRounded(x));
        EXPECT_TRUE(floatResultsAreTheDoubleOnesRounded(-x));
    }
    // Floats next to multiples of pi/2, where the reduction cancels most bits.
    for (int k = 1; k < (1 << 21); k += 97) {
        const float x = static_cast<float>(k * 0x1.921fb54442d18p+0);
        for (float y : {std::nextafter(x, 0.0f), x, std::nextafter(x, inf)})
            ASSERT_TRUE(floatResultsAreTheDoubleOnesRounded(y));
    }
    // Every binade of both signs, from the subnormals to the largest floats.
    Arguments args;
    for (int e = -149; e <= 127; ++e) {
        for (int i = 0; i < 1000; ++i) {
            const float x = static_cast<float>(std::ldexp(args.next(1.0, 2.0), e));
            ASSERT_TRUE(floatResultsAreTheDoubleOnesRounded(i % 2 ? x : -x));
        }
    }
    // Uniform over the shorter path's range and a little beyond.
    for (int i = 0; i < 200000; ++i)
        ASSERT_TRUE(
            floatResultsAreTheDoubleOnesRounded(static_cast<float>(args.next(-2.2e6, 2.2e6))));
}

// The array form gives each element the scalar sincos's bits: the special
// values and the boundary cases above, arguments past the shorter path's
// range, odd counts (a last element without a partner) and in-place use.
TEST(PortableMath, FloatSinCosOverArraysIsTheScalarOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), 0x1p20f,
                            std::nextafter(0x1p20f, 0.0f), -0x1p20f, 3.0e38f, 0x1.927e66p-1f,
                            0x1.3e42p+1f, 0x1.ff5b3p+1f, 0x1.c93572p+2f, 0x1.5cdd46p-1f,
                            0x1.52326cp+16f, 0x1.73e046p+18f, -0x1.2c0b84p+17f};
    Arguments args;
    for (int i = 0; i < 100000; ++i) x.push_back(static_cast<float>(args.next(-4.0, 4.0)));
    for (int i = 0; i < 100000; ++i) x.push_back(static_cast<float>(args.next(-2.2e6, 2.2e6)));
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    for (int count : {0, 1, 2, 3, 17, static_cast<int>(x.size())}) {
        std::vector<float> sine(count), cosine(count), inPlace(x.begin(), x.begin() + count);
        pmath::sincos(x.data(), sine.data(), cosine.data(), count);
        std::vector<float> cosineInPlace(count);
        pmath::sincos(inPlace.data(), inPlace.data(), cosineInPlace.data(), count);
        for (int i = 0; i < count; ++i) {
            float s, c;
            pmath::sincos(x[i], s, c);
            ASSERT_EQ(bits(sine[i]), bits(s)) << std::hexfloat << x[i] << " of " << count;
            ASSERT_EQ(bits(cosine[i]), bits(c)) << std::hexfloat << x[i] << " of " << count;
            ASSERT_EQ(bits(inPlace[i]), bits(s)) << std::hexfloat << x[i] << " in place";
            ASSERT_EQ(bits(cosineInPlace[i]), bits(c)) << std::hexfloat << x[i] << " in place";
        }
    }
}

#if defined(__GLIBC__)
// Accuracy against glibc's long double functions (64-bit significands, so the
// reference is exact at double resolution), in double ulps of the result.
double ulpsOff(double value, long double reference)
{
    const double r = static_cast<double>(reference);
    const double ulp = std::nextafter(std::fabs(r), HUGE_VAL) - std::fabs(r);
    return static_cast<double>(std::fabs(static_cast<long double>(value) - reference) / ulp);
}

TEST(PortableMath, DoubleResultsAreWithinTheirUlpBoundOfTheExactValue)
{
    struct Case {
        const char* name;
        double (*f)(double);
        long double (*reference)(long double);
        double lo, hi, bound;
    };
    const Case cases[] = {
        {"sin [-pi/4, pi/4]", pmath::sin, sinl, -0.785, 0.785, 1.0},
        {"sin [-10, 10]", pmath::sin, sinl, -10.0, 10.0, 1.0},
        {"sin [-1e8, 1e8]", pmath::sin, sinl, -1e8, 1e8, 1.0},
        {"cos [-pi/4, pi/4]", pmath::cos, cosl, -0.785, 0.785, 1.0},
        {"cos [-10, 10]", pmath::cos, cosl, -10.0, 10.0, 1.0},
        {"cos [-1e8, 1e8]", pmath::cos, cosl, -1e8, 1e8, 1.0},
        {"exp2 [-1, 1]", pmath::exp2, exp2l, -1.0, 1.0, 2.0},
        {"exp2 [-1000, 1000]", pmath::exp2, exp2l, -1000.0, 1000.0, 2.0},
        {"log2 [0.5, 2]", pmath::log2, log2l, 0.5, 2.0, 2.0},
        {"log2 [0, 1e6]", pmath::log2, log2l, 0.0, 1e6, 2.0},
        {"atan [-1, 1]", pmath::atan, atanl, -1.0, 1.0, 5.0},
        {"atan [-1e4, 1e4]", pmath::atan, atanl, -1e4, 1e4, 5.0},
    };
    for (const Case& c : cases) {
        Arguments args;
        double worst = 0.0, worstAt = 0.0;
        for (int i = 0; i < 200000; ++i) {
            const double x = args.next(c.lo, c.hi);
            const double off = ulpsOff(c.f(x), c.reference(x));
            if (off > worst) worst = off, worstAt = x;
        }
        EXPECT_LE(worst, c.bound) << c.name << " at " << worstAt;
    }
    // Arguments next to multiples of pi/2, where the reduction cancels most bits.
    double worst = 0.0;
    for (int k = 1; k < 200000; k += 7) {
        const double x = k * 0x1.921fb54442d18p+0;
        worst = std::fmax(worst, ulpsOff(pmath::sin(x), sinl(x)));
        worst = std::fmax(worst, ulpsOff(pmath::cos(x), cosl(x)));
    }
    EXPECT_LE(worst, 1.0);
}

TEST(PortableMath, PowIsWithinItsBoundOfTheExactValue)
{
    Arguments args;
    for (int i = 0; i < 200000; ++i) {
        const double x = args.next(0.0, 8.0), y = args.next(-40.0, 40.0);
        const long double reference = powl(x, y);
        const double bound = 2.0 + 2.0 * std::fabs(y * std::log2(x));
        ASSERT_LE(ulpsOff(pmath::pow(x, y), reference), bound) << x << "^" << y;
    }
}

// The float overloads: the correctly rounded float (the long double value
// rounded) in all but a few cases, and never more than one ulp from glibc's
// float functions (which are not always correctly rounded themselves).
TEST(PortableMath, FloatResultsAreCorrectlyRoundedNearlyAlways)
{
    struct Case {
        const char* name;
        float (*f)(float);
        float (*libm)(float);
        long double (*exact)(long double);
        double lo, hi;
    };
    const Case cases[] = {
        {"sin", pmath::sin, sinf, sinl, -1e5, 1e5},
        {"sin small", pmath::sin, sinf, sinl, -7.0, 7.0},
        {"cos", pmath::cos, cosf, cosl, -2e4, 2e4},
        {"atan", pmath::atan, atanf, atanl, -100.0, 100.0},
        {"pow(x, 0.25)", [](float x) { return pmath::pow(x, 0.25f); },
         [](float x) { return powf(x, 0.25f); }, [](long double x) { return powl(x, 0.25L); }, 0.0,
         1.0},
        {"pow(0.5, 2 / p)", [](float p) { return pmath::pow(0.5f, 2.0f / p); },
         [](float p) { return powf(0.5f, 2.0f / p); },
         [](long double p) {
             return powl(0.5L, static_cast<long double>(2.0f / static_cast<float>(p)));
         },
         1.0, 4000.0},
    };
    for (const Case& c : cases) {
        Arguments args;
        int notCorrectlyRounded = 0;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(args.next(c.lo, c.hi));
            const float a = c.f(x), libm = c.libm(x);
            ASSERT_TRUE(a == libm || a == std::nextafter(libm, a))
                << c.name << " at " << x << ": " << a << " " << libm;
            if (a != static_cast<float>(c.exact(x))) ++notCorrectlyRounded;
        }
        EXPECT_LE(notCorrectlyRounded, n / 10000) << c.name;
    }
}
#endif

}  // namespace
}  // namespace korvo
