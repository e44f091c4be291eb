// Direct3D 11 state around the frame chain: the blit and the title-card
// overlay leave no texture bound to the pixel stage, so the next frame's
// passes may write their targets as unordered-access views without the
// runtime unbinding (and the debug layer warning about) a view still bound
// for reading; and blend and raster state objects are made with their
// states, never while a frame is drawn.
#include <memory>
#include <vector>

#include <d3d11.h>
#include <gtest/gtest.h>

#include "post_gpu.h"
#include "renderer/d3d11/device.h"
#include "show/frame_composition.h"

namespace korvo {
namespace {

std::vector<int> boundPixelViews(Renderer& renderer)
{
    ID3D11ShaderResourceView* views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    renderer.device()->context()->PSGetShaderResources(0, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT,
                                                       views);
    std::vector<int> slots;
    for (int i = 0; i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        if (!views[i]) continue;
        slots.push_back(i);
        views[i]->Release();
    }
    return slots;
}

TEST(ViewBinding, BlitAndOverlayUnbindTheirTexture)
{
    constexpr std::uint32_t kWidth = 64, kHeight = 40;
    PostGpu gpu;
    ASSERT_TRUE(gpu.create(kWidth, kHeight)) << gpu.failure;
    PostChainTargets targets;
    targets.create(gpu, kWidth, kHeight);
    std::vector<std::uint8_t> card(16 * 8 * 4, 200);
    GpuTexture titleCard(&gpu.renderer);
    ASSERT_TRUE(titleCard.create(16, 8, FormatR8G8B8A8Unorm, 0, card.data()));
    FrameComposer composer(&gpu.renderer, targets.objects(gpu, &titleCard));
    FrameParameters parameters;
    parameters.blend = 1.0f;
    const ChainFrame frame{31000, 31000.0f, &parameters, &targets.camera, kWidth, kHeight};

    composer.overlay(frame);  // the title card is shown at 31 s
    EXPECT_EQ(boundPixelViews(gpu.renderer), std::vector<int>{}) << "after the overlay";
    composer.bindBackBuffer();
    composer.blit(frame);
    EXPECT_EQ(boundPixelViews(gpu.renderer), std::vector<int>{}) << "after the blit";
}

TEST(ViewBinding, StateObjectsAreMadeWithTheirStatesNotWhileDrawing)
{
    PostGpu gpu;  // makes the show's two blend states
    ASSERT_TRUE(gpu.create(64, 40)) << gpu.failure;
    RasterState wireframe(&gpu.renderer);
    RasterDescription description;
    description.fillMode = FillWireframe;
    ASSERT_TRUE(wireframe.create(description));
    const std::uint32_t made = gpu.renderer.device()->stateObjectsMade();
    EXPECT_GE(made, 3u);

    const BlendState* blends[] = {&gpu.alphaBlend, &gpu.opaqueBlend, nullptr};
    for (const BlendState* blend : blends) gpu.renderer.setBlendState(blend);
    const RasterState* rasters[] = {&wireframe, nullptr};
    for (const RasterState* raster : rasters) gpu.renderer.setRasterState(raster);
    EXPECT_EQ(gpu.renderer.device()->stateObjectsMade(), made);
}

}  // namespace
}  // namespace korvo
