#include "show/job_files.h"

#include <cstdio>

#include "runtime/file_io.h"

namespace korvo {

int checkJobFiles(const Options& options, const std::string& output)
{
    std::string error;
    if (checkJobPaths({{"song image", options.songPath}, {"sound bank", options.soundBankPath}},
                      output, error))
        return 0;
    std::fprintf(stderr, "korvo: %s\n", error.c_str());
    return 2;
}

}  // namespace korvo
