// The post-processing and full-screen shader texts, one HLSL file each in this
// folder. The seven compute passes (entry "main", profile cs_5_0, 32 x 16
// threads, constant buffer "globals") finish every frame; the three full-screen
// programs (entries "vs_main"/"ps_main", constant buffer "constants") draw the
// title-card overlay, the final blit and the loading screen.
#pragma once

#include "renderer/shaders/shader_text.h"

namespace korvo::shaders {

// Compute passes.
extern const ShaderText reflectionPass;  // screen-space reflections
extern const ShaderText antiAliasPass;   // FXAA, quality variant
extern const ShaderText blurPass;        // 32-tap Poisson-disc blur
extern const ShaderText tintPass;        // image + tinted second image
extern const ShaderText sharpenPass;     // 3 x 3 sharpen
extern const ShaderText filmPass;        // desaturate, interlace, noise, brightness
extern const ShaderText bendPass;        // radial bend with per-channel spread

// Full-screen programs.
extern const ShaderText blitProgram;     // final copy with fade and letterbox
extern const ShaderText overlayProgram;  // texture with horizontal glitch
extern const ShaderText loadingProgram;  // loading-screen progress ring

}  // namespace korvo::shaders
