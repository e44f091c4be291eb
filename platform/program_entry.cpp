// The shared body of the programs' main(): UTF-8 arguments in, standard
// output checked on the way out (platform/command_line.h).
#include <cstdio>

#include "platform/command_line.h"
#include "runtime/standard_output.h"

namespace korvo {

int runWithUtf8Arguments(const char* program, int argc, char** argv, int (*run)(int, char**))
{
    Utf8CommandLine commandLine(argc, argv);
    if (!commandLine.ok()) {
        std::fprintf(stderr, "%s: %s\n", program, commandLine.error().c_str());
        return 2;
    }
    // Finished while the command line still holds the console's code page.
    return finishStandardOutput(program, run(commandLine.argc(), commandLine.argv()));
}

}  // namespace korvo
