// The show's jobs on the command line: the live show (setup dialog, window,
// music, frame loop), one frame exported as a PNG, and the capture of a span
// of the show into an MP4 video. All three drive the same ShowEngine frame
// function with music times; only where the time comes from differs. The
// capture exists where the platform writes video; elsewhere --render says so
// in one line (capture_absent.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "show/options.h"

namespace korvo {

// Each returns the process exit status.
int runShowJob(const Options& options);
int runFrameJob(const Options& options);
int runRenderJob(const Options& options);

}  // namespace korvo
