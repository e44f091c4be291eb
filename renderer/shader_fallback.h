// An equivalent HLSL text for compilers that refuse two valid shader model 5
// constructs the show's texts use:
//  * GetDimensions on a RWTexture2D in a compute stage: the output's width and
//    height come instead from a constant buffer of their own at register
//    b13, which the backend fills with the size of the output it dispatches
//    over (ComputeShader::setOutput), so the result is the same;
//  * [unroll] on a loop holding a break: the hint is dropped (a hint only;
//    the loop computes the same).
// The text as given stays the first choice: compileSpecifiedFirst() tries the
// equivalent text only after the text as given has been refused, and only
// when the rewrite changed something. Line numbers stay those of the text as
// given, so the compiler's messages point at the same lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvo {

// What the equivalent text declares for the output size: a uint2 in a
// constant buffer of its own.
inline constexpr const char* kOutputSizeBufferName = "korvoOutputSizeConstants";
inline constexpr const char* kOutputSizeVariableName = "korvoOutputSize";
inline constexpr std::uint32_t kOutputSizeSlot = 13;

struct FallbackText {
    std::string text;
    bool outputSizeFromConstant = false;  // GetDimensions of the output replaced
    bool unrollHintsDropped = false;      // [unroll] removed from loops with a break

    bool changed() const { return outputSizeFromConstant || unrollHintsDropped; }
    // "the output size from a constant, the unroll hint dropped" (what changed).
    std::string description() const;
};

// The equivalent text. GetDimensions is replaced only in a compute stage,
// only in statements `OUT.GetDimensions(w, h);` on the text's one RWTexture2D
// (with several, which of them is the output is not known, and the text is
// left as it is). Comments are never changed.
FallbackText fallbackShaderText(std::string_view text, bool computeStage);

enum class CompiledText : std::uint8_t { Specified, Fallback, None };

// Calls `compile` with the text as given; when it refuses and the equivalent
// text differs, with that text (its description in `fallback`). Says which
// text was compiled.
CompiledText compileSpecifiedFirst(std::string_view text, bool computeStage,
                                   const std::function<bool(std::string_view)>& compile,
                                   FallbackText* fallback = nullptr);

}  // namespace korvo
