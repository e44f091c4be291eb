// The files a user names: inputs are read only when they are regular files
// (never a directory, a FIFO that blocks or a device that never ends) of a
// bounded size; outputs are written under a temporary name beside the target
// and renamed over it only when complete, so the target is replaced whole or
// left as it was. The platform implements this interface (the build picks
// platform/<system>/file_io.cpp); the callers never see its types.
//
// Every live temporary file is registered process-wide. SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE (a console's Ctrl-C, Ctrl-Break and closing on
// Windows) remove them and then end the process by that signal as before
// (exit status 128 + signal in a shell), unless an InterruptScope is alive:
// then SIGINT only raises its flag, so a long job can stop early and still
// finish a valid, shorter file. A process killed outright (SIGKILL) cannot
// clean up: its temporary's name holds the machine's name and its process
// id, and the next OutputFile for the same target on that machine removes it
// once no process has that id.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvo {

// Reads the whole regular file at `path`, at most `maxBytes` long. False with
// a one-line `error` ("cannot read WHAT PATH: REASON") when it is missing,
// unreadable, not a regular file, or larger than `maxBytes`.
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, const char* what,
                     std::vector<std::uint8_t>& bytes, std::string& error);

// Opens the regular file at `path` for reading by offset and stores its size.
// Null with a one-line `error` as above (a FIFO is refused without waiting for
// a writer).
std::FILE* openRegularFile(const std::string& path, const char* what, std::int64_t& size,
                           std::string& error);

// True when something exists at `path` and it is not a regular file (a
// directory, FIFO, device or socket); `kind` names it for messages.
bool isSpecialFile(const std::string& path, std::string& kind);

// True when both paths name the same existing file, however they are spelt.
bool sameFile(const std::string& a, const std::string& b);

// An input a job names, for checkJobPaths.
struct NamedInput {
    const char* what;  // "song", "sound bank"
    const std::string& path;
};

// The files a job names, checked before any work: each named input must be a
// regular file (or not exist yet, which its reader reports), and `output`
// (empty: none) must not be one of them. False with a one-line `error`.
inline bool checkJobPaths(std::initializer_list<NamedInput> inputs, const std::string& output,
                          std::string& error)
{
    for (const NamedInput& input : inputs) {
        if (input.path.empty()) continue;
        std::string kind;
        if (isSpecialFile(input.path, kind)) {
            error = "cannot read " + std::string(input.what) + " " + input.path + ": it is " +
                    kind + ", not a file";
            return false;
        }
        if (!output.empty() && sameFile(input.path, output)) {
            error = output + " is the " + input.what + "; writing it would destroy the input";
            return false;
        }
    }
    return true;
}

// A file a job reads whether or not its command line names it: a sample
// file the song text reads, the default sound bank.
struct JobInput {
    std::string what;  // "the song", "a sample file the song reads"
    std::string path;
};

// False with a one-line `error` when `output` (empty: none) is one of
// `inputs`, however the paths are spelt; checked before anything is written.
inline bool checkOutputIsNoInput(const std::vector<JobInput>& inputs, const std::string& output,
                                 std::string& error)
{
    if (output.empty()) return true;
    for (const JobInput& input : inputs) {
        if (input.path.empty() || !sameFile(input.path, output)) continue;
        error = output + " is " + input.what +
                (input.path == output ? "" : " (" + input.path + ")") +
                "; writing it would destroy the input";
        return false;
    }
    return true;
}

// A file written in full or not at all. `open` checks that the target can be
// replaced and reserves a temporary file beside it, so a job refuses an
// unwritable output before any work; `commit` syncs it to disk and renames it
// over the target. Dropping an uncommitted OutputFile removes the temporary.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a one-line `error` when the target is a directory or another
    // non-regular file, an existing target is not writable, or its folder is
    // missing or not writable.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return stream_ != nullptr; }

    // The temporary file, open for writing, reading and seeking.
    std::FILE* stream() const { return stream_; }
    // Its name, for writers that open the file themselves.
    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& path() const { return path_; }

    // Flushes, syncs and renames the temporary over the target. False with a
    // one-line `error` when anything failed (a write error included, such as
    // a full disk); the temporary is then removed and the target untouched.
    bool commit(std::string& error);
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    std::FILE* stream_ = nullptr;
    int slot_ = -1;
    std::string path_;        // as the user gave it, for messages
    std::string targetPath_;  // what is replaced (a symbolic link resolved)
    std::string temporaryPath_;
};

// While one lives, SIGINT raises `requested()` instead of ending the process.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    static bool requested();
};

// Exit status of a job that SIGINT stopped early after finishing its output.
constexpr int kInterruptedExitStatus = 130;

}  // namespace korvo
