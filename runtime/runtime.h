// Korvo's small runtime: zero-filled memory, byte helpers, a minimal text
// formatter, a ceiling with a fixed rounding rule, the linear
// congruential random generator whose exact sequence the generated content
// depends on, and the ramp/clamp helpers that drive every animation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo {

// Memory. Every block reads as zeros; a failed allocation returns null.
void* allocate(std::size_t bytes);
void release(void* block);

// Bytes.
void* fillBytes(void* destination, std::uint8_t value, std::size_t count);
void* copyBytes(void* destination, const void* source, std::size_t count);

// Formats into `destination` (capacity bytes including the terminator) and
// returns the number of characters written, terminator excluded. Conversions:
// %d %u %x %X %c %s %%, flags "-" and "0", a minimum width. Output that does
// not fit is cut at capacity - 1 characters.
int formatText(char* destination, std::size_t capacity, const char* format, ...);

// Ceiling to an integer; fractions below ~0.005 are dropped.
std::int32_t ceilingToInt(double x);

// Linear congruential generator: state * 214013 + 2531011, bits 16..30.
// The scene engine and the synthesizer each own one (separate state).
class Random {
public:
    explicit Random(std::uint32_t seedValue = 1) : state_(seedValue) {}

    void seed(std::uint32_t n) { state_ = n; }
    std::uint32_t state() const { return state_; }

    std::int32_t next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<std::int32_t>((state_ >> 16) & 0x7fffu);
    }
    // next() modulo n with the sign rules of signed division; n = 0 gives 0.
    std::int32_t nextBelow(std::int32_t n)
    {
        std::int32_t value = next();
        return n == 0 ? 0 : value % n;
    }
    // 0.0 to 1.0 inclusive.
    float nextUnit() { return static_cast<float>(next() / 32767.0); }
    float nextInRange(float a, float b)
    {
        double unit = nextUnit();
        return static_cast<float>(static_cast<double>(a) +
                                  unit * (static_cast<double>(b) - static_cast<double>(a)));
    }

private:
    std::uint32_t state_;
};

// The scene engine's generator (seed 1 at start): texture generators and the
// repeater draw from it.
Random& sceneRandom();

// (x - a) / (b - a) clamped to 0..1; a NaN ratio (a == b == x) gives 0.
float ramp(double x, double a, double b);
std::int32_t clamp(std::int32_t v, std::int32_t low, std::int32_t high);

}  // namespace korvo
