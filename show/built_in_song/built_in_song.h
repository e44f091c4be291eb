// The show's song image, compiled into the program by the build from
// show/built_in_song/korvo.song (see show/built_in_song/).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo {

std::span<const std::uint8_t> builtInSong();

}  // namespace korvo
