// Entry point of the korvo executable: parses the command line and runs the
// chosen job.
#include <cstdio>

#include "platform/linux/linux_sample_sources.h"
#include "show/music_jobs.h"
#include "show/options.h"
#include "show/show_jobs.h"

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
    if (options.frame) return korvo::runFrameJob(options);
    if (!options.renderPath.empty()) return korvo::runRenderJob(options);
    // A chosen window style asks for a window: without a display that is an error.
    if (korvo::displayAvailable() || options.windowStyle >= 0) return korvo::runShowJob(options);

    // No display: capture the whole show instead, at a size and rate this
    // kind of machine renders in reasonable time.
    korvo::Options capture = options;
    capture.renderPath = "korvo.mp4";
    if (!capture.sizeGiven) {
        capture.width = korvo::kNoDisplayCaptureWidth;
        capture.height = korvo::kNoDisplayCaptureHeight;
        capture.sizeGiven = true;
    }
    if (!capture.fpsGiven) capture.fps = korvo::kNoDisplayCaptureFps;
    std::fprintf(stderr, "korvo: no display; capturing the show to %s (%ux%u, %u fps)\n",
                 capture.renderPath.c_str(), capture.width, capture.height, capture.fps);
    return korvo::runRenderJob(capture);
}
