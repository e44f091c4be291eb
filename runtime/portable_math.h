// Elementary functions written with plain IEEE double operations only (add,
// subtract, multiply, divide, square root; no fused multiply-add), so their
// results are the same bits on every platform, C library and compiler. The
// synthesizer uses them wherever a C library's sin, cos, pow or atan would make
// the audio depend on the system it runs on.
//
// Accuracy against a correctly rounded result (measured by the runtime tests):
//   sin, cos: within 1 ulp for |x| < 1e8; larger arguments are reduced less
//             accurately (still deterministic). NaN for infinities and NaN.
//   exp2, log2: within 2 ulp; atan: within 5 ulp.
//   pow(x, y) = exp2(y * log2(x)): within (2 + 2 |y log2 x|) ulp.
// The float overloads return the double result rounded once, so they almost
// always return the correctly rounded float (within 1 float ulp in any case).
#pragma once

namespace korvo::pmath {

double sin(double x);
double cos(double x);
// sin(x) and cos(x), the same bits as the two calls, from one reduction.
void sincos(double x, double& sine, double& cosine);
double exp2(double x);
double log2(double x);
double pow(double x, double y);
double atan(double x);

// The double results rounded to float, bit for bit (sincos: both of them). A
// shorter evaluation serves |x| < 2^20 whenever its result provably rounds to
// that same float.
float sin(float x);
float cos(float x);
void sincos(float x, float& sine, float& cosine);
// sincos(x[i], sine[i], cosine[i]) for i < count, the same bits, two at a
// time (x may be one of the outputs).
void sincos(const float* x, float* sine, float* cosine, int count);
inline float pow(float x, float y)
{
    return static_cast<float>(pow(static_cast<double>(x), static_cast<double>(y)));
}
inline float atan(float x)
{
    return static_cast<float>(atan(static_cast<double>(x)));
}

}  // namespace korvo::pmath
