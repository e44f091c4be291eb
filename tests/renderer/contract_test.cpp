// The renderer's contract, the same cases on every backend: OpenGL on
// llvmpipe through EGL, Direct3D 11 under Wine (tests/platform/windows).
// Clears and read-back of exact pixels, the blit program drawn into the back
// buffer, texture and render-target round-trips, variables, textures and
// samplers set by name, meshes with depth test, blending and culling. The
// shaders here stay within what every HLSL compiler we meet accepts: no
// ternary operator, no calls of user functions, no trigonometry, no compute
// stage (Wine's compiler refuses those; the GL-only cases are in
// draw_test.cpp and shader_test.cpp).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/resources.h"
#include "renderer/shader.h"
#include "renderer/shaders/post_shaders.h"
#include "gpu_fixture.h"

namespace korvo {
namespace {

// An 8 x 4 back buffer, blending, culling and target reset before each case.
class RendererContract : public testing::GpuTest {
protected:
    static void SetUpTestSuite() { createRenderer(8, 4); }

    void SetUp() override
    {
        GpuTest::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(renderer_->hasWindow());
        renderer_->setBlendState(nullptr);
        renderer_->setRasterState(nullptr);
        renderer_->bindBackBuffer(nullptr);
    }
};

std::vector<std::uint8_t> readBackBuffer(const Renderer& renderer)
{
    std::vector<std::uint8_t> pixels(std::size_t(renderer.width()) * renderer.height() * 4);
    EXPECT_TRUE(renderer.readBackBuffer(pixels.data(), pixels.size()));
    return pixels;
}

// An 8 x 4 picture whose texels all differ.
std::vector<std::uint8_t> testPicture()
{
    std::vector<std::uint8_t> texels(8 * 4 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = std::uint8_t(i * 7);
        texels[i + 1] = std::uint8_t(255 - i);
        texels[i + 2] = std::uint8_t(i * 3 + 11);
        texels[i + 3] = 255;
    }
    return texels;
}

SamplerDescription pointSampler()
{
    SamplerDescription d = clampLinearSamplerDescription();
    d.filter = FilterMinMagMipPoint;
    return d;
}

TEST_F(RendererContract, ClearAndReadBackGiveExactPixels)
{
    const float colour[4] = {1.0f, 0.0f, 0.2f, 0.6f};
    renderer_->pumpAndClear(colour);
    std::vector<std::uint8_t> pixels = readBackBuffer(*renderer_);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255);
        ASSERT_EQ(pixels[i + 1], 0);
        ASSERT_EQ(pixels[i + 2], 51);
        ASSERT_EQ(pixels[i + 3], 153);
    }
    renderer_->pumpAndClear();
    pixels = readBackBuffer(*renderer_);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3], 255);
    std::vector<std::uint8_t> wrongSize(pixels.size() - 4);
    EXPECT_FALSE(renderer_->readBackBuffer(wrongSize.data(), wrongSize.size()));
    renderer_->present();
}

TEST_F(RendererContract, BlitProgramReflectsItsNamesAndCopiesATextureExactly)
{
    ShaderProgram blit(renderer_);
    ASSERT_TRUE(blit.compile(shaders::blitProgram.text, shaders::blitProgram.length,
                             StagePixel | StageVertex, "blit"));
    const ShaderReflection* vs = blit.vertexStage()->reflection();
    const ShaderReflection* ps = blit.pixelStage()->reflection();
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(vs->constantBufferSize, 16u);
    ASSERT_NE(vs->findVariable("v2Sizes"), nullptr);
    EXPECT_EQ(vs->findVariable("v2Sizes")->offset, 0u);
    EXPECT_EQ(vs->findVariable("v2Sizes")->size, 8u);
    ASSERT_NE(vs->findVariable("fBlend"), nullptr);
    EXPECT_EQ(vs->findVariable("fBlend")->offset, 8u);
    EXPECT_NE(ps->findBinding("texInput", ShaderReflection::BindingKind::Texture), nullptr);
    EXPECT_NE(ps->findBinding("smp", ShaderReflection::BindingKind::Sampler), nullptr);
    EXPECT_EQ(ps->findBinding("texInput", ShaderReflection::BindingKind::Sampler), nullptr);

    const std::vector<std::uint8_t> picture = testPicture();
    GpuTexture texture(renderer_);
    ASSERT_TRUE(texture.create(8, 4, FormatR8G8B8A8Unorm, 0, picture.data()));
    Sampler sampler(renderer_);
    ASSERT_TRUE(sampler.create(pointSampler()));
    FullScreenQuad quad(renderer_, blit.vertexStage());
    ASSERT_TRUE(quad.create());

    struct Case {
        float sizeX, sizeY, blend;
    };
    for (const Case c : {Case{1, 1, 1}, Case{1, 1, 0.5f}, Case{0.5f, 1, 1}}) {
        renderer_->pumpAndClear();
        renderer_->bindBackBuffer(nullptr);
        blit.setFloat2("v2Sizes", c.sizeX, c.sizeY);
        blit.setFloat("fBlend", c.blend);
        blit.setTexture("texInput", &texture);
        blit.setSampler("smp", &sampler);
        blit.bind();
        quad.bind();
        quad.draw();
        const std::vector<std::uint8_t> pixels = readBackBuffer(*renderer_);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const std::size_t at = (std::size_t(y) * 8 + x) * 4;
                EXPECT_EQ(pixels[at + 3], 255);
                if (c.sizeX != 1) {
                    // Shrunk to half the width the picture covers columns
                    // 2..5, each pixel showing one of two texels (point
                    // sampling on their shared edge); black bars beside it.
                    if (x < 2 || x >= 6) {
                        EXPECT_EQ(pixels[at] + pixels[at + 1] + pixels[at + 2], 0) << x;
                        continue;
                    }
                    const std::size_t a = (std::size_t(y) * 8 + (x - 2) * 2) * 4, b = a + 4;
                    const bool isA = std::memcmp(&pixels[at], &picture[a], 3) == 0;
                    const bool isB = std::memcmp(&pixels[at], &picture[b], 3) == 0;
                    EXPECT_TRUE(isA || isB) << "at " << x << "," << y;
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    const int want = int(picture[at + k] * c.blend + 0.5f);
                    EXPECT_NEAR(pixels[at + k], want, c.blend == 1 ? 0 : 1)
                        << "blend " << c.blend << " at " << x << "," << y;
                }
            }
        }
    }
    blit.setTexture("texInput", nullptr);
}

// Two textures, two samplers and two variables, each found by name; the
// pixel stage shows which texture and factor were bound.
constexpr const char* kPick = R"(
cbuffer constants { float4 v4Scale; float fAdd; float3 v3Unused; };
Texture2D texFirst;
Texture2D texSecond;
SamplerState smpFirst;
SamplerState smpSecond;
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD; };
struct PSIn { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };
PSIn vs_main(VSIn i) { PSIn o; o.pos = float4(i.pos, 1); o.uv = float2(i.uv.x, 1 - i.uv.y); return o; }
float4 ps_main(PSIn i) : SV_TARGET
{
    return texFirst.Sample(smpFirst, i.uv) * v4Scale + texSecond.Sample(smpSecond, i.uv) + fAdd;
}
)";

TEST_F(RendererContract, VariablesTexturesAndSamplersAreSetByNameAndUnknownNamesIgnored)
{
    ShaderProgram pick(renderer_);
    ASSERT_TRUE(pick.compile(kPick, std::strlen(kPick), StagePixel | StageVertex, "pick"));
    PixelShader* ps = pick.pixelStage();
    const ShaderReflection* reflection = ps->reflection();
    ASSERT_NE(reflection, nullptr);
    EXPECT_EQ(ps->constantBufferSize(), 32u);
    EXPECT_EQ(reflection->findVariable("fAdd")->offset, 16u);
    EXPECT_EQ(reflection->findVariable("v3Unused")->offset, 20u);
    const auto* first = reflection->findBinding("texFirst", ShaderReflection::BindingKind::Texture);
    const auto* second =
        reflection->findBinding("texSecond", ShaderReflection::BindingKind::Texture);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->slot, second->slot);

    // Unknown names change neither the shadow copy nor the dirty flag.
    ps->flushConstants();
    ASSERT_FALSE(ps->constantsDirty());
    std::vector<std::uint8_t> before(ps->shadowConstants(), ps->shadowConstants() + 32);
    pick.setFloat("fMissing", 5.0f);
    pick.setFloat4("v4Nope", 1, 2, 3, 4);
    pick.setTexture("texMissing", nullptr);
    pick.setSampler("smpMissing", nullptr);
    EXPECT_FALSE(ps->constantsDirty());
    EXPECT_EQ(std::vector<std::uint8_t>(ps->shadowConstants(), ps->shadowConstants() + 32), before);

    // Two writes before a bind upload once, with the second value.
    const std::uint32_t uploads = ps->constantUploads();
    pick.setFloat4("v4Scale", 9, 9, 9, 9);
    pick.setFloat4("v4Scale", 0.5f, 0.25f, 1.0f, 0.0f);
    pick.setFloat("fAdd", 0.0f);

    const std::uint8_t red[4] = {200, 40, 100, 255};
    const std::uint8_t blue[4] = {0, 0, 60, 0};
    std::vector<std::uint8_t> redTexels, blueTexels;
    for (int i = 0; i < 32; ++i) {
        redTexels.insert(redTexels.end(), red, red + 4);
        blueTexels.insert(blueTexels.end(), blue, blue + 4);
    }
    GpuTexture redTexture(renderer_), blueTexture(renderer_);
    ASSERT_TRUE(redTexture.create(8, 4, FormatR8G8B8A8Unorm, 0, redTexels.data()));
    ASSERT_TRUE(blueTexture.create(8, 4, FormatR8G8B8A8Unorm, 0, blueTexels.data()));
    Sampler sampler(renderer_);
    ASSERT_TRUE(sampler.create(pointSampler()));
    pick.setTexture("texFirst", &redTexture);
    pick.setTexture("texSecond", &blueTexture);
    pick.setSampler("smpFirst", &sampler);
    pick.setSampler("smpSecond", &sampler);

    RenderTarget target(renderer_);
    ASSERT_TRUE(target.create(8, 4, FormatR32G32B32A32Float, 0));
    target.clear(0, 0, 0, 0);
    target.setAsTarget(nullptr);
    FullScreenQuad quad(renderer_, pick.vertexStage());
    ASSERT_TRUE(quad.create());
    pick.bind();
    EXPECT_EQ(ps->constantUploads(), uploads + 1);
    pick.bind();
    EXPECT_EQ(ps->constantUploads(), uploads + 1);
    quad.bind();
    quad.draw();

    std::vector<float> texels(8 * 4 * 4);
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    const float want[4] = {200 / 255.0f * 0.5f, 40 / 255.0f * 0.25f,
                           100 / 255.0f + 60 / 255.0f, 1.0f * 0.0f + 0.0f};
    for (std::size_t i = 0; i < texels.size(); i += 4)
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(texels[i + k], want[k], 1e-5f) << i << "," << k;

    // Swapping the textures by name swaps what is drawn.
    pick.setTexture("texFirst", &blueTexture);
    pick.setTexture("texSecond", &redTexture);
    pick.setFloat("fAdd", 0.125f);
    pick.bind();
    quad.draw();
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    EXPECT_NEAR(texels[0], 200 / 255.0f + 0.125f, 1e-5f);
    EXPECT_NEAR(texels[2], 60 / 255.0f + 100 / 255.0f + 0.125f, 1e-5f);
    EXPECT_NEAR(texels[3], 1.0f + 0.125f, 1e-5f);
    pick.setTexture("texFirst", nullptr);
    pick.setTexture("texSecond", nullptr);
}

TEST_F(RendererContract, CompileErrorsArePrintedAndLeaveTheStageEmpty)
{
    PixelShader stage(renderer_);
    ::testing::internal::CaptureStderr();
    const char* broken = "float4 ps_main() : SV_TARGET { return undeclared; }";
    EXPECT_FALSE(stage.compile(broken, ShaderStage::kZeroTerminated, "ps_main", "broken"));
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("korvo: shader broken (ps_main, ps_5_0) does not compile"),
              std::string::npos)
        << messages;
    EXPECT_FALSE(stage.isCompiled());
    EXPECT_EQ(stage.reflection(), nullptr);
    stage.setFloat("x", 1.0f);  // nothing to set; no crash
    stage.bind();

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(stage.compile(kPick, std::strlen(kPick), "no_such_entry", "pick"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no_such_entry"), std::string::npos);
    ShaderStage::clearStage(renderer_, ShaderKind::Pixel);
}

TEST_F(RendererContract, TexturesAndRenderTargetsRoundTrip)
{
    const std::vector<std::uint8_t> picture = testPicture();
    GpuTexture sampled(renderer_);
    ASSERT_TRUE(sampled.create(8, 4, FormatR8G8B8A8Unorm, 0, picture.data()));
    EXPECT_EQ(sampled.getWidth(), 8u);
    EXPECT_EQ(sampled.getDepth(), 1u);
    EXPECT_NE(sampled.shaderResourceView(), nullptr);
    EXPECT_EQ(sampled.renderTargetView(), nullptr);
    EXPECT_EQ(sampled.getUnorderedAccessView(), nullptr);
    std::vector<std::uint8_t> back(picture.size());
    ASSERT_TRUE(sampled.readBack(back.data(), back.size()));
    EXPECT_EQ(back, picture);
    EXPECT_FALSE(sampled.readBack(back.data(), back.size() - 1));
    sampled.upload(back.data());  // not CPU-writable: left alone
    sampled.clearUnorderedAccess(1, 1, 1, 1);  // no unordered-access view: nothing

    // A CPU-writable texture takes new rows.
    GpuTexture writable(renderer_);
    ASSERT_TRUE(writable.create(8, 4, FormatR8G8B8A8Unorm, GpuTexture::FlagCpuWrite, nullptr));
    std::vector<std::uint8_t> reversed(picture.rbegin(), picture.rend());
    writable.upload(reversed.data());
    ASSERT_TRUE(writable.readBack(back.data(), back.size()));
    EXPECT_EQ(back, reversed);

    // Float render targets: cleared, and cleared through the unordered-access view.
    RenderTarget target(renderer_);
    ASSERT_TRUE(target.create(5, 3, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess));
    EXPECT_NE(target.renderTargetView(), nullptr);
    EXPECT_NE(target.getUnorderedAccessView(), nullptr);
    std::vector<float> floats(5 * 3 * 4);
    target.clear(0.25f, -2.0f, 1e6f, 0.5f);
    ASSERT_TRUE(target.readBack(floats.data(), floats.size() * sizeof(float)));
    for (std::size_t i = 0; i < floats.size(); i += 4) {
        ASSERT_EQ(floats[i], 0.25f);
        ASSERT_EQ(floats[i + 1], -2.0f);
        ASSERT_EQ(floats[i + 2], 1e6f);
        ASSERT_EQ(floats[i + 3], 0.5f);
    }
    target.clearUnorderedAccess(3.0f, 2.0f, 1.0f, 0.0f);
    ASSERT_TRUE(target.readBack(floats.data(), floats.size() * sizeof(float)));
    EXPECT_EQ(floats[0], 3.0f);
    EXPECT_EQ(floats[floats.size() - 2], 1.0f);

    // A depth buffer answers 0 x 0 and has no colour texels to read.
    DepthBuffer depth(renderer_);
    ASSERT_TRUE(depth.create(5, 3, 0, DepthBuffer::FlagDepthShaderResource, nullptr));
    EXPECT_NE(depth.depthStencilView(), nullptr);
    EXPECT_NE(depth.shaderResourceView(), nullptr);
    EXPECT_EQ(depth.getWidth(), 0u);
    depth.clear(2.0f);
    EXPECT_FALSE(depth.readBack(floats.data(), floats.size() * sizeof(float)));

    // Formats the device cannot make fail cleanly.
    GpuTexture unknown(renderer_);
    EXPECT_FALSE(unknown.create(4, 4, FormatUnknown, 0, nullptr));
    GpuTexture writableTarget(renderer_);
    EXPECT_FALSE(writableTarget.create(
        4, 4, FormatR8G8B8A8Unorm, GpuTexture::FlagCpuWrite | GpuTexture::FlagRenderTarget,
        nullptr));
}

// Indexed and plain drawing, depth test and the alpha blend preset.
constexpr const char* kFlat = R"(
cbuffer constants { float4 v4Colour; };
struct VSIn { float3 pos : POSITION; };
struct PSIn { float4 pos : SV_POSITION; };
PSIn vs_main(VSIn i) { PSIn o; o.pos = float4(i.pos, 1); return o; }
float4 ps_main(PSIn i) : SV_TARGET { return v4Colour; }
)";

class Triangles : public GpuMesh {
public:
    Triangles(Renderer* r, VertexShader* vs, std::vector<float> xyz, std::vector<std::uint16_t> idx)
        : GpuMesh(r, vs), xyz_(std::move(xyz)), indices_(std::move(idx))
    {
    }
    std::uint32_t getInputLayout(const InputElement** elements) const override
    {
        static const InputElement layout[] = {
            {"POSITION", 0, FormatR32G32B32Float, 0, 0, InputPerVertexData, 0}};
        *elements = layout;
        return 1;
    }
    const void* getVertexData() const override { return xyz_.data(); }
    std::uint32_t getVertexStride() const override { return 12; }
    std::uint32_t getVertexCount() const override { return std::uint32_t(xyz_.size() / 3); }
    std::uint32_t getTopology() const override { return TopologyTriangleList; }
    const void* getIndexData() const override { return indices_.data(); }
    std::uint32_t getTriangleCount() const override { return std::uint32_t(indices_.size() / 3); }
    bool uses32BitIndices() const override { return false; }

private:
    std::vector<float> xyz_;
    std::vector<std::uint16_t> indices_;
};

TEST_F(RendererContract, MeshesDrawWithDepthTestAndBlending)
{
    ShaderProgram flat(renderer_);
    ASSERT_TRUE(flat.compile(kFlat, std::strlen(kFlat), StagePixel | StageVertex, "flat"));
    // A clockwise quad (two indexed triangles) over the left half at depth 0.5.
    Triangles left(renderer_, flat.vertexStage(),
                   {-1, -1, 0.5f, -1, 1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f}, {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(left.create());
    EXPECT_TRUE(left.hasIndexBuffer());
    // The whole screen, behind it, at depth 0.75.
    Triangles whole(renderer_, flat.vertexStage(),
                    {-1, -1, 0.75f, -1, 1, 0.75f, 1, 1, 0.75f, 1, -1, 0.75f}, {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(whole.create());

    RenderTarget target(renderer_);
    ASSERT_TRUE(target.create(8, 4, FormatR32G32B32A32Float, 0));
    DepthBuffer depth(renderer_);
    ASSERT_TRUE(depth.create(8, 4, 0, 0, nullptr));
    target.clear(0, 0, 0, 0);
    depth.clear(1.0f);
    target.setAsTarget(&depth);

    flat.setFloat4("v4Colour", 1, 0, 0, 1);
    flat.bind();
    left.bind();
    left.draw();
    flat.setFloat4("v4Colour", 0, 1, 0, 0.5f);
    flat.bind();
    whole.bind();
    whole.draw();  // hidden behind the left half
    std::vector<float> texels(8 * 4 * 4);
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    EXPECT_EQ(texels[0], 1.0f);  // (0, 0): the nearer red quad
    EXPECT_EQ(texels[1], 0.0f);
    EXPECT_EQ(texels[7 * 4], 0.0f);  // (7, 0): green
    EXPECT_EQ(texels[7 * 4 + 1], 1.0f);

    // Alpha blending half green over the red half, without a depth buffer.
    BlendState alpha(renderer_);
    ASSERT_TRUE(alpha.create(alphaBlendDescription()));
    renderer_->setBlendState(&alpha);
    target.setAsTarget(nullptr);
    whole.draw();
    renderer_->setBlendState(nullptr);
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    EXPECT_NEAR(texels[0], 0.5f, 1e-6f);
    EXPECT_NEAR(texels[1], 0.5f, 1e-6f);

    // Culling off draws a counter-clockwise triangle that the default culls.
    Triangles backFacing(renderer_, flat.vertexStage(), {-1, -1, 0.1f, 1, -1, 0.1f, -1, 1, 0.1f},
                         {0, 1, 2});
    ASSERT_TRUE(backFacing.create());
    flat.setFloat4("v4Colour", 0, 0, 1, 1);
    flat.bind();
    backFacing.bind();
    backFacing.draw();
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    EXPECT_NE(texels[2 + 4 * 3 * 8], 1.0f);  // bottom-left texel not drawn
    RasterDescription noCull;
    noCull.cullMode = CullNone;
    RasterState raster(renderer_);
    ASSERT_TRUE(raster.create(noCull));
    renderer_->setRasterState(&raster);
    backFacing.draw();
    renderer_->setRasterState(nullptr);
    ASSERT_TRUE(target.readBack(texels.data(), texels.size() * sizeof(float)));
    EXPECT_EQ(texels[2 + 4 * 3 * 8], 1.0f);
}

TEST_F(RendererContract, AMeshNeedsACompiledVertexStageWithMatchingInputs)
{
    ShaderProgram pick(renderer_);
    ASSERT_TRUE(pick.compile(kPick, std::strlen(kPick), StagePixel | StageVertex, "pick"));
    // Positions only, where the stage also reads TEXCOORD.
    Triangles positionsOnly(renderer_, pick.vertexStage(), {-1, -1, 0, -1, 1, 0, 1, 1, 0},
                            {0, 1, 2});
    EXPECT_FALSE(positionsOnly.create());
    VertexShader empty(renderer_);
    FullScreenQuad orphan(renderer_, &empty);
    EXPECT_FALSE(orphan.create());
    FullScreenQuad quad(renderer_, pick.vertexStage());
    EXPECT_TRUE(quad.create());
    EXPECT_FALSE(quad.create());  // made once only
}

}  // namespace
}  // namespace korvo
