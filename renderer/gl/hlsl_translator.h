// Turns one HLSL entry point into GLSL 4.50 for a separable GL program, plus
// what the renderer needs to feed it the Direct3D way: the byte layout of
// constant buffer 0 by HLSL name, the register slot of every texture, sampler
// and UAV by name, the texture units the (texture, sampler) pairs were given,
// and the compute thread-group size.
//
// The road is glslang (HLSL -> SPIR-V, legalised) -> two SPIR-V fixes ->
// SPIRV-Cross (reflection, binding reassignment, GLSL). The fixes:
//  * fmod and % take the dividend's sign, as in HLSL (glslang emits the GLSL
//    modulo, which takes the divisor's);
//  * constant-buffer members at HLSL offsets std140 cannot express (a float2
//    at byte 4, a float3 at byte 4) are moved to the next legal offset, and a
//    copy table maps the HLSL-laid-out shadow copy onto the GL block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/shader.h"

namespace korvo::gl {

// A texture sampled (or fetched) by the shader, through the sampler in
// `samplerSlot` (-1 when the shader uses no sampler with it), on `unit`.
struct TextureSamplerPair {
    std::uint32_t textureSlot;
    std::int32_t samplerSlot;
    std::uint32_t unit;
};

// A run of constant-buffer bytes copied from the HLSL layout to the GL one.
struct ConstantCopy {
    std::uint32_t hlslOffset;
    std::uint32_t glOffset;
    std::uint32_t size;
};

// A vertex-stage input: its semantic split into name (upper case) and index.
struct VertexInput {
    std::string semantic;
    std::uint32_t semanticIndex;
    std::uint32_t location;
};

// Where one stage's resources go in the GL context.
struct BindingPlan {
    std::uint32_t firstTextureUnit;
    std::uint32_t textureUnitCount;
    std::uint32_t constantBufferBinding;  // constant buffer 0
    std::uint32_t spareBufferBinding;     // any further constant buffer (never bound)
};

// Gives every inter-stage semantic one location for the whole process, so
// that any vertex stage links with any pixel stage that reads a subset of its
// outputs, as Direct3D matches them by semantic.
class VaryingLocations {
public:
    // Location of `semantic` ("TEXCOORD0"; "TEXCOORD" is the same), reserving
    // `count` consecutive locations on first sight. False when out of room.
    bool locate(std::string_view semantic, std::uint32_t count, std::uint32_t& location);

private:
    struct Entry {
        std::string semantic;
        std::uint32_t location;
        std::uint32_t count;
    };
    std::vector<Entry> entries_;
    std::uint32_t next_ = 0;
};

// Upper-case semantic name and its index: "texcoord3" -> ("TEXCOORD", 3).
void splitSemantic(std::string_view semantic, std::string& name, std::uint32_t& index);

struct TranslatedShader {
    std::string glsl;
    ShaderReflection reflection;
    std::vector<TextureSamplerPair> pairs;
    std::vector<std::uint32_t> imageSlots;     // UAV slots, bound to image units of equal number
    std::vector<ConstantCopy> constantCopies;  // empty when the GL layout equals the HLSL one
    std::uint32_t glConstantSize = 0;
    std::vector<VertexInput> vertexInputs;
};

// Limits of the slot tables the renderer keeps per stage.
constexpr std::uint32_t kMaxShaderResourceSlots = 32;
constexpr std::uint32_t kMaxSamplerSlots = 16;
constexpr std::uint32_t kMaxUnorderedAccessSlots = 8;

// False with the compiler's messages in `messages` when the text does not
// compile or uses what this renderer cannot bind.
bool translateHlsl(const char* source, std::size_t length, const char* entryPoint, ShaderKind kind,
                   const BindingPlan& plan, VaryingLocations& varyings, TranslatedShader& out,
                   std::string& messages);

// Replaces the modulo instructions by remainders in a SPIR-V module.
void useHlslRemainder(std::vector<std::uint32_t>& spirv);

}  // namespace korvo::gl
