// The equivalent text for compilers that refuse GetDimensions on a compute
// output or [unroll] on a loop with a break: what it changes on small texts
// and on the show's own, and that the text as given is compiled whenever the
// compiler accepts it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/shader_fallback.h"
#include "renderer/shaders/post_shaders.h"

namespace korvo {
namespace {

// The declaration the equivalent text puts before the output's.
const std::string kDeclaration =
    "cbuffer korvoOutputSizeConstants : register(b13) { uint2 korvoOutputSize; }; ";
const std::string kSize = "{ w = korvoOutputSize.x; h = korvoOutputSize.y; }";

struct RewriteCase {
    const char* what;
    bool compute;
    std::string text;
    std::string expected;  // the text as given when empty
};

TEST(ShaderFallback, RewritesOnlyTheTwoConstructs)
{
    const RewriteCase cases[] = {
        {"output size from the constant",
         true,
         "RWTexture2D<float4> o;\nvoid main() { uint w, h; o.GetDimensions(w, h); }",
         kDeclaration + "RWTexture2D<float4> o;\nvoid main() { uint w, h; " + kSize + " }"},
        {"spaces and a statement over two lines keep the line count",
         true,
         "RWTexture2D<float4> o;\nvoid main() { uint w, h; o . GetDimensions ( w,\n h ) ; }",
         kDeclaration + "RWTexture2D<float4> o;\nvoid main() { uint w, h; " + kSize + "\n }"},
        {"a sampled texture's size is left", true,
         "Texture2D<float4> i;\nRWTexture2D<float4> o;\nvoid main() { i.GetDimensions(w, h); }",
         ""},
        {"comments are left", true,
         "RWTexture2D<float4> o; // o.GetDimensions(w, h);\n/* o.GetDimensions(w, h); */", ""},
        {"two outputs: which one is unknown", true,
         "RWTexture2D<float4> a;\nRWTexture2D<float4> b;\nvoid main() { a.GetDimensions(w, h); }",
         ""},
        {"an array output is another type", true,
         "RWTexture2DArray<float4> o;\nvoid main() { o.GetDimensions(w, h, e); }", ""},
        {"not a compute stage", false,
         "RWTexture2D<float4> o;\nfloat4 main() { o.GetDimensions(w, h); }", ""},
        {"unroll on a loop holding a break", false,
         "[unroll] for (int i = 0; i < 4; i++) { if (a) break; }",
         "         for (int i = 0; i < 4; i++) { if (a) break; }"},
        {"unroll with a count, on a loop whose single statement breaks", false,
         "[ unroll(4) ] for (int i = 0; i < 4; i++) if (a) break;",
         "              for (int i = 0; i < 4; i++) if (a) break;"},
        {"while and do loops", false,
         "[unroll] while (a) { break; }\n[unroll] do { break; } while (a);",
         "         while (a) { break; }\n         do { break; } while (a);"},
        {"unroll without a break is kept", false,
         "[unroll] for (int i = 0; i < 4; i++) { a += i; }\nif (a) { break; }", ""},
        {"a break in a comment is no break", false,
         "[unroll] for (int i = 0; i < 4; i++) { a += i; } // break", ""},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        FallbackText f = fallbackShaderText(c.text, c.compute);
        const std::string& expected = c.expected.empty() ? c.text : c.expected;
        EXPECT_EQ(f.text, expected);
        EXPECT_EQ(f.changed(), f.text != c.text);
        EXPECT_EQ(std::count(f.text.begin(), f.text.end(), '\n'),
                  std::count(c.text.begin(), c.text.end(), '\n'));
    }
}

// A compiler that refuses the two constructs as the platform's can.
bool refusesTheConstructs(std::string_view text)
{
    return text.find("gOutputBuffer.GetDimensions") == std::string_view::npos &&
           text.find("[unroll]") == std::string_view::npos;
}

TEST(ShaderFallback, TheShowsTextsChangeOnlyWhereTheyUseTheConstructs)
{
    struct Text {
        const ShaderText* text;
        bool compute;
        bool unroll;  // holds [unroll] on a loop with a break
    };
    const Text texts[] = {
        {&shaders::reflectionPass, true, false}, {&shaders::antiAliasPass, true, true},
        {&shaders::blurPass, true, false},       {&shaders::tintPass, true, false},
        {&shaders::sharpenPass, true, false},    {&shaders::filmPass, true, false},
        {&shaders::bendPass, true, false},       {&shaders::blitProgram, false, false},
        {&shaders::overlayProgram, false, false}, {&shaders::loadingProgram, false, false},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.text->fileName);
        std::string given(t.text->text, t.text->length);
        FallbackText f = fallbackShaderText(given, t.compute);
        EXPECT_EQ(f.outputSizeFromConstant, t.compute);
        EXPECT_EQ(f.unrollHintsDropped, t.unroll);
        EXPECT_EQ(std::count(f.text.begin(), f.text.end(), '\n'),
                  std::count(given.begin(), given.end(), '\n'));
        EXPECT_TRUE(refusesTheConstructs(f.text));
        // The sharpen pass's input size stays a query of its input.
        EXPECT_EQ(f.text.find("gInputBuffer.GetDimensions") != std::string::npos,
                  given.find("gInputBuffer.GetDimensions") != std::string::npos);
    }
}

TEST(ShaderFallback, TheTextAsGivenIsCompiledWheneverTheCompilerAcceptsIt)
{
    const std::string withConstructs(shaders::antiAliasPass.text, shaders::antiAliasPass.length);
    const std::string without = "[numthreads(1, 1, 1)] void main() {}";
    struct Case {
        const char* what;
        const std::string* text;
        bool (*compiler)(std::string_view);
        CompiledText expected;
        std::size_t calls;
    };
    const Case cases[] = {
        {"a compiler taking everything", &withConstructs, [](std::string_view) { return true; },
         CompiledText::Specified, 1},
        {"a compiler refusing the constructs", &withConstructs, refusesTheConstructs,
         CompiledText::Fallback, 2},
        {"a compiler refusing everything", &withConstructs, [](std::string_view) { return false; },
         CompiledText::None, 2},
        {"nothing to rewrite", &without, [](std::string_view) { return false; },
         CompiledText::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> compiled;
        FallbackText fallback;
        CompiledText result = compileSpecifiedFirst(
            *c.text, true,
            [&](std::string_view text) {
                compiled.emplace_back(text);
                return c.compiler(text);
            },
            &fallback);
        EXPECT_EQ(result, c.expected);
        ASSERT_EQ(compiled.size(), c.calls);
        EXPECT_EQ(compiled[0], *c.text);
        if (c.calls == 2) {
            EXPECT_EQ(compiled[1], fallback.text);
            EXPECT_EQ(fallback.description(),
                      "the output size from a constant, the unroll hint dropped");
        }
    }
}

}  // namespace
}  // namespace korvo
