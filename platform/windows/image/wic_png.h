// PNG encoding through the Windows Imaging Component, in memory; writePng
// (platform/png_writer.h) puts its bytes into the output file.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

// Encodes an RGBA8 picture (row 0 on top) as PNG bytes; false with a
// one-line `error`.
bool encodePng(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& png, std::string& error);

}  // namespace korvo
