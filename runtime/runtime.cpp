#include "runtime/runtime.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace korvo {

void* allocate(std::size_t bytes)
{
    // calloc gives zero-filled memory; a zero-length request still yields a
    // distinct block so callers can release it.
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void release(void* block)
{
    std::free(block);
}

void* fillBytes(void* destination, std::uint8_t value, std::size_t count)
{
    if (count != 0) std::memset(destination, value, count);
    return destination;
}

void* copyBytes(void* destination, const void* source, std::size_t count)
{
    // Forward byte copy: overlapping ranges with destination before source
    // behave as the one-at-a-time loop does.
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < count; ++i) d[i] = s[i];
    return destination;
}

namespace {

class Writer {
public:
    Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
    void put(char c)
    {
        if (written_ + 1 < capacity_) out_[written_++] = c;
    }
    void finish()
    {
        if (capacity_ != 0) out_[written_] = 0;
    }
    int written() const { return static_cast<int>(written_); }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t written_ = 0;
};

std::size_t unsignedDigits(char* buf, std::uint32_t value, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    std::size_t n = 0;
    do {
        tmp[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

}  // namespace

int formatText(char* destination, std::size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Writer w(destination, capacity);
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            w.put(*p);
            continue;
        }
        ++p;
        if (*p == 0) break;  // a trailing "%" ends formatting
        if (*p == '%') {
            w.put('%');
            continue;
        }
        bool left = false, zero = false;
        if (*p == '-') {
            left = true;
            ++p;
        }
        while (*p == '0') {
            zero = true;
            ++p;
        }
        std::size_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<std::size_t>(*p++ - '0');
        if (*p == 0) break;

        char number[16];
        const char* text = number;
        std::size_t length = 0;
        bool negative = false;
        switch (*p) {
            case 'd': {
                int v = va_arg(args, int);
                negative = v < 0;
                std::uint32_t magnitude =
                    negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
                length = unsignedDigits(number, magnitude, 10, false);
                break;
            }
            case 'u':
                length = unsignedDigits(number, va_arg(args, unsigned), 10, false);
                break;
            case 'x':
            case 'X':
                length = unsignedDigits(number, va_arg(args, unsigned), 16, *p == 'X');
                break;
            case 'c':
                number[0] = static_cast<char>(va_arg(args, int) & 0xff);
                length = 1;
                break;
            case 's':
                text = va_arg(args, const char*);
                if (text == nullptr) text = "(null)";
                length = std::strlen(text);
                break;
            default:
                continue;  // unknown conversion: nothing written, no argument used
        }

        std::size_t shown = length + (negative ? 1 : 0);
        std::size_t pad = width > shown ? width - shown : 0;
        char fill = zero ? '0' : ' ';
        // Zero padding goes between the sign and the digits.
        if (negative && (zero && !left)) w.put('-');
        if (!left)
            for (std::size_t i = 0; i < pad; ++i) w.put(fill);
        if (negative && !(zero && !left)) w.put('-');
        for (std::size_t i = 0; i < length; ++i) w.put(text[i]);
        if (left)
            for (std::size_t i = 0; i < pad; ++i) w.put(fill);
    }
    va_end(args);
    w.finish();
    return w.written();
}

std::int32_t ceilingToInt(double x)
{
    auto doubled = static_cast<std::int64_t>(std::nearbyint(2.0 * x + 1.49));
    return static_cast<std::int32_t>(doubled >> 1);
}

Random& sceneRandom()
{
    static Random generator(1);
    return generator;
}

float ramp(double x, double a, double b)
{
    auto t = static_cast<float>((x - a) / (b - a));
    if (t > 1.0f) return 1.0f;
    if (t >= 0.0f) return t;
    return 0.0f;
}

std::int32_t clamp(std::int32_t v, std::int32_t low, std::int32_t high)
{
    std::int32_t smaller = v < high ? v : high;
    return low > smaller ? low : smaller;
}

}  // namespace korvo
