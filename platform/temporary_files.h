// The process-wide table of live temporary files behind platform/file_io.h's
// OutputFile, and the InterruptScope flag, shared by both platforms' file_io.
// The table is a fixed array of atomics and UTF-8 paths, so a signal handler
// (POSIX) or a console control handler (Windows) can remove every live
// temporary without allocating or locking. Each platform supplies the parts
// below marked "per platform": its raw remove call and the installation of
// its handler, which calls removeTemporaries() and takeInterrupt().
#pragma once

#include <cstddef>
#include <string>

namespace korvo::temporaries {

// The longest path the table holds, in bytes with the terminator.
constexpr std::size_t kMaxPath = 4096;

// Registers `path` as a live temporary before it is created; the slot, or -1
// when the path is too long or the table is full.
int claim(const std::string& path);
// Forgets a temporary that was renamed or removed (-1: none).
void release(int slot);
// True when this process is writing the temporary `path`.
bool isLive(const std::string& path);

// Removes every live temporary; the slots are not handed out again, as the
// process is about to end. Async-signal-safe.
void removeTemporaries();

// For SIGINT and Ctrl-C: true, with InterruptScope::requested() raised, when
// an InterruptScope lives and the process should carry on; false otherwise.
// Async-signal-safe.
bool takeInterrupt();

// Temporary names: ".NAME.korvo-HOST-PID." + kRandomLetters letters of kLetters.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kRandomLetters = 6;

// The process id in `name` when it is `prefix` + PID + "." + the random
// letters, nothing else; 0 otherwise.
unsigned long leftoverProcessId(const std::string& name, const std::string& prefix);

// Per platform: deletes the file at `path` (UTF-8); async-signal-safe on POSIX.
void removeFile(const char* path);
// Per platform: installs, once, the handler that removes the temporaries
// when the process is ended from outside.
void installCleanup();

}  // namespace korvo::temporaries
