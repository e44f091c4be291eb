// GPU resources: texel sizes, texture creation with its views and flags,
// CPU uploads, clears (a depth clear read back through OpenGL with its
// stencil), and the back buffer's clear and read-back.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "renderer/formats.h"
#include "renderer/gl/gl_objects.h"

namespace korvo {
namespace {

using testing::GpuTest;

// Each case covers an inclusive range of format codes that must all report the same texel size;
// the rows that expect 0 require every code outside the listed sizes, up to 200, to be reported as
// zero rather than failing.
TEST(Formats, BytesPerPixel)
{
    struct Case {
        std::uint32_t first, last, bytes;
    };
    const Case cases[] = {{1, 4, 16},  {5, 8, 12}, {15, 18, 8}, {27, 32, 4}, {39, 39, 4},
                          {41, 43, 4}, {0, 0, 0},  {9, 14, 0},  {40, 40, 0}, {44, 200, 0}};
    for (const Case& c : cases)
        for (std::uint32_t f = c.first; f <= c.last; ++f) EXPECT_EQ(bytesPerPixel(f), c.bytes) << f;
}

class ResourceTest : public GpuTest {};

TEST_F(ResourceTest, SampledOnlyTextureFromImageData)
{
    // 5 x 3 texels at 4 bytes each is 60 bytes; i * 7 wraps through the uint8_t cast, so
    // neighbouring bytes differ and a swapped or shifted byte would break the comparison.
    std::vector<std::uint8_t> image(5 * 3 * 4);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i * 7);
    GpuTexture texture(renderer());
    // With flags 0 the texture is only sampled, so it gets a shader-resource view and no
    // render-target or unordered-access view.
    ASSERT_TRUE(texture.create(5, 3, FormatR8G8B8A8Unorm, 0, image.data()));
    EXPECT_NE(texture.shaderResourceView(), nullptr);
    EXPECT_EQ(texture.renderTargetView(), nullptr);
    EXPECT_EQ(texture.getUnorderedAccessView(), nullptr);
    EXPECT_EQ(texture.getWidth(), 5u);
    EXPECT_EQ(texture.getHeight(), 3u);
    EXPECT_EQ(texture.getDepth(), 1u);
    std::vector<std::uint8_t> back(image.size());
    ASSERT_TRUE(texture.readBack(back.data(), back.size()));
    EXPECT_EQ(back, image);
    // A destination one byte short of the texture's 60 bytes is refused as a whole.
    EXPECT_FALSE(texture.readBack(back.data(), back.size() - 1));

    // Not CPU-writable: upload leaves it alone; neither does a UAV clear.
    std::vector<std::uint8_t> other(image.size(), 9);
    texture.upload(other.data());
    texture.clearUnorderedAccess(1, 1, 1, 1);
    // After the refused upload and clear, the texels must still be the original pattern.
    ASSERT_TRUE(texture.readBack(back.data(), back.size()));
    EXPECT_EQ(back, image);
}

TEST_F(ResourceTest, CpuWritableTextureTakesUploads)
{
    GpuTexture texture(renderer());
    // No initial data is passed; the texture has 3 x 2 texels of four floats each, which is 24
    // floats for the upload.
    ASSERT_TRUE(texture.create(3, 2, FormatR32G32B32A32Float, GpuTexture::FlagCpuWrite, nullptr));
    std::vector<float> texels(3 * 2 * 4);
    // The values run from -4.5 in steps of 1, so the float round trip must keep both negative and
    // fractional values.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = float(i) - 4.5f;
    texture.upload(texels.data());
    EXPECT_EQ(readFloats(texture), texels);
}

TEST_F(ResourceTest, CreationFlagsAndRefusals)
{
    RenderTarget target(renderer());
    // A render target asked for unordered access ends up with all three views.
    ASSERT_TRUE(target.create(4, 4, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess));
    EXPECT_NE(target.shaderResourceView(), nullptr);
    EXPECT_NE(target.renderTargetView(), nullptr);
    EXPECT_NE(target.getUnorderedAccessView(), nullptr);

    struct Case {
        const char* what;
        std::uint32_t width, height, format, flags;
    };
    // Each case must make create return false, whether the size is zero, the format code is
    // unknown, the flags combine CPU writes with render-target use, or the width is 1 << 20.
    const Case refused[] = {
        {"empty", 0, 4, FormatR32G32B32A32Float, 0},
        {"unknown format", 4, 4, 10, 0},
        {"CPU-writable render target", 4, 4, FormatR8G8B8A8Unorm,
         GpuTexture::FlagCpuWrite | GpuTexture::FlagRenderTarget},
        {"too large", 1u << 20, 4, FormatR8G8B8A8Unorm, 0},
    };
    for (const Case& c : refused) {
        GpuTexture t(renderer());
        EXPECT_FALSE(t.create(c.width, c.height, c.format, c.flags, nullptr)) << c.what;
    }
}

TEST_F(ResourceTest, ClearsOfRenderTargetAndUnorderedAccessView)
{
    RenderTarget target(renderer());
    // A 2 x 2 float target reads back as 16 floats, so texel 3 starts at index 12 and its alpha is
    // at index 15.
    makeTarget(target, 2, 2);
    target.clear(1, 2, 3, 4);
    std::vector<float> t = readFloats(target);
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[15], 4.0f);
    // The unordered-access clear overwrites the whole target, from the first red at index 0 to the
    // last alpha at index 15.
    target.clearUnorderedAccess(-1, -2, -3, -4);
    t = readFloats(target);
    EXPECT_EQ(t[0], -1.0f);
    EXPECT_EQ(t[15], -4.0f);
}

TEST_F(ResourceTest, DepthBufferReportsNoSize)
{
    DepthBuffer depth(renderer());
    // A colour format is passed here and creation still succeeds, yet the buffer reports width and
    // height 0 and depth 1.
    ASSERT_TRUE(depth.create(8, 8, FormatR32G32B32A32Float, 0, nullptr));
    EXPECT_EQ(depth.getWidth(), 0u);
    EXPECT_EQ(depth.getHeight(), 0u);
    EXPECT_EQ(depth.getDepth(), 1u);
    EXPECT_NE(depth.depthStencilView(), nullptr);
    EXPECT_EQ(depth.shaderResourceView(), nullptr);  // not asked to be readable
    EXPECT_EQ(depth.getUnorderedAccessView(), nullptr);
}

TEST_F(ResourceTest, DepthClearSetsTheClampedDepthAndKeepsTheStencil)
{
    DepthBuffer depth(renderer());
    // FormatUnknown is accepted; the GL texture name behind the depth-stencil view is then used
    // directly.
    ASSERT_TRUE(depth.create(4, 2, FormatUnknown, 0, nullptr));
    const GLuint name = depth.depthStencilView()->texture;
    // Depth 0.5 and stencil 0x5a everywhere, through a framebuffer of its own.
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, name, 0);
    // The depth-stencil attachment is cleared in a single call, with depth 0.5 and stencil 0x5a.
    glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 0.5f, 0x5a);
    glDeleteFramebuffers(1, &framebuffer);

    struct Case {
        float value, expected;
    } const cases[] = {{0.25f, 0.25f}, {1, 1}, {-2, 0}, {3, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        depth.clear(c.value);
        std::vector<GLuint> texels(4 * 2, 0);
        // GL_UNSIGNED_INT_24_8 packs depth into the upper 24 bits and stencil into the low 8. For
        // example, depth 1 with stencil 0x5a reads as (0xffffff << 8) | 0x5a.
        glGetTextureImage(name, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                          GLsizei(texels.size() * sizeof(GLuint)), texels.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (GLuint t : texels) {
            EXPECT_EQ(t & 0xffu, 0x5au) << "the stencil is kept";
            // 0xffffff is the largest 24-bit depth, so dividing by it maps the stored value back
            // to [0, 1]; 1e-6 is far wider than one 24-bit step.
            EXPECT_NEAR(double(t >> 8) / 0xffffff, c.expected, 1e-6);
        }
    }
}

TEST_F(ResourceTest, BackBufferClearAndReadBack)
{
    // 0.5 in an 8-bit channel is 127.5, which reads back as 128.
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    renderer()->pumpAndClear(colour);
    renderer()->present();
    // The buffer holds 16 x 8 pixels at four bytes each, and that is the exact size readBackBuffer
    // accepts.
    std::vector<std::uint8_t> pixels(16 * 8 * 4);
    ASSERT_TRUE(renderer()->readBackBuffer(pixels.data(), pixels.size()));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i + 0], 255);
        ASSERT_EQ(pixels[i + 1], 128);
        ASSERT_EQ(pixels[i + 2], 0);
        ASSERT_EQ(pixels[i + 3], 255);
    }
    // With no colour given the clear leaves red 0 and alpha 255, and no present is needed before
    // this read-back.
    renderer()->pumpAndClear();
    ASSERT_TRUE(renderer()->readBackBuffer(pixels.data(), pixels.size()));
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3], 255);
    // A destination four bytes larger than the back buffer is refused.
    EXPECT_FALSE(renderer()->readBackBuffer(pixels.data(), pixels.size() + 4));
    EXPECT_FALSE(renderer()->quitRequested());
    // The fixture runs without a window, so no quit request can arrive.
    EXPECT_FALSE(renderer()->hasWindow());
}

}  // namespace
}  // namespace korvo
