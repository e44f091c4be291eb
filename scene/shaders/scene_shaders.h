// The two scene programs' HLSL texts, compiled into the program by the build
// (entries "vs_main" and "ps_main", constant buffer "constants"): the
// standard program of six scenes and the corruption program of the last.
#pragma once

#include "renderer/shaders/shader_text.h"

namespace korvo::shaders {

extern const ShaderText sceneProgram;       // Blinn-Phong, three render targets
extern const ShaderText corruptionProgram;  // the same plus the corruption sphere

}  // namespace korvo::shaders
