// Direct3D 11: the show's texts are compiled as given wherever the platform's
// compiler accepts them (real Windows: all of them); the equivalent text is
// compiled only where the compiler refuses the text as given. The compiler
// is asked directly which it accepts.
#include <string>

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_fallback.h"
#include "renderer/shaders/post_shaders.h"

namespace korvo {
namespace {

bool platformCompiles(const ShaderText& text, const char* entry, const char* profile)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result = D3DCompile(text.text, text.length, nullptr, nullptr, nullptr, entry, profile,
                                0, 0, &code, &errors);
    if (code) code->Release();
    if (errors) errors->Release();
    return SUCCEEDED(result) && code;
}

TEST(CompiledText, TheTextAsGivenWheneverThePlatformCompilesIt)
{
    Renderer renderer;
    DisplaySettings settings;
    settings.width = 16;
    settings.height = 8;
    settings.headless = 1;
    ASSERT_TRUE(renderer.create(settings)) << renderer.failureReason();

    // A text the rewrite changes (its loop holds a break, in a switch) that
    // compilers refusing the show's [unroll] loop may still accept.
    static const char kSwitchInUnrolledLoop[] =
        "RWTexture2D<float4> o;\n"
        "[numthreads(1, 1, 1)]\n"
        "void main(uint3 id : SV_DispatchThreadID)\n"
        "{\n"
        "    float a = 0.0;\n"
        "    [unroll] for (int i = 0; i < 4; i++) {\n"
        "        switch (id.x) {\n"
        "            case 1: a += 1.0; break;\n"
        "            default: a += 2.0; break;\n"
        "        }\n"
        "    }\n"
        "    o[id.xy] = float4(a, 0.0, 0.0, 1.0);\n"
        "}\n";
    const ShaderText switchText{kSwitchInUnrolledLoop, sizeof kSwitchInUnrolledLoop - 1,
                                "switch in an unrolled loop"};
    ASSERT_TRUE(fallbackShaderText(kSwitchInUnrolledLoop, true).changed());

    struct Case {
        const ShaderText* text;
        ShaderKind kind;
        const char* entry;
        const char* profile;
    };
    const Case cases[] = {
        {&shaders::reflectionPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::antiAliasPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::blurPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::tintPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::sharpenPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::filmPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::bendPass, ShaderKind::Compute, "main", "cs_5_0"},
        {&shaders::blitProgram, ShaderKind::Pixel, "ps_main", "ps_5_0"},
        {&shaders::blitProgram, ShaderKind::Vertex, "vs_main", "vs_5_0"},
        {&shaders::overlayProgram, ShaderKind::Pixel, "ps_main", "ps_5_0"},
        {&shaders::overlayProgram, ShaderKind::Vertex, "vs_main", "vs_5_0"},
        {&shaders::loadingProgram, ShaderKind::Pixel, "ps_main", "ps_5_0"},
        {&shaders::loadingProgram, ShaderKind::Vertex, "vs_main", "vs_5_0"},
        {&switchText, ShaderKind::Compute, "main", "cs_5_0"},
    };
    int fallbacks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text->fileName) + " " + c.entry);
        ShaderStage stage(&renderer, c.kind);
        bool compiled = stage.compile(c.text->text, c.text->length, c.entry, c.text->fileName);
        EXPECT_EQ(compiled, stage.isCompiled());
        if (platformCompiles(*c.text, c.entry, c.profile)) {
            EXPECT_TRUE(compiled);
            EXPECT_FALSE(stage.compiledFromFallback());
        } else {
            // Whatever compiled is the equivalent text.
            EXPECT_EQ(stage.compiledFromFallback(), compiled);
            fallbacks += compiled;
        }
        if (stage.compiledFromFallback() && c.kind == ShaderKind::Compute) {
            // The backend's output-size buffer is no part of the text's layout.
            const ShaderReflection& reflection = *stage.reflection();
            EXPECT_EQ(reflection.findVariable(kOutputSizeVariableName), nullptr);
            EXPECT_EQ(reflection.findBinding(kOutputSizeBufferName,
                                             ShaderReflection::BindingKind::ConstantBuffer),
                      nullptr);
        }
    }
    RecordProperty("fallbacks", fallbacks);
}

}  // namespace
}  // namespace korvo
