/*
 * Sets up and drives the show on the GPU. build makes the render targets, compiles the programs
 * and compute passes, generates the title card and all seven scenes with a loading frame between
 * them, then hands pointers to everything to a FrameComposer. Each frame, drawScene renders the
 * active timeline entry into the colour, position-depth and normal targets, and composeFrame runs
 * the post chain onto the back buffer. FrameParameters, the global camera state and the scene
 * random generator are shared state that build and resetHistory reset; replayTimeline and
 * advanceTimeline advance the timeline without drawing. destroy detaches states from the renderer
 * before freeing the bundle.
 */
#include "show/show_engine.h"

#include <array>

#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "renderer/shaders/post_shaders.h"
#include "runtime/runtime.h"
#include "scene/camera.h"
#include "scene/procedural_textures.h"
#include "scene/scene_node.h"
#include "scene/shaders/scene_shaders.h"
#include "show/frame_composition.h"
#include "show/scenes/scenes.h"

namespace korvo {

// Every GPU object the show owns, in the order the main routine creates them.
struct ShowEngine::Gpu {
    // Each member only receives the renderer here. The GPU resources themselves come from the
    // create and compile calls in build.
    explicit Gpu(Renderer* r)
        : sceneDepth(r),
          sceneColour(r),
          sceneNormal(r),
          scenePositionDepth(r),
          postA(r),
          postB(r),
          blurHalf(r),
          blurQuarter(r),
          blurEighth(r),
          materialProgram(r),
          corruptionProgram(r),
          loadingProgram(r),
          overlayProgram(r),
          blurPass(r),
          tintPass(r),
          sharpenPass(r),
          antiAliasPass(r),
          reflectionPass(r),
          bendPass(r),
          filmPass(r),
          blitProgram(r),
          wrapLinearSampler(r),
          clampLinearSampler(r),
          rasterState(r),
          opaqueBlend(r),
          alphaBlend(r)
    {
    }

    DepthBuffer sceneDepth;
    RenderTarget sceneColour, sceneNormal, scenePositionDepth, postA, postB;
    RenderTarget blurHalf, blurQuarter, blurEighth;
    // The three blur levels followed by a null entry. build creates only the first three, and the
    // post chain receives the whole array.
    RenderTarget* blurList[4] = {&blurHalf, &blurQuarter, &blurEighth, nullptr};

    ShaderProgram materialProgram, corruptionProgram, loadingProgram, overlayProgram;
    ComputeShader blurPass, tintPass, sharpenPass, antiAliasPass, reflectionPass, bendPass,
        filmPass;
    ShaderProgram blitProgram;
    // Made in build after compilation, since each quad takes a program's vertex stage.
    std::unique_ptr<FullScreenQuad> blitQuad, overlayQuad;

    std::unique_ptr<BlendTexture> titleCard;
    // Points into titleCard and is valid only while titleCard lives.
    GpuTexture* titleCardTexture = nullptr;  // owned by titleCard

    Sampler wrapLinearSampler, clampLinearSampler;
    RasterState rasterState;
    BlendState opaqueBlend, alphaBlend;

    // Holds pointers to most members above, so destroy resets it first.
    std::unique_ptr<FrameComposer> composer;
};

namespace {

// Every program compiles both pixel and vertex stages from one source. Compute passes use the
// "main" entry point.
void compileProgram(ShaderProgram& program, const ShaderText& text)
{
    program.compile(text.text, text.length, StagePixel | StageVertex, text.fileName);
}

void compilePass(ComputeShader& pass, const ShaderText& text)
{
    pass.compile(text.text, text.length, "main", text.fileName);
}

}  // namespace

ShowEngine::ShowEngine(Renderer* renderer) : renderer_(renderer) {}

ShowEngine::~ShowEngine()
{
    destroy();
}

bool ShowEngine::build()
{
    gpu_ = std::make_unique<Gpu>(renderer_);
    Gpu& g = *gpu_;
    // The generated content depends on the scene generator's sequence from
    // its start, and the chain on the camera drawn last: a build starts both
    // afresh, so every build (not only a process's first) makes the same show.
    sceneRandom().seed(1);
    // Resetting the camera and parameters makes the chain start from the same state as a first
    // run.
    cameraState() = CameraState{};
    parameters_ = FrameParameters{};

    // Targets use the render size from renderSize; the loading frame and final output use the
    // window size.
    renderSize_ = korvo::renderSize(renderer_->width(), renderer_->height());
    const std::uint32_t w = renderSize_.width, h = renderSize_.height;
    const std::uint32_t targetFlags = GpuTexture::FlagUnorderedAccess;
    // Each create is written before `&& targets`, so every target is still attempted after a
    // failure. Putting `targets &&` first would short-circuit and skip the remaining targets.
    bool targets = g.sceneDepth.create(w, h, FormatR24G8Typeless,
                                       DepthBuffer::FlagDepthShaderResource, nullptr);
    for (RenderTarget* target :
         {&g.sceneColour, &g.sceneNormal, &g.scenePositionDepth, &g.postA, &g.postB})
        targets = target->create(w, h, FormatR32G32B32A32Float, targetFlags) && targets;
    const std::array<Size, 3> blur = blurSizes(renderSize_);
    for (int i = 0; i < 3; ++i)
        targets = g.blurList[i]->create(blur[i].width, blur[i].height, FormatR32G32B32A32Float,
                                        targetFlags) &&
                  targets;
    // Without its targets every frame would come out black: stop here.
    if (!targets) return false;

    compileProgram(g.materialProgram, shaders::sceneProgram);
    compileProgram(g.corruptionProgram, shaders::corruptionProgram);
    compileProgram(g.loadingProgram, shaders::loadingProgram);
    compileProgram(g.overlayProgram, shaders::overlayProgram);
    compilePass(g.blurPass, shaders::blurPass);
    compilePass(g.tintPass, shaders::tintPass);
    compilePass(g.sharpenPass, shaders::sharpenPass);
    compilePass(g.antiAliasPass, shaders::antiAliasPass);
    compilePass(g.reflectionPass, shaders::reflectionPass);
    compilePass(g.bendPass, shaders::bendPass);
    compilePass(g.filmPass, shaders::filmPass);
    compileProgram(g.blitProgram, shaders::blitProgram);

    g.blitQuad = std::make_unique<FullScreenQuad>(renderer_, g.blitProgram.vertexStage());
    g.blitQuad->create();
    g.overlayQuad = std::make_unique<FullScreenQuad>(renderer_, g.overlayProgram.vertexStage());
    g.overlayQuad->create();

    // Generated before any scene, matching the build order scenes.h describes.
    g.titleCard = buildTitleCard();
    g.titleCardTexture = g.titleCard->createTexture(renderer_);

    // Eight loading frames: before the first scene and after each one.
    const std::array<float, 8> progress = loadingProgressValues();
    showLoadingFrame(progress[0]);
    for (std::size_t i = 0; i < kBuildOrder.size(); ++i) {
        const int number = kBuildOrder[i];
        std::unique_ptr<Scene>& scene = scenes_[number - 1];
        // For example, i = 0 gives number 2, so scenes_[1] receives buildScene2's result, and
        // progress[1] is shown after it.
        scene = kSceneBuilders[number - 1]();
        ShaderProgram& program = number == 7 ? g.corruptionProgram : g.materialProgram;
        // Scene 7 is prepared with the corruption program's vertex stage; all others use the
        // material program's.
        scene->root()->prepare(renderer_, program.vertexStage());
        showLoadingFrame(progress[i + 1]);
    }

    g.wrapLinearSampler.create(wrapLinearSamplerDescription());
    g.clampLinearSampler.create(clampLinearSamplerDescription());
    g.rasterState.create(RasterDescription{});
    g.opaqueBlend.create(opaqueBlendDescription());
    g.alphaBlend.create(alphaBlendDescription());
    // The renderer keeps this pointer, which is why releaseStates clears it before replacing the
    // state.
    renderer_->setRasterState(&g.rasterState);

    PostChainObjects objects{};
    objects.sceneColour = &g.sceneColour;
    objects.scenePositionDepth = &g.scenePositionDepth;
    objects.sceneNormal = &g.sceneNormal;
    objects.postA = &g.postA;
    objects.postB = &g.postB;
    objects.blurList = g.blurList;
    objects.reflectionPass = &g.reflectionPass;
    objects.antiAliasPass = &g.antiAliasPass;
    objects.blurPass = &g.blurPass;
    objects.tintPass = &g.tintPass;
    objects.sharpenPass = &g.sharpenPass;
    objects.filmPass = &g.filmPass;
    objects.bendPass = &g.bendPass;
    objects.overlayProgram = &g.overlayProgram;
    objects.blitProgram = &g.blitProgram;
    objects.overlayQuad = g.overlayQuad.get();
    objects.blitQuad = g.blitQuad.get();
    objects.titleCardTexture = g.titleCardTexture;
    objects.clampLinearSampler = &g.clampLinearSampler;
    objects.wrapLinearSampler = &g.wrapLinearSampler;
    objects.opaqueBlend = &g.opaqueBlend;
    objects.alphaBlend = &g.alphaBlend;
    // The composer gets only pointers; the Gpu bundle keeps ownership.
    g.composer = std::make_unique<FrameComposer>(renderer_, objects);
    return true;
}

// Draws straight to the back buffer at window size and presents at once, so progress appears while
// build blocks between scenes.
void ShowEngine::showLoadingFrame(float progress)
{
    Gpu& g = *gpu_;
    const float width = static_cast<float>(renderer_->width());
    const float height = static_cast<float>(renderer_->height());
    renderer_->pumpAndClear();
    renderer_->bindBackBuffer();
    g.loadingProgram.setFloat("fProgress", progress);
    g.loadingProgram.setFloat2("v2Resolution", width, height);
    g.loadingProgram.bind();
    g.blitQuad->bind();
    g.blitQuad->draw();
    renderer_->present();
}

void ShowEngine::renderFrame(std::uint32_t ms, float timeMs)
{
    drawScene(ms, timeMs);
    composeFrame(ms, timeMs);
}

void ShowEngine::drawScene(std::uint32_t ms, float timeMs)
{
    Gpu& g = *gpu_;
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    renderer_->pumpAndClear(kBlack);

    // Depth is cleared to 1.0 every frame, while of the three colour targets only sceneColour is
    // cleared below.
    g.sceneDepth.clear(1.0f);
    RenderTarget* sceneTargets[3] = {&g.sceneColour, &g.scenePositionDepth, &g.sceneNormal};
    renderer_->setRenderTargets(sceneTargets, 3, &g.sceneDepth);
    renderer_->setViewport(0.0f, 0.0f, static_cast<float>(renderSize_.width),
                           static_cast<float>(renderSize_.height), 0.0f, 1.0f);
    // Position and normal targets keep what earlier frames drew where this
    // frame draws nothing.
    g.sceneColour.clear(0.0f, 0.0f, 0.0f, 1.0f);

    // Both scene programs get the wrap sampler each frame, since the entry decides which one
    // draws.
    g.materialProgram.setSampler("smpWrap", &g.wrapLinearSampler);
    g.corruptionProgram.setSampler("smpWrap", &g.wrapLinearSampler);

    // Runs before the uniforms are set, so fCorruptionDistance reflects this frame's time.
    updateCorruption(timeMs, parameters_);
    const Vector3& centre = FrameParameters::kCorruptionCentre;
    g.corruptionProgram.setFloat3("v3CorruptionCenter", centre.x, centre.y, centre.z);
    g.corruptionProgram.setFloat("fCorruptionDistance", parameters_.corruptionDistance);
    g.corruptionProgram.setFloat("fCorruptionDistortion", FrameParameters::kCorruptionDistortion);
    g.corruptionProgram.setFloat("fCorruptionDistortionScale",
                                 FrameParameters::kCorruptionDistortionScale);
    g.corruptionProgram.setFloat("fCorruptionVertexDisplacement",
                                 FrameParameters::kCorruptionVertexDisplacement);
    g.corruptionProgram.setFloat("fCorruptionNormalMap", FrameParameters::kCorruptionNormalMap);

    ActiveEntry active = chooseActiveEntry(ms, parameters_);
    // Stays 0 when no entry is active, so such a frame records no scene.
    lastScene_ = 0;
    if (active.entry != nullptr) {
        ShaderProgram* program = active.entry->program == SceneProgram::Corruption
                                     ? &g.corruptionProgram
                                     : &g.materialProgram;
        Matrix4x4 parent;
        identity(&parent);
        // Scene numbers are 1-based: an entry for scene 3 draws scenes_[2], starting from an
        // identity parent transform.
        scenes_[active.entry->scene - 1]->root()->render(active.progress, &parent, renderer_,
                                                         program);
        lastScene_ = active.entry->scene;
    }
}

void ShowEngine::composeFrame(std::uint32_t ms, float timeMs)
{
    Gpu& g = *gpu_;
    renderer_->bindBackBuffer();

    ChainFrame frame{};
    frame.ms = ms;
    frame.timeMs = timeMs;
    frame.parameters = &parameters_;
    // The reflection pass projects with the camera that drew last (kept when
    // no scene was drawn).
    frame.camera = &cameraState();
    // The window size, not the render size, since the chain writes the back buffer.
    frame.windowWidth = renderer_->width();
    frame.windowHeight = renderer_->height();
    g.composer->compose(frame);
}

// Steps updateCorruption and chooseActiveEntry at t = 0, frameMs, 2 * frameMs and so on while t <
// ms, rebuilding the parameters without drawing. For example, ms = 100 and frameMs = 40 steps at
// 0, 40 and 80.
void ShowEngine::replayTimeline(std::uint32_t ms, std::uint32_t frameMs)
{
    // A step of 0 would never advance t, so it becomes 1.
    if (frameMs == 0) frameMs = 1;
    for (std::uint32_t t = 0; t < ms; t += frameMs) {
        updateCorruption(static_cast<float>(t), parameters_);
        chooseActiveEntry(t, parameters_);
    }
}

// drawScene never clears the position and normal targets, so they are cleared here to drop earlier
// frames' data. The CPU state is reset even when there is no Gpu bundle.
void ShowEngine::resetHistory()
{
    parameters_ = FrameParameters{};
    cameraState() = CameraState{};
    lastScene_ = 0;
    if (!gpu_) return;
    gpu_->scenePositionDepth.clear(0.0f, 0.0f, 0.0f, 0.0f);
    gpu_->sceneNormal.clear(0.0f, 0.0f, 0.0f, 0.0f);
}

void ShowEngine::advanceTimeline(std::uint32_t ms, float timeMs)
{
    // The same update order drawScene uses, without drawing.
    updateCorruption(timeMs, parameters_);
    chooseActiveEntry(ms, parameters_);
}

void ShowEngine::releaseStates()
{
    if (!gpu_) return;
    // The renderer keeps pointers to the states it was given.
    renderer_->setBlendState(nullptr);
    renderer_->setRasterState(nullptr);
    // With the renderer no longer pointing at them, the states are replaced by freshly constructed
    // ones.
    gpu_->opaqueBlend = BlendState(renderer_);
    gpu_->alphaBlend = BlendState(renderer_);
    gpu_->rasterState = RasterState(renderer_);
}

void ShowEngine::destroy()
{
    // After the first call gpu_ is null, so the destructor's call does nothing following an
    // explicit destroy.
    if (!gpu_) return;
    releaseStates();
    Gpu& g = *gpu_;
    g.composer.reset();
    // Members are destroyed in reverse declaration order by the destructor;
    // the quads go first, explicitly, as they refer to the programs' stages.
    g.overlayQuad.reset();
    g.blitQuad.reset();
    // The remaining members go in the Gpu destructor, in reverse declaration order.
    gpu_.reset();
}

}  // namespace korvo
