// The terminal of a stream on Linux: isatty and the window size ioctl.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace korvo {

bool isTerminal(std::FILE* stream)
{
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) != 0;
}

int terminalColumns(std::FILE* stream)
{
    const int fd = fileno(stream);
    winsize size{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return static_cast<int>(size.ws_col);
}

}  // namespace korvo
