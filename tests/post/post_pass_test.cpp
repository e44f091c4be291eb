// Every post-processing pass and full-screen program run on llvmpipe against
// the CPU references on small fixtures, plus the layout each text declares.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "image_compare.h"
#include "post_fixtures.h"
#include "post_gpu.h"
#include "post_reference.h"
#include "renderer/shaders/post_shaders.h"
#include "scene/math/matrix.h"

namespace korvo {
namespace {

using reference::F2;
using reference::F4;
using reference::Image;
using reference::imagesNear;
using reference::patternImage;
using reference::ReflectionScene;
using reference::reflectionScene;

// Fixture giving each test its own PostGpu whose headless renderer has a 64x36 back buffer; setup
// fails with the printed reason if any compile or creation step fails.
class PostPassTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gpu.create(64, 36)) << gpu.failure; }

    // Runs a compute pass over `output` with the named inputs bound, the clamp
    // sampler, then unbinds; returns what it wrote.
    Image run(ComputeShader& pass, RenderTarget& output,
              std::initializer_list<std::pair<const char*, const GpuTexture*>> inputs)
    {
        for (const auto& [name, texture] : inputs) pass.setTexture(name, texture);
        pass.setSampler("smp", &gpu.clampLinearSampler);
        pass.setOutput("gOutputBuffer", &output);
        pass.dispatch();
        // Unbinding output and inputs after the dispatch means the next run starts with nothing
        // left bound, so a texture used as output here can be an input there.
        pass.setOutput("gOutputBuffer", nullptr);
        for (const auto& [name, texture] : inputs) pass.setTexture(name, nullptr);
        return readBack(output);
    }

    // A fresh instance per test, so constants set on a pass in one test do not carry into the
    // next.
    PostGpu gpu;
};

// ---------------------------------------------------------------------------
// What each text declares, as its reflection reports it.

struct VariableOffset {
    const char* name;
    std::uint32_t offset;
};

// One compute pass's expected reflection: constant buffer size in bytes, each variable's byte
// offset, the textures it binds, and whether it has the smp sampler.
struct LayoutCase {
    const char* pass;
    // Pointer to member, so the loop reaches the shader inside the fixture's gpu through
    // gpu.*shader.
    ComputeShader PostGpu::*shader;
    std::uint32_t constantBufferSize;
    std::vector<VariableOffset> variables;
    std::vector<const char*> textures;
    bool samples;  // declares "smp" and uses it
};

TEST_F(PostPassTest, ComputeTextsReflectTheirLayout)
{
    // Offsets follow constant-buffer packing into 16-byte registers: the two 4x4 float matrices
    // take 64 bytes each (0 and 64), the float3 position starts at 128, and stepSize at 140 fills
    // that register's last four bytes; alpha and fadeBias open the next register at 144, ending at
    // 152, which rounds up to 160. Six floats in filmPass end at 24 and round to 32.
    const LayoutCase cases[] = {
        {"reflectionPass",
         &PostGpu::reflectionPass,
         160,
         {{"matProjection", 0},
          {"matView", 64},
          {"v3CameraPosition", 128},
          {"stepSize", 140},
          {"alpha", 144},
          {"fadeBias", 148}},
         {"samInput", "samPositionDepth", "samNormal"},
         true},
        {"antiAliasPass", &PostGpu::antiAliasPass, 0, {}, {"gInputBuffer"}, true},
        {"blurPass", &PostGpu::blurPass, 16, {{"fBlurWidth", 0}}, {"gInputBuffer"}, true},
        {"tintPass", &PostGpu::tintPass, 16, {{"v4Tint", 0}}, {"gInput1", "gInput2"}, true},
        {"sharpenPass", &PostGpu::sharpenPass, 16, {{"fStrength", 0}}, {"gInputBuffer"}, false},
        {"filmPass",
         &PostGpu::filmPass,
         32,
         {{"fDesaturate", 0},
          {"fInterlaceFreq", 4},
          {"fInterlaceStrength", 8},
          {"fNoiseStrength", 12},
          {"fNoiseTime", 16},
          {"fBrightness", 20}},
         {"gInputBuffer"},
         true},
        {"bendPass",
         &PostGpu::bendPass,
         16,
         {{"fPower", 0}, {"fSpread", 4}},
         {"gInputBuffer"},
         true},
    };
    using Kind = ShaderReflection::BindingKind;
    // SCOPED_TRACE tags every failure in the iteration with the pass name.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.pass);
        const ComputeShader& shader = gpu.*c.shader;
        // ASSERT returns from the whole test, so an uncompiled pass ends it before reflection() is
        // dereferenced.
        ASSERT_TRUE(shader.isCompiled());
        // Every pass must declare 32x16x1 thread groups.
        EXPECT_EQ(shader.threadGroupX(), 32u);
        EXPECT_EQ(shader.threadGroupY(), 16u);
        EXPECT_EQ(shader.threadGroupZ(), 1u);
        const ShaderReflection& reflection = *shader.reflection();
        EXPECT_EQ(shader.constantBufferSize(), c.constantBufferSize);
        // Comparing counts catches variables in the text that the case does not list.
        EXPECT_EQ(reflection.variables.size(), c.variables.size());
        for (const VariableOffset& v : c.variables) {
            const ShaderReflection::Variable* found = reflection.findVariable(v.name);
            // As above, a missing variable ends the test before found is dereferenced.
            ASSERT_NE(found, nullptr) << v.name;
            EXPECT_EQ(found->offset, v.offset) << v.name;
        }
        for (const char* texture : c.textures)
            EXPECT_NE(reflection.findBinding(texture, Kind::Texture), nullptr) << texture;
        EXPECT_NE(reflection.findBinding("gOutputBuffer", Kind::UnorderedAccess), nullptr);
        // Comparing presence with c.samples checks both ways: the sharpen pass must not declare
        // smp, every other pass must.
        EXPECT_EQ(reflection.findBinding("smp", Kind::Sampler) != nullptr, c.samples);
    }
}

TEST_F(PostPassTest, FullScreenTextsReflectTheirLayout)
{
    struct ProgramCase {
        const char* program;
        ShaderProgram PostGpu::*shader;
        std::vector<VariableOffset> variables;
        bool readsTexture;
    };
    const ProgramCase cases[] = {
        {"blitProgram", &PostGpu::blitProgram, {{"v2Sizes", 0}, {"fBlend", 8}}, true},
        {"overlayProgram", &PostGpu::overlayProgram, {{"fBlend", 0}, {"fTime", 4}}, true},
        {"loadingProgram",
         &PostGpu::loadingProgram,
         {{"v2Resolution", 0}, {"fProgress", 8}},
         false},
    };
    using Kind = ShaderReflection::BindingKind;
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.program);
        ShaderProgram& program = gpu.*c.shader;
        ASSERT_TRUE(program.vertexStage()->isCompiled());
        ASSERT_TRUE(program.pixelStage()->isCompiled());
        // A stage that reads no constant may drop the buffer; where it is
        // kept, it has the declared layout.
        int stagesWithConstants = 0;
        // Both stages are checked; one with a zero-size buffer is skipped, and every remaining
        // stage must hold all the program's variables at their offsets in a 16-byte buffer.
        for (const ShaderStage* stage : {static_cast<const ShaderStage*>(program.vertexStage()),
                                         static_cast<const ShaderStage*>(program.pixelStage())}) {
            if (stage->constantBufferSize() == 0) continue;
            ++stagesWithConstants;
            EXPECT_EQ(stage->constantBufferSize(), 16u);
            for (const VariableOffset& v : c.variables) {
                const ShaderReflection::Variable* found = stage->reflection()->findVariable(v.name);
                ASSERT_NE(found, nullptr) << v.name;
                EXPECT_EQ(found->offset, v.offset) << v.name;
            }
        }
        // At least one stage must keep the constants, otherwise the program's layout would be
        // checked nowhere.
        EXPECT_GE(stagesWithConstants, 1);
        const ShaderReflection& pixel = *program.pixelStage()->reflection();
        // Texture and sampler must appear together: the blit and overlay programs declare both,
        // the loading program neither.
        EXPECT_EQ(pixel.findBinding("texInput", Kind::Texture) != nullptr, c.readsTexture);
        EXPECT_EQ(pixel.findBinding("smp", Kind::Sampler) != nullptr, c.readsTexture);
    }
}

// ---------------------------------------------------------------------------
// Compute passes.

TEST_F(PostPassTest, ReflectionMatchesReferenceAndAlphaZeroKeepsTheInput)
{
    const int w = 32, h = 18;
    ReflectionScene scene = reflectionScene(w, h);
    auto colour = makeTexture(gpu.renderer, scene.colour);
    auto positionDepth = makeTexture(gpu.renderer, scene.positionDepth);
    auto normal = makeTexture(gpu.renderer, scene.normal);
    auto output = makeTarget(gpu.renderer, w, h);

    struct Case {
        float alpha, stepSize, fadeBias;
    };
    // The show's step and fade, and a shorter step with a fade that bites.
    for (const Case& c : {Case{0.0f, 1.0f, 8.0f}, Case{1.0f, 1.0f, 8.0f}, Case{0.7f, 0.4f, 0.3f}}) {
        SCOPED_TRACE(::testing::Message() << c.alpha << " " << c.stepSize << " " << c.fadeBias);
        scene.params.alpha = c.alpha;
        scene.params.stepSize = c.stepSize;
        scene.params.fadeBias = c.fadeBias;
        ComputeShader& pass = gpu.reflectionPass;
        // Constants are set by name on every iteration; only alpha, step and fade change between
        // cases.
        pass.setMatrix("matProjection", scene.params.projection);
        pass.setMatrix("matView", scene.params.view);
        pass.setFloat3("v3CameraPosition", scene.params.cameraPosition.x,
                       scene.params.cameraPosition.y, scene.params.cameraPosition.z);
        pass.setFloat("stepSize", c.stepSize);
        pass.setFloat("alpha", c.alpha);
        pass.setFloat("fadeBias", c.fadeBias);
        // The three scene targets are bound under the names the reflection text declares, as
        // checked in the layout test.
        Image result = run(pass, *output,
                           {{"samInput", colour.get()},
                            {"samPositionDepth", positionDepth.get()},
                            {"samNormal", normal.get()}});
        Image expected =
            reference::reflection(scene.colour, scene.positionDepth, scene.normal, scene.params);
        EXPECT_TRUE(imagesNear(result, expected, 2e-4f));
        if (c.alpha == 0.0f) {
            // Nothing added: the filtered scene colour at each texel.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    F2 uv = reference::passUV(x, y, w, h);
                    // Clamp addressing matches the clamp sampler that run binds.
                    expected.at(x, y) =
                        reference::sample(scene.colour, uv.x, uv.y, reference::Address::Clamp);
                }
            EXPECT_TRUE(imagesNear(result, expected, 1e-5f));
        }
    }
}

TEST_F(PostPassTest, AntiAliasKeepsUniformImagesAndSoftensADiagonalEdge)
{
    const int w = 32, h = 18;
    auto output = makeTarget(gpu.renderer, w, h);

    // Alpha 0.25 on input comes out as 1.0 below while the colour is kept, so the pass writes
    // opaque output.
    Image uniform(w, h, {0.3f, 0.5f, 0.7f, 0.25f});
    auto uniformTexture = makeTexture(gpu.renderer, uniform);
    Image result = run(gpu.antiAliasPass, *output, {{"gInputBuffer", uniformTexture.get()}});
    EXPECT_TRUE(imagesNear(result, Image(w, h, {0.3f, 0.5f, 0.7f, 1.0f}), 1e-6f));

    // Hard edge along a shallow diagonal: white below it, black above.
    Image edge(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) edge.at(x, y) = 2 * y > x + 3 ? F4{1, 1, 1, 1} : F4{0, 0, 0, 1};
    auto edgeTexture = makeTexture(gpu.renderer, edge);
    result = run(gpu.antiAliasPass, *output, {{"gInputBuffer", edgeTexture.get()}});
    EXPECT_TRUE(imagesNear(result, reference::antiAlias(edge), 1e-4f));

    // Softened: along the edge there are texels between the two levels that
    // plain filtering at the same positions does not give.
    int softened = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            F2 uv = reference::passUV(x, y, w, h);
            float plain = reference::sample(edge, uv.x, uv.y, reference::Address::Clamp).g;
            float g = result.at(x, y).g;
            if (g > 0.02f && g < 0.98f && std::fabs(g - plain) > 0.02f) ++softened;
        }
    // At least w/2 = 16 softened texels, about one for every two columns the edge crosses.
    EXPECT_GE(softened, w / 2);
}

TEST_F(PostPassTest, AntiAliasFollowsThresholdsAndLongEdges)
{
    const int w = 64, h = 36;
    auto output = makeTarget(gpu.renderer, w, h);
    // Bands of rising luma, horizontal on the left and vertical on the
    // right, put edges on both sides of the contrast thresholds (relative in
    // mid tones, absolute in dark ones); a shallow edge (runs of 20 texels)
    // sends the search to its far steps.
    const float levels[] = {0.0f, 0.012f, 0.03f, 0.055f, 0.09f, 0.3f, 0.33f, 0.37f, 0.45f, 0.535f};
    Image bands(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Left half: level index y*10/h, so with h = 36 rows 0..3 get levels[0], rows 4..7
            // levels[1], and row 35 index 9. Right half: index (x-32)*10/32, so x = 32..35 give 0
            // and x = 63 gives 9.
            float l = x < w / 2 ? levels[y * 10 / h] : levels[(x - w / 2) * 10 / (w / 2)];
            // Green carries the level; red and blue are scaled by 0.8 and 1.2 so the three
            // channels differ.
            bands.at(x, y) = {l * 0.8f, l, l * 1.2f, 1.0f};
        }
    Image shallow(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shallow.at(x, y) = 20 * y > x + 200 ? F4{0.9f, 0.8f, 0.7f, 1} : F4{0.1f, 0.2f, 0.3f, 1};
    for (const Image* input : {&bands, &shallow}) {
        auto texture = makeTexture(gpu.renderer, *input);
        Image result = run(gpu.antiAliasPass, *output, {{"gInputBuffer", texture.get()}});
        // FXAA branches on comparisons of values that can be exactly equal
        // (a local extremum gives equal edge measures across and along, two
        // search ends can lie at equal distances): there float rounding picks
        // the branch, on the GPU as in the reference.
        std::vector<bool> ties;
        // The reference records for each texel whether it met such a tie; onKnifeEdge hands those
        // flags to imagesNear so the tie texels are set apart from the strict comparison.
        Image expected = reference::antiAlias(*input, &ties);
        auto onKnifeEdge = [&](int x, int y) { return bool(ties[std::size_t(y) * w + x]); };
        int unstable = int(std::count(ties.begin(), ties.end(), true));
        // Ties must stay under a tenth of the image, 64*36/10 = 230 texels, so the comparison
        // still covers most of it.
        EXPECT_LT(unstable, w * h / 10);
        EXPECT_TRUE(imagesNear(result, expected, 1e-4f, 4, onKnifeEdge));
    }
}

TEST_F(PostPassTest, BlurAveragesPoissonTapsAndWidthZeroIsTheBilinearSample)
{
    // Default range 1 and seed 1; the 32x18 input is blurred into a 16x9 half-size target.
    Image input = patternImage(32, 18);
    auto texture = makeTexture(gpu.renderer, input);
    auto half = makeTarget(gpu.renderer, 16, 9);

    // Constants persist on the pass between dispatches, so the width is set before each run.
    gpu.blurPass.setFloat("fBlurWidth", 0.0f);
    Image result = run(gpu.blurPass, *half, {{"gInputBuffer", texture.get()}});
    Image bilinear(16, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) {
            F2 uv = reference::passUV(x, y, 16, 9);
            bilinear.at(x, y) = reference::sample(input, uv.x, uv.y, reference::Address::Clamp);
        }
    // With zero width the pass must equal one clamped bilinear sample of the full-size input at
    // each output texel's uv.
    EXPECT_TRUE(imagesNear(result, bilinear, 1e-5f));

    for (float width : {0.02f, 0.2f}) {
        SCOPED_TRACE(width);
        gpu.blurPass.setFloat("fBlurWidth", width);
        result = run(gpu.blurPass, *half, {{"gInputBuffer", texture.get()}});
        // Two widths, one ten times the other, each checked against the CPU blur at the same 16x9
        // size.
        EXPECT_TRUE(imagesNear(result, reference::blur(input, 16, 9, width), 1e-5f));
    }
}

TEST_F(PostPassTest, TintAddsTheTintedSecondImage)
{
    // The second image is 4x2 with range 2, and its texels are spread over the 32x18 output; seeds
    // 2 and 3 keep the two patterns different.
    Image full = patternImage(32, 18, 1.0f, 2), small = patternImage(4, 2, 2.0f, 3);
    auto fullTexture = makeTexture(gpu.renderer, full);
    auto smallTexture = makeTexture(gpu.renderer, small);
    auto output = makeTarget(gpu.renderer, 32, 18);
    const F4 tint{0.01f, 0.6f, 1.0f, 0.5f};
    gpu.tintPass.setFloat4("v4Tint", tint.r, tint.g, tint.b, tint.a);
    Image result = run(gpu.tintPass, *output,
                       {{"gInput1", fullTexture.get()}, {"gInput2", smallTexture.get()}});
    EXPECT_TRUE(imagesNear(result, reference::tint(full, small, 32, 18, tint), 1e-5f));
}

TEST_F(PostPassTest, SharpenCountsMissingNeighboursAsZero)
{
    // 17x9 has a single centre texel (8, 4) with neighbours on every side.
    const int w = 17, h = 9;
    const F4 c{0.2f, 0.4f, 0.6f, 0.8f};
    auto uniform = makeTexture(gpu.renderer, Image(w, h, c));
    auto output = makeTarget(gpu.renderer, w, h);
    gpu.sharpenPass.setFloat("fStrength", 0.1f);
    Image result = run(gpu.sharpenPass, *output, {{"gInputBuffer", uniform.get()}});
    struct Case {
        int x, y;
        float factor;
    };
    // At strength 0.1 each neighbour read as zero raises the texel by 0.1 * c: an edge texel lacks
    // 3 of its 8 neighbours (1.3c), a corner lacks 5 (1.5c), an inside texel none (c).
    const Case cases[] = {
        {8, 4, 1.0f},                                                            // inside
        {0, 4, 1.3f}, {w - 1, 4, 1.3f}, {8, 0, 1.3f},     {8, h - 1, 1.3f},      // edges
        {0, 0, 1.5f}, {w - 1, 0, 1.5f}, {0, h - 1, 1.5f}, {w - 1, h - 1, 1.5f},  // corners
    };
    for (const Case& k : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(result.at(k.x, k.y)[i], c[i] * k.factor, 1e-6f) << k.x << "," << k.y;

    // Values that go negative are clamped at 0.
    Image input = patternImage(w, h, 1.0f, 4);
    auto texture = makeTexture(gpu.renderer, input);
    gpu.sharpenPass.setFloat("fStrength", 0.8f);
    result = run(gpu.sharpenPass, *output, {{"gInputBuffer", texture.get()}});
    EXPECT_TRUE(imagesNear(result, reference::sharpen(input, 0.8f), 1e-5f));
}

TEST_F(PostPassTest, FilmDesaturatesInterlacesAndBrightens)
{
    const int w = 32, h = 18;
    // Range 1.2 puts some input values above 1.
    Image input = patternImage(w, h, 1.2f, 5);
    auto texture = makeTexture(gpu.renderer, input);
    auto output = makeTarget(gpu.renderer, w, h);
    // setFilm writes all six constants every time, so each call replaces every value the previous
    // one set.
    auto setFilm = [&](const reference::FilmParams& p) {
        gpu.filmPass.setFloat("fDesaturate", p.desaturate);
        gpu.filmPass.setFloat("fInterlaceFreq", p.interlaceFreq);
        gpu.filmPass.setFloat("fInterlaceStrength", p.interlaceStrength);
        gpu.filmPass.setFloat("fNoiseStrength", p.noiseStrength);
        gpu.filmPass.setFloat("fNoiseTime", p.noiseTime);
        gpu.filmPass.setFloat("fBrightness", p.brightness);
    };

    // Without noise the whole image follows the reference.
    reference::FilmParams params;
    params.noiseStrength = 0.0f;
    params.interlaceFreq = 20.0f;
    setFilm(params);
    Image result = run(gpu.filmPass, *output, {{"gInputBuffer", texture.get()}});
    EXPECT_TRUE(imagesNear(result, reference::film(input, params), 1e-5f));

    // Interlace strength 1 blacks out the rows where the sine is negative.
    params.interlaceStrength = 1.0f;
    setFilm(params);
    result = run(gpu.filmPass, *output, {{"gInputBuffer", texture.get()}});
    int blackRows = 0;
    for (int y = 0; y < h; ++y) {
        // A row counts as blacked out only when the sine is below -1e-3, so rows near a zero
        // crossing are not checked.
        float s = std::sin(reference::passUV(0, y, w, h).y * params.interlaceFreq);
        if (s >= -1e-3f) continue;
        ++blackRows;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(result.at(x, y)[c], 0.0f) << x << "," << y;
    }
    // At least 4 of the 18 rows must fall where the sine is negative, so the check above is not
    // vacuous.
    EXPECT_GE(blackRows, 4);

    // Noise alone (strength 1) multiplies white by rand at integer texel
    // positions shifted by frac(fNoiseTime * 12.79).
    Image white(w, h, {1, 1, 1, 1});
    auto whiteTexture = makeTexture(gpu.renderer, white);
    reference::FilmParams noise{0.0f, 20.0f, 0.0f, 1.0f, 0.37f, 1.0f};
    setFilm(noise);
    result = run(gpu.filmPass, *output, {{"gInputBuffer", whiteTexture.get()}});
    Image expected = reference::film(white, noise);
    // sin of large arguments differs between implementations in the last
    // bits, which the hash magnifies: compare where the arguments are small.
    EXPECT_TRUE(imagesNear(result, expected, 2e-3f, 3, [](int x, int y) { return x + y > 3; }));
    // The rest is checked statistically: each texel in [0, 1), red equal to green, and a mean near
    // 0.5 over the 576 texels.
    double sum = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = result.at(x, y).r;
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
            EXPECT_EQ(result.at(x, y).g, v);
            sum += v;
        }
    EXPECT_NEAR(sum / (w * h), 0.5, 0.08);
}

TEST_F(PostPassTest, BendSpreadsChannelsAndKeepsTheCentre)
{
    const int w = 17, h = 9;  // texel (8, 4) sits at uv (0.5, 0.5)
    Image input = patternImage(w, h, 1.0f, 6);
    auto texture = makeTexture(gpu.renderer, input);
    auto output = makeTarget(gpu.renderer, w, h);
    for (float power : {0.04f, 0.6f}) {
        SCOPED_TRACE(power);
        gpu.bendPass.setFloat("fPower", power);
        // Spread scales with power: 0.01 at power 0.04, and 0.01 * 0.6 / 0.04 = 0.15 at power 0.6.
        gpu.bendPass.setFloat("fSpread", 0.01f * power / 0.04f);
        Image result = run(gpu.bendPass, *output, {{"gInputBuffer", texture.get()}});
        EXPECT_TRUE(
            imagesNear(result, reference::bend(input, power, 0.01f * power / 0.04f), 1e-5f));
        // The centre texel must keep its input colour and come out with alpha exactly 1.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.at(8, 4)[c], input.at(8, 4)[c], 1e-6f);
        EXPECT_EQ(result.at(8, 4).a, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Full-screen programs.

TEST_F(PostPassTest, BlitLetterboxesAndFades)
{
    struct Case {
        int windowWidth, windowHeight, renderWidth, renderHeight;
        float blend;
        int barsX, barsY;  // bar width and height in pixels
    };
    // Scaled-down versions of 2560 x 1080 (bars left and right) and 1920 x
    // 1200 (bars above and below), and a plain fade.
    const Case cases[] = {
        {64, 27, 48, 27, 1.0f, 8, 0},
        {64, 40, 64, 36, 1.0f, 0, 2},
        {64, 36, 64, 36, 0.5f, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.windowWidth << "x" << k.windowHeight);
        // Each case needs its own renderer because the back buffer takes the window size given to
        // create; the fixture's 64x36 gpu serves only one shape.
        PostGpu local;
        ASSERT_TRUE(local.create(k.windowWidth, k.windowHeight)) << local.failure;
        Image picture = patternImage(k.renderWidth, k.renderHeight, 1.3f, 7);
        auto texture = makeTexture(local.renderer, picture);
        local.renderer.pumpAndClear();
        local.renderer.bindBackBuffer();
        // Sizes are the fractions of the window the picture fills: 48/64 = 0.75 across 27/27
        // leaves 16 columns, 8 on each side; 36/40 = 0.9 leaves 4 rows, 2 above and 2 below.
        F2 sizes{float(k.renderWidth) / float(k.windowWidth),
                 float(k.renderHeight) / float(k.windowHeight)};
        local.blitProgram.setTexture("texInput", texture.get());
        local.blitProgram.setSampler("smp", &local.wrapLinearSampler);
        local.blitProgram.setFloat2("v2Sizes", sizes.x, sizes.y);
        local.blitProgram.setFloat("fBlend", k.blend);
        local.blitProgram.bind();
        local.blitQuad.bind();
        local.blitQuad.draw();
        Image result = readBackBuffer(local.renderer);
        // The expected image places the picture on an opaque black window, the colour the bars
        // must keep.
        Image expected = reference::blit(
            picture, Image(k.windowWidth, k.windowHeight, {0, 0, 0, 1}), sizes, k.blend);
        // A tolerance of just over one 8-bit step, since the back buffer stores 8 bits per
        // channel.
        EXPECT_TRUE(imagesNear(result, expected, 1.01f / 255.0f));
        // The bars are exactly where the sizes put them.
        for (int y = 0; y < k.windowHeight; ++y)
            for (int x = 0; x < k.windowWidth; ++x) {
                // A pixel is a bar within barsX of the left or right edge or within barsY of the
                // top or bottom; with both zero, as in the fade case, no pixel is checked.
                bool bar = x < k.barsX || x >= k.windowWidth - k.barsX || y < k.barsY ||
                           y >= k.windowHeight - k.barsY;
                if (bar) {
                    EXPECT_EQ(result.at(x, y).r + result.at(x, y).g + result.at(x, y).b, 0.0f);
                }
            }
    }
}

TEST_F(PostPassTest, OverlayAtFullBlendDrawsTheTextureUndisplaced)
{
    const int w = 20, h = 12;
    Image card = patternImage(16, 9, 1.3f, 8);  // some colours above 1, clamped
    auto texture = makeTexture(gpu.renderer, card);
    const F4 background{0.2f, 0.3f, 0.4f, 1.0f};
    // The target starts at the background colour, and draw clears it again before each draw so
    // results do not pile up under alpha blending.
    auto target = makeTarget(gpu.renderer, w, h, background);

    auto draw = [&](float blend, float time) {
        target->clear(background.r, background.g, background.b, background.a);
        target->setAsTarget(nullptr);
        gpu.renderer.setBlendState(&gpu.alphaBlend);
        gpu.overlayProgram.setTexture("texInput", texture.get());
        gpu.overlayProgram.setSampler("smp", &gpu.wrapLinearSampler);
        gpu.overlayProgram.setFloat("fBlend", blend);
        gpu.overlayProgram.setFloat("fTime", time);
        gpu.overlayProgram.bind();
        gpu.overlayQuad.bind();
        gpu.overlayQuad.draw();
        // Opaque blending and the back buffer are restored so the alpha blend set above does not
        // carry into later draws.
        gpu.renderer.setBlendState(&gpu.opaqueBlend);
        gpu.renderer.bindBackBuffer();
        return readBack(*target);
    };

    for (float time : {28235.0f, 31000.0f, 33000.0f}) {
        Image result = draw(1.0f, time);
        EXPECT_TRUE(imagesNear(
            result, reference::overlayAtFullBlend(card, Image(w, h, background), time), 1e-5f))
            << time;
    }

    // At blend 0 most rows are cut into cells: the lookup moves along the row
    // only, so what depends on the row alone stays.
    Image rows(16, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) rows.at(x, y) = {x / 15.0f, y / 8.0f, 0.5f, 1.0f};
    // The lambda reads texture by reference, so draw now binds this new texture.
    texture = makeTexture(gpu.renderer, rows);
    // The reference at full blend gives the undisplaced picture the blend-0 draw is compared with.
    Image plain = reference::overlayAtFullBlend(rows, Image(w, h, background), 0.0f);
    Image cut = draw(0.0f, 28300.0f);
    int movedRows = 0;
    for (int y = 0; y < h; ++y) {
        bool moved = false;
        for (int x = 0; x < w; ++x) {
            EXPECT_NEAR(cut.at(x, y).g, plain.at(x, y).g, 1e-5f) << x << "," << y;
            // The red ramp wraps at the texture's edges, so compare
            // inside the row only.
            if (std::fabs(cut.at(x, y).r - plain.at(x, y).r) > 1e-3f) moved = true;
        }
        movedRows += moved;
    }
    // At least one row must differ in red, so blend 0 really does cut.
    EXPECT_GT(movedRows, 0);
}

TEST_F(PostPassTest, LoadingRingFollowsProgressAndStaysRound)
{
    struct Case {
        int w, h;
    };
    // A wide and a nearly square window, so the roundness check sees two aspect ratios.
    for (const Case& k : {Case{160, 90}, Case{48, 36}}) {
        SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h);
        // A float target shows the exact values (the show draws into the
        // back buffer, which would round them to 8 bits).
        auto target = makeTarget(gpu.renderer, k.w, k.h);
        auto draw = [&](float progress) {
            target->setAsTarget(nullptr);
            gpu.loadingProgram.setFloat2("v2Resolution", float(k.w), float(k.h));
            gpu.loadingProgram.setFloat("fProgress", progress);
            gpu.loadingProgram.bind();
            // The loading program is drawn with the blit quad, which was built on the blit
            // program's vertex stage.
            gpu.blitQuad.bind();
            gpu.blitQuad.draw();
            gpu.renderer.bindBackBuffer();
            return readBack(*target);
        };
        F2 resolution{float(k.w), float(k.h)};
        for (float progress : {0.0f, 0.3f, 0.75f, 1.0f}) {
            SCOPED_TRACE(progress);
            Image result = draw(progress);
            Image expected = reference::loading(k.w, k.h, resolution, progress);
            // Pixels whose classification changes under a tiny shift sit on a
            // boundary of the ring or of the progress and may go either way.
            Image left = reference::loading(k.w, k.h, resolution, progress, -1e-3f);
            Image right = reference::loading(k.w, k.h, resolution, progress, 1e-3f);
            auto onBoundary = [&](int x, int y) {
                // A jump, not the gradient's slow change.
                return std::fabs(left.at(x, y).r - expected.at(x, y).r) > 0.01f ||
                       std::fabs(right.at(x, y).r - expected.at(x, y).r) > 0.01f;
            };
            EXPECT_TRUE(imagesNear(result, expected, 1e-5f, 4, onBoundary));

            // The ring is all dark at 0 and all light at 1.
            int dark = 0, light = 0, minX = k.w, maxX = -1, minY = k.h, maxY = -1;
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const F4& p = result.at(x, y);
                    bool isDark = p.a == 0.0f,
                         isLight = std::fabs(p.r - 0.9f) < 0.01f && p.a > 0.89f;
                    dark += isDark;
                    light += isLight;
                    if (isDark || isLight) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
                }
            if (progress == 0.0f) {
                EXPECT_EQ(light, 0);
            }
            if (progress == 1.0f) {
                EXPECT_EQ(dark, 0);
            }
            // More than 50 ring pixels in total, so the bounding box below is measured on a real
            // ring.
            EXPECT_GT(dark + light, 50);
            // Round: as wide as it is high, whatever the window's shape.
            EXPECT_NEAR(maxX - minX, maxY - minY, 1);
        }
    }
}

}  // namespace
}  // namespace korvo
