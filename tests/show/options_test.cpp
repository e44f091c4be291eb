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
