// Entry point of the korvo executable: parses the command line and runs the
// chosen job.
#include <cstdio>

#include "platform/linux/linux_sample_sources.h"
#include "show/music_jobs.h"
#include "show/options.h"

int main(int argc, char** argv)
{
    korvo::Options options;
    korvo::ParseResult parsed = korvo::parseOptions(argc, argv, options);
    if (!parsed.ok) {
        std::fprintf(stderr, "korvo: %s\n%s", parsed.error.c_str(), korvo::usageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(korvo::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvo %s\n", korvo::kVersion);
        return 0;
    }
    // The synthesizer's sample sources: libgsm and the sound bank (opened
    // only when a song asks it for a sample).
    korvo::installLinuxSampleSources(options.soundBankPath);
    if (!options.wavPath.empty()) return korvo::runWavJob(options);
    std::fputs("korvo: the show is not built yet; see --help for what this build can do\n", stderr);
    return 0;
}
