// A headless renderer for GPU tests (Mesa's llvmpipe through EGL on Linux,
// the system's Direct3D 11 adapter under Windows), and helpers to read
// results back. Each test suite gets its own renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/renderer.h"
#include "renderer/resources.h"

namespace korvo::testing {

class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { createRenderer(16, 8); }

    // The suite's renderer with a back buffer of this size; a suite of
    // another size hides SetUpTestSuite with its own call.
    static void createRenderer(std::uint32_t width, std::uint32_t height)
    {
        renderer_ = new Renderer;
        DisplaySettings settings;
        settings.width = width;
        settings.height = height;
        settings.headless = 1;
        if (!renderer_->create(settings)) reason_ = renderer_->failureReason();
    }

    static void TearDownTestSuite()
    {
        delete renderer_;
        renderer_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(renderer_->device(), nullptr) << "no headless renderer: " << reason_;
    }

    static Renderer* renderer() { return renderer_; }

    // A float render target usable as render target, texture and compute output.
    static void makeTarget(RenderTarget& target, std::uint32_t width, std::uint32_t height)
    {
        ASSERT_TRUE(target.create(width, height, FormatR32G32B32A32Float,
                                  GpuTexture::FlagUnorderedAccess, nullptr));
    }

    static std::vector<float> readFloats(const GpuTexture& texture)
    {
        std::vector<float> texels(std::size_t(texture.getWidth()) * texture.getHeight() * 4);
        EXPECT_TRUE(texture.readBack(texels.data(), texels.size() * sizeof(float)));
        return texels;
    }

    static inline Renderer* renderer_ = nullptr;
    static inline std::string reason_;
};

}  // namespace korvo::testing
