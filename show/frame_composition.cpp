#include "show/frame_composition.h"

#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"

namespace korvo {

Vector2 blitSizes(std::uint32_t renderWidth, std::uint32_t renderHeight, std::uint32_t windowWidth,
                  std::uint32_t windowHeight)
{
    return {static_cast<float>(renderWidth) / static_cast<float>(windowWidth),
            static_cast<float>(renderHeight) / static_cast<float>(windowHeight)};
}

void FrameComposer::compose(const ChainFrame& frame)
{
    reflect(frame);
    antiAlias();
    overlay(frame);
    bindBackBuffer();
    blurLevels();
    tintAndCombine(frame);
    sharpen();
    film(frame);
    bend();
    blit(frame);
}

void FrameComposer::reflect(const ChainFrame& frame)
{
    ComputeShader& pass = *objects_.reflectionPass;
    pass.setTexture("samInput", objects_.sceneColour);
    pass.setTexture("samPositionDepth", objects_.scenePositionDepth);
    pass.setTexture("samNormal", objects_.sceneNormal);
    pass.setOutput("gOutputBuffer", objects_.postB);
    pass.setSampler("smp", objects_.clampLinearSampler);
    const CameraState& camera = *frame.camera;
    pass.setMatrix("matProjection", camera.projection);
    pass.setMatrix("matView", camera.view);
    pass.setFloat3("v3CameraPosition", camera.position.x, camera.position.y, camera.position.z);
    pass.setFloat("stepSize", FrameParameters::kReflectionStepSize);
    pass.setFloat("alpha", frame.parameters->reflectionAlpha);
    pass.setFloat("fadeBias", FrameParameters::kReflectionFadeBias);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("samInput", nullptr);
    pass.setTexture("samPositionDepth", nullptr);
    pass.setTexture("samNormal", nullptr);
}

void FrameComposer::antiAlias()
{
    ComputeShader& pass = *objects_.antiAliasPass;
    pass.setTexture("gInputBuffer", objects_.postB);
    pass.setOutput("gOutputBuffer", objects_.postA);
    pass.setSampler("smp", objects_.clampLinearSampler);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInputBuffer", nullptr);
}

void FrameComposer::overlay(const ChainFrame& frame)
{
    OverlayState state = overlayBlend(frame.ms, frame.timeMs);
    if (!state.shown) return;
    objects_.postA->setAsTarget(nullptr);
    renderer_->setBlendState(objects_.alphaBlend);
    ShaderProgram& program = *objects_.overlayProgram;
    program.setTexture("texInput", objects_.titleCardTexture);
    program.setSampler("smp", objects_.wrapLinearSampler);
    program.setFloat("fBlend", state.blend);
    program.setFloat("fTime", frame.timeMs);
    program.bind();
    objects_.overlayQuad->bind();
    objects_.overlayQuad->draw();
    // Nothing stays bound for reading that a pass may write next.
    program.setTexture("texInput", nullptr);
    renderer_->setBlendState(objects_.opaqueBlend);
}

void FrameComposer::bindBackBuffer()
{
    renderer_->bindBackBuffer(nullptr);
}

void FrameComposer::blurLevels()
{
    ComputeShader& pass = *objects_.blurPass;
    pass.setSampler("smp", objects_.clampLinearSampler);
    TextureResource* input = objects_.postA;
    int level = 1;
    for (RenderTarget* const* target = objects_.blurList; *target; ++target, ++level) {
        pass.setTexture("gInputBuffer", input);
        pass.setOutput("gOutputBuffer", *target);
        pass.setFloat("fBlurWidth", blurWidth(level));
        pass.dispatch();
        pass.setOutput("gOutputBuffer", nullptr);
        pass.setTexture("gInputBuffer", nullptr);
        input = *target;
    }
}

void FrameComposer::tintAndCombine(const ChainFrame& frame)
{
    RenderTarget* smallest = nullptr;
    for (RenderTarget* const* target = objects_.blurList; *target; ++target) smallest = *target;

    ComputeShader& pass = *objects_.tintPass;
    pass.setTexture("gInput1", objects_.postA);
    pass.setTexture("gInput2", smallest);
    pass.setOutput("gOutputBuffer", objects_.postB);
    pass.setSampler("smp", objects_.clampLinearSampler);
    const Vector4& tint = frame.parameters->tint;
    pass.setFloat4("v4Tint", tint.x, tint.y, tint.z, tint.w);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInput2", nullptr);
    pass.setTexture("gInput1", nullptr);
}

void FrameComposer::sharpen()
{
    ComputeShader& pass = *objects_.sharpenPass;
    pass.setTexture("gInputBuffer", objects_.postB);
    pass.setOutput("gOutputBuffer", objects_.postA);
    pass.setFloat("fStrength", FrameParameters::kSharpenStrength);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInputBuffer", nullptr);
}

void FrameComposer::film(const ChainFrame& frame)
{
    ComputeShader& pass = *objects_.filmPass;
    pass.setTexture("gInputBuffer", objects_.postA);
    pass.setOutput("gOutputBuffer", objects_.postB);
    pass.setSampler("smp", objects_.clampLinearSampler);
    pass.setFloat("fDesaturate", FrameParameters::kDesaturation);
    pass.setFloat("fInterlaceFreq", FrameParameters::kInterlaceFrequency);
    pass.setFloat("fInterlaceStrength", FrameParameters::kInterlaceStrength);
    pass.setFloat("fNoiseStrength", FrameParameters::kNoiseStrength);
    pass.setFloat("fNoiseTime", filmNoiseTime(frame.timeMs));
    pass.setFloat("fBrightness", FrameParameters::kBrightness);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInputBuffer", nullptr);
}

void FrameComposer::bend()
{
    ComputeShader& pass = *objects_.bendPass;
    pass.setTexture("gInputBuffer", objects_.postB);
    pass.setOutput("gOutputBuffer", objects_.postA);
    pass.setSampler("smp", objects_.clampLinearSampler);
    pass.setFloat("fPower", FrameParameters::kBendPower);
    pass.setFloat("fSpread", FrameParameters::kBendSpread);
    pass.dispatch();
    pass.setOutput("gOutputBuffer", nullptr);
    pass.setTexture("gInputBuffer", nullptr);
}

void FrameComposer::blit(const ChainFrame& frame)
{
    ShaderProgram& program = *objects_.blitProgram;
    program.setTexture("texInput", objects_.postA);
    program.setSampler("smp", objects_.wrapLinearSampler);
    program.setFloat("fBlend", frame.parameters->blend);
    Vector2 sizes = blitSizes(objects_.postA->getWidth(), objects_.postA->getHeight(),
                              frame.windowWidth, frame.windowHeight);
    program.setFloat2("v2Sizes", sizes.x, sizes.y);
    program.bind();
    objects_.blitQuad->bind();
    objects_.blitQuad->draw();
    // postA is the next frame's first output (an unordered-access view).
    program.setTexture("texInput", nullptr);
}

}  // namespace korvo
