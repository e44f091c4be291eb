// Writes RGBA8 pictures (row 0 on top) as PNG files, for single-frame export.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

// False with a one-line `error` when the file cannot be written; a partial
// file is removed.
bool writePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width,
              std::uint32_t height, std::string& error);

}  // namespace korvo
