// The song a job plays: the built-in song, a song image or song text (compiled
// with the given sound bank), each refused the same way when it cannot be
// read, compiled or parsed.
#include "show/job_song.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform_samples.h"
#include "show/built_in_song/built_in_song.h"
#include "synth/platform_sample_sources.h"

namespace korvo {
namespace {

// A file in the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        static int counter = 0;
        path_ = ::testing::TempDir() + "korvo_song_input_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".song";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string kTinySong =
    "tempo 120\nlength 16\nchannel a SuperSynth\n  0 C-4\nend\nroute a -> master 255\n";

class SongInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installPlatformSampleSources(KORVO_SOUNDBANK_PATH); }
};

TEST_F(SongInputTest, BuiltInSongTextAndImageAreAccepted)
{
    SongInput builtIn = prepareSong("", "");
    ASSERT_TRUE(builtIn.ok) << builtIn.messages;
    EXPECT_EQ(builtIn.image.size(), builtInSong().size());
    EXPECT_TRUE(builtIn.messages.empty());

    TempFile text(kTinySong);
    SongInput compiled = prepareSong(text.path(), "");
    ASSERT_TRUE(compiled.ok) << compiled.messages;
    ASSERT_NE(compiled.sequencer, nullptr);
    EXPECT_EQ(compiled.sequencer->songLength(), 16);
    EXPECT_TRUE(compiled.messages.empty()) << compiled.messages;

    // The compiled image, given as a file, is taken as it is.
    TempFile image(std::string(compiled.image.begin(), compiled.image.end()));
    SongInput read = prepareSong(image.path(), "");
    ASSERT_TRUE(read.ok) << read.messages;
    EXPECT_EQ(read.image, compiled.image);
}

TEST_F(SongInputTest, CompileWarningsAreReportedAndTheSongPlays)
{
    TempFile text("channel a SuperSynth\nend\nchannel fx Reverb\nend\n");
    SongInput song = prepareSong(text.path(), "");
    EXPECT_TRUE(song.ok) << song.messages;
    EXPECT_NE(song.messages.find(text.path() + ":"), std::string::npos) << song.messages;
    EXPECT_NE(song.messages.find(": warning: "), std::string::npos) << song.messages;
}

TEST_F(SongInputTest, UnreadableOrMalformedSongsAreRefused)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string soundBank;
        std::string expected;  // in the messages, after the file's path
    };
    const Case cases[] = {
        {"a compile error", "channel a SuperSynth\n  0 H-4\nend\n", "",
         ":2:5: error: 'H-4' is not a note"},
        {"a bank sample from a missing bank",
         "channel a GrainSampler\n  sample gsm bank \"x\"\nend\nroute a -> master 255\n",
         "/no/such/bank.bin", ":2:19: error: cannot read sound bank /no/such/bank.bin"},
        {"a malformed image", std::string("MVM\0garbage", 11), "",
         ": bad song image: byte 11: the image ends inside the channel table"},
        {"an empty file", "", "", ": the file is empty (neither a song image nor song text)"},
        // Binary files are named as such, not compiled into errors on their bytes.
        {"a MIDI file", std::string("MThd\0\0\0\6\0\1\0\2\1\xe0MTrk\0\0\0\4\0\xff\x2f\0", 26), "",
         ": not a song image or song text (binary data)"},
        {"a PNG picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), "",
         ": not a song image or song text (binary data)"},
        {"the sound bank", std::string("KVSBANK1\x04\0\0\0\x12\x34\x56\x78", 16), "",
         ": not a song image or song text (binary data)"},
        {"text without channels", "# a comment\n", "", ":1:1: error: the song has no channels"},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        SongInput song = prepareSong(file.path(), c.soundBank);
        EXPECT_FALSE(song.ok) << c.what;
        EXPECT_EQ(song.sequencer, nullptr) << c.what;
        EXPECT_NE(song.messages.find(file.path() + c.expected), std::string::npos)
            << c.what << ": " << song.messages;
        // One line each: the compiler's, or korvo's own.
        EXPECT_EQ(song.messages.find('\n'), song.messages.size() - 1) << song.messages;
    }
    SongInput missing = prepareSong("/no/such/song.song", "");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.messages.rfind("korvo: ", 0), 0u) << missing.messages;
    EXPECT_NE(missing.messages.find("/no/such/song.song"), std::string::npos);
}

// Song text may be four times larger than a song image: each file is held to
// its own limit and named for what it is.
TEST_F(SongInputTest, TextAndImagesAreReadUpToTheirOwnLimits)
{
    // 65 MiB of song text, most of it a comment.
    TempFile text("# " + std::string((65u << 20), 'x') + "\n" + kTinySong);
    SongInput song = prepareSong(text.path(), "");
    EXPECT_TRUE(song.ok) << song.messages;

    // Files past a limit are refused before they are read (sparse here).
    struct Case {
        std::string start;
        std::uint64_t size;
        const char* says;
    } cases[] = {
        {std::string("MVM\0", 4), (64u << 20) + 1,
         "it is larger than the 64 MiB a song image may have"},
        {"tempo 120\n", (256u << 20) + 1, "it is larger than the 256 MiB a song text may have"},
    };
    for (const Case& c : cases) {
        TempFile big(c.start);
        std::filesystem::resize_file(big.path(), c.size);
        SongInput refused = prepareSong(big.path(), "");
        EXPECT_FALSE(refused.ok);
        const std::string what = c.start[0] == 'M' ? "song image " : "song text ";
        EXPECT_EQ(refused.messages,
                  "korvo: cannot read " + what + big.path() + ": " + c.says + "\n");
    }
}

}  // namespace
}  // namespace korvo
