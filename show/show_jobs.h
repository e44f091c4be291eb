// The show's jobs on the command line: the live show (setup dialog, window,
// music, frame loop), one frame exported as a PNG, and the capture of a span
// of the show into an MP4 video. All three drive the same ShowEngine frame
// function with music times; only where the time comes from differs.
#pragma once

#include <cstdint>
#include <string>

#include "show/options.h"

namespace korvo {

// Each returns the process exit status.
int runShowJob(const Options& options);
int runFrameJob(const Options& options);
int runRenderJob(const Options& options);

// True when a display can be opened (an X11 or Wayland session).
bool displayAvailable();

}  // namespace korvo
