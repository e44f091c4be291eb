// Float-to-integer conversion used by the generators: truncation toward zero,
// with NaN and values outside the 32-bit range giving INT32_MIN (the value
// the processor's own conversion yields) instead of undefined behaviour.
#pragma once

#include <cstdint>

namespace korvo {

inline std::int32_t truncateToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// The low byte of the truncated value, as stored in an 8-bit channel.
inline std::uint32_t truncatedByte(double v)
{
    return static_cast<std::uint32_t>(truncateToInt(v)) & 0xffu;
}

}  // namespace korvo
