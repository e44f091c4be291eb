// Test fixture for drawing scenes headless on llvmpipe: the GPU tests'
// renderer (one per test suite), and per test the three scene targets
// (colour, position with camera distance, normal; RGBA32F) with a depth
// buffer and the wrapping sampler the scene programs read their textures with.
#pragma once

#include <cstdint>

#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "tests/renderer/gpu_fixture.h"

namespace korvo {

class HeadlessSceneTest : public testing::GpuTest {
protected:
    static constexpr std::uint32_t kWidth = 160, kHeight = 90;

    void SetUp() override
    {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        for (RenderTarget& target : targets)
            ASSERT_TRUE(target.create(kWidth, kHeight, FormatR32G32B32A32Float, 0));
        ASSERT_TRUE(depth.create(kWidth, kHeight, 0, 0, nullptr));
        ASSERT_TRUE(sampler.create(wrapLinearSamplerDescription()));
    }

    // Draws into the three targets over their whole size with a cleared
    // depth buffer; `program` samples with the wrapping sampler. The colour
    // targets keep what they hold: callers clear what they check.
    void bindTargets(ShaderProgram& program)
    {
        RenderTarget* bound[] = {&targets[0], &targets[1], &targets[2]};
        renderer_->setRenderTargets(bound, 3, &depth);
        renderer_->setViewport(0, 0, float(kWidth), float(kHeight));
        depth.clear(1.0f);
        program.setSampler("smpWrap", &sampler);
    }

    RenderTarget targets[3] = {RenderTarget(renderer_), RenderTarget(renderer_),
                               RenderTarget(renderer_)};
    DepthBuffer depth{renderer_};
    Sampler sampler{renderer_};
};

}  // namespace korvo
