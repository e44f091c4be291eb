#include "show/progress_line.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(ProgressLine, Formatting)
{
    EXPECT_EQ(formatProgress(0, 5160, 0.0), "frame 0/5160  0.0 fps  elapsed 0:00  left ?");
    EXPECT_EQ(formatProgress(120, 5160, 4.0), "frame 120/5160  30.0 fps  elapsed 0:04  left 2:48");
    EXPECT_EQ(formatProgress(10, 10000, 3700.0),
              "frame 10/10000  0.0 fps  elapsed 1:01:40  left 1026:45:00");
}

TEST(ProgressLine, PlainLinesWhenNotATerminal)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ProgressLine line(file, 100);
        for (int i = 0; i < 100; ++i) line.update(i);  // too fast for a periodic line
        line.finish(100);
    }
    std::rewind(file);
    char text[256] = {};
    std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string out(text, n);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.rfind("frame 100/100", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
}  // namespace korvo
