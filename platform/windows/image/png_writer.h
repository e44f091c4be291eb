// Writes RGBA8 pictures (row 0 on top) as PNG files through the Windows
// Imaging Component, for single-frame export. The same interface as the
// Linux writer.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/file_io.h"

namespace korvo {

// Encodes the picture into `file` (opened by the caller before the picture is
// rendered, which checks the target) and commits it. False with a one-line
// `error` when it cannot be written; the previous file at the target stays.
bool writePng(OutputFile& file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              std::string& error);

// Encodes the picture as PNG bytes in memory; false with a one-line `error`.
bool encodePng(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& png, std::string& error);

}  // namespace korvo
