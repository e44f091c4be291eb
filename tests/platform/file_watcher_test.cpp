// The platform's file watcher (platform/file_watcher.h) on real folders: an
// edit in place and an editor's write-then-rename-over count, other files in
// the same folder and files in other folders do not, names compare as the
// platform's file system compares them, a new watch list replaces the old
// one, and a wait without changes lasts its timeout and says no.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/file_watcher.h"
#include "tests/temp_folder.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;

class FileWatcherTest : public testing::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::create_directory(dir_ / "other");
        for (const char* name : {"song.song", "verse.song", "notes.txt", "other/song.song"})
            write(name, "first\n");
        std::string error;
        ASSERT_TRUE(watcher_.ok(error)) << error;
        EXPECT_EQ(error, "");
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // As editors save: a new file beside the old one, renamed over it.
    void saveByRename(const std::string& name, const std::string& text)
    {
        write(name + ".tmp", text);
        std::filesystem::rename(path(name + ".tmp"), path(name));
    }
    bool changedWithin(int ms) { return watcher_.changed(ms); }

    FileWatcher watcher_;
};

TEST_F(FileWatcherTest, WatchedEditsCountAndOtherFilesDoNot)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool counts;
    };
    const Case cases[] = {
        {"written in place", [this] { write("song.song", "second\n"); }, true},
        {"written and renamed over", [this] { saveByRename("song.song", "third\n"); }, true},
        {"the second watched file", [this] { write("verse.song", "x\n"); }, true},
        // Changes to other files do not end the wait early either (see below).
        {"an unwatched file in the same folder", [this] { write("notes.txt", "x\n"); }, false},
        {"an unwatched file renamed into place", [this] { saveByRename("notes.txt", "y\n"); },
         false},
        {"the same name in another folder", [this] { write("other/song.song", "x\n"); }, false},
        {"removed", [this] { std::filesystem::remove(path("verse.song")); }, true},
        {"created again", [this] { write("verse.song", "back\n"); }, true},
    };
    watcher_.watch({path("song.song"), path("verse.song")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(changedWithin(c.counts ? 5000 : 500), c.counts);
        // Whatever else the edit caused is taken before the next case.
        while (watcher_.changed(200)) {
        }
    }
}

// Windows file names ignore case: SONG.SONG is song.song there, and another
// file on Linux.
TEST_F(FileWatcherTest, NamesCompareAsTheFileSystemCompares)
{
    watcher_.watch({path("song.song")});
    write("SONG.SONG", "loud\n");
    EXPECT_EQ(changedWithin(KORVO_NAMES_IGNORE_CASE ? 5000 : 500), KORVO_NAMES_IGNORE_CASE != 0);
}

TEST_F(FileWatcherTest, ANewListReplacesTheOld)
{
    watcher_.watch({path("song.song")});
    watcher_.watch({path("other/song.song")});
    write("song.song", "second\n");
    EXPECT_FALSE(changedWithin(500));
    write("other/song.song", "second\n");
    EXPECT_TRUE(changedWithin(5000));
    // A folder that does not exist is not watched, and changes nothing else.
    watcher_.watch({path("missing/song.song"), path("song.song")});
    saveByRename("song.song", "third\n");
    EXPECT_TRUE(changedWithin(5000));
}

// A wait without changes to the watched files lasts its timeout, also while
// other files in the folder change, and after the list changed.
TEST_F(FileWatcherTest, AWaitWithoutChangesLastsItsTimeout)
{
    struct Case {
        const char* what;
        std::vector<std::string> watched;
        const char* written;  // written before the wait; null: nothing
    };
    const Case cases[] = {
        {"watching", {path("song.song")}, nullptr},
        {"another file written", {path("song.song")}, "notes.txt"},
        {"nothing watched", {}, nullptr},
        {"watching again", {path("verse.song")}, "song.song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watcher_.watch(c.watched);
        if (c.written) write(c.written, "more\n");
        const auto start = Clock::now();
        EXPECT_FALSE(watcher_.changed(300));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(waited, 250);
        EXPECT_LT(waited, 3000);
    }
}

}  // namespace
}  // namespace korvo
