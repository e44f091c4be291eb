// A headless renderer with every post-processing pass and full-screen program
// compiled from the embedded texts, the two samplers, the blend presets and
// the quads, plus helpers to move reference images to and from the GPU.
// Shared by the GPU tests and the benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "post_reference.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"

namespace korvo {

struct PostGpu {
    Renderer renderer;  // first member: destroyed last

    ComputeShader reflectionPass{&renderer};
    ComputeShader antiAliasPass{&renderer};
    ComputeShader blurPass{&renderer};
    ComputeShader tintPass{&renderer};
    ComputeShader sharpenPass{&renderer};
    ComputeShader filmPass{&renderer};
    ComputeShader bendPass{&renderer};
    ShaderProgram blitProgram{&renderer};
    ShaderProgram overlayProgram{&renderer};
    ShaderProgram loadingProgram{&renderer};
    Sampler clampLinearSampler{&renderer};
    Sampler wrapLinearSampler{&renderer};
    BlendState opaqueBlend{&renderer};
    BlendState alphaBlend{&renderer};
    FullScreenQuad blitQuad{&renderer, blitProgram.vertexStage()};
    FullScreenQuad overlayQuad{&renderer, overlayProgram.vertexStage()};

    // Creates the headless renderer with a back buffer of the window size and
    // everything above; false with a reason in `failure`.
    bool create(std::uint32_t windowWidth, std::uint32_t windowHeight);
    std::string failure;
};

// An RGBA32F texture holding the image, sampled only.
std::unique_ptr<GpuTexture> makeTexture(Renderer& renderer, const reference::Image& image);
// An RGBA32F render target with an unordered-access view, cleared to `fill`.
std::unique_ptr<RenderTarget> makeTarget(Renderer& renderer, int width, int height,
                                         reference::F4 fill = {});
reference::Image readBack(const GpuTexture& texture);
// The RGBA8 back buffer as floats (0..1).
reference::Image readBackBuffer(const Renderer& renderer);

}  // namespace korvo
