// The POSIX implementation of platform/file_io.h. Temporary outputs are named
// ".NAME.korvo-HOST-PID.XXXXXX" beside the target, so that one left by a
// process that was killed outright (SIGKILL, a power cut) is recognised and
// removed by the next process on this machine that writes the same target.
// The signal handler only reads the fixed table of live temporaries
// (platform/temporary_files.h) and calls unlink, signal and raise, which are
// async-signal-safe.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/temporary_files.h"

namespace korvo {

namespace {

// The signals that end a process and that it can clean up after: from the
// terminal (SIGINT, SIGQUIT), from outside (SIGTERM, SIGHUP), and a reader
// of its output gone (SIGPIPE).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void onTerminatingSignal(int signal)
{
    if (signal == SIGINT && temporaries::takeInterrupt()) return;
    const int saved = errno;
    temporaries::removeTemporaries();
    // Ends the process by the same signal once the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = saved;
}

// This machine's name as it appears in temporary names: letters, digits and
// '-' only, at most 32 characters.
std::string hostTag()
{
    char name[256] = {};
    std::string tag;
    if (gethostname(name, sizeof name - 1) == 0)
        for (const char* c = name; *c != 0 && tag.size() < 32; ++c)
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                *c == '-')
                tag += *c;
    return tag.empty() ? std::string("host") : tag;
}

using temporaries::kLetters;
using temporaries::kRandomLetters;

// Removes the temporaries that processes of this machine which no longer
// exist left in `folder` (spelt `within` in paths: "" or "FOLDER/") for one
// target: the names `prefix` + PID + "." + six letters, nothing else. A
// process id can be reused: a leftover whose id now belongs to another live
// process stays until that one ends too; one with this process's own id is a
// leftover unless this process is writing it.
void removeLeftovers(const std::string& folder, const std::string& within,
                     const std::string& prefix)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const auto pid = static_cast<pid_t>(temporaries::leftoverProcessId(name, prefix));
        if (pid == 0) continue;
        const std::string path = within + name;
        const bool gone =
            pid == getpid() ? !temporaries::isLive(path) : kill(pid, 0) != 0 && errno == ESRCH;
        struct stat st;
        if (gone && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

std::string describeKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The start of every read error: "cannot read WHAT PATH: ".
std::string cannotRead(const char* what, const std::string& path)
{
    return std::string("cannot read ") + what + " " + path + ": ";
}

// Opens `path` for reading without blocking on a FIFO and checks that it is a
// regular file; -1 with `error` otherwise.
int openRegular(const std::string& path, const char* what, struct stat& st, std::string& error)
{
    const std::string prefix = cannotRead(what, path);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = prefix + std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        error = prefix + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = prefix + "it is " + describeKind(st.st_mode) + ", not a file";
        close(fd);
        return -1;
    }
    return fd;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool readRegularFile(const std::string& path, std::uint64_t maxBytes, const char* what,
                     std::vector<std::uint8_t>& bytes, std::string& error)
{
    struct stat st;
    const int fd = openRegular(path, what, st, error);
    if (fd < 0) return false;
    const std::string prefix = cannotRead(what, path);
    auto tooLarge = [&] {
        error = prefix + "it is larger than the " + sizeText(maxBytes) + " a " + what + " may have";
        close(fd);
        return false;
    };
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
    bytes.assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t have = 0;
    for (;;) {
        // A file that grows while it is read is read up to the limit.
        if (have == bytes.size()) {
            if (have > maxBytes) return tooLarge();
            bytes.resize(have + 65536);
        }
        const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = prefix + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    close(fd);
    if (have > maxBytes) return tooLarge();
    bytes.resize(have);
    return true;
}

std::FILE* openRegularFile(const std::string& path, const char* what, std::int64_t& size,
                           std::string& error)
{
    struct stat st;
    const int fd = openRegular(path, what, st, error);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = cannotRead(what, path) + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    size = st.st_size;
    return file;
}

bool isSpecialFile(const std::string& path, std::string& kind)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    kind = describeKind(st.st_mode);
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& path, std::string& error)
{
    discard();
    temporaries::installCleanup();
    path_ = path;
    targetPath_ = path;
    const std::string prefix = "cannot write " + path + ": ";
    if (path.empty() || path.back() == '/') {
        error = "cannot write '" + path + "': it names a folder, not a file";
        return false;
    }
    // A symbolic link stays and its target is replaced, as writing through it would.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            targetPath_ = resolved;
            std::free(resolved);
        }
    }
    bool exists = false;
    if (stat(targetPath_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = prefix + "it is " + describeKind(st.st_mode) + ", not a file";
            return false;
        }
        if (access(targetPath_.c_str(), W_OK) != 0) {
            error = prefix + std::strerror(errno);
            return false;
        }
        exists = true;
    } else if (errno != ENOENT) {
        error = prefix + std::strerror(errno);
        return false;
    }

    const std::size_t slash = targetPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : targetPath_.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
    // ".NAME.korvo-HOST-PID.XXXXXX", within the 255 bytes of a file name.
    const std::string within =
        slash == std::string::npos ? std::string() : targetPath_.substr(0, slash + 1);
    const std::string owner = "." + name.substr(0, 180) + ".korvo-" + hostTag() + "-";
    removeLeftovers(folder, within, owner);
    const std::string stem = within + owner + std::to_string(getpid()) + ".";
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryPath_ = stem;
        for (int k = 0; k < kRandomLetters; ++k)
            temporaryPath_ += kLetters[random() % (sizeof kLetters - 1)];
        // Registered before it exists, so no signal can leave it behind.
        slot_ = temporaries::claim(temporaryPath_);
        if (slot_ < 0) {
            error = prefix + "too many files are being written at once";
            return false;
        }
        fd = ::open(temporaryPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int why = errno;
            temporaries::release(slot_);
            slot_ = -1;
            if (why == EEXIST) continue;
            if (why == ENOENT)
                error = prefix + "the folder " + folder + " does not exist";
            else
                error = prefix + std::strerror(why) + " (in " + folder + ")";
            temporaryPath_.clear();
            return false;
        }
    }
    if (fd < 0) {
        error = prefix + "cannot create a temporary file in " + folder;
        temporaryPath_.clear();
        return false;
    }
    // A replaced file keeps its permissions; a new one gets 0666 less the umask.
    if (exists) fchmod(fd, st.st_mode & 07777);
    stream_ = fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        error = prefix + std::strerror(errno);
        close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (stream_ == nullptr) {
        error = "cannot write " + path_ + ": no file is open";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = ok && fsync(fileno(stream_)) == 0;
    int why = errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        why = errno;
    }
    stream_ = nullptr;
    if (ok && std::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        error = "cannot write " + path_ + ": " +
                (why != 0 ? std::strerror(why) : "a write failed (disk full?)");
        discard();
        return false;
    }
    temporaries::release(slot_);
    slot_ = -1;
    temporaryPath_.clear();
    // The rename itself reaches the disk with the folder.
    const std::size_t slash = targetPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : targetPath_.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void OutputFile::discard()
{
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaries::release(slot_);
    slot_ = -1;
    temporaryPath_.clear();
}

// Installs the handler for the signals that end a process from outside,
// leaving alone any that the caller ignores (nohup, background jobs) or
// handles itself.
void temporaries::installCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kEndingSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction action {};
            action.sa_handler = onTerminatingSignal;
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESTART;
            sigaction(signal, &action, nullptr);
        }
    });
}

// unlink is async-signal-safe.
void temporaries::removeFile(const char* path)
{
    unlink(path);
}

}  // namespace korvo
