// The show's post-processing and full-screen texts go through the run-time
// HLSL toolchain: each compiles for its stages, and reflection gives the
// constant-buffer layout, thread groups and resource names the frame relies on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "renderer/shader.h"
#include "renderer/shaders/post_shaders.h"

namespace korvo {
namespace {

using testing::GpuTest;
using Kind = ShaderReflection::BindingKind;

// A constant-buffer variable and the byte offset the frame writes it at.
struct Variable {
    const char* name;
    std::uint32_t offset;
};

// One shader text and what the test expects of it: compute or pixel-plus-vertex, the
// constant-buffer size in bytes, variable offsets and texture names.
struct Text {
    const char* name;
    const ShaderText* text;
    bool compute;
    std::uint32_t constantBufferSize;
    std::vector<Variable> variables;
    std::vector<const char*> textures;
};

std::vector<Text> texts()
{
    // Offsets follow HLSL packing into 16-byte registers. In reflectionPass, two 64-byte matrices
    // take 0 and 64, and the float3 at 128 ends at 140, where stepSize fills the same register.
    // alpha and fadeBias follow at 144 and 148, and the size rounds up to 160. filmPass's six
    // floats end at 24 bytes and round up to 32.
    return {
        {"reflectionPass",
         &shaders::reflectionPass,
         true,
         160,
         {{"matProjection", 0},
          {"matView", 64},
          {"v3CameraPosition", 128},
          {"stepSize", 140},
          {"alpha", 144},
          {"fadeBias", 148}},
         {"samInput", "samPositionDepth", "samNormal"}},
        {"antiAliasPass", &shaders::antiAliasPass, true, 0, {}, {"gInputBuffer"}},
        {"blurPass", &shaders::blurPass, true, 16, {{"fBlurWidth", 0}}, {"gInputBuffer"}},
        {"tintPass", &shaders::tintPass, true, 16, {{"v4Tint", 0}}, {"gInput1", "gInput2"}},
        {"sharpenPass", &shaders::sharpenPass, true, 16, {{"fStrength", 0}}, {"gInputBuffer"}},
        {"filmPass",
         &shaders::filmPass,
         true,
         32,
         {{"fDesaturate", 0},
          {"fInterlaceFreq", 4},
          {"fInterlaceStrength", 8},
          {"fNoiseStrength", 12},
          {"fNoiseTime", 16},
          {"fBrightness", 20}},
         {"gInputBuffer"}},
        {"bendPass",
         &shaders::bendPass,
         true,
         16,
         {{"fPower", 0}, {"fSpread", 4}},
         {"gInputBuffer"}},
        {"blitProgram",
         &shaders::blitProgram,
         false,
         16,
         {{"v2Sizes", 0}, {"fBlend", 8}},
         {"texInput"}},
        {"overlayProgram",
         &shaders::overlayProgram,
         false,
         16,
         {{"fBlend", 0}, {"fTime", 4}},
         {"texInput"}},
        {"loadingProgram",
         &shaders::loadingProgram,
         false,
         16,
         {{"v2Resolution", 0}, {"fProgress", 8}},
         {}},
    };
}

void expectLayout(const ShaderStage& stage, const Text& t, const char* stageName)
{
    // ASSERT_NE inside a void helper returns from the helper only; the calling test goes on with
    // the next stage or text.
    ASSERT_NE(stage.reflection(), nullptr) << t.name << " " << stageName;
    for (const Variable& v : t.variables) {
        const ShaderReflection::Variable* found = stage.reflection()->findVariable(v.name);
        if (!found) continue;  // a stage need not declare every variable it does not read
        EXPECT_EQ(found->offset, v.offset) << t.name << " " << stageName << " " << v.name;
    }
}

class PostShaderTest : public GpuTest {};

TEST_F(PostShaderTest, EveryTextCompilesWithTheLayoutTheFrameRelies)
{
    // Each text compiles as its own kind. Compute texts must declare 32 by 16 by 1 thread groups,
    // every listed variable and texture, and an unordered-access gOutputBuffer.
    for (const Text& t : texts()) {
        if (t.compute) {
            ComputeShader pass(renderer());
            ASSERT_TRUE(pass.compile(t.text->text, t.text->length, "main", t.name)) << t.name;
            EXPECT_EQ(pass.threadGroupX(), 32u) << t.name;
            EXPECT_EQ(pass.threadGroupY(), 16u) << t.name;
            EXPECT_EQ(pass.threadGroupZ(), 1u) << t.name;
            EXPECT_EQ(pass.constantBufferSize(), t.constantBufferSize) << t.name;
            expectLayout(pass, t, "compute");
            // Unlike expectLayout, which skips absent variables, this check requires a compute
            // text, which has a single stage, to declare all of them.
            for (const Variable& v : t.variables)
                EXPECT_NE(pass.reflection()->findVariable(v.name), nullptr) << t.name << v.name;
            for (const char* texture : t.textures)
                EXPECT_NE(pass.reflection()->findBinding(texture, Kind::Texture), nullptr)
                    << t.name << " " << texture;
            EXPECT_NE(pass.reflection()->findBinding("gOutputBuffer", Kind::UnorderedAccess),
                      nullptr)
                << t.name;
        } else {
            ShaderProgram program(renderer());
            ASSERT_TRUE(
                program.compile(t.text->text, t.text->length, StagePixel | StageVertex, t.name))
                << t.name;
            // Pixel and vertex stages are checked separately, each only for the variables it
            // declares. Textures are looked up in the pixel stage alone.
            expectLayout(*program.pixelStage(), t, "pixel");
            expectLayout(*program.vertexStage(), t, "vertex");
            for (const char* texture : t.textures)
                EXPECT_NE(program.pixelStage()->reflection()->findBinding(texture, Kind::Texture),
                          nullptr)
                    << t.name << " " << texture;
        }
    }
}

}  // namespace
}  // namespace korvo
