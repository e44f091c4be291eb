#include "show/job_files.h"

#include <cstdio>

#include "platform/platform_samples.h"
#include "runtime/file_io.h"

namespace korvo {

int checkJobFiles(const Options& options, const std::string& output)
{
    std::string error;
    // Without --soundbank the bank beside the program is read instead: it is
    // an input all the same.
    const std::string bank =
        options.soundBankPath.empty() ? defaultSoundBankPath() : options.soundBankPath;
    if (checkJobPaths({{"song", options.songPath}, {"sound bank", options.soundBankPath}},
                      output, error) &&
        checkOutputIsNoInput({{"the sound bank", bank}}, output, error))
        return 0;
    std::fprintf(stderr, "korvo: %s\n", error.c_str());
    return 2;
}

}  // namespace korvo
