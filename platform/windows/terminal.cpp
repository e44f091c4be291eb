// The terminal of a stream on Windows: a console handle and its window width.
#include "platform/terminal.h"

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

namespace korvo {

namespace {

// A stream counts as a terminal only when its OS handle is a console: GetConsoleMode fails for
// pipes and files, so redirected output does not count.
HANDLE consoleOf(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle
                                                                            : INVALID_HANDLE_VALUE;
}

}  // namespace

bool isTerminal(std::FILE* stream)
{
    return consoleOf(stream) != INVALID_HANDLE_VALUE;
}

int terminalColumns(std::FILE* stream)
{
    const HANDLE console = consoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
    // The visible window's width, not the buffer's: Left 0 and Right 119 give 120. Non-consoles
    // give 0.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace korvo
