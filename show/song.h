// The show's song image, compiled into the program by the build from
// show/song/korvo.song (see show/song/).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo {

std::span<const std::uint8_t> builtInSong();

// The song image to play: the file at `path` (--song), or the built-in song
// when the path is empty. False with a one-line error when the file cannot
// be read.
bool loadSongImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error);

}  // namespace korvo
