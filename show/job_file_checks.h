// Checks every korvo job makes on the files it names before any work: the
// inputs it reads are files (not a directory, FIFO or device), and its output
// is none of them, however the paths are spelt.
#pragma once

#include <string>

#include "show/options.h"

namespace korvo {

// 0 when the job may go on; otherwise the exit status, after one line on
// stderr: 2 when --song or --soundbank names something that is not a file,
// or when `output` (empty: none) is the song or the sound bank (the
// one --soundbank names, or else the default one beside the program). The
// files song text reads are checked when it is compiled (prepareSong).
int checkJobFiles(const Options& options, const std::string& output);

}  // namespace korvo
