#include "show/options.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

ParseResult parse(std::initializer_list<const char*> words, Options& options)
{
    std::vector<const char*> argv = {"korvo"};
    argv.insert(argv.end(), words);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(Options, FlagsAndErrors)
{
    Options o;
    EXPECT_TRUE(parse({"--help"}, o).ok);
    EXPECT_TRUE(o.help);
    Options v;
    EXPECT_TRUE(parse({"--version"}, v).ok);
    EXPECT_TRUE(v.version);

    Options bad;
    ParseResult r = parse({"--bogus"}, bad);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("--bogus"), std::string::npos);
    EXPECT_FALSE(parse({"--help=yes"}, bad).ok);
}

TEST(Options, UsageListsEveryOption)
{
    std::string usage = usageText();
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

TEST(Options, ShowAndCaptureOptions)
{
    Options o;
    ParseResult r = parse({"--render", "out.mp4", "--size", "320x180", "--fps=30", "--from", "1000",
                           "--to", "3000", "--windowed"},
                          o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(o.renderPath, "out.mp4");
    EXPECT_TRUE(o.sizeGiven);
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 180u);
    EXPECT_EQ(o.fps, 30u);
    EXPECT_EQ(o.fromMs, 1000u);
    EXPECT_EQ(o.toMs, 3000u);
    EXPECT_EQ(o.windowStyle, 0);

    Options f;
    ASSERT_TRUE(parse({"--frame", "31000", "--png", "a.png"}, f).ok);
    EXPECT_TRUE(f.frame);
    EXPECT_EQ(f.frameMs, 31000u);
    Options d;
    ASSERT_TRUE(parse({}, d).ok);
    EXPECT_EQ(d.fps, 60u);
    EXPECT_EQ(d.toMs, 172000u);
    EXPECT_EQ(d.windowStyle, -1);
}

TEST(Options, BadValuesAreOneLineErrors)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--size", "1280"},
        {"--size", "0x0"},
        {"--size", "12x9000000"},
        {"--size", "axb"},
        {"--fps", "0"},
        {"--fps", "-3"},
        {"--fps", "30fps"},
        {"--from", "5000", "--to", "5000"},
        {"--to", "999999"},
        {"--frame", "100"},
        {"--png", "x.png"},
        {"--windowed", "--borderless"},
        {"--frame", "1", "--png", "a", "--render", "b"},
        {"--render"},
    };
    for (const auto& words : bad) {
        std::vector<const char*> argv = {"korvo"};
        argv.insert(argv.end(), words.begin(), words.end());
        Options o;
        ParseResult r = parseOptions(int(argv.size()), argv.data(), o);
        EXPECT_FALSE(r.ok) << words[0];
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_FALSE(r.error.empty());
    }
}

}  // namespace
}  // namespace korvo
