// --join OUT SEGMENT...: puts the segments of a capture made by
// --render --segment K/N back together into one MP4, with the span's music
// rendered once.
#pragma once

#include <cstdint>
#include <string>

#include "show/options.h"

namespace korvo {

// Returns the process exit status: 0 done; 1 segments that do not belong
// together, are missing, repeated, truncated or not segments (one line naming
// the file and the reason, no OUT left behind), or a failure writing OUT; 2 a
// song or output refused before any work.
int runJoinJob(const Options& options);

// The name for segment `k` that follows the pattern of `example`, a segment
// file holding segment `exampleK`: its last run of digits that spells
// exampleK becomes k ("parts/show-2.mp4" for 2 gives "parts/show-3.mp4" for
// 3); without such a run, "segment-K.mp4" beside it.
std::string segmentFileName(const std::string& example, std::int64_t exampleK, std::int64_t k);

}  // namespace korvo
