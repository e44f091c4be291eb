/*
 * Brings up a headless renderer and compiles every post-processing compute pass and full-screen
 * program from the embedded shader texts, then creates the quads, samplers and blend states;
 * create stops at the first failure and leaves a reason in failure. The free helpers put reference
 * images on the GPU as RGBA32F textures or cleared targets, and read textures or the RGBA8 back
 * buffer back as float images. PostChainTargets::create uploads the fixture reflection scene at
 * the render size and allocates the ping-pong and blur targets. objects then hands out raw
 * pointers into those targets and into a PostGpu, so both must outlive what it returns.
 */
#include "post_gpu.h"

#include <array>
#include <vector>

#include "renderer/shaders/post_shaders.h"

namespace korvo {

bool PostGpu::create(std::uint32_t windowWidth, std::uint32_t windowHeight)
{
    DisplaySettings settings;
    settings.width = windowWidth;
    settings.height = windowHeight;
    settings.windowStyle = Windowed;
    // No visible window: results are read back from textures or the back buffer instead of being
    // presented.
    settings.headless = 1;
    if (!renderer.create(settings)) {
        failure = "renderer: " + renderer.failureReason();
        return false;
    }
    // Pairs each member shader with its embedded text so one loop compiles all seven passes, each
    // with entry point main and the text's file name passed along.
    struct Pass {
        ComputeShader* shader;
        const ShaderText* text;
    };
    const Pass passes[] = {
        {&blurPass, &shaders::blurPass},
        {&tintPass, &shaders::tintPass},
        {&sharpenPass, &shaders::sharpenPass},
        {&antiAliasPass, &shaders::antiAliasPass},
        {&reflectionPass, &shaders::reflectionPass},
        {&bendPass, &shaders::bendPass},
        {&filmPass, &shaders::filmPass},
    };
    // The first pass that fails to compile ends create with its file name in failure; passes after
    // it stay uncompiled.
    for (const Pass& p : passes) {
        if (!p.shader->compile(p.text->text, p.text->length, "main", p.text->fileName)) {
            failure = std::string("compile failed: ") + p.text->fileName;
            return false;
        }
    }
    struct Program {
        ShaderProgram* program;
        const ShaderText* text;
    };
    const Program programs[] = {
        {&loadingProgram, &shaders::loadingProgram},
        {&overlayProgram, &shaders::overlayProgram},
        {&blitProgram, &shaders::blitProgram},
    };
    for (const Program& p : programs) {
        // Each full-screen program builds both a pixel and a vertex stage from one text.
        if (!p.program->compile(p.text->text, p.text->length, StagePixel | StageVertex,
                                p.text->fileName)) {
            failure = std::string("compile failed: ") + p.text->fileName;
            return false;
        }
    }
    // The quads come after the programs: each was constructed around its program's vertex stage,
    // which is compiled by this point.
    if (!blitQuad.create() || !overlayQuad.create()) {
        failure = "full-screen quads";
        return false;
    }
    // The || chain short-circuits, so after the first failure the later samplers or blend states
    // are not created.
    if (!clampLinearSampler.create(clampLinearSamplerDescription()) ||
        !wrapLinearSampler.create(wrapLinearSamplerDescription()) ||
        !opaqueBlend.create(opaqueBlendDescription()) ||
        !alphaBlend.create(alphaBlendDescription())) {
        failure = "samplers or blend states";
        return false;
    }
    return true;
}

std::unique_ptr<GpuTexture> makeTexture(Renderer& renderer, const reference::Image& image)
{
    auto texture = std::make_unique<GpuTexture>(&renderer);
    // image.data() supplies width*height F4 texels, four floats each, matching the RGBA32F layout;
    // flag 0 asks for no unordered access.
    texture->create(image.width, image.height, FormatR32G32B32A32Float, 0, image.data());
    return texture;
}

std::unique_ptr<RenderTarget> makeTarget(Renderer& renderer, int width, int height,
                                         reference::F4 fill)
{
    auto target = std::make_unique<RenderTarget>(&renderer);
    // The unordered-access flag lets compute passes write the target through gOutputBuffer; the
    // clear below goes through that view.
    target->create(width, height, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess);
    target->clearUnorderedAccess(fill.r, fill.g, fill.b, fill.a);
    return target;
}

reference::Image readBack(const GpuTexture& texture)
{
    // Sizing the image from the texture makes the byte count match: a 32x18 texture gives 576
    // texels, 576 * 16 = 9216 bytes.
    reference::Image image(int(texture.getWidth()), int(texture.getHeight()));
    texture.readBack(image.texels.data(), image.texels.size() * sizeof(reference::F4));
    return image;
}

reference::Image readBackBuffer(const Renderer& renderer)
{
    int width = int(renderer.width()), height = int(renderer.height());
    // Four bytes per pixel, one per channel; the size_t cast keeps the product out of int
    // arithmetic.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    renderer.readBackBuffer(pixels.data(), pixels.size());
    reference::Image image(width, height);
    for (std::size_t i = 0; i < image.texels.size(); ++i)
        for (int c = 0; c < 4; ++c) image.texels[i][c] = pixels[i * 4 + c] / 255.0f;
    return image;
}

void PostChainTargets::create(PostGpu& gpu, std::uint32_t windowWidth, std::uint32_t windowHeight)
{
    // The chain works at the render size derived from the window, not at the window size, so the
    // scene and every target below use w x h.
    render = renderSize(windowWidth, windowHeight);
    const int w = int(render.width), h = int(render.height);
    scene = reference::reflectionScene(w, h);
    sceneColour = makeTexture(gpu.renderer, scene.colour);
    scenePositionDepth = makeTexture(gpu.renderer, scene.positionDepth);
    sceneNormal = makeTexture(gpu.renderer, scene.normal);
    postA = makeTarget(gpu.renderer, w, h);
    postB = makeTarget(gpu.renderer, w, h);
    // blurSizes yields three sizes for the blur chain; each gets its own target and an entry in
    // blurList.
    const std::array<Size, 3> sizes = blurSizes(render);
    for (int i = 0; i < 3; ++i) {
        blur[i] = makeTarget(gpu.renderer, int(sizes[i].width), int(sizes[i].height));
        blurList[i] = blur[i].get();
    }
    // The fourth entry stays null as the list's end marker.
    blurList[3] = nullptr;
    // The camera copies the matrices and position the fixture scene was projected with, so the
    // chain's reflection lines up with the uploaded position and normal targets.
    camera.projection = scene.params.projection;
    camera.view = scene.params.view;
    camera.position = {scene.params.cameraPosition.x, scene.params.cameraPosition.y,
                       scene.params.cameraPosition.z};
}

PostChainObjects PostChainTargets::objects(PostGpu& gpu, TextureResource* titleCard) const
{
    // Value-initialised so any member not set below stays null; every pointer set refers into this
    // object or into gpu, neither of which the result owns.
    PostChainObjects o{};
    o.sceneColour = sceneColour.get();
    o.scenePositionDepth = scenePositionDepth.get();
    o.sceneNormal = sceneNormal.get();
    o.postA = postA.get();
    o.postB = postB.get();
    o.blurList = blurList;
    o.reflectionPass = &gpu.reflectionPass;
    o.antiAliasPass = &gpu.antiAliasPass;
    o.blurPass = &gpu.blurPass;
    o.tintPass = &gpu.tintPass;
    o.sharpenPass = &gpu.sharpenPass;
    o.filmPass = &gpu.filmPass;
    o.bendPass = &gpu.bendPass;
    o.overlayProgram = &gpu.overlayProgram;
    o.blitProgram = &gpu.blitProgram;
    o.overlayQuad = &gpu.overlayQuad;
    o.blitQuad = &gpu.blitQuad;
    o.titleCardTexture = titleCard;
    o.clampLinearSampler = &gpu.clampLinearSampler;
    o.wrapLinearSampler = &gpu.wrapLinearSampler;
    o.opaqueBlend = &gpu.opaqueBlend;
    o.alphaBlend = &gpu.alphaBlend;
    return o;
}

}  // namespace korvo
