// Writes RGBA8 pictures (row 0 on top) as PNG files, for single-frame export.
// One implementation per platform: libpng on Linux, the Windows Imaging
// Component on Windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"

namespace korvo {

// Encodes the picture into `file` (opened by the caller before the picture is
// rendered, which checks the target) and commits it. False with a one-line
// `error` when it cannot be written; the previous file at the target stays.
bool writePng(OutputFile& file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              std::string& error);

}  // namespace korvo
