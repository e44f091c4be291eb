// --render and --join where the platform has no video writer: one line
// saying so, before any work, and the usage-error status.
#include <cstdio>

#include "show/join_job.h"
#include "show/show_jobs.h"

namespace korvo {

namespace {

int noCapture(const char* option)
{
    std::fprintf(stderr,
                 "korvo: %s needs FFmpeg, which this build does not include; "
                 "--frame --png and --wav work here\n",
                 option);
    return 2;
}

}  // namespace

int runRenderJob(const Options& options)
{
    return noCapture(options.job == Job::Capture ? "capturing the show" : "--render");
}

int runJoinJob(const Options&)
{
    return noCapture("--join");
}

}  // namespace korvo
