// The build embeds every post-processing HLSL file whole: same bytes, same
// length, a zero after the end.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "renderer/shaders/post_shaders.h"

namespace korvo {
namespace {

struct EmbeddedCase {
    const ShaderText* text;
    const char* file;
};

const EmbeddedCase kTexts[] = {
    {&shaders::reflectionPass, "reflection_pass.hlsl"},
    {&shaders::antiAliasPass, "anti_alias_pass.hlsl"},
    {&shaders::blurPass, "blur_pass.hlsl"},
    {&shaders::tintPass, "tint_pass.hlsl"},
    {&shaders::sharpenPass, "sharpen_pass.hlsl"},
    {&shaders::filmPass, "film_pass.hlsl"},
    {&shaders::bendPass, "bend_pass.hlsl"},
    {&shaders::blitProgram, "blit_program.hlsl"},
    {&shaders::overlayProgram, "overlay_program.hlsl"},
    {&shaders::loadingProgram, "loading_program.hlsl"},
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PostShaderText, EveryFileIsEmbeddedWholeWithItsLength)
{
    for (const EmbeddedCase& c : kTexts) {
        SCOPED_TRACE(c.file);
        std::string source = readFile(std::string(KORVO_SHADER_DIR) + "/" + c.file);
        ASSERT_GT(source.size(), 100u);
        EXPECT_STREQ(c.text->fileName, c.file);
        ASSERT_EQ(c.text->length, source.size());
        EXPECT_EQ(std::string(c.text->text, c.text->length), source);
        EXPECT_EQ(c.text->text[c.text->length], '\0');
    }
}

}  // namespace
}  // namespace korvo
