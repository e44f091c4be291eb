// Drawing with the Direct3D conventions on llvmpipe: row 0 at the top for
// textures, targets and the back buffer; clockwise triangles visible and
// counter-clockwise ones culled; depth test less-than; SV_Position as in
// Direct3D; multiple render targets; blend presets; the geometry stage
// cleared by a program without one; meshes with 16- and 32-bit indices.
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "renderer/mesh.h"
#include "renderer/shader.h"

namespace korvo {
namespace {

using testing::GpuTest;

// Position in, a constant colour out; positions are clip-space xyz.
constexpr const char* kFlat = R"(
cbuffer constants { float4 v4Colour; };
struct VSIn { float3 pos : POSITION; };
struct PSIn { float4 pos : SV_POSITION; };
PSIn vs_main(VSIn i) { PSIn o; o.pos = float4(i.pos, 1); return o; }
float4 ps_main(PSIn i) : SV_TARGET { return v4Colour; }
)";

// A triangle list of clip-space positions, optionally indexed.
class TriangleMesh : public GpuMesh {
public:
    // Takes the positions by value and keeps its own copy in xyz_, which getVertexData points
    // into. The vertex stage passed on to GpuMesh is the one whose inputs the layout must feed.
    // LayoutMustFeedEveryVertexInput expects create() to fail both for a stage that reads NORMAL
    // and for a null stage.
    TriangleMesh(Renderer* r, VertexShader* vs, std::vector<float> xyz) : GpuMesh(r, vs), xyz_(xyz)
    {
    }

    std::uint32_t getInputLayout(const InputElement** elements) const override
    {
        // Static, so the pointer stored through elements stays valid after the call returns. It
        // holds one element: POSITION as three 32-bit floats at byte 0 of slot 0, advanced per
        // vertex. The count returned below must match this array's length.
        static const InputElement layout[] = {
            {"POSITION", 0, FormatR32G32B32Float, 0, 0, InputPerVertexData, 0}};
        *elements = layout;
        return 1;
    }
    const void* getVertexData() const override { return xyz_.data(); }
    // 12 bytes: three 4-byte floats, the only element in the layout.
    std::uint32_t getVertexStride() const override { return 12; }
    // Integer division by three: 18 floats give 6 vertices, and one or two floats left over are
    // not counted.
    std::uint32_t getVertexCount() const override { return std::uint32_t(xyz_.size() / 3); }
    std::uint32_t getTopology() const override { return topology; }
    // Picks the vector that matches use32, so the index data and the width reported by
    // uses32BitIndices agree. MeshesWithoutIndicesDrawTheirVerticesInTheirTopology sets triangles
    // with both vectors empty and expects no index buffer.
    const void* getIndexData() const override
    {
        return use32 ? static_cast<const void*>(indices32.data())
                     : static_cast<const void*>(indices16.data());
    }
    std::uint32_t getTriangleCount() const override { return triangles; }
    bool uses32BitIndices() const override { return use32; }

    // The tests set these fields before create(); topology starts as a triangle list and triangles
    // at 0.
    std::uint32_t topology = TopologyTriangleList;
    std::uint32_t triangles = 0;
    bool use32 = true;
    // Only the vector that use32 selects is handed out; the tests fill both with the same values,
    // so either choice draws the same triangles.
    std::vector<std::uint16_t> indices16;
    std::vector<std::uint32_t> indices32;

private:
    std::vector<float> xyz_;
};

// Every test starts with the flat program compiled and an 8 by 8 float target cleared to zero and
// bound for drawing. A failed ASSERT in SetUp ends the test before its body runs.
class DrawTest : public GpuTest {
protected:
    void SetUp() override
    {
        // Runs first: it asserts that the suite's renderer has a device, so nothing below touches
        // a renderer that failed to create.
        GpuTest::SetUp();
        ASSERT_TRUE(flat.compile(kFlat, std::strlen(kFlat), StagePixel | StageVertex, "flat"));
        // RGBA 32-bit float, so reds can compare exact values such as 2.0 that an 8-bit unorm
        // target would clamp to 1. The unordered-access flag lets the compute pass in
        // ATextureIsNotReadWhileItIsTheRenderTarget write into it.
        ASSERT_TRUE(target.create(8, 8, FormatR32G32B32A32Float, GpuTexture::FlagUnorderedAccess));
        target.clear(0, 0, 0, 0);
        target.setAsTarget(nullptr);
    }

    // The colour goes into the constant before bind(), then the mesh is bound and drawn, the same
    // order every test in this file keeps.
    void drawFlat(GpuMesh& mesh, float r, float g, float b, float a)
    {
        flat.setFloat4("v4Colour", r, g, b, a);
        flat.bind();
        mesh.bind();
        mesh.draw();
    }

    // Red channel of the target, one value per texel, row 0 first.
    std::vector<float> reds(const GpuTexture& t)
    {
        // readFloats returns four floats per texel, so the reds sit at indices 0, 4, 8 and so on:
        // 256 floats for an 8 by 8 target give 64 reds.
        std::vector<float> all = readFloats(t), red;
        for (std::size_t i = 0; i < all.size(); i += 4) red.push_back(all[i]);
        return red;
    }

    // Built when the fixture is constructed, which happens after SetUpTestSuite has made the
    // static renderer, so renderer() is already set here.
    ShaderProgram flat{renderer()};
    RenderTarget target{renderer()};
};

TEST_F(DrawTest, ClockwiseTrianglesAreDrawnCounterClockwiseOnesCulled)
{
    // Left half: clockwise on screen (bottom-left, top-left, bottom-right of
    // the half). Right half: the same triangle wound the other way.
    TriangleMesh mesh(renderer(), flat.vertexStage(),
                      {-1, -1, 0.5f, -1, 1, 0.5f, 0, -1, 0.5f,  //
                       0, -1, 0.5f, 1, -1, 0.5f, 0, 1, 0.5f});
    ASSERT_TRUE(mesh.create());
    drawFlat(mesh, 1, 0, 0, 1);
    // Row 0 is the top, so row 7 is the bottom row and index 7 * 8 + column picks a texel along
    // it.
    std::vector<float> red = reds(target);
    EXPECT_EQ(red[7 * 8 + 0], 1.0f);  // bottom-left corner: inside the clockwise one
    EXPECT_EQ(red[7 * 8 + 7], 0.0f);  // bottom-right: counter-clockwise, culled
}

TEST_F(DrawTest, PositiveYIsTheTopRowOfTheTarget)
{
    // A clockwise triangle over the upper half of clip space.
    TriangleMesh mesh(renderer(), flat.vertexStage(), {-1, 0, 0.5f, -1, 3, 0.5f, 3, 0, 0.5f});
    ASSERT_TRUE(mesh.create());
    drawFlat(mesh, 1, 0, 0, 1);
    std::vector<float> red = reds(target);
    // Pixel rows have centre y = 1 - (row + 0.5) / 4 in clip space. Row 3 sits at 0.125, inside
    // the triangle, and row 4 at -0.125, outside it; column 2 lies well inside the overshooting
    // triangle.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(red[y * 8 + 2], y < 4 ? 1.0f : 0.0f) << "row " << y;
}

TEST_F(DrawTest, SixteenAndThirtyTwoBitIndices)
{
    // Four corners; the indices make two clockwise triangles covering all.
    // 16-bit indices read as 32-bit ones would address vertices far away.
    for (bool use32 : {false, true}) {
        // Corners 0 to 3 are bottom-left, top-left, bottom-right and top-right. Triangle 0-1-2 and
        // triangle 2-1-3 are both clockwise, so together they cover every texel.
        TriangleMesh mesh(renderer(), flat.vertexStage(),
                          {-1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f});
        mesh.use32 = use32;
        mesh.triangles = 2;
        mesh.indices16 = {0, 1, 2, 2, 1, 3};
        mesh.indices32 = {0, 1, 2, 2, 1, 3};
        ASSERT_TRUE(mesh.create());
        EXPECT_TRUE(mesh.hasIndexBuffer());
        // Cleared on each pass, so the 32-bit run cannot pass on texels the 16-bit run already
        // coloured.
        target.clear(0, 0, 0, 0);
        drawFlat(mesh, 1, 0, 0, 1);
        std::vector<float> red = reds(target);
        // ASSERT_EQ stops at the first uncovered texel instead of reporting all 64.
        for (float v : red) ASSERT_EQ(v, 1.0f) << (use32 ? "32-bit" : "16-bit");
    }
}

TEST_F(DrawTest, MeshesWithoutIndicesDrawTheirVerticesInTheirTopology)
{
    struct Case {
        const char* what;
        std::uint32_t topology;
        std::uint32_t triangles;  // claimed, but no index data
    };
    // Both cases draw the four corners as a strip. The second also claims two triangles while
    // giving no index data, and create() must still succeed without an index buffer.
    const Case cases[] = {{"strip", TopologyTriangleStrip, 0},
                          {"missing index data", TopologyTriangleStrip, 2}};
    for (const Case& c : cases) {
        // As a strip, the corners give triangles 0-1-2 and 1-2-3. Strips flip the winding of every
        // second triangle, so both count as clockwise and together cover the target.
        TriangleMesh mesh(renderer(), flat.vertexStage(),
                          {-1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f});
        mesh.topology = c.topology;
        mesh.triangles = c.triangles;  // with no indices given below
        mesh.use32 = true;
        ASSERT_TRUE(mesh.create()) << c.what;
        EXPECT_FALSE(mesh.hasIndexBuffer()) << c.what;
        target.clear(0, 0, 0, 0);
        drawFlat(mesh, 1, 0, 0, 1);
        std::vector<float> red = reds(target);
        for (float v : red) ASSERT_EQ(v, 1.0f) << c.what;
    }
}

TEST_F(DrawTest, LayoutMustFeedEveryVertexInput)
{
    const char* source = R"(
struct VSIn { float3 pos : POSITION; float3 normal : NORMAL; };
float4 vs_main(VSIn i) : SV_POSITION { return float4(i.pos + i.normal, 1); }
float4 ps_main() : SV_TARGET { return 1; }
)";
    ShaderProgram program(renderer());
    ASSERT_TRUE(program.compile(source, std::strlen(source), StagePixel | StageVertex, "normal"));
    // The layout offers only POSITION while vs_main also reads NORMAL, so create() is expected to
    // fail rather than leave an input unfed.
    TriangleMesh mesh(renderer(), program.vertexStage(), {0, 0, 0, 1, 1, 1, 1, 0, 0});
    EXPECT_FALSE(mesh.create());
    // With a null vertex stage there is nothing to check the layout against, and create() is
    // expected to fail as well.
    TriangleMesh uncompiled(renderer(), nullptr, {0, 0, 0, 1, 1, 1, 1, 0, 0});
    EXPECT_FALSE(uncompiled.create());
}

// Pixel stage sees SV_Position as Direct3D gives it: pixel centres with row
// 0 at the top, z, and the clip w (not 1/w).
TEST_F(DrawTest, PixelPositionIsDirect3Ds)
{
    const char* source = R"(
struct VSIn { float3 pos : POSITION; };
struct PSIn { float4 pos : SV_POSITION; };
PSIn vs_main(VSIn i) { PSIn o; o.pos = float4(i.pos, 1) * 2; return o; }
float4 ps_main(PSIn i) : SV_TARGET { return i.pos; }
)";
    ShaderProgram program(renderer());
    ASSERT_TRUE(program.compile(source, std::strlen(source), StagePixel | StageVertex, "position"));
    FullScreenQuad quad(renderer(), program.vertexStage());
    ASSERT_TRUE(quad.create());
    program.bind();
    quad.bind();
    quad.draw();
    // Four floats per texel: t[0..3] is the top-left texel, and (8 * 8 - 1) * 4 starts the last
    // one at column 7, row 7. Their centres are (0.5, 0.5) and (7.5, 7.5). vs_main doubles w along
    // with the rest, which is why the fourth value is 2.
    std::vector<float> t = readFloats(target);
    const float* first = &t[0];
    EXPECT_EQ(first[0], 0.5f);
    EXPECT_EQ(first[1], 0.5f);
    EXPECT_FLOAT_EQ(first[2], 0.5f);
    EXPECT_FLOAT_EQ(first[3], 2.0f);
    const float* last = &t[(8 * 8 - 1) * 4];
    EXPECT_EQ(last[0], 7.5f);
    EXPECT_EQ(last[1], 7.5f);
}

// The blit's way of sampling: tc from the quad's position, y flipped, so
// texture row 0 lands on target row 0.
constexpr const char* kBlit = R"(
Texture2D texInput;
SamplerState smp;
struct VSIn { float3 pos : POSITION; };
struct PSIn { float4 pos : SV_POSITION; float2 tc : TEXCOORD0; };
PSIn vs_main(VSIn i)
{
    PSIn o;
    o.pos = float4(i.pos, 1);
    o.tc = float2(i.pos.x / 2 + 0.5, 1 - (i.pos.y / 2 + 0.5));
    return o;
}
float4 ps_main(PSIn i) : SV_TARGET { return texInput.Sample(smp, i.tc); }
)";

TEST_F(DrawTest, TextureRowsKeepTheirOrderIntoTargetAndBackBuffer)
{
    // 8 x 8 RGBA8, texel (x, y) = (x * 30, y * 30, 7, 255).
    std::vector<std::uint8_t> texels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = &texels[(y * 8 + x) * 4];
            // x * 30 is at most 210, for x = 7, so each value fits in a byte without wrapping.
            p[0] = std::uint8_t(x * 30);
            p[1] = std::uint8_t(y * 30);
            p[2] = 7;
            p[3] = 255;
        }
    GpuTexture texture(renderer());
    // Flags 0, with the texel array as initial contents. An R8G8B8A8 unorm texture returns each
    // byte b as b / 255 when sampled.
    ASSERT_TRUE(texture.create(8, 8, FormatR8G8B8A8Unorm, 0, texels.data()));
    ShaderProgram blit(renderer());
    ASSERT_TRUE(blit.compile(kBlit, std::strlen(kBlit), StagePixel | StageVertex, "blit"));
    FullScreenQuad quad(renderer(), blit.vertexStage());
    ASSERT_TRUE(quad.create());
    EXPECT_FALSE(quad.hasIndexBuffer());
    EXPECT_TRUE(quad.uses32BitIndices());
    Sampler point(renderer());
    SamplerDescription d;
    // Point filtering makes each target texel take exactly one texture texel. Linear filtering
    // would mix neighbours wherever a sample falls off a texel centre, as it does on the wider
    // back buffer.
    d.filter = FilterMinMagMipPoint;
    ASSERT_TRUE(point.create(d));

    blit.setTexture("texInput", &texture);
    blit.setSampler("smp", &point);
    blit.bind();
    quad.bind();
    quad.draw();
    std::vector<float> t = readFloats(target);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The target matches the texture's 8 by 8, so pixel (x, y) samples u = (x + 0.5) / 8,
            // the centre of texel x. The blit flips tc.y, which keeps row y on row y.
            ASSERT_FLOAT_EQ(t[(y * 8 + x) * 4 + 0], x * 30 / 255.0f) << x << "," << y;
            ASSERT_FLOAT_EQ(t[(y * 8 + x) * 4 + 1], y * 30 / 255.0f) << x << "," << y;
        }

    // The back buffer is 16 x 8: the same picture stretched over twice the width.
    renderer()->pumpAndClear();
    // Only the output changes: the blit program, texture, sampler and quad stay bound, so one draw
    // repeats the picture into the back buffer.
    renderer()->bindBackBuffer();
    quad.draw();
    renderer()->present();
    // The back buffer reads back as 8-bit RGBA, 16 * 8 texels of 4 bytes each, so values compare
    // as bytes rather than floats.
    std::vector<std::uint8_t> back(16 * 8 * 4);
    ASSERT_TRUE(renderer()->readBackBuffer(back.data(), back.size()));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Column x samples u = (x + 0.5) / 16, and point filtering takes texel floor(u * 8) =
            // x / 2. For x = 3, u * 8 = 1.75, which picks texel 1, holding 30.
            ASSERT_EQ(back[(y * 16 + x) * 4 + 0], (x / 2) * 30) << x << "," << y;
            ASSERT_EQ(back[(y * 16 + x) * 4 + 1], y * 30) << x << "," << y;
        }
}

TEST_F(DrawTest, MultipleRenderTargetsWithDepthTest)
{
    const char* source = R"(
cbuffer constants { float fDepth; float fValue; };
struct VSIn { float3 pos : POSITION; };
struct PSIn { float4 pos : SV_POSITION; };
struct PSOut { float4 colour : SV_TARGET0; float4 position : SV_TARGET1; float4 normal : SV_TARGET2; };
PSIn vs_main(VSIn i) { PSIn o; o.pos = float4(i.pos.xy, fDepth, 1); return o; }
PSOut ps_main(PSIn i)
{
    PSOut o;
    o.colour = float4(fValue, 0, 0, 1);
    o.position = float4(0, fValue * 2, 0, fDepth);
    o.normal = float4(0, 0, fValue * 3, 1);
    return o;
}
)";
    ShaderProgram program(renderer());
    ASSERT_TRUE(program.compile(source, std::strlen(source), StagePixel | StageVertex, "mrt"));
    // Three 8 by 4 float targets cleared to zero, one for each SV_TARGET slot of ps_main.
    RenderTarget colour(renderer()), position(renderer()), normal(renderer());
    for (RenderTarget* t : {&colour, &position, &normal}) {
        makeTarget(*t, 8, 4);
        t->clear(0, 0, 0, 0);
    }
    DepthBuffer depth(renderer());
    // The shader-resource flag lets the compute pass below read the depths back as a texture.
    ASSERT_TRUE(depth.create(8, 4, FormatUnknown, DepthBuffer::FlagDepthShaderResource, nullptr));
    EXPECT_EQ(depth.getWidth(), 0u);
    EXPECT_EQ(depth.getHeight(), 0u);
    EXPECT_NE(depth.shaderResourceView(), nullptr);
    // Clearing to 1, the far end, lets the first draw at 0.25 pass the less-than test everywhere
    // it covers.
    depth.clear(1.0f);

    RenderTarget* targets[3] = {&colour, &position, &normal};
    // The targets are given in the order SV_TARGET0, 1 and 2. The viewport is set to 8 by 4 to
    // match them rather than the 16 by 8 back buffer.
    renderer()->setRenderTargets(targets, 3, &depth);
    renderer()->setViewport(0, 0, 8, 4);
    // Near on the left half first, then far over everything.
    TriangleMesh left(renderer(), program.vertexStage(),
                      {-1, -1, 0, -1, 1, 0, 0, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1, 0});
    FullScreenQuad all(renderer(), program.vertexStage());
    // left is two clockwise triangles over x from -1 to 0, the four left columns. Its z of 0 is
    // not used, because vs_main takes depth from fDepth.
    ASSERT_TRUE(left.create());
    ASSERT_TRUE(all.create());
    // On the left half the quad at 0.75 fails 0.75 < 0.25 and keeps value 1 there. On the right
    // half it passes 0.75 < 1 and writes 5. Without the depth test the later quad would overwrite
    // the left half with 5.
    for (auto [mesh, z, value] : {std::tuple<GpuMesh*, float, float>{&left, 0.25f, 1.0f},
                                  std::tuple<GpuMesh*, float, float>{&all, 0.75f, 5.0f}}) {
        program.setFloat("fDepth", z);
        program.setFloat("fValue", value);
        program.bind();
        mesh->bind();
        mesh->draw();
    }
    std::vector<float> c = readFloats(colour), p = readFloats(position), n = readFloats(normal);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Columns 0 to 3 are the left half. The red of colour, the green of position and the
            // blue of normal carry value, 2 * value and 3 * value.
            float value = x < 4 ? 1.0f : 5.0f;
            std::size_t at = (y * 8 + x) * 4;
            ASSERT_EQ(c[at + 0], value) << x << "," << y;
            ASSERT_EQ(p[at + 1], value * 2) << x << "," << y;
            ASSERT_EQ(n[at + 2], value * 3) << x << "," << y;
        }

    // The depth buffer is readable by shaders: depth in the first channel.
    renderer()->bindBackBuffer();
    const char* readDepth = R"(
Texture2D<float4> sceneDepth;
RWTexture2D<float4> gOutputBuffer;
[numthreads(8, 4, 1)]
void main(uint3 id : SV_DispatchThreadID) { gOutputBuffer[id.xy] = sceneDepth.Load(int3(id.xy, 0)); }
)";
    ComputeShader pass(renderer());
    ASSERT_TRUE(pass.compile(readDepth, std::strlen(readDepth), "main", "readDepth"));
    RenderTarget depths(renderer());
    makeTarget(depths, 8, 4);
    pass.setTexture("sceneDepth", &depth);
    pass.setOutput("gOutputBuffer", &depths);
    // numthreads(8, 4, 1) matches the 8 by 4 output, one thread per texel.
    pass.dispatch();
    std::vector<float> d = readFloats(depths);
    // d[0] is texel (0, 0) in the left half, depth 0.25. d[7 * 4] is texel (7, 0) in the right
    // half, 0.75 from the quad.
    EXPECT_NEAR(d[0], 0.25f, 1e-6f);
    EXPECT_NEAR(d[7 * 4], 0.75f, 1e-6f);
}

TEST_F(DrawTest, RasterStatesCullAndWinding)
{
    // One counter-clockwise triangle over the whole target.
    TriangleMesh mesh(renderer(), flat.vertexStage(), {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f});
    ASSERT_TRUE(mesh.create());
    struct Case {
        const char* what;
        std::uint32_t cull;
        bool frontCounterClockwise;
        float expected;
    };
    // Clockwise is the front by default, so this triangle is a back face. Back culling hides it,
    // while no culling or front culling draws it. Declaring counter-clockwise as the front turns
    // it into a front face, which back culling keeps.
    const Case cases[] = {{"default", CullBack, false, 0.0f},
                          {"no culling", CullNone, false, 1.0f},
                          {"front faces culled", CullFront, false, 1.0f},
                          {"counter-clockwise front", CullBack, true, 1.0f}};
    for (const Case& c : cases) {
        RasterDescription d;
        d.cullMode = c.cull;
        d.frontCounterClockwise = c.frontCounterClockwise;
        // A fresh state for each case, set on the renderer before its draw.
        RasterState state(renderer());
        ASSERT_TRUE(state.create(d));
        renderer()->setRasterState(&state);
        target.clear(0, 0, 0, 0);
        drawFlat(mesh, 1, 0, 0, 1);
        // Index 27 is row 3, column 3, inside the triangle.
        EXPECT_EQ(reds(target)[27], c.expected) << c.what;
    }
    // Null returns to the default state, so later tests in the suite see back faces culled and
    // clockwise fronts again.
    renderer()->setRasterState(nullptr);
    RasterDescription invalid;
    // 7 is none of the cull modes the cases use, and create() is expected to refuse it.
    invalid.cullMode = 7;
    RasterState refused(renderer());
    EXPECT_FALSE(refused.create(invalid));
}

TEST_F(DrawTest, AlphaBlendAndOpaquePresets)
{
    FullScreenQuad quad(renderer(), flat.vertexStage());
    ASSERT_TRUE(quad.create());
    BlendState alpha(renderer()), opaque(renderer());
    ASSERT_TRUE(alpha.create(alphaBlendDescription()));
    ASSERT_TRUE(opaque.create(opaqueBlendDescription()));

    // Opaque blue under the quad: (0, 0, 1, 1).
    target.clear(0, 0, 1, 1);
    renderer()->setBlendState(&alpha);
    drawFlat(quad, 1, 0, 0, 0.25f);
    std::vector<float> t = readFloats(target);
    // With source alpha 0.25, each channel becomes src * 0.25 + dst * 0.75. That gives red 1 *
    // 0.25 = 0.25 and blue 1 * 0.75 = 0.75. Alpha follows the same rule: 0.25 * 0.25 + 1 * 0.75 =
    // 0.8125.
    EXPECT_FLOAT_EQ(t[0], 0.25f);
    EXPECT_FLOAT_EQ(t[2], 0.75f);
    EXPECT_FLOAT_EQ(t[3], 0.25f * 0.25f + 0.75f);

    // The opaque preset writes the source unchanged, so the blue left by the blend is gone and
    // alpha reads 0.25.
    renderer()->setBlendState(&opaque);
    drawFlat(quad, 1, 0, 0, 0.25f);
    t = readFloats(target);
    EXPECT_FLOAT_EQ(t[2], 0.0f);
    EXPECT_FLOAT_EQ(t[3], 0.25f);
}

TEST_F(DrawTest, ProgramWithoutGeometryStageClearsIt)
{
    // The geometry stage recolours what passes through it.
    const char* withGeometry = R"(
struct VSIn { float3 pos : POSITION; };
struct V { float4 pos : SV_POSITION; float4 colour : COLOR0; };
V vs_main(VSIn i) { V o; o.pos = float4(i.pos, 1); o.colour = float4(0, 0, 1, 1); return o; }
[maxvertexcount(3)]
void gs_main(triangle V input[3], inout TriangleStream<V> stream)
{
    for (int k = 0; k < 3; ++k) { V v = input[k]; v.colour = float4(1, 0, 0, 1); stream.Append(v); }
}
float4 ps_main(V i) : SV_TARGET { return i.colour; }
)";
    ShaderProgram geometry(renderer());
    ASSERT_TRUE(geometry.compile(withGeometry, std::strlen(withGeometry),
                                 StagePixel | StageVertex | StageGeometry, "geometry"));
    // The same text without StageGeometry: gs_main is not compiled, and the pixel stage gets the
    // vertex colour, blue.
    ShaderProgram plain(renderer());
    ASSERT_TRUE(
        plain.compile(withGeometry, std::strlen(withGeometry), StagePixel | StageVertex, "plain"));
    // One quad serves both programs, since their vertex stages read the same POSITION input.
    FullScreenQuad quad(renderer(), geometry.vertexStage());
    ASSERT_TRUE(quad.create());

    geometry.bind();
    quad.bind();
    quad.draw();
    std::vector<float> t = readFloats(target);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[2], 0.0f);

    // Binding plain must clear the geometry stage left by the first program; otherwise gs_main
    // would recolour this draw red again. The quad stays bound, and only the program changes.
    plain.bind();
    quad.draw();
    t = readFloats(target);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[2], 1.0f);
}

TEST_F(DrawTest, SamplerOfOneProgramServesTheNextInThePixelStage)
{
    // A 2 x 1 texture (0, 1) sampled at u = 1.25: wrap gives 0.25's value,
    // clamp gives 1. The material binds "smpWrap"; the blit binds nothing.
    const char* material = R"(
Texture2D texDiffuse;
SamplerState smpWrap;
struct VSIn { float3 pos : POSITION; };
float4 vs_main(VSIn i) : SV_POSITION { return float4(i.pos, 1); }
float4 ps_main() : SV_TARGET { return texDiffuse.Sample(smpWrap, float2(1.25, 0.5)); }
)";
    const char* blit = R"(
Texture2D texInput;
SamplerState smp;
struct VSIn { float3 pos : POSITION; };
float4 vs_main(VSIn i) : SV_POSITION { return float4(i.pos, 1); }
float4 ps_main() : SV_TARGET { return texInput.Sample(smp, float2(1.25, 0.5)) * 10; }
)";
    ShaderProgram materialProgram(renderer()), blitProgram(renderer());
    // materialProgram is compiled but never bound. The test expects its setSampler calls alone to
    // decide how the blit's smp samples in the pixel stage.
    ASSERT_TRUE(materialProgram.compile(material, std::strlen(material), 3, "material"));
    ASSERT_TRUE(blitProgram.compile(blit, std::strlen(blit), 3, "blit"));
    // Texel 0 is all zeros and texel 1 all ones; their centres sit at u = 0.25 and u = 0.75.
    const float texels[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    GpuTexture texture(renderer());
    ASSERT_TRUE(texture.create(2, 1, FormatR32G32B32A32Float, 0, texels));
    Sampler wrap(renderer());
    ASSERT_TRUE(wrap.create(wrapLinearSamplerDescription()));
    FullScreenQuad quad(renderer(), blitProgram.vertexStage());
    ASSERT_TRUE(quad.create());

    materialProgram.setSampler("smpWrap", &wrap);
    blitProgram.setTexture("texInput", &texture);
    blitProgram.bind();
    quad.bind();
    quad.draw();
    // u = 1.25 wraps to 0.25, the first texel's centre.
    EXPECT_FLOAT_EQ(readFloats(target)[0], 0.0f);

    materialProgram.setSampler("smpWrap", nullptr);  // the default: clamp
    blitProgram.bind();
    quad.draw();
    // Under clamp, u = 1.25 lies past texel 1's centre at 0.75, so linear filtering gives 1, and
    // the blit's * 10 makes it 10.
    EXPECT_FLOAT_EQ(readFloats(target)[0], 10.0f);
}

TEST_F(DrawTest, ATextureIsNotReadWhileItIsTheRenderTarget)
{
    ShaderProgram blit(renderer());
    ASSERT_TRUE(blit.compile(kBlit, std::strlen(kBlit), StagePixel | StageVertex, "blit"));
    FullScreenQuad quad(renderer(), blit.vertexStage());
    ASSERT_TRUE(quad.create());
    // Cleared to ones, so a real read would copy 1; the 0 expected below can only come from an
    // unbound read.
    target.clear(1, 1, 1, 1);
    blit.setTexture("texInput", &target);  // left bound from an earlier pass
    blit.bind();
    quad.bind();
    quad.draw();
    EXPECT_EQ(readFloats(target)[0], 0.0f);  // read as unbound, as Direct3D does

    // Likewise a compute input that is also the bound output.
    const char* twice = R"(
Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = gInputBuffer.Load(int3(id.xy, 0)) * 2 + 1;
}
)";
    ComputeShader pass(renderer());
    ASSERT_TRUE(pass.compile(twice, std::strlen(twice), "main", "twice"));
    // Moves drawing to the back buffer, so the target is bound only as the pass's input and
    // output.
    renderer()->bindBackBuffer();
    target.clear(1, 1, 1, 1);
    pass.setTexture("gInputBuffer", &target);
    pass.setOutput("gOutputBuffer", &target);
    pass.dispatch();
    // A real read of the input would give 1 * 2 + 1 = 3; read as unbound it gives 0 * 2 + 1 = 1.
    EXPECT_EQ(readFloats(target)[0], 1.0f);
}

TEST_F(DrawTest, TheBoundTargetSurvivesManyOtherFramebuffers)
{
    FullScreenQuad quad(renderer(), flat.vertexStage());
    ASSERT_TRUE(quad.create());
    drawFlat(quad, 1, 0, 0, 1);
    // Each depth clear needs a framebuffer of its own, more than are kept.
    std::vector<std::unique_ptr<DepthBuffer>> depths;
    // Forty depth buffers, each created and cleared, all kept alive in depths until the test ends.
    for (int i = 0; i < 40; ++i) {
        depths.push_back(std::make_unique<DepthBuffer>(renderer()));
        ASSERT_TRUE(depths.back()->create(4, 4, 0, 0, nullptr));
        depths.back()->clear(1.0f);
    }
    // A red of 2 shows that this draw still reached the original target after all the other
    // framebuffers; the float target keeps 2 unclamped.
    drawFlat(quad, 2, 0, 0, 1);
    EXPECT_EQ(reds(target)[0], 2.0f);
}

TEST_F(DrawTest, VertexAndPixelStagesBothReceiveASharedVariable)
{
    const char* source = R"(
cbuffer constants { float fScale; float4 v4Colour; };
struct VSIn { float3 pos : POSITION; };
float4 vs_main(VSIn i) : SV_POSITION { return float4(i.pos.xy * fScale, 0.5, 1); }
float4 ps_main() : SV_TARGET { return v4Colour * fScale; }
)";
    ShaderProgram program(renderer());
    ASSERT_TRUE(program.compile(source, std::strlen(source), 3, "shared"));
    FullScreenQuad quad(renderer(), program.vertexStage());
    ASSERT_TRUE(quad.create());
    program.setFloat("fScale", 0.5f);  // the quad shrinks to the middle half
    program.setFloat4("v4Colour", 2, 4, 6, 8);
    program.bind();
    quad.bind();
    quad.draw();
    // With fScale 0.5, the quad's edges sit at clip x and y of plus or minus 0.5, which is pixels
    // 2 to 5. Texel 0 stays clear, and texel (3, 3), centred at -0.125, is covered.
    std::vector<float> t = readFloats(target);
    EXPECT_EQ(t[0], 0.0f);                    // corner: outside
    EXPECT_EQ(t[(3 * 8 + 3) * 4 + 1], 2.0f);  // middle: 4 * 0.5
}

}  // namespace
}  // namespace korvo
