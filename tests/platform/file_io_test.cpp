// The file service: inputs that are not regular files or are too large are
// refused at once (a FIFO without waiting for a writer), outputs replace their
// target whole or not at all (also when a write fails or a signal ends the
// process part-way), and unwritable targets are refused before any work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/file_io.h"
#include "tests/temp_folder.h"
#include "tests/text_files.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

class FileIo : public testing::TempFolderTest {};

bool writeAll(OutputFile& file, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(FileIo, ReadsRegularFilesAndRefusesEverythingElse)
{
    // A regression that blocks on the FIFO or reads /dev/zero for ever ends
    // the test here instead of hanging the suite.
    alarm(20);
    writeText(path("song"), "0123456789");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        std::uint64_t limit;
        const char* message;  // empty: read
    } cases[] = {
        {"regular file", path("song"), 10, ""},
        {"empty file", "/dev/null", 10, "it is a character device"},
        {"directory", dir_.string(), 10, "it is a directory"},
        {"FIFO without a writer", path("fifo"), 10, "it is a FIFO"},
        {"endless device", "/dev/zero", 1 << 20, "it is a character device"},
        {"larger than the limit", path("song"), 9, "larger than the 9 bytes a song image may have"},
        {"missing", path("none"), 10, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes;
        std::string error;
        const bool ok = readRegularFile(c.path, c.limit, "song image", bytes, error);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.rfind("cannot read song image " + c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);

        // Opened by offset (the sound bank), any size is fine; any other
        // kind of file is not.
        std::int64_t size = -1;
        std::FILE* file = openRegularFile(c.path, "sound bank", size, error);
        EXPECT_EQ(file != nullptr, c.path == path("song"));
        if (file != nullptr) std::fclose(file);
        std::string kind;
        EXPECT_EQ(isSpecialFile(c.path, kind), c.path != path("song") && c.path != path("none"));
    }
    std::int64_t size = -1;
    std::string error;
    std::FILE* file = openRegularFile(path("song"), "sound bank", size, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(size, 10);
    std::fclose(file);
    alarm(0);
}

TEST_F(FileIo, SameFileHoweverSpelt)
{
    writeText(path("a"), "a");
    writeText(path("b"), "a");
    ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(symlink(path("a").c_str(), path("soft").c_str()), 0);
    fs::create_directory(dir_ / "sub");
    EXPECT_TRUE(sameFile(path("a"), path("a")));
    EXPECT_TRUE(sameFile(path("a"), path("sub/../a")));
    EXPECT_TRUE(sameFile(path("a"), path("hard")));
    EXPECT_TRUE(sameFile(path("soft"), path("a")));
    EXPECT_FALSE(sameFile(path("a"), path("b")));  // equal content is not the same file
    EXPECT_FALSE(sameFile(path("a"), path("none")));
}

TEST_F(FileIo, CommitReplacesTheTargetWholeAndLeavesNothingElse)
{
    writeText(path("out.bin"), "old");
    ASSERT_EQ(chmod(path("out.bin").c_str(), 0640), 0);
    {
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(path("out.bin"), error)) << error;
        ASSERT_TRUE(writeAll(file, "new contents"));
        // Until the commit the target is the old file.
        EXPECT_EQ(readText(path("out.bin")), "old");
        EXPECT_EQ(names().size(), 2u);
        ASSERT_TRUE(file.commit(error)) << error;
    }
    EXPECT_EQ(readText(path("out.bin")), "new contents");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
    struct stat st;
    ASSERT_EQ(stat(path("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions

    // Dropped or discarded: the old file stays and nothing is left beside it.
    for (bool discard : {false, true}) {
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(path("out.bin"), error)) << error;
        ASSERT_TRUE(writeAll(file, "half"));
        if (discard) file.discard();
    }
    EXPECT_EQ(readText(path("out.bin")), "new contents");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});

    // Through a symbolic link the link stays and its target is replaced.
    ASSERT_EQ(symlink("out.bin", path("link").c_str()), 0);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path("link"), error)) << error;
    ASSERT_TRUE(writeAll(file, "via link"));
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(readText(path("out.bin")), "via link");
}

TEST_F(FileIo, UnwritableTargetsAreRefusedAtOpen)
{
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"a directory", path("folder"), "it is a directory"},
        {"a folder name", path("folder") + "/", "names a folder"},
        {"a device", "/dev/null", "it is a character device"},
        {"a FIFO", path("fifo"), "it is a FIFO"},
        {"a missing folder", path("none/out.wav"),
         "the folder " + path("none") + " does not exist"},
        {"a file as folder", path("fifo") + "/out.wav", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFile file;
        std::string error;
        EXPECT_FALSE(file.open(c.path, error));
        EXPECT_FALSE(file.isOpen());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "folder"}));
}

TEST_F(FileIo, TargetsWithoutWritePermissionAreRefusedAtOpen)
{
    writeText(path("locked"), "keep");
    ASSERT_EQ(chmod(path("locked").c_str(), 0444), 0);
    fs::create_directory(dir_ / "closed");
    ASSERT_EQ(chmod(path("closed").c_str(), 0555), 0);
    // Permissions do not bind root: the checks run in a child that is
    // "nobody" when the suite runs as root.
    const int status = inChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
        int failures = 0;
        for (const std::string& target : {path("locked"), path("closed/out.wav")}) {
            OutputFile file;
            std::string error;
            if (file.open(target, error) || error.find("Permission denied") == std::string::npos)
                ++failures;
        }
        return failures;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(path("locked")), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"closed", "locked"}));
}

TEST_F(FileIo, AFailedWriteKeepsThePreviousFile)
{
    writeText(path("out.bin"), "previous");
    // A child limited to 4 KiB per file meets "file too large" as a full disk
    // would look to the writer.
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        OutputFile file;
        std::string error;
        if (!file.open(path("out.bin"), error)) return 3;
        writeAll(file, std::string(64 * 1024, 'x'));
        if (file.commit(error)) return 4;
        return error.find("cannot write " + path("out.bin") + ": ") == 0 ? 0 : 5;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(path("out.bin")), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(FileIo, SignalsRemoveTemporaryFilesAndEndTheProcess)
{
    alarm(60);
    struct Case {
        int signal;
        bool interruptScope;
        int exitCode;  // -1: ended by the signal
        const char* content;
    } cases[] = {
        {SIGTERM, false, -1, "previous"},
        {SIGINT, false, -1, "previous"},
        {SIGHUP, false, -1, "previous"},
        {SIGQUIT, false, -1, "previous"},
        {SIGPIPE, false, -1, "previous"},  // the reader of its output has gone
        // Under an InterruptScope SIGINT only asks the job to stop; it
        // finishes its file. SIGTERM still ends it.
        {SIGINT, true, kInterruptedExitStatus, "finished"},
        {SIGTERM, true, -1, "previous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal) + std::string(c.interruptScope ? " in scope" : ""));
        writeText(path("out.bin"), "previous");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            rlimit noCore{0, 0};  // SIGQUIT dumps no core into the folder
            setrlimit(RLIMIT_CORE, &noCore);
            std::unique_ptr<InterruptScope> scope;
            if (c.interruptScope) scope = std::make_unique<InterruptScope>();
            OutputFile file;
            std::string error;
            if (!file.open(path("out.bin"), error)) _exit(3);
            (void)!write(ready[1], "r", 1);
            // A job working until it is told to stop, then finishing its file.
            while (!InterruptScope::requested()) usleep(1000);
            if (!writeAll(file, "finished") || !file.commit(error)) _exit(4);
            _exit(kInterruptedExitStatus);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_EQ(names().size(), 2u);  // the temporary file beside the target
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        if (c.exitCode < 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        EXPECT_EQ(readText(path("out.bin")), c.content);
        EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
    }
    alarm(0);
}

TEST_F(FileIo, TheNextWriteOfATargetRemovesTheTemporaryOfAKilledProcess)
{
    alarm(60);
    writeText(path("out.bin"), "previous");
    // SIGKILL leaves the temporary of a process behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t killed = fork();
    if (killed == 0) {
        close(ready[0]);
        OutputFile file;
        std::string error;
        if (!file.open(path("out.bin"), error) || !writeAll(file, "half")) _exit(3);
        std::fflush(file.stream());
        (void)!write(ready[1], "r", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    // ".out.bin.korvo-HOST-PID.XXXXXX": the target, this machine and the process.
    const std::string leftover = left[0];
    const std::string pid = "-" + std::to_string(killed) + ".";
    const std::size_t at = leftover.rfind(pid);
    ASSERT_NE(at, std::string::npos) << leftover;
    EXPECT_EQ(leftover.rfind(".out.bin.korvo-", 0), 0u) << leftover;
    EXPECT_EQ(leftover.size(), at + pid.size() + 6) << leftover;
    const std::string owner = leftover.substr(0, at + 1);  // ".out.bin.korvo-HOST-"
    const std::string host = owner.substr(15, owner.size() - 16);

    // Names of ended processes are removed only when they are exactly such a
    // name for this target and machine; names of live processes stay (their
    // id may be a reused one, the leftover then stays until it ends too).
    const std::string dead = std::to_string(killed);
    const std::string live = std::to_string(getppid());
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {owner + dead + ".Ab12Cd", false},
        {owner + std::to_string(getpid()) + ".zz99ZZ", false},  // this process does not write it
        {owner + live + ".Ab12Cd", true},
        {owner + "1.Ab12Cd", true},
        {".other.bin.korvo-" + host + "-" + dead + ".Ab12Cd", true},  // another target
        {".out.bin.korvo-" + host + "x-" + dead + ".Ab12Cd", true},   // another machine
        {owner + dead + ".Ab12Cd.wav", true},
        {owner + dead + ".Ab12C", true},
        {owner + dead + ".Ab-2Cd", true},
        {owner + "0" + dead + ".Ab12Cd", true},
        {owner + dead + "x.Ab12Cd", true},
        {owner + ".Ab12Cd", true},
        {owner.substr(1) + dead + ".Ab12Cd", true},
    };
    std::vector<std::string> expected = {"out.bin"};
    for (const Case& c : cases) {
        writeText(path(c.name), "x");
        if (c.kept) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());

    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path("out.bin"), error)) << error;
    // The new temporary is this process's own and stays while it writes.
    const std::string mine = fs::path(file.temporaryPath()).filename().string();
    EXPECT_EQ(mine.rfind(owner + std::to_string(getpid()) + ".", 0), 0u) << mine;
    OutputFile second;
    ASSERT_TRUE(second.open(path("out.bin"), error)) << error;
    EXPECT_TRUE(fs::exists(file.temporaryPath()));
    second.discard();
    ASSERT_TRUE(writeAll(file, "whole"));
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readText(path("out.bin")), "whole");
    EXPECT_EQ(names(), expected);
    alarm(0);
}

}  // namespace
}  // namespace korvo
