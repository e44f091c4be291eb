#include "show/job_file_checks.h"

#include <cstdio>

#include "platform/platform_samples.h"
#include "platform/file_io.h"

namespace korvo {

int checkJobFiles(const Options& options, const std::string& output)
{
    std::string error;
    // Without --soundbank the default bank is read instead (beside the
    // program, or the system's): it is an input all the same.
    const std::string bank = soundBankPath(options.soundBankPath);
    if (checkJobPaths({{"song", options.songPath}, {"sound bank", options.soundBankPath}},
                      output, error) &&
        checkOutputIsNoInput({{"the sound bank", bank}}, output, error))
        return 0;
    std::fprintf(stderr, "korvo: %s\n", error.c_str());
    return 2;
}

}  // namespace korvo
