// Shader stages fed by name: reflection, the constant-buffer shadow copy and
// its uploads, compute outputs and dispatch sizes, slots that persist between
// programs, and HLSL semantics the translation must keep (matrix packing,
// fmod's sign). Results are read back from compute passes on llvmpipe.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "renderer/gl/hlsl_translator.h"
#include "renderer/shader.h"
#include "scene/math/matrix.h"

namespace korvo {
namespace {

using testing::GpuTest;

// Writes the constant buffer back out, one float4 per texel of a 4 x 1 target.
// "b" sits at byte 4, where std140 cannot place a vec2.
constexpr const char* kEchoConstants = R"(
cbuffer globals
{
    float a;
    float2 b;
    float3 c;
    bool flag;
    float4 d;
    float4x4 m;
    float last;
};
RWTexture2D<float4> gOutputBuffer;

[numthreads(4, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float4 value;
    if (id.x == 0) value = float4(a, b, flag ? 1.0 : 0.0);
    else if (id.x == 1) value = float4(c, last);
    else if (id.x == 2) value = d;
    else value = mul(m, d);
    gOutputBuffer[id.xy] = value;
}
)";

class ShaderTest : public GpuTest {};

// The offsets follow 16-byte register packing. a takes 0..4 and b fits at 4..12 in the same
// register. c does not fit in the remaining 4 bytes, so it starts at 16 and ends at 28, where flag
// fits. d is at 32, m takes 64 bytes from 48, and last ends at 116.
TEST_F(ShaderTest, ReflectionFollowsHlslPacking)
{
    ComputeShader shader(renderer());
    // ShaderStage::kZeroTerminated is passed in place of a length for these zero-terminated texts;
    // other calls pass std::strlen instead.
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    const ShaderReflection* r = shader.reflection();
    ASSERT_NE(r, nullptr);
    struct Expected {
        const char* name;
        std::uint32_t offset;
    };
    const Expected expected[] = {{"a", 0},  {"b", 4},  {"c", 16},    {"flag", 28},
                                 {"d", 32}, {"m", 48}, {"last", 112}};
    for (const Expected& e : expected) {
        const ShaderReflection::Variable* v = r->findVariable(e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->offset, e.offset) << e.name;
    }
    EXPECT_EQ(shader.constantBufferSize(), 128u);  // 116 rounded up to 16
    // The thread-group size comes from the [numthreads(4, 1, 1)] attribute.
    EXPECT_EQ(shader.threadGroupX(), 4u);
    EXPECT_EQ(shader.threadGroupY(), 1u);
    EXPECT_EQ(shader.threadGroupZ(), 1u);
}

// Two 64-byte matrices take offsets 0 and 64. The float3 at 128 ends at 140, so stepSize fills
// that register, and alpha starts a new one at 144. The data ends at 152, which rounds up to 160.
TEST_F(ShaderTest, ReflectionOfThePostPassLayouts)
{
    const char* source = R"(
cbuffer globals
{
    float4x4 matProjection : PROJECTION;
    float4x4 matView : VIEW;
    float3 v3CameraPosition;
    float stepSize;
    float alpha;
    float fadeBias;
};
RWTexture2D<float4> gOutputBuffer;
[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = mul(matProjection, mul(matView, float4(v3CameraPosition, 1)))
                           * stepSize * alpha * fadeBias;
}
)";
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(source, std::strlen(source), "main", "reflection"));
    struct Expected {
        const char* name;
        std::uint32_t offset;
    };
    const Expected expected[] = {{"matProjection", 0}, {"matView", 64}, {"v3CameraPosition", 128},
                                 {"stepSize", 140},    {"alpha", 144},  {"fadeBias", 148}};
    for (const Expected& e : expected) {
        const ShaderReflection::Variable* v = shader.reflection()->findVariable(e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->offset, e.offset) << e.name;
    }
    EXPECT_EQ(shader.constantBufferSize(), 160u);
}

TEST_F(ShaderTest, VariablesSetByNameReachTheShader)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    RenderTarget out(renderer());
    makeTarget(out, 4, 1);

    // Entries are r * 4 + c + 1, with odd columns scaled by -0.5, so a transposed or mis-signed
    // matrix would give a different product.
    Matrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(r * 4 + c + 1) * (c % 2 ? -0.5f : 1.0f);
    const float d[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    shader.setFloat("a", 1.25f);
    shader.setFloat2("b", -7.0f, 8.5f);
    shader.setFloat3("c", 0.5f, 0.75f, -1.0f);
    shader.setBool("flag", true);
    shader.setFloat4("d", d[0], d[1], d[2], d[3]);
    shader.setMatrix("m", m);
    shader.setFloat("last", 42.0f);
    shader.setOutput("gOutputBuffer", &out);
    shader.dispatch();
    // Unbinding the output after the dispatch leaves no stale unordered-access binding for later
    // tests.
    shader.setOutput("gOutputBuffer", nullptr);

    std::vector<float> t = readFloats(out);
    // Texel 0 holds a, b.x, b.y and flag as 1.0; texel 1 holds c and last; texel 2 holds d; texel
    // 3 holds mul(m, d).
    const float expected[12] = {1.25f, -7.0f, 8.5f, 1.0f, 0.5f, 0.75f,
                                -1.0f, 42.0f, d[0], d[1], d[2], d[3]};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t[i], expected[i]) << i;
    // mul(M, v) in HLSL is the row vector v times M on the CPU.
    for (int column = 0; column < 4; ++column) {
        float sum = 0.0f;
        // Each column's sum is d times column c of m. For column 0 that is 1.5 * 1 - 2 * 5 + 0.25
        // * 9 + 3 * 13 = 32.75.
        for (int row = 0; row < 4; ++row) sum += d[row] * m.m[row][column];
        EXPECT_FLOAT_EQ(t[12 + column], sum) << column;
    }
}

TEST_F(ShaderTest, ConstantsUploadOncePerDispatchAndOnlyAfterAChange)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    RenderTarget out(renderer());
    makeTarget(out, 4, 1);
    shader.setOutput("gOutputBuffer", &out);

    // Dirty from the start: the first dispatch uploads the all-zero copy.
    EXPECT_TRUE(shader.constantsDirty());
    EXPECT_EQ(shader.constantUploads(), 0u);
    // The first dispatch uploads because the copy starts dirty, so a reads back 0.
    shader.dispatch();
    EXPECT_EQ(shader.constantUploads(), 1u);
    EXPECT_FALSE(shader.constantsDirty());
    EXPECT_EQ(readFloats(out)[0], 0.0f);

    // Nothing changed since the last upload, so the count stays at 1.
    shader.dispatch();
    EXPECT_EQ(shader.constantUploads(), 1u);

    // Two writes before one dispatch lead to a single upload, and the later value, 2, is the one
    // the shader sees.
    shader.setFloat("a", 1.0f);
    shader.setFloat("a", 2.0f);
    EXPECT_TRUE(shader.constantsDirty());
    shader.dispatch();
    EXPECT_EQ(shader.constantUploads(), 2u);
    EXPECT_EQ(readFloats(out)[0], 2.0f);
}

TEST_F(ShaderTest, UnknownNamesChangeNothing)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    RenderTarget out(renderer());
    makeTarget(out, 4, 1);
    shader.setOutput("gOutputBuffer", &out);
    shader.dispatch();
    ASSERT_FALSE(shader.constantsDirty());

    // A byte copy of the shadow constants lets the test prove the setters below left every byte
    // unchanged.
    std::vector<std::uint8_t> before(shader.shadowConstants(),
                                     shader.shadowConstants() + shader.constantBufferSize());
    shader.setFloat("fNotDeclared", 5.0f);
    // Each call names something of the wrong kind for its setter. None may mark the constants
    // dirty, and an unknown name with nullptr must not unbind the 4-wide output.
    shader.setMatrix("gOutputBuffer", Matrix4x4{});  // a resource, not a variable
    shader.setTexture("a", &out);                    // a variable, not a texture
    shader.setOutput("nothing", nullptr);
    EXPECT_FALSE(shader.constantsDirty());
    EXPECT_EQ(0, std::memcmp(before.data(), shader.shadowConstants(), before.size()));
    EXPECT_EQ(shader.outputWidth(), 4u);
}

TEST_F(ShaderTest, BoolsAreStoredAsOneOrZero)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    std::uint32_t word = 0;
    shader.setBool("flag", true);
    // flag sits at byte 28 and is stored as a 32-bit word, 1 for true and 0 for false.
    std::memcpy(&word, shader.shadowConstants() + 28, 4);
    EXPECT_EQ(word, 1u);
    shader.setBool("flag", false);
    std::memcpy(&word, shader.shadowConstants() + 28, 4);
    EXPECT_EQ(word, 0u);
}

TEST_F(ShaderTest, WideSettersRunOnButStopAtTheShadowCopysEnd)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    // A float4 into the float at 28 spills into "d" at 32, as the setters always did.
    shader.setFloat4("flag", 1.0f, 2.0f, 3.0f, 4.0f);
    float spilled[3];
    // The second to fourth floats of the write land at bytes 32..44, so spilled[0] is 2 and
    // spilled[2] is 4.
    std::memcpy(spilled, shader.shadowConstants() + 32, sizeof spilled);
    EXPECT_EQ(spilled[0], 2.0f);
    EXPECT_EQ(spilled[2], 4.0f);
    // "last" is at 112 of 128 bytes: a matrix write is cut at the end.
    Matrix4x4 m;
    // m.m[i / 4][i % 4] = i, so row 0 holds 0, 1, 2 and 3.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
    shader.setMatrix("last", m);
    float tail[4];
    // Only 16 of the matrix's 64 bytes fit after 112. tail[3] being 3 shows that row 0 went in, in
    // order, and that writing stopped at byte 128.
    std::memcpy(tail, shader.shadowConstants() + 112, sizeof tail);
    EXPECT_EQ(tail[3], 3.0f);
}

TEST_F(ShaderTest, StagesWithoutConstantsAcceptEverySetter)
{
    const char* source = R"(
RWTexture2D<float4> gOutputBuffer;
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) { gOutputBuffer[id.xy] = float4(1, 2, 3, 4); }
)";
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(source, std::strlen(source), "main", "constant"));
    // With no cbuffer the shadow copy has size 0, and the setters below must neither fail nor lead
    // to an upload.
    EXPECT_EQ(shader.constantBufferSize(), 0u);
    shader.setFloat("anything", 1.0f);
    shader.setMatrix("anything", Matrix4x4{});
    RenderTarget out(renderer());
    makeTarget(out, 3, 2);
    shader.setOutput("gOutputBuffer", &out);
    shader.dispatch();
    EXPECT_EQ(shader.constantUploads(), 0u);
    // A 3 x 2 target reads back as 24 floats, so index 23 is the alpha of the last texel, which
    // the shader sets to 4.
    EXPECT_EQ(readFloats(out)[23], 4.0f);
}

TEST(ComputeGroups, CountsAreRoundedUpPerAxis)
{
    struct Case {
        std::uint32_t size, group, groups;
    };
    // The group count is the size divided by the group size, rounded up. For example, 1080 / 16 =
    // 67.5 gives 68, and 33 / 32 gives 2. A size of 0 gives 0, and a group size of 0 also gives 0
    // rather than dividing by zero.
    const Case cases[] = {{1920, 32, 60}, {1080, 16, 68}, {240, 32, 8}, {135, 16, 9}, {32, 32, 1},
                          {33, 32, 2},    {1, 16, 1},     {0, 32, 0},   {100, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeShader::groupCount(c.size, c.group), c.groups)
            << c.size << " / " << c.group;
}

// Every thread writes its id; threads past the edge must not matter.
constexpr const char* kWriteIds = R"(
RWTexture2D<float4> gOutputBuffer;
[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = float4(id.x, id.y, 1, 1);
}
)";

TEST_F(ShaderTest, DispatchCoversTheWholeOutputIncludingPartialGroups)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kWriteIds, ShaderStage::kZeroTerminated, "main", "ids"));
    RenderTarget out(renderer());
    // A 40 x 20 output with 32 x 16 groups needs 2 x 2 groups, which run 64 x 32 threads; the
    // threads past the edge must leave the visible texels correct.
    makeTarget(out, 40, 20);
    // Every texel starts at -1, so any texel the dispatch misses fails the id check.
    out.clearUnorderedAccess(-1.0f, -1.0f, -1.0f, -1.0f);
    shader.setOutput("gOutputBuffer", &out);
    std::uint32_t counts[3];
    shader.groupCounts(counts);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[2], 1u);
    shader.dispatch();
    std::vector<float> t = readFloats(out);
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            // Texel (x, y) starts at float (y * 40 + x) * 4.
            const float* p = &t[(y * 40 + x) * 4];
            ASSERT_EQ(p[0], float(x));
            ASSERT_EQ(p[1], float(y));
        }
}

TEST_F(ShaderTest, OutputNoneRunsNoGroupsAndUnknownNameKeepsTheSize)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(kWriteIds, ShaderStage::kZeroTerminated, "main", "ids"));
    RenderTarget out(renderer());
    makeTarget(out, 40, 20);
    shader.setOutput("gOutputBuffer", &out);
    // An unknown name with nullptr leaves the bound output and its 40 x 20 x 1 size in place.
    shader.setOutput("gNotAnOutput", nullptr);
    EXPECT_EQ(shader.outputWidth(), 40u);
    EXPECT_EQ(shader.outputHeight(), 20u);
    EXPECT_EQ(shader.outputDepth(), 1u);

    // Unbinding the real output brings every group count to zero.
    shader.setOutput("gOutputBuffer", nullptr);
    std::uint32_t counts[3];
    shader.groupCounts(counts);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 0u);
    // The target is set to 5 just before the dispatch, so reading 5 back shows that no group ran.
    out.clearUnorderedAccess(5.0f, 5.0f, 5.0f, 5.0f);
    shader.dispatch();
    EXPECT_EQ(readFloats(out)[0], 5.0f);
}

TEST_F(ShaderTest, FmodAndRemainderKeepTheDividendsSign)
{
    const char* source = R"(
cbuffer globals { float x; float y; int i; int j; };
RWTexture2D<float4> gOutputBuffer;
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = float4(fmod(x, y), x % y, float(i % j), fmod(-x, y));
}
)";
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(source, std::strlen(source), "main", "fmod"));
    RenderTarget out(renderer());
    makeTarget(out, 1, 1);
    // With x = -3.5 and y = 2, fmod and % both give -1.5, taking the dividend's sign. Integer -7 %
    // 2 gives -1, and fmod(3.5, 2) gives 1.5.
    shader.setFloat("x", -3.5f);
    shader.setFloat("y", 2.0f);
    const std::int32_t i = -7, j = 2;
    // The ints go in as 4 raw bytes each, since the named setters shown only write floats, bools
    // and matrices.
    shader.setVariable("i", &i, 4);
    shader.setVariable("j", &j, 4);
    shader.setOutput("gOutputBuffer", &out);
    shader.dispatch();
    std::vector<float> t = readFloats(out);
    EXPECT_EQ(t[0], -1.5f);
    EXPECT_EQ(t[1], -1.5f);
    EXPECT_EQ(t[2], -1.0f);
    EXPECT_EQ(t[3], 1.5f);
}

// A march that reads a matrix and a vector from the constant buffer on every
// step: the translation reads them once, in front of the loop, and the values
// stay those of the latest upload.
constexpr const char* kLoopOverConstants = R"(
cbuffer globals { float4x4 m; float3 offset; float steps; };
RWTexture2D<float4> gOutputBuffer;
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float4 p = float4(1.0, 2.0, 3.0, 1.0);
    for (int i = 0; i < int(steps); i++)
        p = mul(m, float4(p.xyz + offset, 1.0));
    gOutputBuffer[id.xy] = p;
}
)";

TEST(HlslTranslation, ConstantBufferReadsInALoopGoInFrontOfIt)
{
    gl::BindingPlan plan{0, 16, 0, 4};
    gl::VaryingLocations varyings;
    gl::TranslatedShader out;
    std::string messages;
    ASSERT_TRUE(gl::translateHlsl(kLoopOverConstants, std::strlen(kLoopOverConstants), "main",
                                  ShaderKind::Compute, plan, varyings, out, messages))
        << messages;
    // Everything from the first "for (" on is the loop and whatever follows it; the text before it
    // is the setup.
    const std::size_t loop = out.glsl.find("for (");
    ASSERT_NE(loop, std::string::npos) << out.glsl;
    const std::string body = out.glsl.substr(loop);
    // Each member read must appear before the loop and nowhere from the loop onward. The failure
    // message prints the whole GLSL.
    for (const char* member : {".m)", ".offset;", ".steps;"}) {
        EXPECT_EQ(body.find(member), std::string::npos) << member << " read in the loop:\n"
                                                        << out.glsl;
        EXPECT_NE(out.glsl.substr(0, loop).find(member), std::string::npos)
            << member << " not read before the loop:\n"
            << out.glsl;
    }
}

TEST_F(ShaderTest, LoopsSeeTheLatestConstants)
{
    ComputeShader shader(renderer());
    ASSERT_TRUE(
        shader.compile(kLoopOverConstants, std::strlen(kLoopOverConstants), "main", "loop"));
    RenderTarget out(renderer());
    makeTarget(out, 1, 1);
    shader.setOutput("gOutputBuffer", &out);
    // Row-vector convention: p * M; a scale by 2 and a translation by (0, 0, 1).
    Matrix4x4 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[3][3] = 1.0f;
    m.m[3][2] = 1.0f;
    struct Case {
        float offset[3];
        float steps;
        float expected[4];
    };
    // Trace of the third case: (1, 2, 3) plus (1, 0, -1) is (2, 2, 2), which maps to (4, 4, 5).
    // Adding the offset gives (5, 4, 4), which maps to (10, 8, 9).
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, {1.0f, 2.0f, 3.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, 1.0f, {2.0f, 4.0f, 7.0f, 1.0f}},
        {{1.0f, 0.0f, -1.0f}, 2.0f, {10.0f, 8.0f, 9.0f, 1.0f}},
    };
    // The same shader is dispatched for every case, so each result must come from that case's
    // constants, not from those read on an earlier dispatch.
    for (const Case& c : cases) {
        shader.setMatrix("m", m);
        shader.setFloat3("offset", c.offset[0], c.offset[1], c.offset[2]);
        shader.setFloat("steps", c.steps);
        shader.dispatch();
        std::vector<float> t = readFloats(out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], c.expected[i]) << "steps " << c.steps;
    }
}

// Explicit registers take their slots first. The other names get the lowest free slots in
// declaration order: pinned t0, first t1, third t2, then smpA s0, smpB s1. Samplers, textures and
// outputs each count from 0 on their own.
TEST_F(ShaderTest, SlotsFollowRegistersThenDeclarationOrder)
{
    const char* source = R"(
Texture2D<float4> first;
Texture2D<float4> pinned : register(t0);
Texture2D<float4> third;
SamplerState smpB;
SamplerState smpA : register(s0);
RWTexture2D<float4> gOutputBuffer;
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 uv = float2(0.5, 0.5);
    gOutputBuffer[id.xy] = third.SampleLevel(smpA, uv, 0) + first.SampleLevel(smpB, uv, 0)
                           + pinned.Load(int3(0, 0, 0));
}
)";
    ComputeShader shader(renderer());
    ASSERT_TRUE(shader.compile(source, std::strlen(source), "main", "slots"));
    using Kind = ShaderReflection::BindingKind;
    struct Expected {
        const char* name;
        Kind kind;
        std::uint32_t slot;
    };
    const Expected expected[] = {
        {"pinned", Kind::Texture, 0}, {"first", Kind::Texture, 1},
        {"third", Kind::Texture, 2},  {"smpA", Kind::Sampler, 0},
        {"smpB", Kind::Sampler, 1},   {"gOutputBuffer", Kind::UnorderedAccess, 0}};
    for (const Expected& e : expected) {
        const ShaderReflection::Binding* b = shader.reflection()->findBinding(e.name, e.kind);
        ASSERT_NE(b, nullptr) << e.name;
        EXPECT_EQ(b->slot, e.slot) << e.name;
    }
}

// Samples a 4 x 1 ramp (0, 1, 2, 3) at u = 1.125, which wraps to texel 0's
// centre and clamps to texel 3's.
constexpr const char* kSampleOutside = R"(
Texture2D<float4> gInputBuffer;
SamplerState smp;
RWTexture2D<float4> gOutputBuffer;
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = gInputBuffer.SampleLevel(smp, float2(1.125, 0.5), 0);
}
)";

// The same with a different text, given no sampler of its own.
constexpr const char* kSampleOutsideAgain = R"(
Texture2D<float4> gInput1;
SamplerState smp;
RWTexture2D<float4> gOutputBuffer;
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gOutputBuffer[id.xy] = gInput1.SampleLevel(smp, float2(1.125, 0.5), 0) * 10;
}
)";

class SamplerTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        // The texels are (0, 0, 0, 1), (1, 1, 1, 1), (2, 2, 2, 1) and (3, 3, 3, 1).
        const float ramp[16] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1, 3, 3, 3, 1};
        ASSERT_TRUE(input.create(4, 1, FormatR32G32B32A32Float, 0, ramp));
        makeTarget(out, 1, 1);
        ASSERT_TRUE(first.compile(kSampleOutside, ShaderStage::kZeroTerminated, "main", "a"));
        ASSERT_TRUE(second.compile(kSampleOutsideAgain, ShaderStage::kZeroTerminated, "main", "b"));
    }

    // The texture and output are bound only for the one dispatch and unbound afterwards, while
    // samplers stay in place. The result is the red channel of the single output texel.
    float run(ComputeShader& shader, const char* inputName)
    {
        shader.setTexture(inputName, &input);
        shader.setOutput("gOutputBuffer", &out);
        shader.dispatch();
        shader.setOutput("gOutputBuffer", nullptr);
        shader.setTexture(inputName, nullptr);
        return readFloats(out)[0];
    }

    GpuTexture input{renderer()};
    RenderTarget out{renderer()};
    ComputeShader first{renderer()};
    ComputeShader second{renderer()};
};

// At u = 1.125 the wrapping sampler lands on texel 0's centre and reads 0, while the clamping one
// reads texel 3's value, 3.
TEST_F(SamplerTest, WrapAndClampAddressing)
{
    Sampler wrap(renderer()), clamp(renderer());
    ASSERT_TRUE(wrap.create(wrapLinearSamplerDescription()));
    ASSERT_TRUE(clamp.create(clampLinearSamplerDescription()));
    first.setSampler("smp", &wrap);
    EXPECT_FLOAT_EQ(run(first, "gInputBuffer"), 0.0f);
    first.setSampler("smp", &clamp);
    EXPECT_FLOAT_EQ(run(first, "gInputBuffer"), 3.0f);
}

// The second shader never gets a sampler. Its smp slot keeps whatever the first shader set, so it
// reads 0 * 10 after the wrap and 3 * 10 after the clamp.
TEST_F(SamplerTest, ASamplerStaysInItsSlotForTheNextProgram)
{
    Sampler wrap(renderer()), clamp(renderer());
    ASSERT_TRUE(wrap.create(wrapLinearSamplerDescription()));
    ASSERT_TRUE(clamp.create(clampLinearSamplerDescription()));
    first.setSampler("smp", &wrap);
    run(first, "gInputBuffer");
    EXPECT_FLOAT_EQ(run(second, "gInput1"), 0.0f);
    first.setSampler("smp", &clamp);
    run(first, "gInputBuffer");
    EXPECT_FLOAT_EQ(run(second, "gInput1"), 30.0f);
}

// The device skips a bind of what the context already holds. A deleted
// object leaves the context, and GL may give the next object made the same
// name (this driver does not; others do): what is made in place of a deleted
// object must be bound again, not taken for the one bound before.
TEST_F(SamplerTest, ObjectsMadeInPlaceOfDeletedOnesAreBound)
{
    // The same ramp doubled, so clamping at texel 3 reads 6.
    const float doubled[16] = {0, 0, 0, 1, 2, 2, 2, 1, 4, 4, 4, 1, 6, 6, 6, 1};
    auto clamp = std::make_unique<Sampler>(renderer());
    ASSERT_TRUE(clamp->create(clampLinearSamplerDescription()));
    first.setSampler("smp", clamp.get());
    EXPECT_FLOAT_EQ(run(first, "gInputBuffer"), 3.0f);

    // A sampler (the unbound default samples as the clamping one does).
    clamp.reset();
    Sampler wrap(renderer());
    ASSERT_TRUE(wrap.create(wrapLinearSamplerDescription()));
    first.setSampler("smp", &wrap);
    EXPECT_FLOAT_EQ(run(first, "gInputBuffer"), 0.0f);

    // A texture.
    Sampler clampAgain(renderer());
    ASSERT_TRUE(clampAgain.create(clampLinearSamplerDescription()));
    first.setSampler("smp", &clampAgain);
    auto texture = std::make_unique<GpuTexture>(renderer());
    ASSERT_TRUE(texture->create(4, 1, FormatR32G32B32A32Float, 0, doubled));
    first.setTexture("gInputBuffer", texture.get());
    first.setOutput("gOutputBuffer", &out);
    first.dispatch();
    EXPECT_FLOAT_EQ(readFloats(out)[0], 6.0f);
    texture.reset();
    GpuTexture replacement(renderer());
    ASSERT_TRUE(replacement.create(4, 1, FormatR32G32B32A32Float, 0, doubled));
    first.setTexture("gInputBuffer", &replacement);
    first.dispatch();
    // The replacement holds the same data, so 6 comes back only if the new texture is the one
    // bound in the slot.
    EXPECT_FLOAT_EQ(readFloats(out)[0], 6.0f);
    first.setOutput("gOutputBuffer", nullptr);
    first.setTexture("gInputBuffer", nullptr);

    // A constant buffer, made with a shader compiled in place of another.
    auto echo = std::make_unique<ComputeShader>(renderer());
    ASSERT_TRUE(echo->compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    echo->setOutput("gOutputBuffer", &out);
    echo->setFloat("a", 1.0f);
    echo->dispatch();
    EXPECT_EQ(readFloats(out)[0], 1.0f);
    // The replaced shader's objects are destroyed. The new shader's constant buffer must be bound
    // in their place, so a reads 2 and not 1.
    echo = std::make_unique<ComputeShader>(renderer());
    ASSERT_TRUE(echo->compile(kEchoConstants, ShaderStage::kZeroTerminated, "main", "echo"));
    echo->setOutput("gOutputBuffer", &out);
    echo->setFloat("a", 2.0f);
    echo->dispatch();
    EXPECT_EQ(readFloats(out)[0], 2.0f);
    echo->setOutput("gOutputBuffer", nullptr);
}

TEST_F(SamplerTest, InvalidDescriptionsAreRefused)
{
    SamplerDescription badAddress;
    // An address mode of 9 and a comparison of 0 are both values create rejects, and a refused
    // sampler has no state.
    badAddress.addressU = 9;
    SamplerDescription badCompare;
    badCompare.comparison = 0;
    for (const SamplerDescription& d : {badAddress, badCompare}) {
        Sampler s(renderer());
        EXPECT_FALSE(s.create(d));
        EXPECT_EQ(s.state(), nullptr);
    }
}

TEST_F(ShaderTest, CompileErrorsAreReportedAndLeaveTheStageEmpty)
{
    ComputeShader shader(renderer());
    ::testing::internal::CaptureStderr();
    bool ok = shader.compile("[numthreads(1,1,1)] void main() { undeclared = 1; }",
                             ShaderStage::kZeroTerminated, "main", "brokenPass");
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(shader.isCompiled());
    EXPECT_EQ(shader.reflection(), nullptr);
    EXPECT_NE(printed.find("brokenPass"), std::string::npos) << printed;
    EXPECT_NE(printed.find("main"), std::string::npos) << printed;
    EXPECT_NE(printed.find("undeclared"), std::string::npos) << printed;
    // Setters and a dispatch on the empty stage do nothing.
    shader.setFloat("x", 1.0f);
    shader.dispatch();
}

TEST_F(ShaderTest, ProgramStopsAtTheFirstFailingStage)
{
    // The pixel stage compiles first; without "ps_main" the vertex stage is
    // never tried.
    const char* source = "float4 vs_main(float4 p : POSITION) : SV_POSITION { return p; }";
    ShaderProgram program(renderer());
    ::testing::internal::CaptureStderr();
    // The pixel stage is compiled first and has no ps_main, so compilation stops there. The
    // message names ps_main, and neither stage ends up compiled.
    EXPECT_FALSE(program.compile(source, std::strlen(source), StagePixel | StageVertex, "prog"));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("ps_main"), std::string::npos) << printed;
    EXPECT_FALSE(program.pixelStage()->isCompiled());
    EXPECT_FALSE(program.vertexStage()->isCompiled());
}

TEST_F(ShaderTest, SourceLengthLimitsTheText)
{
    std::string source = kWriteIds;
    // The length is taken before the junk is appended, and compile reads only that many
    // characters, so the text past it never reaches the compiler.
    std::size_t length = source.size();
    source += "this is not HLSL";
    ComputeShader shader(renderer());
    EXPECT_TRUE(shader.compile(source.data(), length, "main", "ids"));
}

}  // namespace
}  // namespace korvo
