// A headless renderer with every post-processing pass and full-screen program
// compiled from the embedded texts, the two samplers, the blend presets and
// the quads, plus helpers to move reference images to and from the GPU.
// Shared by the GPU tests and the benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "post_fixtures.h"
#include "post_reference.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "show/frame_composition.h"
#include "show/render_size.h"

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

// The chain's targets at the render size of a window, around the fixture
// scene (its three targets uploaded as textures), with the camera that scene
// was projected with.
struct PostChainTargets {
    Size render{};
    reference::ReflectionScene scene;
    std::unique_ptr<GpuTexture> sceneColour, scenePositionDepth, sceneNormal;
    std::unique_ptr<RenderTarget> postA, postB, blur[3];
    RenderTarget* blurList[4] = {};  // blur[0..2], then null
    CameraState camera{};

    void create(PostGpu& gpu, std::uint32_t windowWidth, std::uint32_t windowHeight);
    // Everything the chain runs on: these targets, the title card and the
    // fixture's passes, programs, quads, samplers and blend states.
    PostChainObjects objects(PostGpu& gpu, TextureResource* titleCard) const;
};

}  // namespace korvo
