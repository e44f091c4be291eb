// Entry point of the korvo executable: parses the command line and runs the
// chosen job.
#include <cstdio>

#include "platform/platform_dialog.h"
#include "platform/platform_samples.h"
#include "platform/command_line.h"
#include "show/join_job.h"
#include "show/music_jobs.h"
#include "show/options.h"
#include "show/show_jobs.h"
#include "synth/platform_sample_sources.h"

namespace {

// A usage error: its line and where to look, no usage text; status 2.
int usageError(const korvo::ParseResult& parsed)
{
    std::fprintf(stderr, "korvo: %s (%s)\n", parsed.error.c_str(), korvo::kUsageHint);
    return 2;
}

}  // namespace

// The command the command line asks for; its exit status.
static int run(int argc, char** argv)
{
    korvo::Options options;
    korvo::ParseResult parsed = korvo::parseOptions(argc, argv, options);
    if (!parsed.ok) return usageError(parsed);
    if (options.help) {
        std::fputs(korvo::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvo %s\n", korvo::kVersion);
        return 0;
    }
    // Only the show asks: the question opens a connection to the display.
    parsed = korvo::resolveShowJob(options,
                                   options.job == korvo::Job::Show && korvo::displayAvailable());
    if (!parsed.ok) return usageError(parsed);
    // The synthesizer's sample sources: libgsm and the sound bank (opened
    // only when a song asks it for a sample).
    korvo::installPlatformSampleSources(options.soundBankPath);
    switch (options.job) {
        case korvo::Job::Wav:
            return korvo::runWavJob(options);
        case korvo::Job::Frame:
            return korvo::runFrameJob(options);
        case korvo::Job::Render:
            return korvo::runRenderJob(options);
        case korvo::Job::Join:
            return korvo::runJoinJob(options);
        case korvo::Job::Capture:
            // No display: the whole show captured instead, at a size and rate
            // this kind of machine renders in reasonable time.
            std::fprintf(stderr, "korvo: no display; capturing the show to %s (%ux%u, %u fps)\n",
                         options.renderPath.c_str(), options.width, options.height, options.fps);
            return korvo::runRenderJob(options);
        case korvo::Job::Show:
        case korvo::Job::Live:
            break;
    }
    return korvo::runShowJob(options);
}

int main(int argc, char** argv)
{
    return korvo::runWithUtf8Arguments("korvo", argc, argv, run);
}
