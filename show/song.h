// The show's song image, compiled into the program by the build.
#pragma once

#include <cstdint>
#include <span>

namespace korvo {

// Empty while no composition is built in; the show then runs silent on the
// monotonic clock.
std::span<const std::uint8_t> builtInSong();

}  // namespace korvo
