// The command line on Linux: the arguments are the bytes the program was
// started with, UTF-8 in any UTF-8 locale, and pass through unchanged.
#include "platform/command_line.h"

namespace korvo {

Utf8CommandLine::Utf8CommandLine(int argc, char** argv)
{
    take(std::vector<std::string>(argv, argv + argc));
}

Utf8CommandLine::~Utf8CommandLine() = default;

}  // namespace korvo
