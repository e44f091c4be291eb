// The terminal of a stream as the progress line sees it: a file is not one,
// a pseudo-terminal is, with its width read afresh after a resize.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "show/progress_line.h"

namespace korvo {
namespace {

TEST(ProgressLine, StreamIsATerminalOnlyWhenItIs)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(ProgressOutput::forStream(file).terminal);
    std::fclose(file);

    // A pseudo-terminal of 57 columns.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        close(master);
        GTEST_SKIP() << "no pseudo-terminals here";
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 57;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    std::FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    ProgressOutput output = ProgressOutput::forStream(terminal);
    EXPECT_TRUE(output.terminal);
    EXPECT_EQ(output.columns(), 57);
    size.ws_col = 33;  // resized
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(output.columns(), 33);
    const double t = output.seconds();
    EXPECT_GE(output.seconds(), t);
    std::fclose(terminal);
    close(master);
}

}  // namespace
}  // namespace korvo
