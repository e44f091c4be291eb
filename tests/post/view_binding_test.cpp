// Direct3D 11: the blit and the title-card overlay leave no texture bound to
// the pixel stage, so the next frame's passes may write their targets as
// unordered-access views without the runtime unbinding (and the debug layer
// warning about) a view still bound for reading.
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

}  // namespace
}  // namespace korvo
