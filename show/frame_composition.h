// The chain of passes that finishes every frame. After the scene has been
// drawn into its three targets (colour, world position with camera distance,
// normal), the chain adds screen-space reflections, anti-aliases, lays the
// title card over the picture inside its time window, builds three blurred
// levels, adds the smallest one tinted as a glow, sharpens, applies the film
// look and the lens bend, and blits the result letterboxed and faded into the
// back buffer. Every pass unbinds its output and then its inputs, so no target
// is ever bound for reading and writing at once.
//
// The objects are created once by the main routine; a FrameComposer only
// holds pointers to them. Nothing is allocated per frame.
#pragma once

#include <cstdint>

#include "scene/camera.h"
#include "show/timeline.h"

namespace korvo {

class Renderer;
class RenderTarget;
class TextureResource;
class ComputeShader;
class ShaderProgram;
class FullScreenQuad;
class Sampler;
class BlendState;

// Everything the chain reads, writes and runs; none may be null.
struct PostChainObjects {
    TextureResource* sceneColour;  // the scene targets are only read here
    TextureResource* scenePositionDepth;
    TextureResource* sceneNormal;
    RenderTarget* postA;
    RenderTarget* postB;
    RenderTarget* const* blurList;  // blurHalf, blurQuarter, blurEighth, then null

    ComputeShader* reflectionPass;
    ComputeShader* antiAliasPass;
    ComputeShader* blurPass;
    ComputeShader* tintPass;
    ComputeShader* sharpenPass;
    ComputeShader* filmPass;
    ComputeShader* bendPass;
    ShaderProgram* overlayProgram;
    ShaderProgram* blitProgram;
    FullScreenQuad* overlayQuad;
    FullScreenQuad* blitQuad;
    TextureResource* titleCardTexture;

    Sampler* clampLinearSampler;  // what the compute passes sample with
    Sampler* wrapLinearSampler;   // what the overlay and the blit sample with
    BlendState* opaqueBlend;
    BlendState* alphaBlend;
};

// One frame's inputs.
struct ChainFrame {
    std::uint32_t ms;  // music time, for the overlay window test
    float timeMs;      // the same time as a float, for the time-driven values
    const FrameParameters* parameters;
    // The view the reflection pass projects with: what a camera published
    // last while rendering a scene (kept when no scene is drawn).
    const CameraState* camera;
    std::uint32_t windowWidth;  // the window (back buffer) size
    std::uint32_t windowHeight;
};

// "v2Sizes" of the final blit: render size / window size per axis.
Vector2 blitSizes(std::uint32_t renderWidth, std::uint32_t renderHeight, std::uint32_t windowWidth,
                  std::uint32_t windowHeight);

class FrameComposer {
public:
    FrameComposer(Renderer* renderer, const PostChainObjects& objects)
        : renderer_(renderer), objects_(objects)
    {
    }

    // The whole chain, from the scene targets to the back buffer. Expects the
    // back buffer bound alone (as after Renderer::bindBackBuffer) and leaves it
    // bound with the final picture drawn; the caller presents.
    void compose(const ChainFrame& frame);

    // The steps of compose, in its order (public for measuring them one by one).
    void reflect(const ChainFrame& frame);         // scene targets -> postB
    void antiAlias();                              // postB -> postA
    void overlay(const ChainFrame& frame);         // title card over postA, inside its window
    void bindBackBuffer();                         // back buffer bound again, postA released
    void blurLevels();                             // postA -> blurHalf -> blurQuarter -> blurEighth
    void tintAndCombine(const ChainFrame& frame);  // postA + tinted blurEighth -> postB
    void sharpen();                                // postB -> postA
    void film(const ChainFrame& frame);            // postA -> postB
    void bend();                                   // postB -> postA
    void blit(const ChainFrame& frame);            // postA -> back buffer

private:
    Renderer* renderer_;
    PostChainObjects objects_;
};

}  // namespace korvo
