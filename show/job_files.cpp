#include "show/job_files.h"

#include <cstdio>

#include "runtime/file_io.h"

namespace korvo {

int checkJobFiles(const Options& options, const std::string& output)
{
    const struct {
        const char* what;
        const std::string& path;
    } inputs[] = {{"song image", options.songPath}, {"sound bank", options.soundBankPath}};
    for (const auto& input : inputs) {
        if (input.path.empty()) continue;
        std::string kind;
        if (isSpecialFile(input.path, kind)) {
            std::fprintf(stderr, "korvo: cannot read %s %s: it is %s, not a file\n", input.what,
                         input.path.c_str(), kind.c_str());
            return 2;
        }
        if (!output.empty() && sameFile(input.path, output)) {
            std::fprintf(stderr, "korvo: %s is the %s; writing it would destroy the input\n",
                         output.c_str(), input.what);
            return 2;
        }
    }
    return 0;
}

}  // namespace korvo
