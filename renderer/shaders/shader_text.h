// An HLSL source text compiled into the program by the build (see
// cmake/KorvoEmbedText.cmake): its bytes, their count, and the file it came
// from for messages. The text is zero-terminated after `length` bytes, but
// compilers are given the explicit length.
#pragma once

#include <cstddef>

namespace korvo {

struct ShaderText {
    const char* text;
    std::size_t length;
    const char* fileName;
};

}  // namespace korvo
