// korvo-song play --watch run as a musician runs it (SDL's dummy audio
// driver): an edit saved the way editors save (write a new file, rename it
// over the old) is heard from the row playing, a broken edit is reported
// with its file:line:column while the last good version plays on, and
// Ctrl-C ends the player cleanly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/text_files.h"

namespace korvo::testing {
namespace {

// A song of 2,000 rows (over four minutes) whose section names tell the
// versions apart.
std::string song(const char* section)
{
    return std::string("tempo 120\nlength 2000\nsection 0 \"") + section +
           "\"\nchannel tone WaveSynth\n  set fine=0 wave1=sine level1=120 attack=1 sustain=200\n"
           "  0 A-4\nend\nroute tone -> master 200\n";
}

void saveLikeAnEditor(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".swp";
    std::ofstream(temporary) << text;
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

// Waits up to 30 s for `done` to hold.
bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

TEST(SongPlay, WatchReloadsEditsFromThePlayingRowAndKeepsTheLastGoodVersion)
{
    char pattern[] = "/tmp/korvo_song_play_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, songPath = dir + "/song.song", out = dir + "/out.txt",
                      err = dir + "/err.txt";
    std::ofstream(songPath) << song("first");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        execl(KORVO_SONG_BINARY, "korvo-song", "play", songPath.c_str(), "--watch", "--from",
              "16", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Plain lines: "row R  beat B  SECTION", once a beat, from row 16 on.
    EXPECT_TRUE(waitFor([&] { return readText(out).find("  first\n") != std::string::npos; }))
        << readText(err);
    // The first line shown lies in the first beat played (a busy machine may
    // show it late).
    {
        const std::string text = readText(out);
        const std::string first = text.substr(0, text.find('\n') + 1);
        EXPECT_TRUE(first == "row 16  beat 5  first\n" || first == "row 17  beat 5  first\n" ||
                    first == "row 18  beat 5  first\n" || first == "row 19  beat 5  first\n")
            << text;
    }

    saveLikeAnEditor(songPath, song("second"));
    // "reloaded ...song.song at row R": the row the new version starts at.
    int row = 0;
    EXPECT_TRUE(waitFor([&] {
        const std::string e = readText(err);
        const std::size_t reloaded = e.find("reloaded ");
        if (reloaded == std::string::npos) return false;
        const std::size_t at = e.find("song.song at row ", reloaded);
        if (at == std::string::npos || e.find('\n', at) == std::string::npos) return false;
        row = std::atoi(e.c_str() + at + 17);
        return true;
    })) << readText(err);
    EXPECT_GT(row, 16);
    EXPECT_TRUE(waitFor([&] { return readText(out).find("  second\n") != std::string::npos; }));
    // The new version plays on from where the old one was, not from the start.
    const std::string lines = readText(out);
    const std::size_t firstNew = lines.find("  second\n");
    const std::size_t lineStart = lines.rfind('\n', firstNew) + 1;
    const int shown = std::stoi(lines.substr(lineStart + 4));
    EXPECT_GE(shown, row - 8) << lines;
    EXPECT_LE(shown, row + 8) << lines;

    // A broken edit: the error with its place, and the music goes on.
    saveLikeAnEditor(songPath, song("third") + "channel bad NoSuchDevice\nend\n");
    EXPECT_TRUE(waitFor([&] {
        return readText(err).find("keeping the last good version") != std::string::npos;
    })) << readText(err);
    EXPECT_NE(readText(err).find("song.song:9:13: error:"), std::string::npos) << readText(err);
    const std::size_t size = readText(out).size();
    EXPECT_TRUE(waitFor([&] { return readText(out).size() > size + 40; }));
    EXPECT_EQ(readText(out).find("third"), std::string::npos);
    EXPECT_NE(readText(out).rfind("  second\n"), std::string::npos);

    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readText(err);
    EXPECT_NE(readText(err).find("korvo-song: stopped\n"), std::string::npos) << readText(err);
    for (const std::string& f : {songPath, out, err}) std::remove(f.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace korvo::testing
