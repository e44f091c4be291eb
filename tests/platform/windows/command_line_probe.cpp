// Prints what a program knows of itself in UTF-8, one item a line: the
// console's output code page while it runs (0: no console), its own path,
// then its arguments. An argument without a UTF-8 spelling is refused as the
// programs refuse it: one line on stderr, exit status 2.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/windows/wide_text.h"
#include "platform/command_line.h"

int main(int argc, char** argv)
{
    korvo::Utf8CommandLine commandLine(argc, argv);
    if (!commandLine.ok()) {
        std::fprintf(stderr, "probe: %s\n", commandLine.error().c_str());
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // the bytes as they are, no CR
    std::printf("console %u\n", GetConsoleOutputCP());
    std::printf("%s\n", korvo::modulePath().c_str());
    for (int k = 1; k < commandLine.argc(); ++k) std::printf("%s\n", commandLine.argv()[k]);
    return commandLine.argv()[commandLine.argc()] == nullptr ? 0 : 3;
}
