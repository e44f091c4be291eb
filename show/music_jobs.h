// Jobs of the korvo command line that concern the music alone.
#pragma once

#include "show/options.h"

namespace korvo {

// --wav FILE [--song SONG]: renders the song from row 0 for its stored length
// into FILE and prints the real-time factor on stderr. Returns the process
// exit status: 0 done, 1 failure, 2 an unreadable or malformed song (each
// reported on stderr before anything is written).
int runWavJob(const Options& options);

}  // namespace korvo
