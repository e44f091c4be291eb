// Standard output checked before a program ends: output cut short (a full
// disk, a closed descriptor, > /dev/full) is a failure, never a success.
#pragma once

namespace korvo {

// Flushes and closes standard output. When any of what was written to it
// was lost, prints "PROGRAM: cannot write standard output: REASON" on stderr
// and returns 1 (or `status` when that already reports a failure); returns
// `status` otherwise. Called once, as a program's main() returns.
int finishStandardOutput(const char* program, int status);

}  // namespace korvo
