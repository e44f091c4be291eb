// Jobs of the korvo command line that concern the music alone.
#pragma once

#include "show/options.h"

namespace korvo {

// --wav FILE [--song IMAGE]: renders the song from row 0 for its stored length
// into FILE and prints the real-time factor on stderr. Returns the process
// exit status: 0 done, 1 failure, 2 an unreadable song image (each reported
// in one line on stderr).
int runWavJob(const Options& options);

}  // namespace korvo
