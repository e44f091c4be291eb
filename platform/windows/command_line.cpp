// The command line on Windows: the wide command line split as the system
// splits it (CommandLineToArgvW) and each argument converted to UTF-8; the
// ANSI argv main() receives is not used, since the ANSI code page cannot
// spell most names.
//
// Messages go to the console as the same UTF-8 bytes they are on Linux: the
// console's output code page is switched to UTF-8 while the program runs and
// given back at its end (the page belongs to the console, which the shell
// that started the program keeps using). This keeps every message a plain
// narrow write through the C library, and redirected output (a file, a pipe)
// holds UTF-8 as on Linux; writing each message through WriteConsoleW instead
// would need its own path for console and redirected streams in every
// program.
#include "platform/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide_text.h"

namespace korvo {

Utf8CommandLine::Utf8CommandLine(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Out of memory at start: the ANSI arguments are better than none.
        take(std::vector<std::string>(argv, argv + argc));
    } else {
        std::vector<std::string> arguments(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            if (!narrow(wide[k], arguments[static_cast<std::size_t>(k)]) && error_.empty())
                error_ = "argument " + std::to_string(k) +
                         " is not valid Unicode (a name with an unpaired UTF-16 surrogate); "
                         "rename the file or folder it names";
        }
        LocalFree(wide);
        take(std::move(arguments));
    }
    const UINT page = GetConsoleOutputCP();  // 0: no console
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) consoleCodePage_ = page;
}

Utf8CommandLine::~Utf8CommandLine()
{
    if (consoleCodePage_ != 0) SetConsoleOutputCP(consoleCodePage_);
}

}  // namespace korvo
